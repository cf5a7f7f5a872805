// The café's database server going wrong under the cashier, on a
// throw-away MariaDB server of this test's own: a restart (the connection
// the cashier used a moment before is gone, and the credit's row lands all
// the same, without a message to the cashier), and faults of the database
// that last (a right of the program's user taken away, its password
// changed, a table renamed away, a trigger whose definer is gone, the
// server read-only, the server stopped), whose rows wait, are told once,
// and land once it is mended.

#include <QElapsedTimer>
#include <QThread>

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

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>

#include <functional>

namespace {

using namespace nomi::center;

struct Desktop : IDesktop {
    QStringList boxes;
    void MsgBox(const QString& text) override { boxes << text; }
    bool OpenUrl(const QString&) override { return false; }
    void SetClipboardText(const QString&) override {}
    bool SetLocalTime(const QDateTime&) override { return false; }
};

// A desk with a cashier on duty on `connection`: a work folder of its
// own, quiet logs, and a desktop that keeps the boxes it was asked to show.
struct DeskOnDuty {
    explicit DeskOnDuty(const QString& connection) : dal(connection)
    {
        nomi::core::setWorkFolder(work.path());
        nomi::core::setDbLogSink([](const QString&, quint32) {});
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
        dal.SetLoginTimeout(5);
        CashierContext ctx;
        ctx.dal = &dal;
        setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
        CashierNeighbours n;
        n.desktop = desktop;
        setCashierNeighbours(n);
    }
    QTemporaryDir work;
    CNomiDAL dal;
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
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
        SKIP_OR_FAIL_DATABASE_TEST("MariaDB ODBC driver not found");
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/restart-db"), QStringLiteral("restart"));
    const QString problem = server.prepare();
    if (!problem.isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST(problem.toStdString());
    ASSERT_TRUE(server.start());

    // The café's tables in a database of their own.
    const QString connection = server.connectionStringTo(QStringLiteral("nomi_restart"));
    ASSERT_EQ(server.makeDatabase(QStringLiteral("nomi_restart")), QString());

    DeskOnDuty desk(connection);
    ASSERT_TRUE(desk.work.isValid());
    const std::shared_ptr<Desktop>& desktop = desk.desktop;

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

TEST(PendingRowsMisSet, CreditsRefusedByALastingFaultWaitAreToldOnceAndLandOnceItIsMended)
{
    if (dbtest::driverPath().isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST("MariaDB ODBC driver not found");
    dbtest::ThrowAwayServer server(QStringLiteral(NOMI_TEST_BINARY_DIR "/misset-db"), QStringLiteral("misset"));
    const QString problem = server.prepare();
    if (!problem.isEmpty())
        SKIP_OR_FAIL_DATABASE_TEST(problem.toStdString());
    ASSERT_TRUE(server.start(true));

    // The café's tables, and the desk's own user of the database: it may
    // read and change every table, and add credits.
    CADODatabase admin;
    ASSERT_TRUE(admin.Open(server.connectionString())) << admin.GetErrorDescription().toStdString();
    auto run = [&admin](const QString& sql) {
        EXPECT_TRUE(admin.Execute(sql)) << sql.toStdString() << ": " << admin.GetErrorDescription().toStdString();
    };
    ASSERT_EQ(server.makeDatabase(QStringLiteral("nomi_misset")), QString());
    run(QStringLiteral("drop user if exists 'nomi_desk'@'%'"));
    run(QStringLiteral("create user 'nomi_desk'@'%' identified by 'desk'"));
    run(QStringLiteral("grant select, update, delete on nomi_misset.* to 'nomi_desk'@'%'"));
    const QString connection = server.connectionStringTo(QStringLiteral("nomi_misset"));
    run(QStringLiteral("grant insert on nomi_misset.credited to 'nomi_desk'@'%'"));
    QString deskConnection = connection;
    deskConnection.replace(QStringLiteral("USER=root;"), QStringLiteral("USER=nomi_desk;PASSWORD=desk;"));
    auto credits = [&admin] {
        CADORecordset rs(&admin);
        QString rows;
        if (!rs.Open(QStringLiteral("select group_concat(concat(memberId, ':', refNo) order by refNo) "
                                    "from nomi_misset.credited"))
            || !rs.GetFieldValue(0, rows))
            return QStringLiteral("<error>");
        return rows;
    };

    DeskOnDuty desk(deskConnection);
    ASSERT_TRUE(desk.work.isValid());
    const std::shared_ptr<Desktop>& desktop = desk.desktop;
    CPendingRows::SetUnreachablePause(std::chrono::milliseconds(0));

    ASSERT_TRUE(CPendingRows::StoreCredited(credit(1)));
    CCreditedInfo otherMember = credit(4);
    otherMember.memberId = 1002;

    // The desk's open connections end, so that the next statement connects
    // anew.
    auto dropDeskConnections = [&admin, &run] {
        QStringList ids;
        CADORecordset rs(&admin);
        ASSERT_TRUE(rs.Open(QStringLiteral("select id from information_schema.processlist where user = 'nomi_desk'")));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString id;
            rs.GetFieldValue(0, id);
            ids << id;
        }
        rs.Close();
        for (const QString& id : ids)
            run(QStringLiteral("kill %1").arg(id));
    };
    auto sql = [&run](const char* statement) { return [&run, statement] { run(QLatin1String(statement)); }; };

    struct Fault {
        const char* name;
        std::function<void()> make;
        std::function<void()> mend;
        QString told;  // part of the one box
    };
    const Fault faults[] = {
        {"the right to add credits taken away", sql("revoke insert on nomi_misset.credited from 'nomi_desk'@'%'"),
         sql("grant insert on nomi_misset.credited to 'nomi_desk'@'%'"), QStringLiteral("command denied")},
        {"the credit table renamed away", sql("rename table nomi_misset.credited to nomi_misset.credited_away"),
         sql("rename table nomi_misset.credited_away to nomi_misset.credited"), QStringLiteral("doesn't exist")},
        // As after moving the database to a server without the trigger's
        // definer.
        {"a trigger whose definer is gone",
         sql("create definer = 'gone'@'%' trigger nomi_misset.credited_gone before insert on nomi_misset.credited "
             "for each row set new.status = new.status"),
         sql("drop trigger nomi_misset.credited_gone"), QStringLiteral("definer")},
        {"the server read-only", sql("set global read_only = 1"), sql("set global read_only = 0"),
         QStringLiteral("read-only")},
        {"the desk's password changed",
         [&] {
             run(QStringLiteral("alter user 'nomi_desk'@'%' identified by 'changed'"));
             dropDeskConnections();
         },
         sql("alter user 'nomi_desk'@'%' identified by 'desk'"), QString()},
        {"the server stopped", [&] { server.stop(); },
         [&] {
             ASSERT_TRUE(server.start(true));
             ASSERT_TRUE(admin.Open(server.connectionString())) << admin.GetErrorDescription().toStdString();
         },
         QStringLiteral("本次记录已暂存")},
        // Mended and back: told again.
        {"the right to add credits taken away again",
         sql("revoke insert on nomi_misset.credited from 'nomi_desk'@'%'"),
         sql("grant insert on nomi_misset.credited to 'nomi_desk'@'%'"), QStringLiteral("command denied")},
    };
    int refNo = 1;
    QStringList landed{QStringLiteral("1001:1")};
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        desktop->boxes.clear();
        f.make();

        // Three credits, two of one member and one of another: each is
        // kept, and the cashier is told once: what the administrator must
        // mend, with the journal's place, or that the records are kept.
        CCreditedInfo first = credit(++refNo);
        CCreditedInfo second = credit(++refNo);
        otherMember.refNo = otherMember.serialNo = ++refNo;
        EXPECT_FALSE(CPendingRows::StoreCredited(first));
        EXPECT_FALSE(CPendingRows::StoreCredited(second));
        EXPECT_FALSE(CPendingRows::StoreCredited(otherMember));
        EXPECT_EQ(CPendingRows::Complete(), 3);
        ASSERT_EQ(desktop->boxes.size(), 1) << desktop->boxes.join(u'|').toStdString();
        EXPECT_TRUE(desktop->boxes[0].contains(f.told)) << desktop->boxes[0].toStdString();
        EXPECT_TRUE(desktop->boxes[0].contains(CPendingRows::FilePath())
                    || desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")))
            << desktop->boxes[0].toStdString();
        // Nothing is set aside.
        EXPECT_EQ(QDir(QFileInfo(CPendingRows::FilePath()).absolutePath())
                      .entryList({QStringLiteral("*.refused-*")}, QDir::Files),
                  QStringList());

        // Mended: they land, in order and once, without a further box. A
        // desk that found the database away fails at once until its own
        // worker finds the server back (it looks again every few seconds).
        f.mend();
        QElapsedTimer waited;
        waited.start();
        int waiting = CPendingRows::Complete();
        while (waiting != 0 && waited.elapsed() < 20000) {
            QThread::msleep(100);
            waiting = CPendingRows::Complete();
        }
        EXPECT_EQ(waiting, 0);
        EXPECT_EQ(CPendingRows::Complete(), 0);
        landed << QStringLiteral("1001:%1").arg(first.refNo) << QStringLiteral("1001:%1").arg(second.refNo)
               << QStringLiteral("1002:%1").arg(otherMember.refNo);
        EXPECT_EQ(credits(), landed.join(u','));
        EXPECT_EQ(desktop->boxes.size(), 1);
    }

    CPendingRows::SetUnreachablePause(std::chrono::seconds(20));
    setCashierNeighbours({});
    setCurrentCashier(nullptr);
    setCenterLogSink({}, {});
    nomi::core::setDbLogSink({});
    admin.Close();
    server.stop();
}

} // namespace
