// The pages as a user meets them: every button's place, caption and help,
// and what a click does (floppy writes through the wait dialog, folders and
// pages opened with kfmclient, the update script through kdesu, messages).
#include "buttonpage.h"
#include "helptexts.h"
#include "infobox.h"
#include "launcher.h"
#include "modalscript.h"
#include "varudabutton.h"
#include "varudalabel.h"
#include "waitdlg.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <cerrno>

namespace {

// Stands in for the thread starter and always fails with EAGAIN without running the routine.
// promotionsThreadFailureIsShown expects that number in the error box.
int failToStart(void *(*)(void *), void *)
{
    return EAGAIN;
}

// Moves the pointer onto the button as a user would, then clicks it.
void hoverAndClick(Launcher &launcher, const char *page, const char *name)
{
    // Putting the pointer on the background first means the hover that follows is a real move onto
    // the button, so its lit state comes from entering it.
    launcher.hoverBackground(launcher.page(page));
    VarUdaButton *button = launcher.button(page, name);
    Launcher::hover(button);
    // Waits until the hover has lit the button, so the click lands on a button in the state a user
    // would see.
    QTRY_VERIFY(button->isLit());
    // If the click opens a modal dialog, this call returns only after a running ModalScript has
    // closed it.
    QTest::mouseClick(button, Qt::LeftButton);
}

// What the wait dialog showed at each stage of a floppy write.
struct WaitDlgStages {
    QString objectName;
    QWidget *parent = nullptr;
    QSize size;
    QString firstButtonText;
    bool firstButtonEnabled = true;
    QString firstLabel;
    // True when the dialog was still visible after a window close request.
    bool survivedCloseRequest = false;
    QString finalButtonText;
    bool finalButtonEnabled = false;
    QString finalLabel;
};

// Adds three steps after whatever the script already holds. The first records the wait dialog
// while dd is held and tries to close it. The second releases dd. The third waits for the button
// to become enabled, records the final state and clicks it.
void watchWaitDlg(ModalScript &script, Launcher &launcher, WaitDlgStages &seen)
{
    script.then([] { return activeWaitDlg() != nullptr; },
                [&seen] {
                    WaitDlg *dialog = activeWaitDlg();
                    auto *button = dialog->findChild<QPushButton *>("button");
                    seen.objectName = dialog->objectName();
                    seen.parent = dialog->parentWidget();
                    seen.size = dialog->size();
                    seen.firstButtonText = button->text();
                    seen.firstButtonEnabled = button->isEnabled();
                    seen.firstLabel = dialog->findChild<QLabel *>("label")->text();
                    // Asks the window to close through its QWindow, the way a window manager
                    // would.
                    dialog->windowHandle()->close();  // as the window manager's close button does
                    // Lets the close request be handled before visibility is checked.
                    QCoreApplication::processEvents();
                    seen.survivedCloseRequest = dialog->isVisible();
                });
    // The condition is always true, so dd is released on the very next poll after the first look
    // at the dialog.
    script.then([] { return true; }, [&launcher] { launcher.programs.release(); });
    script.then(
        [] {
            WaitDlg *dialog = activeWaitDlg();
            // The button is disabled while dd runs, so enabling it marks the end of the write.
            return dialog && dialog->findChild<QPushButton *>("button")->isEnabled();
        },
        [&seen] {
            WaitDlg *dialog = activeWaitDlg();
            auto *button = dialog->findChild<QPushButton *>("button");
            seen.finalButtonText = button->text();
            seen.finalButtonEnabled = button->isEnabled();
            seen.finalLabel = dialog->findChild<QLabel *>("label")->text();
            // Clicking DONE ends the dialog. floppyWrite then checks that no WaitDlg remains under
            // the page.
            QTest::mouseClick(button, Qt::LeftButton);
        });
}

}  // namespace

class PagesTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void buttonLayout_data();
    void buttonLayout();
    void exitPageLayout();
    void homePackagesButtonFollowsCd_data();
    void homePackagesButtonFollowsCd();
    void floppyWrite_data();
    void floppyWrite();
    void enterAtFloppyQuestionCancels();
    void updateAction_data();
    void updateAction();
    void promotionsOpenInFileManager();
    void promotionsThreadFailureIsShown();
    void powerQuestMessages_data();
    void powerQuestMessages();
    void installButtonsStartNothing_data();
    void installButtonsStartNothing();
};

void PagesTest::cleanup()
{
    // QTest calls cleanup after every test function, so a thread starter set by one test does not
    // carry over to the next.
    WinFunctions::setThreadStarter(nullptr);
}

void PagesTest::buttonLayout_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("helpId");
    // target is the page a button names. NoPage marks buttons that act rather than change page.
    // The install buttons name their own page.
    QTest::newRow("home PQ") << int(HomePage) << "PQ" << 200 << "Update Your System" << int(PQPage) << 4;
    QTest::newRow("home floppy") << int(HomePage) << "floppy" << 300 << "Create Boot Diskettes" << int(FloppyPage) << 2;
    QTest::newRow("home fluff") << int(HomePage) << "fluff" << 350 << "Velkor Promotions" << int(PromoPage) << 8;
    QTest::newRow("zerModules") << int(FloppyPage) << "zerModules" << 200 << "Zerith Modules" << int(NoPage) << 11;
    QTest::newRow("zerInstall") << int(FloppyPage) << "zerInstall" << 250 << "Zerith Install" << int(NoPage) << 12;
    QTest::newRow("tamInstall") << int(FloppyPage) << "tamInstall" << 300 << "TAMO Install" << int(NoPage) << 14;
    QTest::newRow("tamModules") << int(FloppyPage) << "tamModules" << 350 << "TAMO Modules" << int(NoPage) << 13;
    QTest::newRow("Standard") << int(InstallPage) << "Standard" << 200 << "Standard Installation" << int(InstallPage) << 20;
    QTest::newRow("VESA") << int(InstallPage) << "VESA" << 250 << "FrameBuffer Installation" << int(InstallPage) << 22;
    QTest::newRow("Cautious") << int(InstallPage) << "Cautious" << 300 << "Cautious Installation" << int(InstallPage) << 21;
    QTest::newRow("CautiousFB") << int(InstallPage) << "CautiousFB" << 350 << "Cautious + FrameBuffer" << int(InstallPage) << 23;
    QTest::newRow("PM") << int(PQPage) << "PM" << 200 << "PartitionMagic" << int(NoPage) << 17;
    QTest::newRow("BM") << int(PQPage) << "BM" << 250 << "BootMagic" << int(NoPage) << 18;
}

void PagesTest::buttonLayout()
{
    QFETCH(int, page);
    QFETCH(QString, name);
    QFETCH(int, y);
    QFETCH(QString, caption);
    QFETCH(int, target);
    QFETCH(int, helpId);
    Launcher launcher;
    ButtonPage *owner = launcher.page(pageName(Page(page)));
    // Every page fills the same 610 by 420 area at the window's origin.
    QCOMPARE(owner->geometry(), QRect(0, 0, 610, 420));
    QVERIFY(owner->hasMouseTracking());
    VarUdaButton *button = launcher.button(pageName(Page(page)), name.toLatin1().constData());
    QVERIFY(button);
    // Buttons on every page share x 40 and size 190 by 30, spaced down the page in steps of 50
    // from y 200.
    QCOMPARE(button->geometry(), QRect(40, y, 190, 30));
    QCOMPARE(button->caption(), caption);
    QCOMPARE(int(button->page()), target);
    QCOMPARE(button->helpId(), helpId);
    QVERIFY(button->hasMouseTracking());
}

void PagesTest::exitPageLayout()
{
    Launcher launcher;
    QWidget *exitPage = launcher.exitPage();
    QCOMPARE(exitPage->geometry(), QRect(0, 0, 610, 420));
    // Unlike the button pages, the exit page does not track the mouse.
    QVERIFY(!exitPage->hasMouseTracking());
    auto *goodbye = exitPage->findChild<VarUdaLabel *>("goodbye");
    QCOMPARE(goodbye->geometry(), QRect(160, 200, 300, 180));
    QCOMPARE(goodbye->text(), QString("Thank You for trying\nOrvenix Deskara 2.4."));
    auto *exitButton = exitPage->findChild<VarUdaButton *>("exit");
    QCOMPARE(exitButton->geometry(), QRect(270, 350, 80, 30));
    QCOMPARE(exitButton->caption(), QString("EXIT"));
    QCOMPARE(exitButton->helpId(), 0);
    QCOMPARE(int(exitButton->page()), int(NoPage));
}

void PagesTest::homePackagesButtonFollowsCd_data()
{
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("helpId");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("opened");
    // The commercial marker in the fixture CD decides the caption, the help text and what the
    // button opens.
    QTest::newRow("commercial CD") << true << "Install Commercial Packages" << 5 << int(CommercialPage)
                                   << "tav/commercial/index.html";
    QTest::newRow("other CD") << false << "Install Additional Packages" << 6 << int(RpmPage) << "Packages/RPMS/";
}

void PagesTest::homePackagesButtonFollowsCd()
{
    QFETCH(bool, commercial);
    QFETCH(QString, caption);
    QFETCH(int, helpId);
    QFETCH(int, target);
    QFETCH(QString, opened);
    Launcher launcher(commercial);
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    VarUdaButton *packages = launcher.button("Home", "loadlin");
    QCOMPARE(packages->geometry(), QRect(40, 250, 190, 30));
    QCOMPARE(packages->caption(), caption);
    QCOMPARE(int(packages->page()), target);

    // A script with no steps counts as finished from the start, so any modal dialog that appears
    // is recorded as a failure.
    ModalScript noDialog;
    noDialog.start();
    hoverAndClick(launcher, "Home", "loadlin");
    // The help panel shows the hovered button's help, translated in the wizard's context.
    QCOMPARE(launcher.helpText(), VarudaWizard::tr(helpText(helpId)));
    // Retried, because the command may be recorded after the click has returned.
    QTRY_COMPARE(launcher.programs.commands(), QStringList{"kfmclient folder file:" + launcher.cd.root() + opened});
    // Opening the folder does not change the page.
    QCOMPARE(launcher.wizard()->currentPage(), HomePage);
    QVERIFY2(noDialog.succeeded(), qPrintable(noDialog.failure()));
}

void PagesTest::floppyWrite_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("ddExit");
    QTest::addColumn<QString>("finalLabel");
    QTest::newRow("zerith modules") << "zerModules" << "tav/launch/floppy/modules.144" << 0
                                    << "Please wait while the disk is created...";
    QTest::newRow("zerith install") << "zerInstall" << "tav/launch/floppy/install.144" << 0
                                    << "Please wait while the disk is created...";
    QTest::newRow("tamo install") << "tamInstall" << "tav/launch/tamo/floppy/install.144" << 0
                                  << "Please wait while the disk is created...";
    QTest::newRow("tamo modules") << "tamModules" << "tav/launch/tamo/floppy/modules.144" << 0
                                  << "Please wait while the disk is created...";
    // Only dd exit code 1 changes the final label. Code 2 keeps the wait text, as the success rows
    // do.
    QTest::newRow("no floppy") << "zerInstall" << "tav/launch/floppy/install.144" << 1 << "Error- floppy not found";
    QTest::newRow("other dd failure") << "tamModules" << "tav/launch/tamo/floppy/modules.144" << 2
                                      << "Please wait while the disk is created...";
}

void PagesTest::floppyWrite()
{
    QFETCH(QString, button);
    QFETCH(QString, image);
    QFETCH(int, ddExit);
    QFETCH(QString, finalLabel);
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    launcher.programs.setDdExitCode(ddExit);
    // Holding dd keeps the write running long enough to see the dialog in its WAIT state.
    launcher.programs.holdDd();
    hoverAndClick(launcher, "Home", "floppy");
    QCOMPARE(launcher.wizard()->currentPage(), FloppyPage);
    ButtonPage *floppies = launcher.page("Floppies");

    ModalScript script;
    script.onGiveUp = [&launcher] { launcher.programs.release(); };
    // The steps run in order: confirm the diskette question, then the three wait-dialog steps
    // added by watchWaitDlg.
    script.answerBox("&OK");
    WaitDlgStages seen;
    watchWaitDlg(script, launcher, seen);
    // Made before the click so the line printed after dd finishes goes into the capture.
    StderrCapture errors;
    script.start();
    hoverAndClick(launcher, "Floppies", button.toLatin1().constData());
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));

    // value(0) gives an empty SeenBox when no box was seen, so the comparisons below fail instead
    // of reading past the list.
    const SeenBox question = script.boxes().value(0);
    QCOMPARE(question.caption, QString("Orvenix Installation"));
    QCOMPARE(question.text, "An installation diskette will now be created with the image: " + image +
                                "\nPlease insert a floppy disk into your a: drive\nAll data on the disk will be lost!!");
    QCOMPARE(question.buttons, (QStringList{"&OK", "&Cancel"}));
    // Cancel is the default button, so Enter at this question writes nothing, as
    // enterAtFloppyQuestionCancels checks.
    QCOMPARE(question.defaultButton, QString("&Cancel"));
    QCOMPARE(question.parent, floppies);

    QCOMPARE(seen.objectName, QString("waiting dlg"));
    QCOMPARE(seen.parent, floppies);
    QCOMPARE(seen.size, QSize(250, 150));
    QCOMPARE(seen.firstButtonText, QString("WAIT"));
    QVERIFY(!seen.firstButtonEnabled);
    QCOMPARE(seen.firstLabel, QString("Please wait while the disk is created..."));
    QVERIFY(seen.survivedCloseRequest);
    QCOMPARE(seen.finalButtonText, QString("DONE"));
    QVERIFY(seen.finalButtonEnabled);
    QCOMPARE(seen.finalLabel, finalLabel);

    // Only one program runs, dd, reading the chosen image from the CD and writing to the floppy
    // device.
    QCOMPARE(launcher.programs.commands(),
             QStringList{"dd if=" + launcher.cd.root() + image + " of=/dev/fd0"});
    // The printed value is the exit code times 256, e.g. exit 1 prints 256 and exit 2 prints 512.
    QCOMPARE(errors.text(), QString("rval from dd call is: %1\n").arg(ddExit * 256));
    // After DONE the wait dialog no longer exists under the page and no modal widget is left.
    QVERIFY(!floppies->findChild<WaitDlg *>());
    QVERIFY(!QApplication::activeModalWidget());
}

void PagesTest::enterAtFloppyQuestionCancels()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    // Goes straight to the floppy page rather than through the Home button.
    launcher.wizard()->changePage(FloppyPage);
    ModalScript script;
    // Enter presses the box's default button, Cancel, so no dd should start.
    script.pressEnterInBox();
    script.start();
    hoverAndClick(launcher, "Floppies", "zerInstall");
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QCOMPARE(script.boxes().value(0).defaultButton, QString("&Cancel"));
    // Waits a little and checks again, so that a dialog appearing late would be caught by the
    // still-polling script.
    QTest::qWait(200);
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QCOMPARE(launcher.programs.commands(), QStringList());
}

void PagesTest::updateAction_data()
{
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<bool>("pressEnter");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("runsScript");
    const QString wrongCd = "The update script can only be run from the Installation CD.\n\t\t\t\tPlease change CD's and "
                            "run /auto/cdrom/autorun.sh, and then select 'Update'.";
    const QString warning =
        "Pressing \"Ok\" will launch a script which will begin the update process.\n\t\t\tYou will first be "
        "prompted for the root password, and then the system \n\t\t\twill shut down to runlevel one.\n\n\t\t\t"
        "WARNING! Your X session will end immediately, so please\n\t\t\tsave all your data before pressing "
        "'OK'.\n\n\t\t\tOnce the system is in console mode, you will be prompted with:\n\t\t\tGive root password "
        "for maintenance\n\t\t\t(or type Control-D for normal startup):\n\n\t\t\tEnter the root password again, "
        "and then to start the update, type:\n\t\t\t'/sbin/update.tav' (without the quotes) and follow the prompts.";
    const QStringList okCancel{"&OK", "&Cancel"};
    // From the commercial CD the update is refused with a single OK button, and nothing is run.
    QTest::newRow("commercial CD") << true << false << "&OK" << wrongCd << QStringList{"&OK"} << false;
    QTest::newRow("ok") << false << false << "&OK" << warning << okCancel << true;
    QTest::newRow("cancel") << false << false << "&Cancel" << warning << okCancel << false;
    // answer is unused when Enter is pressed, and the row expects no script to run.
    QTest::newRow("enter") << false << true << "" << warning << okCancel << false;
}

void PagesTest::updateAction()
{
    QFETCH(bool, commercial);
    QFETCH(bool, pressEnter);
    QFETCH(QString, answer);
    QFETCH(QString, text);
    QFETCH(QStringList, buttons);
    QFETCH(bool, runsScript);
    Launcher launcher(commercial);
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ModalScript script;
    if (pressEnter)
        script.pressEnterInBox();
    else
        script.answerBox(answer);
    script.start();
    hoverAndClick(launcher, "Home", "PQ");
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));

    const SeenBox box = script.boxes().value(0);
    QCOMPARE(box.caption, QString("Orvenix Installation"));
    QCOMPARE(box.text, textAsShown(text));  // the written text, laid out line by line
    QCOMPARE(box.buttons, buttons);
    // The update message box has no parent widget, unlike the floppy question.
    QCOMPARE(box.parent, nullptr);
    const QStringList expected =
        runsScript ? QStringList{"kdesu root " + launcher.cd.root() + "rivudiva/bin/launchUpdate"} : QStringList();
    QCOMPARE(launcher.programs.commands(), expected);  // the update runs before the click returns
}

void PagesTest::promotionsOpenInFileManager()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    ModalScript noDialog;
    noDialog.start();
    hoverAndClick(launcher, "Home", "fluff");
    QCOMPARE(launcher.helpText(), VarudaWizard::tr(helpText(8)));
    QTRY_COMPARE(launcher.programs.commands(),
                 QStringList{"kfmclient folder file:" + launcher.cd.root() + "rivudiva/promo/index.html"});
    QVERIFY2(noDialog.succeeded(), qPrintable(noDialog.failure()));
}

void PagesTest::promotionsThreadFailureIsShown()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    // Every thread start now fails. cleanup puts the default starter back afterwards.
    WinFunctions::setThreadStarter(failToStart);
    ModalScript script;
    script.answerBox("&OK");
    script.start();
    hoverAndClick(launcher, "Home", "fluff");
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    const SeenBox box = script.boxes().value(0);
    QCOMPARE(box.caption, QString("Orvenix 2.4 Installation"));
    // The error number shown is the one failToStart returned.
    QCOMPARE(box.text, QString("could not create process\n\nerror# = %1").arg(EAGAIN));
    QCOMPARE(box.buttons, QStringList{"&OK"});
    QCOMPARE(box.parent, launcher.page("Home"));
    // Waits so that a kfmclient started late would still be recorded before the empty check.
    QTest::qWait(100);
    QCOMPARE(launcher.programs.commands(), QStringList());
}

void PagesTest::powerQuestMessages_data()
{
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pageIsParent");
    const QString windowsOnly = "The PowerQuest utilities will only work on the Windows Operating System.";
    // The placeholder takes the tabs that follow the first line, two for PM and three for BM, as
    // the rows below fill it.
    const QString retail = "The PowerQuest Utilities are only available in the retail version of Orvenix\n%1If you "
                           "have purchased Orvenix, please close this program and insert your Commercial Products CD.";
    // With the commercial marker both buttons give the Windows-only notice, with no parent. From
    // other CDs the retail notice is parented to the PowerQuest page.
    QTest::newRow("PM commercial") << true << "PM" << "Orvenix Installation" << windowsOnly << false;
    QTest::newRow("BM commercial") << true << "BM" << "Orvenix Installation" << windowsOnly << false;
    QTest::newRow("PM other CD") << false << "PM" << "Orvenix 2.4 Installation" << retail.arg("\t\t") << true;
    QTest::newRow("BM other CD") << false << "BM" << "Orvenix 2.4 Installation" << retail.arg("\t\t\t") << true;
}

void PagesTest::powerQuestMessages()
{
    QFETCH(bool, commercial);
    QFETCH(QString, button);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(bool, pageIsParent);
    Launcher launcher(commercial);
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    launcher.wizard()->changePage(PQPage);
    ModalScript script;
    script.answerBox("&OK");
    script.start();
    hoverAndClick(launcher, "PowerQuest", button.toLatin1().constData());
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    const SeenBox box = script.boxes().value(0);
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.text, textAsShown(text));
    QCOMPARE(box.buttons, QStringList{"&OK"});
    QCOMPARE(box.parent, pageIsParent ? launcher.page("PowerQuest") : nullptr);
    // Neither PowerQuest button starts a program on either CD.
    QCOMPARE(launcher.programs.commands(), QStringList());
}

void PagesTest::installButtonsStartNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("helpId");
    QTest::newRow("Standard") << "Standard" << 20;
    QTest::newRow("VESA") << "VESA" << 22;
    QTest::newRow("Cautious") << "Cautious" << 21;
    QTest::newRow("CautiousFB") << "CautiousFB" << 23;
}

void PagesTest::installButtonsStartNothing()
{
    QFETCH(QString, button);
    QFETCH(int, helpId);
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    launcher.wizard()->changePage(InstallPage);
    ModalScript noDialog;
    noDialog.start();
    hoverAndClick(launcher, "Install", button.toLatin1().constData());
    // The help panel shows the hovered button's help, e.g. help 20 for Standard.
    QCOMPARE(launcher.helpText(), VarudaWizard::tr(helpText(helpId)));
    // The install buttons name their own page, so clicking one leaves the wizard where it is.
    QCOMPARE(launcher.wizard()->currentPage(), InstallPage);
    // No loadlin run is scheduled by these clicks.
    QVERIFY(!WinFunctions::willRunLoadlin());
    // Gives a late dialog or program time to appear before the final checks.
    QTest::qWait(100);
    QVERIFY2(noDialog.succeeded(), qPrintable(noDialog.failure()));
    QCOMPARE(launcher.programs.commands(), QStringList());
}

QTEST_MAIN(PagesTest)
#include "pages_test.moc"
