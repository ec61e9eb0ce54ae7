// cdsetup: the setup launcher started from the mounted installation CD.
#include "varudawizard.h"
#include "winfunctions.h"

#include <QApplication>
#include <QScreen>

// The wizard gets the primary screen's full size. Teardown runs in the reverse order of creation:
// wizard, then WinFunctions, then the application. The status from exec() is returned after that.
int main(int argc, char **argv)
{
    auto *application = new QApplication(argc, argv);
    auto *functions = new WinFunctions();
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    auto *wizard = new VarudaWizard(nullptr, "chief", desktop.width(), desktop.height());
    wizard->show();
    const int status = application->exec();
    delete wizard;
    delete functions;
    delete application;
    return status;
}
