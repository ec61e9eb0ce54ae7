// WinFunctions on its own: the CD directory, the commercial-CD check, the
// background picture, the folder commands and their threads, the wait dialog,
// and how the copy thread hands its outcome to the GUI thread.
#include "fixturecd.h"
#include "infobox.h"
#include "modalscript.h"
#include "waitdlg.h"
#include "winfunctions.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <cerrno>

namespace {

// Has the shape of a thread starter taking a start routine and its argument, but never calls the
// routine and returns EAGAIN. The thread's work therefore never runs, and the caller sees a start
// failure.
int failToStart(void *(*)(void *), void *)
{
    return EAGAIN;
}

// Waits without running the event loop, so nothing queued for the GUI thread is delivered.
bool waitWithoutEvents(const std::function<bool()> &condition)
{
    // Polls every 5 ms and gives up after 5 seconds, returning false. No events are processed
    // meanwhile, so queued signals and posted events stay undelivered.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > 5000)
            return false;
        QThread::msleep(5);
    }
    return true;
}

QString buttonText(WaitDlg *dialog)
{
    // Relies on the dialog having a push button named "button"; findChild returns null otherwise.
    return dialog->findChild<QPushButton *>("button")->text();
}

// 0 promotions, 1 commercial packages, 2 additional packages.
int runFolderOperation(int operation)
{
    switch (operation) {
    case 0: return WinFunctions::launchMarketing();
    case 1: return WinFunctions::launchAppsInstall();
    // Any operation other than 0 or 1 runs the additional-packages command.
    default: return WinFunctions::launchRPMInstall();
    }
}

QString labelText(WaitDlg *dialog)
{
    return dialog->findChild<QLabel *>("label")->text();
}

}  // namespace

class WinFunctionsTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void cdDirectory_data();
    void cdDirectory();
    void commercialCheck_data();
    void commercialCheck();
    void backgroundPicture_data();
    void backgroundPicture();
    void folderCommands_data();
    void folderCommands();
    void folderThreadThatCannotStart_data();
    void folderThreadThatCannotStart();
    void commercialPackagesNeedCommercialCd();
    void powerQuestOnlyOnWindows_data();
    void powerQuestOnlyOnWindows();
    void waitDlgStartsWaiting();
    void waitDlgRefusesCloseUntilDone();
    void waitDlgErrorKeepsDoneButton();
    void copyReportArrivesThroughGuiEventLoop_data();
    void copyReportArrivesThroughGuiEventLoop();
    void copyReportAfterDialogGoneIsDropped();
    void floppyCopyThreadThatCannotStart();
    void oddCdPathArrivesAsOneArgument_data();
    void oddCdPathArrivesAsOneArgument();
};

void WinFunctionsTest::cleanup()
{
    // Undoes what single tests change: the thread starter, the CD path variable and the global
    // commercialCD flag. Each test function then starts from the same state whatever order they
    // run in.
    WinFunctions::setThreadStarter(nullptr);
    qunsetenv("CDSETUP_CDROM");
    commercialCD = false;
}

void WinFunctionsTest::cdDirectory_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("drive");
    // A null setting means the variable is unset and the default drive is expected. A trailing
    // slash is added only when the setting lacks one.
    QTest::newRow("default") << QString() << "/auto/cdrom/";
    QTest::newRow("slash added") << "/media/cd" << "/media/cd/";
    QTest::newRow("slash kept") << "/media/cd/" << "/media/cd/";
}

void WinFunctionsTest::cdDirectory()
{
    QFETCH(QString, setting);
    QFETCH(QString, drive);
    // isNull, not isEmpty, marks the default row, because only that row was built with QString().
    if (setting.isNull())
        qunsetenv("CDSETUP_CDROM");
    else
        qputenv("CDSETUP_CDROM", setting.toLocal8Bit());
    QCOMPARE(WinFunctions::getDrive(), drive);
}

void WinFunctionsTest::commercialCheck_data()
{
    QTest::addColumn<bool>("commercial");
    QTest::newRow("commercial CD") << true;
    QTest::newRow("installation CD") << false;
}

void WinFunctionsTest::commercialCheck()
{
    QFETCH(bool, commercial);
    FixtureCd cd(commercial);
    // Starting from the opposite value proves that checkCommercialCD wrote the flag rather than
    // leaving it alone.
    commercialCD = !commercial;
    WinFunctions::checkCommercialCD();
    QCOMPARE(commercialCD, commercial);
    QCOMPARE(QFile::exists(cd.root() + "rivudiva/Pm/Readme.txt"), commercial);  // the check creates nothing
}

void WinFunctionsTest::backgroundPicture_data()
{
    QTest::addColumn<bool>("pictureOnCd");
    QTest::newRow("on the CD") << true;
    QTest::newRow("missing") << false;
}

void WinFunctionsTest::backgroundPicture()
{
    QFETCH(bool, pictureOnCd);
    FixtureCd cd(false);
    if (!pictureOnCd)
        QVERIFY(QFile::remove(cd.root() + "rivudiva/images/background.png"));
    {
        WinFunctions functions;
        QVERIFY(sharedBackground);
        QCOMPARE(sharedBackground->isNull(), !pictureOnCd);
        if (pictureOnCd)
            QCOMPARE(sharedBackground->size(), QSize(610, 420));
    }
    QCOMPARE(sharedBackground, nullptr);
}

void WinFunctionsTest::folderCommands_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("opened");
    QTest::newRow("promotions") << 0 << "rivudiva/promo/index.html";
    QTest::newRow("commercial packages") << 1 << "tav/commercial/index.html";
    QTest::newRow("additional packages") << 2 << "Packages/RPMS/";
}

void WinFunctionsTest::folderCommands()
{
    QFETCH(int, operation);
    QFETCH(QString, opened);
    FixtureCd cd(true);
    FakePrograms programs;
    // The flag must be set from the CD before the commands run, because commercial packages are
    // refused without a commercial CD, as the test further down shows.
    WinFunctions::checkCommercialCD();
    QCOMPARE(runFolderOperation(operation), 0);
    // The command is issued on another thread, so QTRY keeps the event loop running until exactly
    // one kfmclient call with a file: URL under the CD root is seen.
    QTRY_COMPARE(programs.commands(), QStringList{"kfmclient folder file:" + cd.root() + opened});
}

void WinFunctionsTest::folderThreadThatCannotStart_data()
{
    // Reuses the same rows; the opened column is simply left unused here.
    folderCommands_data();
}

void WinFunctionsTest::folderThreadThatCannotStart()
{
    QFETCH(int, operation);
    FixtureCd cd(true);
    FakePrograms programs;
    WinFunctions::checkCommercialCD();
    WinFunctions::setThreadStarter(failToStart);
    // The launcher returns the starter's error code unchanged. After waiting 100 ms, no program
    // has been run.
    QCOMPARE(runFolderOperation(operation), EAGAIN);
    QTest::qWait(100);
    QCOMPARE(programs.commands(), QStringList());
}

void WinFunctionsTest::commercialPackagesNeedCommercialCd()
{
    FixtureCd cd(false);
    FakePrograms programs;
    WinFunctions::checkCommercialCD();
    ModalScript script;
    script.answerBox("&OK");
    script.start();
    // The refusal still returns 0; the script answers the one box it shows with OK.
    QCOMPARE(WinFunctions::launchAppsInstall(), 0);
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    const SeenBox box = script.boxes().value(0);
    QCOMPARE(box.caption, QString("Orvenix Installation"));
    // textAsShown expands tabs to stops of eight non-breaking spaces, so the expected text is the
    // shown form of the written message.
    QCOMPARE(box.text, textAsShown("You can only install the Commercial Packages from the Commercial Packages CD. \n"
                                   "\t\t\t\tPlease insert that CD, and then run the autorun.sh script."));
    QCOMPARE(box.buttons, QStringList{"&OK"});
    QCOMPARE(box.parent, nullptr);
    QTest::qWait(100);
    QCOMPARE(programs.commands(), QStringList());
}

void WinFunctionsTest::powerQuestOnlyOnWindows_data()
{
    QTest::addColumn<bool>("partitionMagic");
    QTest::newRow("PartitionMagic") << true;
    QTest::newRow("BootMagic") << false;
}

void WinFunctionsTest::powerQuestOnlyOnWindows()
{
    QFETCH(bool, partitionMagic);
    ModalScript script;
    script.answerBox("&OK");
    script.start();
    QCOMPARE(WinFunctions::launchPQInstall(partitionMagic), 0);
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QCOMPARE(script.boxes().value(0).text,
             QString("The PowerQuest utilities will only work on the Windows Operating System."));
}

void WinFunctionsTest::waitDlgStartsWaiting()
{
    QWidget owner;
    WaitDlg dialog(&owner, "waiting dlg");
    QCOMPARE(dialog.objectName(), QString("waiting dlg"));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.size(), QSize(250, 150));
    auto *label = dialog.findChild<QLabel *>("label");
    QCOMPARE(label->geometry(), QRect(50, 20, 150, 75));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->text(), QString("Please wait while the disk is created..."));
    auto *button = dialog.findChild<QPushButton *>("button");
    QCOMPARE(button->geometry(), QRect(75, 100, 100, 40));
    QCOMPARE(button->text(), QString("WAIT"));
    // While waiting, the button reads WAIT and is disabled, so the dialog cannot be dismissed with
    // it.
    QVERIFY(!button->isEnabled());
}

void WinFunctionsTest::waitDlgRefusesCloseUntilDone()
{
    WaitDlg dialog(nullptr, "waiting dlg");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Neither the window manager's close request nor Escape may close the dialog before stop() or
    // error() is called.
    dialog.windowHandle()->close();  // the window manager's close button
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());

    dialog.stop();
    QCOMPARE(buttonText(&dialog), QString("DONE"));
    QVERIFY(dialog.findChild<QPushButton *>("button")->isEnabled());
    dialog.windowHandle()->close();
    QTRY_VERIFY(!dialog.isVisible());
    // Once done, a close request ends the dialog as rejected, whereas clicking the DONE button
    // below accepts it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void WinFunctionsTest::waitDlgErrorKeepsDoneButton()
{
    WaitDlg dialog(nullptr, "waiting dlg");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.error("Error- floppy not found");
    QCOMPARE(labelText(&dialog), QString("Error- floppy not found"));
    QCOMPARE(buttonText(&dialog), QString("DONE"));
    QTest::mouseClick(dialog.findChild<QPushButton *>("button"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void WinFunctionsTest::copyReportArrivesThroughGuiEventLoop_data()
{
    QTest::addColumn<int>("ddExit");
    QTest::addColumn<QString>("label");
    // ddExit is the exit code the fake dd returns. Only 1 changes the label to the missing-floppy
    // message; any other code, success included, keeps the waiting text.
    QTest::newRow("written") << 0 << "Please wait while the disk is created...";
    QTest::newRow("no floppy") << 1 << "Error- floppy not found";
    QTest::newRow("other failure") << 3 << "Please wait while the disk is created...";
}

void WinFunctionsTest::copyReportArrivesThroughGuiEventLoop()
{
    QFETCH(int, ddExit);
    QFETCH(QString, label);
    FakePrograms programs;
    programs.setDdExitCode(ddExit);
    WaitDlg dialog(nullptr, "waiting dlg");
    StderrCapture errors;
    QCOMPARE(WinFunctions::startCopy("dd if=/cd/image of=/dev/fd0", &dialog), 0);

    // The report shows the status as exit code times 256: exit code 1 appears as "rval from dd
    // call is: 256".
    const QString report = QString("rval from dd call is: %1\n").arg(ddExit * 256);
    // Waiting without events shows that the copy thread reports on stderr by itself. The unchanged
    // WAIT text shows the dialog is only touched once the GUI event loop delivers the outcome.
    QVERIFY(waitWithoutEvents([&] { return errors.text() == report; }));
    QThread::msleep(20);
    QCOMPARE(buttonText(&dialog), QString("WAIT"));  // the copy thread left the dialog alone

    QTRY_COMPARE(buttonText(&dialog), QString("DONE"));
    QCOMPARE(labelText(&dialog), label);
    QCOMPARE(programs.commands(), QStringList{"dd if=/cd/image of=/dev/fd0"});
}

void WinFunctionsTest::copyReportAfterDialogGoneIsDropped()
{
    FakePrograms programs;
    // holdDd keeps the fake dd from finishing until release(), so the dialog can be deleted while
    // the copy is still running.
    programs.holdDd();
    // QPointer turns null when the dialog is deleted, which the check after the report relies on.
    QPointer<WaitDlg> dialog = new WaitDlg(nullptr, "waiting dlg");
    StderrCapture errors;
    QCOMPARE(WinFunctions::startCopy("dd if=/cd/image of=/dev/fd0", dialog), 0);
    QTRY_COMPARE(programs.commands().size(), 1);
    delete dialog;
    programs.release();

    QVERIFY(waitWithoutEvents([&] { return errors.text().contains("rval from dd call is: 0"); }));
    QThread::msleep(20);
    QCoreApplication::processEvents();  // delivers the report, which finds no dialog
    QCOMPARE(dialog.data(), nullptr);
    // No top-level widget remains, so the late report opened no dialog or box of its own.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void WinFunctionsTest::floppyCopyThreadThatCannotStart()
{
    FixtureCd cd(false);
    FakePrograms programs;
    WinFunctions::setThreadStarter(failToStart);
    QWidget page;
    ModalScript script;
    script.answerBox("&OK");
    // Two boxes are answered; the second one, read below, is the thread-start error.
    script.answerBox("&OK");
    script.start();
    WinFunctions::makeFloppy("tav/launch/floppy/install.144", &page);
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    const SeenBox error = script.boxes().value(1);
    QCOMPARE(error.caption, QString("Orvenix 2.4 Installation"));
    QCOMPARE(error.text, QString("could not create process\n\nerror# = %1").arg(EAGAIN));
    // The error box is parented to the page passed to makeFloppy and reports the starter's error
    // number.
    QCOMPARE(error.parent, &page);
    QTest::qWait(100);
    QCOMPARE(programs.commands(), QStringList());
}

// A CD folder whose name the shell would split, unquote or expand.
const char *const oddFolderName = "Deskara CD's \"2.4\" $HOME $(touch expanded) `touch expanded`";

void WinFunctionsTest::oddCdPathArrivesAsOneArgument_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("before");  // the words before the path
    QTest::addColumn<QString>("prefix");  // glued to the path in the same word
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("after");  // the word after the path
    // Each row gives the argument vector expected for one action; for example, floppy expects dd,
    // then if= glued to the CD root plus the image path, then of=/dev/fd0.
    QTest::newRow("floppy") << "floppy" << "dd" << "" << "if=" << "tav/launch/tamo/floppy/install.144" << "of=/dev/fd0";
    QTest::newRow("promotions") << "promotions" << "kfmclient" << "folder" << "file:" << "rivudiva/promo/index.html" << "";
    QTest::newRow("commercial packages") << "commercial" << "kfmclient" << "folder" << "file:" << "tav/commercial/index.html" << "";
    QTest::newRow("additional packages") << "additional" << "kfmclient" << "folder" << "file:" << "Packages/RPMS/" << "";
    QTest::newRow("update") << "update" << "kdesu" << "root" << "" << "rivudiva/bin/launchUpdate" << "";
}

void WinFunctionsTest::oddCdPathArrivesAsOneArgument()
{
    QFETCH(QString, action);
    QFETCH(QString, program);
    QFETCH(QString, before);
    QFETCH(QString, prefix);
    QFETCH(QString, path);
    QFETCH(QString, after);
    const bool commercial = action == "commercial";
    FixtureCd cd(commercial, QString::fromUtf8(oddFolderName));
    QVERIFY(QFile::exists(cd.root() + "rivudiva/images/background.png"));
    FakePrograms programs;
    WinFunctions::checkCommercialCD();
    QCOMPARE(commercialCD, commercial);
    const QString workDir = QDir::currentPath();
    QTemporaryDir scratch;
    QVERIFY(QDir::setCurrent(scratch.path()));  // where an expanded `touch expanded` would leave its file
    // Restores the working directory even when a failing check returns from the test early.
    const auto backToWorkDir = qScopeGuard([&workDir] { QDir::setCurrent(workDir); });

    if (action == "floppy") {
        QWidget page;
        ModalScript script;
        script.answerBox("&OK");
        // After the first box is answered, the script waits for the wait dialog to show DONE and
        // then clicks it so makeFloppy can return.
        script.then([] { return activeWaitDlg() && buttonText(activeWaitDlg()) == "DONE"; },
                    [] { QTest::mouseClick(activeWaitDlg()->findChild<QPushButton *>("button"), Qt::LeftButton); });
        script.start();
        StderrCapture errors;  // keeps the copy thread's report out of the test log
        WinFunctions::makeFloppy(path, &page);
        QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    } else if (action == "update") {
        ModalScript script;
        script.answerBox("&OK");
        script.start();
        WinFunctions::launchUpdate();
        QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    } else {
        QCOMPARE(runFolderOperation(action == "promotions" ? 0 : action == "commercial" ? 1 : 2), 0);
    }

    QStringList expected{program};
    if (!before.isEmpty())
        expected << before;
    // The prefix and the full CD path, odd characters included, must arrive as a single argument.
    expected << prefix + cd.root() + path;
    if (!after.isEmpty())
        expected << after;
    // Exactly one program run is expected, with this argument vector word for word.
    QTRY_COMPARE(programs.argumentVectors(), QList<QStringList>{expected});
    // The file would exist only if the shell had run a substitution from the folder name inside
    // the scratch directory.
    QVERIFY(!QFile::exists(scratch.filePath("expanded")));
}

QTEST_MAIN(WinFunctionsTest)
#include "winfunctions_test.moc"
