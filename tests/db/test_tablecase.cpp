// The desk on a server that compares table names exactly
// (lower_case_table_names = 0, MySQL's default on Linux), with the café's
// tables named in lower case as a database that began on a Windows server
// keeps them: the start-up update, the table operations and the journal's
// writes find every table they name, and the start-up says once that the
// tables must be named in lower case.
//
// Beside each call's own result, every statement the desk sent in a test is
// read back from the server's general log and checked for a table named in
// another case than its own (after FROM, INTO, UPDATE, JOIN, TABLE, as a
// column's qualifier, or compared with table_name), and the server's error
// log for a statement refused for a table or column it did not find: a
// statement whose failure its caller keeps to itself is caught too. The
// statements in the program's sources are checked the same way, also those
// no test runs.

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/dblog.h"
#include "core/db/indexcheck.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "core/db/updatedbthread.h"
#include "core/util/workfolder.h"
#include "platform/db/adorecordset.h"
#include "tablefixture.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <mutex>

namespace {

using namespace nomi::center;

// The one schema these tests work in: the fixture makes it, both the desk's and the test's own
// connections open it, and the queries on information_schema are limited to it by table_schema.
const QString kDatabase = QStringLiteral("nomi_case");

// Stands in for the desk's screen. It keeps each message box's text in boxes, so a test can demand
// that none was shown, or print them beside a failure. OpenUrl and SetLocalTime answer false and
// touch nothing on the machine.
struct Desktop : IDesktop {
    QStringList boxes;
    void MsgBox(const QString& text) override { boxes << text; }
    bool OpenUrl(const QString&) override { return false; }
    void SetClipboardText(const QString&) override {}
    bool SetLocalTime(const QDateTime&) override { return false; }
};

// The names that stand for a table in a statement's text: after FROM, INTO,
// UPDATE (not ON DUPLICATE KEY UPDATE, whose names are columns), JOIN,
// TABLE, EXISTS and TRUNCATE; before a dot (a qualifier); and a value
// compared with table_name.
QStringList tableNamesIn(const QString& text)
{
    // An "if" caught after TABLE does no harm: "drop table if exists x" gives "if" from TABLE and
    // then x from EXISTS, and the callers pass over names that match no table. The look-behind
    // holds "key " with one space, because this engine wants a look-behind of fixed length.
    static const QRegularExpression kAfterKeyword(
        QStringLiteral("\\b(?:from|into|(?<!key )update|join|table|exists|truncate)\\s+`?([A-Za-z_][A-Za-z_0-9]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kQualifier(QStringLiteral("(?<![A-Za-z_0-9.@'])([A-Za-z_][A-Za-z_0-9]*)\\.[A-Za-z_`]"));
    // This sees a value only when it stands in quotes in the text. A statement with a "?" gives
    // nothing here from the sources, but does from the general log, where the value has been
    // written in.
    static const QRegularExpression kComparedValue(QStringLiteral("\\btable_name\\s*=\\s*'([^']*)'"),
                                                   QRegularExpression::CaseInsensitiveOption);
    // The names come out grouped by pattern, not in the order of the text, and a name found twice
    // is listed twice. Callers that want each once remove the duplicates themselves.
    QStringList names;
    for (const QRegularExpression* re : {&kAfterKeyword, &kQualifier, &kComparedValue}) {
        for (auto it = re->globalMatch(text); it.hasNext();)
            names << it.next().captured(1);
    }
    return names;
}

// One server and one database serve the whole suite, while each test has its own connection, work
// folder, captured log lines and starting points in the server's two log files. Rows a test writes
// stay for the tests after it, so a new test needs ids and reference numbers of its own: the table
// operations use member 9001 and refNo 11 to 19, the journal's test member 9101 and refNo 31 to
// 36.
class TableCaseTest : public ::testing::Test {
protected:
    // Nothing is asserted here. Whatever goes wrong is put into s_problem as text and the rest is
    // left out; SetUp then reports it for each test. An empty s_problem at the end means the
    // server runs and the database exists.
    static void SetUpTestSuite()
    {
        if (dbtest::driverPath().isEmpty()) {
            s_problem = QStringLiteral("MariaDB ODBC driver not found");
            return;
        }
        const QString dir = QStringLiteral(NOMI_TEST_BINARY_DIR "/tablecase-db");
        s_server = new dbtest::ThrowAwayServer(dir, QStringLiteral("case"));
        // The server reads this setting as it starts and cannot change it while running, so it has
        // to be given before the server is prepared and started.
        s_server->setLowerCaseTableNames(0);
        s_problem = s_server->prepare();
        if (!s_problem.isEmpty())
            return;
        // Every statement in the general log, every statement the server
        // refused in its error log (the plug-in writes it in the data folder).
        s_generalLog = dir + QStringLiteral("/general.log");
        // No option below sets this path: sql_errors.log is the plug-in's own default name, and a
        // relative name is taken from the data folder. Changing the plug-in's file name would need
        // a change here too.
        s_errorLog = dir + QStringLiteral("/data/sql_errors.log");
        // Both files are removed before the server starts, so they hold this run alone. Once the
        // server has them open, removing them on Linux would leave it writing to files that can no
        // longer be found by name.
        QFile::remove(s_generalLog);
        QFile::remove(s_errorLog);
        if (!s_server->start(false, {QStringLiteral("--general-log=1"),
                                     QStringLiteral("--general-log-file=%1").arg(s_generalLog),
                                     QStringLiteral("--plugin-load-add=sql_errlog")})) {
            s_problem = QStringLiteral("the throw-away server did not start");
            return;
        }
        // Only a text is made here, so it may come before the database it names; SetUp opens it
        // once makeDatabase has succeeded.
        s_connection = s_server->connectionStringTo(kDatabase);
        s_problem = s_server->makeDatabase(kDatabase);
    }
    // Also runs when SetUpTestSuite gave up early: without a driver s_server is still null, and
    // deleting null does nothing. The data access context is cleared here rather than after each
    // test, because each SetUp that gets that far puts a new one in place of the last.
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        nomi::core::setDalContext(nullptr);
    }

    void SetUp() override
    {
        // The reason kept by SetUpTestSuite is shown with every test, so a run without a driver or
        // server names its cause each time.
        if (!s_problem.isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST(s_problem.toStdString());
        ASSERT_TRUE(m_work.isValid());
        nomi::core::setWorkFolder(m_work.path());
        m_ctx = std::make_shared<dbtest::FakeDalContext>();
        nomi::core::setDalContext(m_ctx);
        // Each line is stored as "option|text", so a text logged with option 0 becomes "0|text",
        // which told() looks for. The lock is needed because the start-up update works on a thread
        // of its own while the test may read m_log. The sink holds this test's address, so
        // TearDown must take it out before the test object goes.
        nomi::core::setDbLogSink([this](const QString& text, quint32 option) {
            std::lock_guard lock(m_mutex);
            m_log << QStringLiteral("%1|%2").arg(option).arg(text);
        });
        // The center's log is silenced: the first function drops each line and the second answers
        // false for every option.
        setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
        // The log files go on growing through the suite, so their present sizes mark where this
        // test's part begins. They are taken before m_admin opens, which puts the test's own
        // connection inside that part. A file that does not exist yet has size 0, so it would be
        // read from its beginning.
        m_logStart = QFile(s_generalLog).size();
        m_errorLogStart = QFile(s_errorLog).size();
        // When this fails, m_admin stays closed and TearDown leaves out the check of the
        // statements, which needs it.
        ASSERT_TRUE(m_admin.Open(s_connection)) << m_admin.GetErrorDescription().toStdString();
    }
    // GoogleTest runs this even after SetUp skipped or failed, so it may rely on nothing SetUp
    // does. The cashier, its neighbours and both log sinks are global and would otherwise reach
    // into the next test.
    void TearDown() override
    {
        setCashierNeighbours({});
        setCurrentCashier(nullptr);
        setCenterLogSink({}, {});
        nomi::core::setDbLogSink({});
        // The check needs a server, an open connection and a test that did not turn it off. It
        // covers all the statements since SetUp, those sent through m_admin included, so a test's
        // own set-up statements must name their tables rightly too.
        if (s_problem.isEmpty() && m_admin.IsOpen() && m_checkStatements)
            EXPECT_EQ(tableNameFaults(), QStringList());
    }

    // What the statements sent since the test began did wrong with table
    // names: each table of the database named in another case than its own
    // (from the general log, a prepared statement's values written in: a
    // comparison with table_name finds nothing rather than failing), and
    // each statement the server refused for a table or a qualified column
    // it did not find (from its error log: a statement refused at its
    // prepare is not in the general log, and its caller may keep the
    // failure to itself).
    QStringList tableNameFaults()
    {
        // Two sets of the same names: one as the server has them, one in lower case. A name
        // missing from the first but present in the second, once lowered, is a table written in
        // the wrong case.
        QSet<QString> tables;
        QSet<QString> lowerCase;
        CADORecordset rs(&m_admin);
        if (!rs.Open(QStringLiteral("select table_name from information_schema.tables where table_schema = ?"),
                     {kDatabase})) {
            // The empty list returned here would look like "no faults" to the caller, so the
            // failure is recorded on its own first. The same goes for the unreadable log below.
            ADD_FAILURE() << m_admin.GetErrorDescription().toStdString();
            return {};
        }
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString name;
            rs.GetFieldValue(0, name);
            tables.insert(name);
            lowerCase.insert(name.toLower());
        }
        rs.Close();
        // The log's file is written as statements arrive; a flush has it whole.
        QFile file(s_generalLog);
        // The steps depend on each other from left to right: the flush comes before the read, and
        // the seek needs the open file. The seek passes over what earlier tests sent.
        if (!m_admin.Execute(QStringLiteral("flush general logs")) || !file.open(QIODevice::ReadOnly)
            || !file.seek(m_logStart)) {
            ADD_FAILURE() << "the server's general log could not be read";
            return {};
        }
        const QString statements = QString::fromUtf8(file.readAll());
        // The query for the table names and the flush were themselves logged after the test's
        // starting point. An empty text therefore means the log is not being written or read, and
        // the check would pass without having looked at anything.
        EXPECT_FALSE(statements.isEmpty());
        QStringList wrong;
        for (const QString& name : tableNamesIn(statements)) {
            // With a table member, "Member" is in neither form of the first set while "member" is
            // in the second, so it is a fault. An alias such as "a" is in neither set and is
            // passed over, as is a table dropped before the check, like CafeExtra.
            if (!tables.contains(name) && lowerCase.contains(name.toLower()))
                wrong << name;
        }
        // Duplicates go before the refused statements are added, so a statement refused twice
        // still counts as two faults.
        wrong.removeDuplicates();
        QFile errors(s_errorLog);
        // Read from this test's starting point, as the general log is.
        // TheScanFindsATableNamedInAnotherCase shows that this part works: its single fault can
        // come only from here.
        if (errors.open(QIODevice::ReadOnly) && errors.seek(m_errorLogStart)) {
            for (const QString& line : QString::fromUtf8(errors.readAll()).split(u'\n')) {
                // 1146 is the server's number for a table that does not exist and 1054 for an
                // unknown column. A qualifier in the wrong case is reported as the second, since
                // the server then knows no table or alias of that name. The whole line is kept, so
                // the statement can be read in the test's output.
                if (line.contains(QLatin1String("ERROR 1146:")) || line.contains(QLatin1String("ERROR 1054:")))
                    wrong << line.trimmed();
            }
        }
        return wrong;
    }

    // Gives a copy made under the lock, so the caller can go through it while other threads still
    // log.
    QStringList log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    // The lines told to the reader of the log (not the statements' trace).
    QStringList told()
    {
        // Filters the copy from log() without holding the mutex. Taking the mutex here as well
        // would hang, because std::mutex cannot be locked twice by one thread.
        QStringList lines;
        for (const QString& line : log()) {
            if (line.startsWith(QLatin1String("0|")))
                lines << line;
        }
        return lines;
    }

    // The update's results are read only after Wait, when its thread has finished. A failed ASSERT
    // leaves just this function; the test that called it goes on with the failure recorded.
    void runUpdate(CNomiDAL& dal)
    {
        CUpdateDBThread update(&dal, kDatabase);
        ASSERT_TRUE(update.Start(0));
        update.Wait();
        EXPECT_EQ(update.UndoneChanges(), QStringList());
        EXPECT_EQ(update.RefusedChanges(), QStringList());
    }

    // The café's tables and the desk's own, as the start-up leaves them.
    void updatedDatabase(CNomiDAL& dal)
    {
        // Call this before anything else in a test that logs with option 0: the check that nothing
        // was told looks at every line since SetUp, not just at those of this update.
        runUpdate(dal);
        ASSERT_EQ(told(), QStringList());
    }

    // State of the whole suite, set in SetUpTestSuite and only read by the tests. A text in
    // s_problem means that no test can use the server or its connection string.
    static inline dbtest::ThrowAwayServer* s_server = nullptr;
    static inline QString s_problem;
    static inline QString s_connection;
    static inline QString s_generalLog;
    static inline QString s_errorLog;
    // Byte positions in the server's two logs, not line numbers; tableNameFaults seeks to them.
    qint64 m_logStart = 0;
    qint64 m_errorLogStart = 0;
    // Whether TearDown checks the statements of the test.
    bool m_checkStatements = true;
    // The test's own connection, apart from the CNomiDAL under test. Preparing rows and looking at
    // results through it leaves the desk's last error and its connections alone.
    CADODatabase m_admin;
    // The work folder handed to the program for this one test. It is deleted with the test object,
    // so no file in it lasts into the next test.
    QTemporaryDir m_work;
    std::shared_ptr<dbtest::FakeDalContext> m_ctx;
    std::mutex m_mutex;
    QStringList m_log;
};

TEST_F(TableCaseTest, TheScanFindsATableNamedInAnotherCase)
{
    // The server does compare names exactly, and the scan of the log sees
    // each place a statement names a table.
    CADORecordset rs(&m_admin);
    // The number 1146 is the proof that the setting took hold: a server that ignores case would
    // have found the member table and answered the query.
    EXPECT_FALSE(rs.Open(QStringLiteral("select count(*) from Member where memberId = ?"), {1}));
    EXPECT_EQ(m_admin.GetErrorNumber(), 1146);
    const QStringList faults = tableNameFaults();
    // Exactly one, because the statement was refused at its prepare: the general log does not have
    // it and the error log has it once. Two would mean that both scans had seen it.
    ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
    EXPECT_TRUE(faults[0].contains(QLatin1String("from Member where"))) << faults[0].toStdString();
    // The fault was made on purpose, and TearDown would otherwise find it again and fail the test.
    m_checkStatements = false;
    // The keywords give Member and credited, the dots give a (from a.x) and Member (from
    // Member.memberId), and the comparison gives Returned. pcClass is left out because "key "
    // stands before that update.
    EXPECT_EQ(tableNamesIn(QStringLiteral("select a.x from Member a join credited on Member.memberId = 1 "
                                          "where table_name = 'Returned' on duplicate key update pcClass = 1")),
              (QStringList{QStringLiteral("Member"), QStringLiteral("credited"), QStringLiteral("a"),
                           QStringLiteral("Member"), QStringLiteral("Returned")}));
    EXPECT_EQ(tableNamesIn(QStringLiteral("insert into storetotal values ('192.168.1.2', 'x@a.b', @@version)")),
              QStringList{QStringLiteral("storetotal")});
}

TEST_F(TableCaseTest, TheStartUpUpdateMakesTheDesksTablesInLowerCaseAndASecondRunChangesNothing)
{
    CNomiDAL dal(s_connection);
    updatedDatabase(dal);
    CADORecordset rs(&m_admin);
    // The server joins the names it finds, in sorted order, into one string. A table that is
    // missing, or made with a capital letter, changes that string, so one comparison checks both
    // that the eight tables exist and how they are spelled.
    ASSERT_TRUE(rs.Open(QStringLiteral("select group_concat(table_name order by table_name) from "
                                       "information_schema.tables where table_schema = ? and table_name in "
                                       "('localconsume', 'memberupgrade', 'idreader', 'storemanagevoucher', "
                                       "'storemanagedetail', 'netbarcashier', 'checkoutinfo', 'pendingrowsdone')"),
                        {kDatabase}));
    QString own;
    ASSERT_TRUE(rs.GetFieldValue(0, own));
    EXPECT_EQ(own, QStringLiteral("checkoutinfo,idreader,localconsume,memberupgrade,netbarcashier,pendingrowsdone,"
                                  "storemanagedetail,storemanagevoucher"));
    rs.Close();
    // The widening of the café's member table was done.
    ASSERT_TRUE(rs.Open(QStringLiteral("select column_type from information_schema.columns where table_schema = ? "
                                       "and table_name = 'member' and column_name = 'name'"),
                        {kDatabase}));
    // The type is compared as the server writes it, length included, so the column still being
    // there with a shorter length would fail.
    QString type;
    ASSERT_TRUE(rs.GetFieldValue(0, type));
    EXPECT_EQ(type, QStringLiteral("varchar(100)"));
    rs.Close();
    // The second run meets a database that is already up to date and must leave no change undone
    // or refused. The log has not been emptied since SetUp, so the check after it covers both
    // runs.
    runUpdate(dal);
    EXPECT_EQ(told(), QStringList());
}

TEST_F(TableCaseTest, TheStartUpSaysOnceThatTheTablesMustBeNamedInLowerCase)
{
    CNomiDAL dal(s_connection);
    nomi::core::TableNameCase found;
    // Read directly first, so that a failure below can be put down either to finding the tables'
    // case or to wording the line about it.
    ASSERT_TRUE(nomi::core::ReadTableNameCase(dal, found)) << CNomiDAL::LastError().toStdString();
    EXPECT_TRUE(found.caseSensitive);
    EXPECT_EQ(found.notLowerCase, QStringList());
    // One call gives one line. With no table outside lower case, the line states the rule but
    // leaves out its closing part that names tables.
    nomi::core::LogTableNameCase(dal);
    QStringList said = told();
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].startsWith(QLatin1String("0|The database server compares table names exactly")))
        << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QLatin1String("must name its tables in lower case"))) << said[0].toStdString();
    EXPECT_FALSE(said[0].contains(QLatin1String("Not in lower case here"))) << said[0].toStdString();

    // A table another program named otherwise is named in the line.
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("create table CafeExtra (id int)")));
    nomi::core::LogTableNameCase(dal);
    // Dropped before the results are checked, since a failed ASSERT would leave the test and the
    // table would stay in the shared database for the other tests.
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("drop table CafeExtra")));
    said = told();
    // The first line is still there, so the second call's line is said[1].
    ASSERT_EQ(said.size(), 2) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[1].endsWith(QLatin1String("Not in lower case here: CafeExtra."))) << said[1].toStdString();
}

// Every operation of the desk's table access, in the order a café meets
// them: each finds its tables (no 1146, no unknown qualified column) and
// does its work.
TEST_F(TableCaseTest, TheTableOperationsFindTheirTables)
{
    CNomiDAL dal(s_connection);
    updatedDatabase(dal);
    // The rows the lookups below ask for and no desk operation here adds: an active member 9001,
    // one terminal of class 2 for GetRoomTermCount(2), and a café 4101 whose roundType is 1 for
    // GetRoundType.
    ASSERT_TRUE(m_admin.Execute(QStringLiteral(
        "insert into activemember (memberId, netId, name, advancePayment, lastRemainAmount, creditProcess, "
        "activationTime, status) values (9001, 'zs', 'n', 1000, 1000, '', '2024-05-01 08:00:00', 0)")));
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("insert into sm_terminfo (termId, pcClass) values ('R1', 2)")));
    ASSERT_TRUE(m_admin.Execute(QStringLiteral("insert into netbarinfo (netbarId, roundType) values (4101, 1)")));

    CSystemConfigItem config;
    config.SetKeyString(QStringLiteral("caseCheck"));
    config.SetKeyValue1(1);
    CCreditedInfo credit;
    credit.creditDate = QStringLiteral("2024-05-01 09:00:00");
    credit.netBarId = 4101;
    credit.refNo = 11;
    credit.serialNo = 601;
    credit.memberId = 9001;
    credit.creditAmount = 500;
    credit.operatorName = QStringLiteral("alice");
    // Copies carry over the member, amount, date and operator, and change what tells the rows
    // apart. Each money row has its own refNo, so that no two of them can be taken for the same
    // payment.
    CCreditedInfo cardCredit = credit;
    cardCredit.refNo = 12;
    cardCredit.cardSerial = QStringLiteral("P0001");
    CCreditedInfo reverse = credit;
    reverse.refNo = 13;
    CCardOpenInfo open;
    open.operationDateTime = QStringLiteral("2024-05-01 09:01:00");
    open.netBarId = 4101;
    open.refNo = 14;
    open.serialNo = 602;
    open.memberId = 9001;
    open.operatorName = QStringLiteral("alice");
    open.serialNum = QStringLiteral("C9001");
    CReturnedInfo returned;
    returned.returnDate = QStringLiteral("2024-05-01 09:02:00");
    returned.netBarId = 4101;
    returned.refNo = 15;
    returned.serialNo = 603;
    returned.memberId = 9001;
    returned.returnAmount = 300;
    returned.operatorName = QStringLiteral("alice");
    CMemberUpgradeInfo upgrade;
    upgrade.operationTime = QStringLiteral("2024-05-01 09:03:00");
    upgrade.netBarId = 4101;
    upgrade.refNo = 16;
    upgrade.memberId = 9001;
    upgrade.classId = 2;
    upgrade.operatorName = QStringLiteral("alice");
    CMemberBalanceInfo member;
    member.memberId = 9001;
    member.openNetbarId = 4101;
    member.serailNum = QStringLiteral("C9001");
    member.username = QStringLiteral("张三");
    member.answeredAt = QStringLiteral("2024-05-01 09:04:00");
    // A local member has a negative id. The same -7 and serial L7 return in the local stay below,
    // which ties AddMember, SaveLocalConsume and UpdateMemberId to one guest.
    CLocalMemberInfo local;
    local.memberId = -7;
    local.netBarId = 4101;
    local.serialNum = QStringLiteral("L7");
    local.name = QStringLiteral("本地用户");
    CLastUserInfo last;
    last.termId = QStringLiteral("T07");
    last.netId = QStringLiteral("C9001");
    last.memberId = 9001;
    last.UpdateTime = QStringLiteral("2024-05-01 09:05:00");
    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    shift.offDutyTime = QStringLiteral("2024-05-01 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = 3;
    // Only the off-duty time differs, 17:00 instead of 16:00, so the plain call and the "once"
    // call each have a shift of their own to write.
    CShiftCashInfo shiftOnce = shift;
    shiftOnce.offDutyTime = QStringLiteral("2024-05-01 17:00:00");
    CClientShortMsgInfo message;
    message.memberId = 9001;
    message.termId = QStringLiteral("T07");
    message.msgBody = QStringLiteral("hello");
    message.sendTime = QStringLiteral("2024-05-01 09:06:00");
    message.msgKey = QStringLiteral("case-1");
    CLocalConsumeInfo stay;
    stay.SubmitTime = QStringLiteral("2024-05-01 10:00:00");
    stay.SerialNum = QStringLiteral("L7");
    stay.Name = QStringLiteral("本地用户");
    stay.MemberId = -7;
    // The amounts agree with each other: 1000 paid in less 600 used leaves 400 to give back.
    stay.CreditAmount = 1000;
    stay.ConsumeAmount = 600;
    stay.ReturnAmount = 400;
    stay.CheckinTime = QStringLiteral("2024-05-01 08:00:00");
    stay.CheckoutTime = QStringLiteral("2024-05-01 10:00:00");
    stay.TermId = QStringLiteral("T07");
    stay.Operator = QStringLiteral("alice");
    // Comes after all the fields of the stay are set; set any new field above this call.
    stay.MakeCheckData();
    CCheckOutInfo checkOut;
    checkOut.checkOutTime = QStringLiteral("2024-05-01 10:01:00");
    checkOut.SerialNum = QStringLiteral("C9001");
    checkOut.ClassName = QStringLiteral("会员");
    checkOut.TerminalId = QStringLiteral("T07");
    checkOut.UserName = QStringLiteral("张三");
    checkOut.PersonalId = QStringLiteral("X1");
    checkOut.MemberId = 9001;
    // A return of its own with refNo 17, first added as pending and then completed, apart from
    // refNo 15, which is written directly and later named in RejectReturned.
    CReturnedInfo pending = returned;
    pending.refNo = 17;
    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("V0001");
    voucher.netBarId = 4101;
    voucher.storeId = 1;
    voucher.refNo = 18;
    voucher.payType = 1;
    voucher.retailType = 1;
    voucher.userId = QStringLiteral("alice");
    voucher.voucherTime = QStringLiteral("2024-05-01 09:30:00");
    voucher.cashRegisterID = 3;
    CRetailDetailInfo line;
    // The detail line belongs to its voucher by this number alone, so a copied voucher needs a
    // copied line with the new number, as lineOnce has.
    line.voucherNo = voucher.voucherNo;
    line.commodityCode = QStringLiteral("C001");
    line.quantity = 1;
    line.price = 300;
    line.amount = 300;
    CRetailVoucherInfo voucherOnce = voucher;
    voucherOnce.voucherNo = QStringLiteral("V0002");
    voucherOnce.refNo = 19;
    CRetailDetailInfo lineOnce = line;
    lineOnce.voucherNo = voucherOnce.voucherNo;
    CStoreStockIn stockIn;
    stockIn.key = QStringLiteral("case-stock-1");
    stockIn.storeId = 1;
    stockIn.netBarId = 4101;
    stockIn.accountYear = QStringLiteral("2024");
    stockIn.accountMonth = QStringLiteral("05");
    stockIn.lines = {{QStringLiteral("C001"), 5}};

    // Places for the results, shared by several calls. A later call may overwrite number, which is
    // why a lambda that looks at it does so in the same expression as the call.
    int number = 0;
    QString text;
    QStringList names;
    QList<CSystemConfigItem> configs;
    QList<CIdNameInfo> idNames;
    QList<CNetBarInfo> netBars;
    QList<CMemberClassInfo> classes;
    CIdentityInfo identity;
    CIdNameInfo idName;
    QList<CMemberSearchRow> found;
    CLastUserInfo lastRead;
    QList<CLocalConsumeInfo> stays;
    QList<CCheckOutInfo> checkOuts;
    QList<CCommodityInfo> goods;
    QList<CCommoditySoldInfo> sold;
    QList<CRetailInfo> retail;
    const CCommodityFilter anyGoods;
    CRetailQueryFilter retailFilter;
    // One whole day, so the vouchers of 09:30 on 2024-05-01 fall inside it.
    retailFilter.startTime = QStringLiteral("2024-05-01 00:00:00");
    retailFilter.endTime = QStringLiteral("2024-05-02 00:00:00");

    // The name is there for the failure message alone: without it, a failure in the loop would not
    // say which call it was.
    struct Call {
        const char* name;
        std::function<bool()> call;
    };
    // The order matters, because later calls work on what earlier ones wrote: SetSystemConfig adds
    // a key and then changes it, GetLocalConsume reads the stay SaveLocalConsume has just stored,
    // AddPendingReturned comes before CompleteReturned, and the deletions stand at the end of
    // their group. Put a new call after the ones that make its rows. The lambdas hold references
    // to the variables above, so they see those as they are when the loop runs.
    const Call calls[] = {
        // settings and lookups
        {"SetSystemConfig (added)", [&] { return dal.SetSystemConfig(config, 1); }},
        {"SetSystemConfig (changed)", [&] { return dal.SetSystemConfig(config, 9); }},
        {"GetSystemConfig", [&] { return dal.GetSystemConfig(config); }},
        {"GetNextSystemConfigId", [&] { return dal.GetNextSystemConfigId(number); }},
        {"GetOtherConfigs", [&] { return dal.GetOtherConfigs(configs); }},
        {"GetIdTypes", [&] { return dal.GetIdTypes(idNames); }},
        {"GetPCClasses", [&] { return dal.GetPCClasses(idNames); }},
        {"GetNetBarInfos", [&] { return dal.GetNetBarInfos(netBars); }},
        {"GetMemberClasses", [&] { return dal.GetMemberClasses(classes); }},
        {"GetRoundType", [&] { return dal.GetRoundType(4101, number) && number == 1; }},
        {"GetRoomTermCount", [&] { return dal.GetRoomTermCount(2, number) && number == 1; }},
        // members and the money rows
        {"SaveMember", [&] { return dal.SaveMember(member); }},
        {"AddMember", [&] { return dal.AddMember(local); }},
        {"GetMemberIdentity", [&] { return dal.GetMemberIdentity(9001, identity); }},
        {"GetMemberName", [&] { return dal.GetMemberName(9001, idName); }},
        {"FindInfoFromLocal", [&] { return dal.FindInfoFromLocal(QStringLiteral("L7"), false, found); }},
        {"AddMemberUpgrade", [&] { return dal.AddMemberUpgrade(upgrade); }},
        {"AddMemberUpgradeOnce", [&] { return dal.AddMemberUpgradeOnce(upgrade); }},
        {"AddCredited", [&] { return dal.AddCredited(credit); }},
        {"AddCreditedOnce", [&] { return dal.AddCreditedOnce(credit); }},
        {"AddLocalCredit", [&] { return dal.AddLocalCredit(9001, 500, QStringLiteral("+5"), credit); }},
        {"AddCardCredited", [&] { return dal.AddCardCredited(cardCredit); }},
        {"AddCardCreditedOnce", [&] { return dal.AddCardCreditedOnce(cardCredit); }},
        {"AddCreditReverse", [&] { return dal.AddCreditReverse(reverse); }},
        {"AddCardOpen", [&] { return dal.AddCardOpen(open); }},
        {"AddCardOpenOnce", [&] { return dal.AddCardOpenOnce(open); }},
        {"AddReturned", [&] { return dal.AddReturned(returned); }},
        {"AddReturnedOnce", [&] { return dal.AddReturnedOnce(returned); }},
        {"AddLastUserInfo", [&] { return dal.AddLastUserInfo(last); }},
        {"GetLastUserInfo", [&] { return dal.GetLastUserInfo(lastRead, 9001, QStringLiteral("T07")); }},
        {"AddShiftCash", [&] { return dal.AddShiftCash(shift); }},
        {"AddShiftCashOnce", [&] { return dal.AddShiftCashOnce(shiftOnce); }},
        {"GetLastRemainAmount", [&] { return dal.GetLastRemainAmount(number); }},
        {"GetOperatorRecord", [&] { return dal.GetOperatorRecord(names); }},
        {"UpdateCashRegister", [&] { return dal.UpdateCashRegister(); }},
        {"GetNextTempNetId", [&] { return !dal.GetNextTempNetId().isEmpty(); }},
        {"DrawLocalMemberId", [&] { return dal.DrawLocalMemberId(number); }},
        {"AddClientShortMsg", [&] { return dal.AddClientShortMsg(message); }},
        // local mode
        {"SaveLocalConsume", [&] { return dal.SaveLocalConsume(stay); }},
        {"GetLocalConsume", [&] { return dal.GetLocalConsume(stays) && stays.size() == 1; }},
        {"MarkLocalConsume", [&] { return dal.MarkLocalConsume(-7, kLocalUploadSent, 0); }},
        {"AddCheckOutInfo", [&] { return dal.AddCheckOutInfo(checkOut); }},
        {"GetCheckOutInfo", [&] { return dal.GetCheckOutInfo(checkOuts) && checkOuts.size() == 1; }},
        {"UpdateLastUserInfo (serial)", [&] { return dal.UpdateLastUserInfo(QStringLiteral("C9001"), 1); }},
        {"UpdateLastUserInfo (serial, terminal)",
         [&] { return dal.UpdateLastUserInfo(QStringLiteral("C9001"), QStringLiteral("T07"), 1); }},
        {"MarkCheckOutInfo", [&] { return dal.MarkCheckOutInfo(checkOut, kCheckOutSent, 0); }},
        {"AddPendingReturned", [&] { return dal.AddPendingReturned(pending); }},
        {"CompleteReturned", [&] { return dal.CompleteReturned(pending, checkOut, kCheckOutReturnDue); }},
        {"RejectReturned", [&] { return dal.RejectReturned(checkOut, 15, true); }},
        {"ReadCheckOutInfo", [&] { return dal.ReadCheckOutInfo(checkOuts); }},
        {"DeleteCheckOutInfo", [&] { return dal.DeleteCheckOutInfo(checkOut); }},
        {"ClearCheckOutInfo", [&] { return dal.ClearCheckOutInfo(); }},
        {"UpdateMemberId", [&] { return dal.UpdateMemberId(stay, 9002); }},
        {"CompleteLocalConsume", [&] { return dal.CompleteLocalConsume(-7, 9002); }},
        {"DeleteLocalConsume", [&] { return dal.DeleteLocalConsume(-7); }},
        {"DeleteLastUserInfo", [&] { return dal.DeleteLastUserInfo(9001); }},
        {"DeleteLastUserInfoByTermId", [&] { return dal.DeleteLastUserInfoByTermId(QStringLiteral("T07")); }},
        // goods
        {"GetCommodityUint", [&] { return dal.GetCommodityUint(QStringLiteral("01"), text); }},
        {"GetSortPriceCommodity", [&] { return dal.GetSortPriceCommodity(goods, anyGoods); }},
        {"GetPriceCommodity", [&] { return dal.GetPriceCommodity(goods, anyGoods); }},
        {"GetStoreCommodity", [&] { return dal.GetStoreCommodity(goods, anyGoods); }},
        {"GetCommodity", [&] { return dal.GetCommodity(goods, anyGoods); }},
        {"AddRetailVoucher", [&] { return dal.AddRetailVoucher(voucher); }},
        {"AddRetailDetail", [&] { return dal.AddRetailDetail(line); }},
        {"AddRetailOnce", [&] { return dal.AddRetailOnce(voucherOnce, {lineOnce}); }},
        {"RaiseStoreStock", [&] { return dal.RaiseStoreStock(stockIn); }},
        {"UpdateStoreQuantity", [&] { return dal.UpdateStoreQuantity(QStringLiteral("C001"), 42); }},
        {"GetCommoditySoldInfo", [&] { return dal.GetCommoditySoldInfo(sold); }},
        {"GetRetailInfo", [&] { return dal.GetRetailInfo(retail, retailFilter); }},
    };
    for (const Call& c : calls) {
        // The last error outlives the call that set it, so without this one refused statement
        // would be blamed on every call after it.
        CNomiDAL::ClearLastError();
        const bool done = c.call();
        // Done, or found nothing: never a statement the server refused.
        EXPECT_EQ(CNomiDAL::LastErrorNumber(), 0) << c.name << ": " << CNomiDAL::LastError().toStdString();
        // A call may return false when it simply found no row, for instance no unit for a
        // commodity code; then the error text is empty and that is accepted. False together with
        // an error text is a failure, even when no server error number came with it.
        EXPECT_TRUE(done || CNomiDAL::LastError().isEmpty()) << c.name << ": " << CNomiDAL::LastError().toStdString();
    }
    // Checked after the last call, when no operation is running any more: whatever the count still
    // shows was left behind by one of them.
    EXPECT_EQ(dal.GetInUseCount(), 0u);
}

// The journal's rows of work the center has done: each kind written
// straight away.
TEST_F(TableCaseTest, TheJournalsRowsLand)
{
    CNomiDAL dal(s_connection);
    updatedDatabase(dal);
    CashierContext ctx;
    ctx.dal = &dal;
    // The store calls below take neither a dal nor a desktop as arguments, so both are registered
    // beforehand; TearDown takes them out again.
    setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
    // The test keeps its own pointer to the desktop, so it can read the boxes after handing it
    // over as an IDesktop.
    auto desktop = std::make_shared<Desktop>();
    CashierNeighbours neighbours;
    neighbours.desktop = desktop;
    setCashierNeighbours(neighbours);

    CCreditedInfo credit;
    credit.creditDate = QStringLiteral("2024-06-01 09:00:00");
    credit.netBarId = 4101;
    credit.refNo = 31;
    credit.serialNo = 701;
    credit.memberId = 9101;
    credit.creditAmount = 500;
    credit.operatorName = QStringLiteral("alice");
    // As in the table operations, the copy needs its own refNo, and the card's serial makes it a
    // card credit.
    CCreditedInfo cardCredit = credit;
    cardCredit.refNo = 32;
    cardCredit.cardSerial = QStringLiteral("P0002");
    CReturnedInfo returned;
    returned.returnDate = QStringLiteral("2024-06-01 09:02:00");
    returned.netBarId = 4101;
    returned.refNo = 33;
    returned.serialNo = 702;
    returned.memberId = 9101;
    returned.operatorName = QStringLiteral("alice");
    CMemberBalanceInfo member;
    member.memberId = 9101;
    member.openNetbarId = 4101;
    member.serailNum = QStringLiteral("C9101");
    member.answeredAt = QStringLiteral("2024-06-01 09:03:00");
    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2024-06-01 08:00:00");
    shift.offDutyTime = QStringLiteral("2024-06-01 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = 3;
    CCardOpenInfo open;
    open.operationDateTime = QStringLiteral("2024-06-01 09:04:00");
    open.netBarId = 4101;
    open.refNo = 34;
    open.serialNo = 703;
    open.memberId = 9101;
    open.operatorName = QStringLiteral("alice");
    CMemberUpgradeInfo upgrade;
    upgrade.operationTime = QStringLiteral("2024-06-01 09:05:00");
    upgrade.netBarId = 4101;
    upgrade.refNo = 35;
    upgrade.memberId = 9101;
    upgrade.classId = 2;
    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("V0101");
    voucher.netBarId = 4101;
    voucher.storeId = 1;
    voucher.refNo = 36;
    voucher.payType = 1;
    voucher.retailType = 1;
    voucher.userId = QStringLiteral("alice");
    voucher.voucherTime = QStringLiteral("2024-06-01 09:30:00");
    CRetailDetailInfo line;
    line.voucherNo = voucher.voucherNo;
    line.commodityCode = QStringLiteral("C001");
    line.quantity = 1;
    CStoreStockIn stockIn;
    stockIn.storeId = 1;
    stockIn.netBarId = 4101;
    stockIn.accountYear = QStringLiteral("2024");
    stockIn.accountMonth = QStringLiteral("06");
    stockIn.lines = {{QStringLiteral("C001"), 2}};

    using Outcome = CPendingRows::Outcome;
    // kind only labels a failure. The store call reports in two ways, by its return value and by
    // the outcome it writes through the pointer, and the loop checks both.
    struct Row {
        const char* kind;
        std::function<bool(Outcome*)> store;
    };
    const Row rows[] = {
        {"credited", [&](Outcome* o) { return CPendingRows::StoreCredited(credit, o); }},
        {"cardcredited", [&](Outcome* o) { return CPendingRows::StoreCardCredited(cardCredit, o); }},
        {"returned", [&](Outcome* o) { return CPendingRows::StoreReturned(returned, o); }},
        {"member", [&](Outcome* o) { return CPendingRows::StoreMember(member, o); }},
        {"shiftcash", [&](Outcome* o) { return CPendingRows::StoreShiftCash(shift, o); }},
        {"cardopen", [&](Outcome* o) { return CPendingRows::StoreCardOpen(open, o); }},
        {"memberupgrade", [&](Outcome* o) { return CPendingRows::StoreMemberUpgrade(upgrade, o); }},
        {"retail", [&](Outcome* o) { return CPendingRows::StoreRetail(voucher, {line}, {}, o); }},
        {"stock-in", [&](Outcome* o) { return CPendingRows::StoreStockIn(stockIn, o); }},
    };
    for (const Row& r : rows) {
        // Begins as a value the test does not accept, so a store call that never sets the outcome
        // fails the check for Written.
        Outcome outcome = Outcome::NotKept;
        // The message boxes are added to the failure, since what the desk would have told its user
        // says more than a bare false.
        EXPECT_TRUE(r.store(&outcome)) << r.kind << ": " << desktop->boxes.join(u'\n').toStdString();
        EXPECT_EQ(outcome, Outcome::Written) << r.kind;
    }
    // Every row was written at once, so there must be nothing left to complete and nothing
    // waiting. A row that had been put aside for later would show up in one of these two numbers.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(CPendingRows::Count(), 0);
    EXPECT_EQ(desktop->boxes, QStringList());
}

// The statements in the program's sources (its string literals that start
// as a statement or a statement's clause, adjacent ones joined), also those
// no test here runs: each table of the café's database and the desk's own
// is named in lower case.
TEST_F(TableCaseTest, TheSourcesNameEveryTableInLowerCase)
{
    CNomiDAL dal(s_connection);
    // The desk's own tables exist only once the update has run; without it their names would be
    // missing from the set below and go unchecked.
    updatedDatabase(dal);
    QSet<QString> tables;
    CADORecordset rs(&m_admin);
    ASSERT_TRUE(rs.Open(QStringLiteral("select table_name from information_schema.tables where table_schema = ?"),
                        {kDatabase}));
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name;
        ASSERT_TRUE(rs.GetFieldValue(0, name));
        // Kept in lower case only. The rule tested here is how the sources spell a name, not how
        // this server happens to store it.
        tables.insert(name.toLower());
    }
    rs.Close();
    // Guards against a check that passes for want of names: this is one of the desk's own tables,
    // so the update's work has reached the set.
    ASSERT_TRUE(tables.contains(QStringLiteral("checkoutinfo")));

    // The sources are the schema folder's grandparent (data/schema).
    QDir root(qEnvironmentVariable("NOMI_SCHEMA_DIR"));
    // A missing or wrong NOMI_SCHEMA_DIR stops the test here, rather than letting it search some
    // other folder.
    ASSERT_TRUE(root.cd(QStringLiteral("../..")) && root.exists(QStringLiteral("core/db"))) << root.path().toStdString();
    // Finds character literals, so that they can be taken out before strings are looked for. The
    // quote in '"' would otherwise open a string that is none, and each string after it would be
    // read inside out.
    static const QRegularExpression kCharacter(QStringLiteral("'(?:[^'\\\\\\n]|\\\\.)'"));
    // One match is a whole run of string literals with nothing but white space between them, which
    // the compiler joins into one string. The next pattern then takes the text out of each literal
    // in the run.
    static const QRegularExpression kLiterals(QStringLiteral("(?:\"(?:[^\"\\\\\\n]|\\\\.)*\"\\s*)+"));
    static const QRegularExpression kLiteral(QStringLiteral("\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    // Only text that begins like SQL is scanned; messages and other strings may write a table's
    // name with a capital. Clauses such as "from" or "where" count as a beginning because a
    // statement may be put together from pieces.
    static const QRegularExpression kStatement(
        QStringLiteral("^\\s*(?:select|insert|update|delete|replace|create|alter|drop|truncate|show|describe|from|join|"
                       "into|where)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList wrong;
    int files = 0;
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The tests and benchmarks make tables of their own; build folders
        // hold generated code.
        if (folder == QLatin1String("tests") || folder == QLatin1String("bench") || folder.startsWith(u'.')
            || folder.startsWith(QLatin1String("build")))
            continue;
        QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++files;
            QString text = QString::fromUtf8(file.readAll());
            // Has to come before the search for strings, which relies on the quotes being in
            // pairs.
            text.replace(kCharacter, QString());
            for (auto run = kLiterals.globalMatch(text); run.hasNext();) {
                // Joined so that a keyword and its table are found together when they stand in
                // separate literals: "select name from " and "member" become "select name from
                // member".
                QString joined;
                const QString literals = run.next().captured(0);
                for (auto one = kLiteral.globalMatch(literals); one.hasNext();)
                    joined += one.next().captured(1);
                if (!kStatement.match(joined).hasMatch())
                    continue;
                for (const QString& name : tableNamesIn(joined)) {
                    // For "from Member" the name differs from its lower-case form and member is a
                    // table, so the file and the statement's first 120 characters are noted. An
                    // alias with a capital is passed over as long as no table has that name in
                    // lower case.
                    if (name != name.toLower() && tables.contains(name.toLower()))
                        wrong << root.relativeFilePath(file.fileName()) + QStringLiteral(": ") + joined.left(120);
                }
            }
        }
    }
    // If the root or the file filter were wrong, no source would be read and the list of faults
    // would be empty as well. This lower bound keeps such a run from passing.
    EXPECT_GT(files, 100);
    // An entry holds the statement and not the name, so one statement with several wrong names
    // would otherwise appear several times.
    wrong.removeDuplicates();
    EXPECT_EQ(wrong, QStringList());
}

} // namespace
