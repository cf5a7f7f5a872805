// A local user's rows as the cashier meets them: the check-out pays the
// deposit of the registration back whichever way it is reached (the user's
// own record, or the record the all check-out made), and the rows of a
// local user are named by the account alone, in both languages.

#include "cashierfixture.h"
#include "shots.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "core/db/accountrecords.h"

using namespace cashiertest;
using namespace nomi::center;

namespace {

class LocalRows : public CashierTest {
protected:
    CActiveMemberRecord localUser(int memberId, int advance)
    {
        CActiveMemberRecord m;
        m.memberId = memberId;
        m.netId = QStringLiteral("L%1").arg(-memberId, 9, 10, QLatin1Char('0'));
        m.name = QStringLiteral("张三");
        m.isLocal = 1;
        m.userClassId = 9999;
        m.advancePayment = advance;
        m.lastRemainAmount = advance;
        m.amount = 300; // the in-memory list's local cost
        m.termId = QStringLiteral("A-01");
        m.checkinTime = QDateTime(QDate(2024, 1, 1), QTime(11, 0));
        return m;
    }
    void registered(int memberId, int deposit)
    {
        CLocalMemberInfo member;
        member.memberId = memberId;
        member.classId = 9999;
        member.deposit = deposit;
        member.costExpense = 200;
        ASSERT_TRUE(m_dal->AddMember(member));
    }
};

} // namespace

TEST_F(LocalRows, TheCheckOutPaysTheDepositBackHoweverItIsReached)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    struct Case {
        const char* name;
        int memberId;
        bool allCheckOut; // the record made by the all check-out, with a member that names no one
    };
    for (const Case c : {Case{"the user's record", -31, false}, Case{"the all check-out's record", -32, true}}) {
        SCOPED_TRACE(c.name);
        registered(c.memberId, 1000);
        const CActiveMemberRecord m = localUser(c.memberId, 2000);
        m_members->AddOrUpdate(m, false);
        m_outputBar->records.clear();
        if (c.allCheckOut) {
            CLocalConsumeInfo info;
            CCashierOps::FillLocalConsumeInfo(m, info);
            CActiveMemberRecord anyone;
            anyone.isLocal = 1;
            ASSERT_EQ(CCashierOps::LocalCheckOutLocalUser(anyone, &info), 1);
        } else {
            ASSERT_EQ(CCashierOps::LocalCheckOutLocalUser(m), 1);
        }
        ASSERT_EQ(m_outputBar->records.size(), 1);
        const COperationRecord& r = m_outputBar->records.last();
        EXPECT_EQ(r.amount, 1700);
        EXPECT_EQ(r.deposit, 1000);
        EXPECT_EQ(r.refundTotal, 2700);
        // The center's row keeps the account's money only.
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', CreditAmount, ConsumeAmount, ReturnAmount) "
                                             "from localconsume where MemberId = ?"),
                              {c.memberId}),
                  QStringLiteral("2000|300|1700"));
    }
}

// A local id drawn again (its counter reset) pays back the deposit of its
// own registration, not that of the earlier user with the id.
TEST_F(LocalRows, ALocalIdDrawnAgainHasTheDepositOfItsOwnRegistration)
{
    ASSERT_TRUE(login(QStringLiteral("alice"), QStringLiteral("secret")));
    ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
    registered(-33, 500);
    ASSERT_EQ(db().exec(QStringLiteral("delete from member where memberId = -33")), QString());
    m_clock->advance(std::chrono::minutes(5));
    registered(-33, 1000);
    EXPECT_EQ(CCashierOps::LocalUserDeposit(-33), 1000);
    EXPECT_EQ(CCashierOps::LocalUserDeposit(-34), 0);
    EXPECT_EQ(CCashierOps::LocalUserDeposit(1001), 0);
}

// A local user's id is the desk's own (negative, replaced by the center's
// at the upload): his rows name the account only, as a center member's do.
TEST_F(LocalRows, ALocalUsersRowsAreNamedByTheAccountOnly)
{
    CLocalConsumeInfo consume = CLocalConsumeInfo::Undrawn();
    consume.MemberId = -1;
    consume.SerialNum = QStringLiteral("LOC0000001");
    consume.ReturnAmount = 1235;
    consume.SubmitTime = QStringLiteral("2024-01-01 11:00:00");
    CCheckOutInfo checkOut;
    checkOut.MemberId = -1;
    checkOut.SerialNum = QStringLiteral("LOC0000001");
    checkOut.checkOutTime = QStringLiteral("2024-01-01 11:00:00");
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        const QStringList local = {CPendingRows::DescribeLocalConsume(consume), CPendingRows::DescribeCheckOut(checkOut),
                                   DescribeCardOpenRow(-1, QStringLiteral("LOC0000001"), checkOut.checkOutTime)};
        for (const QString& row : local) {
            EXPECT_TRUE(row.contains(QStringLiteral("LOC0000001"))) << row.toStdString();
            EXPECT_FALSE(row.contains(QStringLiteral("-1"))) << row.toStdString();
        }
        EXPECT_TRUE(local[0].contains(QStringLiteral("12.35"))) << local[0].toStdString();
        // A center member's rows too: the cashier knows the account, not
        // the id; the id only where no account is known.
        const QString member = DescribeCheckOutRow(1001, QStringLiteral("A1000001"), checkOut.checkOutTime);
        EXPECT_TRUE(!member.contains(QStringLiteral("1001")) && member.contains(QStringLiteral("A1000001")))
            << member.toStdString();
        const QString noAccount = DescribeCheckOutRow(1001, QString(), checkOut.checkOutTime);
        EXPECT_TRUE(noAccount.contains(QStringLiteral("1001"))) << noAccount.toStdString();
    }
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
    EXPECT_EQ(CPendingRows::DescribeLocalConsume(consume),
              QStringLiteral("本地用户结账记录（账号LOC0000001，退款金额12.35元，2024-01-01 11:00:00）"));
}
