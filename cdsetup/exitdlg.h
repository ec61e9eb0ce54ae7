// ExitDlg: the farewell page with its EXIT button.
#pragma once

#include <QWidget>

class VarUdaButton;
class VarUdaLabel;
class VarudaWizard;

class ExitDlg : public QWidget {
    Q_OBJECT
public:
    ExitDlg(QWidget *parent, const char *name);
    void connectButtons(VarudaWizard *wizard);

private:
    VarUdaLabel *goodbye;
    VarUdaButton *exitButton;
};
