/*
 * Builds the two-button partitioning-tools page. Both clicks go through launchTool, which shows a
 * one-button notice on a non-commercial CD. Otherwise it calls WinFunctions::launchPQInstall and
 * reports a positive result through showProcessError.
 */
#include "pqdlg.h"

#include "infobox.h"
#include "varudabutton.h"
#include "winfunctions.h"

PQDlg::PQDlg(QWidget *parent, const char *name) : ButtonPage(parent, name, 16)
{
    initDialog();
    startTracking();
}

void PQDlg::initDialog()
{
    preparePage();
    partitionMagic = addButton("PM", NoPage, 17, "PartitionMagic", 200);
    bootMagic = addButton("BM", NoPage, 18, "BootMagic", 250);
}

void PQDlg::connectButtons(VarudaWizard *wizard)
{
    connectHelp(wizard);
    connect(partitionMagic, &VarUdaButton::clicked, this, &PQDlg::launchPMInstall);
    connect(bootMagic, &VarUdaButton::clicked, this, &PQDlg::launchBMInstall);
}

void PQDlg::launchPMInstall()
{
    // Because the text contains tabs, textAsShown expands the second line and keeps it from
    // wrapping, so the box widens to fit it. The two slots differ only in the tool flag and in the
    // tab count: two here, three in the other.
    launchTool(true,
               "The PowerQuest Utilities are only available in the retail version of Orvenix\n"
               "\t\tIf you have purchased Orvenix, please close this program and insert your "
               "Commercial Products CD.");
}

void PQDlg::launchBMInstall()
{
    launchTool(false,
               "The PowerQuest Utilities are only available in the retail version of Orvenix\n"
               "\t\t\tIf you have purchased Orvenix, please close this program and insert your "
               "Commercial Products CD.");
}

void PQDlg::launchTool(bool isPartitionMagic, const char *notOnThisCD)
{
    if (!commercialCD) {
        // The single OK button is button 0 and so also the default; the returned index is ignored.
        showInformation(this, QStringLiteral("Orvenix 2.4 Installation"), tr(notOnThisCD), {tr("&OK")});
        return;
    }
    const int result = WinFunctions::launchPQInstall(isPartitionMagic);
    if (result > 0)
        showProcessError(this, result);
}
