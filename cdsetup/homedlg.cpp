/*
 * Builds the start page and routes each button's click. Update, the package button and promotions
 * call WinFunctions directly, while the floppy button's changePage goes to the wizard. The package
 * button is laid out and connected under the same commercialCD test. Its caption, page, help id
 * and slot therefore agree as long as that flag does not change between initDialog and
 * connectButtons.
 */
#include "homedlg.h"

#include "varudabutton.h"
#include "varudawizard.h"
#include "winfunctions.h"

HomeDlg::HomeDlg(QWidget *parent, const char *name) : ButtonPage(parent, name, 1)
{
    initDialog();
    startTracking();
}

void HomeDlg::initDialog()
{
    preparePage();
    update = addButton("PQ", PQPage, 4, "Update Your System", 200);
    if (commercialCD)
        packages = addButton("loadlin", CommercialPage, 5, "Install Commercial Packages", 250);
    else
        packages = addButton("loadlin", RpmPage, 6, "Install Additional Packages", 250);
    floppy = addButton("floppy", FloppyPage, 2, "Create Boot Diskettes", 300);
    promotions = addButton("fluff", PromoPage, 8, "Velkor Promotions", 350);
}

void HomeDlg::connectButtons(VarudaWizard *wizard)
{
    connectHelp(wizard);
    connect(update, &VarUdaButton::clicked, this, &HomeDlg::launchUpdate);
    if (commercialCD)
        connect(packages, &VarUdaButton::clicked, this, &HomeDlg::launchAppsInstall);
    else
        connect(packages, &VarUdaButton::clicked, this, &HomeDlg::launchRPMInstall);
    // Only this button's changePage is connected to the wizard; the other buttons are wired
    // through clicked alone.
    connect(floppy, &VarUdaButton::changePage, wizard, &VarudaWizard::changePage);
    connect(promotions, &VarUdaButton::clicked, this, &HomeDlg::launchMarketing);
}

void HomeDlg::launchUpdate()
{
    WinFunctions::launchUpdate();
}

void HomeDlg::launchAppsInstall()
{
    WinFunctions::launchAppsInstall();
}

void HomeDlg::launchRPMInstall()
{
    WinFunctions::launchRPMInstall();
}

void HomeDlg::launchMarketing()
{
    const int result = WinFunctions::launchMarketing();
    // A positive result is reported through showProcessError; zero or a negative result shows
    // nothing.
    if (result > 0)
        showProcessError(this, result);
}

void HomeDlg::showEvent(QShowEvent *event)
{
    ButtonPage::showEvent(event);
    // Repainted at once and every light put out, so a button that was lit when the page was left
    // does not come back lit.
    repaint();
    emit mouseOffButtons();
}
