// nomi-sim-lantor: the simulated terminal server for the demo.
//   --port N            TCP port on 127.0.0.1 (7879)
//   --terminals N       generated terminals (ignored with --fixture)
//   --fixture FILE      terminals and settings from a JSON fixture
//   --credential-file F the expected login credential (any when absent)
//   --version TEXT      the version sent after the login
//   --refuse-login      answer every login with a refusal
//   --control-port N    the control port on 127.0.0.1 (none when absent)
//   --check-in-dsn DSN  on a check-in notice, log in the member the café
//                       database's lastuser row names for the terminal
//   --center HOST:PORT  the billing center the terminals log members in and
//                       out at (also the fixture's "center")

#include "platform/process/newfiles.h"
#include "core/db/nomidal.h"
#include "sim/lantor/lantorcontrol.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorpacket.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port"), QStringLiteral("port"), QStringLiteral("7879"));
    const QCommandLineOption terminals(QStringLiteral("terminals"), QStringLiteral("generated terminals"), QStringLiteral("count"), QStringLiteral("40"));
    const QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("JSON fixture"), QStringLiteral("file"));
    const QCommandLineOption credential(QStringLiteral("credential-file"), QStringLiteral("expected login credential"), QStringLiteral("file"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("server version"), QStringLiteral("text"));
    const QCommandLineOption refuse(QStringLiteral("refuse-login"), QStringLiteral("refuse every login"));
    const QCommandLineOption controlPort(QStringLiteral("control-port"), QStringLiteral("control port"), QStringLiteral("port"));
    const QCommandLineOption checkInDsn(QStringLiteral("check-in-dsn"), QStringLiteral("data source of the lastuser rows"), QStringLiteral("dsn"));
    const QCommandLineOption center(QStringLiteral("center"), QStringLiteral("billing center of the logins"), QStringLiteral("host:port"));
    parser.addOptions({port, terminals, fixture, credential, version, refuse, controlPort, checkInDsn, center});
    parser.process(app);

    nomi::sim::LantorSimulator sim;
    if (parser.isSet(fixture)) {
        QString error;
        if (!sim.LoadFixture(parser.value(fixture), &error)) {
            std::fprintf(stderr, "nomi-sim-lantor: fixture: %s\n", qPrintable(error));
            return 2;
        }
    } else {
        sim.SetTerminals(nomi::sim::LantorSimulator::Generate(parser.value(terminals).toInt()));
    }
    if (parser.isSet(credential)) {
        QFile f(parser.value(credential));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "nomi-sim-lantor: cannot read the credential file\n");
            return 2;
        }
        sim.SetCredential(f.readAll().trimmed());
    }
    if (parser.isSet(version))
        sim.SetVersion(parser.value(version));
    if (parser.isSet(center))
        sim.SetCenter(parser.value(center));
    if (!sim.Center().isEmpty())
        std::fprintf(stderr, "nomi-sim-lantor: the terminals log members in at the center %s\n", qPrintable(sim.Center()));
    std::unique_ptr<CNomiDAL> dal;
    if (parser.isSet(checkInDsn)) {
        dal = std::make_unique<CNomiDAL>(QStringLiteral("DSN=%1;").arg(parser.value(checkInDsn)), 1);
        sim.SetCheckInLookup([&dal](const QString& termId, int& memberId, QString& netId) {
            CLastUserInfo info;
            if (!dal->GetLastUserInfo(info, 0, termId))
                return false;
            memberId = info.memberId;
            netId = info.netId.trimmed();
            std::fprintf(stderr, "nomi-sim-lantor: %s logs in %s after the check-in notice\n", qPrintable(termId),
                         qPrintable(netId));
            return true;
        });
    }
    sim.SetRefuseLogin(parser.isSet(refuse));
    if (!sim.Listen(quint16(parser.value(port).toUInt()))) {
        std::fprintf(stderr, "nomi-sim-lantor: cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    std::fprintf(stderr, "nomi-sim-lantor: listening on 127.0.0.1:%u\n", unsigned(sim.Port()));
    // What the cash register tells a member at a terminal shows in the log,
    // as it would on the terminal's screen.
    QObject::connect(&sim, &nomi::sim::LantorSimulator::packetReceived, [&sim](quint8 command) {
        if (command != nomi::terminals::cmd::TerminalMessage || sim.Received().isEmpty())
            return;
        const QByteArray packet = sim.Received().constLast();
        const char* payload = packet.constData() + nomi::terminals::kHeaderSize;
        const int size = int(packet.size()) - nomi::terminals::kHeaderSize;
        std::fprintf(stderr, "nomi-sim-lantor: message to %s: %s\n",
                     qPrintable(nomi::terminals::readText(payload, size, 27, 8)),
                     qPrintable(nomi::terminals::readText(payload, size, 55, 255)));
    });
    nomi::sim::LantorControl control(sim);
    if (parser.isSet(controlPort)) {
        if (!control.Listen(quint16(parser.value(controlPort).toUInt()))) {
            std::fprintf(stderr, "nomi-sim-lantor: cannot listen on control port %s\n", qPrintable(parser.value(controlPort)));
            return 1;
        }
        std::fprintf(stderr, "nomi-sim-lantor: control port 127.0.0.1:%u\n", unsigned(control.Port()));
    }
    return app.exec();
}
