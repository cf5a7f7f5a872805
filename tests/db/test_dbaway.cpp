// The café's database server hanging with the desk's connections open (a
// server stopped with SIGSTOP: its sockets stay open, nothing answers), on
// a throw-away MariaDB server of this test's own and the real client
// library: a cashier's read fails within the statement bound, the next
// caller fails at once, the hook tells the change once each way, a DAL goes
// away in a few seconds, and a row of the journal waits and lands once the
// server answers again. A caller never connects on its own thread, and the
// worker opens every connection again once the server answers. Beside it:
// a long read on a DAL of its own; a row behind another session's lock
// (which the server ends itself) and a statement longer than the bound
// (which the desk ends on the server at the deadline), each that row's
// fault; a statement the desk gave up on, which never lands; and the
// server refusing the desk for how it is set up (a wrong password, a
// missing right or database, an unknown host).
//
// Times are checked only as generous upper bounds (a 2 s bound asserted as
// under 10 s), for a loaded machine.

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/actiondeadline.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "core/util/workfolder.h"
#include "dbfixture.h"
#include "platform/db/adorecordset.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>

namespace {

using namespace nomi::center;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBoundSeconds = 2;
constexpr auto kGenerous = 10s;
constexpr auto kAtOnce = 1s;

struct Desktop : IDesktop {
    QStringList boxes;
    void MsgBox(const QString& text) override { boxes << text; }
    bool OpenUrl(const QString&) override { return false; }
    void SetClipboardText(const QString&) override {}
    bool SetLocalTime(const QDateTime&) override { return false; }
};

using Stopped = dbtest::StoppedServer;

// The changes of the DB state told to the hook.
struct StateChanges {
    std::mutex mutex;
    std::vector<std::pair<int, int>> seen;
    CNomiDAL::StateHook hook()
    {
        return [this](int before, int now) {
            std::lock_guard lock(mutex);
            seen.emplace_back(before, now);
        };
    }
    std::vector<std::pair<int, int>> get()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

using dbtest::waitFor;

CCreditedInfo credit(int refNo)
{
    CCreditedInfo row;
    row.creditDate = QStringLiteral("2026-12-14 10:00:00");
    row.netBarId = 12345;
    row.refNo = refNo;
    row.serialNo = refNo;
    row.memberId = 1001;
    row.creditAmount = 1000 * refNo;
    row.operatorName = QStringLiteral("alice");
    return row;
}

class DatabaseAway : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (dbtest::driverPath().isEmpty()) {
            s_problem = QStringLiteral("MariaDB ODBC driver not found");
            return;
        }
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/away-db"), QStringLiteral("away"));
        s_problem = s_server->prepare();
        if (!s_problem.isEmpty())
            return;
        // With its grant tables, as a café's server: users and passwords.
        if (!s_server->start(true)) {
            s_problem = QStringLiteral("the throw-away server did not start");
            return;
        }
        // The café's tables in a database of their own.
        s_connection = s_server->connectionStringTo(QStringLiteral("nomi_away"));
        s_problem = s_server->makeDatabase(QStringLiteral("nomi_away"));
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_problem.isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST(s_problem.toStdString());
        ASSERT_TRUE(m_work.isValid());
        nomi::core::setWorkFolder(m_work.path());
        nomi::core::setDbLogSink([](const QString&, quint32) {});
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    }
    void TearDown() override
    {
        setCashierNeighbours({});
        setCurrentCashier(nullptr);
        setCenterLogSink({}, {});
        nomi::core::setDbLogSink({});
    }

    // A DAL on the café's database with a short bound, its connections open.
    static std::unique_ptr<CNomiDAL> warmDal()
    {
        auto dal = std::make_unique<CNomiDAL>(s_connection);
        dal->SetLoginTimeout(5);
        dal->SetStatementTimeout(kBoundSeconds);
        dal->SetReconnectInterval(200ms);
        CADODBConnInfo* a = nullptr;
        CADODBConnInfo* b = nullptr;
        EXPECT_TRUE(dal->GetDBConnInfo(a, true));
        EXPECT_TRUE(dal->GetDBConnInfo(b, true));
        if (a)
            a->Release();
        if (b)
            b->Release();
        return dal;
    }

    static QString credits()
    {
        CADODatabase cafe;
        if (!cafe.Open(s_connection))
            return cafe.GetErrorDescription();
        CADORecordset rs(&cafe);
        QString rows;
        if (!rs.Open(QStringLiteral("select group_concat(refNo order by refNo) from credited")))
            return cafe.GetErrorDescription();
        rs.GetFieldValue(0, rows);
        return rows;
    }

    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_problem;
    static inline QString s_connection;
    QTemporaryDir m_work;
};

TEST_F(DatabaseAway, AHungServerCostsOneBoundThenFailsAtOnceAndTheJournalLandsOnceItAnswers)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    StateChanges changes;
    dal->SetStateHook(changes.hook());
    CashierContext ctx;
    ctx.dal = dal.get();
    setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
    auto desktop = std::make_shared<Desktop>();
    CashierNeighbours n;
    n.desktop = desktop;
    setCashierNeighbours(n);
    CPendingRows::SetUnreachablePause(0ms);

    EXPECT_TRUE(CPendingRows::StoreCredited(credit(1)));
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("nothing"));
    // Only a round trip, to warm the connection: the row need not exist.
    static_cast<void>(dal->GetSystemConfig(item));
    ASSERT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
    // A second desk's DAL, warm too, whose end is timed while the server hangs.
    std::unique_ptr<CNomiDAL> other = warmDal();

    Stopped stopped(s_server->pid());
    ASSERT_TRUE(stopped.ok());

    // The cashier's read: the statement waits its bound, no longer.
    auto started = Clock::now();
    EXPECT_FALSE(dal->GetSystemConfig(item));
    EXPECT_LT(Clock::now() - started, kGenerous);
    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBUnreachable);

    // Every next caller fails at once, whichever way it asks.
    started = Clock::now();
    EXPECT_FALSE(dal->GetSystemConfig(item));
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::Unreachable);
    CADODBConnInfo* info = nullptr;
    auto noConnection = [&info](bool got) {
        if (info)
            info->Release();
        return !got;
    };
    EXPECT_TRUE(noConnection(dal->GetDBConnInfo(info, true)));
    EXPECT_TRUE(noConnection(dal->GetDBConnInfo(info, false)));
    EXPECT_TRUE(noConnection(dal->GetOpenDBConnInfo(info)));
    EXPECT_FALSE(dal->ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_LT(Clock::now() - started, kAtOnce);

    // A row of work the center did: kept, without a wait.
    started = Clock::now();
    EXPECT_FALSE(CPendingRows::StoreCredited(credit(2)));
    EXPECT_LT(Clock::now() - started, kAtOnce);
    EXPECT_EQ(CPendingRows::Count(), 1);
    // Nothing lands while the server hangs, however often the journal looks.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CPendingRows::Complete(), 1);

    // The other desk meets the hang and goes away with its worker looking
    // for the server: in a few seconds.
    EXPECT_FALSE(other->ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(other->GetDBState(), CNomiDAL::DBUnreachable);
    started = Clock::now();
    other.reset();
    EXPECT_LT(Clock::now() - started, kGenerous);

    // Once the server answers again the worker finds it and the journal's
    // next look lands the row.
    stopped.resume();
    EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable; }, 30s));
    EXPECT_TRUE(waitFor([&] { return CPendingRows::Complete() == 0; }, 30s));
    EXPECT_EQ(credits(), QStringLiteral("1,2"));
    EXPECT_TRUE(dal->ExecuteSQL(QStringLiteral("select 1")));

    // Told once each way, however many calls failed.
    const std::vector<std::pair<int, int>> expected{{CNomiDAL::DBReachable, CNomiDAL::DBUnreachable},
                                                    {CNomiDAL::DBUnreachable, CNomiDAL::DBReachable}};
    EXPECT_EQ(changes.get(), expected);

    // The end of a DAL whose server hangs right now, its worker in a connect.
    Stopped again(s_server->pid());
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(dal->GetSystemConfig(item));
    EXPECT_TRUE(waitFor([&] { return dal->GetInUseCount() > 0; }, 5s));
    setCurrentCashier(nullptr);
    started = Clock::now();
    dal.reset();
    EXPECT_LT(Clock::now() - started, kGenerous);
}

TEST_F(DatabaseAway, TheOpenGetterLeavesEveryCheckToTheWorkerWhichNotesTheHang)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    dal->SetProbeIdleTime(std::chrono::hours(1));
    CADODBConnInfo* info = nullptr;
    ASSERT_TRUE(dal->GetOpenDBConnInfo(info));
    info->Release();
    // Another connection lost its link: each open one is due for a check.
    dal->NoteLinkLost();

    Stopped stopped(s_server->pid());
    ASSERT_TRUE(stopped.ok());
    // The check would wait the bound: this thread does not make it.
    const auto started = Clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dal->GetOpenDBConnInfo(info));
    EXPECT_LT(Clock::now() - started, kAtOnce);
    // The worker's check finds no answer, and the state says so.
    EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBUnreachable; }, kGenerous));

    stopped.resume();
    EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable; }, 30s));
    EXPECT_TRUE(waitFor([&] {
        CADODBConnInfo* good = nullptr;
        if (!dal->GetOpenDBConnInfo(good))
            return false;
        good->Release();
        return true;
    }, 10s));
}

TEST_F(DatabaseAway, ALongReadRunsOnADalOfItsOwnWithItsOwnBound)
{
    CNomiDAL dal(s_connection);
    dal.SetStatementTimeout(1);
    dal.SetReconnectInterval(200ms);
    StateChanges changes;
    dal.SetStateHook(changes.hook());
    const std::shared_ptr<CNomiDAL> reads = dal.NewLongReadDAL(30s);
    EXPECT_EQ(reads->GetStatementTimeout(), 30);
    EXPECT_EQ(reads->GetCount(), 1u);

    // Longer than the program's bound: fine on its own DAL (which its own
    // worker connects), and the program's state is not touched.
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();
    EXPECT_TRUE(reads->ExecuteSQL(QStringLiteral("select sleep(2)")));
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);

    // The same read on the program's DAL is ended on the server at the
    // bound (1317, the desk's KILL QUERY): that read's fault, not an outage.
    // A machine too busy to carry the end out within its reserve gives the
    // connection up instead, by the bound all the same (and one whose end's
    // own answer comes late takes the server as silent until the worker
    // finds it again): one end is asked of three tries.
    int ended = 0;
    for (int attempt = 0; attempt < 3 && ended == 0; ++attempt) {
        const std::size_t changesBefore = changes.get().size();
        const auto started = Clock::now();
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select sleep(4)")));
        EXPECT_LT(Clock::now() - started, 1s + 500ms);
        if (CNomiDAL::LastErrorNumber() != 1317) {
            EXPECT_NE(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure) << CNomiDAL::LastError().toStdString();
            ASSERT_TRUE(dbtest::waitFor([&] { return dal.GetDBState() == CNomiDAL::DBReachable; }, 10s));
            continue;
        }
        ++ended;
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure);
        // Told as the action's time used up, not as the server's own fault.
        EXPECT_EQ(CNomiDAL::LastError(), QLatin1String(nomi::core::db::kActionTimeUsedUpError));
        EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
        EXPECT_EQ(changes.get().size(), changesBefore);
    }
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    const std::pair<int, int> firstUse{CNomiDAL::DBNotProbed, CNomiDAL::DBReachable};
    ASSERT_FALSE(changes.get().empty());
    EXPECT_EQ(changes.get().front(), firstUse);
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
}

// What a cashier's action meets on a server that hangs: one bound, once per
// outage, never a connect on the caller's thread; at once while the outage
// lasts; the worker opens every connection again once the server answers,
// and the action works.
TEST_F(DatabaseAway, EveryCallFailsWithinTheBoundOncePerOutageWithoutConnectingAndWorksAfter)
{
    CCheckOutInfo checkOut;
    checkOut.checkOutTime = QStringLiteral("2026-12-14 10:00:00");
    checkOut.SerialNum = QStringLiteral("T0001");
    checkOut.MemberId = 1001;
    checkOut.TerminalId = QStringLiteral("PC01");
    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("V-AWAY");
    voucher.netBarId = 12345;
    voucher.storeId = 1;
    voucher.payType = 1;
    voucher.retailType = 1;
    voucher.userId = QStringLiteral("alice");
    voucher.voucherTime = QStringLiteral("2026-12-14 10:00:00");
    CRetailDetailInfo line;
    line.voucherNo = voucher.voucherNo;
    line.commodityCode = QStringLiteral("C001");
    line.quantity = 1;
    line.price = 300;
    line.amount = 300;
    CMemberBalanceInfo member;
    member.memberId = 1001;
    member.serailNum = QStringLiteral("T0001");
    member.username = QStringLiteral("bob");

    struct Call {
        const char* name;
        std::function<bool(CNomiDAL&)> run;
    };
    const std::vector<Call> calls{
        {"DeleteLastUserInfo", [](CNomiDAL& dal) { return dal.DeleteLastUserInfo(1001); }},
        {"GetCheckOutInfo",
         [](CNomiDAL& dal) {
             QList<CCheckOutInfo> rows;
             return dal.GetCheckOutInfo(rows);
         }},
        {"AddRetailOnce", [&](CNomiDAL& dal) { return dal.AddRetailOnce(voucher, {line}); }},
        {"SaveMember", [&](CNomiDAL& dal) { return dal.SaveMember(member); }},
    };

    {
        // The desk's own tables (CheckOutInfo) on top of the base ones.
        CNomiDAL schema(s_connection);
        CUpdateDBThread update(&schema, QStringLiteral("nomi_away"));
        ASSERT_TRUE(update.Start(0));
        update.Wait();
    }
    std::unique_ptr<CNomiDAL> dal = warmDal();
    CNomiDAL::ClearLastError();
    ASSERT_TRUE(dal->AddCheckOutInfo(checkOut)) << CNomiDAL::LastError().toStdString();
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();
        {
            Stopped stopped(s_server->pid());
            ASSERT_TRUE(stopped.ok());
            auto started = Clock::now();
            EXPECT_FALSE(call.run(*dal));
            EXPECT_LT(Clock::now() - started, kGenerous);
            EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBUnreachable);
            EXPECT_EQ(dal->GetOutageKind(), CNomiDAL::Unreachable);
            started = Clock::now();
            EXPECT_FALSE(call.run(*dal));
            EXPECT_LT(Clock::now() - started, kAtOnce);
            EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::Unreachable);
        }
        EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable; }, 30s));
        EXPECT_TRUE(waitFor([&] { return dal->GetOpenCount() == dal->GetCount(); }, 10s));
        EXPECT_TRUE(call.run(*dal)) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    }
}

// The fault found on the desk: the pool's one open connection busy on
// another thread as the server stops, a cashier's action finds only a
// closed one. It waits for an open one no longer than the bound (here the
// busy statement's), never connecting itself (which would wait the login
// time-out, set long here).
TEST_F(DatabaseAway, ACallerFindingOnlyABusyConnectionWaitsNoLongerThanTheBound)
{
    auto dal = std::make_unique<CNomiDAL>(s_connection);
    dal->SetLoginTimeout(30);
    dal->SetStatementTimeout(kBoundSeconds);
    dal->SetReconnectInterval(200ms);
    ASSERT_TRUE(dal->ExecuteSQL(QStringLiteral("select 1")));
    ASSERT_EQ(dal->GetOpenCount(), 1u);
    CADODBConnInfo* busy = nullptr;
    ASSERT_TRUE(dal->GetDBConnInfo(busy, true));

    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();
    {
        Stopped stopped(s_server->pid());
        ASSERT_TRUE(stopped.ok());
        std::thread other([busy] {
            busy->GetConn()->Execute(QStringLiteral("select 1"));
            busy->Release();
        });
        const auto started = Clock::now();
        EXPECT_FALSE(dal->DeleteLastUserInfo(1001));
        EXPECT_LT(Clock::now() - started, kGenerous);
        other.join();
        EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBUnreachable);
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::Unreachable);
    }
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    // Both connections open again, the one never used before included.
    EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable; }, 30s));
    EXPECT_TRUE(waitFor([&] { return dal->GetOpenCount() == 2u; }, 10s));
    EXPECT_TRUE(dal->DeleteLastUserInfo(1001)) << CNomiDAL::LastError().toStdString();
}

// The race behind the test above, made to happen every time: the server
// answers again while the worker is inside the connect it makes for a
// waiting caller, after that caller gave up and the busy statement timed
// out (the state away). The connect that succeeds is a way back like any
// other: the state turns reachable and every connection the outage closed
// opens again. The session given up on is gone from the server (the KILL
// the desk sent at the deadline, read once the server runs again, or the
// worker's end of it), and its write never lands.
TEST_F(DatabaseAway, TheServerAnsweringInsideTheWorkersConnectEndsTheOutageInFull)
{
    std::atomic<bool> busyDone{false};
    std::atomic<int> connects{0};
    const qint64 pid = s_server->pid();
    auto dal = std::make_unique<CNomiDAL>(s_connection);
    dal->SetLoginTimeout(30);
    dal->SetStatementTimeout(kBoundSeconds);
    dal->SetReconnectInterval(200ms);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("ResumedKey"));
    item.SetKeyValue1(1);
    ASSERT_TRUE(dal->SetSystemConfig(item, 1)) << CNomiDAL::LastError().toStdString();
    ASSERT_EQ(dal->GetOpenCount(), 1u);
    CADODBConnInfo* busy = nullptr;
    ASSERT_TRUE(dal->GetDBConnInfo(busy, true));
    const CADODatabase::ServerSession session = busy->GetConn()->GetServerSession();
    ASSERT_NE(session.threadId, 0u);

    CNomiDAL* raw = dal.get();
    dal->SetConnectHook([&connects, &busyDone, raw, pid] {
        if (connects.fetch_add(1) != 0)
            return;
        // The first connect is the waiting caller's: it waits until the
        // state is away and the busy statement given up on, then the
        // server runs again.
        waitFor([&] { return raw->GetDBState() == CNomiDAL::DBUnreachable && busyDone.load(); }, 30s);
        ::kill(pid_t(pid), SIGCONT);
    });
    const auto started = Clock::now();
    {
        Stopped stopped(pid);
        ASSERT_TRUE(stopped.ok());
        std::thread other([busy, &busyDone, &item] {
            busy->GetConn()->Execute(
                QStringLiteral("update systemconfig set keyValue1 = keyValue1 + 1 + sleep(?) * 0 where keyString = ?"),
                {kBoundSeconds + 5, item.GetKeyString()});
            busy->Release();
            busyDone = true;
        });
        EXPECT_FALSE(dal->DeleteLastUserInfo(1001));
        other.join();
        EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable; }, 30s));
        EXPECT_TRUE(waitFor([&] { return dal->GetOpenCount() == 2u; }, 10s)) << dal->GetOpenCount();
    }
    EXPECT_GE(connects.load(), 2);
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(s_server->connectionString())) << admin.GetErrorDescription().toStdString();
    EXPECT_TRUE(waitFor([&] {
        CADORecordset rs(&admin);
        int sessions = -1;
        return rs.Open(QStringLiteral("select count(*) from information_schema.processlist where id = ?"),
                       {qint64(session.threadId)})
               && rs.GetFieldValue(0, sessions) && sessions == 0;
    }, 10s));

    // Past the time the update would have ended on its own: it never landed.
    std::this_thread::sleep_until(started + std::chrono::seconds(kBoundSeconds + 7));
    CSystemConfigItem stored;
    stored.SetKeyString(item.GetKeyString());
    ASSERT_TRUE(dal->GetSystemConfig(stored)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(stored.GetKeyValue1(), 1);
    dal->SetConnectHook(nullptr);
}

// One deadline per cashier's action: the wait for a connection and the
// statement that follows share the statement bound (the default 5 s here),
// so that a live server whose two connections are busy costs the cashier
// the bound once. The statement started late gets what is left of it: it
// fails within the bound, whichever end comes first (the desk's at the
// deadline, 1317; the server's lock wait, 1205, behind another session's
// row lock; or no connection free before the deadline), which depends on
// how the machine schedules the other callers. Both ways a live server
// keeps the connections and the change does not land: long statements,
// and lock waits behind another session's row lock (the cashier then
// updates that row too).
//
// What the desk promises of a busy server: a statement the desk ended at
// its deadline, the server answering the end, is a passing fault, and the
// server stays reachable. A server that answers neither the statement nor
// the desk's end of it within the bound (a machine so loaded that the
// server's answer to the end comes later) is given up on (2013) and
// counts as away for the desk, as a hung one would: within the bound the
// desk cannot tell them apart, and the GUI thread waits no longer. Either
// way it is reachable again by itself as soon as it answers (the worker's
// way back), with its connections, and nothing was stored.
TEST_F(DatabaseAway, ACashiersActionOnABusyLiveServerEndsWithinOneBound)
{
    constexpr auto kBound = std::chrono::seconds(CADODBConnPool::kDefaultStatementTimeout);
    constexpr auto kMargin = 500ms;
    auto dal = std::make_unique<CNomiDAL>(s_connection);
    dal->SetLoginTimeout(5);
    ASSERT_EQ(dal->GetStatementTimeout(), CADODBConnPool::kDefaultStatementTimeout);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("DeadlineKey"));
    item.SetKeyValue1(1);
    ASSERT_TRUE(dal->SetSystemConfig(item, 1)) << CNomiDAL::LastError().toStdString();
    {
        CADODBConnInfo* a = nullptr;
        CADODBConnInfo* b = nullptr;
        ASSERT_TRUE(dal->GetDBConnInfo(a, true));
        ASSERT_TRUE(dal->GetDBConnInfo(b, true));
        a->Release();
        b->Release();
    }
    const QString update = QStringLiteral("update systemconfig set keyValue1 = ? where keyString = ?");

    struct Case {
        const char* what;
        QString statement;
        SqlParams params;
        bool lockHeld;
    };
    const Case cases[] = {
        {"slow statements", QStringLiteral("select sleep(?)"), {20}, false},
        {"lock waits", update, {2, item.GetKeyString()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CADODatabase holder;
        if (c.lockHeld) {
            ASSERT_TRUE(holder.Open(s_connection)) << holder.GetErrorDescription().toStdString();
            ASSERT_TRUE(holder.BeginTrans());
            CADORecordset rs(&holder);
            ASSERT_TRUE(rs.Open(QStringLiteral("select * from systemconfig where keyString = ? for update"),
                                {item.GetKeyString()}));
        }
        // Both connections busy for other callers.
        std::vector<std::thread> others;
        for (int i = 0; i < 2; ++i)
            others.emplace_back([&dal, &c] { dal->ExecuteSQL(c.statement, c.params); });
        EXPECT_TRUE(waitFor([&] { return dal->GetInUseCount() == 2u; }, 5s));
        std::this_thread::sleep_for(300ms);

        // The cashier's own statement, as slow as theirs.
        const auto started = Clock::now();
        EXPECT_FALSE(dal->ExecuteSQL(c.statement, c.params));
        const auto took = Clock::now() - started;
        EXPECT_LT(took, kBound + kMargin) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        // One of the bounded ends: the desk's end of the statement or of
        // the wait for a connection (told as the action's time used up),
        // or the server's end of a lock wait (only where a lock is held):
        // a passing fault. Or, the server answering not even the end in
        // time, the statement given up on: a server not answering.
        const int number = CNomiDAL::LastErrorNumber();
        const bool timeUsedUp = CNomiDAL::LastError() == QLatin1String(nomi::core::db::kActionTimeUsedUpError);
        const bool givenUp = number == 2013 && CNomiDAL::LastFailure() == CNomiDAL::Unreachable;
        EXPECT_TRUE(timeUsedUp || (c.lockHeld && number == 1205) || givenUp)
            << number << " " << CNomiDAL::LastError().toStdString();
        if (!givenUp) {
            EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure);
        }
        for (std::thread& t : others)
            t.join();
        // The desk finds the server again by itself (where a statement
        // given up on took it for away), with both its connections.
        EXPECT_TRUE(waitFor([&] { return dal->GetDBState() == CNomiDAL::DBReachable && dal->GetOpenCount() == 2u; },
                            15s))
            << dal->GetDBState() << " " << dal->GetOpenCount();
        if (c.lockHeld) {
            ASSERT_TRUE(holder.RollbackTrans());
        }
    }
    // None of the updates behind the lock landed.
    CSystemConfigItem stored;
    stored.SetKeyString(item.GetKeyString());
    ASSERT_TRUE(dal->GetSystemConfig(stored)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(stored.GetKeyValue1(), 1);
    // The connections given back: their next statement has the whole bound.
    EXPECT_TRUE(dal->ExecuteSQL(QStringLiteral("select sleep(?)"), {2})) << CNomiDAL::LastError().toStdString();
}

// Every session of the desk waits for another session's row lock no
// longer than the desk's lock wait (its bound less two seconds), so that no
// session holds a row's turn longer than a cashier's action waits for it:
// the pool's, one opened again after its session was ended on the server,
// and a long read's (which waits for a table's lock within its own bound).
TEST_F(DatabaseAway, EverySessionOfTheDeskCarriesTheDesksRowLockWait)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    const std::shared_ptr<CNomiDAL> reads = dal->NewLongReadDAL(120s);
    // "<row lock wait>|<table lock wait>" of each session of the DAL (all
    // held at once), by session id.
    const auto waits = [](CNomiDAL& of) {
        std::map<QString, QString> sessions;
        std::vector<CADODBConnInfo*> held;
        for (unsigned i = 0; i < of.GetCount(); ++i) {
            CADODBConnInfo* info = nullptr;
            if (!of.GetDBConnInfo(info, true))
                break;
            held.push_back(info);
            CADORecordset rs(info->GetConn());
            QString id;
            QString text;
            if (rs.Open(QStringLiteral("select connection_id(), concat_ws('|', @@session.innodb_lock_wait_timeout, "
                                       "@@session.lock_wait_timeout)"))
                && !rs.IsEOF() && rs.GetFieldValue(0, id) && rs.GetFieldValue(1, text))
                sessions[id] = text;
        }
        for (CADODBConnInfo* info : held)
            info->Release();
        return sessions;
    };
    const QString desk = QString::number(std::max(1, kBoundSeconds - 2));
    const std::map<QString, QString> before = waits(*dal);
    ASSERT_EQ(before.size(), 2u);
    for (const auto& [id, text] : before)
        EXPECT_EQ(text, desk + u'|' + desk);
    const std::map<QString, QString> longRead = waits(*reads);
    ASSERT_EQ(longRead.size(), 1u);
    EXPECT_EQ(longRead.begin()->second, desk + QStringLiteral("|118"));

    // Both sessions of the pool ended on the server: the sessions the
    // worker opens again carry it too.
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(s_server->connectionString())) << admin.GetErrorDescription().toStdString();
    for (const auto& [id, text] : before)
        ASSERT_TRUE(admin.Execute(QStringLiteral("kill %1").arg(id.toLongLong()))) << admin.GetErrorDescription().toStdString();
    std::map<QString, QString> after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = waits(*dal);
            if (after.size() != 2u)
                return false;
            for (const auto& [id, text] : after) {
                if (before.count(id))
                    return false;
            }
            return true;
        },
        10s));
    for (const auto& [id, text] : after)
        EXPECT_EQ(text, desk + u'|' + desk);
}

// A row behind another session's lock, which the server ends itself before
// the desk's bound (1205), and a statement longer than the bound, which the
// desk ends on the server at the deadline (1317), fail as that row's fault;
// the connection stays open, the state reachable, other statements go on
// meanwhile, and the failed write never lands.
TEST_F(DatabaseAway, ALockOrALongStatementIsTheRowsFaultNotAnOutage)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    StateChanges changes;
    dal->SetStateHook(changes.hook());
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("LockedKey"));
    item.SetKeyValue1(1);
    ASSERT_TRUE(dal->SetSystemConfig(item, 1)) << CNomiDAL::LastError().toStdString();

    // Another session holds the row's lock longer than the bound.
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(s_connection)) << holder.GetErrorDescription().toStdString();
    ASSERT_TRUE(holder.BeginTrans());
    {
        CADORecordset rs(&holder);
        ASSERT_TRUE(rs.Open(QStringLiteral("select * from systemconfig where keyString = ? for update"),
                            {item.GetKeyString()}));
    }
    struct Outcome {
        bool done = true;
        int failure = CNomiDAL::NoFailure;
        int number = 0;
        Clock::duration took{};
    };
    auto update = std::async(std::launch::async, [&] {
        Outcome o;
        const auto started = Clock::now();
        CSystemConfigItem changed = item;
        changed.SetKeyValue1(2);
        o.done = dal->SetSystemConfig(changed, 1);
        o.took = Clock::now() - started;
        o.failure = CNomiDAL::LastFailure();
        o.number = CNomiDAL::LastErrorNumber();
        return o;
    });
    // The other connection works meanwhile.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(dal->ExecuteSQL(QStringLiteral("select 1"))) << CNomiDAL::LastError().toStdString();
    const Outcome locked = update.get();
    EXPECT_FALSE(locked.done);
    EXPECT_EQ(locked.failure, CNomiDAL::TransientFailure);
    EXPECT_EQ(locked.number, 1205);
    EXPECT_LT(locked.took, std::chrono::seconds(kBoundSeconds) + 2s);

    // A statement longer than the bound.
    EXPECT_FALSE(dal->ExecuteSQL(QStringLiteral("select sleep(?)"), {kBoundSeconds + 3}));
    EXPECT_EQ(CNomiDAL::LastErrorNumber(), 1317) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure);

    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
    EXPECT_EQ(dal->GetOpenCount(), 2u);
    EXPECT_TRUE(changes.get().empty());
    // The lock goes: the update the desk was told failed is not there.
    ASSERT_TRUE(holder.RollbackTrans());
    std::this_thread::sleep_for(500ms);
    CSystemConfigItem stored;
    stored.SetKeyString(item.GetKeyString());
    ASSERT_TRUE(dal->GetSystemConfig(stored));
    EXPECT_EQ(stored.GetKeyValue1(), 1);
}

// A write the desk gave up on at the deadline on a live server is ended on
// the server there and then (1317): the statement no longer runs, the
// connection stays open and the state reachable, and the write reported
// failed never lands, also past the time it would have ended on its own.
TEST_F(DatabaseAway, AStatementTheDeskGaveUpOnIsEndedOnTheServer)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    StateChanges changes;
    dal->SetStateHook(changes.hook());
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("AbandonedKey"));
    item.SetKeyValue1(1);
    ASSERT_TRUE(dal->SetSystemConfig(item, 1)) << CNomiDAL::LastError().toStdString();

    const auto started = Clock::now();
    EXPECT_FALSE(dal->ExecuteSQL(
        QStringLiteral("update systemconfig set keyValue1 = keyValue1 + 1 + sleep(?) * 0 where keyString = ?"),
        {kBoundSeconds + 5, item.GetKeyString()}));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(kBoundSeconds) + 2s);
    EXPECT_EQ(CNomiDAL::LastErrorNumber(), 1317) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure);
    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
    EXPECT_EQ(dal->GetOpenCount(), 2u);
    EXPECT_TRUE(changes.get().empty());

    // The server runs it no more (the pattern, a bound value, is not in the
    // text of the statement that looks).
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(s_server->connectionString())) << admin.GetErrorDescription().toStdString();
    CADORecordset running(&admin);
    ASSERT_TRUE(running.Open(QStringLiteral("select count(*) from information_schema.processlist where info like ?"),
                             {QStringLiteral("%keyValue1 + 1 + sleep%")}))
        << admin.GetErrorDescription().toStdString();
    int count = -1;
    running.GetFieldValue(0, count);
    EXPECT_EQ(count, 0);

    // Past the time the statement would have ended on its own.
    std::this_thread::sleep_until(started + std::chrono::seconds(kBoundSeconds + 6));
    CSystemConfigItem stored;
    stored.SetKeyString(item.GetKeyString());
    ASSERT_TRUE(dal->GetSystemConfig(stored));
    EXPECT_EQ(stored.GetKeyValue1(), 1);
}

// The server refuses the desk for how it is set up: told as that (MisSet,
// the server's number and words), not as a database away; every call fails
// at once, the worker keeps trying, and the state turns reachable once the
// owner mends it. The reason is logged once for each change.
TEST_F(DatabaseAway, ASetUpFaultIsToldWithTheServersReasonUntilItIsMended)
{
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(s_server->connectionString())) << admin.GetErrorDescription().toStdString();
    for (const char* statement :
         {"drop user if exists 'desk'@'%'", "create user 'desk'@'%' identified by 'old-secret'"})
        ASSERT_TRUE(admin.Execute(QLatin1String(statement))) << admin.GetErrorDescription().toStdString();
    auto as = [](QString connection, const QString& user, const QString& password) {
        return connection.replace(QStringLiteral("USER=root;"),
                                  QStringLiteral("USER=%1;PASSWORD=%2;").arg(user, password));
    };
    QString unknownHost = s_connection;
    unknownHost.replace(QStringLiteral("SERVER=127.0.0.1;"), QStringLiteral("SERVER=no-such-host.invalid;"));
    QString missingDatabase = s_connection;
    missingDatabase.replace(QStringLiteral("DATABASE=nomi_away;"), QStringLiteral("DATABASE=nomi_missing;"));

    struct Case {
        const char* what;
        QString connection;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"a wrong password", as(s_connection, QStringLiteral("desk"), QStringLiteral("new-secret")), "[1045] "},
        {"no right on the database", as(s_connection, QStringLiteral("desk"), QStringLiteral("old-secret")),
         "[1044] "},
        {"a missing database", missingDatabase, "[1049] "},
        {"an unknown host", unknownHost, "[2005] "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNomiDAL dal(c.connection);
        dal.SetLoginTimeout(5);
        dal.SetStatementTimeout(kBoundSeconds);
        dal.SetReconnectInterval(100ms);
        const auto started = Clock::now();
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
        EXPECT_LT(Clock::now() - started, kGenerous);
        EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBUnreachable);
        EXPECT_EQ(dal.GetOutageKind(), CNomiDAL::MisSet);
        EXPECT_TRUE(dal.GetOutageReason().startsWith(QLatin1String(c.reason))) << dal.GetOutageReason().toStdString();
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::MisSet);
        EXPECT_EQ(CNomiDAL::LastError(), dal.GetOutageReason());
        const auto again = Clock::now();
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
        EXPECT_LT(Clock::now() - again, kAtOnce);
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::MisSet);
    }

    // Mended step by step while the worker keeps trying: the password (the
    // reason changes to the missing right), then the right.
    nomi::core::setDbLogSink({});
    dbtest::LogCapture log;
    CNomiDAL dal(as(s_connection, QStringLiteral("desk"), QStringLiteral("new-secret")));
    dal.SetLoginTimeout(5);
    dal.SetStatementTimeout(kBoundSeconds);
    dal.SetReconnectInterval(100ms);
    StateChanges changes;
    dal.SetStateHook(changes.hook());
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(admin.Execute(QStringLiteral("alter user 'desk'@'%' identified by 'new-secret'")));
    EXPECT_TRUE(waitFor([&] { return dal.GetOutageReason().startsWith(QLatin1String("[1044] ")); }, 10s))
        << dal.GetOutageReason().toStdString();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(admin.Execute(QStringLiteral("grant all on nomi_away.* to 'desk'@'%'")));
    EXPECT_TRUE(waitFor([&] { return dal.GetDBState() == CNomiDAL::DBReachable; }, 10s));
    EXPECT_EQ(dal.GetOutageKind(), CNomiDAL::NoFailure);
    EXPECT_EQ(dal.GetOutageReason(), QString());
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1"))) << CNomiDAL::LastError().toStdString();
    const std::vector<std::pair<int, int>> expected{{CNomiDAL::DBNotProbed, CNomiDAL::DBUnreachable},
                                                    {CNomiDAL::DBUnreachable, CNomiDAL::DBUnreachable},
                                                    {CNomiDAL::DBUnreachable, CNomiDAL::DBReachable}};
    EXPECT_EQ(changes.get(), expected);
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.filter(QStringLiteral("[1045] ")).size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("[1044] ")).size(), 1) << lines.join(u'\n').toStdString();
    ASSERT_TRUE(admin.Execute(QStringLiteral("drop user 'desk'@'%'")));
}

// A long read nobody waits for any more ends at once when its connection
// is interrupted, on a server that does not answer, and its DAL opens no
// more.
TEST_F(DatabaseAway, AnInterruptedReadEndsAtOnceOnAHungServer)
{
    // A server of its own with its grant tables, as a café's: it names each
    // connection's client port, by which the connection's socket is found.
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/interrupt-db"), QStringLiteral("intr"));
    ASSERT_EQ(server.prepare(), QString());
    ASSERT_TRUE(server.start(true));
    CNomiDAL reads(server.connectionString(), 1);
    reads.SetStatementTimeout(60);
    reads.SetInterruptible(true);
    ASSERT_TRUE(reads.ExecuteSQL(QStringLiteral("select 1")));

    Stopped stopped(server.pid());
    ASSERT_TRUE(stopped.ok());
    std::atomic<bool> ended{false};
    bool read = true;
    const auto started = Clock::now();
    std::thread worker([&] {
        read = reads.ExecuteSQL(QStringLiteral("select 1"));
        ended = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ended);
    reads.InterruptAll();
    worker.join();
    EXPECT_FALSE(read);
    EXPECT_LT(Clock::now() - started, kGenerous);

    // Interrupted for good: it opens no more, also once the server answers.
    stopped.resume();
    EXPECT_FALSE(reads.ExecuteSQL(QStringLiteral("select 1")));
}

} // namespace
