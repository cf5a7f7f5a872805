// One deadline for a cashier's action, whatever the server does: an action
// of several DAL calls, each held by another session's lock, ends within
// the bound in all (opened by a scope or by an event handled on the
// application's thread); so does a DAL call run once more after its link
// was lost while it waited, and one that finds both connections in use;
// and one on a server at its connection limit, whose user (no SUPER right)
// gets no connection beside the pool's. A connection held past its
// hand-out (a DAL for long work) keeps each statement's own bound. On a
// throw-away server with grant tables, as a user with rights on the café's
// database alone.
//
// The bound is the pool's statement time-out, 5 s; an action is checked to
// end within 5.5 s.

#include "core/db/actiondeadline.h"
#include "core/db/backgroundread.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "dbfixture.h"
#include "platform/db/adorecordset.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using nomi::core::db::ActionDeadline;
using nomi::core::db::ActionFramedApplication;
using nomi::core::db::ActionScope;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kActionLimit = 5500ms;
constexpr const char* kDatabase = "nomi_deadline";

// The member row a desk writes; its table is held by another session.
CMemberBalanceInfo member()
{
    CMemberBalanceInfo m;
    m.memberId = 1001;
    m.serailNum = QStringLiteral("T0001");
    m.username = QStringLiteral("bob");
    return m;
}

class ActionDeadlineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (dbtest::driverPath().isEmpty()) {
            s_problem = QStringLiteral("MariaDB ODBC driver not found");
            return;
        }
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/deadline-db"),
                                               QStringLiteral("deadline"));
        s_problem = s_server->prepare();
        if (!s_problem.isEmpty())
            return;
        if (!s_server->start(true)) {
            s_problem = QStringLiteral("the throw-away server did not start");
            return;
        }
        s_problem = s_server->makeDatabase(QLatin1String(kDatabase));
        if (!s_problem.isEmpty())
            return;
        CADODatabase admin;
        const QString root = s_server->connectionString();
        const QStringList setUp{
            QStringLiteral("drop user if exists 'desk'@'%'"),
            QStringLiteral("create user 'desk'@'%' identified by 'desk-secret'"),
            // The café's database and nothing else: no SUPER, so no
            // connection beyond the server's limit.
            QStringLiteral("grant all on %1.* to 'desk'@'%'").arg(QLatin1String(kDatabase))};
        if (!admin.Open(root)) {
            s_problem = admin.GetErrorDescription();
            return;
        }
        for (const QString& statement : setUp) {
            if (!admin.Execute(statement)) {
                s_problem = admin.GetErrorDescription();
                return;
            }
        }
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
        nomi::core::setDbLogSink([this](const QString& line, quint32) {
            std::lock_guard lock(m_logMutex);
            m_log << line;
        });
        ASSERT_TRUE(m_admin.Open(rootConnection())) << m_admin.GetErrorDescription().toStdString();
    }
    void TearDown() override
    {
        if (m_admin.IsOpen()) {
            m_admin.Execute(QStringLiteral("unlock tables"));
            m_admin.Execute(QStringLiteral("set global max_connections = 151"));
        }
        nomi::core::setDbLogSink({});
    }

    static QString rootConnection()
    {
        QString connection = s_server->connectionString();
        return connection.replace(QStringLiteral("DATABASE=mysql;"),
                                  QStringLiteral("DATABASE=%1;").arg(QLatin1String(kDatabase)));
    }
    static QString deskConnection()
    {
        return rootConnection().replace(QStringLiteral("USER=root;"),
                                        QStringLiteral("USER=desk;PASSWORD=desk-secret;"));
    }

    // The desk's DAL with the program's bound (or another), both
    // connections open.
    static std::unique_ptr<CNomiDAL> warmDal(int bound = CNomiDAL::kDefaultStatementTimeout)
    {
        auto dal = std::make_unique<CNomiDAL>(deskConnection());
        dal->SetLoginTimeout(5);
        dal->SetStatementTimeout(bound);
        dal->SetReconnectInterval(200ms);
        CADODBConnInfo* a = nullptr;
        CADODBConnInfo* b = nullptr;
        EXPECT_TRUE(dal->GetDBConnInfo(a, true)) << CNomiDAL::LastError().toStdString();
        EXPECT_TRUE(dal->GetDBConnInfo(b, true));
        if (a)
            a->Release();
        if (b)
            b->Release();
        return dal;
    }

    // Another session holds the tables the desk's calls use.
    void holdTables(const QString& tables)
    {
        ASSERT_TRUE(m_admin.Execute(QStringLiteral("lock tables %1").arg(tables)))
            << m_admin.GetErrorDescription().toStdString();
    }

    QStringList log()
    {
        std::lock_guard lock(m_logMutex);
        return m_log;
    }

    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_problem;
    CADODatabase m_admin;
    std::mutex m_logMutex;
    QStringList m_log;
};

// The desk's calls of one action, each held by the lock of another session.
bool severalCalls(CNomiDAL& dal)
{
    bool any = dal.SaveMember(member());
    any = dal.DeleteLastUserInfoByTermId(QStringLiteral("T07")) || any;
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("LocalModeConfig_1"));
    any = dal.GetSystemConfig(item) || any;
    return any;
}

TEST_F(ActionDeadlineTest, SeveralCallsOfOneActionEachHeldByALockEndWithinOneBound)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    ASSERT_EQ(dal->GetStatementTimeout(), 5);
    holdTables(QStringLiteral("member write, lastuser write, systemconfig write"));

    struct Opener {
        const char* name;
        std::function<void(const std::function<void()>&)> run;
    };
    const Opener openers[] = {
        {"a scope",
         [](const std::function<void()>& action) {
             const ActionScope scope;
             action();
         }},
        // The cashier's click: an event handled on the application's thread.
        {"an event",
         [](const std::function<void()>& action) {
             static int argc = 1;
             static char name[] = "test_actiondeadline";
             static char* argv[] = {name, nullptr};
             ActionFramedApplication<QCoreApplication> application(argc, argv);
             QEventLoop loop;
             QTimer::singleShot(0, &application, [&] {
                 action();
                 loop.quit();
             });
             loop.exec();
         }},
    };
    for (const Opener& opener : openers) {
        SCOPED_TRACE(opener.name);
        bool stored = true;
        Clock::duration took{};
        opener.run([&] {
            const auto started = Clock::now();
            stored = severalCalls(*dal);
            took = Clock::now() - started;
        });
        EXPECT_FALSE(stored);
        EXPECT_LT(took, kActionLimit) << std::chrono::duration<double>(took).count() << " s";
        // A lock is a row's fault, not an outage.
        EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
        EXPECT_FALSE(ActionDeadline::IsOpen());
    }

    // The next action has its bound again.
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("unlock tables")));
    const ActionScope next;
    EXPECT_TRUE(dal->SaveMember(member())) << CNomiDAL::LastError().toStdString();
    EXPECT_TRUE(dal->DeleteLastUserInfoByTermId(QStringLiteral("T07")));
}

TEST_F(ActionDeadlineTest, ARunOnceMoreAfterALostLinkIsWithinTheFirstRunsDeadline)
{
    // A longer bound, so that the lost link surely comes before the
    // server's own end of the lock wait.
    constexpr auto kBound = 8s;
    std::unique_ptr<CNomiDAL> dal = warmDal(int(kBound.count()));
    holdTables(QStringLiteral("credited write"));
    // The link of the desk's session waiting for the lock goes after 3 s.
    std::thread cut([] {
        std::this_thread::sleep_for(3s);
        CADODatabase root;
        if (!root.Open(rootConnection()))
            return;
        CADORecordset rs(&root);
        int session = 0;
        if (rs.Open(QStringLiteral("select id from information_schema.processlist where user = 'desk' and state "
                                   "like '%metadata lock%' limit 1"))
            && !rs.IsEOF() && rs.GetFieldValue(0, session))
            root.Execute(QStringLiteral("kill connection %1").arg(session));
    });
    CCreditedInfo row;
    row.creditDate = QStringLiteral("2026-12-14 10:00:00");
    row.netBarId = 12345;
    row.refNo = 7;
    row.serialNo = 7;
    row.memberId = 1001;
    row.creditAmount = 1000;
    row.operatorName = QStringLiteral("alice");

    // No action open: the DAL call is one, its run once more included.
    const auto started = Clock::now();
    EXPECT_FALSE(dal->AddCreditedOnce(row));
    const Clock::duration took = Clock::now() - started;
    cut.join();
    const QStringList lines = log();
    ASSERT_TRUE(lines.filter(QStringLiteral("running it once more")).size() == 1) << lines.join(u'\n').toStdString();
    EXPECT_LT(took, kBound + 500ms) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
}

TEST_F(ActionDeadlineTest, AnActionFindingBothConnectionsInUseEndsWithinOneBound)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    // Two users hold the pool's connections for longer than the bound.
    std::atomic<bool> done{false};
    std::atomic<int> held{0};
    auto holder = [&] {
        CADODBConnInfo* info = nullptr;
        if (!dal->GetDBConnInfo(info, true))
            return;
        ++held;
        while (!done)
            std::this_thread::sleep_for(10ms);
        info->Release();
    };
    std::thread first(holder);
    std::thread second(holder);
    ASSERT_TRUE(dbtest::waitFor([&] { return held == 2; }, 10s));

    bool ran = true;
    Clock::duration took{};
    {
        const ActionScope action;
        const auto started = Clock::now();
        ran = severalCalls(*dal);
        took = Clock::now() - started;
    }
    done = true;
    first.join();
    second.join();
    EXPECT_FALSE(ran);
    EXPECT_LT(took, kActionLimit) << std::chrono::duration<double>(took).count() << " s";
    // The calls after the first were refused for the action's time, and
    // say so: not a database away.
    EXPECT_EQ(CNomiDAL::LastError(), QLatin1String(nomi::core::db::kActionTimeUsedUpError));
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure);
    EXPECT_EQ(nomi::core::ReadFailureText(nomi::core::FailedRead(*dal)), nomi::core::db::ActionTimeUsedUpWords());
    // Busy is not away.
    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
    EXPECT_TRUE(dal->ExecuteSQL(QStringLiteral("select 1")));
}

TEST_F(ActionDeadlineTest, AnActionOnAServerAtItsConnectionLimitEndsWithinOneBound)
{
    std::unique_ptr<CNomiDAL> dal = warmDal();
    holdTables(QStringLiteral("systemconfig write"));
    // The server's smallest limit, filled up: no new connection for a user
    // without SUPER from now on, the desk has only what it opened before.
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("set global max_connections = 10")));
    std::vector<std::unique_ptr<CADODatabase>> others;
    for (;;) {
        auto other = std::make_unique<CADODatabase>();
        if (!other->Open(deskConnection(), 5)) {
            ASSERT_EQ(other->GetErrorNumber(), 1040) << other->GetErrorDescription().toStdString();
            break;
        }
        others.push_back(std::move(other));
        ASSERT_LT(others.size(), 20u);
    }

    bool read = true;
    Clock::duration took{};
    {
        const ActionScope action;
        const auto started = Clock::now();
        CSystemConfigItem item;
        item.SetKeyString(QStringLiteral("LocalModeConfig_1"));
        read = dal->GetSystemConfig(item);
        QList<CSystemConfigItem> others;
        read = dal->GetOtherConfigs(others) || read;
        took = Clock::now() - started;
    }
    EXPECT_FALSE(read);
    EXPECT_LT(took, kActionLimit) << std::chrono::duration<double>(took).count() << " s; the desk's log:\n"
                                  << log().join(u'\n').toStdString();
    EXPECT_EQ(dal->GetDBState(), CNomiDAL::DBReachable);
}

TEST_F(ActionDeadlineTest, AConnectionHeldPastItsHandOutHasEachStatementsOwnBound)
{
    CNomiDAL program(deskConnection());
    program.SetStatementTimeout(2);
    // As the schema update holds its connection for its reads and clean-ups.
    const std::shared_ptr<CNomiDAL> longWork = program.NewLongReadDAL(2s);
    CADODBConnInfo* info = nullptr;
    {
        // Taken inside an action: the connection does not keep its deadline.
        const ActionScope action;
        ASSERT_TRUE(longWork->GetDBConnInfo(info, true)) << CNomiDAL::LastError().toStdString();
    }
    CADODatabase* db = info->GetConn();
    // Past the bound counted from the hand-out, each statement still has
    // its own.
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(db->Execute(QStringLiteral("do sleep(1)"))) << db->GetErrorDescription().toStdString();
    EXPECT_TRUE(db->Execute(QStringLiteral("do sleep(1)"))) << db->GetErrorDescription().toStdString();
    CADORecordset rs(db);
    EXPECT_TRUE(rs.Open(QStringLiteral("select sleep(1)"))) << db->GetErrorDescription().toStdString();
    rs.Close();
    // And the bound holds: a statement longer than it is ended (the
    // server ends a sleep at its limit without an error).
    const auto started = Clock::now();
    static_cast<void>(db->Execute(QStringLiteral("do sleep(4)")));
    EXPECT_LT(Clock::now() - started, 3500ms);
    info->Release();
}

}  // namespace
