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
//   its deadline: an end that the side connection cannot carry out within
//   the call's reserve (a busy machine) costs that call's connection.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include <QStringList>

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

// Late statements on `db`, each `span` from its deadline, until the server
// ends one (1317, the connection kept), at most three. An end that a busy
// machine cannot carry out within the call's reserve costs the connection
// (given up, 2013, by the deadline all the same), which the next try opens
// again: the case asks for an end carried out, not for the first one.
::testing::AssertionResult endsALateStatement(CADODatabase& db, Clock::duration span)
{
    QStringList givenUp;
    for (int attempt = 0; attempt < 3; ++attempt) {
        db.SetStatementDeadline({});
        if (!db.IsOpen() && !db.Open(deskConnection(), 5, 5))
            return ::testing::AssertionFailure() << "no connection: " << db.GetErrorDescription().toStdString();
        const auto deadline = Clock::now() + span;
        db.SetStatementDeadline(deadline);
        const bool ran = db.Execute(QStringLiteral("select sleep(20)"));
        const auto late = Clock::now() - deadline;
        db.SetStatementDeadline({});
        if (ran)
            return ::testing::AssertionFailure() << "the statement ran to its end";
        if (late >= kLateness)
            return ::testing::AssertionFailure()
                << std::chrono::duration_cast<std::chrono::milliseconds>(late).count() << " ms past its deadline";
        if (db.GetErrorNumber() == 1317) {
            if (!db.IsOpen())
                return ::testing::AssertionFailure() << "ended, and its connection closed";
            return ::testing::AssertionSuccess();
        }
        if (db.GetErrorNumber() != 2013 || db.IsOpen())
            return ::testing::AssertionFailure() << db.GetErrorNumber() << ": " << db.GetErrorReason().toStdString();
        givenUp << db.GetErrorReason();
    }
    return ::testing::AssertionFailure() << "no end carried out in three tries: "
                                         << givenUp.join(QStringLiteral("; ")).toStdString();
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
    // (A busy machine may give a try's connection up when its end is not
    // carried out within the reserve: one end of three tries.)
    int endedThere = 0;
    for (int attempt = 0; attempt < 3 && endedThere == 0; ++attempt) {
        EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select sleep(?)"), {20}));
        if (CNomiDAL::LastErrorNumber() == 1317) {
            ++endedThere;
        } else {
            EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::Unreachable) << CNomiDAL::LastError().toStdString();
            // An end whose own answer came late: the server taken as
            // silent until the worker finds it answering.
            EXPECT_TRUE(dbtest::waitFor([&] { return dal.GetDBState() == CNomiDAL::DBReachable; }, kGenerous));
        }
        EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
        EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("do 3"))) << CNomiDAL::LastError().toStdString();
    }
    EXPECT_EQ(endedThere, 1);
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
        EXPECT_TRUE(endsALateStatement(db, 600ms));
    }
}

TEST_F(SideConnection, EndsOfSeveralLateStatementsKeepEachToItsOwnDeadline)
{
    constexpr int kConnections = 4;
    std::vector<std::unique_ptr<CADODatabase>> dbs(kConnections);
    struct Result {
        bool ran = true;
        int error = 0;
        bool open = false;
        unsigned givenUp = 0;
        Clock::duration late{};
    };
    int ended = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (auto& db : dbs) {
            if (db && db->IsOpen())
                continue;
            db = std::make_unique<CADODatabase>();
            ASSERT_TRUE(db->Open(deskConnection(), 5, 5)) << db->GetErrorDescription().toStdString();
        }
        std::vector<std::future<Result>> results;
        for (auto& db : dbs) {
            CADODatabase* conn = db.get();
            results.push_back(std::async(std::launch::async, [conn] {
                const auto deadline = Clock::now() + 700ms;
                conn->SetStatementDeadline(deadline);
                const unsigned givenUp = conn->GetGivenUpCount();
                Result r;
                r.ran = conn->Execute(QStringLiteral("select sleep(20)"));
                r.late = Clock::now() - deadline;
                r.error = conn->GetErrorNumber();
                r.open = conn->IsOpen();
                r.givenUp = conn->GetGivenUpCount() - givenUp;
                conn->SetStatementDeadline({});
                return r;
            }));
        }
        for (std::future<Result>& f : results) {
            const Result r = f.get();
            EXPECT_FALSE(r.ran);
            // Every call, its end included, keeps to its own deadline.
            EXPECT_LT(r.late, kLateness);
            if (r.error == 1317) {
                // Ended on the server in time: the connection stays.
                EXPECT_TRUE(r.open);
                ++ended;
            } else {
                // An end that could not be carried out within the call's
                // reserve (the ends before it on the side connection took
                // it, on a busy machine) costs that connection: given up.
                EXPECT_EQ(r.error, 2013);
                EXPECT_FALSE(r.open);
                EXPECT_EQ(r.givenUp, 1u);
            }
        }
    }
    // The ends are carried out, not all given up.
    EXPECT_GT(ended, 0);
}
