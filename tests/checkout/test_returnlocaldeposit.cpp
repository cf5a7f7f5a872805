// A local user's deposit: taken in cash at the registration in local mode
// and kept with the member (its member row and its opening row), paid back
// with the refund at the check-out dialog: the amount shown, the operation
// record and the row of the check-out (which keeps the account's money only,
// as the center takes it).

#include "checkoutfixture.h"

#include "center/cashier/cashierops.h"
#include "core/util/money.h"
#include "members/checkout/ndreturndlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QCoreApplication>

using namespace checkouttest;
using namespace nomi::ui;

namespace {

class ReturnShowsIt : public CNDReturnDlg {
public:
    using CNDReturnDlg::m_nMemberId;
    QString Shown(int id) const { return GetWindowText(GetDlgItem(id)); }
};

class LocalDepositTest : public CheckOutTest {
protected:
    void SetUp() override
    {
        CheckOutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
        m_localMode->SetLocalModeState(1);
    }
    void TearDown() override
    {
        m_localMode->SetLocalModeState(0);
        CheckOutTest::TearDown();
    }

    // A local registration as the register dialog makes it: 20.00 paid in,
    // the class's deposit and card fee taken in cash.
    bool registerLocally(int memberId, const QString& account, int deposit, int cardFee)
    {
        CLocalRegisterInfo info;
        info.netBarId = 1;
        info.memberId = memberId;
        info.userClassId = 9999;
        info.netId = account;
        info.serialNum = account;
        info.name = QStringLiteral("本地甲");
        info.balance = 2000;
        info.password = QStringLiteral("pw");
        info.deposit = deposit;
        info.costExpense = cardFee;
        return m_list->AddLocalMember(info);
    }
    void open(ReturnShowsIt& dialog, const QString& account)
    {
        dialog.SetNetId(account);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << account.toStdString();
    }
    static void pressOk(ReturnShowsIt& dialog) { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); }
};

} // namespace

// The deposit goes back with what is left of the money paid in: the dialog
// shows their sum, the output bar lists both and their sum, and the
// check-out row keeps the account's money (paid in = spent + returned).
// A registration that took no deposit refunds as before.
TEST_F(LocalDepositTest, TheCheckOutPaysTheDepositBackWithTheRefund)
{
    const struct {
        const char* name;
        int memberId;
        const char* account;
        int deposit;
        int cardFee;
    } cases[] = {
        {"deposit and card fee", -11, "L000000011", 1000, 200},
        {"no deposit", -12, "L000000012", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(registerLocally(c.memberId, QLatin1String(c.account), c.deposit, c.cardFee));
        // Kept with the member, and in its opening row under the local id.
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', deposit, costExpense) from member where memberId = ?"),
                              {c.memberId}),
                  QStringLiteral("%1|%2").arg(c.deposit).arg(c.cardFee));
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', deposit, costExpense, operator) from cardopen "
                                             "where memberId = ?"),
                              {c.memberId}),
                  QStringLiteral("%1|%2|alice").arg(c.deposit).arg(c.cardFee));
        EXPECT_EQ(nomi::center::CCashierOps::LocalUserDeposit(c.memberId), c.deposit);

        m_bar->records.clear();
        ReturnShowsIt dialog;
        open(dialog, QLatin1String(c.account));
        const QString shown = dialog.Shown(CNDReturnDlg::IDC_BALANCE);
        pressOk(dialog);
        ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
        EXPECT_EQ(dialog.result(), 2);

        ASSERT_EQ(m_bar->records.size(), 1);
        const COperationRecord& r = m_bar->records.last();
        EXPECT_EQ(r.operationType, 12);
        EXPECT_EQ(r.deposit, c.deposit);
        EXPECT_EQ(r.refundTotal, r.amount + c.deposit);
        EXPECT_EQ(shown, nomi::core::MoneyText(r.refundTotal));
        EXPECT_EQ(db().scalar(QStringLiteral("select concat_ws('|', CreditAmount, ConsumeAmount + ReturnAmount, "
                                             "ReturnAmount) from localconsume where MemberId = ?"),
                              {c.memberId}),
                  QStringLiteral("2000|2000|%1").arg(r.amount));
        CActiveMember listed;
        EXPECT_FALSE(m_list->FindByMemberId(c.memberId, listed));
    }
}

// A deposit that cannot be read shows no amount rather than one short of
// it, and the check-out waits: told with the cause, the user stays online,
// no row is written. Once it can be read the check-out goes through.
TEST_F(LocalDepositTest, AnUnreadDepositStopsTheCheckOut)
{
    ASSERT_TRUE(registerLocally(-13, QStringLiteral("L000000013"), 1000, 200));
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen to cardopen_away")), QString());
    ReturnShowsIt dialog;
    open(dialog, QStringLiteral("L000000013"));
    EXPECT_EQ(dialog.Shown(CNDReturnDlg::IDC_BALANCE), QString());
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("无法读取该本地用户的押金"))) << tipText(dialog).toStdString();
    pressOk(dialog);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("cardopen"))) << tipText(dialog).toStdString();
    EXPECT_TRUE(m_bar->records.isEmpty());
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from localconsume")), QStringLiteral("0"));
    CActiveMember listed;
    EXPECT_TRUE(m_list->FindByMemberId(-13, listed));

    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen_away to cardopen")), QString());
    pressOk(dialog);
    ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
    ASSERT_EQ(m_bar->records.size(), 1);
    EXPECT_EQ(m_bar->records.last().deposit, 1000);
}
