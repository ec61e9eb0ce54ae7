/*
 * Runs the launcher's actions outside its window. It builds shell command lines with quoted paths,
 * starts them on detached threads through a replaceable starter, and shows the questions and
 * messages around them. makeFloppy asks first, then hands a CopyJob to a copy thread and blocks in
 * the wait dialog's exec(). The thread's outcome returns to the GUI thread as a queued call that
 * first checks the dialog still exists. commercialCD, set by checkCommercialCD(), decides whether
 * the commercial install or the update may go ahead.
 */
#include "winfunctions.h"

#include "infobox.h"
#include "waitdlg.h"

#include <QCoreApplication>
#include <QFile>
#include <QPixmap>
#include <QPointer>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

bool commercialCD = false;
QPixmap *sharedBackground = nullptr;

namespace {

const char *const defaultDrive = "/auto/cdrom/";
const char *const installCaption = "Orvenix Installation";

QString tr(const char *text)
{
    return QCoreApplication::translate("WinFunctions", text);
}

// pthread_create returns 0 or an error number. Only a thread that started is detached, so it frees
// its own resources when it ends.
int startDetachedThread(void *(*fn)(void *), void *arg)
{
    pthread_t thread;
    const int result = pthread_create(&thread, nullptr, fn, arg);
    if (result == 0)
        pthread_detach(thread);
    return result;
}

// Every command and copy thread starts through this pointer; setThreadStarter() replaces it.
WinFunctions::ThreadStarter threadStarter = startDetachedThread;

void *runCommandThread(void *arg)
{
    // Takes ownership of the string startCommandThread allocated, so it is freed once the command
    // has finished.
    std::unique_ptr<std::string> command(static_cast<std::string *>(arg));
    std::system(command->c_str());
    return nullptr;
}

// What the copy thread needs: the command line and whom to tell the outcome.
struct CopyJob {
    std::string command;
    // A guarded pointer that becomes null when the dialog is destroyed, so a late report is
    // dropped.
    QPointer<WaitDlg> dialog;
};

// std::system returns a wait status with the exit code in its high byte, so exit code 1 becomes 1
// × 256 = 256.
const int floppyNotFoundStatus = 256;  // dd exited with code 1

void reportCopy(const QPointer<WaitDlg> &dialog, int status)
{
    // Null means the dialog was destroyed before the report arrived; the outcome is then ignored.
    if (!dialog)
        return;
    if (status == floppyNotFoundStatus)
        dialog->error(QStringLiteral("Error- floppy not found"));
    else
        dialog->stop();
}

void *launchCopyThread(void *arg)
{
    // From here on the thread owns the job and frees it when it returns.
    std::unique_ptr<CopyJob> job(static_cast<CopyJob *>(arg));
    const int status = std::system(job->command.c_str());
    std::fprintf(stderr, "rval from dd call is: %d\n", status);
    // The dialog lives in the GUI thread: hand the outcome over as a queued
    // call there, where the guarded pointer is read.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [dialog = job->dialog, status] { reportCopy(dialog, status); },
        Qt::QueuedConnection);
    return nullptr;
}

// The path as one word of a shell command line, taken literally: inside single
// quotes the shell expands nothing, and a quote in the path closes the quoted
// part, adds an escaped quote and opens a new one.
QString shellQuoted(const QString &path)
{
    QString quoted = path;
    // Example: a/b'c becomes 'a/b'\''c'.
    quoted.replace('\'', QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}

// The file-manager command that opens a file or folder of the CD.
QString openOnCd(const QString &relativePath)
{
    // Example: with the default drive, "rivudiva/promo/index.html" gives kfmclient folder
    // file:'/auto/cdrom/rivudiva/promo/index.html'.
    return "kfmclient folder file:" + shellQuoted(WinFunctions::getDrive() + relativePath);
}

QString floppyQuestion(const QString &image)
{
    return tr("An installation diskette will now be created with the image: ") + image +
           tr("\nPlease insert a floppy disk into your a: drive\nAll data on the disk will be lost!!");
}

bool askOkCancel(QWidget *parent, const QString &caption, const QString &text)
{
    const int answer = showInformation(parent, caption, text, {tr("&OK"), tr("&Cancel")}, 1);
    // Only answer 0, the first button (OK), counts as yes; any other result counts as cancel.
    return answer == 0;
}

void tell(const char *text)
{
    showInformation(nullptr, tr(installCaption), tr(text), {tr("&OK")});
}

}  // namespace

WinFunctions::WinFunctions()
    : background(new QPixmap(getDrive() + "rivudiva/images/background.png"))
{
    // Each new object overwrites the shared pointer, so the latest object's picture is the one
    // that is shared.
    sharedBackground = background;
}

WinFunctions::~WinFunctions()
{
    // Clears the shared pointer only if it still holds this object's picture, so it is not left
    // pointing at the deleted picture.
    if (sharedBackground == background)
        sharedBackground = nullptr;
    delete background;
}

QString WinFunctions::getDrive()
{
    // Example: CDSETUP_CDROM=/mnt/cd gives "/mnt/cd/". An unset or empty variable gives the
    // default.
    QString drive = qEnvironmentVariable("CDSETUP_CDROM");
    if (drive.isEmpty())
        return QString::fromLatin1(defaultDrive);
    if (!drive.endsWith('/'))
        drive += '/';
    return drive;
}

void WinFunctions::checkCommercialCD()
{
    QFile readme(getDrive() + "rivudiva/Pm/Readme.txt");
    // Only whether the file opens for reading counts; the file is closed again when readme goes
    // out of scope.
    commercialCD = readme.open(QIODevice::ReadOnly | QIODevice::ExistingOnly);
}

void WinFunctions::makeFloppy(const QString &image, QWidget *parent)
{
    // Declining returns before any dialog or thread is created.
    if (!askOkCancel(parent, QString::fromLatin1(installCaption), floppyQuestion(image)))
        return;
    auto *dialog = new WaitDlg(parent, "waiting dlg");
    const QString command = "dd if=" + shellQuoted(getDrive() + image) + " of=/dev/fd0";
    const int result = startCopy(command, dialog);
    // exec() runs a local event loop until the dialog closes, which it allows only after the copy
    // has reported. The queued report is delivered inside that loop.
    if (result == 0)
        dialog->exec();
    // Deleting the dialog makes the job's guarded pointer null.
    delete dialog;
    // If the start failed, the dialog was never shown, and the starter's error number is reported
    // instead.
    if (result != 0)
        showProcessError(parent, result);
}

int WinFunctions::startCopy(const QString &command, WaitDlg *dialog)
{
    // The command is converted to the local 8-bit encoding for the shell; the dialog becomes the
    // job's guarded pointer.
    auto *job = new CopyJob{command.toLocal8Bit().toStdString(), dialog};
    const int result = threadStarter(launchCopyThread, job);
    // After a successful start the thread owns the job; only a failed start leaves it to be freed
    // here.
    if (result != 0)
        delete job;
    return result;
}

int WinFunctions::startCommandThread(const QString &command)
{
    auto *text = new std::string(command.toLocal8Bit().toStdString());
    const int result = threadStarter(runCommandThread, text);
    if (result != 0)
        delete text;
    return result;
}

int WinFunctions::launchMarketing()
{
    return startCommandThread(openOnCd("rivudiva/promo/index.html"));
}

int WinFunctions::launchAppsInstall()
{
    if (!commercialCD) {
        tell("You can only install the Commercial Packages from the Commercial Packages CD. \n"
             "\t\t\t\tPlease insert that CD, and then run the autorun.sh script.");
        // Returns 0, the same value a successful start gives.
        return 0;
    }
    return startCommandThread(openOnCd("tav/commercial/index.html"));
}

int WinFunctions::launchRPMInstall()
{
    return startCommandThread(openOnCd("Packages/RPMS/"));
}

void WinFunctions::launchUpdate()
{
    // The update refuses to run while the commercial CD is detected.
    if (commercialCD) {
        tell("The update script can only be run from the Installation CD.\n"
             "\t\t\t\tPlease change CD's and run /auto/cdrom/autorun.sh, and then select 'Update'.");
        return;
    }
    const QString warning = tr(
        "Pressing \"Ok\" will launch a script which will begin the update process.\n"
        "\t\t\tYou will first be prompted for the root password, and then the system \n"
        "\t\t\twill shut down to runlevel one.\n\n"
        "\t\t\tWARNING! Your X session will end immediately, so please\n"
        "\t\t\tsave all your data before pressing 'OK'.\n\n"
        "\t\t\tOnce the system is in console mode, you will be prompted with:\n"
        "\t\t\tGive root password for maintenance\n"
        "\t\t\t(or type Control-D for normal startup):\n\n"
        "\t\t\tEnter the root password again, and then to start the update, type:\n"
        "\t\t\t'/sbin/update.tav' (without the quotes) and follow the prompts.");
    if (!askOkCancel(nullptr, tr(installCaption), warning))
        return;
    const QString command = "kdesu root " + shellQuoted(getDrive() + "rivudiva/bin/launchUpdate");
    // Runs in the GUI thread and waits there, unlike the other launches, so the window is blocked
    // until the command returns.
    std::system(command.toLocal8Bit().constData());
}

int WinFunctions::launchPQInstall(bool)
{
    // Only shows the message; the argument is not used.
    tell("The PowerQuest utilities will only work on the Windows Operating System.");
    return 0;
}

void WinFunctions::launchLoadlin(InstallType) {}

bool WinFunctions::willRunLoadlin()
{
    return false;
}

void WinFunctions::getError(int) {}

void WinFunctions::setThreadStarter(ThreadStarter starter)
{
    // A null starter restores the default detached-thread starter.
    threadStarter = starter ? starter : startDetachedThread;
}

void showProcessError(QWidget *parent, int error)
{
    // %1 is replaced by the error number the thread starter returned.
    const QString text = tr("could not create process\n\nerror# = %1").arg(error);
    showInformation(parent, QStringLiteral("Orvenix 2.4 Installation"), text, {tr("&OK")});
}
