// Installing and removing services: in the key store's table and through
// systemd, with a recording stand-in for systemctl and a temporary unit
// folder.

#include <gtest/gtest.h>

#include "platform/service/servicecontrol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace nomi::platform;

TEST(LinesetService, CommandLinesSplitAndJoin)
{
    // The blanks inside the tokens and the empty last token survive only if joining quotes them;
    // unquoted, the first path would split in two and the last token would vanish.
    const QStringList tokens{QStringLiteral("/opt/my sql/mysqld"), QStringLiteral("--defaults-file=/a b/my.ini"),
                             QStringLiteral("RuvoDB"), QString()};
    EXPECT_EQ(splitCommandLine(joinCommandLine(tokens)), tokens);
    // Quotes may also open in the middle of a token: --defaults-file="/a b/my.ini" is one token
    // and loses its quotes. Leading, doubled and trailing blanks give no empty tokens.
    EXPECT_EQ(splitCommandLine(QStringLiteral("  \"/opt/my sql/mysqld\" --defaults-file=\"/a b/my.ini\"  x ")),
              (QStringList{QStringLiteral("/opt/my sql/mysqld"), QStringLiteral("--defaults-file=/a b/my.ini"),
                           QStringLiteral("x")}));
}

TEST(LinesetService, TableInstallsAndRemoves)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ServiceTableControl table{KeyStore(dir.path())};
    const QString program = QStringLiteral("/opt/my sql/mysqld");
    EXPECT_FALSE(table.remove(QStringLiteral("MySQL")));
    ASSERT_TRUE(table.install(QStringLiteral("MySQL"), program, {QStringLiteral("MySQL")}));
    EXPECT_FALSE(table.install(QStringLiteral("MySQL"), program, {}));  // exists
    EXPECT_EQ(table.programPath(QStringLiteral("MySQL")), program);
    EXPECT_EQ(table.state(QStringLiteral("MySQL")), ServiceState::Stopped);
    EXPECT_TRUE(table.start(QStringLiteral("MySQL")));
    // The service was started just before, so the table removes it without asking for a stop
    // first.
    ASSERT_TRUE(table.remove(QStringLiteral("MySQL")));
    // Removed: not found, not startable, installable again.
    EXPECT_FALSE(table.programPath(QStringLiteral("MySQL")).has_value());
    EXPECT_EQ(table.state(QStringLiteral("MySQL")), ServiceState::Unknown);
    EXPECT_FALSE(table.start(QStringLiteral("MySQL")));
    EXPECT_TRUE(table.install(QStringLiteral("MySQL"), program, {}));
    // A second store on the same folder, so the record is read from what the control has stored
    // there.
    KeyStore store(dir.path());
    // Only calls that succeeded are recorded: the removal of a missing service, the second install
    // and the start after the removal left no entry.
    EXPECT_EQ(store.readString(RegistryRoot::LocalMachine, ServiceTableControl::serviceKey(QString()),
                               QStringLiteral("Calls")),
              QStringLiteral("MySQL:install;MySQL:start;MySQL:remove;MySQL:install;"));
}

// The control is given the path of the program to call and the folder for unit files, so the whole
// test stays inside the temporary folder and no real service is touched.
TEST(LinesetService, SystemdWritesAndDeletesUnitFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString units = dir.filePath(QStringLiteral("units"));
    QDir().mkpath(units);
    const QString fake = dir.filePath(QStringLiteral("systemctl"));
    QFile script(fake);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line and ends a call with "--", so the calls can
    // be told apart later. For show it answers with a command line whose program path holds a
    // blank; disable fails on purpose.
    script.write("#!/bin/sh\n"
                 "d=$(dirname \"$0\")\n"
                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >>\"$d/calls\"; done; echo -- >>\"$d/calls\"\n"
                 "case \"$1\" in\n"
                 " show) echo '{ path=/opt/my sql/mysqld ; argv[]=\"/opt/my sql/mysqld\" --port=1 MySQL ; "
                 "ignore_errors=no ; }' ;;\n"
                 " disable) exit 1 ;;\n"
                 "esac\n");
    // Must be closed before the first call: the text has to be on disk, and Linux refuses to run a
    // script's file while it is open for writing.
    script.close();
    // A newly created file is not executable, and the control starts it as a program.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    SystemdServiceControl control(fake, units);
    // The tokens come from the argv[] part of the answer, where the quotes keep the path with its
    // blank together; the path and ignore_errors parts are left out.
    EXPECT_EQ(control.commandLine(QStringLiteral("MySQL")),
              (QStringList{QStringLiteral("/opt/my sql/mysqld"), QStringLiteral("--port=1"), QStringLiteral("MySQL")}));
    ASSERT_TRUE(control.install(QStringLiteral("RuvoDB"), QStringLiteral("/opt/my sql/mysqld"),
                                {QStringLiteral("--init=%h$x\"q"), QStringLiteral("RuvoDB")}));
    // The unit's file name is the service name in lower case.
    QFile unit(units + QStringLiteral("/ruvodb.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    // systemd expands % and $ in ExecStart, so both are doubled, and the inner quote gets a
    // backslash: --init=%h$x"q is written as "--init=%%h$$x\"q". RuvoDB needs no quotes and gets
    // none. The line breaks around the text tie it to one whole line.
    EXPECT_TRUE(unit.readAll().contains("\nExecStart=\"/opt/my sql/mysqld\" \"--init=%%h$$x\\\"q\" RuvoDB\n"));
    unit.close();
    // An existing unit, a relative program and a line break are refused.
    EXPECT_FALSE(control.install(QStringLiteral("RuvoDB"), QStringLiteral("/opt/x"), {}));
    EXPECT_FALSE(control.install(QStringLiteral("Other"), QStringLiteral("mysqld"), {}));
    EXPECT_FALSE(control.install(QStringLiteral("Other"), QStringLiteral("/opt/x"), {QStringLiteral("a\nb")}));
    // A name with a path in it would lead out of the unit folder.
    EXPECT_FALSE(control.install(QStringLiteral("../evil"), QStringLiteral("/opt/x"), {}));
    EXPECT_FALSE(QFile::exists(units + QStringLiteral("/other.service")));

    // Only a unit file of our folder is removed (a packaged one is not).
    EXPECT_FALSE(control.remove(QStringLiteral("MySQL")));
    // Succeeds although the script's disable exits with 1: a failed disable does not stop the
    // removal of the file.
    EXPECT_TRUE(control.remove(QStringLiteral("RuvoDB")));
    EXPECT_FALSE(QFile::exists(units + QStringLiteral("/ruvodb.service")));

    QFile recorded(dir.filePath(QStringLiteral("calls")));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The refused installs and the refused removal called nothing. systemd is told to reload after
    // the install and again after the disable, so that it learns of the new and of the deleted
    // unit file.
    EXPECT_EQ(recorded.readAll(), QByteArray("show\n--property=ExecStart\n--value\nmysql.service\n--\n"
                                             "daemon-reload\n--\n"
                                             "disable\nruvodb.service\n--\n"
                                             "daemon-reload\n--\n"));
}
