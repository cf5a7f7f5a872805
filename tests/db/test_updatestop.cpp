// The start-up window's "start now" while the database server hangs (a
// server stopped with SIGSTOP, its connections open) under the update's
// ALTER, on a throw-away MariaDB server of this test's own, offscreen: the
// button answers at once (the window goes on painting), and the update ends
// within a few seconds, its statements ended off the GUI thread.

#include "app/schemaupdatewindow.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "dbfixture.h"
#include "platform/db/adorecordset.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include "../support/programapplication.h"
#include <QApplication>
#include <QPushButton>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// "At once" for the GUI thread beside a hung server: below the shortest
// wait a call on that server could cost it (the statement bound of 2 s set
// below; an end on the side connection is bounded by 4 s), and above what
// a machine busy on every core takes to turn the window's events (seen:
// 709 ms for one turn with a busy loop on each core beside other builds).
constexpr auto kAtOnce = 1500ms;

int argc = 1;
char arg0[] = "db_updatestop";
char* argv[] = {arg0, nullptr};

QApplication& app()
{
    static QApplication* a = new testsupport::ProgramApplication(argc, argv);
    return *a;
}

const QString kDatabase = QStringLiteral("nomi_upstop");

class UpdateStop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (dbtest::driverPath().isEmpty()) {
            s_problem = QStringLiteral("MariaDB ODBC driver not found");
            return;
        }
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/updatestop-db"),
                                               QStringLiteral("upstop"));
        s_problem = s_server->prepare();
        if (!s_problem.isEmpty())
            return;
        if (!s_server->start()) {
            s_problem = QStringLiteral("the throw-away server did not start");
            return;
        }
        s_connection = s_server->connectionStringTo(kDatabase);
        s_problem = s_server->makeDatabase(kDatabase, false);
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
        nomi::core::setDbLogSink([](const QString&, quint32) {});
    }
    void TearDown() override { nomi::core::setDbLogSink({}); }

    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_problem;
    static inline QString s_connection;
};

TEST_F(UpdateStop, StartNowAnswersAtOnceWhileTheServerHangsUnderAnAlter)
{
    app();
    // Nomi's own table of an older layout, which another session reads in an
    // open transaction: the update's ALTER of it waits.
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(s_connection, 10, 120));
    for (const char* sql :
         {"drop table if exists localconsume",
          "create table localconsume (submitTime datetime NOT NULL, netBarId smallint(6) NOT NULL default '0', "
          "refNo int(11) NOT NULL default '0', PRIMARY KEY (submitTime, netBarId, refNo)) ENGINE=InnoDB"})
        ASSERT_TRUE(holder.Execute(QLatin1String(sql))) << holder.GetErrorDescription().toStdString();
    ASSERT_TRUE(holder.BeginTrans());
    {
        CADORecordset rs(&holder);
        ASSERT_TRUE(rs.Open(QStringLiteral("select count(*) from localconsume")));
    }

    CNomiDAL dal(s_connection);
    dal.SetLoginTimeout(5);
    dal.SetStatementTimeout(2);
    CUpdateDBThread update(&dal, kDatabase);
    ASSERT_TRUE(update.Start(0));
    {
        CADODatabase watcher;
        ASSERT_TRUE(watcher.Open(s_connection, 10, 10));
        ASSERT_TRUE(dbtest::waitFor(
            [&] {
                CADORecordset rs(&watcher);
                QString waiting;
                return rs.Open(QStringLiteral("select count(*) from information_schema.processlist where info like "
                                              "'alter table localconsume%'"))
                    && rs.GetFieldValue(0, waiting) && waiting == QStringLiteral("1");
            },
            30s));
    }

    dbtest::StoppedServer hung(s_server->pid());
    ASSERT_TRUE(hung.ok());
    // The window offers to start at once; the cashier presses the button.
    Clock::time_point pressed{};
    Clock::time_point lastLook{};
    Clock::duration longestPause{};
    Clock::duration stopTook{};
    nomi::app::WaitForSchemaUpdate(
        update, 10ms,
        [&] {
            const Clock::time_point asked = Clock::now();
            update.Stop();
            stopTook = Clock::now() - asked;
        },
        0ms,
        [&](nomi::app::SchemaUpdateWindow& window) {
            // From the window's first look on (its making and first paint
            // before it are the window's own start, not a pause).
            const Clock::time_point now = Clock::now();
            if (lastLook != Clock::time_point{})
                longestPause = std::max(longestPause, now - lastLook);
            lastLook = now;
            if (window.IsOffering() && pressed == Clock::time_point{}) {
                pressed = now;
                window.StartButton()->click();
            }
        });
    const Clock::duration ended = Clock::now() - pressed;
    longestPause = std::max(longestPause, Clock::now() - lastLook);
    ASSERT_NE(pressed, Clock::time_point{});
    // The button answered at once, and the window never stopped answering:
    // its events ran every moment until the wait ended.
    EXPECT_LT(stopTook, kAtOnce);
    EXPECT_LT(longestPause, kAtOnce);
    // The update ended within the side connection's bounds, not the ALTER's.
    EXPECT_LT(ended, 15s);
    EXPECT_TRUE(update.WasStopped());
    hung.resume();
    holder.RollbackTrans();
}

} // namespace
