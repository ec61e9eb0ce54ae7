// Test fixtures for the launcher: a CD directory and stand-in programs.
//
// FixtureCd lays out a small CD in a temporary folder (pictures drawn here,
// empty floppy images, and the commercial-CD marker when asked for) and
// points CDSETUP_CDROM at it. FakePrograms puts recording stand-ins for dd,
// kfmclient and kdesu first on PATH: each appends its command line to a log
// file, and its arguments one by one to another; dd can be held until
// released and told which code to exit with.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Draws the launcher's pictures (background, exit and back buttons) into
// cdRoot's rivudiva/images/.
bool drawPictures(const QString &cdRoot);
// Lays out a whole CD in cdRoot, the commercial one when commercial is set.
bool layOutCd(const QString &cdRoot, bool commercial);

class FixtureCd {
public:
    explicit FixtureCd(bool commercial);
    // The CD lies in a folder of the given name inside the temporary folder.
    FixtureCd(bool commercial, const QString &folderName);
    ~FixtureCd();
    QString root() const;  // with a trailing slash

private:
    QTemporaryDir dir;
    QString cdRoot;
    QByteArray savedDrive;
};

class FakePrograms {
public:
    FakePrograms();
    ~FakePrograms();

    // Command lines run so far, one per call, as "name arg arg ...".
    QStringList commands() const;
    // The same calls as argument vectors: program name, then each argument.
    QList<QStringList> argumentVectors() const;
    // Makes dd wait until release() is called.
    void holdDd();
    void release();
    void setDdExitCode(int code);

private:
    void writeProgram(const QString &name, const QString &body);

    QTemporaryDir dir;
    QByteArray savedPath;
};

// Sends everything written to standard error into a file until destroyed.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    QString text() const;

private:
    QTemporaryDir dir;
    int savedFd = -1;
};
