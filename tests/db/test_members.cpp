// Member and account tables on the private server: the member table and
// the history tables (the desk's other records are in
// test_deskrecords.cpp).

#include <chrono>
#include <thread>

#include "tablefixture.h"

using dbtest::TableTest;

namespace {

class MembersTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_members")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("member"),       QStringLiteral("memberupgrade"), QStringLiteral("credited"),
                QStringLiteral("cardcredited"), QStringLiteral("cardopen"),      QStringLiteral("returned"),
                QStringLiteral("lastuser"),     QStringLiteral("shiftcash"),     QStringLiteral("netbarcashier"),
                QStringLiteral("cashregister"), QStringLiteral("systemconfig"),  QStringLiteral("shortmessage"),
                QStringLiteral("activemember")};
    }
    QString memberRow(int memberId)
    {
        return row(QStringLiteral("select concat_ws('|', memberId, netBarId, accountNetBarId, serialNum, name, "
                                  "membername, sex, idType, idNumber, classId, available, isMember, allowReturn, "
                                  "disallowLogout, operator, CashRegisterID, operationDateTime) "
                                  "from member where memberId = %1")
                       .arg(memberId));
    }
};

// A balance answer's member row, answered at `answeredAt`.
CMemberBalanceInfo balance(int memberId, const QString& name,
                           const QString& answeredAt = QStringLiteral("2024-05-01 12:00:00"))
{
    CMemberBalanceInfo m;
    m.answeredAt = answeredAt;
    m.memberId = memberId;
    m.openNetbarId = 4101;
    m.idType = 12;
    m.personalId = QStringLiteral("110101199001011234");
    m.accountNetBarId = 4100;
    m.serailNum = QStringLiteral("A1001");
    m.userClass = 2;
    m.sex = 1;
    m.username = name;
    m.memberName = name + QStringLiteral("-m");
    m.isMember = 1;
    m.allowReturn = 1;
    m.disallowLogout = 0;
    return m;
}

// A credit of 5000 with 1000 present and 20 points, reference 21.
CCreditedInfo creditOf9001()
{
    CCreditedInfo credit;
    credit.creditDate = QStringLiteral("2024-05-01 09:30:00");
    credit.netBarId = 4101;
    credit.refNo = 21;
    credit.serialNo = 22;
    credit.memberId = 9001;
    credit.creditAmount = 5000;
    credit.operatorName = QStringLiteral("alice");
    credit.cardSerial = QStringLiteral("PC-778");
    credit.creditPresent = 1000;
    credit.point = 20;
    credit.CashRegisterID = 3;
    credit.week = 18;
    credit.classId = 2;
    credit.status = 1;
    return credit;
}

TEST_F(MembersTest, SaveMemberAppendsThenEditsTheRowOfTheMemberId)
{
    ASSERT_TRUE(m_dal->SaveMember(balance(9001, QStringLiteral("张三"))));
    EXPECT_EQ(memberRow(9001), QStringLiteral("9001|4101|4100|A1001|张三|张三-m|1|12|110101199001011234|2|0|1|1|0|"
                                              "alice|3|2024-05-01 12:00:00"));

    // 四 (U+56DB) once came back with a NUL byte appended when edited.
    m_ctx->now = QStringLiteral("2024-05-01 13:00:00");
    ASSERT_TRUE(m_dal->SaveMember(balance(9001, QStringLiteral("李四"), QStringLiteral("2024-05-01 13:00:00"))));
    EXPECT_EQ(row(QStringLiteral("select count(*) from member")), QStringLiteral("1"));
    EXPECT_EQ(memberRow(9001), QStringLiteral("9001|4101|4100|A1001|李四|李四-m|1|12|110101199001011234|2|0|1|1|0|"
                                              "alice|3|2024-05-01 13:00:00"));
}

TEST_F(MembersTest, AnAnswerOlderThanTheRowsLastChangeLeavesIt)
{
    // Another desk wrote the member at 13:00 by its clock, and another
    // statement changed the class since (a member now, of class 5).
    m_ctx->now = QStringLiteral("2024-05-01 13:00:00");
    ASSERT_TRUE(m_dal->SaveMember(balance(9001, QStringLiteral("新"), QStringLiteral("2024-05-01 13:00:00"))));
    ASSERT_EQ(db().exec(QStringLiteral("update member set classId = 5 where memberId = 9001")), QString());
    const QString newer = QStringLiteral("9001|4101|4100|A1001|新|新-m|1|12|110101199001011234|5|0|1|1|0|"
                                         "alice|3|2024-05-01 13:00:00");
    ASSERT_EQ(memberRow(9001), newer);

    // Answers written late (kept in the journal, or put back for a retry)
    // change nothing: one six hours old, one of unknown age, and one whose
    // time lies after the desk's clock (set back since, so its age is
    // unknown).
    CMemberBalanceInfo stale = balance(9001, QStringLiteral("旧"), QStringLiteral("2024-05-01 12:00:00"));
    stale.isMember = 0;
    stale.allowReturn = 0;
    stale.userClass = 1;
    stale.openNetbarId = 4999;
    m_ctx->now = QStringLiteral("2024-05-01 18:00:00");
    m_ctx->cashierName = QStringLiteral("bob");
    for (const QString& answeredAt : {QStringLiteral("2024-05-01 12:00:00"), QString(),
                                      QStringLiteral("2024-05-01 19:00:00")}) {
        SCOPED_TRACE(answeredAt.toStdString());
        stale.answeredAt = answeredAt;
        ASSERT_TRUE(m_dal->SaveMember(stale));
        EXPECT_EQ(memberRow(9001), newer);
    }

    // An answer of now replaces it, every column.
    stale.answeredAt = m_ctx->now;
    ASSERT_TRUE(m_dal->SaveMember(stale));
    EXPECT_EQ(memberRow(9001), QStringLiteral("9001|4999|4100|A1001|旧|旧-m|1|12|110101199001011234|1|0|0|0|0|"
                                              "bob|3|2024-05-01 18:00:00"));

    // A row of unknown age is added where the member has none, stamped now.
    stale.memberId = 9002;
    stale.answeredAt.clear();
    ASSERT_TRUE(m_dal->SaveMember(stale));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', name, operationDateTime) from member where memberId = 9002")),
              QStringLiteral("旧|2024-05-01 18:00:00"));
}

TEST_F(MembersTest, AnAnswerWrittenLateAfterTheCardsReturnKeepsTheCardReturned)
{
    // The member's row as a desk wrote it at 11:00.
    m_ctx->now = QStringLiteral("2024-05-01 11:00:00");
    ASSERT_TRUE(m_dal->SaveMember(balance(9003, QStringLiteral("张三"), m_ctx->now)));
    // Desk 1 has an answer of 12:00 by its clock; the database does not
    // take it, so it waits in desk 1's journal. Meanwhile another desk
    // returns the card.
    const CMemberBalanceInfo kept = balance(9003, QStringLiteral("旧"), QStringLiteral("2024-05-01 12:00:00"));
    CReturnedInfo ret;
    ret.returnDate = QStringLiteral("2024-05-01 11:30:00");
    ret.netBarId = 4101;
    ret.refNo = 41;
    ret.memberId = 9003;
    ASSERT_TRUE(m_dal->AddReturned(ret));
    ASSERT_EQ(row(QStringLiteral("select available from member where memberId = 9003")), QStringLiteral("2"));

    // Desk 1's journal writes the row five minutes after its answer.
    m_ctx->now = QStringLiteral("2024-05-01 12:05:00");
    ASSERT_TRUE(m_dal->SaveMember(kept));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', name, available) from member where memberId = 9003")),
              QStringLiteral("张三|2"));

    // An answer of now still updates the row.
    ASSERT_TRUE(m_dal->SaveMember(balance(9003, QStringLiteral("新"), m_ctx->now)));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', name, available) from member where memberId = 9003")),
              QStringLiteral("新|0"));
}

TEST_F(MembersTest, TheClocksOfTwoDesksSetApartDoNotDecideWhichAnswerStays)
{
    // Desk 1's clock runs three hours ahead of desk 2's. Each writes an
    // answer of now; desk 2's comes second and stays, although its clock
    // says earlier.
    const QString desk1 = QStringLiteral("2024-05-01 15:00:00");
    const QString desk2 = QStringLiteral("2024-05-01 12:00:00");
    m_ctx->now = desk1;
    ASSERT_TRUE(m_dal->SaveMember(balance(9004, QStringLiteral("一"), desk1)));
    m_ctx->now = desk2;
    ASSERT_TRUE(m_dal->SaveMember(balance(9004, QStringLiteral("二"), desk2)));
    EXPECT_EQ(row(QStringLiteral("select name from member where memberId = 9004")), QStringLiteral("二"));

    // Desk 1 writes an answer of a minute before from its journal: older
    // than desk 2's row, although its clock says later.
    m_ctx->now = QStringLiteral("2024-05-01 15:01:00");
    ASSERT_TRUE(m_dal->SaveMember(balance(9004, QStringLiteral("一旧"), desk1)));
    EXPECT_EQ(row(QStringLiteral("select name from member where memberId = 9004")), QStringLiteral("二"));
}

TEST_F(MembersTest, AMemberRowAnotherDeskWritesMeanwhileIsUpdatedNotRefused)
{
    // Another desk of the café inserts the member's first row and has not
    // committed yet: this desk's write of the same member waits for it and
    // then updates that row, instead of failing on its key.
    CADODatabase other;
    ASSERT_TRUE(other.Open(db().connectionString())) << other.GetErrorDescription().toStdString();
    ASSERT_TRUE(other.BeginTrans());
    ASSERT_TRUE(other.Execute(QStringLiteral("insert into member (memberId, name, available) values (9005, 'other', 1)")))
        << other.GetErrorDescription().toStdString();

    bool saved = false;
    QString error;
    std::thread desk([&] {
        saved = m_dal->SaveMember(balance(9005, QStringLiteral("张三")));
        error = CNomiDAL::LastError();
    });
    // Committed once this desk's statement waits for the row's lock.
    QString waiting;
    for (int i = 0; i < 200 && waiting != QStringLiteral("1"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        waiting = row(QStringLiteral("select count(*) from information_schema.processlist "
                                     "where info like 'insert into member%' and id <> connection_id()"));
    }
    EXPECT_EQ(waiting, QStringLiteral("1"));
    ASSERT_TRUE(other.CommitTrans());
    desk.join();

    EXPECT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(row(QStringLiteral("select count(*) from member where memberId = 9005")), QStringLiteral("1"));
    EXPECT_EQ(memberRow(9005), QStringLiteral("9005|4101|4100|A1001|张三|张三-m|1|12|110101199001011234|2|0|1|1|0|"
                                              "alice|3|2024-05-01 12:00:00"));
}

TEST_F(MembersTest, LocalMemberIsAddedReadAndMovedToTheCentersId)
{
    CLocalMemberInfo local;
    local.memberId = -7;
    local.netBarId = 4101;
    local.classId = 9999;
    local.serialNum = QStringLiteral("410100012");
    local.idType = 99;
    local.idNumber = QStringLiteral("X-12");
    local.sex = 0;
    local.name = QStringLiteral("王五");
    ASSERT_TRUE(m_dal->AddMember(local));
    EXPECT_EQ(memberRow(-7), QStringLiteral("-7|4101|4101|410100012|王五|王五|0|99|X-12|9999|1|0|1|0|alice|3|"
                                            "2024-05-01 12:00:00"));
    // A second local registration with the same id is refused by the key.
    EXPECT_FALSE(m_dal->AddMember(local));

    CIdNameInfo name;
    ASSERT_TRUE(m_dal->GetMemberName(-7, name));
    EXPECT_EQ(name.id, -7);
    EXPECT_EQ(name.name, QStringLiteral("王五"));
    CIdentityInfo identity;
    ASSERT_TRUE(m_dal->GetMemberIdentity(-7, identity));
    EXPECT_EQ(identity.GetName(), QStringLiteral("王五"));
    EXPECT_EQ(identity.GetSerialNum(), QStringLiteral("410100012"));
    EXPECT_EQ(identity.GetIdNumber(), QStringLiteral("X-12"));

    CIdNameInfo missing;
    EXPECT_FALSE(m_dal->GetMemberName(-8, missing));
    EXPECT_EQ(missing.id, -8);
    EXPECT_TRUE(missing.name.isEmpty());
    CIdentityInfo none;
    EXPECT_FALSE(m_dal->GetMemberIdentity(-8, none));
    EXPECT_TRUE(none.GetName().isEmpty());

    CLocalConsumeInfo consume;
    consume.MemberId = -7;
    EXPECT_FALSE(m_dal->UpdateMemberId(consume, 0));
    EXPECT_EQ(row(QStringLiteral("select memberId from member")), QStringLiteral("-7"));
    ASSERT_TRUE(m_dal->UpdateMemberId(consume, 123456));
    EXPECT_EQ(row(QStringLiteral("select memberId from member")), QStringLiteral("123456"));
}

TEST_F(MembersTest, HistoryRowsAreAppendedColumnByColumn)
{
    CMemberUpgradeInfo upgrade;
    upgrade.SetOperationTime(QStringLiteral("2024-05-01 09:00:00"));
    upgrade.netBarId = 4101;
    upgrade.refNo = 11;
    upgrade.serialNo = 12;
    upgrade.memberId = 9001;
    upgrade.classId = 3;
    upgrade.oldClassId = 2;
    upgrade.SetReason(QStringLiteral("积分升级"));
    upgrade.SetOperator(QStringLiteral("bob"));

    const CCreditedInfo credit = creditOf9001();

    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    shift.offDutyTime = QStringLiteral("2024-05-01 16:00:00");
    shift.standbyAmount = 10000;
    shift.deposit = 2000;
    shift.creditAmount = 50000;
    shift.presentAmount = 700;
    shift.returnAmount = 3000;
    shift.cardSoldAmount = 400;
    shift.cashSoldAmount = 900;
    shift.cardCreditedAmount = 600;
    shift.totalAmount = 61000;
    shift.costExpense = 500;
    shift.operatorName = QStringLiteral("alice");
    shift.shiftName = QStringLiteral("早班");
    shift.description = QStringLiteral("ok");
    shift.cashRegisterId = 3;
    shift.remainAmount = 8000;
    shift.payout = 100;
    shift.countAmount = 60900;

    struct Case {
        const char* name;
        std::function<bool()> write;
        QString query;
        QString expected;
    };
    const Case cases[] = {
        {"memberupgrade", [&] { return m_dal->AddMemberUpgrade(upgrade); },
         QStringLiteral("select concat_ws('|', operationTime, netBarId, refNo, serialNo, memberId, oldClassId, "
                        "classId, reason, operator) from memberupgrade"),
         QStringLiteral("2024-05-01 09:00:00|4101|11|12|9001|2|3|积分升级|bob")},
        {"credited", [&] { return m_dal->AddCredited(credit); },
         QStringLiteral("select concat_ws('|', creditDate, netBarId, refNo, serialNo, memberId, creditAmount, "
                        "point, creditPresent, operator, CashRegisterID, week, classId, status) from credited"),
         QStringLiteral("2024-05-01 09:30:00|4101|21|22|9001|5000|20|1000|alice|3|18|2|1")},
        {"cardcredited", [&] { return m_dal->AddCardCredited(credit); },
         QStringLiteral("select concat_ws('|', creditDate, memberId, creditAmount, category, cardSerial, point, "
                        "creditPresent, operator, status) from cardcredited"),
         QStringLiteral("2024-05-01 09:30:00|9001|5000|zs|PC-778|20|1000|alice|1")},
        {"shiftcash (refund stored negated)", [&] { return m_dal->AddShiftCash(shift); },
         QStringLiteral("select concat_ws('|', StartDate, StandbyAmount, Deposit, CreditAmount, PresentAmount, "
                        "ReturnAmount, CardSoldAmount, CashSoldAmount, CardCreditedAmount, TotalAmount, "
                        "CostExpense, Operator, NextOperator, Description, EndDate, CashRegisterID, remainAmount, "
                        "Payout, CountAmount) from shiftcash"),
         QStringLiteral("2024-05-01 08:00:00|10000|2000|50000|700|-3000|400|900|600|61000|500|alice|早班|ok|"
                        "2024-05-01 16:00:00|3|8000|100|60900")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.write());
        EXPECT_EQ(row(c.query), c.expected);
    }
}

// The server runs strict (MySQL's default mode: a value that does not fit
// is an error, the zero date too): free text (a name, a reason, a
// description, an operator, a message) longer than its column is stored
// cut to it by characters, with a log line for every cut, and an empty time
// is no time (a column that takes none: the time now), never the zero date.
TEST_F(MembersTest, RowsWithFreeTextTooLongOrTimesEmptyAreStoredFittedOnAStrictServer)
{
    const QString mode = row(QStringLiteral("select @@global.sql_mode"));
    for (const char* part : {"STRICT_TRANS_TABLES", "NO_ZERO_DATE", "NO_ZERO_IN_DATE", "ONLY_FULL_GROUP_BY",
                             "ERROR_FOR_DIVISION_BY_ZERO"})
        ASSERT_TRUE(mode.contains(QLatin1String(part))) << part;
    const auto text = [](int length, char16_t c) { return QString(length, QChar(c)); };

    CMemberUpgradeInfo upgrade;
    upgrade.SetOperationTime(QString());
    upgrade.netBarId = 4101;
    upgrade.refNo = 11;
    upgrade.memberId = 9001;
    upgrade.SetReason(text(130, u'理'));
    upgrade.SetOperator(text(35, u'o'));

    CCreditedInfo credit = creditOf9001();
    credit.creditDate = QStringLiteral("0000-00-00 00:00:00");
    credit.operatorName = text(40, u'员');

    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.shiftName = text(40, u'班');
    shift.description = text(300, u'备');

    CMemberBalanceInfo member = balance(9002, text(120, u'名'), m_ctx->now);
    member.memberName = text(60, u'会');
    member.serailNum = text(50, u'A');

    CCardOpenInfo opening;
    opening.operationDateTime = QStringLiteral("2024-05-01 08:30:00");
    opening.netBarId = 4101;
    opening.refNo = 93;
    opening.memberId = 9003;
    opening.serialNum = text(50, u'B');
    opening.name = text(120, u'开');

    CLastUserInfo last;
    last.termId = text(30, u'T');
    last.memberId = 9001;
    last.UpdateTime = QStringLiteral("0000-00-00 00:00:00");

    CClientShortMsgInfo message;
    message.id = 7;
    message.termId = QStringLiteral("T01");
    message.msgBody = text(600, u'消');

    // A character outside the Basic Multilingual Plane counts as one, and
    // is never split.
    CMemberBalanceInfo wide = balance(9004, QStringLiteral("w"), m_ctx->now);
    wide.memberName = text(49, u'会') + QString::fromUtf16(u"\U0001F600\U0001F600");

    struct Case {
        const char* name;
        std::function<bool()> write;
        QString query;
        QString expected;
        int cuts;   // log lines of texts cut
    };
    const Case cases[] = {
        {"memberupgrade (its key's time taken by no NULL: now)", [&] { return m_dal->AddMemberUpgrade(upgrade); },
         QStringLiteral("select concat_ws('|', operationTime, char_length(reason), char_length(operator)) "
                        "from memberupgrade"),
         QStringLiteral("2024-05-01 12:00:00|120|30"), 2},
        {"member, a character of two UTF-16 units last", [&] { return m_dal->SaveMember(wide); },
         QStringLiteral("select concat_ws('|', char_length(membername), hex(right(membername, 1))) "
                        "from member where memberId = 9004"),
         QStringLiteral("50|F09F9880"), 1},
        {"credited (the zero date as none)", [&] { return m_dal->AddCredited(credit); },
         QStringLiteral("select concat_ws('|', ifnull(creditDate, 'none'), char_length(operator)) from credited"),
         QStringLiteral("none|30"), 1},
        {"shiftcash", [&] { return m_dal->AddShiftCash(shift); },
         QStringLiteral("select concat_ws('|', ifnull(EndDate, 'none'), char_length(NextOperator), "
                        "char_length(Description)) from shiftcash"),
         QStringLiteral("none|30|250"), 2},
        {"member of a balance answer (its card whole)", [&] { return m_dal->SaveMember(member); },
         QStringLiteral("select concat_ws('|', char_length(name), char_length(membername), serialNum) "
                        "from member where memberId = 9002"),
         QStringLiteral("100|50|") + text(50, u'A'), 2},
        {"card opening's member", [&] { return m_dal->AddCardOpen(opening); },
         QStringLiteral("select concat_ws('|', char_length(name), serialNum) from member "
                        "where memberId = 9003"),
         QStringLiteral("100|") + text(50, u'B'), 1},
        {"lastuser", [&] { return m_dal->AddLastUserInfo(last); },
         QStringLiteral("select concat_ws('|', termId, ifnull(UpdateTime, 'none')) from lastuser"),
         text(30, u'T') + QStringLiteral("|none"), 0},
        {"shortmessage", [&] { return m_dal->AddClientShortMsg(message); },
         QStringLiteral("select concat_ws('|', char_length(MsgBody), ifnull(SendTime, 'none')) from shortmessage"),
         QStringLiteral("500|none"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::LogCapture log;
        EXPECT_TRUE(c.write()) << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(c.query), c.expected);
        EXPECT_EQ(log.lines().filter(QStringLiteral("is stored cut to it")).size(), c.cuts)
            << log.lines().join(u'\n').toStdString();
    }
}

// An id, a key, a card number or a terminal id that does not fit its column
// is never cut: the row is refused as its own fault (kept by the caller and
// told), and nothing of it is stored.
TEST_F(MembersTest, AnIdOrCardThatDoesNotFitItsColumnRefusesTheRowAndStoresNothing)
{
    const auto text = [](int length, char16_t c) { return QString(length, QChar(c)); };
    CCreditedInfo card = creditOf9001();
    card.cardSerial = text(51, u'卡');
    CCreditedInfo category = creditOf9001();
    category.category = QStringLiteral("ABCDEFGHIJKL");
    CMemberBalanceInfo member = balance(9002, QStringLiteral("n"), m_ctx->now);
    member.serailNum = QStringLiteral("1234567890123456789012345678901234567890123456789012");
    CCardOpenInfo opening;
    opening.operationDateTime = QStringLiteral("2024-05-01 08:30:00");
    opening.netBarId = 4101;
    opening.refNo = 93;
    opening.memberId = 9003;
    opening.serialNum = text(60, u'B');
    CLastUserInfo last;
    last.termId = QStringLiteral("VIP-ROOM-0012-A-LONG-TERMINAL-X");   // 31 characters
    last.memberId = 9001;

    struct Case {
        const char* name;
        std::function<bool()> write;
        const char* column;
        QString count;
    };
    const Case cases[] = {
        {"card credit, its card", [&] { return m_dal->AddCardCredited(card); }, "cardcredited.cardSerial",
         QStringLiteral("select count(*) from cardcredited")},
        {"card credit, its category", [&] { return m_dal->AddCardCredited(category); }, "cardcredited.category",
         QStringLiteral("select count(*) from cardcredited")},
        {"member of a balance answer", [&] { return m_dal->SaveMember(member); }, "member.serialNum",
         QStringLiteral("select count(*) from member where memberId = 9002")},
        {"card opening's member", [&] { return m_dal->AddCardOpenOnce(opening); }, "member.serialNum",
         QStringLiteral("select (select count(*) from member where memberId = 9003) "
                        "+ (select count(*) from cardopen where memberId = 9003)")},
        {"terminal's last user", [&] { return m_dal->AddLastUserInfo(last); }, "lastuser.termId",
         QStringLiteral("select count(*) from lastuser")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNomiDAL::ClearLastError();
        EXPECT_FALSE(c.write());
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::PermanentFailure);
        EXPECT_TRUE(CNomiDAL::LastError().contains(QLatin1String(c.column), Qt::CaseInsensitive))
            << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(c.count), QStringLiteral("0"));
    }
}

TEST_F(MembersTest, CreditReverseNegatesMoneyAndKeepsPoints)
{
    ASSERT_TRUE(m_dal->AddCredited(creditOf9001()));

    CCreditedInfo reverse;
    reverse.creditDate = QStringLiteral("2024-05-01 10:00:00");
    reverse.netBarId = 4101;
    reverse.memberId = 9001;
    reverse.refNo = 21;
    reverse.operatorName = QStringLiteral("alice");
    reverse.CashRegisterID = 3;
    ASSERT_TRUE(m_dal->AddCreditReverse(reverse));
    EXPECT_EQ(reverse.creditAmount, 5000);
    EXPECT_EQ(reverse.creditPresent, 1000);
    EXPECT_EQ(reverse.point, 20);
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', creditDate, refNo, serialNo, creditAmount, creditPresent, "
                                 "point, CashRegisterID) from credited where creditAmount < 0")),
              QStringLiteral("2024-05-01 10:00:00|21|22|-5000|-1000|20|3"));

    // Another cashier's credit, or an unknown reference: nothing is stored.
    for (const auto& [op, ref] : {std::pair{QStringLiteral("bob"), 21}, std::pair{QStringLiteral("alice"), 99}}) {
        CCreditedInfo other;
        other.memberId = 9001;
        other.operatorName = op;
        other.refNo = ref;
        EXPECT_FALSE(m_dal->AddCreditReverse(other));
    }
    EXPECT_EQ(row(QStringLiteral("select count(*) from credited")), QStringLiteral("2"));
}

TEST_F(MembersTest, CardOpenWritesTheOpeningAndTheMemberRow)
{
    CCardOpenInfo open;
    open.operationDateTime = QStringLiteral("2024-05-01 09:00:00");
    open.netBarId = 4101;
    open.refNo = 31;
    open.serialNo = 32;
    open.memberId = 9002;
    open.cardId = 5;
    open.deposit = 2000;
    open.costExpense = 500;
    open.operatorName = QStringLiteral("alice");
    open.CashRegisterID = 3;
    open.classId = 2;
    open.serialNum = QStringLiteral("A2002");
    open.idNumber = QStringLiteral("ID-2002");
    open.idType = 12;
    open.accountNetBarId = 4100;
    open.name = QStringLiteral("赵六");
    open.sex = 1;
    ASSERT_TRUE(m_dal->AddCardOpen(open));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', operationDateTime, refNo, memberId, cardId, deposit, "
                                 "costExpense, operator) from cardopen")),
              QStringLiteral("2024-05-01 09:00:00|31|9002|5|2000|500|alice"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', startTime, expireTime, netBarId, accountNetBarId, idType, "
                                 "idNumber, serialNum, cardId, deposit, name, sex, available) from member")),
              QStringLiteral("2024-05-01 09:00:00|3000-01-01 00:00:00|4101|4100|12|ID-2002|A2002|5|2000|赵六|1|0"));

    // The member row exists now: a second opening edits it.
    open.name = QStringLiteral("赵七");
    ASSERT_TRUE(m_dal->AddCardOpen(open));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), max(name)) from member")),
              QStringLiteral("1|赵七"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from cardopen")), QStringLiteral("2"));
}

TEST_F(MembersTest, OnceVariantsRecogniseARowWrittenAgain)
{
    CMemberUpgradeInfo upgrade;
    upgrade.SetOperationTime(QStringLiteral("2024-05-01 09:00:00"));
    upgrade.netBarId = 4101;
    upgrade.refNo = 11;
    upgrade.memberId = 9001;
    upgrade.classId = 3;

    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    shift.offDutyTime = QStringLiteral("2024-05-01 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = 3;
    shift.returnAmount = 3000;
    // A cashier's name longer than the column is stored cut: the row is
    // recognised as stored all the same.
    CShiftCashInfo longName = shift;
    longName.operatorName = QString(40, QChar(u'值'));
    longName.cashRegisterId = 4;
    // The next shift of the same cashier at the same desk is another row.
    CShiftCashInfo next = shift;
    next.onDutyTime = shift.offDutyTime;
    next.offDutyTime = QStringLiteral("2024-05-01 23:00:00");

    CCardOpenInfo open;
    open.operationDateTime = QStringLiteral("2024-05-01 09:00:00");
    open.netBarId = 4101;
    open.refNo = 31;
    open.serialNo = 32;
    open.memberId = 9002;
    open.deposit = 2000;
    open.name = QStringLiteral("赵六");

    struct Case {
        const char* name;
        std::function<bool()> write;
        QString query;
        QString expected;
    };
    const Case cases[] = {
        {"memberupgrade", [&] { return m_dal->AddMemberUpgradeOnce(upgrade); },
         QStringLiteral("select concat_ws('|', count(*), max(classId)) from memberupgrade"), QStringLiteral("1|3")},
        {"shiftcash", [&] { return m_dal->AddShiftCashOnce(shift) && m_dal->AddShiftCashOnce(next); },
         QStringLiteral("select concat_ws('|', count(*), sum(ReturnAmount)) from shiftcash"),
         QStringLiteral("2|-6000")},
        {"shiftcash of a name longer than its column", [&] { return m_dal->AddShiftCashOnce(longName); },
         QStringLiteral("select concat_ws('|', count(*), max(char_length(Operator))) from shiftcash "
                        "where CashRegisterID = 4"),
         QStringLiteral("1|30")},
        {"cardopen with its member row", [&] { return m_dal->AddCardOpenOnce(open); },
         QStringLiteral("select concat_ws('|', (select count(*) from cardopen), (select sum(deposit) from cardopen), "
                        "(select concat(count(*), max(name)) from member))"),
         QStringLiteral("1|2000|1赵六")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write());
        ASSERT_TRUE(c.write());
        EXPECT_EQ(row(c.query), c.expected);
    }

    // The card opening and its member row land together: a refused member
    // row leaves no opening behind.
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("delete from member")), QString());
    ASSERT_EQ(db().exec(QStringLiteral("create trigger member_refused before insert on member for each row "
                                       "signal sqlstate '45000' set message_text = 'member table locked'")),
              QString());
    EXPECT_FALSE(m_dal->AddCardOpenOnce(open));
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger member_refused")), QString());
    EXPECT_TRUE(CNomiDAL::LastError().contains(QStringLiteral("member table locked")))
        << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select count(*) from cardopen")), QStringLiteral("0"));
}

// A credit at the desk is booked once: written again with the same credit
// row (a repeat after its answer was lost), the member's online row is not
// raised a second time and no second credit row is stored.
TEST_F(MembersTest, ALocalCreditWrittenAgainIsBookedOnce)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, name, advancePayment, "
                                       "lastRemainAmount, creditProcess, activationTime, status) values "
                                       "(9001, 'zs', 'n', 1000, 1000, '', '2024-05-01 08:00:00', 0)")),
              QString());
    CCreditedInfo credit = creditOf9001();
    credit.refNo = 0;
    credit.serialNo = 501;
    credit.CashRegisterID = 1;
    bool storedBefore = true;
    ASSERT_TRUE(m_dal->AddLocalCredit(9001, 500, QStringLiteral("+5"), credit, &storedBefore));
    EXPECT_FALSE(storedBefore);
    ASSERT_TRUE(m_dal->AddLocalCredit(9001, 500, QStringLiteral("+5"), credit, &storedBefore))
        << CNomiDAL::LastError().toStdString();
    EXPECT_TRUE(storedBefore);
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', advancePayment, lastRemainAmount, creditProcess, "
                                 "(select count(*) from credited)) from activemember where memberId = 9001")),
              QStringLiteral("1500|1500|+5|1"));
    // Another credit (the next serial number) is booked.
    credit.serialNo = 502;
    ASSERT_TRUE(m_dal->AddLocalCredit(9001, 200, QStringLiteral("+2"), credit));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', advancePayment, creditProcess, "
                                 "(select count(*) from credited)) from activemember where memberId = 9001")),
              QStringLiteral("1700|+5+2|2"));
    // Another desk crediting the member in the same second with an equal
    // serial number makes a credit of its own.
    credit.CashRegisterID = 2;
    ASSERT_TRUE(m_dal->AddLocalCredit(9001, 200, QStringLiteral("+2"), credit, &storedBefore));
    EXPECT_FALSE(storedBefore);
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', advancePayment, creditProcess, "
                                 "(select count(*) from credited)) from activemember where memberId = 9001")),
              QStringLiteral("1900|+5+2+2|3"));
}

// A try of the same credit whose COMMIT the server has not carried out yet
// (it stalls, then carries it out) holds its rows: the once-only check
// waits for it and finds the credit stored, rather than finding no row
// and booking a second one.
TEST_F(MembersTest, ALocalCreditWaitsForAnEarlierTryThatHasNotCommittedYet)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, name, advancePayment, "
                                       "lastRemainAmount, creditProcess, activationTime, status) values "
                                       "(9001, 'zs', 'n', 1000, 1000, '', '2024-05-01 08:00:00', 0)")),
              QString());
    CCreditedInfo credit = creditOf9001();
    credit.refNo = 0;
    credit.serialNo = 601;
    credit.creditAmount = 500;

    CADODatabase earlier;
    ASSERT_TRUE(earlier.Open(db().connectionString())) << earlier.GetErrorDescription().toStdString();
    ASSERT_TRUE(earlier.BeginTrans());
    ASSERT_TRUE(earlier.Execute(QStringLiteral("update activemember set advancePayment = advancePayment + 500, "
                                               "lastRemainAmount = lastRemainAmount + 500, creditProcess = '+5' "
                                               "where memberId = 9001"),
                                {}))
        << earlier.GetErrorDescription().toStdString();
    ASSERT_TRUE(earlier.Execute(QStringLiteral("insert into credited (creditDate, netBarId, refNo, serialNo, memberId, "
                                               "creditAmount, CashRegisterID) values (?, ?, ?, ?, ?, ?, ?)"),
                                {credit.creditDate, credit.netBarId, credit.refNo, credit.serialNo, credit.memberId,
                                 credit.creditAmount, credit.CashRegisterID}))
        << earlier.GetErrorDescription().toStdString();
    // Carried out a moment later, within the statement's lock wait.
    std::thread commit([&earlier] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        earlier.CommitTrans();
    });
    bool storedBefore = false;
    const bool booked = m_dal->AddLocalCredit(9001, 500, QStringLiteral("+5"), credit, &storedBefore);
    commit.join();
    ASSERT_TRUE(booked) << CNomiDAL::LastError().toStdString();
    EXPECT_TRUE(storedBefore);
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', advancePayment, creditProcess, "
                                 "(select count(*) from credited)) from activemember where memberId = 9001")),
              QStringLiteral("1500|+5|1"));
}

TEST_F(MembersTest, ReturnedClearsTheLastUserAndMarksTheMember)
{
    ASSERT_TRUE(m_dal->SaveMember(balance(9003, QStringLiteral("n"))));
    ASSERT_EQ(db().exec(QStringLiteral("insert into lastuser (termId, memberId) values ('T01', 9003), "
                                       "('T02', 9004)")),
              QString());
    CReturnedInfo ret;
    ret.returnDate = QStringLiteral("2024-05-01 11:00:00");
    ret.netBarId = 4101;
    ret.refNo = 41;
    ret.memberId = 9003;
    ret.CardId = 5;
    ret.returnAmount = 1234;
    ret.deposit = 2000;
    ret.operatorName = QStringLiteral("alice");
    ret.CashRegisterID = 3;
    ret.costExpense = 500;
    ret.roundAmount = 4;
    ASSERT_TRUE(m_dal->AddReturned(ret));
    EXPECT_EQ(row(QStringLiteral("select group_concat(termId) from lastuser")), QStringLiteral("T02"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', returnDate, memberId, CardId, returnAmount, deposit, "
                                 "costExpense, roundAmount, operator) from returned")),
              QStringLiteral("2024-05-01 11:00:00|9003|5|1234|2000|500|4|alice"));
    EXPECT_EQ(row(QStringLiteral("select available from member where memberId = 9003")), QStringLiteral("2"));
}

TEST_F(MembersTest, ReturnedIsAllOrNothingAndOnceWhenWrittenAgain)
{
    ASSERT_TRUE(m_dal->SaveMember(balance(9003, QStringLiteral("n"))));
    ASSERT_EQ(db().exec(QStringLiteral("insert into lastuser (termId, memberId) values ('T01', 9003)")), QString());
    CReturnedInfo ret;
    ret.returnDate = QStringLiteral("2024-05-01 11:00:00");
    ret.netBarId = 4101;
    ret.refNo = 41;
    ret.serialNo = 42;
    ret.memberId = 9003;
    ret.returnAmount = 1234;

    // The member update, the last of the three statements, fails: the
    // lastuser row and the returned row stay as they were.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger member_refused before update on member for each row "
                                       "signal sqlstate '45000' set message_text = 'member table locked'")),
              QString());
    EXPECT_FALSE(m_dal->AddReturned(ret));
    EXPECT_TRUE(CNomiDAL::LastError().contains(QStringLiteral("member table locked")))
        << CNomiDAL::LastError().toStdString();
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger member_refused")), QString());
    EXPECT_EQ(row(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from lastuser")), QStringLiteral("1"));
    EXPECT_EQ(row(QStringLiteral("select available from member where memberId = 9003")), QStringLiteral("0"));

    // Written again (a kept row whose first write landed): one row.
    ASSERT_TRUE(m_dal->AddReturnedOnce(ret));
    ASSERT_TRUE(m_dal->AddReturnedOnce(ret));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(returnAmount)) from returned")),
              QStringLiteral("1|1234"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from lastuser")), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("select available from member where memberId = 9003")), QStringLiteral("2"));

    // The key is looked for as the row is stored: a refund without the
    // center's time (stored as NULL) is once too. It holds the desk: the
    // same figures from another cash register are a refund of their own.
    CReturnedInfo untimed = ret;
    untimed.returnDate.clear();
    untimed.refNo = 43;
    CReturnedInfo otherDesk = ret;
    otherDesk.CashRegisterID = 7;
    for (const CReturnedInfo& again : {untimed, untimed, otherDesk, otherDesk})
        ASSERT_TRUE(m_dal->AddReturnedOnce(again)) << CNomiDAL::LastError().toStdString();
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', refNo, CashRegisterID, ifnull(returnDate, '-')) "
                                 "order by refNo, CashRegisterID) from returned")),
              QStringLiteral("41:0:2024-05-01 11:00:00,41:7:2024-05-01 11:00:00,43:0:-"));

    ASSERT_TRUE(m_dal->AddCreditedOnce(creditOf9001()));
    ASSERT_TRUE(m_dal->AddCreditedOnce(creditOf9001()));
    CCreditedInfo next = creditOf9001();
    next.refNo = 23;
    ASSERT_TRUE(m_dal->AddCreditedOnce(next));
    EXPECT_EQ(row(QStringLiteral("select group_concat(refNo order by refNo) from credited")), QStringLiteral("21,23"));
}

}  // namespace
