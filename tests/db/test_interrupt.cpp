// Cutting a database call from another thread (CADODatabase::Interrupt)
// and ending its statement on the server (EndStatementOnServer), over TCP
// and over the server's Unix socket, on a throw-away MariaDB server of this
// test's own, stopped with SIGSTOP as a server that hangs with its
// connections open. Times are checked as generous upper bounds, for a
// loaded machine.

#include "dbfixture.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Stopped = dbtest::StoppedServer;

// A call of the connection on a thread of its own.
class Call {
public:
    Call(CADODatabase& db, const QString& sql)
        : m_thread([this, &db, sql] {
              m_result = db.Execute(sql);
              m_ended = true;
          })
    {
    }
    ~Call() { join(); }
    bool ended() const { return m_ended; }
    bool join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    std::atomic<bool> m_ended{false};
    bool m_result = false;
    std::thread m_thread;
};

constexpr int kLongBound = 60;
// "At once": far below the read's bound, with room for a loaded machine.
constexpr auto kAtOnce = 2s;

class Interrupt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/interrupt-sock-db"),
                                               QStringLiteral("isock"));
        s_problem = s_server->prepare();
        if (s_problem.isEmpty() && !s_server->start(true))
            s_problem = QStringLiteral("the throw-away server did not start");
        if (!s_problem.isEmpty())
            return;
        CADODatabase admin;
        CADORecordset rs(&admin);
        QString path;
        if (!admin.Open(s_server->connectionString()) || !rs.Open(QStringLiteral("select @@socket"))
            || !rs.GetFieldValue(0, path) || path.isEmpty())
            s_problem = QStringLiteral("the server names no socket path: ") + admin.GetErrorDescription();
        s_socketPath = path;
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
    }

    static QString overTcp() { return s_server->connectionString(); }
    // Without a host to reach by TCP: the server's Unix socket.
    static QString overUnixSocket()
    {
        return QStringLiteral("SERVER=localhost;SOCKET=%1;USER=root;DATABASE=mysql;").arg(s_socketPath);
    }
    // Whether the server still runs a statement of the session.
    static bool running(unsigned long long threadId)
    {
        CADODatabase admin;
        CADORecordset rs(&admin);
        QString command;
        return admin.Open(overTcp()) && rs.Open(QStringLiteral("select command from information_schema.processlist "
                                                               "where id = ? and command = 'Query'"),
                                                {QVariant(qulonglong(threadId))})
            && !rs.IsEOF();
    }

    static dbtest::ThrowAwayServer* s_server;
    static QString s_problem;
    static QString s_socketPath;
};

dbtest::ThrowAwayServer* Interrupt::s_server = nullptr;
QString Interrupt::s_problem;
QString Interrupt::s_socketPath;

// A read bounded at a minute on a server that hangs ends at once when
// interrupted, over TCP and over the Unix socket alike; another connection
// to the server stays as it is, and the interrupted one opens no more.
TEST_F(Interrupt, AHungReadEndsAtOnceOverTcpAndOverTheUnixSocket)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "over TCP" : "over the Unix socket");
        const QString connection = tcp ? overTcp() : overUnixSocket();
        CADODatabase other;
        ASSERT_TRUE(other.Open(connection, 5, kLongBound)) << other.GetErrorDescription().toStdString();
        CADODatabase db;
        db.SetInterruptible(true);
        ASSERT_TRUE(db.Open(connection, 5, kLongBound)) << db.GetErrorDescription().toStdString();

        Stopped stopped(s_server->pid());
        ASSERT_TRUE(stopped.ok());
        Call read(db, QStringLiteral("select 1"));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(read.ended());
        const auto interrupted = Clock::now();
        std::thread interrupting([&] { EXPECT_TRUE(db.Interrupt()); });
        EXPECT_FALSE(read.join());
        EXPECT_LT(Clock::now() - interrupted, 300ms);
        interrupting.join();
        EXPECT_LT(Clock::now() - interrupted, kAtOnce);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_EQ(db.GetTimeoutCount(), 0u);

        stopped.resume();
        EXPECT_TRUE(other.Execute(QStringLiteral("select 1"))) << other.GetErrorDescription().toStdString();
        // Interrupted for good.
        EXPECT_FALSE(db.Open(connection, 5, kLongBound));
    }
}

// A live server in the middle of a long answer: the call returns at once,
// and the statement ends on the server too rather than running on.
TEST_F(Interrupt, AStreamingReadEndsAtOnceAndItsStatementEndsOnTheServer)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "over TCP" : "over the Unix socket");
        CADODatabase db;
        ASSERT_TRUE(db.Open(tcp ? overTcp() : overUnixSocket(), 5, kLongBound)) << db.GetErrorDescription().toStdString();
        const unsigned long long id = db.GetServerSession().threadId;
        ASSERT_NE(id, 0u);
        Call read(db, QStringLiteral("select a.seq, sleep(0.001) from seq_1_to_1000000000 a"));
        std::this_thread::sleep_for(300ms);
        ASSERT_FALSE(read.ended());
        const auto interrupted = Clock::now();
        EXPECT_TRUE(db.Interrupt());
        EXPECT_FALSE(read.join());
        EXPECT_LT(Clock::now() - interrupted, kAtOnce);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_FALSE(db.Execute(QStringLiteral("select 1")));
        EXPECT_TRUE(dbtest::waitFor([&] { return !running(id); }, 3000ms));
    }
}

// Ended on the server from another thread, the statement fails with the
// server's answer and the connection goes on.
TEST_F(Interrupt, AStatementEndedOnTheServerFailsAndTheConnectionGoesOn)
{
    CADODatabase db;
    ASSERT_TRUE(db.Open(overTcp(), 5, kLongBound)) << db.GetErrorDescription().toStdString();
    const unsigned long long id = db.GetServerSession().threadId;
    ASSERT_NE(id, 0u);
    // Many short sleeps, not one long one: a SLEEP() that is ended returns
    // 1 and its statement may then finish without an error, while the next
    // row finds the statement ended (1317). It is ended only once the
    // server runs it, as a loaded machine may start it late.
    Call read(db, QStringLiteral("select sum(sleep(0.01)) from seq_1_to_3000"));
    ASSERT_TRUE(dbtest::waitFor([&] { return running(id); }, 10000ms));
    const auto asked = Clock::now();
    EXPECT_TRUE(db.EndStatementOnServer());
    read.join();
    EXPECT_LT(Clock::now() - asked, kAtOnce);
    EXPECT_EQ(db.GetErrorNumber(), 1317) << db.GetErrorReason().toStdString();
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(db.Execute(QStringLiteral("select 1"))) << db.GetErrorDescription().toStdString();
}

} // namespace
