// The wizard window as a user meets it: placement, page changes with the
// corner buttons and help panel, mouse-over lighting and help texts, tool
// tips, and leaving through the EXIT button.
#include "buttonpage.h"
#include "helptexts.h"
#include "launcher.h"
#include "varudabutton.h"
#include "varudalabel.h"
#include "wbutton.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QToolTip>

#include <cstdio>
#include <cstring>

namespace {

// Counts the events of the given types that reach a widget.
class EventCounter : public QObject {
public:
    // Installs itself as an event filter on the watched widget; Qt drops the filter when this
    // counter is destroyed, so a local counter only sees events during its own scope.
    EventCounter(QWidget *watched, std::initializer_list<QEvent::Type> types) : counted(types)
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (counted.contains(event->type()))
            ++count;
        // Returning false lets every event go on to the widget, so counting never changes what the
        // test observes.
        return false;
    }

private:
    QList<QEvent::Type> counted;
};

// Passes the raw help text through VarudaWizard::tr just as setHelpTxt does, so the expected
// string matches the panel even under a translation.
QString shownText(HelpTxtID id)
{
    return VarudaWizard::tr(helpText(id));
}

// True when no button of the page is lit, and also for a page with no buttons at all.
bool allUnlit(const ButtonPage *page)
{
    for (const VarUdaButton *button : page->buttons())
        if (button->isLit())
            return false;
    return true;
}

}  // namespace

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void helpTexts_data();
    void helpTexts();
    void everyHelpIdHasItsOwnText();
    void changePageToCurrentPageDoesNothing();
    void invalidPageIsRefused_data();
    void invalidPageIsRefused();
    void pageChrome_data();
    void pageChrome();
    void hoverLightsButtonAndShowsHelp_data();
    void hoverLightsButtonAndShowsHelp();
    void movingBetweenButtonsKeepsBothLit();
    void toolTips_data();
    void toolTips();
    void exitPageBackButtonReturnsHomeUnlit();
    void returningToPageShowsButtonHelpAgain();
    void helpPanelIgnoresSameText();
    void exitButtonEndsProgramWithStatusZero();
    void programRunsItsWindowUntilStopped();
};

// Expected positions are ((width - 610) / 2, (height - 420) / 2) with integer division: 1024x768
// gives (207, 174), and the odd 1025x769 gives 415/2 and 349/2, again (207, 174). A zero or
// negative dimension must leave the window unmoved.
void WizardTest::placement_data()
{
    QTest::addColumn<int>("desktopWidth");
    QTest::addColumn<int>("desktopHeight");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("1024x768") << 1024 << 768 << true << QPoint(207, 174);
    QTest::newRow("1280x1024") << 1280 << 1024 << true << QPoint(335, 302);
    QTest::newRow("800x600") << 800 << 600 << true << QPoint(95, 90);
    QTest::newRow("odd 1025x769") << 1025 << 769 << true << QPoint(207, 174);
    QTest::newRow("no width") << 0 << 768 << false << QPoint();
    QTest::newRow("no height") << 1024 << 0 << false << QPoint();
    QTest::newRow("negative") << -1 << -1 << false << QPoint();
}

void WizardTest::placement()
{
    QFETCH(int, desktopWidth);
    QFETCH(int, desktopHeight);
    QFETCH(bool, moved);
    QFETCH(QPoint, position);
    FixtureCd cd(false);
    WinFunctions functions;
    VarudaWizard wizard(nullptr, "chief", desktopWidth, desktopHeight);
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));

    QCOMPARE(wizard.objectName(), QString("chief"));
    // setFixedSize makes minimum and maximum equal, which is what keeps the window at 610x420.
    QCOMPARE(wizard.size(), QSize(610, 420));
    QCOMPARE(wizard.minimumSize(), wizard.maximumSize());
    // WA_Moved is set only by an explicit move, so it shows whether the constructor placed the
    // window.
    QCOMPARE(wizard.testAttribute(Qt::WA_Moved), moved);
    if (moved) {
        QCOMPARE(wizard.pos(), position);
        // Retried because the platform may settle the window frame only after the window is
        // exposed.
        QTRY_COMPARE(wizard.mapToGlobal(QPoint(0, 0)), position);
    }
}

// Texts must match exactly, including double spaces, escaped backslashes and line breaks; id 15
// and ids outside 1 to 24 are expected to give the invalid marker.
void WizardTest::helpTexts_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("1 welcome") << 1
        << "Welcome to Orvenix Deskara 2.4.\n\nDeskara combines the power of Linux, and the ease of the K "
           "Desktop Environment to provide a stable desktop which allows you to accomplish more within your "
           "network environment.\nThe options on the left will help you prepare your computer to install "
           "Deskara on your computer.\n\nFor more help, just move your mouse over each option.";
    QTest::newRow("2 diskettes") << 2
        << "Click here to create installation diskettes if your computer will not boot from it's CD-ROM.";
    QTest::newRow("3 double spaces") << 3
        << "Click here to start your installation.  This will use the loadlin program to directly go into "
           "the installation without rebooting.  This will only work under Windows 95/98.";
    QTest::newRow("9 exit") << 9 << "Click here to exit.";
    QTest::newRow("10 backslashes") << 10
        << "If your computer will not boot from the CD-ROM, you will need to use floppies to install. You "
           "will need both the Installation Disk and the Modules Disk to install.  Simply click on the button "
           "of the disk you want to create.\n\nThere are batch files in <cdrom>:rivudiva\\batch\\\nthat can "
           "be run from a dos prompt to create them as well";
    QTest::newRow("20 and  will") << 20
        << "The Standard Installation will probe all possible hardware. Zerith will autodetect your video "
           "card and  will use an appropriate X-Server for your video card.\n\nIf Zerith will not start on "
           "your machine, please try the FrameBuffer(VESA) Installation.";
    QTest::newRow("23 cautious fb") << 23 << "This option will install using FrameBuffer Mode with cautious autoprobing.";
    QTest::newRow("24 farewell") << 24 << "Thank You for trying\nOrvenix Deskara 2.4.";
    QTest::newRow("15 has none") << 15 << "INVALID????";
    QTest::newRow("0") << 0 << "INVALID????";
    QTest::newRow("25") << 25 << "INVALID????";
    QTest::newRow("-1") << -1 << "INVALID????";
}

void WizardTest::helpTexts()
{
    QFETCH(int, id);
    QFETCH(QString, text);
    Launcher launcher;
    // A fresh wizard already has id 1, so the welcome row makes setHelpTxt return early and relies
    // on the text set at construction; every other row, invalid ids included, stores the id and
    // replaces the panel text.
    launcher.wizard()->setHelpTxt(id);
    QCOMPARE(launcher.wizard()->currentHelpId(), id);
    QCOMPARE(launcher.helpText(), text);
}

void WizardTest::everyHelpIdHasItsOwnText()
{
    QSet<QString> seen;
    // Ids 1 to 24 with 15 skipped leave 23 ids, each of which must have a valid text shared with
    // no other, hence the final count of 23.
    for (HelpTxtID id = 1; id <= 24; ++id) {
        if (id == 15)
            continue;
        const QString text = QString::fromUtf8(helpText(id));
        QVERIFY2(text != "INVALID????", qPrintable(QString("id %1").arg(id)));
        QVERIFY2(!seen.contains(text), qPrintable(QString("id %1 repeats a text").arg(id)));
        seen.insert(text);
    }
    QCOMPARE(seen.size(), 23);
}

void WizardTest::changePageToCurrentPageDoesNothing()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ButtonPage *home = launcher.page("Home");
    VarUdaButton *update = launcher.button("Home", "PQ");
    launcher.hoverBackground(home);
    Launcher::hover(update);
    QTRY_COMPARE(launcher.helpText(), shownText(4));
    QVERIFY(update->isLit());

    // Installed only after the hover, so it sees just what changePage does; for the page already
    // shown no show or hide event, no new help text and no dimming of the lit button may follow.
    EventCounter showsAndHides(home, {QEvent::Show, QEvent::Hide});
    launcher.wizard()->changePage(HomePage);
    // Posted events are flushed before counting so a queued show or hide would be caught.
    QCoreApplication::processEvents();

    QCOMPARE(showsAndHides.count, 0);
    QCOMPARE(launcher.wizard()->currentPage(), HomePage);
    QCOMPARE(launcher.helpText(), shownText(4));
    QVERIFY(update->isLit());
}

// Each row is a Page value for which the wizard is expected to have no page widget, so changePage
// must print its message and stay put.
void WizardTest::invalidPageIsRefused_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("none") << int(NoPage);
    QTest::newRow("promotions") << int(PromoPage);
    QTest::newRow("rpm") << int(RpmPage);
    QTest::newRow("commercial") << int(CommercialPage);
    QTest::newRow("1") << 1;
    QTest::newRow("10") << 10;
}

void WizardTest::invalidPageIsRefused()
{
    QFETCH(int, page);
    Launcher launcher;
    // Starting on the floppy page makes a refusal visible: the page, its visibility and its help
    // text 10 must all survive the bad call.
    launcher.wizard()->changePage(FloppyPage);
    StderrCapture errors;
    launcher.wizard()->changePage(Page(page));
    // Exactly this line, with its trailing newline, must reach standard error.
    QCOMPARE(errors.text(), QString("change page not passed a valid page\n"));
    QCOMPARE(launcher.wizard()->currentPage(), FloppyPage);
    QVERIFY(launcher.page("Floppies")->isVisible());
    QCOMPARE(launcher.helpText(), shownText(10));
}

// The home row starts elsewhere because changing to the shown page is a no-op, and the exit rows
// expect the help id of the page left behind (10 or 19), since showing the exit page sets no help.
// There the exit button and help panel sit beneath the page; on home the back button is hidden.
void WizardTest::pageChrome_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("helpId");
    QTest::addColumn<bool>("exitButtonOnTop");
    QTest::addColumn<bool>("backButtonOnTop");
    QTest::addColumn<bool>("helpPanelOnTop");
    QTest::newRow("home") << int(FloppyPage) << int(HomePage) << 1 << true << false << true;
    QTest::newRow("floppies") << int(HomePage) << int(FloppyPage) << 10 << true << true << true;
    QTest::newRow("install") << int(HomePage) << int(InstallPage) << 19 << true << true << true;
    QTest::newRow("powerquest") << int(HomePage) << int(PQPage) << 16 << true << true << true;
    QTest::newRow("exit from floppies") << int(FloppyPage) << int(ExitPage) << 10 << false << true << false;
    QTest::newRow("exit from install") << int(InstallPage) << int(ExitPage) << 19 << false << true << false;
}

void WizardTest::pageChrome()
{
    QFETCH(int, from);
    QFETCH(int, page);
    QFETCH(int, helpId);
    QFETCH(bool, exitButtonOnTop);
    QFETCH(bool, backButtonOnTop);
    QFETCH(bool, helpPanelOnTop);
    Launcher launcher;
    VarudaWizard *wizard = launcher.wizard();
    wizard->changePage(Page(from));
    wizard->changePage(Page(page));

    QCOMPARE(int(wizard->currentPage()), page);
    QCOMPARE(wizard->currentHelpId(), helpId);
    // Only the target page among the five direct children may be visible.
    for (Page each : {HomePage, FloppyPage, InstallPage, PQPage, ExitPage}) {
        QWidget *widget = wizard->findChild<QWidget *>(pageName(each), Qt::FindDirectChildrenOnly);
        QCOMPARE(widget->isVisible(), each == Page(page));
    }
    WButton *exitButton = launcher.cornerButton("qpb_exit");
    WButton *backButton = launcher.cornerButton("qpb_home");
    // childAt at a widget's centre returns the topmost visible child there, so these checks test
    // stacking order, not mere visibility; a hidden back button is never returned.
    QCOMPARE(wizard->childAt(exitButton->geometry().center()) == exitButton, exitButtonOnTop);
    QCOMPARE(wizard->childAt(backButton->geometry().center()) == backButton, backButtonOnTop);
    QCOMPARE(wizard->childAt(wizard->helpPanel()->geometry().center()) == wizard->helpPanel(), helpPanelOnTop);
}

void WizardTest::hoverLightsButtonAndShowsHelp_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("helpId");
    QTest::newRow("home update") << int(HomePage) << "PQ" << 4;
    QTest::newRow("home packages") << int(HomePage) << "loadlin" << 6;
    QTest::newRow("home floppy") << int(HomePage) << "floppy" << 2;
    QTest::newRow("home promotions") << int(HomePage) << "fluff" << 8;
    QTest::newRow("zerith modules") << int(FloppyPage) << "zerModules" << 11;
    QTest::newRow("zerith install") << int(FloppyPage) << "zerInstall" << 12;
    QTest::newRow("tamo install") << int(FloppyPage) << "tamInstall" << 14;
    QTest::newRow("tamo modules") << int(FloppyPage) << "tamModules" << 13;
    QTest::newRow("standard") << int(InstallPage) << "Standard" << 20;
    QTest::newRow("vesa") << int(InstallPage) << "VESA" << 22;
    QTest::newRow("cautious") << int(InstallPage) << "Cautious" << 21;
    QTest::newRow("cautious fb") << int(InstallPage) << "CautiousFB" << 23;
    QTest::newRow("partition magic") << int(PQPage) << "PM" << 17;
    QTest::newRow("boot magic") << int(PQPage) << "BM" << 18;
}

void WizardTest::hoverLightsButtonAndShowsHelp()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    QFETCH(int, helpId);
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    launcher.wizard()->changePage(Page(page));
    ButtonPage *shown = launcher.page(pageName(Page(page)));
    VarUdaButton *target = launcher.button(pageName(Page(page)), button.toLatin1().constData());
    QVERIFY(target);
    // Before any hover the page must show its default help and have no button lit.
    QCOMPARE(launcher.helpText(), shownText(shown->defaultHelpId()));
    QVERIFY(allUnlit(shown));

    launcher.hoverBackground(shown);
    // Moving onto the button lights it through mouseMoveEvent and sends its help id, which the
    // page is expected to record and the panel to show.
    Launcher::hover(target);
    QTRY_VERIFY(target->isLit());
    QCOMPARE(launcher.helpText(), shownText(helpId));
    QCOMPARE(shown->currentHelpId(), helpId);

    // Moving back onto the page background must put the light out and restore the page's default
    // help.
    launcher.hoverBackground(shown);
    QTRY_VERIFY(!target->isLit());
    QCOMPARE(launcher.helpText(), shownText(shown->defaultHelpId()));
}

void WizardTest::movingBetweenButtonsKeepsBothLit()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ButtonPage *home = launcher.page("Home");
    VarUdaButton *update = launcher.button("Home", "PQ");
    VarUdaButton *floppy = launcher.button("Home", "floppy");
    launcher.hoverBackground(home);
    Launcher::hover(update);
    QTRY_VERIFY(update->isLit());
    // Moving straight from one button to another does not put out the first; only the panel
    // follows, to the floppy button's text 2.
    Launcher::hover(floppy);
    QTRY_COMPARE(launcher.helpText(), shownText(2));
    QVERIFY(floppy->isLit());
    QVERIFY(update->isLit());

    // Returning to the background puts out both lights and brings back home text 1.
    launcher.hoverBackground(home);
    QTRY_COMPARE(launcher.helpText(), shownText(1));
    QVERIFY(allUnlit(home));
}

void WizardTest::toolTips_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("tip");
    QTest::newRow("exit") << "qpb_exit" << "Exit Orvenix Setup";
    QTest::newRow("back") << "qpb_home" << "Go Back";
}

void WizardTest::toolTips()
{
    QFETCH(QString, button);
    QFETCH(QString, tip);
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    // The floppy page is used because the back button is hidden on the home page.
    launcher.wizard()->changePage(FloppyPage);
    // Qt shows tool tips only for the active window by default, so activation is awaited first.
    launcher.wizard()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(launcher.wizard()));
    WButton *corner = launcher.cornerButton(button.toLatin1().constData());
    QCOMPARE(corner->toolTip(), tip);

    launcher.hoverBackground(launcher.page("Floppies"));
    // Two moves to different points inside the button make sure it receives motion over itself.
    Launcher::hover(corner, QPoint(10, 12));
    Launcher::hover(corner, QPoint(14, 15));
    QTRY_COMPARE(QToolTip::text(), tip);
    // Hidden so the tip cannot linger into later tests.
    QToolTip::hideText();
}

void WizardTest::exitPageBackButtonReturnsHomeUnlit()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ButtonPage *home = launcher.page("Home");
    launcher.hoverBackground(home);
    Launcher::hover(launcher.button("Home", "PQ"));
    // Hovering two buttons leaves both lit, so the return trip below has lights to clear.
    Launcher::hover(launcher.button("Home", "fluff"));
    QTRY_COMPARE(launcher.helpText(), shownText(8));
    QVERIFY(!allUnlit(home));

    // The page change is expected on press alone, before release.
    QTest::mousePress(launcher.cornerButton("qpb_exit"), Qt::LeftButton);
    QCOMPARE(launcher.wizard()->currentPage(), ExitPage);
    QVERIFY(launcher.exitPage()->isVisible());
    QVERIFY(!home->isVisible());
    QTest::mouseRelease(launcher.cornerButton("qpb_exit"), Qt::LeftButton);

    QTest::mousePress(launcher.cornerButton("qpb_home"), Qt::LeftButton);
    QCOMPARE(launcher.wizard()->currentPage(), HomePage);
    QVERIFY(home->isVisible());
    QVERIFY(!launcher.exitPage()->isVisible());
    // Home's default help 1 must replace the fluff text 8 that was showing on the exit page, and
    // no button may stay lit.
    QCOMPARE(launcher.helpText(), shownText(1));
    QVERIFY(allUnlit(home));
    QTest::mouseRelease(launcher.cornerButton("qpb_home"), Qt::LeftButton);
}

void WizardTest::returningToPageShowsButtonHelpAgain()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ButtonPage *home = launcher.page("Home");
    VarUdaButton *floppy = launcher.button("Home", "floppy");
    launcher.hoverBackground(home);
    Launcher::hover(floppy);
    QTRY_COMPARE(launcher.helpText(), shownText(2));
    // Clicking emits changePage with the button's page, moving to the floppy page and its default
    // help 10.
    QTest::mouseClick(floppy, Qt::LeftButton);
    QCOMPARE(launcher.wizard()->currentPage(), FloppyPage);
    QCOMPARE(launcher.helpText(), shownText(10));

    QTest::mousePress(launcher.cornerButton("qpb_home"), Qt::LeftButton);
    QCOMPARE(launcher.helpText(), shownText(1));
    QTest::mouseRelease(launcher.cornerButton("qpb_home"), Qt::LeftButton);
    // A point different from the earlier hover makes this a fresh move; since the panel now holds
    // id 1, the floppy button's id 2 is not blocked by setHelpTxt's same-id check.
    Launcher::hover(floppy, QPoint(20, 10));
    QTRY_COMPARE(launcher.helpText(), shownText(2));
    QVERIFY(floppy->isLit());
}

void WizardTest::helpPanelIgnoresSameText()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    VarUdaLabel *panel = launcher.wizard()->helpPanel();
    EventCounter paints(panel, {QEvent::Paint});
    // Setting the text already shown must return before any repaint, so no Paint event arrives.
    panel->setText(panel->text());
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);

    // A new text calls repaint(), which paints at once, so at least one Paint event is counted.
    panel->setText(shownText(9));
    QCoreApplication::processEvents();
    QVERIFY(paints.count > 0);
    QCOMPARE(panel->text(), shownText(9));
}

// The EXIT button ends the whole process, so it is pressed in a child run of
// this program (see runExitChild below).
void WizardTest::exitButtonEndsProgramWithStatusZero()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--exit-child"});
    // The child prints one line just before clicking EXIT and another only if the click returns;
    // status 0 with the first line and without the second means the click itself ended the
    // process.
    QVERIFY(child.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(output.contains("pressing EXIT"), qPrintable(output));
    QVERIFY2(!output.contains("still running"), qPrintable(output));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

void WizardTest::programRunsItsWindowUntilStopped()
{
    FixtureCd cd(false);
    QProcess program;
    // CDSETUP_PROGRAM is a path given at build time; the program must still be running after one
    // second, then terminate asks it to close and it must finish within five seconds.
    program.start(QStringLiteral(CDSETUP_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);  // in its event loop, showing the window
    program.terminate();
    QVERIFY(program.waitForFinished(5000));
}

namespace {

int runExitChild(int argc, char **argv)
{
    QApplication application(argc, argv);
    Launcher launcher;
    // The EXIT button lives on the exit page, so reaching that page comes first; status 2 tells
    // the parent it was not reached.
    QTest::mousePress(launcher.cornerButton("qpb_exit"), Qt::LeftButton);
    if (launcher.wizard()->currentPage() != ExitPage)
        return 2;
    auto *exitButton = launcher.exitPage()->findChild<VarUdaButton *>("exit");
    std::printf("pressing EXIT\n");
    // Standard output to a pipe is fully buffered, so the line is flushed before the click to
    // reach the parent however the process then ends.
    std::fflush(stdout);
    QTest::mouseClick(exitButton, Qt::LeftButton);
    // Reached only if the click returned; this line and status 3 both make the parent fail.
    std::printf("still running\n");
    return 3;
}

}  // namespace

int main(int argc, char **argv)
{
    // The child flag is checked before any QApplication exists, so the child path builds its own
    // application and never runs the test slots.
    if (argc > 1 && std::strcmp(argv[1], "--exit-child") == 0)
        return runExitChild(argc, argv);
    QApplication application(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "wizard_test.moc"
