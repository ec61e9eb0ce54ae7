/*
 * Test fixtures for the launcher. FixtureCd lays out a fake CD tree in its own directory and
 * points CDSETUP_CDROM at it. FakePrograms puts shell scripts named dd, kfmclient and kdesu first
 * on PATH and records each call to them. StderrCapture sends descriptor 2 into a file. Each
 * constructor saves the variable or descriptor it changes and its destructor restores it, so
 * nested fixtures of one kind restore correctly only when destroyed in reverse order of creation.
 */
#include "fixturecd.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The same 610 x 420 as a page, so the picture covers a page exactly.
const int width = 610;
const int height = 420;

QImage drawBackground()
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(196, 214, 236));
    sky.setColorAt(1, QColor(236, 242, 250));
    painter.fillRect(image.rect(), sky);
    // The top 150 rows are painted over with a solid band; the gradient shows only below it.
    painter.fillRect(QRect(0, 0, width, 150), QColor(28, 58, 112));
    painter.setPen(QColor(250, 200, 60));
    painter.setBrush(QColor(250, 200, 60));
    painter.drawEllipse(QPoint(70, 75), 40, 40);
    painter.setPen(Qt::white);
    // Sizes in pixels: a picture on the CD looks the same at any screen dpi.
    QFont title(QStringLiteral("helvetica"), -1, QFont::Bold);
    title.setPixelSize(35);
    painter.setFont(title);
    painter.drawText(QRect(130, 30, 460, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvenix Deskara 2.4"));
    QFont subtitle(QStringLiteral("helvetica"));
    subtitle.setPixelSize(17);
    painter.setFont(subtitle);
    painter.drawText(QRect(130, 80, 460, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CD Setup"));
    painter.setPen(QPen(QColor(28, 58, 112), 2));
    painter.drawLine(20, 180, 590, 180);
    return image;
}

QImage drawCornerButton(const QColor &colour, bool cross)
{
    QImage image(30, 30, QImage::Format_RGB32);
    // Corners outside the rounded square keep the gradient's lower end colour.
    image.fill(QColor(236, 242, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 2, 26, 26), 6, 6);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        painter.drawLine(9, 9, 21, 21);
        painter.drawLine(21, 9, 9, 21);
    } else {
        QPainterPath arrow;
        arrow.moveTo(20, 8);
        arrow.lineTo(10, 15);
        arrow.lineTo(20, 22);
        painter.drawPath(arrow);
    }
    return image;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Parent folders are made first; if that fails, the failure shows up as a failed open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Success needs both the open and a complete write; a short write counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

}  // namespace

bool drawPictures(const QString &cdRoot)
{
    const QString images = cdRoot + "/rivudiva/images/";
    QDir().mkpath(images);
    // && stops at the first picture that fails to save, so the pictures after it are not written.
    return drawBackground().save(images + "background.png") &&
           drawCornerButton(QColor(190, 40, 40), true).save(images + "flatexitbutton.png") &&
           drawCornerButton(QColor(40, 90, 180), false).save(images + "flatbackbutton.png");
}

bool layOutCd(const QString &cdRoot, bool commercial)
{
    bool ok = drawPictures(cdRoot);
    // Each floppy image is 1440 zero bytes, at the paths FloppyDlg::imageFor returns. Writing the
    // call before "&& ok" means every file is still attempted after an earlier failure.
    for (const char *image : {"tav/launch/floppy/install.144", "tav/launch/floppy/modules.144",
                              "tav/launch/tamo/floppy/install.144", "tav/launch/tamo/floppy/modules.144"})
        ok = writeFile(cdRoot + "/" + image, QByteArray(1440, '\0')) && ok;
    ok = writeFile(cdRoot + "/rivudiva/promo/index.html", "<html></html>\n") && ok;
    ok = writeFile(cdRoot + "/rivudiva/bin/launchUpdate", "#!/bin/sh\n") && ok;
    ok = QDir().mkpath(cdRoot + "/Packages/RPMS") && ok;
    // Only the commercial layout gets these two files.
    if (commercial) {
        ok = writeFile(cdRoot + "/rivudiva/Pm/Readme.txt", "PowerQuest\n") && ok;
        ok = writeFile(cdRoot + "/tav/commercial/index.html", "<html></html>\n") && ok;
    }
    // ok is false if any step failed; both constructors ignore it.
    return ok;
}

FixtureCd::FixtureCd(bool commercial) : FixtureCd(commercial, QString()) {}

// With a folderName the CD root is that subfolder of dir, otherwise dir itself. The previous
// CDSETUP_CDROM is read here, before the body overwrites it.
FixtureCd::FixtureCd(bool commercial, const QString &folderName)
    : cdRoot(folderName.isEmpty() ? dir.path() : dir.filePath(folderName)), savedDrive(qgetenv("CDSETUP_CDROM"))
{
    layOutCd(cdRoot, commercial);
    // root() ends in a slash, so the variable holds the CD directory with a trailing separator.
    qputenv("CDSETUP_CDROM", root().toLocal8Bit());
}

FixtureCd::~FixtureCd()
{
    // An empty saved value is treated as unset, so a variable that was set to an empty string is
    // removed rather than restored.
    if (savedDrive.isEmpty())
        qunsetenv("CDSETUP_CDROM");
    else
        qputenv("CDSETUP_CDROM", savedDrive);
}

QString FixtureCd::root() const
{
    return cdRoot + "/";
}

FakePrograms::FakePrograms() : savedPath(qgetenv("PATH"))
{
    // Each call appends one line of program name and arguments joined by spaces. Arguments
    // containing spaces cannot be told apart in this log; argumentVectors keeps them exact.
    const QString record = "echo \"$(basename \"$0\") $*\" >> \"" + dir.filePath("log") + "\"\n";
    // Arguments end with a unit separator, calls with a record separator.
    const QString recordArguments = "for word in \"$(basename \"$0\")\" \"$@\"; do printf '%s\\037' \"$word\"; done >> \"" +
                                    dir.filePath("argv") + "\"; printf '\\036' >> \"" + dir.filePath("argv") + "\"\n";
    // While the hold file exists, dd checks again every 10 ms before exiting, so a test can act
    // while dd is still running; release removes the file.
    const QString hold = "while [ -e \"" + dir.filePath("hold") + "\" ]; do sleep 0.01; done\n";
    // dd exits with the number stored in dd-exit, or 0 when that file is absent.
    const QString exitCode = "exit $(cat \"" + dir.filePath("dd-exit") + "\" 2>/dev/null || echo 0)\n";
    // Only dd can be held and given an exit code; kfmclient and kdesu just record the call.
    writeProgram("dd", record + recordArguments + hold + exitCode);
    writeProgram("kfmclient", record + recordArguments);
    writeProgram("kdesu", record + recordArguments);
    // dir comes first on PATH, so these scripts are found before any real programs of the same
    // names.
    qputenv("PATH", (dir.path() + ":").toLocal8Bit() + savedPath);
}

FakePrograms::~FakePrograms()
{
    // Releasing first lets a held dd finish instead of waiting forever on the hold file.
    release();
    qputenv("PATH", savedPath);
}

void FakePrograms::writeProgram(const QString &name, const QString &body)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(("#!/bin/sh\n" + body).toLocal8Bit());
    file.close();
    // Executable for the owner only; without the execute bit, a lookup on PATH would pass the
    // script by.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList FakePrograms::commands() const
{
    QFile log(dir.filePath("log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are dropped; when there is no log yet, the result is no calls.
    return QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
}

QList<QStringList> FakePrograms::argumentVectors() const
{
    QFile log(dir.filePath("argv"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> calls;
    // For example, the call "dd if=a of=b" is stored as dd, if=a and of=b, each followed by a unit
    // separator, with a record separator after the call. Splitting on the record separator gives
    // one call, and splitting that on the unit separator gives the three words plus an empty last
    // one.
    for (const QString &call : QString::fromLocal8Bit(log.readAll()).split(QChar(036), Qt::SkipEmptyParts)) {
        QStringList words = call.split(QChar(037));
        words.removeLast();  // after the last separator
        calls.append(words);
    }
    return calls;
}

void FakePrograms::holdDd()
{
    // Only the presence of the hold file matters to the fake dd, not its content.
    writeFile(dir.filePath("hold"), "");
}

void FakePrograms::release()
{
    QFile::remove(dir.filePath("hold"));
}

void FakePrograms::setDdExitCode(int code)
{
    // Stored as decimal text, which the script's exit reads back through cat.
    writeFile(dir.filePath("dd-exit"), QByteArray::number(code));
}

StderrCapture::StderrCapture()
{
    // Flushed before the swap, so text still buffered for the real stderr is not written into the
    // capture file.
    std::fflush(stderr);
    // A duplicate of the original descriptor 2 is kept for the destructor to put back.
    savedFd = dup(STDERR_FILENO);
    const int fd = open(dir.filePath("stderr").toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    // After dup2 the file is open as descriptor 2 as well, so the extra descriptor can be closed.
    close(fd);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(savedFd, STDERR_FILENO);
    close(savedFd);
}

QString StderrCapture::text() const
{
    // Flushed so that buffered stderr output reaches the file first; each call rereads the whole
    // file from the start.
    std::fflush(stderr);
    QFile file(dir.filePath("stderr"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(file.readAll());
}
