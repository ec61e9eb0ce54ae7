// Pictures of the real window taken from the X screen: the Home, Floppy,
// Install and Exit pages with a lit button, checked pixel by pixel against what the
// window should show, and saved as PNG files for people to look at.
//
// The files go to $CDSETUP_SCREENSHOT_DIR, else to screenshots/ beside
// this program (tools/screenshots.sh runs it).
#include "buttonpage.h"
#include "launcher.h"
#include "varudabutton.h"
#include "varudalabel.h"
#include "wbutton.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

namespace {

QString screenshotDir()
{
    const QString chosen = qEnvironmentVariable("CDSETUP_SCREENSHOT_DIR");
    // An empty CDSETUP_SCREENSHOT_DIR counts as unset, so the picture then goes to screenshots/
    // beside the test program.
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() + "/screenshots" : chosen;
}

// The window as the X server shows it.
QImage grabScreen(QWidget *window)
{
    // Window 0 is the whole X screen, so the grab cuts out the window's rectangle at its global
    // position. Converting to RGB32 makes pixel() values comparable with the background image
    // converted the same way further down.
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), window->width(), window->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb a, QRgb b)
{
    // Each channel may differ by at most 7. For example, (100,100,100) and (107,93,100) are near,
    // but a red of 108 against 100 is not.
    return qAbs(qRed(a) - qRed(b)) < 8 && qAbs(qGreen(a) - qGreen(b)) < 8 && qAbs(qBlue(a) - qBlue(b)) < 8;
}

int darkPixels(const QImage &image, const QRect &area)
{
    // Both edges of the rectangle are counted, since bottom() and right() are inclusive. A 10x10
    // area therefore checks 100 pixels, and a pixel counts as dark when qGray is below 80: black
    // gives 0 and white gives 255.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                ++count;
    return count;
}

}  // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT
private slots:
    void pages_data();
    void pages();
};

void ScreenshotTest::pages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("litButton");
    QTest::addColumn<QString>("unlitButton");
    QTest::addColumn<QString>("file");
    // Each row names a page, a button to light on it, and another button on the same page that
    // stays unlit for contrast. The exit row has no unlit button, so that check is skipped there.
    QTest::newRow("home") << int(HomePage) << "floppy" << "PQ" << "home.png";
    QTest::newRow("floppy") << int(FloppyPage) << "zerInstall" << "tamModules" << "floppy.png";
    QTest::newRow("install") << int(InstallPage) << "Standard" << "CautiousFB" << "install.png";
    QTest::newRow("exit") << int(ExitPage) << "exit" << "" << "exit.png";
}

void ScreenshotTest::pages()
{
    QFETCH(int, page);
    QFETCH(QString, litButton);
    QFETCH(QString, unlitButton);
    QFETCH(QString, file);
    Launcher launcher;
    VarudaWizard *wizard = launcher.wizard();
    QVERIFY(QTest::qWaitForWindowExposed(wizard));
    wizard->changePage(Page(page));
    QWidget *shown = wizard->findChild<QWidget *>(pageName(Page(page)), Qt::FindDirectChildrenOnly);
    Launcher::hover(shown, QPoint(320, 160));
    VarUdaButton *lit = launcher.button(pageName(Page(page)), litButton.toLatin1().constData());
    Launcher::hover(lit);
    // Hovering has to take effect before the grab; QTRY_VERIFY keeps running the event loop until
    // the button reports being lit.
    QTRY_VERIFY(lit->isLit());
    // Gives the X server time to draw the lit button before the screen is grabbed.
    QTest::qWait(150);
    const QImage screen = grabScreen(wizard);
    QVERIFY(QDir().mkpath(screenshotDir()));
    QVERIFY(screen.save(screenshotDir() + "/" + file));

    const QImage background = sharedBackground->toImage().convertToFormat(QImage::Format_RGB32);
    const QRect litArea = lit->geometry();
    // Two pixels inside the lit button's top-left corner must be pure white, the fill that
    // lighting gives it.
    QCOMPARE(screen.pixel(litArea.topLeft() + QPoint(2, 2)), qRgb(255, 255, 255));
    QVERIFY(darkPixels(screen, litArea) > 20);  // the black caption on white

    if (!unlitButton.isEmpty()) {
        const QRect unlitArea = launcher.button(pageName(Page(page)), unlitButton.toLatin1().constData())->geometry();
        const QPoint corner = unlitArea.topLeft() + QPoint(2, 2);
        // An unlit button lets the background show at its corner, yet dark caption pixels appear
        // where the background has none, so they come from the caption itself.
        QVERIFY(near(screen.pixel(corner), background.pixel(corner)));
        QVERIFY(darkPixels(screen, unlitArea) > 20);
        QCOMPARE(darkPixels(background, unlitArea), 0);
    }

    // The exit page has no help panel, so a fixed rectangle where its text lies is checked
    // instead. More than 200 dark pixels where the background has none shows the text was drawn.
    const QRect writing = page == ExitPage ? QRect(160, 200, 300, 140) : wizard->helpPanel()->geometry();
    QVERIFY(darkPixels(screen, writing) > 200);
    QCOMPARE(darkPixels(background, writing), 0);

    const QPoint exitCentre = launcher.cornerButton("qpb_exit")->geometry().center();
    const QPoint backCentre = launcher.cornerButton("qpb_home")->geometry().center();
    // The exit corner button is hidden on the exit page and the back button on the home page. A
    // point 8 pixels below each centre differs from the background exactly when the button is
    // drawn.
    const bool exitButtonShows = page != ExitPage;
    const bool backButtonShows = page != HomePage;
    QCOMPARE(!near(screen.pixel(exitCentre + QPoint(0, 8)), background.pixel(exitCentre + QPoint(0, 8))),
             exitButtonShows);
    QCOMPARE(!near(screen.pixel(backCentre + QPoint(0, 8)), background.pixel(backCentre + QPoint(0, 8))),
             backButtonShows);
}

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
