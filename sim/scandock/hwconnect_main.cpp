// HWConnect: the stand-in scanner program, run in its own folder.

#include "platform/process/newfiles.h"
#include "sim/scandock/hwconnectsim.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    nomi::sim::scandock::HwConnectStandIn program(QDir::currentPath());
    if (!program.start()) {
        std::fprintf(stderr, "HWConnect: the scan events cannot be opened\n");
        return 1;
    }
    return QCoreApplication::exec();
}
