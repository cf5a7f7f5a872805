// The hand-over after an outage whose local users have all been checked out
// and uploaded: the center never learned their deposits and card fees, so
// the figures take them from the local registrations of this shift (their
// opening rows, which keep the local ids), and the rows still add up to the
// drawer: on screen, in the center's hand-over and in the shift's row.

#include "dutydlgfixture.h"

#include "core/db/accountrecords.h"

namespace {

class HandOverLocalCashTest : public HandOverTest {
protected:
    void SetUp() override
    {
        HandOverTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
        // Two local users of this shift, registered, checked out (their
        // deposits paid back) and uploaded: the member rows carry the
        // center's ids now, the opening rows the local ones.
        registered(-21, 1000, 200);
        registered(-22, 500, 0);
        ASSERT_EQ(db().exec(QStringLiteral("update member set memberId = -memberId + 5000 where memberId < 0")),
                  QString());
        // Another cashier's drawer, and this cashier's shift before.
        ASSERT_EQ(db().exec(QStringLiteral("insert into cardopen (operationDateTime, memberId, deposit, costExpense, "
                                           "operator, CashRegisterID) values (?, -23, 5000, 700, 'bob', 3), "
                                           "(?, -24, 5000, 700, 'alice', 3)"),
                            {QStringLiteral("2024-01-01 09:00:00"), QStringLiteral("2023-12-31 20:00:00")}),
                  QString());
    }
    void registered(int memberId, int deposit, int cardFee)
    {
        ASSERT_TRUE(dutytest::addLocalRegistration(*m_dal, memberId, deposit, cardFee));
    }
    void handOver(TestDutyDlg& dialog)
    {
        BoxAnswers boxes;
        dialog.Click(IDOK);
        ASSERT_EQ(endResult(dialog), IDOK) << boxes.texts.join(u'|').toStdString();
        EXPECT_FALSE(m_cashier->IsOnDuty());
    }
};

} // namespace

// The center's shift (deposits 20.00, card fees 3.00, refunds 12.34, cash
// total 661.66) with the local users' deposits taken (15.00) and paid back
// (15.00) and their card fee kept (2.00): 663.66 in the drawer.
TEST_F(HandOverLocalCashTest, TheLocalDepositsAndCardFeesAreInTheFiguresHandedOver)
{
    TestDutyDlg dialog;
    open(dialog);
    const std::pair<int, const char*> shown[] = {
        {CDlgNomiDuty::IDC_DEPOSIT, "35.00"}, {CDlgNomiDuty::IDC_COSTEXPENSE, "5.00"},
        {CDlgNomiDuty::IDC_RETURNED, "27.34"}, {CDlgNomiDuty::IDC_CREDIT, "500.00"},
        {CDlgNomiDuty::IDC_INCOME, "563.66"}, {CDlgNomiDuty::IDC_CASHTOTAL, "663.66"},
        {CDlgNomiDuty::IDC_HANDIN, "663.66"},
    };
    for (const auto& [id, text] : shown)
        EXPECT_EQ(dialog.Shown(id), QString::fromLatin1(text)) << id;
    handOver(dialog);
    EXPECT_EQ(cell("select concat_ws('|', Deposit, CostExpense, ReturnAmount, TotalAmount) from shiftcash"),
              QStringLiteral("3500|500|-2734|66366"));
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), 66366);
}

// The registrations that cannot be read when the window opens: the balloon
// says so and the figures are the center's alone; the hand-over is refused
// while they still cannot be read, and once they can, the figures are shown
// anew with them before the cashier confirms again.
TEST_F(HandOverLocalCashTest, UnreadRegistrationsAreReadAgainBeforeTheHandOver)
{
    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen to cardopen_away")), QString());
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("无法读取本班本地用户的押金和工本费"))) << tipText(dialog).toStdString();
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_CASHTOTAL), QStringLiteral("661.66"));
    {
        BoxAnswers boxes;
        dialog.Click(IDOK);
        QApplication::processEvents();
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);

    ASSERT_EQ(db().exec(QStringLiteral("rename table cardopen_away to cardopen")), QString());
    {
        BoxAnswers boxes;
        dialog.Click(IDOK);
        QApplication::processEvents();
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_CASHTOTAL), QStringLiteral("663.66"));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    handOver(dialog);
    EXPECT_EQ(cell("select TotalAmount from shiftcash"), QStringLiteral("66366"));
}
