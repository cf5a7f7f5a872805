// The direct credit dialog: what it opens with, the request it sends for
// each operation and account type (and what the simulated center does with
// it), the amount rules, a refusal of the center, and local users.

#include "creditmorefixture.h"

#include "core/text/stringcontainer.h"
#include "members/creditdirect/ndcreditdirectdlg.h"

#include <QComboBox>

using namespace creditmoretest;
using Dlg = CNDCreditDirectDlg;
using nomi::ui::IDOK;

namespace {

class DirectCredit : public CreditMoreTest {
protected:
    // The dialog shown, with member 1001 queried.
    void open(Dlg& dialog)
    {
        dialog.show();
        type(dialog, Dlg::IDC_NETID, QStringLiteral("A1000001"));
        click(dialog, Dlg::IDC_QUERY);
    }
    qint64 account(const char* part) const
    {
        return m_sim->stateValue(QStringLiteral("member:%1:%2").arg(memberstest::kMember).arg(QLatin1String(part)));
    }
};

class DirectCreditNoNegative : public DirectCredit {
protected:
    DirectCreditNoNegative() { m_allowNegative = false; }
};

} // namespace

TEST_F(DirectCredit, OpensOnSubtractAndTheAccountWithoutPresent)
{
    Dlg dialog;
    dialog.show();
    auto* operation = qobject_cast<QComboBox*>(dialog.GetDlgItem(Dlg::IDC_OPERATION));
    auto* accountType = qobject_cast<QComboBox*>(dialog.GetDlgItem(Dlg::IDC_ACCOUNT_TYPE));
    ASSERT_NE(operation, nullptr);
    ASSERT_NE(accountType, nullptr);
    EXPECT_EQ(operation->count(), 2);
    EXPECT_EQ(operation->currentText(), QStringLiteral("减钱"));
    EXPECT_EQ(accountType->count(), 3);
    EXPECT_EQ(accountType->currentText(), QStringLiteral("无送账户"));
    EXPECT_FALSE(enabled(dialog, IDOK));

    type(dialog, Dlg::IDC_NETID, QStringLiteral("A1000001"));
    click(dialog, Dlg::IDC_QUERY);
    EXPECT_EQ(textOf(dialog, Dlg::IDC_NAME), QStringLiteral("wangxm"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_PERSONAL_ID), QStringLiteral("110101199001011234"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_USER_CLASS), QStringLiteral("会员"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_CASH), QStringLiteral("120.00"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_USE_PRESENT), QStringLiteral("0.50"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_CREDIT_PRESENT), QStringLiteral("1.00"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_TOTAL), QStringLiteral("121.50"));
    EXPECT_TRUE(enabled(dialog, IDOK));

    // A query that finds nobody blanks the member and disables OK again.
    type(dialog, Dlg::IDC_NETID, QStringLiteral("NOBODY01"));
    click(dialog, Dlg::IDC_QUERY);
    EXPECT_EQ(textOf(dialog, Dlg::IDC_CASH), QString());
    EXPECT_EQ(textOf(dialog, Dlg::IDC_NAME), QString());
    EXPECT_FALSE(enabled(dialog, IDOK));
}

// Each operation on each part of the account: the center changes that part
// by the amount to the cent, the dialog shows the center's new figures and
// says so; a part that goes below 0 shows its sign.
TEST_F(DirectCredit, EachOperationOnEachAccountPart)
{
    struct Case {
        int operation;   // 0 add, 1 subtract
        int accountType; // 0 no-present, 1 present, 2 with-present
        const char* part;
        int shownAt;
        const char* amount;
        qint64 change;
        const char* shown;
    };
    const Case cases[] = {
        {0, 0, "cash", Dlg::IDC_CASH, "12.5", 1250, "132.50"},
        {1, 0, "cash", Dlg::IDC_CASH, "0.05", -5, "132.45"},
        {0, 1, "present", Dlg::IDC_CREDIT_PRESENT, "3", 300, "4.00"},
        {1, 1, "present", Dlg::IDC_CREDIT_PRESENT, "1.5", -150, "2.50"},
        {0, 2, "usePresent", Dlg::IDC_USE_PRESENT, "2.25", 225, "2.75"},
        {1, 2, "usePresent", Dlg::IDC_USE_PRESENT, "12.75", -1275, "-10.00"}, // below 0, allowed here
    };
    Dlg dialog;
    open(dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << c.operation << ", account type " << c.accountType);
        const qint64 before = account(c.part);
        const qint64 others = account("cash") + account("present") + account("usePresent") - before;
        choose(dialog, Dlg::IDC_OPERATION, c.operation);
        choose(dialog, Dlg::IDC_ACCOUNT_TYPE, c.accountType);
        type(dialog, Dlg::IDC_AMOUNT, QLatin1String(c.amount));
        click(dialog, IDOK);
        EXPECT_EQ(account(c.part), before + c.change);
        EXPECT_EQ(account("cash") + account("present") + account("usePresent") - account(c.part), others)
            << "only that part changed";
        EXPECT_EQ(textOf(dialog, c.shownAt), QLatin1String(c.shown)) << "queried again";
        EXPECT_EQ(textOf(dialog, Dlg::IDC_AMOUNT), QString());
        EXPECT_EQ(tipMessage(dialog), QStringLiteral("操作成功"));
        EXPECT_TRUE(tipAt(dialog, IDOK));
        // The choices stay for the next operation.
        EXPECT_EQ(qobject_cast<QComboBox*>(dialog.GetDlgItem(Dlg::IDC_OPERATION))->currentIndex(), c.operation);
    }
    EXPECT_EQ(requests("CreditDirect"), int(std::size(cases)));
}

// Nothing, 0 or a text that is no amount is an input error; 10000 yuan or
// more is over the bound. None of them reaches the center.
TEST_F(DirectCredit, AmountsRefusedBeforeTheRequest)
{
    const struct {
        const char* amount;
        const char* tip;
    } cases[] = {
        {"", "输入错误，请检查！"},      {"0", "输入错误，请检查！"},  {"0.00", "输入错误，请检查！"},
        {"1.234", "输入错误，请检查！"}, {"1.2.3", "输入错误，请检查！"}, {"10000", "金额必须小于1万！"},
    };
    Dlg dialog;
    open(dialog);
    const qint64 cash = account("cash");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        type(dialog, Dlg::IDC_AMOUNT, QLatin1String(c.amount));
        click(dialog, IDOK);
        EXPECT_EQ(tipMessage(dialog), QString::fromUtf8(c.tip));
        EXPECT_TRUE(tipAt(dialog, Dlg::IDC_AMOUNT));
        EXPECT_EQ(textOf(dialog, Dlg::IDC_AMOUNT), QLatin1String(c.amount)) << "the typed amount stays";
    }
    EXPECT_EQ(requests("CreditDirect"), 0);
    EXPECT_EQ(account("cash"), cash);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(DirectCreditNoNegative, CenterRefusalLeavesTheFields)
{
    Dlg dialog;
    open(dialog);
    choose(dialog, Dlg::IDC_OPERATION, 1);
    choose(dialog, Dlg::IDC_ACCOUNT_TYPE, 2);
    type(dialog, Dlg::IDC_AMOUNT, QStringLiteral("1"));
    click(dialog, IDOK);
    EXPECT_EQ(account("usePresent"), 50);
    EXPECT_EQ(tipMessage(dialog), QStringLiteral("余额不足"));
    EXPECT_TRUE(tipAt(dialog, IDOK));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_AMOUNT), QStringLiteral("1"));
    EXPECT_EQ(textOf(dialog, Dlg::IDC_USE_PRESENT), QStringLiteral("0.50"));
    EXPECT_EQ(requests("CreditDirect"), 1);

    // Down to exactly 0 is allowed.
    type(dialog, Dlg::IDC_AMOUNT, QStringLiteral("0.5"));
    click(dialog, IDOK);
    EXPECT_EQ(account("usePresent"), 0);
    EXPECT_EQ(tipMessage(dialog), QStringLiteral("操作成功"));
}

// A local user is refused when queried (the message box) and nothing of it
// is shown; OK on the account of an online local user closes the dialog
// without a request.
TEST_F(DirectCredit, LocalUsersAreRefused)
{
    addOnline(-3, QStringLiteral("L0000003"), true, 800);
    m_localMode->SetLocalModeState(1);
    {
        Dlg dialog;
        dialog.show();
        type(dialog, Dlg::IDC_NETID, QStringLiteral("L0000003"));
        closeNextMessageBox();
        click(dialog, Dlg::IDC_QUERY);
        EXPECT_EQ(m_boxes, QStringList{QStringLiteral("不允许本地用户进行账户直充")});
        EXPECT_EQ(textOf(dialog, Dlg::IDC_NAME), QString());
        EXPECT_EQ(textOf(dialog, Dlg::IDC_TOTAL), QString());
        EXPECT_FALSE(enabled(dialog, IDOK));
    }
    m_localMode->SetLocalModeState(0);

    Dlg dialog;
    open(dialog);
    type(dialog, Dlg::IDC_NETID, QStringLiteral("L0000003"));
    type(dialog, Dlg::IDC_AMOUNT, QStringLiteral("5"));
    click(dialog, IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(requests("CreditDirect"), 0);
}

TEST_F(DirectCredit, LooksRightInBothLanguages)
{
    for (const char* language : {"Nomi0", "Nomi1"}) {
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(language))));
        Dlg dialog;
        open(dialog);
        type(dialog, Dlg::IDC_AMOUNT, QStringLiteral("10000"));
        click(dialog, IDOK);
        saveShot(dialog, QStringLiteral("creditdirect"), QLatin1String(language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English);
    }
}
