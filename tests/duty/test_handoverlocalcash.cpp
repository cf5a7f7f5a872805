// The hand-over after an outage whose local users have all been checked out
// and uploaded: the center never learned their deposits and card fees, so
// the desk takes them from the local registrations of this shift (their
// opening rows, which the upload renumbered with the members) and shows,
// prints and stores them in figures of their own beside the center's,
// which go back to the center as it gave them: the rows still add up to
// the drawer, on screen and in the shift's row.

#include "dutydlgfixture.h"

#include "core/db/accountrecords.h"
#include "core/db/updatedbthread.h"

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
        // deposits paid back) and uploaded: their member and opening rows
        // carry the center's ids now.
        registered(-21, 1000, 200);
        registered(-22, 500, 0);
        for (const char* table : {"member", "cardopen"})
            ASSERT_EQ(db().exec(QStringLiteral("update %1 set memberId = -memberId + 5000 where memberId < 0")
                                    .arg(QLatin1String(table))),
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
// total 661.66) and the local users' cash beside it: their deposits taken
// (15.00) and paid back (15.00), their card fee kept (2.00): 663.66 in the
// drawer. The center gets its own figures back; the shift's row keeps both.
TEST_F(HandOverLocalCashTest, TheLocalDepositsAndCardFeesAreFiguresOfTheirOwn)
{
    // Drawn in English first, by a window of its own.
    {
        m_settings->SetLanguageType(1);
        dutytest::EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialog;
        open(dialog);
        shoot(dialog, QStringLiteral("handover-local-cash"), shots::English);
        m_settings->SetLanguageType(0);
    }
    TestDutyDlg dialog;
    open(dialog);
    const std::pair<int, const char*> shown[] = {
        {CDlgNomiDuty::IDC_DEPOSIT, "20.00"},     {CDlgNomiDuty::IDC_COSTEXPENSE, "3.00"},
        {CDlgNomiDuty::IDC_LOCALDEPOSIT, "0.00"}, {CDlgNomiDuty::IDC_LOCALFEES, "2.00"},
        {CDlgNomiDuty::IDC_RETURNED, "12.34"},    {CDlgNomiDuty::IDC_CREDIT, "500.00"},
        {CDlgNomiDuty::IDC_INCOME, "563.66"},     {CDlgNomiDuty::IDC_CASHTOTAL, "663.66"},
        {CDlgNomiDuty::IDC_HANDIN, "663.66"},
    };
    for (const auto& [id, text] : shown)
        EXPECT_EQ(dialog.Shown(id), QString::fromLatin1(text)) << id;
    for (const int id : {CDlgNomiDuty::IDC_LOCALDEPOSIT, CDlgNomiDuty::IDC_LOCALFEES})
        EXPECT_TRUE(dialog.GetDlgItem(id)->isVisible()) << id;
    shoot(dialog, QStringLiteral("handover-local-cash"));
    handOver(dialog);
    // OffDuty: the center's own figures, as its ShiftTotal gave them.
    for (const auto& [figure, cents] : {std::pair{"deposit", 2000}, std::pair{"costExpense", 300},
                                        std::pair{"returnedAmount", 1234}, std::pair{"creditAmount", 50000}})
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("offduty:alice:%1").arg(QLatin1String(figure))), cents) << figure;
    EXPECT_EQ(cell("select concat_ws('|', Deposit, CostExpense, LocalDeposit, LocalCostExpense, ReturnAmount, "
                   "TotalAmount) from shiftcash"),
              QStringLiteral("2000|300|0|200|-1234|66366"));
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), 66366);
}

// The same shift, later, from 收银员交款查询: the center's record of it
// holds what was handed in (the local card fee with it), and the desk's
// shift row the local cash the center never learned. The list shows it in
// a column of its own, and the printed shift adds up: its total cash
// (hand-in + next remain) is its income, the local cash in rows of its
// own, + the remain it began with. While the desk's rows cannot be read,
// the shift is not printed short of its local cash, and the cashier is told.
TEST_F(HandOverLocalCashTest, APastShiftWithLocalCashPrintedFromTheShiftQueryAddsUp)
{
    {
        TestDutyDlg dialog;
        open(dialog);
        handOver(dialog);
    }
    CShiftCashView view;
    QList<nomi::mainwnd::query::ShiftListRecord> printed;
    view.SetShiftPrinter([&](const nomi::mainwnd::query::ShiftListRecord& r) { printed << r; });
    view.resize(1000, 600);
    view.show();
    view.InitialUpdate();
    view.OnQuery();
    ASSERT_EQ(view.List()->rowCount(), 1);
    EXPECT_EQ(view.List()->horizontalHeaderItem(17)->text(), QStringLiteral("本地现金"));
    EXPECT_EQ(view.List()->item(0, 4)->text(), QStringLiteral("663.66"));
    EXPECT_EQ(view.List()->item(0, 17)->text(), QStringLiteral("2.00"));
    view.SelectAllBox()->setChecked(true);
    view.OnSelectAll();
    view.OnPrintShiftReport();
    ASSERT_EQ(printed.size(), 1);
    const auto report = nomi::mainwnd::query::PastShiftReport(printed.front(), QStringLiteral("bar"));
    EXPECT_EQ(report.localDeposit, 0);
    EXPECT_EQ(report.localCostExpense, 200);
    EXPECT_EQ(report.allCash, 66366);
    EXPECT_EQ(report.allCash, report.shiftIn + report.lastRemain);
    const CShiftCashInfo ticket = nomi::mainwnd::query::PastShiftTicket(printed.front(), 3);
    EXPECT_EQ(ticket.localCostExpense, 200);
    EXPECT_EQ(ticket.totalAmount, ticket.netCash + ticket.remainAmount);
    EXPECT_TRUE(nomi::center::ShiftInfoXml(report).contains(QStringLiteral("LocalCostExpense=\"200\"")));

    // The desk's shift rows cannot be read: no sheet short of the local cash.
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash to shiftcash_away")), QString());
    printed.clear();
    view.OnQuery();
    const auto tip = [&view] {
        return view.GetToolTip() && view.GetToolTip()->IsVisible() ? view.GetToolTip()->Text() : QString();
    };
    EXPECT_TRUE(tip().contains(QStringLiteral("无法读取各班本地用户的押金和工本费"))) << tip().toStdString();
    EXPECT_EQ(view.List()->item(0, 17)->text(), QString());
    view.List()->item(0, 0)->setCheckState(Qt::Checked);
    view.OnPrintShiftReport();
    EXPECT_TRUE(printed.isEmpty());
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash_away to shiftcash")), QString());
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

// A database whose user may not add the shift's own columns for the local
// registrations' cash: the row keeps that cash in its deposits and card
// fees, so that it still adds up to what was handed in.
TEST_F(HandOverLocalCashTest, WithoutItsOwnColumnsTheRowKeepsTheLocalCashWithTheDeposits)
{
    ASSERT_EQ(db().exec(QStringLiteral("alter table shiftcash drop column LocalDeposit, drop column LocalCostExpense")),
              QString());
    nomi::core::dal::forgetOwnColumns();
    CShiftCashInfo row;
    row.operatorName = QStringLiteral("alice");
    row.deposit = 2000;
    row.costExpense = 300;
    row.localDeposit = 500;
    row.localCostExpense = 200;
    EXPECT_TRUE(m_dal->AddShiftCash(row));
    EXPECT_EQ(cell("select concat_ws('|', Deposit, CostExpense) from shiftcash"), QStringLiteral("2500|500"));
    ASSERT_EQ(db().exec(QStringLiteral("alter table shiftcash add LocalDeposit int default 0, "
                                       "add LocalCostExpense int default 0")),
              QString());
    nomi::core::dal::forgetOwnColumns();
}
