// VarudaWizard: the launcher's one fixed-size window.
//
// It owns the five pages (one shown at a time), the exit and back picture
// buttons in the lower left corner and the help panel on the right, whose
// text the pages change as the mouse moves. Page changes also set which of
// the corner buttons and the help panel are visible.
#pragma once

#include "wizardtypes.h"

#include <QWidget>

class ButtonPage;
class ExitDlg;
class FloppyDlg;
class HomeDlg;
class InstallDlg;
class PQDlg;
class VarUdaLabel;
class WButton;

class VarudaWizard : public QWidget {
    Q_OBJECT
public:
    // Centres itself on a desktop of the given size when both are positive.
    VarudaWizard(QWidget *parent, const char *name, int desktopWidth, int desktopHeight);

    Page currentPage() const { return shownPage; }
    HelpTxtID currentHelpId() const { return helpId; }
    VarUdaLabel *helpPanel() const { return helpLabel; }

public slots:
    void setupPages();
    void changePage(Page page);
    [[noreturn]] void quit();
    void setHelpTxt(HelpTxtID id);
    void gotoHomePage();
    void gotoExitPage();

private:
    WButton *makeCornerButton(const char *name, int x, const char *picture, const char *tip);
    void showPage(Page page);
    void showButtonPage(ButtonPage *page, bool backButtonShown);
    void showExitPage();
    QWidget *pageWidget(Page page) const;
    ButtonPage *buttonPage(Page page) const;

    ExitDlg *exitPage = nullptr;
    FloppyDlg *floppyPage = nullptr;
    HomeDlg *homePage = nullptr;
    PQDlg *pqPage = nullptr;
    InstallDlg *installPage = nullptr;
    HelpTxtID helpId = 0;
    Page shownPage = NoPage;
    WButton *exitButton = nullptr;
    WButton *backButton = nullptr;
    VarUdaLabel *helpLabel = nullptr;
};
