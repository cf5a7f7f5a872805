// A credit after the café's database server restarted: the connection the
// cashier used a moment before is gone, and the credit's row lands all the
// same, without a message to the cashier. On a throw-away MariaDB server of
// this test's own, stopped and started by the test.

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/util/workfolder.h"
#include "dbfixture.h"
#include "platform/db/adorecordset.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

using namespace nomi::center;

struct Desktop : IDesktop {
    QStringList boxes;
    void MsgBox(const QString& text) override { boxes << text; }
    bool OpenUrl(const QString&) override { return false; }
    void SetClipboardText(const QString&) override {}
    bool SetLocalTime(const QDateTime&) override { return false; }
};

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

TEST(PendingRowsRestart, ACreditAfterTheDatabaseRestartedLandsWithoutABox)
{
    if (dbtest::driverPath().isEmpty())
        GTEST_SKIP() << "MariaDB ODBC driver not found";
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/restart-db"), QStringLiteral("restart"));
    const QString problem = server.prepare();
    if (!problem.isEmpty())
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(server.start());

    // The café's tables in a database of their own.
    QString connection = server.connectionString();
    connection.replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=nomi_restart;"));
    {
        CADODatabase admin;
        ASSERT_TRUE(admin.Open(server.connectionString())) << admin.GetErrorDescription().toStdString();
        ASSERT_TRUE(admin.Execute(QStringLiteral("drop database if exists nomi_restart")));
        ASSERT_TRUE(admin.Execute(QStringLiteral("create database nomi_restart character set utf8mb4")));
        CADODatabase cafe;
        ASSERT_TRUE(cafe.Open(connection));
        for (const QString& statement : dbtest::baseSchemaStatements()) {
            // The driver sets the connection's character set itself.
            if (!statement.startsWith(QLatin1String("SET NAMES"), Qt::CaseInsensitive))
                ASSERT_TRUE(cafe.Execute(statement)) << cafe.GetErrorDescription().toStdString();
        }
    }

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    nomi::core::setWorkFolder(work.path());
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
    CNomiDAL dal(connection);
    dal.SetLoginTimeout(5);
    CashierContext ctx;
    ctx.dal = &dal;
    setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
    auto desktop = std::make_shared<Desktop>();
    CashierNeighbours n;
    n.desktop = desktop;
    setCashierNeighbours(n);

    EXPECT_TRUE(CPendingRows::StoreCredited(credit(1)));
    server.stop();
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(CPendingRows::StoreCredited(credit(2)));
    EXPECT_EQ(desktop->boxes, QStringList());
    EXPECT_EQ(CPendingRows::Count(), 0);
    {
        CADODatabase cafe;
        ASSERT_TRUE(cafe.Open(connection));
        CADORecordset rs(&cafe);
        QString rows;
        ASSERT_TRUE(rs.Open(QStringLiteral("select group_concat(concat(refNo, ':', creditAmount) order by refNo) "
                                           "from credited")));
        ASSERT_TRUE(rs.GetFieldValue(0, rows));
        EXPECT_EQ(rows, QStringLiteral("1:1000,2:2000"));
    }

    setCashierNeighbours({});
    setCurrentCashier(nullptr);
    setCenterLogSink({}, {});
    nomi::core::setDbLogSink({});
    server.stop();
}

} // namespace
