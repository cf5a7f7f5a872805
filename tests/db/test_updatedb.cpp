// The start-up schema update on a database of base tables only, then again
// on the updated one.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/updatedbthread.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"
#include "platform/db/connectionsettings.h"
#include "dbfixture.h"

namespace {

const QString kDatabase = QStringLiteral("nomi_test_updatedb");

class UpdateDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DATABASE();
        m_db = std::make_unique<dbtest::ScratchDatabase>(kDatabase, true);
        ASSERT_TRUE(m_db->ok()) << m_db->error().toStdString();
        m_dal = std::make_unique<CNomiDAL>(m_db->connectionString());
        nomi::core::setDbLogSink([this](const QString& text, quint32) {
            std::lock_guard lock(m_mutex);
            m_log << text;
        });
    }
    void TearDown() override { nomi::core::setDbLogSink({}); }

    // The update on the desk's DAL (`dal` null) or on another.
    void runUpdate(CNomiDAL* dal = nullptr)
    {
        if (!dal)
            dal = m_dal.get();
        CUpdateDBThread thread(dal, kDatabase);
        ASSERT_TRUE(thread.Start(0));
        thread.Wait();
        EXPECT_EQ(dal->GetInUseCount(), 0u);
    }
    // Every table with its columns' types, nulls and defaults.
    QString layout()
    {
        return m_db->scalar(QStringLiteral(
            "select group_concat(concat_ws(':', table_name, column_name, column_type, is_nullable, "
            "ifnull(column_default, '-')) order by table_name, ordinal_position separator '\\n') "
            "from information_schema.columns where table_schema = ?"),
            {kDatabase});
    }
    // What the update logged, but the lines of a copy of member it made
    // (copies()): every run on the base tables widens member.name so.
    QStringList log()
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        for (const QString& line : m_log) {
            if (!isCopyLine(line))
                lines << line;
        }
        return lines;
    }
    QStringList copies()
    {
        std::lock_guard lock(m_mutex);
        QStringList lines;
        for (const QString& line : m_log) {
            if (isCopyLine(line))
                lines << line;
        }
        return lines;
    }
    // A DAL of a database user that sees every session (root, with the
    // PROCESS right, over the server's socket).
    static std::unique_ptr<CNomiDAL> seesAllDal()
    {
        return std::make_unique<CNomiDAL>(dbtest::rootConnectionString() + QStringLiteral("DATABASE=%1;").arg(kDatabase));
    }
    static bool isCopyLine(const QString& line)
    {
        return line.startsWith(QLatin1String("CUpdateDBThread - widening member.name"))
               || line.startsWith(QLatin1String("CUpdateDBThread - the copy of member"))
               || line.startsWith(QLatin1String("CUpdateDBThread - member.name as varchar(100)"));
    }

    std::unique_ptr<dbtest::ScratchDatabase> m_db;
    std::unique_ptr<CNomiDAL> m_dal;
    std::mutex m_mutex;
    QStringList m_log;
};

TEST_F(UpdateDbTest, CreatesTablesAddsColumnsAndASecondRunChangesNothing)
{
    const QStringList ownTables{QStringLiteral("localconsume"),      QStringLiteral("memberupgrade"),
                                QStringLiteral("idreader"),          QStringLiteral("storemanagevoucher"),
                                QStringLiteral("storemanagedetail"), QStringLiteral("netbarcashier"),
                                QStringLiteral("checkoutinfo"),      QStringLiteral("pendingrowsdone")};
    for (const QString& t : ownTables)
        ASSERT_EQ(m_db->scalar(QStringLiteral("select table_name from information_schema.tables "
                                               "where table_schema = database() and table_name = ?"),
                                {t}), QStringLiteral("<none>"));

    runUpdate();
    EXPECT_EQ(log(), QStringList()) << log().join(u'\n').toStdString();

    for (const QString& t : ownTables)
        EXPECT_EQ(m_db->scalar(QStringLiteral("select table_name from information_schema.tables "
                                               "where table_schema = database() and table_name = ?"),
                                {t}), t);

    struct Column {
        const char* table;
        const char* column;
        const char* type;
        const char* defaultValue;
    };
    const Column expected[] = {
        {"activemember", "remark", "varchar(200)", "NULL"},
        {"activemember", "registerBT", "int(1)", "0"},
        {"activemember", "dynamicMaxAmount", "int(11)", "0"},
        {"activemember", "isLocal", "int(1)", "0"},
        {"activemember", "password", "varchar(32)", "NULL"},
        {"activemember", "netIdAlias", "varchar(8)", "''"},
        {"activemember", "roomMemberId", "int(11)", "0"},
        {"cashregister", "password", "varchar(32)", "''"},
        {"checkoutinfo", "returnState", "int(1)", "0"},
        {"systemconfig", "keyValue3", "varchar(500)", "NULL"},
        {"member", "name", "varchar(100)", "NULL"},
        {"localconsume", "checkData", "varchar(32)", "NULL"},
        // A key's time with no default: a server in MySQL's default mode
        // refuses the zero date as one.
        {"memberupgrade", "operationTime", "datetime", "NULL"},
        {"credited", "category", "varchar(10)", "NULL"},
        {"storetotal", "accountYear", "char(4)", "NULL"},
        {"storetotal", "accountMonth", "char(2)", "NULL"},
        {"storetotal", "netBarId", "int(11)", "0"},
        {"localconsume", "uploadState", "tinyint(4)", "0"},
        {"localconsume", "centerMemberId", "int(11)", "0"},
        {"checkoutinfo", "uploadStatus", "int(11)", "0"},
    };
    for (const Column& c : expected) {
        EXPECT_EQ(m_db->scalar(QStringLiteral("select concat(column_type, ' ', ifnull(column_default, 'NULL')) "
                                              "from information_schema.columns where table_schema = ? "
                                              "and table_name = ? and column_name = ?"),
                               {kDatabase, QString::fromLatin1(c.table), QString::fromLatin1(c.column)}),
                  QStringLiteral("%1 %2").arg(QLatin1String(c.type), QLatin1String(c.defaultValue)))
            << c.table << "." << c.column;
    }
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat(engine, ' ', table_collation) from information_schema.tables "
                                          "where table_schema = ? and table_name = 'localconsume'"),
                               {kDatabase}),
              // Moved to InnoDB: a local member's re-key and its row's delete
              // land in one transaction.
              QStringLiteral("InnoDB gbk_chinese_ci"));

    // A second run alters no table: the widened columns already have their
    // types. (A comment on each shows it: modifying the column again would
    // drop it.)
    for (const char* sql : {"alter table systemconfig modify keyValue3 varchar(500) comment 'kept'",
                            "alter table member modify name varchar(100) comment 'kept'"})
        ASSERT_EQ(m_db->exec(QLatin1String(sql)), QString()) << sql;
    const QString after = layout();
    runUpdate();
    EXPECT_EQ(layout(), after);
    EXPECT_EQ(m_db->scalar(QStringLiteral("select group_concat(column_comment) from information_schema.columns "
                                          "where table_schema = ? and ((table_name = 'systemconfig' and column_name = "
                                          "'keyValue3') or (table_name = 'member' and column_name = 'name'))"),
                           {kDatabase}),
              QStringLiteral("kept,kept"));
    EXPECT_EQ(log(), QStringList());
}

TEST_F(UpdateDbTest, OlderCheckOutInfoGetsReturnStateAndLowerCaseNamesCountAsPresent)
{
    ASSERT_EQ(m_db->exec(QStringLiteral("CREATE TABLE checkoutinfo (terminalId varchar(30) NOT NULL, "
                                        "serialNum varchar(30) NOT NULL, memberId int(11) default NULL, "
                                        "PRIMARY KEY (serialNum, terminalId))")),
              QString());
    ASSERT_EQ(m_db->exec(QStringLiteral("INSERT INTO checkoutinfo VALUES ('T1', 'S1', 5)")), QString());
    runUpdate();
    EXPECT_EQ(log(), QStringList());   // no CREATE attempted on the existing table
    EXPECT_EQ(m_db->scalar(QStringLiteral("select column_type from information_schema.columns where table_schema = "
                                          "? and table_name = 'checkoutinfo' and column_name = 'returnState'"),
                               {kDatabase}),
              QStringLiteral("int(1) unsigned"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat(memberId, ':', returnState) from checkoutinfo")),
              QStringLiteral("5:0"));
}

TEST_F(UpdateDbTest, OlderNonTransactionalLocalConsumeMovesToInnoDBWithItsRowsAndUploadMarks)
{
    ASSERT_EQ(m_db->exec(QStringLiteral("CREATE TABLE localconsume (submitTime datetime NOT NULL, "
                                        "netBarId smallint(6) NOT NULL default '0', refNo int(11) NOT NULL default '0', "
                                        "memberId int(11) default NULL, PRIMARY KEY (submitTime, netBarId, refNo)) "
                                        "ENGINE=MyISAM")),
              QString());
    ASSERT_EQ(m_db->exec(QStringLiteral("INSERT INTO localconsume VALUES ('2024-05-01 10:00:00', 4101, 9, 1001)")),
              QString());
    runUpdate();
    EXPECT_EQ(log(), QStringList()) << log().join(u'\n').toStdString();
    EXPECT_EQ(m_db->scalar(QStringLiteral("select engine from information_schema.tables where table_schema = ? "
                                          "and table_name = 'localconsume'"),
                           {kDatabase}),
              QStringLiteral("InnoDB"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat_ws('|', refNo, memberId, uploadState, centerMemberId) "
                                          "from localconsume")),
              QStringLiteral("9|1001|0|0"));
}

TEST_F(UpdateDbTest, OlderCreditedAndStoreTotalGetTheirNewColumnsAndKeepTheirRows)
{
    // The layout of databases made before these columns existed.
    for (const char* sql :
         {"DROP TABLE credited", "DROP TABLE storetotal",
          "CREATE TABLE credited (creditDate datetime, netBarId int, refNo int, memberId int, creditAmount int)",
          "CREATE TABLE storetotal (storeId int NOT NULL, commodityCode varchar(16) NOT NULL, remainQuantity int, "
          "PRIMARY KEY (storeId, commodityCode))",
          "INSERT INTO credited VALUES ('2024-05-01 10:00:00', 4101, 7, 1001, 5000)",
          "INSERT INTO storetotal VALUES (1, 'C001', 12)"})
        ASSERT_EQ(m_db->exec(QLatin1String(sql)), QString()) << sql;
    runUpdate();
    EXPECT_EQ(log(), QStringList()) << log().join(u'\n').toStdString();
    EXPECT_EQ(m_db->scalar(QStringLiteral("select group_concat(concat(table_name, '.', column_name, ' ', column_type) "
                                          "order by table_name, column_name) from information_schema.columns "
                                          "where table_schema = ? and column_name in "
                                          "('category', 'accountYear', 'accountMonth', 'netBarId') "
                                          "and table_name in ('credited', 'storetotal')"),
                           {kDatabase}),
              QStringLiteral("credited.category varchar(10),credited.netBarId int(11),"
                             "storetotal.accountMonth char(2),storetotal.accountYear char(4),"
                             "storetotal.netBarId int(11)"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat_ws('|', memberId, creditAmount, ifnull(category, '-')) "
                                          "from credited")),
              QStringLiteral("1001|5000|-"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat_ws('|', commodityCode, remainQuantity, netBarId) from storetotal")),
              QStringLiteral("C001|12|0"));

    // A store row with the new columns (as a stock-in writes it) can now be stored.
    ASSERT_EQ(m_db->exec(QStringLiteral("insert into storetotal (accountYear, accountMonth, netBarId, storeId, "
                                        "commodityCode, remainQuantity) values (?, ?, ?, ?, ?, 0)"),
                         {QStringLiteral("2024"), QStringLiteral("05"), 4101, 1, QStringLiteral("C002")}),
              QString());
    const QString after = layout();
    runUpdate();
    EXPECT_EQ(layout(), after);
}

TEST_F(UpdateDbTest, CleansStaleOnlineMembers)
{
    ASSERT_EQ(m_db->exec(QStringLiteral(
                  "INSERT INTO activemember (memberId, netId, activationTime, status) VALUES "
                  "(1, 'never', NULL, 0), "
                  "(2, 'old', now() - interval 25 hour, 0), "
                  "(3, 'recent', now() - interval 1 hour, 0), "
                  "(4, 'old-but-checked', now() - interval 25 hour, 2)")),
              QString());
    runUpdate();
    EXPECT_EQ(m_db->scalar(QStringLiteral("select group_concat(concat(memberId, ':', status) order by memberId) "
                                          "from activemember")),
              QStringLiteral("2:3,3:0,4:2"));
}

TEST_F(UpdateDbTest, FailingStepsAreLoggedAndTheRestStillRuns)
{
    // No activemember table: its column checks and clean-ups fail; the other
    // steps still run.
    ASSERT_EQ(m_db->exec(QStringLiteral("DROP TABLE activemember")), QString());
    runUpdate();
    QStringList lines = log();
    // One line naming what the update could not do, with the server's words.
    ASSERT_FALSE(lines.isEmpty());
    const QString summary = lines.takeLast();
    EXPECT_TRUE(summary.startsWith(QLatin1String("CUpdateDBThread - the update could not do: activemember.remark, "
                                                 "activemember.registerBT,")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QLatin1String("activemember.roomMemberId: [1146]"))) << summary.toStdString();
    EXPECT_EQ(lines.size(), 9);   // seven ALTERs of activemember, two clean-ups
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1String("CUpdateDBThread::ExecuteSQL - "))) << line.toStdString();
    EXPECT_EQ(m_db->scalar(QStringLiteral("show tables like 'checkoutinfo'")), QStringLiteral("checkoutinfo"));
    EXPECT_EQ(m_db->scalar(QStringLiteral("select column_type from information_schema.columns where table_schema = "
                                          "? and table_name = 'cashregister' and column_name = 'password'"),
                               {kDatabase}),
              QStringLiteral("varchar(32)"));
}

// Nomi's own LocalConsume of an older layout (the café id a smallint): the
// widening waits for a session that reads the table in an open transaction
// longer than the program's bound, on the update's own connection, to its
// end; the program's DAL is neither used nor taken for away.
TEST_F(UpdateDbTest, AWideningLongerThanTheProgramsBoundRunsOnTheLongBoundAndLeavesTheProgramsDalAlone)
{
    using namespace std::chrono_literals;
    for (const char* sql :
         {"create table localconsume (submitTime datetime NOT NULL, netBarId smallint(6) NOT NULL default '0', "
          "refNo int(11) NOT NULL default '0', memberId int(11) default NULL, uploadState tinyint(4) NOT NULL "
          "default '0', uploadStatus int(11) NOT NULL default '0', uploadTime datetime default NULL, "
          "centerMemberId int(11) NOT NULL default '0', PRIMARY KEY (submitTime, netBarId, refNo)) ENGINE=InnoDB",
          "insert into localconsume (submitTime, netBarId, refNo, memberId) values ('2024-05-01 10:00:00', 4101, 1, 7)"})
        ASSERT_EQ(m_db->exec(QLatin1String(sql)), QString()) << sql;
    m_dal->SetStatementTimeout(1);
    CADODatabase reader;
    ASSERT_TRUE(reader.Open(m_db->connectionString(), 10, 30));
    ASSERT_TRUE(reader.BeginTrans());
    {
        CADORecordset rs(&reader);
        ASSERT_TRUE(rs.Open(QStringLiteral("select count(*) from localconsume")));
    }
    std::thread release([&reader] {
        std::this_thread::sleep_for(3s);
        reader.CommitTrans();
    });
    const auto started = std::chrono::steady_clock::now();
    {
        // A lock wait longer than the reader's transaction (the desk's is
        // two seconds).
        CUpdateDBThread update(m_dal.get(), kDatabase);
        update.SetTableLockWait(20s);
        ASSERT_TRUE(update.Start(0));
        update.Wait();
        EXPECT_EQ(m_dal->GetInUseCount(), 0u);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    release.join();
    EXPECT_GE(took, 2s); // the widening did wait for the reader
    EXPECT_EQ(m_db->scalar(QStringLiteral("select concat(column_type, ' ', netBarId) from information_schema.columns, "
                                          "localconsume where table_schema = ? and table_name = 'localconsume' "
                                          "and column_name = 'netBarId'"),
                           {kDatabase}),
              QStringLiteral("int(11) 4101"));
    EXPECT_EQ(log(), QStringList()) << log().join(u'\n').toStdString();
    EXPECT_EQ(m_dal->GetDBState(), CNomiDAL::DBNotProbed);
    EXPECT_TRUE(m_dal->ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(m_dal->GetDBState(), CNomiDAL::DBReachable);
}

// A widening that cannot be made (here another session holds Nomi's own
// table longer than the update's lock wait) is named in the update's
// summary, with what the desk loses meanwhile, and the table's other
// changes wait for the next start too.
TEST_F(UpdateDbTest, AWideningNotMadeIsNamedInTheSummary)
{
    using namespace std::chrono_literals;
    for (const char* sql :
         {"create table localconsume (submitTime datetime NOT NULL, netBarId smallint(6) NOT NULL default '0', "
          "refNo int(11) NOT NULL default '0', ClassId tinyint(4) default '0', uploadState tinyint(4) NOT NULL "
          "default '0', uploadStatus int(11) NOT NULL default '0', uploadTime datetime default NULL, "
          "centerMemberId int(11) NOT NULL default '0', stayId varchar(40) default NULL, actionKey varchar(40) "
          "default NULL, PRIMARY KEY (submitTime, netBarId, refNo)) ENGINE=InnoDB"})
        ASSERT_EQ(m_db->exec(QLatin1String(sql)), QString()) << sql;
    CADODatabase reader;
    ASSERT_TRUE(reader.Open(m_db->connectionString(), 10, 60));
    ASSERT_TRUE(reader.BeginTrans());
    {
        CADORecordset rs(&reader);
        ASSERT_TRUE(rs.Open(QStringLiteral("select count(*) from localconsume")));
    }
    // A bound long enough for the other tables' ALTERs on a loaded machine
    // (the table's lock is waited for two seconds).
    CUpdateDBThread update(m_dal.get(), kDatabase);
    update.SetStatementBound(8s);
    ASSERT_TRUE(update.Start(0));
    update.Wait();
    reader.RollbackTrans();
    EXPECT_EQ(update.UndoneChanges(), (QStringList{QStringLiteral("localconsume.netBarId as int"),
                                                   QStringLiteral("localconsume.ClassId as int")}));
    const QStringList summary = log().filter(QStringLiteral("CUpdateDBThread - "));
    ASSERT_EQ(summary.size(), 1) << log().join(u'\n').toStdString();
    EXPECT_EQ(summary.front(),
              QStringLiteral("CUpdateDBThread - the update could not do: localconsume.netBarId as int (a local "
                             "consumption row whose value does not fit the column is refused), localconsume.ClassId "
                             "as int (a local consumption row whose value does not fit the column is refused): "
                             "localconsume was in use by another session (its lock was not had within 2 s). It is "
                             "tried again at the next start."));
}

// Another session (another desk, the billing server) holds a transaction
// open on the café's member table while the update widens member.name: the
// ALTER waits a few seconds at most for the table, so that the other
// sessions' reads and writes of member are not held behind it for longer;
// the change is named in the update's summary, once, and the next start,
// the transaction gone, makes it.
TEST_F(UpdateDbTest, AMemberTableInUseIsLeftForTheNextStartWithinAFewSecondsAndHoldsNoOneUp)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    const QString nameType = QStringLiteral("select column_type from information_schema.columns where table_schema = "
                                            "? and table_name = 'member' and column_name = 'name'");
    const QString before = m_db->scalar(nameType, {kDatabase});
    ASSERT_NE(before, QStringLiteral("varchar(100)"));
    ASSERT_EQ(m_db->exec(QStringLiteral("insert into member (memberId, name) values (1, 'held'), (2, 'read')")), QString());

    CADODatabase holder;
    ASSERT_TRUE(holder.Open(m_db->connectionString(), 10, 60));
    ASSERT_TRUE(holder.BeginTrans());
    {
        CADORecordset rs(&holder);
        ASSERT_TRUE(rs.Open(QStringLiteral("select name from member where memberId = 1 for update")));
    }
    // Another desk reads a member by its key and writes another, over and
    // over while the update runs; the longest wait of each is kept.
    CADODatabase desk;
    ASSERT_TRUE(desk.Open(m_db->connectionString(), 10, CNomiDAL::kDefaultStatementTimeout));
    std::atomic<bool> updating{true};
    Clock::duration longestRead{};
    Clock::duration longestWrite{};
    int failedWrites = 0;
    std::thread other([&] {
        for (int i = 0; updating; ++i) {
            auto started = Clock::now();
            {
                CADORecordset rs(&desk);
                EXPECT_TRUE(rs.Open(QStringLiteral("select name from member where memberId = ?"), {2}));
            }
            longestRead = std::max(longestRead, Clock::now() - started);
            started = Clock::now();
            failedWrites += desk.Execute(QStringLiteral("update member set available = ? where memberId = 2"), {i}) ? 0 : 1;
            longestWrite = std::max(longestWrite, Clock::now() - started);
            std::this_thread::sleep_for(50ms);
        }
    });
    // Without a short wait for the table the update would sit behind the
    // transaction: it ends at the latest here.
    std::thread release([&] {
        for (int i = 0; i < 300 && updating; ++i)
            std::this_thread::sleep_for(100ms);
        holder.RollbackTrans();
    });
    // A desk whose database user sees every session (one that sees its
    // own alone leaves the copy of a table with rows to the administrator).
    const std::unique_ptr<CNomiDAL> seesAll = seesAllDal();
    const auto started = Clock::now();
    CUpdateDBThread update(seesAll.get(), kDatabase);
    ASSERT_TRUE(update.Start(0));
    update.Wait();
    const auto took = Clock::now() - started;
    updating = false;
    other.join();
    release.join();

    // Generous bounds, for a loaded machine: the whole update besides the
    // wait; without the short wait it sits behind the transaction (30 s).
    EXPECT_LT(took, CUpdateDBThread::kSharedTableLockWait + 10s);
    const auto fewSeconds = CUpdateDBThread::kSharedTableLockWait + 3s;
    EXPECT_LT(longestRead, fewSeconds);
    EXPECT_LT(longestWrite, fewSeconds);
    EXPECT_EQ(failedWrites, 0) << desk.GetErrorDescription().toStdString();
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), before);
    EXPECT_EQ(update.UndoneChanges(), QStringList{QStringLiteral("member.name as varchar(100)")});
    // Said once: in the summary, and by no line of its own.
    const QStringList lines = log();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.front().startsWith(QLatin1String("CUpdateDBThread - the update could not do: member.name as "
                                                       "varchar(100) (a member's name longer than the column is cut "
                                                       "to fit it): member was in use by another session")))
        << lines.front().toStdString();

    // The next start, the transaction gone, widens it.
    runUpdate(seesAll.get());
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(100)"));
    EXPECT_EQ(log().size(), 1) << log().join(u'\n').toStdString();
}

// The first start after an upgrade, while another desk holds a transaction
// on the desk's own checkoutinfo (a check-out under way, or a desk whose
// link died inside one): the ALTER of the table waits two seconds at most
// for it, so that the check-outs of a third desk, queued behind the
// waiting ALTER, are not held past their own lock wait and none fails. The
// ALTER is left for the next start, which makes it.
TEST_F(UpdateDbTest, AnAlterOfTheDesksOwnTableBehindAHeldTransactionHoldsNoCheckOutUp)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    runUpdate();
    ASSERT_EQ(m_db->exec(QStringLiteral("alter table checkoutinfo drop column uploadTime")), QString());
    const QString column = QStringLiteral("select count(*) from information_schema.columns where table_schema = ? "
                                          "and table_name = 'checkoutinfo' and column_name = 'uploadTime'");
    const QString checkOut = QStringLiteral("insert into checkoutinfo (terminalId, checkOutTime, serialNum, className, "
                                            "memberId, userName, personalId) values (?, now(), ?, 'c', ?, 'u', 'p')");
    CNomiDAL holder(m_db->connectionString());
    {
        nomi::core::dal::PooledConnection held(holder);
        ASSERT_TRUE(held);
        ASSERT_TRUE(held.db()->BeginTrans());
        ASSERT_TRUE(held.db()->Execute(checkOut, {QStringLiteral("T001"), QStringLiteral("S001"), 1}));
        // Another desk checks members out all along, with the desk's own
        // bounds and lock waits.
        CNomiDAL desk(m_db->connectionString());
        std::atomic<bool> updating{true};
        Clock::duration longest{};
        int failed = 0;
        QString failure;
        std::thread other([&] {
            for (int i = 2; updating; ++i) {
                const auto started = Clock::now();
                if (!desk.ExecuteSQL(checkOut, {QStringLiteral("T%1").arg(i), QStringLiteral("S%1").arg(i), i})) {
                    ++failed;
                    failure = CNomiDAL::LastError();
                }
                longest = std::max(longest, Clock::now() - started);
                std::this_thread::sleep_for(50ms);
            }
        });
        const auto started = Clock::now();
        CUpdateDBThread update(m_dal.get(), kDatabase);
        ASSERT_TRUE(update.Start(0));
        update.Wait();
        const auto took = Clock::now() - started;
        updating = false;
        other.join();
        EXPECT_LT(took, CUpdateDBThread::kSharedTableLockWait + 10s);
        EXPECT_EQ(failed, 0) << failure.toStdString();
        EXPECT_LT(longest, CUpdateDBThread::kSharedTableLockWait + 2s);
        EXPECT_EQ(m_db->scalar(column, {kDatabase}), QStringLiteral("0"));
        EXPECT_EQ(update.UndoneChanges(), QStringList{QStringLiteral("checkoutinfo.uploadTime")});
        EXPECT_TRUE(held.db()->CommitTrans());
    }
    EXPECT_EQ(m_db->scalar(QStringLiteral("select count(*) > 2 from checkoutinfo")), QStringLiteral("1"));
    // The next start, the transaction gone, makes it.
    runUpdate();
    EXPECT_EQ(m_db->scalar(column, {kDatabase}), QStringLiteral("1"));
}

// activemember's index on memberId, left at start-up because another
// session held a row of the table (a credit under way at another desk), is
// not left for the next start: every credit would wait for every other
// desk's until then. The program's DAL tries it again while the desk runs,
// and makes it once the row is let go.
TEST_F(UpdateDbTest, TheOnlineMembersIndexLeftAtStartUpIsMadeLaterInTheSameRun)
{
    using namespace std::chrono_literals;
    runUpdate();
    const QString index = QStringLiteral("select count(*) from information_schema.statistics where table_schema = ? "
                                         "and table_name = 'activemember' and column_name = 'memberId'");
    ASSERT_EQ(m_db->exec(QStringLiteral("alter table activemember drop index am_memberid")), QString());
    ASSERT_EQ(m_db->exec(QStringLiteral("insert into activemember (memberId, netId, activationTime, status) values "
                                        "(7, 'seven', now(), 0)")),
              QString());
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(m_db->connectionString(), 10, 60));
    ASSERT_TRUE(holder.BeginTrans());
    ASSERT_TRUE(holder.Execute(QStringLiteral("update activemember set remark = 'credit' where memberId = 7")));
    m_dal->SetLeftChangeInterval(200ms);
    CUpdateDBThread update(m_dal.get(), kDatabase);
    ASSERT_TRUE(update.Start(0));
    update.Wait();
    EXPECT_EQ(update.UndoneChanges(), QStringList{QStringLiteral("activemember index on memberId")});
    EXPECT_EQ(m_dal->LeftChanges(), QStringList{QStringLiteral("activemember index on memberId")});
    // Tried again meanwhile: left again while the row is held.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(m_db->scalar(index, {kDatabase}), QStringLiteral("0"));
    ASSERT_TRUE(holder.CommitTrans());
    EXPECT_TRUE(dbtest::waitFor([&] { return m_db->scalar(index, {kDatabase}) == QLatin1String("1"); }, 10s));
    EXPECT_TRUE(dbtest::waitFor([&] { return m_dal->LeftChanges().isEmpty(); }, 5s));
    EXPECT_EQ(log().filter(QStringLiteral("activemember index on memberId, left at start-up")).size(), 1)
        << log().join(u'\n').toStdString();
}

// Another desk: a session of the same database user from another process
// (the command-line client, over TCP as a desk connects), idle until the
// test ends it.
class OtherDesk {
public:
    // `user` (with `password`): a session of another database user (another
    // program of the café); empty: the desk's.
    explicit OtherDesk(const QString& connectionString, const QString& user = {}, const QString& password = {})
    {
        nomi::platform::ConnectionSettings c = nomi::platform::parseConnectionString(connectionString);
        if (!user.isEmpty()) {
            c.user = user;
            c.password = password;
        }
        m_process.start(QStringLiteral("mariadb"),
                        {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=tcp"), QStringLiteral("--batch"),
                         QStringLiteral("--unbuffered"),
                         QStringLiteral("--skip-column-names"),
                         QStringLiteral("--host=%1").arg(c.host.isEmpty() ? QStringLiteral("127.0.0.1") : c.host),
                         QStringLiteral("--port=%1").arg(c.port), QStringLiteral("--user=%1").arg(c.user),
                         QStringLiteral("--password=%1").arg(c.password), c.database});
    }
    ~OtherDesk() { leave(); }
    // Its session's id once it is connected; empty when it did not connect.
    QString connect()
    {
        if (!m_process.waitForStarted(5000))
            return {};
        m_process.write("select connection_id();\n");
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        return QString::fromLatin1(out).trimmed();
    }
    void leave()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

// The widening of member.name needs the server's copy of the table where
// the column's length in bytes crosses 255 (a four-byte character set):
// the copy holds every other session's writes of member meanwhile, so it
// is made only while no other session is on the database (another desk,
// or another program of the café under a user of its own), and named in
// the summary otherwise. On a café's gbk table the server widens the column in place
// without holding the writes: done whoever is connected, and no other
// desk's write fails meanwhile.
TEST_F(UpdateDbTest, MemberNameIsWidenedOnlyWhereNoOtherDesksWritesAreHeld)
{
    using namespace std::chrono_literals;
    const QString nameType = QStringLiteral("select column_type from information_schema.columns where table_schema = "
                                            "? and table_name = 'member' and column_name = 'name'");
    const QString session = QStringLiteral("select count(*) from information_schema.processlist where id = ?");
    ASSERT_EQ(m_db->exec(QStringLiteral("insert into member (memberId, name) values (1, 'a'), (2, 'b')")), QString());
    QString id;
    {
        OtherDesk desk(m_db->connectionString());
        id = desk.connect();
        ASSERT_FALSE(id.isEmpty());
        runUpdate();
        EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(50)"));
        const QStringList lines = log();
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().contains(QLatin1String("member.name as varchar(100) (a member's name longer than "
                                                         "the column is cut to fit it): other desks or programs were "
                                                         "connected (1 other sessions")))
            << lines.front().toStdString();
    }
    ASSERT_TRUE(dbtest::waitFor([&] { return m_db->scalar(session, {id}) == QLatin1String("0"); }, 10s));
    // Another program of the café, under a database user of its own: its
    // writes would wait behind the copy as well. (A desk whose database
    // user has the PROCESS right sees it: here root over the server's
    // socket. One without sees its own user's sessions alone.)
    ASSERT_EQ(m_db->exec(QStringLiteral("create or replace user 'nomi_otherprog'@'%' identified by 'other-1'")),
              QString());
    ASSERT_EQ(m_db->exec(QStringLiteral("grant all on %1.* to 'nomi_otherprog'@'%'").arg(kDatabase)), QString());
    {
        OtherDesk program(m_db->connectionString(), QStringLiteral("nomi_otherprog"), QStringLiteral("other-1"));
        id = program.connect();
        ASSERT_FALSE(id.isEmpty());
        CNomiDAL seesAll(dbtest::rootConnectionString() + QStringLiteral("DATABASE=%1;").arg(kDatabase));
        runUpdate(&seesAll);
        EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(50)"));
        const QStringList lines = log();
        ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.back().contains(QLatin1String("other desks or programs were connected (1 other sessions "
                                                        "on the database)")))
            << lines.back().toStdString();
    }
    m_db->exec(QStringLiteral("drop user 'nomi_otherprog'@'%'"));
    ASSERT_TRUE(dbtest::waitFor([&] { return m_db->scalar(session, {id}) == QLatin1String("0"); }, 10s));

    // Alone, under the desk's own database user: without the PROCESS right
    // it sees its own user's sessions alone, and whether another program of
    // the café writes member is not known. The copy is left to the café's
    // administrator, its statement in the log.
    ASSERT_EQ(copies(), QStringList());
    runUpdate();
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(50)"));
    EXPECT_EQ(log().size(), 2) << log().join(u'\n').toStdString();
    ASSERT_EQ(copies().size(), 1) << copies().join(u'\n').toStdString();
    EXPECT_TRUE(copies().front().contains(QStringLiteral("is left to the café's administrator")))
        << copies().front().toStdString();
    EXPECT_TRUE(copies().front().contains(QLatin1String("While no other program is connected: alter table member "
                                                        "modify name varchar(100) character set utf8mb4 collate ")))
        << copies().front().toStdString();

    // Alone, under a user that sees every session: this process's own
    // sessions do not count, also those it opens and closes over TCP while
    // the sessions are counted. The copy is made, logged with the rows it
    // copies and the time it took.
    {
        const std::unique_ptr<CNomiDAL> seesAll = seesAllDal();
        std::atomic<bool> churning{true};
        std::thread churn([&] {
            while (churning) {
                CADODatabase own;
                if (own.Open(m_db->connectionString(), 10, 10))
                    own.Execute(QStringLiteral("select 1"));
            }
        });
        runUpdate(seesAll.get());
        churning = false;
        churn.join();
    }
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(100)"));
    EXPECT_EQ(log().size(), 2) << log().join(u'\n').toStdString();
    const QStringList lines = copies().mid(1);
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).contains(QLatin1String("widening member.name as varchar(100) by a copy of the table "
                                                   "(2 rows)")))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).contains(QLatin1String("the copy of member for member.name as varchar(100) ended after")))
        << lines.at(1).toStdString();

    // A café's gbk table, another desk connected and one writing all along.
    ASSERT_EQ(m_db->exec(QStringLiteral("alter table member convert to character set gbk")), QString());
    ASSERT_EQ(m_db->exec(QStringLiteral("alter table member modify name varchar(50)")), QString());
    OtherDesk desk(m_db->connectionString());
    ASSERT_FALSE(desk.connect().isEmpty());
    CADODatabase writer;
    ASSERT_TRUE(writer.Open(m_db->connectionString(), 10, CNomiDAL::kDefaultStatementTimeout));
    std::atomic<bool> updating{true};
    int failedWrites = 0;
    std::thread writes([&] {
        for (int i = 0; updating; ++i) {
            failedWrites += writer.Execute(QStringLiteral("update member set available = ? where memberId = 2"), {i}) ? 0 : 1;
            std::this_thread::sleep_for(10ms);
        }
    });
    runUpdate();
    updating = false;
    writes.join();
    EXPECT_EQ(failedWrites, 0) << writer.GetErrorDescription().toStdString();
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), QStringLiteral("varchar(100)"));
    EXPECT_EQ(log().size(), 2) << log().join(u'\n').toStdString();
    EXPECT_EQ(copies().size(), 3) << copies().join(u'\n').toStdString();
}

// An older database lacks the indexes the desk's locks and look-ups need
// on its own small tables: checkoutinfo's, by which a check-out finds the
// member's earlier row, and activemember's, by which a credit takes the
// member's turn (without it the turn locks every online row, and every
// desk's credit waits for every other's). The update makes each, once.
TEST_F(UpdateDbTest, TheDesksSmallTablesGetTheirIndexesOnTheMember)
{
    for (const auto& [table, index] : {std::pair{"checkoutinfo", "ci_memberid"}, std::pair{"activemember", "am_memberid"}}) {
        SCOPED_TRACE(table);
        const QString indexes = QStringLiteral("select count(*) from information_schema.statistics where "
                                               "table_schema = ? and table_name = '%1' and column_name = 'memberId'")
                                    .arg(QLatin1String(table));
        runUpdate();
        EXPECT_EQ(m_db->scalar(indexes, {kDatabase}), QStringLiteral("1"));
        ASSERT_EQ(m_db->exec(QStringLiteral("alter table %1 drop index %2").arg(QLatin1String(table), QLatin1String(index))),
                  QString());
        ASSERT_EQ(m_db->scalar(indexes, {kDatabase}), QStringLiteral("0"));
        runUpdate();
        EXPECT_EQ(m_db->scalar(indexes, {kDatabase}), QStringLiteral("1"));
        runUpdate();
        EXPECT_EQ(m_db->scalar(indexes, {kDatabase}), QStringLiteral("1"));
        EXPECT_EQ(log(), QStringList());
    }
}

// The clean-ups run with the program's bound: a row of activemember behind
// another session's lock fails its clean-up within it (the ALTERs, all done
// by a first run, have the long one).
TEST_F(UpdateDbTest, TheCleanUpsRunWithTheProgramsBound)
{
    using namespace std::chrono_literals;
    runUpdate();
    ASSERT_EQ(m_db->exec(QStringLiteral("INSERT INTO activemember (memberId, netId, activationTime, status) VALUES "
                                        "(2, 'old', now() - interval 25 hour, 0)")),
              QString());
    CADODatabase holder;
    ASSERT_TRUE(holder.Open(m_db->connectionString(), 10, 60));
    ASSERT_TRUE(holder.BeginTrans());
    ASSERT_TRUE(holder.Execute(QStringLiteral("update activemember set remark = 'held' where memberId = 2")));
    m_dal->SetStatementTimeout(3);
    const auto started = std::chrono::steady_clock::now();
    runUpdate();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    holder.RollbackTrans();
    EXPECT_FALSE(log().filter(QStringLiteral("Lock wait timeout")).isEmpty()) << log().join(u'\n').toStdString();
    EXPECT_EQ(m_db->scalar(QStringLiteral("select status from activemember where memberId = 2")), QStringLiteral("0"));
}

// Stopped while an ALTER waits for another session (the cashier's "start
// now"): the ALTER ends on the server, its table as it was, and nothing
// more runs; the next start does it.
TEST_F(UpdateDbTest, AStopEndsTheUpdateAndItsAlterOnTheServer)
{
    using namespace std::chrono_literals;
    // Nomi's own table, whose lock the update waits for a minute here.
    ASSERT_EQ(m_db->exec(QStringLiteral(
                  "create table localconsume (submitTime datetime NOT NULL, netBarId smallint(6) NOT NULL default '0', "
                  "refNo int(11) NOT NULL default '0', PRIMARY KEY (submitTime, netBarId, refNo)) ENGINE=InnoDB")),
              QString());
    const QString nameType = QStringLiteral("select group_concat(column_type) from information_schema.columns where "
                                            "table_schema = ? and table_name = 'localconsume'");
    const QString before = m_db->scalar(nameType, {kDatabase});
    CADODatabase reader;
    ASSERT_TRUE(reader.Open(m_db->connectionString(), 10, 60));
    ASSERT_TRUE(reader.BeginTrans());
    {
        CADORecordset rs(&reader);
        ASSERT_TRUE(rs.Open(QStringLiteral("select count(*) from localconsume")));
    }
    const QString waitingAlter = QStringLiteral("select count(*) from information_schema.processlist where info like "
                                                "'alter table localconsume%'");
    CUpdateDBThread thread(m_dal.get(), kDatabase);
    thread.SetTableLockWait(60s);
    ASSERT_TRUE(thread.Start(0));
    ASSERT_TRUE(dbtest::waitFor([&] { return m_db->scalar(waitingAlter) == QStringLiteral("1"); }, 30s));
    const auto asked = std::chrono::steady_clock::now();
    thread.Stop();
    // It answers at once: the ends are asked for on threads of their own.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
    EXPECT_TRUE(dbtest::waitFor([&] { return !thread.IsRunning(); }, 5s));
    thread.Wait();
    EXPECT_TRUE(thread.WasStopped());
    // Ended: the server drops it from its list once its clean-up is done,
    // a moment after it answered the end.
    EXPECT_TRUE(dbtest::waitFor([&] { return m_db->scalar(waitingAlter) == QStringLiteral("0"); }, 10s));
    reader.CommitTrans();
    EXPECT_EQ(m_db->scalar(nameType, {kDatabase}), before);
    EXPECT_EQ(log().filter(QStringLiteral("stopped before it finished")).size(), 1) << log().join(u'\n').toStdString();
    EXPECT_EQ(m_dal->GetInUseCount(), 0u);
    // The next start finishes it.
    runUpdate();
    EXPECT_NE(m_db->scalar(nameType, {kDatabase}), before);
    EXPECT_EQ(m_db->scalar(QStringLiteral("select column_type from information_schema.columns where table_schema = ? "
                                          "and table_name = 'localconsume' and column_name = 'netBarId'"),
                           {kDatabase}),
              QStringLiteral("int(11)"));
}

TEST_F(UpdateDbTest, WithoutDatabaseNothingRuns)
{
    CNomiDAL unreachable(QStringLiteral("DSN=NO_SUCH_SOURCE_H6;"));
    CUpdateDBThread thread(&unreachable, kDatabase);
    ASSERT_TRUE(thread.Start(0));
    thread.Wait();
    EXPECT_EQ(log(), QStringList{QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB.")});
    EXPECT_EQ(unreachable.GetInUseCount(), 0u);
}

}  // namespace
