// The simulated terminal server and billing center of the demo agree on
// who is at a terminal: a member the terminal server logs in after the
// desk's check-in notice is online at that terminal at the center, with the
// balance the center holds, and stays on the desk's online-member list
// through its periodic check, which asks the center again only when the
// time the center predicts for the member has run out; a log-off at the terminal reaches the center;
// without the center the terminal stays at its lock screen.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "centerlinktest.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "core/util/helpers.h"
#include "dbfixture.h"
#include "sim/center/simcenter.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/activememberlist.h"
#include "terminals/lantorcommands.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals_fixture.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <functional>
#include <optional>

using namespace nomi::terminals;
using namespace nomi::terminals::testing;
using nomi::center::CenterLink;
using nomi::sim::LantorSimulator;
using nomi::sim::SimCenter;

namespace {

// The cashier on duty at the center, as far as the check asks it.
class CenterCashier final : public IMemberCheckCashier {
public:
    bool IsOnDuty() const override { return true; }
    bool IDCheckCard(CCheckCardMethod& m) override
    {
        m.SetText(QStringLiteral("Operator"), QStringLiteral("alice"));
        return m.Execute();
    }
    bool BalanceNew(CBalanceNewMethod& m) override { return m.Execute(); }
    bool RoomCheckout(CRoomCheckoutMethod&) override { return false; }
    bool Deregister(CDeregisterMethod&) override { return false; }
};

// The cashier operations the check may call: none is expected here.
class NoOps final : public IMemberCheckOps {
public:
    int LocalModeState() const override { return 0; }
    void SetLocalModeState(int) override {}
    bool CanAutoRefund(const CBalanceNewMethod&) override { return false; }
    int DeregisterUser(CBalanceNewMethod&) override { return ++calls, 0; }
    int LocalCheckOut(const CActiveMember&, const QDateTime&) override { return ++calls, 0; }
    int LocalCheckOutLocalUser(const CActiveMember&) override { return ++calls, 0; }
    void SendOperationRecord(const COperationRecord&) override {}
    bool StoreReturned(const CReturnedInfo&) override { return true; }
    void TellCashier(const QString&) override {}
    int calls = 0;
};

// The desk's end of the terminal server's link, packet by packet.
class DeskLink {
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!m_socket.waitForConnected(3000))
            return false;
        send(lantor::Login(QByteArray(32, 'k'), QStringLiteral("3.0.0.1")));
        return waitFor(cmd::LoginReply) != nullptr;
    }
    void send(const QByteArray& packet)
    {
        m_socket.write(packet);
        m_socket.flush();
    }
    // The payload of the next packet of that command (null after `ms`).
    const QByteArray* waitFor(quint8 command, int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            for (qsizetype i = 0; i < m_packets.size(); ++i) {
                if (m_packets[i].first == command) {
                    m_last = m_packets.takeAt(i).second;
                    return &m_last;
                }
            }
            if (deadline.hasExpired())
                return nullptr;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_socket.waitForReadyRead(10);
            m_buffer += m_socket.readAll();
            while (m_buffer.size() >= kHeaderSize) {
                const PacketHeader h = PacketHeader::read(m_buffer.constData());
                const qsizetype size = kHeaderSize + qsizetype(h.length);
                if (m_buffer.size() < size)
                    break;
                m_packets.append({h.command, m_buffer.mid(kHeaderSize, size - kHeaderSize)});
                m_buffer.remove(0, size);
            }
        }
    }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer, m_last;
    QList<QPair<quint8, QByteArray>> m_packets;
};

class TerminalLogins : public TerminalsTest {
protected:
    void SetUp() override
    {
        TerminalsTest::SetUp();
        REQUIRE_DATABASE();
        // The demo café's member classes.
        netBar.userClasses = {{1, QStringLiteral("会员"), true}, {2, QStringLiteral("临时卡"), false}};
        db = std::make_unique<dbtest::ScratchDatabase>(QStringLiteral("nomi_test_sim_logins"), true);
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        dal = std::make_unique<CNomiDAL>(db->connectionString());
        {
            CUpdateDBThread update(dal.get(), db->name());
            ASSERT_TRUE(update.Start(0));
            update.Wait();
        }

        QString error;
        center = SimCenter::fromFile(QStringLiteral(NOMI_DEMO_DIR "/center.json"), &error);
        ASSERT_TRUE(center) << error.toStdString();
        ASSERT_TRUE(center->start());
        ASSERT_TRUE(lantor.LoadFixture(QStringLiteral(NOMI_DEMO_DIR "/lantor.json"), &error)) << error.toStdString();
        EXPECT_EQ(lantor.Center(), QStringLiteral("127.0.0.1:8080")); // the demo's center
        lantor.SetCenter(QStringLiteral("127.0.0.1:%1").arg(center->port()));
        lantor.SetCredential(QByteArray());
        // The café database's lastuser rows, as the desk's check-in wrote them.
        lantor.SetCheckInLookup([this](const QString& termId, int& memberId, QString& netId) {
            if (!lastUsers.contains(termId))
                return false;
            memberId = lastUsers[termId].first;
            netId = lastUsers[termId].second;
            return true;
        });
        ASSERT_TRUE(lantor.Listen());
        ASSERT_TRUE(desk.connectTo(lantor.Port()));

        auto& link = CenterLink::instance();
        // The demo's cash register is this machine's own adapter.
        auto config = centertest::loopbackConfig(center->port(), center->port());
        QString ip;
        ASSERT_TRUE(nomi::core::GetLocalIpAndMac(ip, config->adapterAddress));
        link.setConfig(config);
        link.setHooks(std::make_shared<nomi::center::RecordingCenterHooks>());
        link.setTransport(nullptr);
        link.resetState();
        link.setSerialSource([this] { return ++serial; });
        link.setTimeouts(2000, 2000, 2000, 10);
        nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
        CCashRegisterLoginMethod login;
        login.SetCashRegisterId(3);
        login.SetUserId(QStringLiteral("alice"));
        login.SetPassword(QStringLiteral("secret"));
        ASSERT_TRUE(login.Execute());
        ASSERT_EQ(login.GetStatus(), 0);

        list = std::make_unique<CActiveMemberList>(dal.get());
        list->SetCheckOps(ops);
        list->SetCheckCashier(std::make_shared<CenterCashier>());
    }
    void TearDown() override
    {
        centertest::restoreCenterLink();
        if (center)
            center->stop();
        TerminalsTest::TearDown();
    }

    int terminal(const QString& termId)
    {
        for (int i = 0; i < lantor.Terminals().size(); ++i)
            if (lantor.Terminals()[i].record.termId == termId)
                return i;
        return -1;
    }
    TerminalAddress address(const QString& termId)
    {
        return {termId, lantor.Terminals()[terminal(termId)].record.ip};
    }
    // Checks the member in at the terminal as the desk does: the lastuser
    // row, then the notice to the terminal server; the terminal's report.
    std::optional<StatusRecordFields> checkIn(const QString& termId, int memberId, const QString& netId)
    {
        lastUsers[termId] = {memberId, netId};
        desk.send(lantor::CheckInNotice(address(termId)));
        const QByteArray* report = desk.waitFor(cmd::MemberCheckIn, 2000);
        if (report == nullptr || report->size() < kStatusRecordSize)
            return std::nullopt;
        return StatusRecordFields::Read(report->constData());
    }
    // The member on the desk's list as the terminal's report left it, its
    // last report older than the check's limit.
    void listAsReported(const StatusRecordFields& r, int classId)
    {
        CActiveMember m;
        m.memberId = r.memberId;
        m.netId = r.netId;
        m.name = r.userName;
        m.SetUserClassId(classId);
        m.SetTermId(r.termId);
        m.checkinTime = now.addSecs(-420);
        m.updateTime = now.addSecs(-400);
        m.status = 1;
        m.isActive = 1;
        m.lastRemainAmount = r.balance;
        m.advancePayment = r.balance;
        list->AddOrUpdate(m, true);
    }

    std::unique_ptr<dbtest::ScratchDatabase> db;
    std::unique_ptr<CNomiDAL> dal;
    std::unique_ptr<SimCenter> center;
    LantorSimulator lantor;
    DeskLink desk;
    QHash<QString, QPair<int, QString>> lastUsers;
    std::unique_ptr<CActiveMemberList> list;
    std::shared_ptr<NoOps> ops = std::make_shared<NoOps>();
    std::atomic<int> serial{0};
};

} // namespace

TEST_F(TerminalLogins, ACheckedInMemberStaysOnlineWithTheirBalance)
{
    struct Case {
        const char* termId;
        int memberId;
        const char* netId;
        int classId;
        const char* name;
        int balance; // cents, as the center holds them
    } cases[] = {
        {"T0005", 1101, "M001100001", 1, "张三", 3200}, // a member: cash and present
        {"T0008", 1103, "M001100003", 2, "王芳", 800},  // a temporary card
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.termId);
        ASSERT_EQ(center->stateValue(QStringLiteral("member:%1:online").arg(c.memberId)), 0);
        const auto report = checkIn(QLatin1String(c.termId), c.memberId, QLatin1String(c.netId));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->memberId, c.memberId);
        EXPECT_EQ(report->userName, QString::fromUtf8(c.name));
        EXPECT_EQ(report->balance, c.balance);
        EXPECT_EQ(center->stateValue(QStringLiteral("member:%1:online").arg(c.memberId)), 1);
        listAsReported(*report, c.classId);
    }

    // The check asks the center about both: online, where they are, with
    // their money.
    list->CheckAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.termId);
        CActiveMember m;
        ASSERT_TRUE(list->FindByMemberId(c.memberId, m));
        EXPECT_EQ(m.status, 2);
        EXPECT_EQ(m.termId, QLatin1String(c.termId));
        EXPECT_EQ(m.lastRemainAmount, c.balance);
    }
    EXPECT_EQ(ops->calls, 0);

    // The desk logs the member off: the terminal tells the center.
    desk.send(lantor::Logoff(address(QStringLiteral("T0005")), 1101, 0));
    ASSERT_NE(desk.waitFor(cmd::TerminalCheckOut), nullptr);
    EXPECT_EQ(center->stateValue(QStringLiteral("member:1101:online")), 0);
    EXPECT_EQ(center->stateValue(QStringLiteral("member:1103:online")), 1);
}

// The center predicts when an online member's time runs out: the check asks
// about the member then, not at every pass.
TEST_F(TerminalLogins, TheCheckAsksAgainWhenTheMembersTimeRunsOut)
{
    now = QDateTime::fromString(center->serverTime(), QStringLiteral("yyyyMMddHHmmss"));
    ASSERT_TRUE(now.isValid());
    const auto report = checkIn(QStringLiteral("T0005"), 1101, QStringLiteral("M001100001"));
    ASSERT_TRUE(report.has_value());
    listAsReported(*report, 1);
    list->CheckAll();
    const int asked = center->requestCount(QStringLiteral("IDBalanceNew"));
    ASSERT_GE(asked, 1);
    CActiveMember m;
    ASSERT_TRUE(list->FindByMemberId(1101, m));
    ASSERT_EQ(m.status, 2);
    // 32.00 at the center's usual 3.00 an hour: 10 h 40 min.
    EXPECT_NEAR(double(now.secsTo(m.updateTime)), 3200.0 * 3600 / 300, 5.0);

    for (int pass = 1; pass <= 3; ++pass) {
        now = now.addSecs(30);
        list->CheckAll();
    }
    EXPECT_EQ(center->requestCount(QStringLiteral("IDBalanceNew")), asked);
    now = m.updateTime;
    list->CheckAll();
    EXPECT_EQ(center->requestCount(QStringLiteral("IDBalanceNew")), asked + 1);
}

TEST_F(TerminalLogins, WithoutTheCenterTheTerminalStaysLocked)
{
    center->setDown(true);
    EXPECT_FALSE(checkIn(QStringLiteral("T0002"), 1102, QStringLiteral("M001100002")).has_value());
    EXPECT_EQ(lantor.Terminals()[terminal(QStringLiteral("T0002"))].record.memberId, 0);
    center->setDown(false);

    // A member the center does not know is not logged in either.
    EXPECT_FALSE(checkIn(QStringLiteral("T0002"), 424242, QStringLiteral("NOBODY")).has_value());
    EXPECT_EQ(lantor.Terminals()[terminal(QStringLiteral("T0002"))].record.memberId, 0);
    // Once the center answers, the check-in goes through.
    EXPECT_TRUE(checkIn(QStringLiteral("T0002"), 1102, QStringLiteral("M001100002")).has_value());
}
