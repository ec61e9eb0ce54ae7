/*
 * Builds the page of four installation variants. Each button lights up, shows its help text, and
 * on a click passes one variant constant to WinFunctions::launchLoadlin. All four buttons carry
 * InstallPage, but only their clicked signals are connected here, so none of them changes the
 * page.
 */
#include "installdlg.h"

#include "varudabutton.h"
#include "winfunctions.h"

InstallDlg::InstallDlg(QWidget *parent, const char *name) : ButtonPage(parent, name, 19)
{
    initDialog();
    startTracking();
}

void InstallDlg::initDialog()
{
    preparePage();
    // Captions and help ids are not in the same order: the second button is the frame-buffer one
    // with help 22, and the third is the cautious one with 21.
    standard = addButton("Standard", InstallPage, 20, "Standard Installation", 200);
    vesa = addButton("VESA", InstallPage, 22, "FrameBuffer Installation", 250);
    cautious = addButton("Cautious", InstallPage, 21, "Cautious Installation", 300);
    cautiousFB = addButton("CautiousFB", InstallPage, 23, "Cautious + FrameBuffer", 350);
}

void InstallDlg::connectButtons(VarudaWizard *wizard)
{
    connectHelp(wizard);
    connect(standard, &VarUdaButton::clicked, this, &InstallDlg::launchStandardInstall);
    connect(vesa, &VarUdaButton::clicked, this, &InstallDlg::launchFrameBufferInstall);
    connect(cautious, &VarUdaButton::clicked, this, &InstallDlg::launchCautiousInstall);
    connect(cautiousFB, &VarUdaButton::clicked, this, &InstallDlg::launchCautiousFBInstall);
}

void InstallDlg::launchStandardInstall()
{
    WinFunctions::launchLoadlin(StandardInstall);
}

void InstallDlg::launchFrameBufferInstall()
{
    WinFunctions::launchLoadlin(FrameBufferInstall);
}

void InstallDlg::launchCautiousInstall()
{
    WinFunctions::launchLoadlin(CautiousInstall);
}

void InstallDlg::launchCautiousFBInstall()
{
    WinFunctions::launchLoadlin(CautiousFBInstall);
}

void InstallDlg::showEvent(QShowEvent *event)
{
    ButtonPage::showEvent(event);
    // Repainted at once and every light put out, so a button lit when the page was last left does
    // not return lit.
    repaint();
    emit mouseOffButtons();
}
