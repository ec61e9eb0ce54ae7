/*
 * Builds the farewell page with the same size, position and background as the button pages, plus a
 * goodbye label and an EXIT button. connectButtons wires that button's click to the wizard's quit.
 */
#include "exitdlg.h"

#include "backdrop.h"
#include "varudabutton.h"
#include "varudalabel.h"
#include "varudawizard.h"
#include "winfunctions.h"

ExitDlg::ExitDlg(QWidget *parent, const char *name) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    hide();
    setFixedSize(610, 420);
    if (sharedBackground)
        setBackgroundPicture(this, *sharedBackground);
    move(0, 0);

    goodbye = new VarUdaLabel(this, "goodbye");
    goodbye->setGeometry(160, 200, 300, 180);
    goodbye->setText(QStringLiteral("Thank You for trying\nOrvenix Deskara 2.4."));
    goodbye->show();

    // NoPage with help id 0: the button leads to no page, and helpText has no entry for 0.
    exitButton = new VarUdaButton(this, "exit", NoPage, 0, "EXIT");
    exitButton->setGeometry(270, 350, 80, 30);
    exitButton->init();
    exitButton->show();
}

void ExitDlg::connectButtons(VarudaWizard *wizard)
{
    connect(exitButton, &VarUdaButton::clicked, wizard, &VarudaWizard::quit);
}
