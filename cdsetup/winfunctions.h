// Everything the launcher does outside its own window.
//
// WinFunctions knows where the CD is mounted, tells whether it is the
// commercial-products CD, writes boot floppies with dd, opens folders and
// pages of the CD with kfmclient, and runs the update script as root through
// kdesu; it shows the messages that go with these. Commands run through the
// shell, so the programs are found on PATH.
//
// The one WinFunctions object, made at start-up, owns the background picture
// that every widget of the window is painted with.
#pragma once

#include <QString>

class QPixmap;
class QWidget;
class WaitDlg;

// True when the CD holds "rivudiva/Pm/Readme.txt"; set by checkCommercialCD().
extern bool commercialCD;
// The CD's "rivudiva/images/background.png", owned by the WinFunctions object.
extern QPixmap *sharedBackground;

enum InstallType { StandardInstall = 0, CautiousInstall = 1, FrameBufferInstall = 2, CautiousFBInstall = 3 };

class WinFunctions {
public:
    // Starts fn(arg) on a new detached thread; returns 0 or an error number.
    using ThreadStarter = int (*)(void *(*fn)(void *), void *arg);

    WinFunctions();
    ~WinFunctions();
    WinFunctions(const WinFunctions &) = delete;
    WinFunctions &operator=(const WinFunctions &) = delete;

    // The CD directory, with its trailing slash: "/auto/cdrom/", unless the
    // environment variable CDSETUP_CDROM names another directory.
    static QString getDrive();
    static void checkCommercialCD();

    // Writes the image (relative to the CD directory) to /dev/fd0 after asking.
    static void makeFloppy(const QString &image, QWidget *parent);
    static int launchMarketing();
    static int launchAppsInstall();
    static int launchRPMInstall();
    static void launchUpdate();
    static int launchPQInstall(bool partitionMagic);

    // The installation page's actions start nothing on this system.
    static void launchLoadlin(InstallType type);
    static bool willRunLoadlin();
    static void getError(int error);

    // Runs command on a copy thread that reports its outcome to dialog in the
    // GUI thread; a dialog destroyed before the report simply misses it.
    static int startCopy(const QString &command, WaitDlg *dialog);

    // Replaces how threads are started (tests use this to make starting fail).
    static void setThreadStarter(ThreadStarter starter);

private:
    static int startCommandThread(const QString &command);

    QPixmap *background;
};

// The "could not create process" message for a thread that did not start.
void showProcessError(QWidget *parent, int error);
