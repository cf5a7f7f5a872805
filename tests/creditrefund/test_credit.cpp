// The credit-and-refund dialog: opening, the account hand-over, the keys,
// the amount, the credit at the center and locally, the receipts and the
// display of an account in debt.

#include "creditrefundfixture.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "members/current/currentmember.h"
#include "shots.h"
#include "ui/dialogs/balloontip.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

using namespace creditrefundtest;
using namespace nomi::ui;

namespace {

// Works the dialog as a cashier would, by typing, clicking and pressing Enter, then compares what
// the fixture gathered: the ordered event log, the cash-desk records, the database rows, the
// receipts and the dialog's own texts and tips. Reading events() also empties the log, so a bare
// call drops what the set-up left and the next comparison covers only the step just made. Answers
// for message boxes have to be queued with answerBoxes() before the click that raises them.
// Amounts are typed and shown in yuan but kept in cents. The empty subclass gives these tests a
// suite name of their own on the shared fixture.
class CreditDlgTest : public CreditRefundTest {};

} // namespace

// The refusal has to come before any work: the log is never emptied here, so the final comparison
// also proves that no balance query and no message box came up on the way.
TEST_F(CreditDlgTest, OffDutyOpensNothing)
{
    // Both the call and the center's status are asserted, because with the cashier still on duty
    // the checks below would be testing an ordinary opening.
    COffDutyMethod off;
    ASSERT_TRUE(m_cashier->OffDuty(off));
    ASSERT_EQ(off.GetStatus(), 0);
    TestCreditDlg dialog;
    dialog.SetNetId(QStringLiteral("A1000001"), true);
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(CCreditDlg::OpenDialog(), nullptr);
    EXPECT_EQ(events(), QStringList());
}

// The account hand-over of a card swipe while the dialog is open.
TEST_F(CreditDlgTest, HandOverTakesOnlyAnIdleDialogsNewAccount)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    ASSERT_EQ(CCreditDlg::OpenDialog(), &dialog);
    events();

    // The cases share one dialog, so their order matters. The first two must leave the first
    // account in place, and the second types an empty amount so that only the matching account,
    // compared without regard to case, can cause the refusal. The third moves the dialog to the
    // temporary user, which the check after the loop relies on.
    struct Case {
        const char* what;
        const char* amount;
        const char* account;
        int taken;
        int memberAfter;
    } cases[] = {
        {"an amount is being typed", "5", "T0000001", 0, memberstest::kMember},
        {"the same account in other case", "", "a1000001", 0, memberstest::kMember},
        {"another account, idle", "", "T0000001", 1, memberstest::kTemporary},
    };
    for (const Case& c : cases) {
        type(dialog, CCreditDlg::IDC_AMOUNT, QString::fromUtf8(c.amount));
        EXPECT_EQ(dialog.HandOverAccount(QString::fromUtf8(c.account)), c.taken) << c.what;
        EXPECT_EQ(int(dialog.m_nMemberId), c.memberAfter) << c.what;
        // A hand-over that is taken queries the new account's balance at once; a refused one must
        // not reach the center at all.
        EXPECT_EQ(events().contains(QStringLiteral("BalanceNew")), c.taken == 1) << c.what;
    }
    EXPECT_EQ(dialog.m_strMemberNo, QString::number(memberstest::kTemporary));

    // The real-name code's entry hands the account to the open dialog.
    nomi::members::OpenCreditDlgFor(QStringLiteral("A1000001"));
    // This goes through because the dialog is idle again: the amount is empty and it now holds the
    // temporary user, so the first account counts as a new one.
    EXPECT_EQ(int(dialog.m_nMemberId), memberstest::kMember);
    dialog.close();
}

// While the log-off waits for the terminal, a swipe and a second click are
// refused and the action buttons are disabled; afterwards they work again.
TEST_F(CreditDlgTest, NothingSwitchesOrRepeatsDuringAnAction)
{
    // The seat gives the log-off a terminal to address. Without it there would be no pause to wait
    // in, and the hook below would never run.
    m_terms->seats[kOnlineTemp] = QStringLiteral("C-01");
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("R0000001"));
    // The buttons have to be usable beforehand, or finding them disabled during the pause would
    // prove nothing.
    ASSERT_TRUE(dialog.Visible(CCreditDlg::IDC_LOGOFF));
    ASSERT_TRUE(dialog.Enabled(IDOK));
    events();

    // Starts at -1, which is neither answer of HandOverAccount, so a hook that never ran fails the
    // check instead of passing as a refusal (0).
    int handOver = -1;
    bool buttonsDisabled = false;
    // Runs inside the log-off's pause, while the click below has not yet returned, so everything
    // in it meets the dialog in the middle of an action.
    m_peers->duringPause = [&] {
        handOver = dialog.HandOverAccount(QStringLiteral("T0000001"));
        buttonsDisabled = !dialog.Enabled(IDOK) && !dialog.Enabled(CCreditDlg::IDC_LOGOFF) &&
                          !dialog.Enabled(CCreditDlg::IDC_REFUND) && !dialog.Enabled(CCreditDlg::IDC_QUERY);
        // Calling OnCommand directly goes past the disabled buttons, as a command already in the
        // queue would. The handler itself therefore has to refuse it.
        dialog.OnCommand(CCreditDlg::IDC_LOGOFF); // a queued second click
        dialog.OnCommand(IDOK);
    };
    answerBoxes({IDCANCEL}); // text 230: no check-out at the center
    click(dialog, CCreditDlg::IDC_LOGOFF);
    EXPECT_EQ(handOver, 0);
    EXPECT_TRUE(buttonsDisabled);
    EXPECT_EQ(int(dialog.m_nMemberId), kOnlineTemp);
    // The exact list is what shows that the queued click did nothing: a second log-off would add
    // another "logoff" and "pause" entry.
    EXPECT_EQ(events(), (QStringList{QStringLiteral("logoff:C-01:0"), QStringLiteral("pause:2000"),
                                     QStringLiteral("BalanceNew"),
                                     QStringLiteral("box:远程下机失败，是否要执行换机？")}));
    // The lock has to be lifted even though the log-off failed and its question was cancelled,
    // otherwise the cashier could do nothing more with this member.
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(dialog.Enabled(CCreditDlg::IDC_LOGOFF));
    // The hook holds references to locals of this test, so it is removed before they go out of
    // scope.
    m_peers->duringPause = {};
    EXPECT_EQ(dialog.HandOverAccount(QStringLiteral("T0000001")), 1);
}

// The dialog tells a click on the credit button from Enter in the amount edit. With nothing typed,
// the click counts as a forgotten amount, while Enter follows the return action from the settings:
// closing in the first block, a refund once it is set to 1.
TEST_F(CreditDlgTest, EnterOnAnEmptyAmountClosesOrRefundsAClickAsksForAnAmount)
{
    {
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        click(dialog, IDOK);
        EXPECT_EQ(tip(dialog), QStringLiteral("输入错误，请检查！"));
        EXPECT_TRUE(tipAt(dialog, CCreditDlg::IDC_AMOUNT));
        EXPECT_TRUE(dialog.isVisible());
        pressEnter(dialog, CCreditDlg::IDC_AMOUNT);
        EXPECT_EQ(endResult(dialog), IDCANCEL);
    }
    events();
    m_settings->SetReturnAction(1);
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("T0000001"));
    events();
    pressEnter(dialog, CCreditDlg::IDC_AMOUNT);
    // "Deregister" is the closing of the account at the center, so Enter alone has carried the
    // refund through. The dialog stays open to show the amount paid.
    EXPECT_TRUE(events().contains(QStringLiteral("Deregister")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("退款成功 已退金额: 10.00元"));
}

TEST_F(CreditDlgTest, AmountsAreReadExactly)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    auto* amount = static_cast<QLineEdit*>(dialog.GetDlgItem(CCreditDlg::IDC_AMOUNT));
    amount->clear();
    // The edit holds four characters, so the fifth digit is dropped. The inputs in the table below
    // and the price texts of AmountEditText all keep to that width.
    QTest::keyClicks(amount, QStringLiteral("12345"));
    EXPECT_EQ(amount->text(), QStringLiteral("1234"));

    // A refused input leaves the cash unchanged, so 0 can serve both as the expected difference
    // and as the mark for a refusal. "1.5" must give exactly 150 cents, and "0.01" is the smallest
    // amount that is accepted.
    struct Case {
        const char* typed;
        qint64 credited; // cents, 0: refused with text 166
    } cases[] = {{"1.5", 150}, {".123", 0}, {"0", 0}, {"1..2", 0}, {"0.01", 1}};
    for (const Case& c : cases) {
        // Read anew for each case, because accepted credits add up on the same account: the 150
        // cents of the first case are still there when the last one adds 1.
        const qint64 before = m_sim->stateValue(QStringLiteral("member:1001:cash"));
        events();
        type(dialog, CCreditDlg::IDC_AMOUNT, QString::fromLatin1(c.typed));
        click(dialog, IDOK);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")) - before, c.credited) << c.typed;
        EXPECT_EQ(events().contains(QStringLiteral("Credit")), c.credited != 0) << c.typed;
        if (c.credited == 0)
            EXPECT_EQ(tip(dialog), QStringLiteral("输入错误，请检查！")) << c.typed;
    }
}

// The credit at the center: the question (only with PopMsgBox), the
// records, the re-query; Ctrl+Enter credits and prints.
TEST_F(CreditDlgTest, CreditAtTheCenter)
{
    struct Case {
        int popMsgBox;
        QList<int> answers;
        bool credited;
    } cases[] = {{0, {}, true}, {1, {IDOK}, true}, {1, {IDCANCEL}, false}};
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    // Kept as a running total because one dialog serves all the cases. Each credit of 10.00 brings
    // a present of 1.00, so the spoken total goes from 12150 to 13250 and then to 14350; the
    // cancelled case leaves it alone.
    int available = 12150; // cash, present and the present in use
    for (const Case& c : cases) {
        m_settings->SetPopMsgBox(c.popMsgBox);
        answerBoxes(c.answers);
        events();
        m_bar->records.clear();
        type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("10"));
        click(dialog, IDOK);
        // Built in the order things must happen: the question before anything is sent, then the
        // credit, the spoken result and the re-query. After a cancelled question the box is the
        // only entry.
        QStringList expected;
        if (c.popMsgBox)
            expected << QStringLiteral("box:确定给 wangxm(女) 充值 10.00 元吗？");
        if (c.credited) {
            available += 1100;
            expected << QStringLiteral("Credit") << QStringLiteral("speak-credit:1000/100/%1").arg(available)
                     << QStringLiteral("BalanceNew");
        }
        EXPECT_EQ(events(), expected) << c.popMsgBox;
        EXPECT_EQ(m_bar->records.size(), c.credited ? 1 : 0);
        if (c.credited) {
            const COperationRecord& r = m_bar->records.first();
            EXPECT_EQ(r.operationType, 1);
            EXPECT_EQ(r.amount, 1000);
            EXPECT_EQ(r.deposit, 2000); // the deposit's cents
            EXPECT_EQ(r.present, 100);
            EXPECT_EQ(tip(dialog), QStringLiteral("本次充值:10.00元 赠送:1.00元"));
            // The amount is cleared after a success, so another click asks for an amount instead
            // of crediting the same sum twice.
            EXPECT_TRUE(dialog.Shown(CCreditDlg::IDC_AMOUNT).isEmpty());
        }
    }
    // Joining the rows into one string checks their number and contents together: two rows for
    // three cases, since the cancelled one wrote nothing.
    EXPECT_EQ(rows(QStringLiteral("select group_concat(concat_ws(':', memberId, creditAmount, creditPresent, "
                                  "operator, CashRegisterID) separator '|') from credited")),
              QStringLiteral("1001:1000:100:alice:3|1001:1000:100:alice:3"));
    EXPECT_TRUE(newReceipts().isEmpty());
    EXPECT_FALSE(dialog.Visible(CCreditDlg::IDC_REPRINT));

    // Ctrl+Enter: credit and print; the reprint prints the same.
    m_settings->SetPopMsgBox(0);
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("2"));
    pressEnter(dialog, CCreditDlg::IDC_AMOUNT, Qt::ControlModifier);
    EXPECT_TRUE(events().contains(QStringLiteral("Credit")));
    QStringList receipts = newReceipts();
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_TRUE(receipts.first().contains(QStringLiteral("2.00")));
    EXPECT_TRUE(dialog.Visible(CCreditDlg::IDC_REPRINT));
    // newReceipts() returns only what was printed since its last call, so the single receipt found
    // after this click is the reprint and not the first one again.
    click(dialog, CCreditDlg::IDC_REPRINT);
    receipts = newReceipts();
    ASSERT_EQ(receipts.size(), 1);
    EXPECT_TRUE(receipts.first().contains(QStringLiteral("2.00")));
}

TEST_F(CreditDlgTest, RefusedCreditKeepsTheAmount)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    // Makes the simulated center answer the credit with status 15, which the dialog has to turn
    // into its text and show at the credit button.
    m_sim->setStatus(QStringLiteral("IDCredit"), 15);
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("10"));
    click(dialog, IDOK);
    EXPECT_EQ(tip(dialog), QStringLiteral("余额不足"));
    EXPECT_TRUE(tipAt(dialog, IDOK));
    // Unlike after a success, the amount stays, so the cashier can try again without retyping it.
    // The cash desk gets no record, because that is written only for a credit that went through.
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_AMOUNT), QStringLiteral("10"));
    EXPECT_TRUE(m_bar->records.isEmpty());
}

// A local user found in local mode is credited locally (kind 13).
TEST_F(CreditDlgTest, LocalUserInLocalModeIsCreditedLocally)
{
    m_localMode->SetLocalModeState(1);
    addOnline(-5, QStringLiteral("L9000001"), true, 300);
    TestCreditDlg dialog;
    // With false, showing the dialog does not look the account up; the click on the query button
    // below does. The negative member id marks a local user.
    dialog.SetNetId(QStringLiteral("L9000001"), false);
    dialog.show();
    click(dialog, CNDDialogBase::IDC_QUERY);
    ASSERT_EQ(dialog.m_strMemberNo, QStringLiteral("-5"));
    ASSERT_TRUE(dialog.Enabled(IDOK));
    events();
    type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("5"));
    click(dialog, IDOK);
    // Nothing at the center; the terminal is told, the result spoken.
    EXPECT_EQ(events(), (QStringList{QStringLiteral("message:-5:在线充值:5.00元 赠送:0.00元"),
                                     QStringLiteral("speak-credit:500/0/800")}));
    ASSERT_EQ(m_bar->records.size(), 1);
    EXPECT_EQ(m_bar->records.first().operationType, 13);
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), QStringLiteral("本次充值:5.00元 赠送:0.00元"));
    CActiveMember listed;
    ASSERT_TRUE(m_list->FindByMemberId(-5, listed));
    // The list has to follow the credit: 300 cents from addOnline plus the 500 credited make 800,
    // the same total that was spoken.
    EXPECT_EQ(listed.lastRemainAmount, 800);
    EXPECT_EQ(rows(QStringLiteral("select group_concat(concat_ws(':', memberId, creditAmount) separator '|') "
                                  "from credited")),
              QStringLiteral("-5:500"));
}

// The credit of a local user whose earlier try is still being checked (its
// COMMIT's answer never came): clicked again, the button says so and
// nothing is written; once the pass settles it, the open dialog's balance
// and tip follow.
TEST_F(CreditDlgTest, ALocalCreditBeingCheckedWritesNothingAndSaysSoAndFollowsItsSettling)
{
    using nomi::center::CCashierOps;
    m_localMode->SetLocalModeState(1);
    addOnline(-5, QStringLiteral("L9000001"), true, 300);
    shots::UseProgramLook();
    // Both values run on through the two languages, because the user and the table stay the same:
    // the first round ends at 800 cents and one row, the second at 1300 cents and two rows.
    int balance = 300;
    int booked = 0;
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        m_bar->records.clear();
        TestCreditDlg dialog;
        dialog.SetNetId(QStringLiteral("L9000001"), false);
        dialog.show();
        click(dialog, CNDDialogBase::IDC_QUERY);
        ASSERT_EQ(dialog.m_strMemberNo, QStringLiteral("-5"));
        events();
        // The earlier try of this credit, kept to be checked.
        const nomi::core::db::MoneyIntentKey key = CCashierOps::CreditKey(dialog.m_localCreditIntent, -5, 500);
        // The record takes its time, serial number and register from the key made for this
        // dialog's own intent, member and amount. That makes it stand for the very credit the
        // click below attempts, so the click finds it pending instead of starting a new one.
        CCreditedInfo credited;
        credited.creditDate = key.time;
        credited.serialNo = key.serialNo;
        credited.CashRegisterID = key.cashRegisterId;
        credited.memberId = -5;
        credited.cardSerial = QStringLiteral("L9000001");
        credited.creditAmount = 500;
        ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledLocalCredit(credited, QStringLiteral("+5")));

        type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("5"));
        click(dialog, IDOK);
        EXPECT_EQ(tip(dialog), nomi::center::cashierText(nomi::center::kTextCreditBeingChecked));
        EXPECT_TRUE(tipAt(dialog, IDOK));
        EXPECT_TRUE(m_bar->records.isEmpty());
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(-5, listed));
        EXPECT_EQ(listed.lastRemainAmount, balance);
        EXPECT_EQ(rows(QStringLiteral("select count(*) from credited")), QString::number(booked));

        // The pass settles it (it had not landed: written once now): the
        // dialog still open shows the new balance and the outcome, not
        // "being checked".
        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
        // The dialog learns of the settling through the event loop, so a few rounds have to run
        // before its fields are read.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        balance += 500;
        ++booked;
        EXPECT_EQ(rows(QStringLiteral("select count(*) from credited")), QString::number(booked));
        ASSERT_TRUE(m_list->FindByMemberId(-5, listed));
        EXPECT_EQ(listed.lastRemainAmount, balance);
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_RESERVE), nomi::core::MoneyText(balance));
        // The text names the time in the credit's key, so the cashier reads when the credit was
        // first tried and not when the pass settled it.
        const QString settled = nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextCreditSettled),
                                                       QStringLiteral("L9000001"),
                                                       nomi::core::Money::FromCents(500), key.time);
        // Told once: in the pass's box and the status line, not again in a
        // balloon (the "being checked" one goes).
        EXPECT_EQ(tip(dialog), QString());
        EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_STATUS), settled);
    }
    // The language holds for the whole program, and other tests compare Chinese texts, so it is
    // set back here.
    ASSERT_TRUE(shots::LoadLanguage(shots::Chinese));
}

// The debt keeps its sign in the cash balance and in the total (-350 cents), but the reserve and
// the refundable amount stop at 0.00: a debt never turns into a negative payout.
TEST_F(CreditDlgTest, AccountInDebtShowsSignedAmounts)
{
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("D0000009"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_CASHBALANCE), QStringLiteral("-3.50"));
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_RESERVE), QStringLiteral("0.00"));
    EXPECT_EQ(dialog.m_nTotalBalance, -350);
    EXPECT_EQ(dialog.Shown(CCreditDlg::IDC_REFUNDABLE), QStringLiteral("0.00"));
}

// The credit receipt's password by the café's real-name option.
TEST_F(CreditDlgTest, CreditReceiptMasksThePasswordByOption)
{
    for (int glw : {1, 2}) {
        m_receipts->glwPassword = glw;
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("R0000001"));
        click(dialog, CCreditDlg::IDC_CREDIT_PRINT); // empty: refused, nothing printed
        type(dialog, CCreditDlg::IDC_AMOUNT, QStringLiteral("3"));
        click(dialog, CCreditDlg::IDC_CREDIT_PRINT);
        // Exactly one receipt also proves that the earlier click with the empty amount printed
        // nothing.
        const QStringList receipts = newReceipts();
        ASSERT_EQ(receipts.size(), 1) << glw;
        // The two checks exclude each other: option 1 prints the password, option 2 prints stars
        // in its place. There are five stars for a password of four digits, so the mask does not
        // give its length away.
        EXPECT_EQ(receipts.first().contains(QStringLiteral("4321")), glw < 2) << glw;
        EXPECT_EQ(receipts.first().contains(QStringLiteral("*****")), glw >= 2) << glw;
        EXPECT_TRUE(receipts.first().contains(QStringLiteral("R0000001"))) << glw;
    }
}

// An offer's price in the four-character amount edit: never below the price.
TEST(CreditDlgAmountText, PriceFitsTheEdit)
{
    // 1250 fits as "12.5" once the trailing zero is dropped. 12350 would need "123.5", five
    // characters, so it goes up to "124". Rounding down would put in an amount below the price,
    // and the dialog refuses such a credit while an offer is waiting for it.
    const std::pair<int, const char*> cases[] = {{800, "8"},      {1500, "15"},    {1250, "12.5"}, {99, "0.99"},
                                                 {12350, "124"}, {999900, "9999"}, {5, "0.05"}};
    for (const auto& [cents, text] : cases)
        EXPECT_EQ(CCreditDlg::AmountEditText(cents), QLatin1String(text)) << cents;
}
