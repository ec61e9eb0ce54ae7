// HomeDlg: the start page with the four main choices.
//
// Update the system, install packages (commercial or additional, chosen
// once from the kind of CD), go to the boot-floppy page, or open the
// promotions.
#pragma once

#include "buttonpage.h"

class VarUdaButton;

class HomeDlg : public ButtonPage {
    Q_OBJECT
public:
    HomeDlg(QWidget *parent, const char *name);
    void connectButtons(VarudaWizard *wizard);

public slots:
    void launchUpdate();
    void launchAppsInstall();
    void launchRPMInstall();
    void launchMarketing();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void initDialog();

    VarUdaButton *update = nullptr;
    VarUdaButton *packages = nullptr;
    VarUdaButton *floppy = nullptr;
    VarUdaButton *promotions = nullptr;
};
