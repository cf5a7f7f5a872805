// HWConnect: the stand-in scanner program. Its fixture and calls' log are
// in the folder it was started from (the path it was started by, a link
// included), its result file in its working folder.

#include "platform/process/newfiles.h"
#include "sim/scandock/hwconnectsim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QString started = QFile::decodeName(argv[0]);
    const QString folder = started.contains(QLatin1Char('/')) ? QFileInfo(started).absolutePath()
                                                              : QCoreApplication::applicationDirPath();
    nomi::sim::scandock::HwConnectStandIn program(folder, QDir::currentPath());
    if (!program.start()) {
        std::fprintf(stderr, "HWConnect: the scan events cannot be opened\n");
        return 1;
    }
    return QCoreApplication::exec();
}
