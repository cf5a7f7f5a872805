// The simulated terminal server's control port, which the demo uses to
// have a terminal send a client message (a point-card request).

#include "sim/lantor/lantorcontrol.h"
#include "sim/lantor/lantorsimulator.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

namespace {

// Qt allows one application object per process, so the first call creates it and later calls
// return the same one. It is never deleted, and its arguments are static because Qt keeps
// references to them.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "vekpcp_lantorcontrol";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

TEST(LantorControl, MessageLineMakesTheTerminalSendAClientMessage)
{
    app();
    nomi::sim::LantorSimulator sim;
    sim.SetTerminals(nomi::sim::LantorSimulator::Generate(3));
    ASSERT_TRUE(sim.Listen());
    nomi::sim::LantorControl control(sim);
    ASSERT_TRUE(control.Listen());

    QTcpSocket desk; // stands for the cash register's link
    desk.connectToHost(QHostAddress::LocalHost, sim.Port());
    ASSERT_TRUE(desk.waitForConnected(5000));
    // The desk's side can be connected before the simulator has handled the new connection in the
    // event loop; without this wait the message might find no client to go to.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.HasClient(); }, 5000));

    const QString termId = sim.Terminals()[1].record.termId.trimmed();
    QTcpSocket operatorLine;
    operatorLine.connectToHost(QHostAddress::LocalHost, control.Port());
    ASSERT_TRUE(operatorLine.waitForConnected(5000));
    operatorLine.write("message " + termId.toUtf8() + " p-vekparam|/netbar/common/cashpointcard.jsp\n");
    // The control answers from this same thread, so the wait has to run the event loop rather than
    // block on the socket.
    ASSERT_TRUE(QTest::qWaitFor([&] { return operatorLine.canReadLine(); }, 5000));
    EXPECT_EQ(operatorLine.readLine(), QByteArray("ok\n"));
    QByteArray received;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // TCP may deliver the message in pieces, so they are collected until the whole text is
            // present.
            received += desk.readAll();
            return received.contains("p-vekparam|/netbar/common/cashpointcard.jsp");
        },
        5000));
    // The terminal id went in as UTF-8 on the control line but is looked for here in the ANSI code
    // page.
    EXPECT_TRUE(received.contains(nomi::platform::toAnsi(termId)));

    const struct {
        const char* line;
        const char* answer;
    } errors[] = {
        {"message NOSUCH hello", "error no terminal NOSUCH"},
        {"message", "error usage: message <termId> <text>"},
        {"reboot T0001", "error unknown command"},
    };
    // Run is called directly, without a socket, and its answer has no line end, unlike the "ok\n"
    // read above.
    for (const auto& e : errors)
        EXPECT_EQ(control.Run(e.line), QByteArray(e.answer)) << e.line;
}

} // namespace
