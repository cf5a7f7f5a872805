// nomi-sim-portal: the simulated managers' portal for the demo.
//   nomi-sim-portal --fixture portal.json [--port 8090] [--https-port 8443]

#include "platform/process/newfiles.h"
#include "sim/portal/portalserver.h"

#include <QCoreApplication>
#include <QCommandLineParser>

#include <cstdio>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("accounts and keys"), QStringLiteral("file"));
    // With the default of 0 the system picks a free port, which is printed below.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("HTTP port"), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption httpsPort(QStringLiteral("https-port"), QStringLiteral("HTTPS port (-1: none)"),
                                       QStringLiteral("port"), QStringLiteral("-1"));
    parser.addOptions({fixture, port, httpsPort});
    parser.addHelpOption();
    parser.process(app);

    nomi::sim::PortalOptions options;
    options.fixture = parser.value(fixture);
    options.httpPort = parser.value(port).toInt();
    // The sign of the option decides whether HTTPS runs at all: -1 leaves it off, 0 takes any free
    // port, 8443 that port.
    options.https = parser.value(httpsPort).toInt() >= 0;
    // Turns the -1 of "none" into 0, so that no negative port is passed on.
    options.httpsPort = std::max(0, parser.value(httpsPort).toInt());
    nomi::sim::PortalServer server;
    QString error;
    if (!server.start(options, &error)) {
        std::fprintf(stderr, "nomi-sim-portal: %s\n", qPrintable(error));
        return 1;
    }
    // Prints the ports in use rather than the options, since these may have been 0.
    std::printf("portal on 127.0.0.1:%d (http)", server.httpPort());
    if (options.https)
        std::printf(" and %d (https)", server.httpsPort());
    std::printf("\n");
    // Stdout is buffered when it goes to a pipe or file; without the flush a script waiting for
    // this line would not see it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
