// CNomiDAL on the private server: the DB state, statements with bound
// values, the systemconfig rules and the lookup-table readers.

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>
#include <utility>

#include <mysql.h>
#include <poll.h>

#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "cuttingforwarder.h"
#include "dbfixture.h"
#include "platform/db/adorecordset.h"
#include "platform/db/connectionsettings.h"

namespace {

using dbtest::LogCapture;

class NomiDalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!dbtest::dataSource().isEmpty())
            s_db = new dbtest::ScratchDatabase(QStringLiteral("nomi_test_nomidal"), true);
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
        for (const char* table : {"systemconfig", "idtype", "pcclass", "netbarinfo", "memberclass", "sm_terminfo"})
            ASSERT_EQ(db().exec(QStringLiteral("TRUNCATE TABLE %1").arg(QLatin1String(table))), QString());
        m_dal = std::make_unique<CNomiDAL>(s_db->connectionString());
    }
    dbtest::ScratchDatabase& db() { return *s_db; }
    QString row(const QString& key)
    {
        return db().scalar(QStringLiteral("select concat_ws('|', keyId, keyType, keyName, keyValue1, keyValue2, "
                                          "ifnull(keyValue3, '-'), ifnull(description, '-')) from systemconfig "
                                          "where keyString = '%1'")
                               .arg(key));
    }

    static dbtest::ScratchDatabase* s_db;
    std::unique_ptr<CNomiDAL> m_dal;
};

dbtest::ScratchDatabase* NomiDalTest::s_db = nullptr;

CSystemConfigItem item(const QString& key, int v1, int v2, const QString& v3, const QString& description = {},
                       const QString& type = {}, const QString& name = {})
{
    CSystemConfigItem i;
    i.SetKeyString(key);
    i.SetKeyValue1(v1);
    i.SetKeyValue2(v2);
    i.SetKeyValue3(v3);
    i.SetDescription(description);
    i.SetKeyType(type);
    i.SetKeyName(name);
    return i;
}

TEST_F(NomiDalTest, StateGoesFromNotProbedToReachable)
{
    EXPECT_EQ(m_dal->GetDBState(), CNomiDAL::DBNotProbed);
    CADODBConnInfo* info = nullptr;
    ASSERT_TRUE(m_dal->GetDBConnInfo(info, true));
    EXPECT_EQ(m_dal->GetDBState(), CNomiDAL::DBReachable);
    EXPECT_EQ(m_dal->GetInUseCount(), 1u);
    info->Release();
    EXPECT_EQ(m_dal->GetInUseCount(), 0u);
}

TEST_F(NomiDalTest, UnreachableSourceLogsAndForceFalseSkipsThePool)
{
    LogCapture log;
    CNomiDAL dal(QStringLiteral("DSN=NO_SUCH_SOURCE_H6;"));
    CADODBConnInfo* info = nullptr;
    EXPECT_FALSE(dal.GetDBConnInfo(info, true));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBUnreachable);
    EXPECT_EQ(dal.GetInUseCount(), 0u);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("0|CNomiDAL::GetDBConnInfo - Can't connect to DB.")});

    // Without force nothing is tried (no second log line).
    EXPECT_FALSE(dal.GetDBConnInfo(info, false));
    EXPECT_EQ(log.lines().size(), 1);
    // Every operation fails cleanly and leaves its output empty.
    QList<CIdNameInfo> names{CIdNameInfo{1, QStringLiteral("stale")}};
    EXPECT_FALSE(dal.GetIdTypes(names));
    EXPECT_TRUE(names.isEmpty());
    int roundType = -1;
    EXPECT_FALSE(dal.GetRoundType(1, roundType));
    EXPECT_EQ(roundType, 0);
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("select 1")));
}

TEST_F(NomiDalTest, ExecuteSqlBindsValuesAndLogsFailures)
{
    LogCapture log;
    const QString hostile = QStringLiteral("k'; delete from systemconfig; --");
    EXPECT_TRUE(m_dal->ExecuteSQL(
        QStringLiteral("insert into systemconfig (keyId, keyString, keyValue3) values (?, ?, ?)"),
        {7, hostile, QStringLiteral("网吧")}));
    EXPECT_EQ(db().scalar(QStringLiteral("select keyValue3 from systemconfig where keyId = 7")), QStringLiteral("网吧"));
    EXPECT_EQ(db().scalar(QStringLiteral("select keyString from systemconfig")), hostile);

    EXPECT_FALSE(m_dal->ExecuteSQL(QStringLiteral("update no_such_table set a = ?"), {1}));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("0|CNomiDAL::ExecuteSQL - "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String("no_such_table")));
    EXPECT_EQ(m_dal->GetInUseCount(), 0u);

    // A statement the server cannot parse is the program's fault: the log
    // has its whole text, not only the part the server quotes.
    const QString unparsed = QStringLiteral("update systemconfig sett keyValue3 = ? where keyId = ?");
    EXPECT_FALSE(m_dal->ExecuteSQL(unparsed, {QStringLiteral("x"), 7}));
    EXPECT_TRUE(log.lines().contains(QStringLiteral("0|The database cannot parse the statement: %1").arg(unparsed)))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(NomiDalTest, SystemConfigRules)
{
    ASSERT_EQ(db().exec(QStringLiteral(
                  "INSERT INTO systemconfig VALUES (4, 'net', 'Net name', 'existing', 1, 2, 'three', 'desc')")),
              QString());

    // Each case writes `written` with `mode` and expects the stored row
    // "keyId|type|name|v1|v2|v3|description" of its key afterwards.
    struct Case {
        const char* label;
        CSystemConfigItem written;
        int mode;
        bool result;
        QString expectedRow;
    };
    const Case cases[] = {
        {"mode 1 changes value 1 only", item(QStringLiteral("existing"), 10, 20, QStringLiteral("x"), QStringLiteral("d"),
                                             QStringLiteral("t"), QStringLiteral("n")),
         1, true, QStringLiteral("4|net|Net name|10|2|three|desc")},
        {"mode 2 changes value 2 only", item(QStringLiteral("existing"), 11, 21, QStringLiteral("y")), 2, true,
         QStringLiteral("4|net|Net name|10|21|three|desc")},
        {"mode 3 changes value 3 only", item(QStringLiteral("existing"), 12, 22, QStringLiteral("z")), 3, true,
         QStringLiteral("4|net|Net name|10|21|z|desc")},
        {"mode 9 also the description", item(QStringLiteral("existing"), 13, 23, QStringLiteral("w"), QStringLiteral("nd")),
         9, true, QStringLiteral("4|net|Net name|13|23|w|nd")},
        {"other modes the three values", item(QStringLiteral("existing"), 14, 24, QStringLiteral("v"), QStringLiteral("zz")),
         0, true, QStringLiteral("4|net|Net name|14|24|v|nd")},
        {"missing row inserted as others, named by its key, id above the largest",
         item(QStringLiteral("newKey"), 5, 6, QStringLiteral("seven"), QStringLiteral("d8")), 1, true,
         QStringLiteral("5|others|newKey|5|6|seven|d8")},
        {"missing row keeps a given type and name",
         item(QStringLiteral("NetIdIncrement"), 1, 0, {}, {}, QStringLiteral("xxxx"), QStringLiteral("NetIdIncrement")),
         1, true, QStringLiteral("6|xxxx|NetIdIncrement|1|0||")},
    };
    for (const Case& c : cases) {
        CSystemConfigItem written = c.written;
        EXPECT_EQ(m_dal->SetSystemConfig(written, c.mode), c.result) << c.label;
        EXPECT_EQ(row(c.written.GetKeyString()), c.expectedRow) << c.label;
    }

    // The inserted row's defaults went into the caller's record too.
    CSystemConfigItem added = item(QStringLiteral("another"), 0, 0, {});
    ASSERT_TRUE(m_dal->SetSystemConfig(added, 2));
    EXPECT_EQ(added.GetKeyType(), QStringLiteral("others"));
    EXPECT_EQ(added.GetKeyName(), QStringLiteral("another"));
    EXPECT_EQ(added.GetKeyID(), 7);

    // Reading a row back.
    CSystemConfigItem read;
    read.SetKeyString(QStringLiteral("existing"));
    ASSERT_TRUE(m_dal->GetSystemConfig(read));
    EXPECT_EQ(read.GetKeyID(), 4);
    EXPECT_EQ(read.GetKeyType(), QStringLiteral("net"));
    EXPECT_EQ(read.GetKeyName(), QStringLiteral("Net name"));
    EXPECT_EQ(read.GetKeyValue1(), 14);
    EXPECT_EQ(read.GetKeyValue2(), 24);
    EXPECT_EQ(read.GetKeyValue3(), QStringLiteral("v"));
    EXPECT_EQ(read.GetDescription(), QStringLiteral("nd"));

    // A missing key gives false and an empty record, key included.
    CSystemConfigItem missing = item(QStringLiteral("nothing"), 3, 3, QStringLiteral("3"), QStringLiteral("3"));
    EXPECT_FALSE(m_dal->GetSystemConfig(missing));
    EXPECT_EQ(missing, CSystemConfigItem());

    // Adding a key that exists stores nothing.
    CSystemConfigItem duplicate = item(QStringLiteral("existing"), 99, 99, QStringLiteral("dup"));
    EXPECT_FALSE(m_dal->AddSystemConfig(duplicate));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from systemconfig where keyString = 'existing'")),
              QStringLiteral("1"));
    EXPECT_EQ(m_dal->GetInUseCount(), 0u);
}

TEST_F(NomiDalTest, NextIdOnEmptyTableAndFirstInsertGetsZero)
{
    int next = -1;
    EXPECT_FALSE(m_dal->GetNextSystemConfigId(next));   // max() of no rows is NULL
    EXPECT_EQ(next, -1);
    CSystemConfigItem first = item(QStringLiteral("first"), 1, 0, {});
    EXPECT_TRUE(m_dal->AddSystemConfig(first));
    EXPECT_EQ(first.GetKeyID(), 0);
    EXPECT_TRUE(m_dal->GetNextSystemConfigId(next));
    EXPECT_EQ(next, 1);
}

TEST_F(NomiDalTest, OtherConfigsListsOnlyRowsOfTypeOthers)
{
    QList<CSystemConfigItem> items{CSystemConfigItem()};
    EXPECT_TRUE(m_dal->GetOtherConfigs(items));
    EXPECT_TRUE(items.isEmpty());

    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO systemconfig VALUES (1, 'others', 'A', 'a', 1, NULL, NULL, 'da'), "
                                       "(2, 'xxxx', 'B', 'b', 2, 2, 'b3', NULL), (3, 'others', 'C', 'c', 3, 3, 'c3', NULL)")),
              QString());
    ASSERT_TRUE(m_dal->GetOtherConfigs(items));
    ASSERT_EQ(items.size(), 2);
    QStringList keys;
    for (const CSystemConfigItem& i : items)
        keys << i.GetKeyString();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    for (const CSystemConfigItem& i : items) {
        if (i.GetKeyString() == QLatin1String("a")) {
            EXPECT_EQ(i.GetKeyValue2(), 0);   // NULL leaves the field at 0
            EXPECT_EQ(i.GetKeyValue3(), QString());
            EXPECT_EQ(i.GetDescription(), QStringLiteral("da"));
        }
    }
}

TEST_F(NomiDalTest, LookupReaders)
{
    QList<CIdNameInfo> idTypes{CIdNameInfo{}};
    EXPECT_FALSE(m_dal->GetIdTypes(idTypes));
    EXPECT_TRUE(idTypes.isEmpty());
    QList<CMemberClassInfo> classes;
    EXPECT_FALSE(m_dal->GetMemberClasses(classes));
    QList<CNetBarInfo> bars;
    EXPECT_FALSE(m_dal->GetNetBarInfos(bars));
    int roundType = -1;
    EXPECT_TRUE(m_dal->GetRoundType(1001, roundType));
    EXPECT_EQ(roundType, 0);

    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO idtype VALUES (12, '身份证'), (90, NULL)")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO pcclass VALUES (1, '大厅'), (2, '包房')")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO memberclass VALUES (1, '临时用户', 500, 1000, 0), "
                                       "(2, '会员', 0, 0, 1)")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO netbarinfo VALUES (1001, '网吧', 'Net 1', 'addr', 'mgr', "
                                       "'2010-01-01', '0', 120, '555', 1, 3), "
                                       "(1002, NULL, 'Net 2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")),
              QString());
    ASSERT_EQ(db().exec(QStringLiteral("INSERT INTO sm_terminfo VALUES ('R1', 2, NULL), ('R2', 2, NULL), "
                                       "('H1', 1, NULL)")),
              QString());

    ASSERT_TRUE(m_dal->GetIdTypes(idTypes));
    ASSERT_EQ(idTypes.size(), 2);
    EXPECT_EQ(idTypes[0].id, 12);
    EXPECT_EQ(idTypes[0].name, QStringLiteral("身份证"));
    EXPECT_EQ(idTypes[1].name, QString());

    QList<CIdNameInfo> pcClasses;
    ASSERT_TRUE(m_dal->GetPCClasses(pcClasses));
    EXPECT_EQ(pcClasses.size(), 2);

    ASSERT_TRUE(m_dal->GetMemberClasses(classes));
    ASSERT_EQ(classes.size(), 2);
    EXPECT_EQ(classes[0].className, QStringLiteral("临时用户"));
    EXPECT_EQ(classes[0].costExpense, 500);
    EXPECT_EQ(classes[0].deposit, 1000);
    EXPECT_EQ(classes[1].isMember, 1);

    ASSERT_TRUE(m_dal->GetNetBarInfos(bars));
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0].netbarid, 1001);
    EXPECT_EQ(bars[0].netBarCaption, QStringLiteral("网吧"));
    EXPECT_EQ(bars[0].pcNum, 120);
    EXPECT_EQ(bars[0].netBarType, 1);
    EXPECT_EQ(bars[1].netBarName, QStringLiteral("Net 2"));
    EXPECT_EQ(bars[1].pcNum, 0);

    LogCapture log;
    const std::pair<int, int> rules[] = {{1001, 3}, {1002, 0}, {7, 0}};
    for (const auto& [netBar, expected] : rules) {
        roundType = -1;
        EXPECT_TRUE(m_dal->GetRoundType(netBar, roundType)) << netBar;
        EXPECT_EQ(roundType, expected) << netBar;
    }
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines()[0].startsWith(QLatin1String("16|GetRoundType:select")));

    int machines = -1;
    EXPECT_TRUE(m_dal->GetRoomTermCount(2, machines));
    EXPECT_EQ(machines, 2);
    EXPECT_TRUE(m_dal->GetRoomTermCount(5, machines));
    EXPECT_EQ(machines, 0);
    EXPECT_EQ(m_dal->GetInUseCount(), 0u);
}

// What one pooled connection of a one-connection DAL has sent to the server
// (the session's "Questions"); the reading itself is one more statement,
// plus a check when the pool asks for one.
long long statementsSent(CNomiDAL& dal)
{
    CADODBConnInfo* info = nullptr;
    if (!dal.GetDBConnInfo(info, true))
        return -1;
    long long count = -1;
    {
        CADORecordset rs(info->GetConn());
        QString text;
        if (rs.Open(QStringLiteral("show session status like 'Questions'")) && !rs.IsEOF() && rs.GetFieldValue(1, text))
            count = text.toLongLong();
    }
    info->Release();
    return count;
}

long long sessionId(CNomiDAL& dal)
{
    CADODBConnInfo* info = nullptr;
    if (!dal.GetDBConnInfo(info, true))
        return -1;
    int id = -1;
    {
        CADORecordset rs(info->GetConn());
        if (!rs.Open(QStringLiteral("select connection_id()")) || !rs.GetFieldValue(0, id))
            id = -1;
    }
    info->Release();
    return id;
}

TEST_F(NomiDalTest, ConnectionIsCheckedOnlyAfterAnErrorOrAnIdleTime)
{
    CNomiDAL dal(s_db->connectionString(), 1);
    dal.SetProbeIdleTime(std::chrono::hours(1));
    // Five statements cost five statements: no check before each.
    long long before = statementsSent(dal);
    long long reading = statementsSent(dal) - before;
    before += reading;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(statementsSent(dal) - before, reading + 5);

    // A failed statement: the next use checks the connection once.
    before = statementsSent(dal);
    EXPECT_FALSE(dal.ExecuteSQL(QStringLiteral("update no_such_table set a = 1")));
    EXPECT_EQ(statementsSent(dal) - before, reading + 1 + 1);
    before = statementsSent(dal);
    EXPECT_EQ(statementsSent(dal) - before, reading);

    // Idle for the probe time (zero here): every use is checked.
    dal.SetProbeIdleTime(std::chrono::milliseconds(0));
    before = statementsSent(dal);
    reading = statementsSent(dal) - before;
    before += reading;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(statementsSent(dal) - before, reading + 5 * 2);
    EXPECT_EQ(dal.GetInUseCount(), 0u);
}

// Whether the server's end of a connection's session has reached the
// desk's side of its link, as the kit looks for it.
bool linkEndedReached(CADODBConnInfo* info)
{
    pollfd link{};
    link.fd = int(mysql_get_socket(info->GetConn()->GetNativeHandle()));
    link.events = POLLIN | POLLRDHUP;
    return ::poll(&link, 1, 0) > 0;
}

TEST_F(NomiDalTest, SessionsTheServerEndedWhileUnusedAreOpenedAnewBeforeTheirStatements)
{
    CNomiDAL dal(s_db->connectionString(), 2);
    LogCapture log;
    // Both connections of the pool open and used moments ago (no check is
    // due), then their sessions ended by the server, as a restart of the
    // server or its idle time ends them: each is opened anew before its
    // statement, and no statement fails for it, neither the next DAL call
    // (which is not run once more) nor both connections taken at once.
    dal.SetProbeIdleTime(std::chrono::hours(1));
    CADODBConnInfo* taken[2] = {nullptr, nullptr};
    ASSERT_TRUE(dal.GetDBConnInfo(taken[0], true));
    ASSERT_TRUE(dal.GetDBConnInfo(taken[1], true));
    QList<unsigned long long> ids;
    for (CADODBConnInfo* info : taken) {
        ids << info->GetConn()->GetServerSession().threadId;
        info->Release();
    }
    for (const unsigned long long id : ids)
        ASSERT_EQ(db().exec(QStringLiteral("kill %1").arg(id)), QString());
    ASSERT_TRUE(dbtest::waitFor([&] { return linkEndedReached(taken[0]) && linkEndedReached(taken[1]); },
                                std::chrono::seconds(5)));
    // Unused long enough for the kit to look at their links.
    std::this_thread::sleep_for(CADODBConnPool::kLinkLookIdle);

    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1"))) << CNomiDAL::LastError().toStdString();
    CADODBConnInfo* both[2] = {nullptr, nullptr};
    ASSERT_TRUE(dal.GetDBConnInfo(both[0], true));
    ASSERT_TRUE(dal.GetDBConnInfo(both[1], true));
    for (CADODBConnInfo* info : both) {
        EXPECT_TRUE(info->GetConn()->Execute(QStringLiteral("select 1")))
            << info->GetConn()->GetErrorDescription().toStdString();
        EXPECT_FALSE(ids.contains(info->GetConn()->GetServerSession().threadId));
        info->Release();
    }
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_FALSE(log.lines().contains(QStringLiteral("0|CNomiDAL::GetDBConnInfo - Can't connect to DB.")));

    // Idle past the probe time: the check is a round trip (it also finds a
    // link cut without a word from the server), and the statement succeeds
    // on a session opened anew.
    dal.SetProbeIdleTime(std::chrono::milliseconds(0));
    const long long id = sessionId(dal);
    ASSERT_EQ(db().exec(QStringLiteral("kill %1").arg(id)), QString());
    EXPECT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1")));
    EXPECT_EQ(dal.GetDBState(), CNomiDAL::DBReachable);
    EXPECT_NE(sessionId(dal), id);
    // Every connection comes back, the worker's too once it has looked at
    // the pool after the links it found ended.
    EXPECT_TRUE(dbtest::waitFor([&] { return dal.GetInUseCount() == 0u; }, std::chrono::seconds(10)));
}

TEST_F(NomiDalTest, AWriteWhoseLinkWasFoundLostBeforeItRanRunsOnceMore)
{
    // Through a forwarder of the test's own, so that the link goes as the
    // write's transaction starts, with no sign before: the start never
    // reaches the server.
    dbtest::CuttingForwarder forwarder(nomi::platform::parseConnectionString(s_db->connectionString()).port);
    ASSERT_GT(forwarder.port(), 0);
    CNomiDAL dal(s_db->connectionString() + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(forwarder.port()), 2);
    dal.SetProbeIdleTime(std::chrono::hours(1));
    LogCapture log;
    ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
    ASSERT_TRUE(dal.ExecuteSQL(QStringLiteral("select 1"))) << CNomiDAL::LastError().toStdString();
    forwarder.stallWhenClientSends("start transaction", std::chrono::milliseconds(0),
                                   dbtest::CuttingForwarder::AfterStall::Drop);

    // The write finds the link gone before anything ran, and runs once more
    // on another connection: it lands, once.
    CCreditedInfo credit;
    credit.creditDate = QStringLiteral("2026-12-14 10:00:00");
    credit.netBarId = 12345;
    credit.refNo = 7;
    credit.memberId = 1001;
    credit.creditAmount = 500;
    EXPECT_TRUE(dal.AddCreditedOnce(credit)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(forwarder.stalls(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount)) from credited")),
              QStringLiteral("1|500"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("running it once more")).size(), 1);
    EXPECT_TRUE(dal.AddCreditedOnce(credit));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("1"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("running it once more")).size(), 1);
    EXPECT_TRUE(dbtest::waitFor([&] { return dal.GetInUseCount() == 0u; }, std::chrono::seconds(10)));
}

TEST_F(NomiDalTest, ALinkLostAfterAStatementRanIsNotRunAgain)
{
    CNomiDAL dal(s_db->connectionString(), 2);
    LogCapture log;
    ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
    // An operation whose first statement lands and whose link then goes
    // (the server drops the session): it fails, and it is not run again,
    // which would write its first statement twice.
    int runs = 0;
    const bool done = nomi::core::dal::runOnceMoreIfLinkLost([&] {
        ++runs;
        nomi::core::dal::PooledConnection conn(dal);
        if (!conn)
            return false;
        if (!nomi::core::dal::execute(conn.db(),
                                      QStringLiteral("insert into credited (creditDate, netBarId, refNo, memberId, "
                                                     "creditAmount) values ('2026-12-14 10:00:00', 1, 1, 1001, 500)"),
                                      {}, "test"))
            return false;
        QString id;
        CADORecordset rs(conn.db());
        if (!rs.Open(QStringLiteral("select connection_id()")) || !rs.GetFieldValue(0, id))
            return false;
        rs.Close();
        EXPECT_EQ(db().exec(QStringLiteral("kill %1").arg(id)), QString());
        return nomi::core::dal::execute(conn.db(), QStringLiteral("select 1"), {}, "test");
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::LinkLost);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("1"));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("running it once more")).isEmpty());
    // Every connection comes back: the caller's at once, the one the DAL's
    // worker takes to open anew after the lost link once it has.
    EXPECT_TRUE(dbtest::waitFor([&] { return dal.GetInUseCount() == 0u; }, std::chrono::seconds(10)));
}

TEST(DalFailure, KindsOfDatabaseErrors)
{
    using nomi::core::dal::classifyFailure;
    struct Case {
        const char* state;
        int number;
        bool open;
        int kind;
    };
    for (const Case& c : {
             // What the row itself carries: refused for good.
             Case{"22001", 1406, true, CNomiDAL::PermanentFailure},  // data too long
             Case{"HY000", 1366, true, CNomiDAL::PermanentFailure},  // incorrect string value
             Case{"22007", 1292, true, CNomiDAL::PermanentFailure},  // incorrect datetime value
             Case{"23000", 1062, true, CNomiDAL::PermanentFailure},  // duplicate key
             Case{"23000", 1048, true, CNomiDAL::PermanentFailure},  // column cannot be null
             Case{"HY000", 1364, true, CNomiDAL::PermanentFailure},  // no default value
             Case{"23000", 4025, true, CNomiDAL::PermanentFailure},  // check constraint
             // A database not set up for the statement: the row waits.
             Case{"42000", 1142, true, CNomiDAL::MisSet},            // INSERT command denied
             Case{"42000", 1143, true, CNomiDAL::MisSet},            // column command denied
             Case{"42000", 1044, true, CNomiDAL::MisSet},            // access denied to the database
             Case{"42000", 1227, true, CNomiDAL::MisSet},            // a global right needed
             Case{"42000", 1226, true, CNomiDAL::MisSet},            // a limit of the user's account
             Case{"42S02", 1146, true, CNomiDAL::MisSet},            // no such table
             Case{"42S22", 1054, true, CNomiDAL::MisSet},            // unknown column
             Case{"42S02", 0, true, CNomiDAL::MisSet},               // no such table, by its state alone
             Case{"HY000", 1146, true, CNomiDAL::MisSet},            // no such table, by its number alone
             Case{"HY000", 1449, true, CNomiDAL::MisSet},            // a trigger's definer does not exist
             Case{"42000", 1370, true, CNomiDAL::MisSet},            // execute command denied on a routine
             Case{"42000", 1305, true, CNomiDAL::MisSet},            // function does not exist
             Case{"28000", 1045, false, CNomiDAL::MisSet},           // password refused at connect
             Case{"28000", 1045, true, CNomiDAL::MisSet},
             Case{"42000", 1044, false, CNomiDAL::MisSet},           // no right to the database at connect
             // Anything else of class 42 is not the row's: it waits.
             Case{"42000", 1064, true, CNomiDAL::TransientFailure},  // a statement the server cannot read
             Case{"HY000", 1205, true, CNomiDAL::TransientFailure},  // lock wait time-out
             Case{"40001", 1213, true, CNomiDAL::TransientFailure},  // deadlock
             Case{"45000", 1644, true, CNomiDAL::TransientFailure},  // a trigger's signal
             Case{"HY000", 1021, true, CNomiDAL::TransientFailure},  // disk full
             Case{"HY000", 1114, true, CNomiDAL::TransientFailure},  // table full
             Case{"HY000", 1290, true, CNomiDAL::TransientFailure},  // server read-only
             Case{"", 0, true, CNomiDAL::TransientFailure},          // found before sending
             Case{"08S01", 2013, false, CNomiDAL::LinkLost},         // lost connection
             Case{"HY000", 2006, false, CNomiDAL::LinkLost},         // server gone away
             Case{"", 0, false, CNomiDAL::LinkLost},                 // the connection is closed
         }) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(classifyFailure(QLatin1String(c.state), c.number, c.open), c.kind);
    }
}

}  // namespace
