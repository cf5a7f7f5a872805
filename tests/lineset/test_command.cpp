// Lineset's command line: the connection test's exit code, from the
// program itself, against listeners on loopback.

#include <gtest/gtest.h>

#include "lineset/testconnect.h"

#include <QProcess>
#include <QTcpServer>

namespace {
QString program()
{
    return QStringLiteral(NOMI_STAGE_DIR "/NomiBin/Lineset");
}

// Runs the program to its end. A failed start, a run of over 30 seconds and a crash all give -1,
// which no case expects, so none of them can pass for exit code 0.
int exitCode(const QStringList& arguments)
{
    QProcess process;
    process.start(program(), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
} // namespace

TEST(LinesetCommand, ConnectionTestGivesTheExitCode)
{
    QTcpServer listener;
    // Port 0 lets the system pick a free port. Nothing here accepts connections: the system
    // completes them from the listen queue, so a listening socket is enough.
    ASSERT_TRUE(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QString open = QString::number(listener.serverPort());
    QTcpServer closedOne;
    ASSERT_TRUE(closedOne.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // Read before the close, since a closed server reports port 0. Both servers listen at the same
    // time, so the two port numbers differ.
    const QString closed = QString::number(closedOne.serverPort());
    closedOne.close();

    // 1 means connected. The port is read up to the first character that is no digit. "localhost"
    // fails even with the open port, so only a numeric address will do. 65536 plus the open port
    // would become the open port again if cut to 16 bits, and must give 0.
    const struct {
        QStringList arguments;
        int code;
    } cases[] = {
        {{QStringLiteral("127.0.0.1"), open}, 1},
        {{QStringLiteral("127.0.0.1"), QStringLiteral(" ") + open + QStringLiteral("abc")}, 1},
        {{QStringLiteral("127.0.0.1"), closed}, 0},
        {{QStringLiteral("localhost"), open}, 0},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("0")}, 0},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("65536")}, 0},
        {{QStringLiteral("127.0.0.1"), QString::number(65536 + listener.serverPort())}, 0},
        {{QStringLiteral("127.0.0.1"), QStringLiteral("abc")}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exitCode(c.arguments), c.code) << c.arguments.join(QLatin1Char(' ')).toStdString();
}

TEST(LinesetCommand, OneArgumentOpensTheWindow)
{
    EXPECT_FALSE(nomi::lineset::ParseCommandLine({}).has_value());
    EXPECT_FALSE(nomi::lineset::ParseCommandLine({QStringLiteral("127.0.0.1")}).has_value());
    const auto test = nomi::lineset::ParseCommandLine(
        {QStringLiteral("127.0.0.1"), QStringLiteral(""), QStringLiteral("3306"), QStringLiteral("x")});
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->port, 3306);
}
