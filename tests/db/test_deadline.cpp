// The database kit's waits for the server, on the tests' server and
// through a forwarder of the test's own (tests/db/cuttingforwarder.h):
// - a link cut at any byte of a wide read's answer or of a write's answer
//   is a failed statement with its reason and a closed connection, and
//   the next connection works;
// - a statement still running near its deadline is ended on the server
//   (1317), all by the deadline, and the connection stays open; the end
//   never reaches the next statement of the session; an answer still
//   coming in at the deadline is cut by it;
// - a server that answers neither the statement nor its end loses the
//   connection, counted as a time-out; a COMMIT whose answer is held while
//   the server answers its end holds the caller no longer than its
//   deadline and costs the connection only;
// - the desk tells a link cut during a statement (the server answering)
//   from a server that does not answer, and keeps the database reachable;
// - a session set-up that is cut or interrupted fails the connect and is
//   not taken for a server that lacks a variable.

#include <gtest/gtest.h>

#include <mysql.h>

#include <QStringList>

#include <chrono>
#include <future>
#include <thread>

#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "platform/db/connectionsettings.h"
#include "cuttingforwarder.h"
#include "dbfixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What a busy machine may add to a call's deadline (a wake-up, a context
// switch): not a bound of the kit.
constexpr auto kLateness = 200ms;

bool isLostLinkError(int number)
{
    return number == 2013 || number == 2006 || number == 2026 || number == 2055 || number == 5013
        || number == 5014;
}

class Deadline : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (dbtest::dataSource().isEmpty())
            return;
        s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_deadline"), true);
        if (!s_db->ok())
            return;
        // A member row with every column filled that has a default.
        s_db->exec(QStringLiteral("insert into member (memberId, serialNum, name, membername) values (?, ?, ?, ?)"),
                   {7, QStringLiteral("00012345"), QStringLiteral("张三"), QStringLiteral("zhangsan")});
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }
    void SetUp() override
    {
        REQUIRE_DATABASE();
        ASSERT_TRUE(s_db->ok()) << s_db->error().toStdString();
    }
    static QString direct() { return s_db->connectionString(); }
    static QString through(const dbtest::CuttingForwarder& forwarder)
    {
        return s_db->connectionString() + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(forwarder.port());
    }
    static int serverPort() { return nomi::platform::parseConnectionString(direct()).port; }

    static dbtest::ScratchDatabase* s_db;
};

dbtest::ScratchDatabase* Deadline::s_db = nullptr;

struct Statement {
    const char* what;
    std::function<bool(CADODatabase&)> run;
};

TEST_F(Deadline, ALinkCutAtAnyByteOfAnAnswerFailsTheStatementWithItsReasonAndClosesTheConnection)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    ASSERT_GT(forwarder.port(), 0);
    // The first connection to the forwarder's "server" opens the kit's side
    // connection there; later ones each add one link.
    CADODatabase first;
    ASSERT_TRUE(first.Open(through(forwarder), 5, 5)) << first.GetErrorDescription().toStdString();

    const Statement statements[] = {
        {"a wide read",
         [](CADODatabase& db) {
             CADORecordset rs(&db);
             return rs.Open(QStringLiteral("select * from member where memberId = ?"), {7}) && !rs.IsEOF();
         }},
        {"a write", [](CADODatabase& db) {
             return db.Execute(QStringLiteral("update member set name = ? where memberId = ?"), {QStringLiteral("李四"), 7});
         }},
        {"a plain read", [](CADODatabase& db) {
             CADORecordset rs(&db);
             return rs.Open(QStringLiteral("select * from member")) && !rs.IsEOF();
         }},
    };
    for (const Statement& statement : statements) {
        // The whole answer's length.
        CADODatabase measured;
        ASSERT_TRUE(measured.Open(through(forwarder), 5, 5));
        const int link = forwarder.linkCount() - 1;
        const long long before = forwarder.serverBytes(link);
        ASSERT_TRUE(statement.run(measured)) << measured.GetErrorDescription().toStdString();
        const long long answer = forwarder.serverBytes(link) - before;
        ASSERT_GT(answer, 10);

        QStringList wrong;
        for (long long cut = 1; cut < answer; cut += cut < 600 ? 1 : 7) {
            CADODatabase db;
            ASSERT_TRUE(db.Open(through(forwarder), 5, 5)) << db.GetErrorDescription().toStdString();
            forwarder.cutAfter(forwarder.linkCount() - 1, cut);
            const bool ran = statement.run(db);
            if (ran || db.IsOpen() || !isLostLinkError(db.GetErrorNumber()) || db.GetTimeoutCount() != 0)
                wrong << QStringLiteral("%1: ran %2, open %3, %4").arg(cut).arg(ran).arg(db.IsOpen()).arg(db.GetErrorReason());
        }
        EXPECT_TRUE(wrong.isEmpty()) << statement.what << " of " << answer << " bytes: "
                                     << wrong.mid(0, 10).join(QStringLiteral("; ")).toStdString();
        // The next connection works.
        CADODatabase next;
        ASSERT_TRUE(next.Open(through(forwarder), 5, 5));
        EXPECT_TRUE(statement.run(next)) << next.GetErrorDescription().toStdString();
    }
}

TEST_F(Deadline, AStatementRunningAtItsDeadlineIsEndedOnTheServerAndTheConnectionStays)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(direct(), 5, 5));
    for (const bool withParameter : {false, true}) {
        SCOPED_TRACE(withParameter ? "prepared" : "text");
        // A machine too busy to carry the end out within its reserve gives
        // the connection up (2013) by the deadline all the same: one end
        // is asked of three tries.
        int ended = 0;
        for (int attempt = 0; attempt < 3 && ended == 0; ++attempt) {
            if (!db.IsOpen())
                ASSERT_TRUE(db.Open(direct(), 5, 5)) << db.GetErrorDescription().toStdString();
            const unsigned timeouts = db.GetTimeoutCount();
            db.SetStatementDeadline(Clock::now() + 700ms);
            const auto started = Clock::now();
            const bool ran = withParameter ? db.Execute(QStringLiteral("select sleep(?)"), {20})
                                           : db.Execute(QStringLiteral("select sleep(20)"));
            const auto took = Clock::now() - started;
            db.SetStatementDeadline({});
            EXPECT_FALSE(ran);
            // Ended a little before the deadline, so that the end is done by it.
            EXPECT_GE(took, 700ms - CADODatabase::EndReserve(700ms) - 50ms);
            EXPECT_LT(took, 700ms + kLateness);
            if (db.GetErrorNumber() == 1317) {
                EXPECT_TRUE(db.IsOpen());
                EXPECT_EQ(db.GetTimeoutCount(), timeouts);
                ++ended;
            } else {
                EXPECT_EQ(db.GetErrorNumber(), 2013) << db.GetErrorReason().toStdString();
                EXPECT_FALSE(db.IsOpen());
            }
        }
        EXPECT_EQ(ended, 1);
        // The connection goes on.
        CADORecordset rs(&db);
        int value = 0;
        ASSERT_TRUE(rs.Open(QStringLiteral("select ?"), {5})) << db.GetErrorDescription().toStdString();
        EXPECT_TRUE(rs.GetFieldValue(0, value));
        EXPECT_EQ(value, 5);
    }
    // Without a deadline, each call gets the statement time-out from its own
    // start (its end carried out, or its connection given up, within it).
    CADODatabase bounded;
    ASSERT_TRUE(bounded.Open(direct(), 5, 1));
    const auto started = Clock::now();
    EXPECT_FALSE(bounded.Execute(QStringLiteral("select sleep(20)")));
    EXPECT_LT(Clock::now() - started, 1s + kLateness);
    if (bounded.GetErrorNumber() != 1317) {
        EXPECT_EQ(bounded.GetErrorNumber(), 2013) << bounded.GetErrorReason().toStdString();
        EXPECT_FALSE(bounded.IsOpen());
        ASSERT_TRUE(bounded.Open(direct(), 5, 1)) << bounded.GetErrorDescription().toStdString();
    }
    EXPECT_TRUE(bounded.Execute(QStringLiteral("select sleep(0.5)"))) << bounded.GetErrorReason().toStdString();
}

TEST_F(Deadline, TheEndOfAStatementNeverReachesTheNextStatementOfTheSession)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(direct(), 5, 5));
    int ended = 0;
    int finished = 0;
    int givenUp = 0;
    // Statements that end just before, at or just after the moment their
    // end is sent.
    const auto endSent = 200ms - CADODatabase::EndReserve(200ms);
    for (int i = 0; i < 40; ++i) {
        const double sleep = std::chrono::duration<double>(endSent - 20ms).count() + 0.001 * i;
        db.SetStatementDeadline(Clock::now() + 200ms);
        if (db.Execute(QStringLiteral("select sleep(?)"), {sleep})) {
            ++finished;
        } else if (db.GetErrorNumber() == 1317) {
            ++ended;
        } else if (!db.IsOpen()) {
            // A machine too busy to answer the end within its reserve: the
            // connection is given up (as the kit must), and the case says
            // nothing of the next statement; a new one goes on (opened
            // outside the spent deadline, which bounds a connect too).
            ++givenUp;
            db.SetStatementDeadline({});
            ASSERT_TRUE(db.Open(direct(), 5, 5)) << db.GetErrorDescription().toStdString();
        } else {
            ADD_FAILURE() << "sleep " << sleep << ": " << db.GetErrorReason().toStdString();
        }
        ASSERT_TRUE(db.IsOpen());
        db.SetStatementDeadline({});
        // The next statement runs whole.
        CADORecordset rs(&db);
        QString text;
        ASSERT_TRUE(rs.Open(QStringLiteral("select sleep(0.02), ?"), {i})) << "after sleep " << sleep << ": "
                                                                         << db.GetErrorReason().toStdString();
        EXPECT_TRUE(rs.GetFieldValue(1, text));
        EXPECT_EQ(text, QString::number(i));
    }
    EXPECT_GT(ended, 0);
    EXPECT_GT(finished, 0);
    EXPECT_LT(givenUp, 10) << ended << " ended, " << finished << " finished";
}

TEST_F(Deadline, AServerThatAnswersNeitherTheStatementNorItsEndLosesTheConnectionAsATimeOut)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    CADODatabase db;
    ASSERT_TRUE(db.Open(through(forwarder), 5, 5)) << db.GetErrorDescription().toStdString();
    forwarder.holdAll(true);
    db.SetStatementDeadline(Clock::now() + 500ms);
    const auto started = Clock::now();
    EXPECT_FALSE(db.Execute(QStringLiteral("select 1")));
    const auto took = Clock::now() - started;
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetTimeoutCount(), 1u);
    EXPECT_LT(took, 500ms + kLateness);
    forwarder.holdAll(false);
    // The server answers again: a new connection (and a new side
    // connection, the old one having been given up) works, its statement
    // ended on the server at its deadline. A machine too busy to carry the
    // end within its reserve gives that connection up (the rule above); the
    // case asks for one end carried out in three tries.
    int ended = 0;
    for (int attempt = 0; attempt < 3 && ended == 0; ++attempt) {
        CADODatabase next;
        ASSERT_TRUE(next.Open(through(forwarder), 5, 5)) << next.GetErrorDescription().toStdString();
        next.SetStatementDeadline(Clock::now() + 700ms);
        EXPECT_FALSE(next.Execute(QStringLiteral("select sleep(20)")));
        if (next.GetErrorNumber() == 1317) {
            EXPECT_TRUE(next.IsOpen());
            ++ended;
        } else {
            EXPECT_FALSE(next.IsOpen()) << next.GetErrorReason().toStdString();
        }
    }
    EXPECT_EQ(ended, 1);
}

TEST_F(Deadline, ACommitWithoutAnAnswerIsNotKnown)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    CADODatabase db;
    // Its link comes first; the side connection's follows.
    const int link = forwarder.linkCount();
    ASSERT_TRUE(db.Open(through(forwarder), 5, 5));
    ASSERT_TRUE(db.BeginTrans());
    ASSERT_TRUE(db.Execute(QStringLiteral("update member set sex = ? where memberId = ?"), {1, 7}));
    forwarder.cutAfter(link, 0);
    EXPECT_FALSE(db.CommitTrans());
    EXPECT_TRUE(db.LastCommitOutcomeUnknown());
    EXPECT_FALSE(db.IsOpen());

    CADODatabase fine;
    ASSERT_TRUE(fine.Open(direct(), 5, 5));
    ASSERT_TRUE(fine.BeginTrans());
    ASSERT_TRUE(fine.CommitTrans());
    EXPECT_FALSE(fine.LastCommitOutcomeUnknown());
}

// The COMMIT reaches the server, which carries it out, and its answer is
// held; the server answers the end of it on the side connection: the call
// gives up by its deadline (the end's time inside it, not after), the
// outcome is not known, and only the connection is lost, not the server.
TEST_F(Deadline, ACommitWhoseAnswerIsHeldEndsByItsDeadlineAndCostsTheConnectionOnly)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    CADODatabase db;
    ASSERT_TRUE(db.Open(through(forwarder), 5, 5));
    ASSERT_TRUE(db.BeginTrans());
    ASSERT_TRUE(db.Execute(QStringLiteral("update member set sex = ? where memberId = ?"), {2, 7}));
    forwarder.stallWhenClientSends(std::string("\x03" "COMMIT"), 0ms,
                                   dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers);
    const auto deadline = Clock::now() + 1s;
    db.SetStatementDeadline(deadline);
    EXPECT_FALSE(db.CommitTrans());
    EXPECT_LT(Clock::now() - deadline, kLateness);
    EXPECT_EQ(forwarder.stalls(), 1);
    EXPECT_TRUE(db.LastCommitOutcomeUnknown());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(db.GetTimeoutCount(), 0u);
    EXPECT_EQ(db.GetGivenUpCount(), 1u);
    EXPECT_EQ(s_db->scalar(QStringLiteral("select sex from member where memberId = 7")), QStringLiteral("2"));
}

// An answer that keeps coming, a few bytes at a time, long past the
// deadline (a slow link): the call ends by its deadline all the same, as
// for an answer that never comes, whether the rows come as text or as a
// prepared statement's.
TEST_F(Deadline, AnAnswerStillComingInAtItsDeadlineIsCutByIt)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    // 100 kB at 2 kB every 20 ms: a second's answer; the server's own are
    // long sent.
    forwarder.trickleAnswers(2000, 20ms);
    for (const bool withParameter : {false, true}) {
        SCOPED_TRACE(withParameter ? "prepared" : "text");
        CADODatabase db;
        ASSERT_TRUE(db.Open(through(forwarder), 5, 5)) << db.GetErrorDescription().toStdString();
        const auto deadline = Clock::now() + 500ms;
        db.SetStatementDeadline(deadline);
        CADORecordset rs(&db);
        EXPECT_FALSE(withParameter ? rs.Open(QStringLiteral("select repeat('x', ?)"), {100000})
                                   : rs.Open(QStringLiteral("select repeat('x', 100000)")));
        EXPECT_LT(Clock::now() - deadline, kLateness);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_TRUE(db.LastErrorWasNoAnswer()) << db.GetErrorReason().toStdString();
    }
}

// Through the desk's DAL: a link cut while the server carries the
// statement out is a lost link (LinkLost), a statement whose answer the
// server ended but never came is one the server did not answer in time
// (Unreachable); neither declares the database away (unless the machine is
// too busy to carry the end's answer in time: then the worker finds the
// server again), and the next call is answered.
TEST_F(Deadline, ALinkCutDuringAStatementIsToldApartFromAServerThatDoesNotAnswer)
{
    dbtest::CuttingForwarder forwarder(serverPort());
    CNomiDAL dal(through(forwarder));
    dal.SetStatementTimeout(1);
    ASSERT_TRUE(dal.ExecuteSQL(QStringLiteral("do 0"))) << CNomiDAL::LastError().toStdString();
    struct Case {
        const char* what;
        dbtest::CuttingForwarder::AfterStall after;
        int failure;
    };
    const Case cases[] = {
        {"cut as the server answers", dbtest::CuttingForwarder::AfterStall::DeliverAndCut, CNomiDAL::LinkLost},
        {"the answer held", dbtest::CuttingForwarder::AfterStall::DeliverAndHoldAnswers, CNomiDAL::Unreachable},
    };
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "select 'marker-" + std::to_string(++marker) + "'";
        forwarder.stallWhenClientSends(text, 0ms, c.after);
        EXPECT_FALSE(dal.ExecuteSQL(QString::fromStdString(text)));
        EXPECT_EQ(forwarder.stalls(), 1);
        EXPECT_EQ(CNomiDAL::LastFailure(), c.failure) << CNomiDAL::LastError().toStdString();
        if (c.failure == CNomiDAL::Unreachable && dal.GetDBState() != CNomiDAL::DBReachable) {
            // A machine too busy to carry even the end's answer within the
            // call's reserve: the server did not answer in time, which the
            // desk counts as away until its worker finds it answering.
            EXPECT_TRUE(dbtest::waitFor([&] { return dal.GetDBState() == CNomiDAL::DBReachable; }, 10s));
        }
        EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
        EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("do 1"))) << CNomiDAL::LastError().toStdString();
    }
}

// The bytes the server sends for a connect (its greeting and its log-in's
// answer), learnt with the library itself.
long long connectBytes(dbtest::CuttingForwarder& forwarder, const QString& connectionString)
{
    const nomi::platform::ConnectionSettings s = nomi::platform::parseConnectionString(connectionString);
    MYSQL* mysql = mysql_init(nullptr);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const int link = forwarder.linkCount();
    const bool ok = mysql_real_connect(mysql, "127.0.0.1", s.user.toUtf8().constData(), s.password.toUtf8().constData(),
                                       s.database.toUtf8().constData(), unsigned(forwarder.port()), nullptr, 0)
        != nullptr;
    const long long bytes = ok ? forwarder.serverBytes(link) : -1;
    mysql_close(mysql);
    return bytes;
}

TEST_F(Deadline, ASetUpCutOrInterruptedFailsTheConnectAndIsNotTakenForAMissingVariable)
{
    std::mutex mutex;
    QStringList notes;
    CADODatabase::SetNoticeHandler([&](const QString& text) {
        std::lock_guard lock(mutex);
        notes << text;
    });
    dbtest::CuttingForwarder forwarder(serverPort());
    {
        // The side connection to this "server" is made first.
        CADODatabase first;
        ASSERT_TRUE(first.Open(through(forwarder), 5, 5));
    }
    const long long greeting = connectBytes(forwarder, through(forwarder));
    ASSERT_GT(greeting, 0);

    // Cut right after the log-in, and at a few bytes into the set-up's
    // answers.
    for (const long long extra : {0LL, 5LL, 11LL, 40LL}) {
        forwarder.cutNewLinksAt(greeting + extra);
        CADODatabase db;
        EXPECT_FALSE(db.Open(through(forwarder), 5, 5)) << extra;
        EXPECT_FALSE(db.IsOpen());
        EXPECT_TRUE(isLostLinkError(db.GetErrorNumber())) << extra << ": " << db.GetErrorReason().toStdString();
    }
    forwarder.cutNewLinksAt(-1);

    // Held after the log-in, and interrupted from another thread.
    forwarder.holdNewLinksAt(greeting);
    CADODatabase db;
    auto opened = std::async(std::launch::async, [&] { return db.Open(through(forwarder), 5, 5); });
    std::this_thread::sleep_for(300ms);
    const auto interrupted = Clock::now();
    db.Interrupt();
    ASSERT_EQ(opened.wait_for(2s), std::future_status::ready);
    EXPECT_LT(Clock::now() - interrupted, 700ms);
    EXPECT_FALSE(opened.get());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(db.GetErrorDescription().contains(QStringLiteral("interrupted"))) << db.GetErrorDescription().toStdString();
    forwarder.holdNewLinksAt(-1);

    CADODatabase::SetNoticeHandler({});
    std::lock_guard lock(mutex);
    for (const QString& note : notes)
        EXPECT_FALSE(note.contains(QStringLiteral("lacks"))) << note.toStdString();
}

}  // namespace
