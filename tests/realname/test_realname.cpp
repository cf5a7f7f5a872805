// The facade's type table, the base's reader, channels and helper programs.

#include "realnamefixture.h"

#include "platform/datax/datax.h"
#include "app/realnameparts.h"
#include "realname/realnameseams.h"

#include <thread>

using namespace nomi::realname;
using namespace realnametest;

namespace {

// Exercises the CRealName facade and the implementations it creates from a type number, with the
// reader, helper programs, settings and log replaced by recording members of the test base. A test
// builds a facade or an implementation directly, calls its lifecycle methods and compares what was
// recorded. The channel tests use real DataX senders and receivers at the other end, under channel
// names that belong to the test. Results that cross a thread or a channel may arrive late, so
// those tests wait for them before comparing.
class RealNameBase : public RealNameTest {};

struct TypeCase {
    int type;
    const char* logLine; // null: no implementation
};

} // namespace

TEST_F(RealNameBase, EachTypeMakesItsClassOrNoneWithTheNullResults)
{
    const TypeCase cases[] = {{0, "CNoneRealName"}, {1, "CRZXRealName"}, {2, "CGLWRealName"}, {3, "CYBWWRealName"}, {4, nullptr},
                              {5, "CWDRealName"},   {6, "CRZXRealName"}, {7, nullptr},      {8, nullptr},         {9, "CQDHXRealName"},
                              {10, nullptr},        {11, nullptr}, {12, nullptr}};
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        // Constructing an implementation writes to the log, so lines from the previous row have to
        // go first.
        m_log.clear();
        CRealName realName(c.type);
        if (c.logLine) {
            ASSERT_NE(realName.Implementation(), nullptr);
            // The base constructor runs before the derived one, so its line comes first. Only two
            // lines are compared, which leaves an implementation free to log more. Types 1 and 6
            // share one class and so expect the same pair.
            EXPECT_EQ(m_log.mid(0, 2), (QStringList{QStringLiteral("CRealNameBase"), QLatin1String(c.logLine)}));
            continue;
        }
        EXPECT_EQ(realName.Implementation(), nullptr);
        EXPECT_TRUE(m_log.isEmpty());
        CIdentityInfo info;
        EXPECT_FALSE(realName.Open());
        EXPECT_FALSE(realName.Close());
        // This is the one query that answers true without an implementation: having nothing to
        // watch counts as alive.
        EXPECT_TRUE(realName.CheckAlive());
        EXPECT_EQ(realName.OnRealNameMsg(0, nullptr, 0), 0);
        EXPECT_EQ(realName.OnDeferredUser(1, 0, 0), 0);
        EXPECT_EQ(realName.InvokeRealName(1, nullptr, 0), 0);
        EXPECT_FALSE(realName.IsScanEnabled());
        EXPECT_FALSE(realName.ScanIdentity(2, &info, false));
        EXPECT_FALSE(realName.ScanAndProcess(2));
        EXPECT_FALSE(realName.UploadIdentityPhoto(1, &info, false));
        EXPECT_FALSE(realName.AllowRegister());
        EXPECT_FALSE(realName.AllowActivation());
        EXPECT_FALSE(realName.IsScanRequired());
        EXPECT_FALSE(realName.IsCardMenuEnabled());
        EXPECT_FALSE(realName.IsDeregisterEnabled());
        EXPECT_FALSE(realName.NeedsFocusClick());
        realName.OnCardArrived();
        realName.OnCashierLogin();
        EXPECT_TRUE(m_reader->calls.isEmpty());
    }
}

// Type 4 has no implementation, yet the logout must still be reported. The worker is joined before
// the wait, so the report has to survive the end of the thread that made it; the last part of the
// entry, gui, records the thread on which it was delivered.
TEST_F(RealNameBase, LogoutReportFromAWorkerReachesTheServerOnTheGuiThreadWithoutAnImplementation)
{
    CRealName realName(4);
    std::thread worker([&] { realName.ReportLogout(QStringLiteral("A-07"), QStringLiteral("10.0.0.7"), 1001); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return !m_logouts.isEmpty(); }));
    EXPECT_EQ(m_logouts, QStringList{QStringLiteral("A-07/10.0.0.7/1001/gui")});
}

TEST_F(RealNameBase, TheReaderOpensOnlyWhenOursAndClosesOnlyWhenOpened)
{
    // One row per outcome: reader not ours, opened, and failed to open. An Init result of 1 is
    // success and 49 a failure, after which neither SetRecvWnd nor Close may follow.
    struct Case {
        int useOurReader;
        uint32_t initResult;
        QStringList calls;
        bool open;
    };
    const Case cases[] = {
        {0, 1, {}, false},
        {1, 1, {QStringLiteral("Init 0"), QStringLiteral("SetRecvWnd 77"), QStringLiteral("Close")}, true},
        {1, 49, {QStringLiteral("Init 0")}, false},
    };
    for (const Case& c : cases) {
        // Gives each row its own number in a failure message: 1, 101 and 149.
        SCOPED_TRACE(c.initResult + 100 * c.useOurReader);
        m_settings->SetUseOurReader(c.useOurReader);
        m_reader->calls.clear();
        m_reader->initResult = c.initResult;
        m_log.clear();
        CNoneRealName none;
        // Open answers true in all three rows, so its result says nothing about the reader;
        // IsReaderOpen does.
        EXPECT_TRUE(none.Open());
        EXPECT_EQ(none.IsReaderOpen(), c.open);
        EXPECT_TRUE(none.Close());
        EXPECT_EQ(m_reader->calls, c.calls);
        EXPECT_EQ(m_log.contains(QStringLiteral("Can't open the reader! wInit Return = 49")), c.initResult == 49);
    }
}

// The helper is started with -I by Open and with -U by Close, both times with the cafe's domain
// and id in front. The first block runs before the file is listed and shows that a missing helper
// does not make either call fail.
TEST_F(RealNameBase, VumoRunsWithTheCafeWhenPresentAndOpenCloseStillSucceedWithout)
{
    const QString vumo = m_dir.path() + QStringLiteral("/NomiBin/Vumo");
    {
        CNoneRealName none;
        EXPECT_TRUE(none.Open());
        EXPECT_TRUE(none.Close());
        EXPECT_TRUE(m_programs->started.isEmpty());
    }
    m_programs->files.insert(vumo);
    CNoneRealName none;
    none.Open();
    none.Close();
    const QString cafe = QStringLiteral("-DID%1 -RNT%2").arg(m_netBar->GetDomainId()).arg(m_netBar->GetNetBarId());
    EXPECT_EQ(m_programs->started,
              (QStringList{QStringLiteral("Vumo ") + cafe + QStringLiteral(" -I"), QStringLiteral("Vumo ") + cafe + QStringLiteral(" -U")}));
}

TEST_F(RealNameBase, HelperProgramsStartOnlyWhileTheirMutexIsAbsent)
{
    CQDHXRealName qdhx;
    CNoneRealName none;
    EXPECT_TRUE(none.CheckAlive());
    EXPECT_TRUE(m_programs->started.isEmpty()) << "type 0 starts nothing";

    EXPECT_TRUE(qdhx.CheckAlive());
    EXPECT_EQ(m_programs->started, (QStringList{QStringLiteral("Ostrel"), QStringLiteral("CorvanneAuditProxy")}));
    // Both stand-ins run: nothing more.
    m_programs->mutexes = {kOstrelMutex, kAuditProxyMutex};
    // The earlier starts are dropped so that an empty list proves that this check started nothing.
    m_programs->started.clear();
    EXPECT_TRUE(qdhx.CheckAlive());
    EXPECT_TRUE(m_programs->started.isEmpty());
    // The proxy ended: only it is started again.
    m_programs->mutexes.erase(kAuditProxyMutex);
    EXPECT_TRUE(qdhx.CheckAlive());
    EXPECT_EQ(m_programs->started, QStringList{QStringLiteral("CorvanneAuditProxy")});
}

TEST_F(RealNameBase, TheFirstLoginMessageReachesTheOutChannelBeforeOpen)
{
    QList<int> received;
    CDataXCallbackReceiver outside([&](int appId, int msg, int, int, const char*, quint32) {
        // Packs both numbers into one: 1201 stands for application id 1 and message 201.
        received << appId * 1000 + msg;
        return 1;
    });
    // The receiving end has to exist before the login call, or the message would have nowhere to
    // arrive.
    ASSERT_EQ(outside.Create(m_outChannel, 4096, 10000), 1);
    CRealName realName(0);
    realName.OnCashierLogin(); // the login dialog calls it before the frame opens the implementation
    ASSERT_TRUE(waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received, QList<int>{1201});
}

namespace {
// Replaces the three record handlers with ones that note the message and keep a copy of the
// record. Each returns its message number minus 100, so 102 gives 2, and the sender can tell from
// the result which handler ran.
class RecordingRecords : public CNoneRealName {
public:
    QList<int> messages;
    QByteArray last;
    int OnDataMessage101(const char* r) override { return record(101, r); }
    int OnDataMessage102(const char* r) override { return record(102, r); }
    int OnDataMessage103(const char* r) override { return record(103, r); }

private:
    int record(int msg, const char* r)
    {
        messages << msg;
        // Copies the full record length instead of stopping at a zero byte, because a record is
        // binary. The handler gets no length, so the caller must have checked the size already.
        last = QByteArray(r, kRealNameRecordSize);
        return msg - 100;
    }
};
} // namespace

TEST_F(RealNameBase, RecordsOfTheOutsideProgramsReachTheirHandlersAndShortOnesAreRefused)
{
    RecordingRecords impl;
    impl.Open();
    ASSERT_TRUE(impl.IsReceiverCreated());
    CDataXMSender sender;
    sender.Create(2, m_inChannel, 4096, 10000);
    QByteArray record(kRealNameRecordSize, 'r');
    // A first byte unlike the rest lets the comparison notice a record that arrives shifted.
    record[0] = 'x';
    EXPECT_EQ(sender.SendData(101, 0, 0, record.constData(), quint32(record.size())), 1);
    EXPECT_EQ(sender.SendData(102, 0, 0, record.constData(), quint32(record.size())), 2);
    EXPECT_EQ(sender.SendData(103, 0, 0, record.constData(), quint32(record.size())), 3);
    // Message 104 has no handler here and gives 0, the same answer as a refused record.
    EXPECT_EQ(sender.SendData(104, 0, 0, record.constData(), quint32(record.size())), 0);
    EXPECT_EQ(impl.messages, (QList<int>{101, 102, 103}));
    EXPECT_EQ(impl.last, record);
    m_log.clear();
    // 313 bytes count as too short, so the record is dropped before a handler could read past its
    // end. The message count stays at three.
    EXPECT_EQ(sender.SendData(101, 0, 0, record.constData(), 313), 0);
    EXPECT_EQ(impl.messages.size(), 3);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Real-name message 101 with 313 bytes ignored")));
}

TEST_F(RealNameBase, AnInChannelHeldElsewhereIsLoggedAndOpeningGoesOn)
{
    // Occupies the incoming channel name for the whole test, so the implementation's own receiver
    // cannot be created. Open must still succeed, only without incoming records.
    CDataXCallbackReceiver other([](int, int, int, int, const char*, quint32) { return 0; });
    ASSERT_EQ(other.Create(m_inChannel, 4096, 10000), 1);
    CNoneRealName none;
    EXPECT_TRUE(none.Open());
    EXPECT_FALSE(none.IsReceiverCreated());
    EXPECT_TRUE(m_log.contains(QStringLiteral("Create DataXReceiver failed")));
}

// Programs at both ends meet by channel name, so changing either constant would cut off the
// outside programs.
TEST_F(RealNameBase, TheProgramUsesTheFixedChannelNames)
{
    EXPECT_EQ(kRealNameInChannel, QStringLiteral("FC96DB2B-5188-4419-883F-DAB7D412555B"));
    EXPECT_EQ(kRealNameOutChannel, QStringLiteral("3EA34B24-A23C-4c78-9B68-F66545913299"));
    EXPECT_TRUE(ProgramRealNameEdges(m_dir.path()).inChannel.isEmpty());
    EXPECT_TRUE(ProgramRealNameEdges(m_dir.path()).outChannel.isEmpty());
}

TEST_F(RealNameBase, TheSeamsForwardToTheFacadeAndGiveTheNullResultsWithoutOne)
{
    // Two ways of having nothing are covered: a facade of type 7, which has no implementation, and
    // a getter that returns no facade at all. Both must give the null results.
    CRealName none(7);
    FrameRealNameFacade frame([&] { return &none; });
    EXPECT_FALSE(frame.Open());
    EXPECT_TRUE(frame.CheckAlive());
    CashierRealNameLink link([]() -> CRealName* { return nullptr; });
    EXPECT_FALSE(link.AllowActivation());
    EXPECT_EQ(link.InvokeRealName(100, QStringLiteral("A1"), 0), 0);

    CRealName qdhx(9);
    FrameRealNameFacade frame9([&] { return &qdhx; });
    EXPECT_TRUE(frame9.Open());
    EXPECT_TRUE(frame9.CheckAlive());
}
