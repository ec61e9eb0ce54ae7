// cdsetup_makecd DIR [--commercial]: lays out a small CD in DIR (pictures,
// floppy images, and the commercial-CD marker when asked) so that cdsetup can
// be tried without the real CD:  CDSETUP_CDROM=DIR cdsetup
#include "fixturecd.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--commercial") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: cdsetup_makecd DIR [--commercial]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const bool commercial = argc == 3;
    if (!layOutCd(QString::fromLocal8Bit(argv[1]), commercial)) {
        std::fprintf(stderr, "cdsetup_makecd: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
