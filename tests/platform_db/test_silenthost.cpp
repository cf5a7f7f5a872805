// Connecting to a database host that does not answer: the connect gives up
// within the login time-out with an error that says so, and the getter of
// the GUI thread's frequent reads never connects on its caller's thread,
// leaving the connect to a worker that brings the connection once the
// server answers.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "dbfixture.h"
#include "silenthost.h"

using namespace std::chrono_literals;
using silenthost::SilentHost;

namespace {

// Well under the system's TCP connect time-out (over two minutes), which
// is what an unbounded connect waits.
constexpr auto kGenerousBound = 30s;

template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = kGenerousBound)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class LogLines {
public:
    LogLines()
    {
        nomi::core::setDbLogSink([this](const QString& text, quint32) {
            std::lock_guard lock(m_mutex);
            m_lines << text;
        });
    }
    ~LogLines() { nomi::core::setDbLogSink({}); }
    bool Contains(const QString& part)
    {
        std::lock_guard lock(m_mutex);
        for (const QString& line : m_lines)
            if (line.contains(part))
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

class SilentHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!host.ok())
            SKIP_OR_FAIL_DATABASE_TEST("no loopback listener or no MariaDB driver");
    }
    SilentHost host;
};

// Through a connection string that names the server, and through a data
// source as the café's "DSN=NETBAR;" (where the driver took its own
// unbounded default over the login time-out).
TEST_F(SilentHostTest, ConnectGivesUpWithinTheLoginTimeoutWithAClearError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(host.AddDataSource(QStringLiteral("NOMI_SILENT"), folder.path()));
    for (const QString& connection : {host.connectionString(), QStringLiteral("DSN=NOMI_SILENT;")}) {
        SCOPED_TRACE(connection.toStdString());
        CADODatabase db;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(db.Open(connection, 1));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerousBound);
        EXPECT_FALSE(db.IsOpen());
        EXPECT_TRUE(db.GetErrorDescription().startsWith(QStringLiteral("The database server did not answer within 1 s")))
            << db.GetErrorDescription().toStdString();
    }
}

TEST_F(SilentHostTest, OpenGetterNeverConnectsOnItsThreadWhileTheForcedOneGivesUpInTime)
{
    LogLines log;
    CNomiDAL dal(host.connectionString());
    dal.SetLoginTimeout(1);
    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();

    // No open connection: false at once, the connect left to the worker,
    // which finds the host away.
    CADODBConnInfo* info = nullptr;
    EXPECT_FALSE(dal.GetOpenDBConnInfo(info));
    EXPECT_EQ(info, nullptr);
    ASSERT_TRUE(WaitFor([&] { return dal.GetDBState() == CNomiDAL::DBUnreachable; }));
    EXPECT_TRUE(log.Contains(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB.")));
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(dal.GetOpenDBConnInfo(info));
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    EXPECT_EQ(dal.GetAnswerCount(), 0u);

    // While the host is known away every other caller fails at once too,
    // without a connect of its own: the worker keeps looking.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(dal.GetDBConnInfo(info, true));
    EXPECT_FALSE(dal.GetDBConnInfo(info, false));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);
    // Nothing is left taken once the worker's latest try is over too.
    EXPECT_TRUE(WaitFor([&] { return dal.GetInUseCount() == 0; }));
}

class OpenGetterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("NOMI_DB_DSN").isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST("NOMI_DB_DSN is not set (run through scripts/test)");
    }
    QString dsn() const { return QStringLiteral("DSN=%1;").arg(qEnvironmentVariable("NOMI_DB_DSN")); }
};

TEST_F(OpenGetterTest, TheWorkerBringsTheConnectionOnceTheServerAnswers)
{
    CNomiDAL dal(dsn());
    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();
    CADODBConnInfo* info = nullptr;
    EXPECT_FALSE(dal.GetOpenDBConnInfo(info));
    ASSERT_TRUE(WaitFor([&] { return dal.GetAnswerCount() > 0; }));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);

    ASSERT_TRUE(dal.GetOpenDBConnInfo(info));
    {
        CADORecordset rs(info->GetConn());
        int value = 0;
        EXPECT_TRUE(rs.Open(QStringLiteral("select 41 + ?"), {1}) && rs.GetFieldValue(0, value));
        EXPECT_EQ(value, 42);
    }
    // Both connections in use: false at once, no waiting for a release.
    CADODBConnInfo* other = nullptr;
    ASSERT_TRUE(dal.GetDBConnInfo(other, true));
    CADODBConnInfo* third = nullptr;
    EXPECT_FALSE(dal.GetOpenDBConnInfo(third));
    other->Release();
    info->Release();
    // The forced getter's second connection too was opened by the worker.
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), connects);

    // A connection whose link is gone is not opened again on this thread.
    ASSERT_TRUE(dal.GetOpenDBConnInfo(info));
    dal.NoteLinkLost();
    info->Disconnect();
    info->Release();
    const unsigned before = CADODatabase::ConnectAttemptsOfThisThread();
    for (int i = 0; i < 3; ++i) {
        if (dal.GetOpenDBConnInfo(info))
            info->Release();
    }
    EXPECT_EQ(CADODatabase::ConnectAttemptsOfThisThread(), before);
}

}  // namespace
