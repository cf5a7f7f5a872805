// nomi-sim-update: the simulated update service for the demo.
//   --port N        TCP port on 127.0.0.1 (7836)
//   --fixture FILE  the lists per location and their files (JSON)

#include "sim/update/updatesimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port"), QStringLiteral("port"),
                                  QStringLiteral("7836"));
    const QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("JSON fixture"), QStringLiteral("file"));
    parser.addOptions({port, fixture});
    parser.process(app);

    nomi::sim::UpdateSimulator sim;
    if (parser.isSet(fixture)) {
        QString error;
        if (!sim.LoadFixture(parser.value(fixture), &error)) {
            std::fprintf(stderr, "nomi-sim-update: fixture: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (!sim.Listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "nomi-sim-update: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    std::fprintf(stderr, "nomi-sim-update: listening on 127.0.0.1:%u\n", unsigned(sim.Port()));
    return app.exec();
}
