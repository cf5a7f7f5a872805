// CLocalServer against the simulated terminal server on 127.0.0.1: login
// and version check, gating, heartbeat and reconnection, malformed packets
// and sends from another thread.

#include "terminals_fixture.h"

#include <QTemporaryDir>

#include <thread>

#include "core/util/workfolder.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorcommands.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using namespace nomi::terminals::testing;
using nomi::sim::LantorSimulator;

namespace {

// Each test starts with the simulator listening and the server built but not connected, so a test
// can still change the credential, the version or the answers before it calls Connect().
class LinkTest : public TerminalsTest {
protected:
    void SetUp() override
    {
        TerminalsTest::SetUp();
        nomi::core::setWorkFolder(work.path());
        sim.SetCredential(cashier.credential);
        sim.SetMaintenancePassword(QStringLiteral("maint-demo"));
        sim.SetTerminals(LantorSimulator::Generate(6));
        ASSERT_TRUE(sim.Listen());
        // The port is read after Listen() and stored before the server is created, so the server
        // finds the simulator whichever moment it reads the setting.
        netBar.port = sim.Port();
        server = std::make_unique<CLocalServer>();
        server->SetView(&view);
        server->SetActiveMemberList(&members);
    }

    void TearDown() override
    {
        // The server holds plain pointers to the view and the member list, and it must be gone
        // before the base class takes down what the tests share.
        server.reset();
        TerminalsTest::TearDown();
    }

    bool ConnectAndLoad()
    {
        server->Connect();
        // The list can be full before the view has been told, so both are awaited. The result of
        // Connect() is not used: a failed connection shows up as a wait that runs out.
        return WaitFor([&] { return server->GetComputerList().GetCount() == sim.Terminals().size() && view.full > 0; });
    }

    QTemporaryDir work;
    LantorSimulator sim;
    RecordingView view;
    SimpleActiveMemberList members;
    std::unique_ptr<CLocalServer> server;
};

QList<quint8> Commands(const QList<QByteArray>& packets)
{
    QList<quint8> list;
    // The command is the byte at offset 5, so a packet must have at least 6 bytes. The cast
    // matters where char is signed: command 142 would otherwise come out as -114.
    for (const QByteArray& p : packets)
        list << quint8(p[5]);
    return list;
}

} // namespace

TEST_F(LinkTest, ConnectIsRefusedUntilTheViewExists)
{
    server->SetView(nullptr);
    EXPECT_FALSE(server->Connect());
    // A refusal must also show on the wire, so the wait is expected to run its full time without
    // the simulator seeing a connection.
    EXPECT_FALSE(WaitFor([&] { return sim.Connections() > 0; }, 100));
}

TEST_F(LinkTest, LoginSequenceLoadsTheTerminals)
{
    ASSERT_TRUE(ConnectAndLoad());
    EXPECT_EQ(server->GetLoginState(), CLocalServer::LoggedIn);
    EXPECT_TRUE(server->IsConnected());
    // Comparing the whole list pins order and number alike: a repeated or additional request fails
    // here just as a missing one does.
    EXPECT_EQ(Commands(sim.Received()), (QList<quint8>{71, 64, 101, 81, 65}));
    EXPECT_EQ(sim.Received()[0], lantor::Login(cashier.credential, cashier.productVersion));
    // the PC classes came before the list, so the list carries them
    EXPECT_EQ(server->GetComputerList().GetAt(1).GetPCClass(), 2);
    EXPECT_TRUE(log.Contains(QStringLiteral("ServerIP:127.0.0.1")));
    // the credential is never written to the log
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QLatin1String(cashier.credential)));
}

TEST_F(LinkTest, NewerDottedVersionIsAccepted)
{
    sim.SetVersion(QStringLiteral("3.1.1.10"));
    ASSERT_TRUE(ConnectAndLoad());
    EXPECT_TRUE(desktop.terminations.isEmpty());
}

TEST_F(LinkTest, OlderVersionEndsTheProgram)
{
    // An empty version counts as older, so a server that names none is turned away like one that
    // is out of date.
    for (const QString& v : {QStringLiteral("3.1.0.9"), QString()}) {
        SCOPED_TRACE(v.toStdString());
        // Both rounds share one desktop; without the clearing, the second wait would be met at
        // once by the first round's termination.
        desktop.terminations.clear();
        sim.SetVersion(v);
        server->Connect();
        ASSERT_TRUE(WaitFor([&] { return !desktop.terminations.isEmpty(); }));
        EXPECT_EQ(desktop.terminations, QList<int>{0});
        EXPECT_TRUE(sim.ReceivedCommand(cmd::RequestTerminals).isEmpty());
    }
}

TEST_F(LinkTest, WrongCredentialIsRefusedAndNeverRetried)
{
    sim.SetCredential(QByteArray("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"));
    server->Connect();
    ASSERT_TRUE(WaitFor([&] { return server->GetLoginState() == CLocalServer::Refused; }));
    // gated commands are dropped while refused
    server->SendRequestTerminals();
    // The heartbeat passes the gate and goes out last. The link keeps its order, so once the
    // heartbeat has arrived, a terminal request sent before it would have arrived too.
    server->SendHeartbeat();
    ASSERT_TRUE(WaitFor([&] { return !sim.ReceivedCommand(cmd::Heartbeat).isEmpty(); }));
    EXPECT_TRUE(sim.ReceivedCommand(cmd::RequestTerminals).isEmpty());

    sim.DropLink();
    ASSERT_TRUE(WaitFor([&] { return !server->IsConnected(); }));
    // In the Refused state a heartbeat on a dead link returns true and starts no new connection.
    // After an ordinary loss the same call returns false and the link comes back, as the oversize
    // test shows.
    EXPECT_TRUE(server->SendHeartbeat());
    EXPECT_FALSE(WaitFor([&] { return sim.Connections() > 1; }, 200));
}

TEST_F(LinkTest, VersionBeforeLoginReplyDropsTheRequests)
{
    // A silent simulator answers nothing by itself, which lets the test choose the order of the
    // two replies.
    sim.SetSilent(true);
    server->Connect();
    ASSERT_TRUE(WaitFor([&] { return !sim.ReceivedCommand(cmd::Login).isEmpty(); }));
    // The version goes out as a field of 20 bytes: 7 characters here, filled up with 13 zero
    // bytes.
    sim.SendRaw(buildPacket(cmd::ServerVersion, QByteArray("3.1.1.4").leftJustified(20, '\0')));
    sim.SendRaw(buildPacket(cmd::LoginReply, QByteArray(1, '\1')));
    // The notice request marks the point where the server has acted on the login. The two requests
    // checked next were dropped with the early version and are not made up for afterwards.
    ASSERT_TRUE(WaitFor([&] { return !sim.ReceivedCommand(cmd::NoticeRequest).isEmpty(); }));
    EXPECT_TRUE(sim.ReceivedCommand(cmd::RequestPCClasses).isEmpty());
    EXPECT_TRUE(sim.ReceivedCommand(cmd::RequestTerminals).isEmpty());
}

TEST_F(LinkTest, HeartbeatAndReconnectAfterADrop)
{
    ASSERT_TRUE(ConnectAndLoad());
    CLinkKeeper keeper(server.get(), 20);
    // From here on the test makes no Connect() call itself: the second connection has to come from
    // the keeper's own heartbeats.
    keeper.Start();
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommand(cmd::Heartbeat).size() >= 2; }));
    EXPECT_EQ(sim.ReceivedCommand(cmd::Heartbeat)[0], buildPacket(7));

    // The count is taken before the drop, so a refresh that follows at once is not missed.
    const int refreshes = view.changed;
    sim.DropLink();
    ASSERT_TRUE(WaitFor([&] { return view.changed > refreshes; })); // the view shows the lost link
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 2 && sim.ReceivedCommand(cmd::Login).size() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return server->IsConnected() && sim.ReceivedCommand(cmd::RequestTerminals).size() == 2; }));
    keeper.Stop();
}

TEST_F(LinkTest, PacketsQueuedWhileDownAreNeverSent)
{
    // The state is set by hand so that the gate lets the packet through although no link exists;
    // it then waits in the socket's queue.
    server->SetLoginState(CLocalServer::LoggedIn);
    server->SendPacket(lantor::ConfigChanged(), true);
    EXPECT_EQ(server->GetSocket().QueuedPackets(), 1);
    ASSERT_TRUE(ConnectAndLoad());
    // The terminals have been loaded over the new link by now, so a packet left in the queue and
    // sent on connecting would already be recorded.
    EXPECT_TRUE(sim.ReceivedCommand(cmd::ConfigChanged).isEmpty());
}

TEST_F(LinkTest, OversizePacketClosesTheLinkAndTheHeartbeatReconnects)
{
    ASSERT_TRUE(ConnectAndLoad());
    // The length lies just below the 32-bit limit. Adding 16 to it wraps round to 0, so a size
    // check made after such an addition would let it pass.
    sim.SendOversize(0xFFFFFFF0u);
    ASSERT_TRUE(WaitFor([&] { return !server->IsConnected(); }));
    EXPECT_EQ(server->GetComputerList().GetCount(), sim.Terminals().size());
    // No keeper runs in this test. This one heartbeat finds the link closed, returns false and
    // sets off the reconnection awaited below.
    EXPECT_FALSE(server->SendHeartbeat());
    ASSERT_TRUE(WaitFor([&] { return server->IsConnected() && sim.ReceivedCommand(cmd::Login).size() == 2; }));
}

TEST_F(LinkTest, TruncatedPacketIsIgnoredAndTheLinkStays)
{
    ASSERT_TRUE(ConnectAndLoad());
    sim.SendTruncated(cmd::TerminalStatus, 100);
    // A good packet follows directly behind the short one; that it still reaches the view shows
    // the reader found the next packet's start.
    sim.SendStatus(0);
    const int before = view.changed;
    ASSERT_TRUE(WaitFor([&] { return view.changed > before; }));
    EXPECT_TRUE(server->IsConnected());
    EXPECT_TRUE(log.Contains(QStringLiteral("Ignored a short packet: command 142")));
    EXPECT_EQ(server->GetComputerList().GetCount(), sim.Terminals().size());
}

TEST_F(LinkTest, TerminalEventsReachTheLists)
{
    ASSERT_TRUE(ConnectAndLoad());
    CComputerList& list = server->GetComputerList();
    // The simulator counts terminals from 0 and their IDs from 1, so index 1 is T0002. One
    // check-in has to reach both the computer list and the active-member list.
    sim.CheckIn(1, 555, QStringLiteral("张三"), QStringLiteral("NET555"), 880);
    ASSERT_TRUE(WaitFor([&] { return list.FindByMemberId(555) == 1; }));
    CActiveMember m;
    ASSERT_TRUE(members.FindByMemberId(555, m));
    EXPECT_EQ(m.termId, QStringLiteral("T0002"));

    sim.CheckOut(1, 2);
    ASSERT_TRUE(WaitFor([&] { return !members.FindByMemberId(555, m); }));
    EXPECT_FALSE(list.GetAt(1).HasMember());

    sim.TerminalOff(2);
    ASSERT_TRUE(WaitFor([&] { return list.GetAt(2).GetStatus() == CComputerInfo::Off; }));

    sim.SendClientMessage(2, QStringLiteral("网管"));
    ASSERT_TRUE(WaitFor([&] { return view.messages.size() == 1; }));
    EXPECT_EQ(view.messages[0].text, QStringLiteral("网管"));
}

TEST_F(LinkTest, RemoteCommandsAndAnswers)
{
    ASSERT_TRUE(ConnectAndLoad());
    // capture: asked and answered by the same terminal
    server->SendCaptureScreen(2);
    ASSERT_TRUE(WaitFor([&] { return desktop.openedFiles.size() == 1; }));
    EXPECT_TRUE(desktop.openedFiles[0].endsWith(QStringLiteral("/NomiScreen/T0003[20240517143000].jpg")));

    // unlock with the maintenance password: the terminal reports maintenance
    server->SendUnlock(1, QStringLiteral("maint-demo"));
    ASSERT_TRUE(WaitFor([&] { return server->GetComputerList().GetAt(1).GetStatus() == CComputerInfo::Maintenance; }));
    EXPECT_EQ(desktop.unlockSounds, 1);
    for (const QString& line : log.Lines())
        EXPECT_FALSE(line.contains(QStringLiteral("maint-demo")));

    // the message to a terminal in use is sent and its text logged
    server->SendTerminalMessage(2, QStringLiteral("hello"));
    server->SendTerminalMessage(0, QStringLiteral("not in use"));
    // Index 99 lies beyond the six generated terminals, so no packet is sent for it.
    server->SendVolume(99, 50);
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommand(cmd::TerminalMessage).size() == 1; }));
    EXPECT_EQ(sim.ReceivedCommand(cmd::TerminalMessage)[0],
              lantor::TerminalMessage({QStringLiteral("T0003"), QStringLiteral("192.168.1.3")}, 10002,
                                      QStringLiteral("hello"), now, 3));
    EXPECT_TRUE(sim.ReceivedCommand(cmd::Volume).isEmpty());
}

TEST_F(LinkTest, SendsFromAnotherThreadAreSerialised)
{
    ASSERT_TRUE(ConnectAndLoad());
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            server->SendRealNameLogout(QStringLiteral("T0003"), QStringLiteral("192.168.1.3"), i);
    });
    for (int i = 0; i < 50; ++i)
        server->SendPowerOn(0);
    worker.join();
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommand(cmd::RealNameLogout).size() == 50 && sim.ReceivedCommand(cmd::PowerOn).size() == 50; }));
    const QList<QByteArray> logouts = sim.ReceivedCommand(cmd::RealNameLogout);
    // The order between the two threads is open, but within one thread it must hold. The running
    // number i shows that, and the byte-for-byte comparison shows no packet was mixed into
    // another.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(logouts[i], lantor::RealNameLogout(QStringLiteral("T0003"), QStringLiteral("192.168.1.3"), i));
}

TEST_F(LinkTest, SendLogoffAllAndBundleNotice)
{
    ASSERT_TRUE(ConnectAndLoad());
    server->SendLogoffAll();
    // Member 10002 sits at the terminal with index 2. The notice finds the terminal through the
    // member, and 9999 travels in the packet header's parameter.
    server->SendBundleTimeNotice(10002, 9999);
    server->SendBundleTimeNotice(424242, 1); // no terminal holds it
    ASSERT_TRUE(WaitFor([&] { return sim.ReceivedCommand(cmd::BundleTimeNotice).size() == 1; }));
    const QList<QByteArray> logoffs = sim.ReceivedCommand(cmd::Logoff);
    // One logoff goes to each of the six terminals, with or without a member; the one for index 2
    // names its member 10002.
    ASSERT_EQ(logoffs.size(), 6);
    EXPECT_EQ(logoffs[2], lantor::Logoff({QStringLiteral("T0003"), QStringLiteral("192.168.1.3")}, 10002, 0));
    EXPECT_EQ(PacketHeader::read(sim.ReceivedCommand(cmd::BundleTimeNotice)[0].constData()).parameter, 9999);
}
