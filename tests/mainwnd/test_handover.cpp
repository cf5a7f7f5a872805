// Whether the duty command may hand the shift over, against the cashier
// tests' database: not while a local consumption row waits for the center
// (one the center refused waits for nothing), and not in recovery mode,
// where the database is not even asked.

#include "cashierfixture.h"

#include "core/db/localconsumeinfo.h"
#include "core/rights/cashierstate.h"
#include "mainwnd/commandrules.h"

namespace {

struct RecoveryState : nomi::core::ICashierState {
    int local = 0;
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return true; }
    int GetLocalModeState() const override { return local; }
};

using HandOver = cashiertest::CashierTest;

} // namespace

TEST_F(HandOver, RefusedWhileLocalRowsWaitOrInRecoveryMode)
{
    auto state = std::make_shared<RecoveryState>();
    nomi::core::setCashierState(state);
    EXPECT_TRUE(nomi::mainwnd::IsHandOverPossible());

    CLocalConsumeInfo row;
    row.SerialNum = QStringLiteral("A1000001");
    row.MemberId = 1001;
    row.CheckinTime = QStringLiteral("20240101100000");
    row.CheckoutTime = QStringLiteral("20240101120000");
    ASSERT_TRUE(m_dal->SaveLocalConsume(row));
    EXPECT_FALSE(nomi::mainwnd::IsHandOverPossible());
    // Refused by the center's answer, it waits for nothing: the hand-over
    // opens, names it and takes it out of its table.
    ASSERT_TRUE(m_dal->MarkLocalConsume(1001, kLocalUploadRejected, 5));
    EXPECT_TRUE(nomi::mainwnd::IsHandOverPossible());
    // Sent without an answer, it still waits.
    ASSERT_TRUE(m_dal->MarkLocalConsume(1001, kLocalUploadSent, 0));
    EXPECT_FALSE(nomi::mainwnd::IsHandOverPossible());
    ASSERT_TRUE(m_dal->DeleteLocalConsume(1001));
    EXPECT_TRUE(nomi::mainwnd::IsHandOverPossible());

    state->local = 2;
    EXPECT_FALSE(nomi::mainwnd::IsHandOverPossible());
    nomi::core::setCashierState(nullptr);
}
