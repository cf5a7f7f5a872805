// The side connection that ends late statements lives all day, against the
// tests' server:
// - dropped by the server (KILL CONNECTION of its session as root, as the
//   server's wait_timeout or a restart would), it costs at most the late
//   statement's own connection, never the server's reachability: the
//   statement is ended (1317) or its connection closed, the database stays
//   reachable, and the next call is answered;
// - the kit's keeper finds a dropped one by itself and opens another;
// - the ends of several late statements at once do not queue behind each
//   other beyond their bound, and each call, its end included, keeps to
//   its deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "dbfixture.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Generous for a loaded machine: only for what the kit does in its own
// time, never a bound of the kit.
constexpr auto kGenerous = 20s;
// What a busy machine may add to a call's deadline (a wake-up, a context
// switch), well below the end's half second the kit once spent after it.
constexpr auto kLateness = 200ms;

QString deskConnection()
{
    return QStringLiteral("DSN=%1;").arg(dbtest::dataSource());
}

class SideConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DATABASE();
        ASSERT_TRUE(m_root.Open(dbtest::rootConnectionString(), 5, 5)) << m_root.GetErrorDescription().toStdString();
    }
    void TearDown() override { CADODatabase::SetSideKeepAliveInterval(60s); }

    // Ends the warm side connection's session as the server would drop it.
    CADODatabase::ServerSession dropWarmSide()
    {
        const CADODatabase::ServerSession side = CADODatabase::WarmSideSession(deskConnection());
        EXPECT_NE(side.threadId, 0u);
        EXPECT_TRUE(m_root.Execute(QStringLiteral("kill connection %1").arg(side.threadId)))
            << m_root.GetErrorDescription().toStdString();
        return side;
    }

    CADODatabase m_root;
};

}  // namespace

TEST_F(SideConnection, ADroppedSideConnectionCostsAtMostTheLateStatementsConnectionNeverTheServer)
{
    CNomiDAL dal(deskConnection());
    dal.SetStatementTimeout(2);
    ASSERT_TRUE(dal.ExecuteSQL(QStringLiteral("do 1")));
    ASSERT_TRUE(dbtest::waitFor([] { return CADODatabase::WarmSideSession(deskConnection()).threadId != 0; },
                                kGenerous));
    // The side idles; the keeper does not look at it within the test.
    const CADODatabase::ServerSession dropped = dropWarmSide();

    // A late statement (each connection taken on this thread is an action
    // of its own, bounded by the statement time-out).
    const auto started = Clock::now();
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select sleep(?)"), {20}));
    const auto took = Clock::now() - started;
    EXPECT_LT(took, 2s + kLateness);
    const bool ended = CNomiDAL::LastErrorNumber() == 1317;
    // Ended over a side connection the keeper opened at once, or its
    // connection closed: never the server declared away.
    EXPECT_TRUE(ended || CNomiDAL::LastFailure() == CNomiDAL::Unreachable)
        << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("do 2"))) << CNomiDAL::LastError().toStdString();

    // A warm one again, and the next late statement is ended there with
    // its connection kept.
    ASSERT_TRUE(dbtest::waitFor(
        [&] {
            const auto now = CADODatabase::WarmSideSession(deskConnection());
            return now.threadId != 0 && now.threadId != dropped.threadId;
        },
        kGenerous));
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select sleep(?)"), {20}));
    EXPECT_EQ(CNomiDAL::LastErrorNumber(), 1317) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("do 3")));
}

TEST_F(SideConnection, TheKeeperFindsADroppedSideConnectionAndOpensAnother)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(deskConnection(), 5, 5)) << db.GetErrorDescription().toStdString();
    ASSERT_TRUE(dbtest::waitFor([] { return CADODatabase::WarmSideSession(deskConnection()).threadId != 0; },
                                kGenerous));
    CADODatabase::SetSideKeepAliveInterval(200ms);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const CADODatabase::ServerSession dropped = dropWarmSide();
        // No end needs it: the keeper's own round trip finds it gone.
        ASSERT_TRUE(dbtest::waitFor(
            [&] {
                const auto now = CADODatabase::WarmSideSession(deskConnection());
                return now.threadId != 0 && now.threadId != dropped.threadId;
            },
            kGenerous));
        db.SetStatementDeadline(Clock::now() + 600ms);
        EXPECT_FALSE(db.Execute(QStringLiteral("select sleep(20)")));
        EXPECT_EQ(db.GetErrorNumber(), 1317) << db.GetErrorReason().toStdString();
        EXPECT_TRUE(db.IsOpen());
        db.SetStatementDeadline({});
    }
}

TEST_F(SideConnection, EndsOfSeveralLateStatementsKeepEachToItsOwnDeadline)
{
    constexpr int kConnections = 4;
    std::vector<std::unique_ptr<CADODatabase>> dbs;
    for (int i = 0; i < kConnections; ++i) {
        dbs.push_back(std::make_unique<CADODatabase>());
        ASSERT_TRUE(dbs.back()->Open(deskConnection(), 5, 5)) << dbs.back()->GetErrorDescription().toStdString();
    }
    struct Result {
        bool ran = true;
        int error = 0;
        bool open = false;
        Clock::duration late{};
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::future<Result>> results;
        for (auto& db : dbs) {
            CADODatabase* conn = db.get();
            results.push_back(std::async(std::launch::async, [conn] {
                const auto deadline = Clock::now() + 700ms;
                conn->SetStatementDeadline(deadline);
                Result r;
                r.ran = conn->Execute(QStringLiteral("select sleep(20)"));
                r.late = Clock::now() - deadline;
                r.error = conn->GetErrorNumber();
                r.open = conn->IsOpen();
                conn->SetStatementDeadline({});
                return r;
            }));
        }
        for (std::future<Result>& f : results) {
            const Result r = f.get();
            EXPECT_FALSE(r.ran);
            EXPECT_LT(r.late, kLateness);
            EXPECT_EQ(r.error, 1317);
            EXPECT_TRUE(r.open);
        }
    }
}
