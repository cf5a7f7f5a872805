// A local user's deposit: taken in cash at the registration in local mode
// and kept with the member (its member row and its opening row), paid back
// with the refund at the check-out dialog: the amount shown, the operation
// record and the row of the check-out (which keeps the account's money only,
// as the center takes it).

#include "checkoutfixture.h"
#include "shots.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "core/util/money.h"
#include "members/checkout/ndreturndlg.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>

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
// no row is written. Once it can be read the check-out goes through. Drawn
// with its balloon in both languages
// (checkout/return-local-deposit-unread-<language>.png).
TEST_F(LocalDepositTest, AnUnreadDepositStopsTheCheckOut)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    int memberId = -13;
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        CStringContainer::GetInstance().Unload();
        ASSERT_TRUE(shots::LoadLanguage(language));
        const QString account = QStringLiteral("L0000000%1").arg(-memberId);
        ASSERT_TRUE(registerLocally(memberId, account, 1000, 200));
        ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen to cardopen_away")), QString());
        ReturnShowsIt dialog;
        open(dialog, account);
        EXPECT_EQ(dialog.Shown(CNDReturnDlg::IDC_BALANCE), QString());
        const QString unread = nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextDepositUnread),
                                                      QString()).section(u':', 0, 0).section(QChar(0xFF1A), 0, 0);
        EXPECT_TRUE(tipText(dialog).contains(unread)) << tipText(dialog).toStdString();
        pressOk(dialog);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("cardopen"))) << tipText(dialog).toStdString();
        EXPECT_TRUE(m_bar->records.isEmpty());
        EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from localconsume")), QStringLiteral("0"));
        CActiveMember listed;
        EXPECT_TRUE(m_list->FindByMemberId(memberId, listed));

        // The dialog with its balloon, as the cashier sees them.
        const CPPToolTip* balloon = dialog.GetToolTip();
        ASSERT_TRUE(balloon);
        EXPECT_TRUE(shots::WithBalloon(&dialog, balloon).save(QDir(shots::folder(QStringLiteral("checkout")))
                                     .filePath(QStringLiteral("return-local-deposit-unread-%1.png")
                                                   .arg(shots::tag(language)))));

        ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen_away to cardopen")), QString());
        pressOk(dialog);
        ASSERT_TRUE(waitFor([&] { return !dialog.isVisible(); }));
        ASSERT_EQ(m_bar->records.size(), 1);
        EXPECT_EQ(m_bar->records.last().deposit, 1000);
        m_bar->records.clear();
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
        --memberId;
    }
    CStringContainer::GetInstance().Unload();
    nomi::core::setWorkFolder(workFolder);
}
