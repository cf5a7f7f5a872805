// The cashier operations and helpers: local check-outs and credits with
// their rows on the real database, the pay-card element, the fast lane,
// account closing against the simulated center, the automatic-refund rule,
// the last transaction and the synchronisation request.

#include "cashierfixture.h"
#include "refusedinsert.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/crypto/crypto.h"
#include "core/util/textformat.h"

#include "platform/text/codepage.h"

#include <QDomDocument>

using namespace cashiertest;
using namespace nomi::center;

namespace {

// Fixture for the tests below. It adds a ready-made local user to what CashierTest provides; the
// tests drive the cashier code and then compare database rows, the online-member list and the
// recorded output, message boxes and terminal calls.
class CashierOps : public CashierTest {
protected:
    // Builds the same local user (id -1, net id L0001) on each call, so adding a second one to the
    // list updates the first instead of standing beside it. Amounts are in cents. The prepayment
    // fills both advancePayment and lastRemainAmount, as for a user who has spent nothing yet.
    CActiveMemberRecord localUser(int advance, int cost)
    {
        CActiveMemberRecord m;
        m.memberId = -1;
        m.netId = QStringLiteral("L0001");
        m.name = QStringLiteral("张三");
        m.idNumber = QStringLiteral("110101199001011234");
        m.isLocal = 1;
        m.userClassId = 9999;
        m.advancePayment = advance;
        m.lastRemainAmount = advance;
        m.amount = cost; // the in-memory list's local cost
        m.termId = QStringLiteral("A-01");
        // Check-in is an hour after activation on purpose: a check that sees 11:00 or 10:00 can
        // tell which of the two times was taken.
        m.checkinTime = QDateTime(QDate(2024, 1, 1), QTime(11, 0));
        m.activationTime = QDateTime(QDate(2024, 1, 1), QTime(10, 0));
        return m;
    }
};

} // namespace

// The cost is covered from the prepayment up to its full amount and the rest is given back: 500
// prepaid against a cost of 730 consumes 500 and returns 0, while 500 against 300 consumes 300 and
// returns 200. The uncovered 230 of the first case appears nowhere in the row.
TEST_F(CashierOps, LocalUserCheckOutSplitsThePrepaidMoney)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    struct Case {
        int advance, cost, consume, returned;
    };
    for (const Case& c : {Case{500, 730, 500, 0}, Case{500, 300, 300, 200}}) {
        SCOPED_TRACE(c.cost);
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
        // Both rounds check out the same member id with the same activation time, so what the
        // first round left must be cleared before the second. The wrapper is needed because a
        // fatal failure inside a helper ends only that helper, not the test that called it.
        ASSERT_NO_FATAL_FAILURE(clearStayKeys());
        const CActiveMemberRecord m = localUser(c.advance, c.cost);
        m_members->AddOrUpdate(m, false);
        // Seats are looked up by member id, and the log-off expected below carries the terminal id
        // of this seat.
        m_terminals->seats[m.memberId] = {QStringLiteral("A-01"), QStringLiteral("10.0.0.1")};
        ASSERT_EQ(CCashierOps::LocalCheckOutLocalUser(m), 1);
        // One string holds the whole row, so a single comparison covers every column. concat_ws
        // leaves NULL arguments out, so a column that was not written shortens the text and fails
        // the test as well. The check-out time 12:30 is the fixture clock's time, not the time of
        // the machine.
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', ConsumeAmount, ReturnAmount, CreditAmount, Operator, "
                                             "CheckinTime, CheckoutTime) from localconsume")),
                  QStringLiteral("%1|%2|%3|alice|2024-01-01 11:00:00|2024-01-01 12:30:00")
                      .arg(c.consume)
                      .arg(c.returned)
                      .arg(c.advance));
        EXPECT_EQ(m_members->Count(), 0);
        // This has to be fatal, as calling last() on an empty list is undefined.
        ASSERT_FALSE(m_outputBar->records.isEmpty());
        EXPECT_EQ(m_outputBar->records.last().operationType, 12);
        // The operation record carries the money handed back, not the cost of the stay.
        EXPECT_EQ(m_outputBar->records.last().amount, c.returned);
        EXPECT_EQ(m_terminals->logoffs.last(), QStringLiteral("A-01/0"));
    }

    // Without a terminal both times are the activation time.
    ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
    // The helper is called directly here, so no row is written and no list is touched. The user
    // still has a check-in time of 11:00; with the terminal id cleared it must be ignored in
    // favour of the activation time, 10:00.
    CActiveMemberRecord away = localUser(500, 100);
    away.termId.clear();
    CLocalConsumeInfo info;
    CCashierOps::FillLocalConsumeInfo(away, info);
    EXPECT_EQ(info.CheckinTime, QStringLiteral("2024-01-01 10:00:00"));
    EXPECT_EQ(info.CheckoutTime, info.CheckinTime);
    // The stored name is composed: the sex follows the name in brackets, although localUser puts
    // only the bare name into the record.
    EXPECT_EQ(info.Name, QStringLiteral("张三(男)"));
    // Only the length of the check value is tested here; that it fits the stored row is tested by
    // reading a row back in the name test further down.
    EXPECT_EQ(info.CheckData.size(), 32);
}

// Checks out a center member locally, first while the online list holds him and then when it no
// longer does. The result tells the two apart, 1 and 0, but the row is written both times, since
// it is the record of the stay.
TEST_F(CashierOps, OfflineCheckOutOfACenterMemberWritesItsRow)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    CActiveMemberRecord m;
    m.memberId = 1001;
    m.netId = QStringLiteral("A1000001");
    m.name = QStringLiteral("王小明");
    m.userClassId = 1; // a member class of the login answer
    // The two sums differ so that the row shows which one was used: BalanceMoney must be the
    // remaining 12050, not the prepaid 2000.
    m.lastRemainAmount = 12050;
    m.advancePayment = 2000;
    m.termId = QStringLiteral("A-02");
    m_members->AddOrUpdate(m, false);

    ASSERT_EQ(CCashierOps::LocalCheckOut(m), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', MemberId, SerialNum, classState, BalanceMoney, "
                                         "TerminalId, checkOutTime) from checkoutinfo")),
              QStringLiteral("1001|A1000001|1|12050|A-02|2024-01-01 12:30:00"));
    ASSERT_EQ(m_outputBar->records.size(), 1);
    // The record type follows the user class: 15 for class 1, which is a member class, and 14
    // below for class 2, which is not. The classState column goes from 1 to 0 in the same way.
    EXPECT_EQ(m_outputBar->records[0].operationType, 15);
    EXPECT_EQ(m_outputBar->records[0].remark, QStringLiteral("网络连接中断时"));
    EXPECT_EQ(m_terminals->refreshes, 1);

    // A member no longer in the list, checked out a minute later from his
    // next stay: the row is still written (replacing his earlier stay's),
    // result 0, the views are left alone.
    m_clock->advance(std::chrono::minutes(1));
    // The first call took the member off the list and the test does not put him back, so this copy
    // is all the second call has to work from. The new activation time is what makes it another
    // stay.
    m.userClassId = 2;
    m.activationTime = m_clock->now();
    EXPECT_EQ(CCashierOps::LocalCheckOut(m), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select classState from checkoutinfo where MemberId = 1001")),
              QStringLiteral("0"));
    EXPECT_EQ(m_outputBar->records.last().operationType, 14);
    // Still 1 from the first check-out: with nobody removed from the list there is nothing new for
    // the terminal view to show.
    EXPECT_EQ(m_terminals->refreshes, 1);
}

TEST_F(CashierOps, ANameTheCenterTookIsWrittenWholeAsTheColumnTakesIt)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    QStringList log;
    // Collects the log lines so that the end of the test can check which of the two names was
    // reported as shortened. The sink writes into a local list, so it has to be replaced before
    // that list goes away.
    setCenterLogSink([&log](quint32, const QString& line) { log << line; }, [](quint32) { return false; });
    ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());

    // A name with its sex longer than the base table's 20 characters is
    // kept whole in the widened column: its sex, and the rest of a long
    // name, were cut off.
    CActiveMemberRecord local = localUser(500, 100);
    // These are 29 characters, and the bracketed sex makes 32, well past the 20 of the base table.
    local.name = QStringLiteral("NUR AINA BINTI KAMAL ABDULLAH");
    m_members->AddOrUpdate(local, false);
    ASSERT_EQ(CCashierOps::LocalCheckOutLocalUser(local), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select Name from localconsume")),
              QStringLiteral("NUR AINA BINTI KAMAL ABDULLAH(男)"));
    // The row's check value is that of the text stored.
    QList<CLocalConsumeInfo> rows;
    // Reading through the data layer verifies the check value against the text that came back from
    // the database. Had the value been computed over a name that the column then cut, the two
    // would differ and the status would not be 0.
    ASSERT_TRUE(m_dal->GetLocalConsume(rows));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].DataStatus, 0);

    // A character GBK cannot write is left out (the server would refuse
    // the row for it); the rest is kept past the base table's 10.
    CActiveMemberRecord member;
    member.memberId = 1001;
    member.netId = QStringLiteral("A1000001");
    // Without the emoji 12 characters remain, two Latin letters and ten Chinese ones, so the row
    // tests both the dropped character and the length beyond 10. The emoji takes two QChars in a
    // QString, and neither half may be left behind.
    member.name = QStringLiteral("ab😀欧阳诸葛长孙慕容司马");
    member.userClassId = 1;
    member.termId = QStringLiteral("A-02");
    m_members->AddOrUpdate(member, false);
    ASSERT_EQ(CCashierOps::LocalCheckOut(member), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select UserName from checkoutinfo where MemberId = 1001")),
              QStringLiteral("ab欧阳诸葛长孙慕容司马"));

    // The whole text of the one left out is in the log.
    EXPECT_EQ(log.filter(QStringLiteral("ab😀欧阳诸葛长孙慕容司马")).size(), 1) << log.join(u'\n').toStdString();
    // The first name was stored whole, so nothing about that column may be logged.
    EXPECT_TRUE(log.filter(QStringLiteral("localconsume.name")).isEmpty()) << log.join(u'\n').toStdString();
    // Replaces the sink that refers to the local list with one that does nothing, so that a later
    // log line cannot write into a destroyed object.
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
}

// A local credit adds its cents to the prepayment and appends a step to the credit history in yuan
// without trailing zeros: 1000 gives +10, 1050 gives +10.5 and 1055 gives +10.55. The caller's
// record and the one in the online list must both end with the new values.
TEST_F(CashierOps, LocalCreditAppendsToTheCreditProcess)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    struct Case {
        int amount;
        const char* step;
    };
    for (const Case& c : {Case{1000, "+10"}, Case{1050, "+10.5"}, Case{1055, "+10.55"}}) {
        SCOPED_TRACE(c.amount);
        // Each round starts from a fresh user with 500, and adding him overwrites the list entry
        // that the previous round credited.
        CActiveMemberRecord m = localUser(500, 0);
        m.creditProcess = QStringLiteral("5.00");
        m.isOnline = 1;
        m_members->AddOrUpdate(m, false);
        // Every round makes its own key, which marks it as a separate intent. With a shared key
        // the three credits would not count as three payments.
        ASSERT_EQ(CCashierOps::ApplyCredit(m, c.amount, CCashierOps::NewIntentKey()), CCashierOps::CreditResult::Booked);
        CActiveMemberRecord listed;
        ASSERT_TRUE(m_members->FindByMemberId(m.memberId, listed));
        EXPECT_EQ(listed.advancePayment, 500 + c.amount);
        // Compared with the caller's copy first; the next line then pins that copy to the expected
        // text, so both are checked against it.
        EXPECT_EQ(listed.creditProcess, m.creditProcess);
        EXPECT_EQ(m.creditProcess, QStringLiteral("5.00") + QLatin1String(c.step));
        EXPECT_EQ(m.advancePayment, 500 + c.amount);
        EXPECT_EQ(m_outputBar->records.last().operationType, 13);
    }
    // The rows of all three rounds add up here: 1000 + 1050 + 1055 = 3105.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(count(*), '/', sum(creditAmount), '/', min(operator)) from credited")),
              QStringLiteral("3/3105/alice"));
    EXPECT_EQ(m_terminals->messages.size(), 3);

    CActiveMemberRecord m = localUser(500, 0);
    // A credit of zero is refused before anything changes, so the prepayment in the caller's
    // record stays at 500.
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 0, CCashierOps::NewIntentKey()), CCashierOps::CreditResult::Failed);
    EXPECT_EQ(m.advancePayment, 500);
}

namespace {

// The online-member list of the program as the check thread sees it: a
// member it checks out disappears right after the cashier's side read it.
class MembersCheckedOutAfterRead : public MemoryOnlineMembers {
public:
    int vanishing = 0; // member id removed after its next lookup
    // Gives the caller a complete record and a true result, and only then removes the member, so
    // that the caller goes on working with someone who has just left. The lookup is const in the
    // interface, hence the cast; the test creates the object as non-const, so changing it is
    // allowed.
    bool FindByMemberId(int memberId, CActiveMemberRecord& out) const override
    {
        const bool found = MemoryOnlineMembers::FindByMemberId(memberId, out);
        if (found && memberId == vanishing) {
            auto* self = const_cast<MembersCheckedOutAfterRead*>(this);
            // Reset before the removal, so one setting removes one member once. Zero means that no
            // removal is scripted, which is why it can serve as the idle value; the local user's
            // id -1 still works.
            self->vanishing = 0;
            self->RemoveMember(memberId);
        }
        return found;
    }
};

using dbtest::RefusedInsert;

} // namespace

// Three paths that read a member and then write him back must not put him on the list again if he
// was checked out in between. Each part therefore ends with an empty list.
TEST_F(CashierOps, AMemberCheckedOutBeforeTheChangeIsReportedNotBroughtBack)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    auto members = std::make_shared<MembersCheckedOutAfterRead>();
    // A copy of the current neighbours with only the member list exchanged, so message boxes and
    // the rest still reach the fixture's objects. From here on the test looks at `members`;
    // m_members is no longer the list in use.
    CashierNeighbours n = cashierNeighbours();
    n.members = members;
    setCashierNeighbours(n);

    // A local credit on a copy of a member who is gone already.
    CActiveMemberRecord copy = localUser(500, 0);
    // The copy was never added to the list, so the credit fails at its first lookup: no row is
    // written and the cashier gets one message.
    EXPECT_EQ(CCashierOps::ApplyCredit(copy, 1000, CCashierOps::NewIntentKey()), CCashierOps::CreditResult::Failed);
    EXPECT_EQ(members->Count(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("0"));
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(m_desktop->boxes.last(), QStringLiteral("该用户已不在线，充值未进行。"));

    // Checked out between the credit's read and its change of the list:
    // the cashier is told, the member stays out.
    members->AddOrUpdate(copy, false);
    // Set after the add, so that the next successful lookup, the one made by the credit itself,
    // triggers the removal.
    members->vanishing = copy.memberId;
    EXPECT_EQ(CCashierOps::ApplyCredit(copy, 1000, CCashierOps::NewIntentKey()), CCashierOps::CreditResult::Failed);
    EXPECT_EQ(members->Count(), 0);
    EXPECT_TRUE(m_desktop->boxes.last().contains(QStringLiteral("已下机"))) << m_desktop->boxes.last().toStdString();

    // A balance query of a member checked out while the center answered.
    CActiveMemberRecord center;
    center.memberId = 1001;
    center.netId = QStringLiteral("A1000001");
    members->AddOrUpdate(center, false);
    members->vanishing = 1001;
    CBalanceNewMethod balance;
    balance.SetMemberId(1001);
    ASSERT_TRUE(m_cashier->BalanceNew(balance));
    // The query itself succeeds, as the center answered it; only the update of the list has to be
    // dropped.
    ASSERT_EQ(balance.GetStatus(), 0);
    EXPECT_EQ(members->Count(), 0);
}

// A credit changes the activemember row and inserts a credited row, and the two must stand or fall
// together. The first try has its insert refused and must leave no trace; the second, with the
// same key, books the credit once.
TEST_F(CashierOps, ALocalCreditWritesBothRowsOrNeither)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    CActiveMemberRecord m = localUser(500, 0);
    m.creditProcess = QStringLiteral("5.00");
    m_members->AddOrUpdate(m, false);
    ASSERT_EQ(db().exec(QStringLiteral("delete from activemember")), QString());
    // The online list of the fixture lives in memory, so the row that the credit will update has
    // to be inserted by hand, with the same money and history as the list entry.
    ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, advancePayment, lastRemainAmount, "
                                       "creditProcess) values (-1, 'L0001', 500, 500, '5.00')")),
              QString());
    const QString rowBefore = db().scalar(
        QStringLiteral("select concat_ws('|', advancePayment, lastRemainAmount, creditProcess) from activemember"));

    // Both clicks are one intent of the cashier: the second carries the
    // first one's key, made when the first began.
    const nomi::core::db::MoneyIntentKey key = CCashierOps::NewIntentKey();
    {
        // The refusal lasts as long as this object, so the block ends it before the second try.
        // Only inserts into credited fail; the update of activemember would go through and has to
        // be undone.
        RefusedInsert refused(db(), "credited");
        ASSERT_EQ(refused.error(), QString());
        EXPECT_EQ(CCashierOps::ApplyCredit(m, 1000, key), CCashierOps::CreditResult::Failed);
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', advancePayment, lastRemainAmount, creditProcess) "
                                         "from activemember")),
              rowBefore);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("0"));
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded"))) << m_desktop->boxes[0].toStdString();
    CActiveMemberRecord listed;
    // The list, the output records and the database must agree that nothing happened, or the retry
    // would start from money that was never booked.
    ASSERT_TRUE(m_members->FindByMemberId(-1, listed));
    EXPECT_EQ(listed.advancePayment, 500);
    EXPECT_TRUE(m_outputBar->records.isEmpty());

    // Moves the clock so that a time taken during the second try would differ from the one in the
    // key. The row checked below must carry the key's time.
    m_clock->advance(std::chrono::seconds(3));
    EXPECT_EQ(CCashierOps::ApplyCredit(m, 1000, key), CCashierOps::CreditResult::Booked);
    // 500 + 1000 gives 1500, with one step in the history. A first try that had already changed
    // the caller's record would lead to 2500 and two steps here.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', advancePayment, lastRemainAmount, creditProcess) "
                                         "from activemember")),
              QStringLiteral("1500|1500|5.00+10"));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), "
                                         "date_format(min(creditDate), '%Y-%m-%d %H:%i:%s'), min(serialNo), "
                                         "min(CashRegisterID)) from credited")),
              QStringLiteral("1|1000|%1|%2|%3").arg(key.time).arg(key.serialNo).arg(key.cashRegisterId));
}

// Follows rows that cannot be written at once: they go to a file, keep their order per member and
// are written by a later pass. Replaying an old copy of that file must add nothing.
TEST_F(CashierOps, RowsOfWorkTheCenterDidAreKeptAndWrittenOnceLater)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    const QString pendingFile = CPendingRows::FilePath();

    // A balance query whose member row the database refuses for now, then
    // the closing of that account: the returned row waits behind the
    // member's kept row, so the two land in the order the center did them.
    auto refused = std::make_unique<RefusedInsert>(db(), "member");
    ASSERT_EQ(refused->error(), QString());
    CBalanceNewMethod balance;
    balance.SetMemberId(1002);
    ASSERT_TRUE(m_cashier->BalanceNew(balance));
    EXPECT_TRUE(m_desktop->boxes.isEmpty()); // the member row is written by the next answer anyway
    // Gives the closing something to delete, so that the test can see when its database work is
    // really done: the row must survive as long as the returned row waits.
    ASSERT_EQ(db().exec(QStringLiteral("insert into lastuser (termId, memberId) values ('B-07', 1002)")), QString());
    // Succeeds although nothing reached the database, because the center has closed the account
    // and that cannot be taken back.
    ASSERT_EQ(CDeregisterHelpper::DeregisterUser(balance), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from returned")), QStringLiteral("0"));
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from lastuser")), QStringLiteral("1"));
    // The member row and the returned row. Inserts into returned are not refused; that row waits
    // only because an earlier entry of the same member is still in the file.
    EXPECT_EQ(CPendingRows::Count(), 2);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded"))) << m_desktop->boxes[0].toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));

    // Another member's credit meanwhile is not held up by them.
    CCreditedInfo credit;
    credit.creditDate = QStringLiteral("2024-01-01 12:30:00");
    credit.netBarId = kNetBarId;
    credit.refNo = 51;
    credit.memberId = 1001;
    credit.creditAmount = 1999;
    credit.operatorName = QStringLiteral("alice");
    // True means that the row went straight into the table. It belongs to member 1001, and the
    // waiting entries belong to 1002.
    EXPECT_TRUE(CPendingRows::StoreCredited(credit));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), min(memberId), "
                                         "min(operator)) from credited")),
              QStringLiteral("1|1999|1001|alice"));
    EXPECT_EQ(m_desktop->boxes.size(), 1);

    // Still refused: the pass keeps both.
    EXPECT_EQ(CPendingRows::Complete(), 2);

    // The database takes rows again. The file as it was before the pass is
    // put back, as if the pass had stopped after its inserts: the next pass
    // writes nothing twice.
    refused->lift();
    // QFile::copy does not overwrite an existing file, so a copy left by an earlier run would make
    // the next line fail.
    QFile::remove(pendingFile + QStringLiteral(".copy"));
    ASSERT_TRUE(QFile::copy(pendingFile, pendingFile + QStringLiteral(".copy")));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    // A pass that leaves nothing behind also removes the file, which is what allows the rename
    // below to put the old copy in its place.
    EXPECT_FALSE(QFile::exists(pendingFile));
    ASSERT_TRUE(QFile::rename(pendingFile + QStringLiteral(".copy"), pendingFile));
    // This pass works on entries that are already in the tables. It must count them as done,
    // leaving 0, without inserting again, which the row counts below confirm.
    EXPECT_EQ(CPendingRows::Complete(), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from credited")), QStringLiteral("1"));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), min(memberId)) from returned")),
              QStringLiteral("1|1002"));
    // The deletion was kept together with the returned row and has now been carried out with it.
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from lastuser")), QStringLiteral("0"));
    // The member row (available 0) landed before the closing (available 2).
    EXPECT_EQ(db().scalar(QStringLiteral("select available from member where memberId = 1002")), QStringLiteral("2"));
}

TEST_F(CashierOps, CardCreditRowsAreKeptLikeCreditRows)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    CCreditedInfo row;
    row.creditDate = QStringLiteral("2026-12-14 10:00:00");
    row.netBarId = 12345;
    row.refNo = 77;
    row.serialNo = 5;
    row.memberId = 1001;
    row.creditAmount = 5000;
    row.category = QStringLiteral("XN");
    row.cardSerial = QStringLiteral("10000001");
    {
        // Inserts into cardcredited fail until the end of this block. The store call therefore
        // returns false, and a pass made meanwhile still leaves its one entry in the file.
        RefusedInsert refused(db(), "cardcredited");
        ASSERT_EQ(refused.error(), QString());
        EXPECT_FALSE(CPendingRows::StoreCardCredited(row));
        EXPECT_EQ(CPendingRows::Count(), 1);
        EXPECT_EQ(CPendingRows::Complete(), 1);
    }
    // The database takes rows again: the row lands, and the file as it was
    // before that pass, written once more, adds nothing.
    const QString pendingFile = CPendingRows::FilePath();
    QFile::remove(pendingFile + QStringLiteral(".copy"));
    ASSERT_TRUE(QFile::copy(pendingFile, pendingFile + QStringLiteral(".copy")));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(pendingFile + QStringLiteral(".copy"), pendingFile));
    EXPECT_EQ(CPendingRows::Complete(), 0);
    // A second insert by the replayed file would show as 2 rows and a sum of 10000.
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), min(cardSerial)) "
                                         "from cardcredited")),
              QStringLiteral("1|5000|10000001"));
}

// Puts each kind of row through the same course: refused, kept, tried in vain, written, and
// replayed from an old copy of the file. The kinds that touch several tables must in addition
// leave nothing half-written after a refusal.
TEST_F(CashierOps, EveryRowKindOfTheCentersWorkIsKeptAndLandsOnce)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    // The queries below count and sum whole tables, so rows left by other tests would falsify
    // them.
    for (const char* table : {"shiftcash", "cardopen", "memberupgrade", "retailvoucher", "retaildetail", "storetotal",
                              "pendingrowsdone"})
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), QString()) << table;
    // Starting stock for the last two cases, which build on each other: 10 - 3 sold = 7 after the
    // sale, then 7 + 6 received = 13 after the stock-in. Changing the order of the cases changes
    // these numbers.
    ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) values "
                                       "(1, 'C001', 10)")),
              QString());

    CShiftCashInfo shift;
    shift.onDutyTime = QStringLiteral("2026-12-14 08:00:00");
    shift.offDutyTime = QStringLiteral("2026-12-14 16:00:00");
    shift.operatorName = QStringLiteral("alice");
    shift.cashRegisterId = kCashRegister;
    shift.creditAmount = 12345;

    CCardOpenInfo open;
    open.operationDateTime = QStringLiteral("2026-12-14 09:00:00");
    open.netBarId = kNetBarId;
    open.refNo = 31;
    open.serialNo = 32;
    open.memberId = 1009;
    open.deposit = 2000;
    open.serialNum = QStringLiteral("A1000009");

    CMemberUpgradeInfo upgrade;
    upgrade.operationTime = QStringLiteral("2026-12-14 09:10:00");
    upgrade.netBarId = kNetBarId;
    upgrade.refNo = 41;
    upgrade.memberId = 1009;
    upgrade.oldClassId = 1;
    upgrade.classId = 2;

    CRetailVoucherInfo voucher;
    voucher.voucherNo = QStringLiteral("V100");
    voucher.netBarId = kNetBarId;
    voucher.storeId = 1;
    voucher.retailType = 1;
    voucher.payType = 1;
    voucher.userId = QStringLiteral("alice");
    voucher.voucherTime = QStringLiteral("2026-12-14 09:20:00");
    QList<CRetailDetailInfo> details;
    // Two lines of one voucher, tied to it by the voucher number: 3 x 250 = 750 and 1 x 250 = 250,
    // together the 1000 expected below. C002 has no stock row, and selling it must not create one.
    for (const auto& [code, quantity] : {std::pair{"C001", 3}, std::pair{"C002", 1}}) {
        CRetailDetailInfo d;
        d.voucherNo = voucher.voucherNo;
        d.commodityCode = QLatin1String(code);
        d.quantity = quantity;
        d.price = 250;
        d.amount = 250 * quantity;
        details << d;
    }

    CStoreStockIn stockIn;
    stockIn.storeId = 1;
    stockIn.netBarId = kNetBarId;
    stockIn.accountYear = QStringLiteral("2026");
    stockIn.accountMonth = QStringLiteral("12");
    // C001 is already in stock and gets its quantity added; C009 is not and must get a new row
    // with 4.
    stockIn.lines = {{QStringLiteral("C001"), 6}, {QStringLiteral("C009"), 4}};

    struct Case {
        const char* refused;   // the table whose inserts fail
        // The functions refer to the rows built above by reference, so they may only be called
        // while those locals exist.
        std::function<bool()> store;
        QString query;         // the rows once stored
        QString expected;
    };
    // Each query also reads the other tables that its entry writes. The card opening, for one,
    // must set the serial number in the member row as well as insert its own, and the sale must
    // lower the stock.
    const Case cases[] = {
        {"shiftcash", [&] { return CPendingRows::StoreShiftCash(shift); },
         QStringLiteral("select concat_ws('|', count(*), sum(CreditAmount), min(EndDate)) from shiftcash"),
         QStringLiteral("1|12345|2026-12-14 16:00:00")},
        {"cardopen", [&] { return CPendingRows::StoreCardOpen(open); },
         QStringLiteral("select concat_ws('|', count(*), sum(deposit), "
                        "(select serialNum from member where memberId = 1009)) from cardopen"),
         QStringLiteral("1|2000|A1000009")},
        {"memberupgrade", [&] { return CPendingRows::StoreMemberUpgrade(upgrade); },
         QStringLiteral("select concat_ws('|', count(*), max(classId)) from memberupgrade"), QStringLiteral("1|2")},
        // The voucher is taken, its lines refused: nothing of the sale
        // (voucher, lines, stock) may stay.
        {"retaildetail", [&] { return CPendingRows::StoreRetail(voucher, details); },
         QStringLiteral("select concat_ws('|', (select count(*) from retailvoucher), count(*), sum(amount), "
                        "(select remainQuantity from storetotal where commodityCode = 'C001')) from retaildetail"),
         QStringLiteral("1|2|1000|7")},
        // The stock-in's done mark is taken, its lines refused: no line
        // and no mark may stay.
        {"storetotal", [&] { return CPendingRows::StoreStockIn(stockIn); },
         QStringLiteral("select group_concat(concat(commodityCode, '=', remainQuantity) order by commodityCode) "
                        "from storetotal"),
         QStringLiteral("C001=13,C009=4")},
    };
    const QString pendingFile = CPendingRows::FilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        // Taken before the refusal, because the stock cases start from rows that are already
        // there; untouched then means equal to this text, not empty.
        const QString before = db().scalar(c.query);
        m_desktop->boxes.clear();
        auto refused = std::make_unique<RefusedInsert>(db(), c.refused);
        ASSERT_EQ(refused->error(), QString());
        EXPECT_FALSE(c.store());
        // One entry, which also shows that the earlier cases left nothing in the file.
        EXPECT_EQ(CPendingRows::Count(), 1);
        ASSERT_EQ(m_desktop->boxes.size(), 1);
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
        EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));
        EXPECT_EQ(CPendingRows::Complete(), 1);
        EXPECT_EQ(db().scalar(c.query), before); // nothing half-written

        // Back again: the pass writes the entry; the file as it was before
        // the pass, written once more, adds nothing.
        refused->lift();
        QFile::remove(pendingFile + QStringLiteral(".copy"));
        ASSERT_TRUE(QFile::copy(pendingFile, pendingFile + QStringLiteral(".copy")));
        // The entry lands in this pass. The copy put back afterwards still lists it, and the pass
        // after that must recognise it as done: a repeated sale would lower the stock of C001 from
        // 7 to 4.
        EXPECT_EQ(CPendingRows::Complete(), 0);
        ASSERT_TRUE(QFile::rename(pendingFile + QStringLiteral(".copy"), pendingFile));
        EXPECT_EQ(CPendingRows::Complete(), 0);
        EXPECT_EQ(db().scalar(c.query), c.expected);
        // Only the original refusal is reported to the cashier; none of the three passes adds a
        // message, whether it fails or succeeds.
        EXPECT_EQ(m_desktop->boxes.size(), 1);
    }
}

// The credit goes through at the center and only the balance query fails. The money has been
// taken, so the credited row must still be written, with class id 0.
TEST_F(CashierOps, AnOnlineCreditKeepsItsRowWhenTheBalanceQueryFails)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    m_sim->setStatus(QStringLiteral("IDBalanceNew"), 7);
    CQuickCreditRequest request;
    // The fast lane takes a net id and an amount in yuan, separated by a space: 5 becomes the 500
    // cents found in the row.
    ASSERT_EQ(FastLaneQuickCredit(request, QStringLiteral("A1000001 5")), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), min(memberId), "
                                         "min(classId)) from credited")),
              QStringLiteral("1|500|1001|0"));
}

TEST_F(CashierOps, ThePayCardElementCarriesEscapedValuesAndThePasswordDigest)
{
    EXPECT_EQ(CCashierOps::InitPayCardPlatform(), 0); // off duty: nothing sent
    EXPECT_TRUE(m_payCard->elements.isEmpty());

    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    // Holds the five characters that XML reserves, and the password below contains a quote.
    // Written without escaping, they would end the attribute early or break the element.
    m_cashier->SetName(QStringLiteral("a\"<b>&'"));
    m_cashier->SetPassword(QStringLiteral("p\"w"));
    ASSERT_EQ(CCashierOps::InitPayCardPlatform(), 1);
    const QString element = m_payCard->elements.last();
    EXPECT_FALSE(element.contains(QStringLiteral("p\"w")));

    QDomDocument doc;
    // Parsing is the real test of the escaping: a badly escaped element is rejected here, and a
    // correct one gives back the original name below.
    ASSERT_TRUE(doc.setContent(element)) << element.toStdString();
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("VekPayCard"));
    EXPECT_EQ(root.attribute(QStringLiteral("Cashier")), QStringLiteral("a\"<b>&'"));
    // The digest is taken over the password as typed, not over an escaped form of it, and is
    // written in lower case.
    EXPECT_EQ(root.attribute(QStringLiteral("CasherPwd")), nomi::core::MD5Hex(QStringLiteral("p\"w")).toLower());
    EXPECT_EQ(root.attribute(QStringLiteral("CashId")), QStringLiteral("3"));
    EXPECT_EQ(root.attribute(QStringLiteral("NetbarId")), QStringLiteral("12345"));
    EXPECT_EQ(root.attribute(QStringLiteral("DutyId")), QString::number(m_cashier->GetDutyId()));
    EXPECT_EQ(root.text(), QStringLiteral("http://127.0.0.1:8080/netbar/common/pointcard.jsp|"
                                          "http://127.0.0.1:8081/netbar/common/pointcard.jsp"));
}

// Amounts are read as decimal text into cents. 19.99 shows why: in floating point, 19.99 x 100
// falls just below 1999 and would be cut to 1998. Further decimals are dropped, not rounded, so
// 10.555 gives 1055. Signs, exponents and sums too large for an int are refused.
TEST_F(CashierOps, FastLaneAmountsAreReadExactly)
{
    struct Case {
        const char* text;
        int cents; // -1: refused
    };
    for (const Case& c : {Case{"10", 1000}, Case{"19.99", 1999}, Case{"10.555", 1055}, Case{"0.1", 10},
                          Case{"10.", 1000}, Case{"-5", -1}, Case{"1e3", -1}, Case{"abc", -1},
                          Case{"99999999999", -1}}) {
        SCOPED_TRACE(c.text);
        const auto amount = FastLaneAmount(QLatin1String(c.text));
        // An empty result is mapped to -1, which cannot be mistaken for an amount because negative
        // input is refused.
        EXPECT_EQ(amount.value_or(-1), c.cents);
    }

    CQuickCreditRequest request;
    // The amount is missing, so the command is turned down with a message before login or duty
    // matter; neither has been set up here.
    EXPECT_EQ(FastLaneQuickCredit(request, QStringLiteral("A1000001")), 0);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_EQ(m_desktop->boxes[0], QStringLiteral("对不起，命令参数有误，请重新输入！"));
}

// The mode decides where a credit goes: at first to the center, in state 1 only to local users,
// and in state 2 to the center again.
TEST_F(CashierOps, FastLaneCreditsOnlineOrLocallyByTheMode)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());

    CQuickCreditRequest request;
    ASSERT_EQ(FastLaneQuickCredit(request, QStringLiteral("A1000001 19.99")), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 + 1999);
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(creditAmount, '/', operator) from credited")),
              QStringLiteral("1999/alice"));
    // An online credit is recorded as type 1; the local credits tested above are recorded as type
    // 13.
    EXPECT_EQ(m_outputBar->records.last().operationType, 1);

    // Local mode: a center member is not credited, a local user is.
    m_localMode->SetLocalModeState(1);
    CActiveMemberRecord center;
    center.memberId = 1001;
    center.netId = QStringLiteral("A1000001");
    m_members->AddOrUpdate(center, false);
    CActiveMemberRecord local = localUser(500, 0);
    m_members->AddOrUpdate(local, false);
    // Remembered so that the end of the test can show that local mode sent nothing: of the three
    // credits that follow, only the last may raise the count.
    const int credits = m_sim->requestCount(QStringLiteral("IDCredit"));
    EXPECT_EQ(FastLaneQuickCredit(request, QStringLiteral("A1000001 5")), 0);
    EXPECT_EQ(FastLaneQuickCredit(request, QStringLiteral("L0001 5")), 1);
    CActiveMemberRecord after;
    ASSERT_TRUE(m_members->FindByMemberId(-1, after));
    // 500 prepaid plus the 5 yuan of the command, which are 500 cents.
    EXPECT_EQ(after.advancePayment, 1000);

    // Recovery: the center member goes to the center again.
    m_localMode->SetLocalModeState(2);
    EXPECT_EQ(FastLaneQuickCredit(request, QStringLiteral("A1000001 5")), 1);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCredit")), credits + 1);
}

// Closes the account of a member who is still online and checks everything that hangs on it: the
// operation record, the removal from the list, the returned row, the real-name log-out and the
// stored last transaction.
TEST_F(CashierOps, AccountClosingWritesOneRecordAndOneReturnedRow)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_TRUE(onDuty());
    // The real-name log-out expected below is made of this terminal and the member id.
    m_terminals->seats[1002] = {QStringLiteral("B-07"), QStringLiteral("10.0.0.7")};
    CActiveMemberRecord online;
    online.memberId = 1002;
    online.netId = QStringLiteral("A1000002");
    online.checkinTime = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    online.advancePayment = 5000;
    m_members->AddOrUpdate(online, false);

    CBalanceNewMethod balance;
    balance.SetMemberId(1002);
    // The closing works from the answer to this query, so the query has to come first and must
    // have succeeded.
    ASSERT_TRUE(m_cashier->BalanceNew(balance));
    ASSERT_EQ(balance.GetStatus(), 0);
    ASSERT_EQ(CDeregisterHelpper::DeregisterUser(balance), 1);

    ASSERT_EQ(m_outputBar->records.size(), 1);
    EXPECT_EQ(m_outputBar->records[0].operationType, 5);
    // The record keeps the check-in time and spent amount of the member the
    // closing removed from the online list.
    EXPECT_EQ(m_outputBar->records[0].checkinTime, online.checkinTime);
    const COperationRecord& r = m_outputBar->records[0];
    EXPECT_EQ(r.refundTotal, r.amount + r.deposit);
    // The amount spent is what remains of the 5000 prepaid after the refund, and the refund
    // includes the deposit. The closing takes the member off the list, so these values have to be
    // read from him before that.
    EXPECT_EQ(r.checkOutAmount, online.advancePayment - r.refundTotal);
    EXPECT_FALSE(m_members->FindByMemberId(1002, online));
    EXPECT_EQ(db().scalar(QStringLiteral("select concat(count(*), '/', min(memberId), '/', min(operator)) from returned")),
              QStringLiteral("1/1002/alice"));
    EXPECT_EQ(m_realName->logouts, QStringList{QStringLiteral("B-07:1002")});
    EXPECT_EQ(m_cashier->Context().Profile().getProfileInt(QStringLiteral("NetBarInfo\\LastTran"),
                                                           QStringLiteral("LastTranType"), 0),
              3);
}

TEST_F(CashierOps, AutomaticRefundWaitsForTheRefundTime)
{
    m_settings->SetRefundmentTime(30);
    // Builds an answer for which a refund is allowed: no member, return permitted, no money,
    // offline. Only the log-out time varies, so each refusal below has a single cause.
    auto answer = [](const char* logout) {
        auto b = std::make_unique<CBalanceNewMethod>();
        for (auto [name, value] : {std::pair{"isMember", "0"}, {"allowReturn", "1"}, {"returnAmount", "0"},
                                   {"guarantyMoney", "0"}, {"Online", "0"}, {"payType", "0"}, {"logoutTime", logout}})
            b->Fields().SetValue(QLatin1String(name), QLatin1String(value));
        return b;
    };
    const QDateTime now(QDate(2024, 1, 1), QTime(12, 30));
    // With a refund time of 30 minutes the limit itself counts as reached: 12:01 to 12:30 is too
    // short, 12:00 to 12:30 is enough. The current time is passed in, so the fixture's clock plays
    // no part.
    EXPECT_FALSE(CanAutoRefund(*answer("20240101120100"), now)); // 29 minutes
    EXPECT_TRUE(CanAutoRefund(*answer("20240101120000"), now));  // 30 minutes
    // This is Unix time zero in UTC+8. It lies far more than 30 minutes back and is refused all
    // the same, so it does not count as a real log-out time.
    EXPECT_FALSE(CanAutoRefund(*answer("19700101080000"), now));
    auto member = answer("20240101120000");
    // The log-out time is the one accepted above; the member flag alone turns the answer into a
    // refusal.
    member->Fields().SetValue(QStringLiteral("isMember"), QStringLiteral("1"));
    EXPECT_FALSE(CanAutoRefund(*member, now));
}

TEST_F(CashierOps, LastTransactionAndSynchronisation)
{
    // With nothing saved yet, loading gives zero and an empty string instead of failing.
    CLastTranInfo empty;
    empty.Load();
    EXPECT_EQ(empty.LastTranType, 0);
    EXPECT_EQ(empty.LastTranTime, QString());
    CLastTranInfo saved;
    saved.LastTranType = 2;
    saved.LastRefNo = 4711;
    saved.LastTranTime = QStringLiteral("20240101120000");
    ASSERT_TRUE(saved.Save());
    // A separate object, so the values can only have come from what Save stored.
    CLastTranInfo loaded;
    loaded.Load();
    EXPECT_EQ(loaded.LastRefNo, 4711);
    EXPECT_EQ(loaded.LastTranTime, saved.LastTranTime);

    // Answers each request with status 200 and the body set by the test, and remembers the URL.
    // The test keeps its own pointer to it so that it can change the body between calls.
    struct Canned : IHttpTransport {
        QByteArray body;
        QByteArray url;
        HttpResult Get(const QByteArray& u, const HttpTimeouts&) override
        {
            url = u;
            HttpResult r;
            r.answered = true;
            r.httpStatus = 200;
            r.body = body;
            return r;
        }
    };
    auto canned = std::make_shared<Canned>();
    CenterLink::instance().setTransport(canned);
    QStringList lines;
    setCenterLogSink([&](quint32, const QString& line) { lines << line; });
    canned->body = QByteArray("  ok  ");
    EXPECT_EQ(SynchronizeCashRegister(), 1);
    // The key must be part of the request, and the loop after it checks that no log line shows it.
    EXPECT_TRUE(canned->url.contains("psk=3A7F1C9E5B2D8046"));
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QStringLiteral("3A7F1C9E5B2D8046"))) << line.toStdString();
    // The server's text arrives in the ANSI code page, so the failure words have to be encoded
    // before they can be recognised.
    canned->body = nomi::platform::toAnsi(QStringLiteral("同步失败: no"));
    EXPECT_EQ(SynchronizeCashRegister(), 0);
    // The same words after 20 other characters do not count as a failure: what decides is the
    // start of the answer, not whether the words occur somewhere in it.
    canned->body = nomi::platform::toAnsi(QStringLiteral("01234567890123456789同步失败"));
    EXPECT_EQ(SynchronizeCashRegister(), 1);
}

TEST_F(CashierOps, APointCardRequestWithoutAListeningPlatformIsLoggedAsFailed)
{
    QStringList lines;
    nomi::center::setCenterLogSink([&lines](quint32, const QString& line) { lines << line; },
                                   [](quint32) { return true; });
    const QString url = QStringLiteral("http://127.0.0.1:8080/netbar/common/cashpointcard.jsp?UserName=张三");
    // A send result of -1 must give false and a log line about the failure; 0 must give true and a
    // different line.
    m_payCard->sendResult = -1;
    EXPECT_FALSE(CCashierOps::ForwardPointCardRequest(url));
    EXPECT_TRUE(lines.contains(QStringLiteral("处理客户端发送过来的现金购买点卡的请求失败")));
    m_payCard->sendResult = 0;
    lines.clear();
    EXPECT_TRUE(CCashierOps::ForwardPointCardRequest(url));
    // Compared as a whole list, so that the failure line must be absent too; this is why the lines
    // are cleared before the second call.
    EXPECT_EQ(lines, QStringList{QStringLiteral("弹出客户端请求现金购点卡的tip")});
    EXPECT_EQ(m_payCard->sent.last(), nomi::platform::toAnsi(url)); // GBK, no terminator
    // Takes away the sink that refers to the local `lines` before that list is destroyed.
    nomi::center::setCenterLogSink({});
}

namespace {

// A list whose taking in of a member's row is scripted: unread, or saying
// the row held `rowAdvance` (the database's row may hold other money).
class ScriptedRowMembers : public MemoryOnlineMembers {
public:
    bool readable = true;
    std::optional<int> rowAdvance;
    int refreshes = 0;
    // Reports the scripted sum even when the row counts as unread, so a caller has to look at the
    // result first. The record itself comes from the memory list, and the counter shows how often
    // a check-out tried.
    bool RefreshFromStoredRow(int memberId, CActiveMemberRecord& refreshed, std::optional<int>& advance) override
    {
        ++refreshes;
        advance = rowAdvance;
        return readable && FindByMemberId(memberId, refreshed);
    }
};

} // namespace

// A check-out from the desk's list books the member's row as it is: one
// whose row cannot be taken in is not done, and one whose row holds other
// money than the list took in on every try writes nothing; the cashier is
// told each in its words (the automatic check only logs) and the member
// stays; a row holding what the list took in is written once.
TEST_F(CashierOps, ACheckOutFromTheListHoldsTheRowToTheMoneyItTookIn)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    auto members = std::make_shared<ScriptedRowMembers>();
    CashierNeighbours n = cashierNeighbours();
    n.members = members;
    setCashierNeighbours(n);
    CActiveMemberRecord center;
    center.memberId = 1001;
    center.netId = QStringLiteral("A1000001");
    center.userClassId = 1;
    center.advancePayment = 500;
    center.lastRemainAmount = 500;
    center.termId = QStringLiteral("A-02");
    center.activationTime = QDateTime(QDate(2024, 1, 1), QTime(10, 0));
    struct Case {
        const char* what;
        bool local;
        bool readable;
        int listed; // what the list says the row held (the row holds 500)
        // The database row always holds 500, so a value of 400 here makes the two disagree on each
        // try.
        CCashierOps::CheckOutBy by;
        int done;
        int text; // told, 0: nothing
        int refreshes;
    };
    const auto cashier = CCashierOps::CheckOutBy::Cashier;
    const auto check = CCashierOps::CheckOutBy::AutomaticCheck;
    // An unread row ends the check-out after one try. A sum that disagrees is tried three times
    // before it is given up, and a matching one is booked at the first. The third case differs
    // from the first only in who asks, and so in the missing message.
    const Case cases[] = {
        {"a local user's row unread", true, false, 500, cashier, 0, kTextCheckOutMoneyUnread, 1},
        {"a member's row unread", false, false, 500, cashier, 0, kTextCheckOutMoneyUnread, 1},
        {"a local user's row unread at the check", true, false, 500, check, 0, 0, 1},
        {"a local user's row changing on every try", true, true, 400, cashier, 0, kTextCheckOutMoneyMoving, 3},
        {"a member's row changing on every try", false, true, 400, cashier, 0, kTextCheckOutMoneyMoving, 3},
        {"a local user's row as taken in", true, true, 500, cashier, 1, 0, 1},
        {"a member's row as taken in", false, true, 500, cashier, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check below counts whole tables, and the member's row must be inserted anew for each
        // case.
        for (const char* table : {"activemember", "localconsume", "checkoutinfo"})
            ASSERT_EQ(db().exec(QStringLiteral("delete from %1").arg(QLatin1String(table))), QString());
        const CActiveMemberRecord m = c.local ? localUser(500, 100) : center;
        ASSERT_EQ(db().exec(QStringLiteral("insert into activemember (memberId, netId, advancePayment, "
                                           "lastRemainAmount, activationTime) values (%1, '%2', 500, 500, '%3')")
                                .arg(m.memberId)
                                .arg(m.netId, m.activationTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))),
                  QString());
        members->AddOrUpdate(m, false);
        members->readable = c.readable;
        members->rowAdvance = c.listed;
        members->refreshes = 0;
        m_desktop->boxes.clear();
        const int done = c.local ? CCashierOps::LocalCheckOutLocalUser(m, nullptr, c.by)
                                 : CCashierOps::LocalCheckOut(m, nullptr, c.by);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(members->refreshes, c.refreshes);
        // The result doubles as the number of rows expected: 1 when the check-out was done, 0 when
        // it was not. The list holds the opposite, 1 - 0 = 1 member if he stays and 0 if he was
        // checked out.
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from %1")
                                  .arg(QLatin1String(c.local ? "localconsume" : "checkoutinfo"))),
                  QString::number(c.done));
        EXPECT_EQ(members->Count(), 1 - c.done);
        if (c.text == 0) {
            EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(m_desktop->boxes.size(), 1);
            EXPECT_EQ(m_desktop->boxes[0], nomi::util::formatText(cashierFormat(c.text), m.netId));
        }
        // Where the check-out was not done the member is still listed, and he would raise the
        // count in the next case, which may use the other member.
        members->RemoveMember(m.memberId);
    }
}
