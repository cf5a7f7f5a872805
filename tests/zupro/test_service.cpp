// Service control: the command-line rule, systemd through a recording
// systemctl, and the service table of the key store.

#include <gtest/gtest.h>

#include "platform/service/servicecontrol.h"

#include <QFile>
#include <QTemporaryDir>

using namespace nomi::platform;

// A quoted first token runs to its closing quote, so the blank in "/opt/my app/lantord" stays; an
// unquoted one ends at the first blank after leading blanks are skipped. Without a closing quote
// the rest of the line is the token, and an empty line gives an empty one.
TEST(ServiceControl, FirstTokenAndUnitName)
{
    const struct {
        const char* line;
        const char* token;
    } cases[] = {
        {"\"/opt/my app/lantord\" -s", "/opt/my app/lantord"},
        {"  /opt/lantor/lantord -s -x", "/opt/lantor/lantord"},
        {"/opt/lantor/lantord", "/opt/lantor/lantord"},
        {"\"/opt/unclosed", "/opt/unclosed"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstCommandToken(QString::fromLatin1(c.line)), QString::fromLatin1(c.token)) << c.line;
    // The unit name is lower case with the blank turned into a hyphen, so "CORVANNE Quorrin"
    // becomes "corvanne-quorrin.service".
    EXPECT_EQ(systemdUnitName(QStringLiteral("CORVANNE Quorrin")), QStringLiteral("corvanne-quorrin.service"));
}

TEST(ServiceControl, SystemdByArgumentList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString calls = dir.filePath(QStringLiteral("calls"));
    const QString fake = dir.filePath(QStringLiteral("systemctl"));
    // A stand-in systemctl that records each argument on a line of its own
    // and answers "show" like systemd; the state is kept in a file.
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script finds its files through its own folder, so "calls" must sit beside it. With no
    // state file yet it answers active, and a "--" line closes each recorded call, which lets the
    // checks below match a whole argument list.
    script.write("#!/bin/sh\n"
                 "d=$(dirname \"$0\")\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$d/calls\"; done; echo -- >>\"$d/calls\"\n"
                 "state=$(cat \"$d/state\" 2>/dev/null || echo active)\n"
                 "case \"$1\" in\n"
                 " show) case \"$2\" in\n"
                 "   --property=ExecStart) echo '{ path=/opt/lantor/lantord ; argv[]=/opt/lantor/lantord -d ; }' ;;\n"
                 "   *) echo LoadState=loaded; echo ActiveState=$state ;; esac ;;\n"
                 " stop) echo inactive >\"$d/state\" ;;\n"
                 " start) echo active >\"$d/state\" ;;\n"
                 "esac\n");
    // Closing flushes the script to disk; Linux also refuses to execute a file still open for
    // writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    SystemdServiceControl control(fake);
    const QString name = QStringLiteral("CORVANNE Quorrin");
    EXPECT_EQ(control.programPath(name), QStringLiteral("/opt/lantor/lantord"));
    EXPECT_EQ(control.state(name), ServiceState::Running);
    // The arguments are the poll period, the limit and the wait itself. The wait does nothing
    // here, because the script records inactive as soon as it is asked to stop.
    const auto stopped = control.stop(name, std::chrono::milliseconds(500), std::chrono::seconds(30),
                                      [](std::chrono::milliseconds) {});
    EXPECT_TRUE(stopped.requested);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(control.start(name));
    EXPECT_EQ(control.state(name), ServiceState::Running);

    QFile recorded(calls);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray text = recorded.readAll();
    // With --no-block systemctl returns before the unit is down, which leaves the waiting to the
    // polling in stop().
    EXPECT_TRUE(text.contains("stop\n--no-block\ncorvanne-quorrin.service\n--\n")) << text.constData();
    EXPECT_TRUE(text.contains("start\ncorvanne-quorrin.service\n--\n")) << text.constData();

    // A systemctl that cannot be run gives Unknown and no path, which keeps it distinct from a
    // stopped service.
    SystemdServiceControl missing(dir.filePath(QStringLiteral("no-such-systemctl")));
    EXPECT_EQ(missing.state(name), ServiceState::Unknown);
    EXPECT_FALSE(missing.programPath(name).has_value());
}

TEST(ServiceControl, TableInTheKeyStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KeyStore store(dir.path());
    const QString name = QStringLiteral("CORVANNE Quorrin");
    // Unlike the unit name, the key keeps the service name's case and blank.
    const QString key = ServiceTableControl::serviceKey(name);
    EXPECT_EQ(key, QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\CORVANNE Quorrin"));
    ServiceTableControl table(store);
    EXPECT_EQ(table.state(name), ServiceState::Unknown);
    EXPECT_FALSE(table.programPath(name).has_value());
    EXPECT_FALSE(table.start(name));

    store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath"),
                      QStringLiteral("\"/opt/lan tor/lantord\" -service"));
    store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("State"), QStringLiteral("Running"));
    EXPECT_EQ(table.programPath(name), QStringLiteral("/opt/lan tor/lantord"));
    EXPECT_TRUE(table.stop(name).stopped);
    EXPECT_EQ(table.state(name), ServiceState::Stopped);
    // Stopping a stopped service asks nothing.
    EXPECT_FALSE(table.stop(name).requested);
    EXPECT_TRUE(table.start(name));
    // Only requests that went through are recorded: the start before the service had any values
    // and the second stop left no entry.
    EXPECT_EQ(store.readString(RegistryRoot::LocalMachine, key, QStringLiteral("Calls")), QStringLiteral("stop;start;"));

    // The variable makes the factory choose the table in this folder, where the last start left
    // Running. It is unset again so that later tests in the same process are unaffected.
    qputenv("NOMI_SERVICE_TABLE", dir.path().toUtf8());
    EXPECT_EQ(createServiceControl()->state(name), ServiceState::Running);
    qunsetenv("NOMI_SERVICE_TABLE");
}

// A service that never reports stopped: the wait polls at its period and
// gives up at the limit.
TEST(ServiceControl, StopGivesUpAtTheLimit)
{
    // Only the primitives are overridden; stop() comes from the interface and is built on state()
    // and requestStop().
    class Stubborn final : public IServiceControl {
    public:
        std::optional<QString> programPath(const QString&) override { return std::nullopt; }
        ServiceState state(const QString&) override { ++queries; return ServiceState::Running; }
        bool requestStop(const QString&) override { return true; }
        bool start(const QString&) override { return true; }
        int queries = 0;
    } service;
    std::chrono::milliseconds waited(0);
    // The callback adds up the waits instead of sleeping, so the 30 seconds cost no real time.
    const auto result = service.stop(QStringLiteral("x"), std::chrono::milliseconds(500), std::chrono::seconds(30),
                                     [&](std::chrono::milliseconds d) { waited += d; });
    EXPECT_TRUE(result.requested);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(waited, std::chrono::seconds(30));
    // One query comes before the request. Then 30 s at 500 ms makes 60 waits, with a query before
    // each and one after the last: 61 more.
    EXPECT_EQ(service.queries, 1 + 61);
}
