// nomi-sim-update: the simulated update service for the demo.
//   --port N        TCP port on 127.0.0.1 (7836)
//   --fixture FILE  the lists per location and their files (JSON)
//   --sign-key FILE sign the lists with this Ed25519 private key (PEM)
//   --version V     the version the signed manifests name
//   --print-manifest LOCATION
//                   write the signed manifest of that location's list to
//                   standard output and end (the maker's signing step: the
//                   output is served as NomiUpdate.manifest beside the files)

#include "platform/process/newfiles.h"
#include "sim/update/updatesimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port"), QStringLiteral("port"),
                                  QStringLiteral("7836"));
    const QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("JSON fixture"), QStringLiteral("file"));
    const QCommandLineOption signKey(QStringLiteral("sign-key"), QStringLiteral("Ed25519 private key (PEM)"),
                                     QStringLiteral("file"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("version of the signed update"),
                                     QStringLiteral("version"), QStringLiteral("1"));
    const QCommandLineOption printManifest(QStringLiteral("print-manifest"),
                                           QStringLiteral("print the signed manifest of a location and end"),
                                           QStringLiteral("location"));
    parser.addOptions({port, fixture, signKey, version, printManifest});
    parser.process(app);

    nomi::sim::UpdateSimulator sim;
    if (parser.isSet(fixture)) {
        QString error;
        if (!sim.LoadFixture(parser.value(fixture), &error)) {
            std::fprintf(stderr, "nomi-sim-update: fixture: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(signKey)) {
        QFile key(parser.value(signKey));
        QString error;
        if (!key.open(QIODevice::ReadOnly) || !sim.SetSigning(key.readAll(), parser.value(version).toLatin1(), &error)) {
            std::fprintf(stderr, "nomi-sim-update: signing key %s: %s\n", qPrintable(parser.value(signKey)),
                         qPrintable(error.isEmpty() ? key.errorString() : error));
            return 2;
        }
    }
    if (parser.isSet(printManifest)) {
        QString error;
        const QByteArray manifest =
            parser.isSet(signKey) ? sim.Manifest(parser.value(printManifest).toInt(), &error) : QByteArray();
        if (manifest.isEmpty()) {
            std::fprintf(stderr, "nomi-sim-update: no manifest: %s\n",
                         qPrintable(error.isEmpty() ? QStringLiteral("--sign-key is needed") : error));
            return 2;
        }
        std::fwrite(manifest.constData(), 1, std::size_t(manifest.size()), stdout);
        return 0;
    }
    if (!sim.Listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "nomi-sim-update: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    std::fprintf(stderr, "nomi-sim-update: listening on 127.0.0.1:%u\n", unsigned(sim.Port()));
    return app.exec();
}
