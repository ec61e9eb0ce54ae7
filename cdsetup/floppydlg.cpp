#include "floppydlg.h"

#include "varudabutton.h"
#include "winfunctions.h"

FloppyDlg::FloppyDlg(QWidget *parent, const char *name) : ButtonPage(parent, name, 10)
{
    initDialog();
    startTracking();
}

void FloppyDlg::initDialog()
{
    preparePage();
    addButton("zerModules", NoPage, 11, "Zerith Modules", 200);
    addButton("zerInstall", NoPage, 12, "Zerith Install", 250);
    addButton("tamInstall", NoPage, 14, "TAMO Install", 300);
    addButton("tamModules", NoPage, 13, "TAMO Modules", 350);
}

void FloppyDlg::connectButtons(VarudaWizard *wizard)
{
    connectHelp(wizard);
    for (VarUdaButton *button : buttons())
        connect(button, &VarUdaButton::clicked, this, &FloppyDlg::makeFloppy);
}

QString FloppyDlg::imageFor(HelpTxtID id)
{
    switch (id) {
    case 11: return QStringLiteral("tav/launch/floppy/modules.144");
    case 12: return QStringLiteral("tav/launch/floppy/install.144");
    case 13: return QStringLiteral("tav/launch/tamo/floppy/modules.144");
    case 14: return QStringLiteral("tav/launch/tamo/floppy/install.144");
    default: return QString();
    }
}

// Writes the clicked button's image. With the mouse that is the button it
// last touched (the page's current help id); a button pressed from the
// keyboard writes its own image too, not that of the last button touched.
void FloppyDlg::makeFloppy()
{
    const auto *clicked = qobject_cast<VarUdaButton *>(sender());
    const HelpTxtID id = clicked ? clicked->helpId() : currentHelpId();
    WinFunctions::makeFloppy(imageFor(id), this);
}
