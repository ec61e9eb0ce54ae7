// InstallDlg: the ways of starting the installation without rebooting.
//
// Its buttons only light up and explain themselves here: starting the
// installer from a running Windows system does not apply to this system.
#pragma once

#include "buttonpage.h"

class VarUdaButton;

class InstallDlg : public ButtonPage {
    Q_OBJECT
public:
    InstallDlg(QWidget *parent, const char *name);
    void connectButtons(VarudaWizard *wizard);

public slots:
    void launchStandardInstall();
    void launchFrameBufferInstall();
    void launchCautiousInstall();
    void launchCautiousFBInstall();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initDialog();

    VarUdaButton *standard = nullptr;
    VarUdaButton *vesa = nullptr;
    VarUdaButton *cautious = nullptr;
    VarUdaButton *cautiousFB = nullptr;
};
