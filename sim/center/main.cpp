// nomi-sim-center: the simulated billing center for the demo and for
// manual tests.
//
//   nomi-sim-center [--port N] [--control-port N] [--fixture FILE]
//                   [--down] [--slow MS] [--status COMMAND:CODE] [--badmac]
//                   [--body normal|empty|short|html|garbage] [--http CODE]
//
// Port 0 (the default) takes a free port. The program prints
// "port=<service> control=<control>" and serves until it is stopped
// (SIGINT/SIGTERM). Switches change at run time through
// http://127.0.0.1:<control>/control?down=1&slow=500&status=IDCredit:15...

#include "platform/process/newfiles.h"
#include "sim/center/simcenter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    quint16 port = 0, controlPort = 0;
    QString fixture = QCoreApplication::applicationDirPath() + QStringLiteral("/nomi-sim-center.json");
    QStringList control;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--port")) {
            port = quint16(next.toUInt());
            ++i;
        } else if (a == QLatin1String("--control-port")) {
            controlPort = quint16(next.toUInt());
            ++i;
        } else if (a == QLatin1String("--fixture")) {
            fixture = next;
            ++i;
        } else if (a == QLatin1String("--down")) {
            control << QStringLiteral("down=1");
        } else if (a == QLatin1String("--badmac")) {
            control << QStringLiteral("badmac=1");
        } else if (a == QLatin1String("--slow") || a == QLatin1String("--status") || a == QLatin1String("--body") ||
                   a == QLatin1String("--http")) {
            control << a.mid(2) + QLatin1Char('=') + next;
            ++i;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
    }
    QString error;
    auto center = nomi::sim::SimCenter::fromFile(fixture, &error);
    if (!center) {
        std::fprintf(stderr, "fixture %s: %s\n", qPrintable(fixture), qPrintable(error));
        return 1;
    }
    center->applyControl(control.join(QLatin1Char('&')));
    if (!center->start(port, controlPort)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("port=%u control=%u\n", unsigned(center->port()), unsigned(center->controlPort()));
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        ::usleep(100 * 1000);
    center->stop();
    return 0;
}
