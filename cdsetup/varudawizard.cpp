/*
 * Builds the fixed-size main window with two corner buttons, the help panel and five pages created
 * hidden, then shows the home page. changePage refuses the shown page and any page without a
 * widget. showPage hides the current page, shows the next one and restacks the corner buttons and
 * the help panel above or below it. setHelpTxt skips unchanged ids, and the help panel must exist
 * before the pages are shown, since showing a button page sets its help text.
 */
#include "varudawizard.h"

#include "backdrop.h"
#include "exitdlg.h"
#include "floppydlg.h"
#include "helptexts.h"
#include "homedlg.h"
#include "installdlg.h"
#include "pqdlg.h"
#include "varudalabel.h"
#include "wbutton.h"
#include "winfunctions.h"

#include <cstdio>
#include <cstdlib>

namespace {
const int wizardWidth = 610;
const int wizardHeight = 420;
}  // namespace

VarudaWizard::VarudaWizard(QWidget *parent, const char *name, int desktopWidth, int desktopHeight)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(name));
    setFont(launcherFont());
    setFixedSize(wizardWidth, wizardHeight);
    // For 1024x768 this moves to ((1024-610)/2, (768-420)/2) = (207, 174); without a positive size
    // the platform places the window.
    if (desktopWidth > 0 && desktopHeight > 0)
        move((desktopWidth - wizardWidth) / 2, (desktopHeight - wizardHeight) / 2);
    if (sharedBackground)
        setBackgroundPicture(this, *sharedBackground);
    // Children created after this show() stay hidden until shown themselves, hence the explicit
    // show() calls below.
    show();

    exitButton = makeCornerButton("qpb_exit", 0, "rivudiva/images/flatexitbutton.png", "Exit Orvenix Setup");
    backButton = makeCornerButton("qpb_home", 40, "rivudiva/images/flatbackbutton.png", "Go Back");

    helpLabel = new VarUdaLabel(this, "HelpTxt");
    helpLabel->setGeometry(280, 200, 310, 210);
    helpLabel->setText(tr(helpText(1)));
    helpLabel->show();

    connect(exitButton, &WButton::clicked, this, &VarudaWizard::gotoExitPage);
    connect(backButton, &WButton::clicked, this, &VarudaWizard::gotoHomePage);

    WinFunctions::checkCommercialCD();
    setupPages();
    // NoPage has no widget, so the first showPage has nothing to hide.
    shownPage = NoPage;
    showPage(HomePage);
    setHelpTxt(1);
}

WButton *VarudaWizard::makeCornerButton(const char *name, int x, const char *picture, const char *tip)
{
    auto *button = new WButton(this, name);
    button->setGeometry(x, 390, 30, 30);
    setBackgroundPicture(button, QPixmap(WinFunctions::getDrive() + picture));
    button->setToolTip(tr(tip));
    button->show();
    return button;
}

void VarudaWizard::setupPages()
{
    homePage = new HomeDlg(this, "Home");
    homePage->connectButtons(this);
    homePage->hide();
    floppyPage = new FloppyDlg(this, "Floppies");
    floppyPage->connectButtons(this);
    floppyPage->hide();
    pqPage = new PQDlg(this, "PowerQuest");
    pqPage->connectButtons(this);
    pqPage->hide();
    installPage = new InstallDlg(this, "Install");
    installPage->connectButtons(this);
    installPage->hide();
    exitPage = new ExitDlg(this, "Exit");
    exitPage->connectButtons(this);
    exitPage->hide();
}

void VarudaWizard::changePage(Page page)
{
    if (page == shownPage)
        return;
    // Any Page without a widget, NoPage included, is reported and the current page is kept.
    if (!pageWidget(page)) {
        std::fprintf(stderr, "change page not passed a valid page\n");
        return;
    }
    showPage(page);
}

void VarudaWizard::gotoHomePage()
{
    showPage(HomePage);
}

void VarudaWizard::gotoExitPage()
{
    showPage(ExitPage);
}

void VarudaWizard::quit()
{
    // std::exit ends the process at once with status 0, without returning to the event loop.
    std::exit(0);
}

void VarudaWizard::setHelpTxt(HelpTxtID id)
{
    if (id == helpId)
        return;
    helpId = id;
    helpLabel->setText(tr(helpText(id)));
    update();
}

void VarudaWizard::showPage(Page page)
{
    if (QWidget *shown = pageWidget(shownPage))
        shown->hide();
    // The exit page leaves the help id as the previous page set it.
    if (page == ExitPage)
        showExitPage();
    else if (ButtonPage *next = buttonPage(page))
        showButtonPage(next, page != HomePage);
    shownPage = page;
}

void VarudaWizard::showButtonPage(ButtonPage *page, bool backButtonShown)
{
    page->show();
    page->setBackgrounds();
    setHelpTxt(page->defaultHelpId());
    exitButton->show();
    exitButton->raise();
    // The back button shows on every button page except home.
    backButton->setVisible(backButtonShown);
    if (backButtonShown)
        backButton->raise();
    helpLabel->raise();
}

// The exit button and the help panel go behind the page, leaving the
// farewell text, the EXIT button and the back button.
void VarudaWizard::showExitPage()
{
    exitPage->show();
    exitButton->lower();
    backButton->show();
    backButton->raise();
    helpLabel->lower();
}

QWidget *VarudaWizard::pageWidget(Page page) const
{
    if (page == ExitPage)
        return exitPage;
    return buttonPage(page);
}

// Every value outside the four button pages maps to null, which changePage treats as invalid.
ButtonPage *VarudaWizard::buttonPage(Page page) const
{
    switch (page) {
    case HomePage: return homePage;
    case FloppyPage: return floppyPage;
    case InstallPage: return installPage;
    case PQPage: return pqPage;
    default: return nullptr;
    }
}
