// Values fitted to their columns on a server in MySQL's default mode: free
// text cut (a log line for every cut), ids, keys and numbers never altered
// (the row refused as its own fault), no zero date ever written; and the
// start-up update widening Nomi's own columns that are narrower than what
// the center gives.

#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/updatedbthread.h"
#include "core/db/accountrecords.h"
#include "tablefixture.h"

#include <functional>

using dbtest::TableTest;
using nomi::core::dal::Fields;

namespace {

const QString kDatabase = QStringLiteral("nomi_test_columnfit");

class ColumnFitTest : public TableTest {
protected:
    static void SetUpTestSuite()
    {
        openDatabase(kDatabase);
        if (s_db && s_db->ok())
            s_db->exec(QStringLiteral("create table fitcheck (code tinyint, count smallint unsigned, "
                                      "remark varchar(5), card varchar(5), day date not null, "
                                      "made datetime not null, seen datetime null)"));
    }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override { return {QStringLiteral("fitcheck")}; }

    // The fields as fitted; false when the row is refused.
    bool fit(Fields& fields)
    {
        nomi::core::dal::PooledConnection conn(*m_dal);
        EXPECT_TRUE(bool(conn));
        return conn && nomi::core::dal::fitToColumns(conn.db(), QStringLiteral("fitcheck"), fields, "test");
    }

    void runUpdate()
    {
        CUpdateDBThread thread(m_dal.get(), kDatabase);
        ASSERT_TRUE(thread.Start(0));
        thread.Wait();
    }
};

TEST_F(ColumnFitTest, NumbersAndIdsThatDoNotFitRefuseTheRowFreeTextIsCutAndLogged)
{
    struct Case {
        const char* name;
        const char* column;
        QVariant value;
        bool refused;
        QVariant stored;
    };
    const Case cases[] = {
        {"a number above the column's range", "code", 128, true, {}},
        {"a number below it", "code", -129, true, {}},
        {"below an unsigned column", "count", -1, true, {}},
        {"a 64-bit number above it", "count", qint64(70000), true, {}},
        {"a number at the end of the range", "code", 127, false, 127},
        {"an empty number", "code", QStringLiteral(" "), false, 0},
        {"a card longer than its column", "card", QStringLiteral("123456"), true, {}},
        {"a card of the column's width", "card", QStringLiteral("12345"), false, QStringLiteral("12345")},
        {"free text longer than its column", "remark", QStringLiteral("abcdefg"), false, QStringLiteral("abcde")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::LogCapture log;
        CNomiDAL::ClearLastError();
        Fields fields{{c.column, c.value}};
        EXPECT_EQ(fit(fields), !c.refused);
        if (c.refused) {
            EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::PermanentFailure);
            EXPECT_TRUE(CNomiDAL::LastError().contains(QStringLiteral("fitcheck.%1").arg(QLatin1String(c.column))))
                << CNomiDAL::LastError().toStdString();
            // The value is left as it was given, never altered.
            EXPECT_EQ(fields.front().value, c.value);
        } else {
            EXPECT_EQ(fields.front().value, c.stored);
        }
    }

    // Every cut is logged, not only the first of a column.
    dbtest::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        Fields fields{{"remark", QStringLiteral("0123456789")}};
        ASSERT_TRUE(fit(fields));
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("fitcheck.remark")).size(), 2) << log.lines().join(u'\n').toStdString();
}

// The widths the desk keeps do not outlive the columns: a column the
// administrator widens while the desk runs (as a refusal tells them to)
// takes the next value that the old width refused or would have cut; a
// column narrowed behind the desk's back is refused by the server once and
// then by the desk, both told with the column named. The reason told is in the
// desk's language; the log keeps the program's words.
TEST_F(ColumnFitTest, WidthsAreReadAgainWhenAColumnIsWidenedOrNarrowedWhileTheDeskRuns)
{
    auto insert = [this](const QString& card, const QString& remark) {
        nomi::core::dal::PooledConnection conn(*m_dal);
        EXPECT_TRUE(bool(conn));
        CNomiDAL::ClearLastError();
        return conn && nomi::core::dal::insertRow(conn.db(), "fitcheck",
                                                  Fields{{"card", card}, {"remark", remark}, {"day", QString()},
                                                         {"made", QString()}},
                                                  "test");
    };
    auto alter = [this](const char* sql) { ASSERT_EQ(db().exec(QLatin1String(sql)), QString()) << sql; };

    dbtest::LogCapture log;
    ASSERT_FALSE(insert(QStringLiteral("1234567"), QStringLiteral("x")));
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::PermanentFailure);
    const QString told = CNomiDAL::LastError();
    for (const QString& words : {QStringLiteral("fitcheck.card"), QStringLiteral("太窄"), QStringLiteral("7"),
                                 QStringLiteral("5")})
        EXPECT_TRUE(told.contains(words)) << words.toStdString() << " in " << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("does not fit"))) << told.toStdString();
    EXPECT_EQ(nomi::core::dal::lastRefusedColumn().column, QStringLiteral("card"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("does not fit")).size(), 1) << log.lines().join(u'\n').toStdString();

    // Widened: the same row lands whole, and so does free text the old
    // width would have cut.
    alter("alter table fitcheck modify card varchar(10), modify remark varchar(10)");
    ASSERT_TRUE(insert(QStringLiteral("1234567"), QStringLiteral("abcdefgh"))) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', card, remark) from fitcheck")),
              QStringLiteral("1234567|abcdefgh"));

    // Narrowed: the kept width lets the value pass, the server refuses it,
    // and that first refusal is already told by the column as it is now,
    // as is the next row's.
    alter("delete from fitcheck");
    alter("alter table fitcheck modify card varchar(3)");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "refused by the server" : "refused by the desk");
        ASSERT_FALSE(insert(QStringLiteral("1234"), QStringLiteral("x")));
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::PermanentFailure);
        EXPECT_EQ(nomi::core::dal::lastRefusedColumn().column, QStringLiteral("card"));
        EXPECT_TRUE(CNomiDAL::LastError().contains(QStringLiteral("太窄"))) << CNomiDAL::LastError().toStdString();
    }
    ASSERT_TRUE(insert(QStringLiteral("123"), QStringLiteral("x"))) << CNomiDAL::LastError().toStdString();

    alter("delete from fitcheck");
    alter("alter table fitcheck modify card varchar(5), modify remark varchar(5)");
    nomi::core::dal::forgetColumnLayouts();
}

TEST_F(ColumnFitTest, NoZeroDateIsWrittenAnEmptyTimeIsNoneOrNowWhereTheColumnTakesNoNone)
{
    Fields fields{{"day", QString()},
                  {"made", QStringLiteral("0000-00-00 00:00:00")},
                  {"seen", QStringLiteral("0000-00-00 00:00:00")},
                  {"code", 1}};
    ASSERT_TRUE(fit(fields));
    EXPECT_EQ(fields[0].value, QVariant(QStringLiteral("2024-05-01")));
    EXPECT_EQ(fields[1].value, QVariant(QStringLiteral("2024-05-01 12:00:00")));
    EXPECT_FALSE(fields[2].value.isValid());
    // The server in MySQL's default mode takes the row so fitted.
    nomi::core::dal::PooledConnection conn(*m_dal);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(nomi::core::dal::insertRow(conn.db(), "fitcheck", fields, "test")) << CNomiDAL::LastError().toStdString();
    conn.release();
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', day, made, ifnull(seen, 'none')) from fitcheck")),
              QStringLiteral("2024-05-01|2024-05-01 12:00:00|none"));
}

// A LocalConsume of the older layout (the café id a smallint, the classes
// tinyints, the card 20 and the terminal 8 characters) is widened at the
// start, with its rows; a second start alters nothing.
TEST_F(ColumnFitTest, TheStartUpUpdateWidensNomisNarrowColumnsAndKeepsTheirRows)
{
    for (const char* sql :
         {"drop table localconsume",
          "create table localconsume (submitTime datetime NOT NULL, netBarId smallint(6) NOT NULL default '0', "
          "refNo int(11) NOT NULL default '0', serialNum varchar(20) default NULL, name varchar(20) default NULL, "
          "memberId int(11) default NULL, termId varchar(8) default NULL, ClassId tinyint(4) default '0', "
          "PayType tinyint(4) default '0', PCClass tinyint(4) default '0', checkData varchar(32) default NULL, "
          "PRIMARY KEY (submitTime, netBarId, refNo)) ENGINE=InnoDB",
          "insert into localconsume (submitTime, netBarId, refNo, serialNum, memberId, termId, ClassId) "
          "values ('2024-05-01 10:00:00', 4101, 1, 'C1', -1, 'T1', 3)"})
        ASSERT_EQ(db().exec(QLatin1String(sql)), QString()) << sql;
    runUpdate();
    const QString columns = QStringLiteral(
        "select group_concat(concat(column_name, ' ', column_type, ' ', is_nullable) order by column_name) "
        "from information_schema.columns where table_schema = database() and table_name = 'localconsume' "
        "and column_name in ('netBarId', 'ClassId', 'PCClass', 'PayType', 'serialNum', 'termId', 'name')");
    EXPECT_EQ(row(columns), QStringLiteral("ClassId int(11) YES,name varchar(100) YES,netBarId int(11) NO,"
                                           "PayType int(11) YES,PCClass int(11) YES,serialNum varchar(50) YES,"
                                           "termId varchar(30) YES"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', netBarId, serialNum, termId, ClassId) from localconsume")),
              QStringLiteral("4101|C1|T1|3"));

    // Widened already: nothing is altered (a comment would go with a
    // modify of the column).
    ASSERT_EQ(db().exec(QStringLiteral("alter table localconsume modify termId varchar(30) default NULL comment 'kept'")),
              QString());
    runUpdate();
    EXPECT_EQ(row(QStringLiteral("select column_comment from information_schema.columns where table_schema = "
                                 "database() and table_name = 'localconsume' and column_name = 'termId'")),
              QStringLiteral("kept"));
}


// Free text from outside the desk (a terminal's message, a name in the
// center's answer) with characters a gbk column has no code for: a strict
// server would refuse the row (the message then dropped as refused for
// good), a lenient one would store "?" without a word. The desk replaces
// them with '?' and logs it, and the row is stored alike in both modes,
// whole otherwise; a credit's steps longer than their column keep the
// newest steps, whole.
class OutsideGbk : public ColumnFitTest, public ::testing::WithParamInterface<bool> {
protected:
    QStringList tables() const override
    {
        return {QStringLiteral("fitcheck"), QStringLiteral("shortmessage"), QStringLiteral("member"),
                QStringLiteral("activemember")};
    }
    void SetUp() override
    {
        ColumnFitTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* table : {"shortmessage", "member", "activemember"})
            ASSERT_EQ(db().exec(QStringLiteral("alter table %1 convert to character set gbk").arg(QLatin1String(table))),
                      QString());
        nomi::core::dal::forgetColumnLayouts();
        // Both sessions of the desk in the mode of the parameter.
        nomi::core::dal::PooledConnection first(*m_dal);
        nomi::core::dal::PooledConnection second(*m_dal);
        for (nomi::core::dal::PooledConnection* conn : {&first, &second}) {
            ASSERT_TRUE(*conn && conn->db()->IsOpen());
            ASSERT_TRUE(conn->db()->Execute(QStringLiteral("set session sql_mode = ?"),
                                            {GetParam() ? QStringLiteral("STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION")
                                                        : QStringLiteral("NO_ENGINE_SUBSTITUTION")}));
        }
    }
    void TearDown() override
    {
        for (const char* table : {"shortmessage", "member", "activemember"})
            db().exec(QStringLiteral("alter table %1 convert to character set utf8mb4").arg(QLatin1String(table)));
        nomi::core::dal::forgetColumnLayouts();
        ColumnFitTest::TearDown();
    }
};

TEST_P(OutsideGbk, TextFromOutsideIsStoredWithItsUnheldCharactersReplacedAndLogged)
{
    // An emoji (beyond the Basic Multilingual Plane), CJK Extension A and
    // the euro sign: none in the database's gbk.
    const QString given = QStringLiteral("你好\U0001F600，刘䶮€ ok");
    const QString stored = QStringLiteral("你好?，刘?? ok");
    CClientShortMsgInfo message;
    message.msgType = 1;
    message.memberId = 9001;
    message.termId = QStringLiteral("T01");
    message.msgBody = given;
    message.sendTime = QStringLiteral("2024-05-01 12:00:00");
    message.msgKey = QStringLiteral("K1");
    CMemberBalanceInfo member;
    member.answeredAt = QStringLiteral("2024-05-01 12:00:00");
    member.memberId = 9002;
    member.serailNum = QStringLiteral("A1001");
    member.username = given;
    struct Case {
        const char* what;
        std::function<bool()> write;
        QString query;
    };
    const Case cases[] = {
        {"a terminal's message", [&] { return m_dal->AddClientShortMsg(message); },
         QStringLiteral("select MsgBody from shortmessage")},
        {"a name in the center's answer", [&] { return m_dal->SaveMember(member); },
         QStringLiteral("select name from member where memberId = 9002")},
        {"a name a terminal reported, in the online row",
         [&] {
             return nomi::core::dal::insertRow(*m_dal, "activemember",
                                               {{"memberId", 9003}, {"netId", QStringLiteral("N9003")}, {"name", given}},
                                               "test");
         },
         QStringLiteral("select name from activemember where memberId = 9003")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dbtest::LogCapture log;
        EXPECT_TRUE(c.write()) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(c.query), stored);
        EXPECT_EQ(log.lines().filter(QStringLiteral("held 3 characters its character set (gbk) has no code for")).size(),
                  1)
            << log.lines().join(u'\n').toStdString();
    }

    // A text that fits is stored as it is, without a word.
    dbtest::LogCapture log;
    message.msgKey = QStringLiteral("K2");
    message.msgBody = QStringLiteral("你好 ok?");
    EXPECT_TRUE(m_dal->AddClientShortMsg(message)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select MsgBody from shortmessage where MsgKey = 'K2'")), message.msgBody);
    EXPECT_EQ(log.lines().filter(QStringLiteral("no code for")).size(), 0) << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(StrictAndLenient, OutsideGbk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Strict") : std::string("Lenient");
                         });

// A member credited all day: the steps of his credits outgrow their column
// (varchar(500)); every credit is still booked, and the column keeps the
// newest steps, whole (never a step cut in two), on a strict server too.
TEST_F(ColumnFitTest, ACreditsStepsKeepTheNewestThatFitAndNeverRefuseTheCredit)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("delete from credited")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, advancePayment, lastRemainAmount, "
                                       "creditProcess) values (9001, 'N9001', 500, 500, '5.00')")),
              QString());
    QString steps = QStringLiteral("5.00");
    for (int i = 0; i < 200; ++i) {
        CCreditedInfo credited;
        credited.netBarId = 4101;
        credited.refNo = 1000 + i;
        credited.serialNo = 2000 + i;
        credited.memberId = 9001;
        credited.creditDate = QStringLiteral("2024-05-01 12:00:00");
        credited.CashRegisterID = 3;
        credited.creditAmount = 1000;
        const QString step = QStringLiteral("+%1").arg(10 + i % 7);
        steps += step;
        ASSERT_TRUE(m_dal->AddLocalCredit(9001, 1000, step, credited)) << i << CNomiDAL::LastError().toStdString();
    }
    EXPECT_EQ(row(QStringLiteral("select advancePayment from activemember")), QString::number(500 + 200 * 1000));
    const QString kept = row(QStringLiteral("select creditProcess from activemember"));
    EXPECT_LE(kept.size(), 500);
    EXPECT_GT(kept.size(), 490);
    EXPECT_TRUE(kept.startsWith(u'+')) << kept.toStdString();
    EXPECT_TRUE(steps.endsWith(kept)) << kept.toStdString();

    // The whole row written from the list (the online-member pass) keeps
    // them so too.
    ASSERT_TRUE(m_dal->ExecuteSQL(QStringLiteral("update activemember set creditProcess = ? where memberId = ?"),
                                  {steps, 9001}, QStringLiteral("activemember"),
                                  {QStringLiteral("creditProcess"), QString()}))
        << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select creditProcess from activemember")), kept);
}

}  // namespace
