// What the user reads fits where it is shown, whatever the screen's dpi:
// every help text ends inside the help panel, every caption lies inside its
// button, and the update warning is laid out as the lines it was written in.
//
// The test runs once per screen setting; CDSETUP_EXPECTED_DPI and
// CDSETUP_EXPECTED_RATIO say which logical dpi and device pixel ratio the
// run was started with, and the test checks that the screen really has them.
// Pictures of what was checked go to $CDSETUP_SCREENSHOT_DIR, else to
// screenshots/dpi-N[-xR]/ beside this program.
#include "backdrop.h"
#include "buttonpage.h"
#include "helptexts.h"
#include "infobox.h"
#include "launcher.h"
#include "modalscript.h"
#include "varudabutton.h"
#include "varudalabel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextLayout>

namespace {

const QChar unbreakableSpace(0x00a0);

int expectedDpi()
{
    return qEnvironmentVariableIntValue("CDSETUP_EXPECTED_DPI");
}

qreal expectedRatio()
{
    const QString ratio = qEnvironmentVariable("CDSETUP_EXPECTED_RATIO");
    return ratio.isEmpty() ? 1.0 : ratio.toDouble();
}

QString screenshotDir()
{
    const QString chosen = qEnvironmentVariable("CDSETUP_SCREENSHOT_DIR");
    if (!chosen.isEmpty())
        return chosen;
    QString name = QString("dpi-%1").arg(expectedDpi());
    if (expectedRatio() != 1.0)
        name += QString("-x%1").arg(expectedRatio());
    return QCoreApplication::applicationDirPath() + "/screenshots/" + name;
}

// Saves what the X server shows of the widget's area on the screen.
bool saveScreenshot(QWidget *widget, const QString &file)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height());
    return QDir().mkpath(screenshotDir()) && shot.save(screenshotDir() + "/" + file);
}

// How many lines text takes when laid out in width with font, each written
// line wrapped at word boundaries.
int laidOutLines(const QString &line, const QFont &font, QPaintDevice *device, int width)
{
    QTextLayout layout(line, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine laid = layout.createLine(); laid.isValid(); laid = layout.createLine()) {
        laid.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

QString describe(const QRect &r)
{
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// What the update warning box showed while it was open.
struct SeenWarning {
    QString text;
    QFont font;
    QRect labelArea;  // the label's contents, in the box's coordinates
    QRect boxArea;
    bool plainText = false;
    bool saved = false;
    int widestLine = 0;
    QList<int> linesPerWrittenLine;
};

SeenWarning readWarning(QMessageBox *box)
{
    SeenWarning seen;
    auto *label = box->findChild<QLabel *>("qt_msgbox_label");
    if (!label)
        return seen;
    seen.text = label->text();
    seen.font = label->font();
    seen.plainText = label->textFormat() == Qt::PlainText;
    const QRect contents = label->contentsRect();
    seen.labelArea = QRect(label->mapTo(box, contents.topLeft()), contents.size());
    seen.boxArea = box->rect();
    const QFontMetrics metrics(label->font(), label);
    for (const QString &line : seen.text.split('\n')) {
        seen.widestLine = qMax(seen.widestLine, metrics.horizontalAdvance(line));
        seen.linesPerWrittenLine.append(laidOutLines(line, label->font(), label, contents.width()));
    }
    seen.saved = saveScreenshot(box, "update-warning.png");
    return seen;
}

}  // namespace

class TextFitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpTextEndsInsidePanel_data();
    void helpTextEndsInsidePanel();
    void captionsLieInsideButtons_data();
    void captionsLieInsideButtons();
    void tabbedTextShownAsWrittenLines_data();
    void tabbedTextShownAsWrittenLines();
    void updateWarningLaidOutAsPlainLines();
};

void TextFitTest::initTestCase()
{
    QVERIFY2(expectedDpi() > 0, "CDSETUP_EXPECTED_DPI names the dpi this run was started with");
    QScreen *screen = QGuiApplication::primaryScreen();
    QCOMPARE(qRound(screen->logicalDotsPerInchY()), expectedDpi());
    QCOMPARE(screen->devicePixelRatio(), expectedRatio());
    QWidget probe;
    QCOMPARE(probe.logicalDpiY(), expectedDpi());
    // The dpi reaches fonts: a size in points comes out at points * dpi / 72 pixels.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("helvetica"), 12)).pixelSize(), qRound(12 * expectedDpi() / 72.0));
}

void TextFitTest::helpTextEndsInsidePanel_data()
{
    QTest::addColumn<int>("id");
    for (int id = 0; id <= 24; ++id)
        QTest::addRow("text %d", id) << id;
}

void TextFitTest::helpTextEndsInsidePanel()
{
    QFETCH(int, id);
    Launcher launcher;
    VarudaWizard *wizard = launcher.wizard();
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    wizard->setHelpTxt(id);
    VarUdaLabel *panel = wizard->helpPanel();
    QCOMPARE(panel->text(), VarudaWizard::tr(helpText(id)));
    QCOMPARE(wizard->size(), QSize(610, 420));
    QCOMPARE(panel->geometry(), QRect(280, 200, 310, 210));

    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect laidOut = QFontMetrics(launcherFont(), panel).boundingRect(panel->rect(), flags, panel->text());
    QVERIFY2(panel->rect().contains(laidOut),
             qPrintable("text laid out over " + describe(laidOut) + ", panel is " + describe(panel->rect())));
    const QRect drawn = panel->textArea();
    QVERIFY2(!drawn.isEmpty() && panel->rect().contains(drawn),
             qPrintable("text drawn over " + describe(drawn) + ", panel is " + describe(panel->rect())));
    QCOMPARE(drawn.bottom(), laidOut.bottom());  // the last line drawn is the last line laid out

    if (id == 1 || id == 10 || id == 19 || id == 21) {
        QTest::qWait(50);
        QVERIFY(saveScreenshot(wizard, QString("help-%1.png").arg(id)));
    }
}

void TextFitTest::captionsLieInsideButtons_data()
{
    QTest::addColumn<bool>("commercial");
    QTest::addColumn<QString>("page");
    QTest::newRow("home, commercial CD") << true << "Home";
    QTest::newRow("home, installation CD") << false << "Home";
    QTest::newRow("floppies") << false << "Floppies";
    QTest::newRow("install") << false << "Install";
    QTest::newRow("PowerQuest") << false << "PowerQuest";
    QTest::newRow("exit") << false << "Exit";
}

void TextFitTest::captionsLieInsideButtons()
{
    QFETCH(bool, commercial);
    QFETCH(QString, page);
    Launcher launcher(commercial);
    VarudaWizard *wizard = launcher.wizard();
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    QWidget *shown = wizard->findChild<QWidget *>(page, Qt::FindDirectChildrenOnly);
    const QList<VarUdaButton *> buttons = shown->findChildren<VarUdaButton *>();
    QVERIFY(!buttons.isEmpty());
    if (commercial)
        QCOMPARE(launcher.button("Home", "loadlin")->caption(), QString("Install Commercial Packages"));

    for (VarUdaButton *button : buttons) {
        const QString what = button->caption() + " in " + describe(button->rect());
        const QRect laidOut =
            QFontMetrics(launcherFont(), button).boundingRect(button->rect(), Qt::AlignCenter, button->caption());
        QVERIFY2(button->rect().contains(laidOut), qPrintable(what + " laid out over " + describe(laidOut)));
        QVERIFY2(!button->captionArea().isEmpty() && button->rect().contains(button->captionArea()),
                 qPrintable(what + " drawn over " + describe(button->captionArea())));
    }

    if (page == "Home" && commercial) {
        QVERIFY(QTest::qWaitForWindowExposed(wizard));
        QTest::qWait(50);
        QVERIFY(saveScreenshot(wizard, "home-commercial.png"));
    }
}

void TextFitTest::tabbedTextShownAsWrittenLines_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    const QString nb(unbreakableSpace);
    QTest::newRow("no tabs: unchanged") << "Click here to exit.\nNow." << "Click here to exit.\nNow.";
    QTest::newRow("tab at start") << "\tx" << nb.repeated(8) + "x";
    QTest::newRow("tab after text") << "ab\tc" << "ab" + nb.repeated(6) + "c";
    QTest::newRow("tab on a stop") << "12345678\tz" << "12345678" + nb.repeated(8) + "z";
    QTest::newRow("lines") << "one two \n\t\t\tthree\n\n\tfour"
                           << "one" + nb + "two" + nb + "\n" + nb.repeated(24) + "three\n\n" + nb.repeated(8) + "four";
}

void TextFitTest::tabbedTextShownAsWrittenLines()
{
    QFETCH(QString, written);
    QFETCH(QString, shown);
    QCOMPARE(textAsShown(written), shown);
}

void TextFitTest::updateWarningLaidOutAsPlainLines()
{
    Launcher launcher;
    QVERIFY(QTest::qWaitForWindowExposed(launcher.wizard()));
    SeenWarning seen;
    QElapsedTimer open;
    ModalScript script;
    script.then([] { return activeMessageBox() != nullptr; }, [&open] { open.start(); });
    // Gives the X server time to draw the box before it is photographed.
    script.then([&open] { return open.elapsed() > 150; },
                [&seen] {
                    QMessageBox *box = activeMessageBox();
                    seen = readWarning(box);
                    QTest::mouseClick(buttonLabelled(box, "&Cancel"), Qt::LeftButton);
                });
    script.start();
    WinFunctions::launchUpdate();
    QVERIFY2(script.succeeded(), qPrintable(script.failure()));
    QVERIFY(seen.saved);
    QCOMPARE(launcher.programs.commands(), QStringList());

    // The words and line breaks as written; the three tabs before each line
    // after the first become an indent of 24 columns.
    const QString indent(24, ' ');
    const QStringList written{
        "Pressing \"Ok\" will launch a script which will begin the update process.",
        indent + "You will first be prompted for the root password, and then the system ",
        indent + "will shut down to runlevel one.",
        "",
        indent + "WARNING! Your X session will end immediately, so please",
        indent + "save all your data before pressing 'OK'.",
        "",
        indent + "Once the system is in console mode, you will be prompted with:",
        indent + "Give root password for maintenance",
        indent + "(or type Control-D for normal startup):",
        "",
        indent + "Enter the root password again, and then to start the update, type:",
        indent + "'/sbin/update.tav' (without the quotes) and follow the prompts."};
    QVERIFY(seen.plainText);
    QCOMPARE(QString(seen.text).replace(unbreakableSpace, ' ').split('\n'), written);

    // Each written line is one line on the screen, whole, inside the box.
    QCOMPARE(seen.linesPerWrittenLine, QList<int>(written.size(), 1));
    QVERIFY2(seen.widestLine <= seen.labelArea.width(),
             qPrintable(QString("widest line %1 pixels, label %2").arg(seen.widestLine).arg(seen.labelArea.width())));
    QVERIFY2(seen.boxArea.contains(seen.labelArea),
             qPrintable("label " + describe(seen.labelArea) + " in box " + describe(seen.boxArea)));
    const int lineHeight = QFontMetrics(seen.font).lineSpacing();
    QVERIFY2(seen.labelArea.height() >= written.size() * lineHeight - QFontMetrics(seen.font).leading(),
             qPrintable(QString("label %1 high for %2 lines of %3").arg(seen.labelArea.height())
                            .arg(written.size()).arg(lineHeight)));
}

// QTEST_MAIN would have fonts sized for 96 dpi whatever the screen says;
// this test needs the screen's own dpi to reach the fonts.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, false);
    TextFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "textfit_test.moc"
