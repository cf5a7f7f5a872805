// The DB state through a server that stops and comes back: a throw-away
// MariaDB server of this test's own (its data folder in the test's build
// folder, a free loopback port), stopped and started by the test.

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "dbfixture.h"
#include "throwawayserver.h"

namespace {

TEST(DatabaseRecovery, StateFollowsTheServerGoingAwayAndComingBack)
{
    if (dbtest::driverPath().isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST("MariaDB ODBC driver not found");
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/recovery-db"), QStringLiteral("recovery"));
    const QString problem = server.prepare();
    if (!problem.isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST(problem.toStdString());

    QStringList log;
    std::mutex logMutex;
    nomi::core::setDbLogSink([&](const QString& text, quint32) {
        std::lock_guard lock(logMutex);
        log << text;
    });
    auto logCount = [&] {
        std::lock_guard lock(logMutex);
        return log.count(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB."));
    };

    CNomiDAL dal(server.connectionString());
    dal.SetLoginTimeout(5);
    dal.SetReconnectInterval(std::chrono::milliseconds(100));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBNotProbed);
    // The worker finds the server again; until then every use fails at once.
    auto answersAgain = [&dal] {
        for (int i = 0; i < 300 && dal.GetDBState() != CNomiDAL::DBReachable; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return dal.GetDBState() == CNomiDAL::DBReachable;
    };

    // Not running yet: the first operation logs and fails, and so does the
    // next one, at once.
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBUnreachable);
    EXPECT_EQ(logCount(), 1);
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(logCount(), 1);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(answersAgain());
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select ?"), {1}));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    // Both pooled connections open.
    CADODBConnInfo* a = nullptr;
    CADODBConnInfo* b = nullptr;
    ASSERT_TRUE(dal.GetDBConnInfo(a, true));
    ASSERT_TRUE(dal.GetDBConnInfo(b, true));
    a->Release();
    b->Release();

    server.stop();
    // The open connections find the server gone; within the pool's two
    // connections every operation fails and the state turns unreachable.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1"))) << i;
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBUnreachable);
    CADODBConnInfo* none = nullptr;
    EXPECT_FALSE(dal.GetDBConnInfo(none, false));
    EXPECT_FALSE(dal.GetDBConnInfo(none, true));

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(answersAgain());
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("nothing"));
    EXPECT_FALSE(dal.GetSystemConfig(item));   // the query ran on the new server (no such table): no row
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);

    // A restart while the connections lie unused past the probe time (zero
    // here): the check before use finds the old link gone and opens the
    // connection anew, so the first operation after the restart succeeds.
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    // Both connections open again and the worker done with them: they lie
    // unused when the server restarts.
    ASSERT_TRUE(dbtest::waitFor([&dal] { return dal.GetOpenCount() == 2u && dal.GetInUseCount() == 0u; },
                                std::chrono::seconds(10)));
    dal.SetProbeIdleTime(std::chrono::milliseconds(0));
    const int logged = logCount();
    server.stop();
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_EQ(logCount(), logged);
    server.stop();
    nomi::core::setDbLogSink({});
}

}  // namespace
