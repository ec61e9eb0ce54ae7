// PQDlg: the partitioning-tools page (PartitionMagic and BootMagic).
//
// The tools run only on Windows; the page tells the user so, or, on a CD
// other than the commercial one, where to find them.
#pragma once

#include "buttonpage.h"

class VarUdaButton;

class PQDlg : public ButtonPage {
    Q_OBJECT
public:
    PQDlg(QWidget *parent, const char *name);
    void connectButtons(VarudaWizard *wizard);

public slots:
    void launchPMInstall();
    void launchBMInstall();

private:
    void initDialog();
    void launchTool(bool partitionMagic, const char *notOnThisCD);

    VarUdaButton *partitionMagic = nullptr;
    VarUdaButton *bootMagic = nullptr;
};
