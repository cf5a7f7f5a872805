// The refund of the credit-and-refund dialog (asked for, or automatic for
// an idle temporary user), the remote log-off and taking an activation
// back.

#include "members/creditrefund/creditdlg.h"
#include "members/creditrefund/creditdlgaction.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashierops_shown.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "members/credit/creditsteps.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QLineEdit>

#include <algorithm>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::WriteDialogLog;

// The center's status for an account it does not hold (closed, or never
// opened).
constexpr int kCenterNoSuchMember = 3;

} // namespace

// ---- the refund ------------------------------------------------------------------------------------------

void CCreditDlg::OnRefund()
{
    if (!m_wantedEnabled.value(IDC_REFUND, false) || IsActionRunning())
        return;
    WriteDialogLog(QStringLiteral("CCreditDlg::OnBnClickedButtonRefundment"));
    CreditDlgAction action(*this);
    CWaitCursor wait;
    UpdateData(true);
    if (m_bQueriedLocally) {
        refundLocally();
        return;
    }
    if (m_bOnline)
        OnRemoteLogoff();
    // The questions name the amount the dialog shows as refundable (queried
    // again after the log-off), which is what the closing pays out.
    if (m_bOnline) {
        if (!confirm(nomi::util::formatText(LoadFormat(9072, QStringLiteral("用户在线，确定强制退款 %s 元？")),
                                            m_strRefundable)))
            return;
    } else if (CurrentCashierContext().Settings().GetPopMsgBox() != 0) {
        if (!confirm(nomi::util::formatText(LoadFormat(9071, QStringLiteral("确定给 %s 退款 %s 元吗？")),
                                            m_strUserName, m_strRefundable)))
            return;
    }
    if (m_bOnline) {
        CCheckout2Method checkout;
        checkout.SetMemberId(m_nMemberId);
        checkout.SetUInt(QStringLiteral("safeLogout"), 0);
        nomi::center::currentCashier()->Checkout2(checkout);
        nomi::center::cashierNeighbours().members->RefreshGrid();
    }
    RefundSteps(false);
}

void CCreditDlg::refundLocally()
{
    // Books what the dialog shows: a local user's refund as shown (what is
    // left of his money after the cost shown), a member's balance.
    const bool local = m_LocalMember.isLocal != 0;
    nomi::center::ShownCheckOut shown;
    shown.member = nomi::terminals::ToCashierRecord(m_LocalMember);
    shown.returned = local ? m_nLocalLeft : m_LocalMember.lastRemainAmount;
    shown.consumed = local ? std::max(0, m_LocalMember.advancePayment - m_nLocalLeft) : 0;
    const int shownAmount = local ? m_nLocalRefund : m_nTotalBalance;
    if (nomi::center::LocalCheckOutAsShown(shown) != nomi::center::ShownCheckOutResult::MoneyChanged)
        return;
    // Another desk changed his money since it was shown: nothing is
    // booked; the dialog shows the new amount and says so.
    const QString account = m_strNetId;
    if (!QueryLocalMember())
        return;
    ShowTipAt(IDC_REFUND,
              nomi::center::ShownMoneyChangedWords(local, account, shownAmount, local ? m_nLocalRefund : m_nTotalBalance),
              true);
}

void CCreditDlg::RefundSteps(bool automatic)
{
    CreditDlgAction action(*this);
    const auto n = nomi::center::cashierNeighbours();
    const auto cashier = nomi::center::currentCashier();
    const int memberId = int(m_nMemberId);

    CDeregisterMethod dereg;
    dereg.SetMemberId(m_nMemberId);
    dereg.SetText(QStringLiteral("personalId"), m_strPersonalId);
    dereg.SetText(QStringLiteral("memberName"), m_strMemberName);
    dereg.SetUInt(QStringLiteral("cardId"), m_nCardId);
    dereg.SetPassword(m_strRefundPwd);
    dereg.SetUInt(QStringLiteral("returnMode"), m_bOwnIdCard ? 1 : 0);
    cashier->Deregister(dereg);
    if (dereg.GetStatus() == kCenterNoSuchMember && !m_strRefundable.isEmpty()) {
        // The account the dialog showed is closed at the center since:
        // checked out and refunded at another desk or his terminal. Nothing
        // is paid here; the amount and the refund go.
        WriteDialogLog(QStringLiteral("退款：中心已无该账号，已由其他收银台或终端结账退款"));
        closeRefund();
        ShowTipAt(IDC_REFUND,
                  nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextRefundAlreadyDone), m_strNetId),
                  true);
        n.members->RefreshGrid();
        return;
    }
    if (dereg.GetStatus() != 0) {
        ShowTipAt(IDC_REFUND, dereg.GetStatusText(), true);
        return;
    }

    m_bHasBundle = false;
    const int balance = dereg.GetInt(QStringLiteral("balance"));
    const int guaranty = dereg.GetInt(QStringLiteral("guarantyMoney"));
    const int total = balance + guaranty;
    m_strStatus = nomi::util::formatText(LoadFormat(174, QStringLiteral("退款成功 已退金额: %.2f元")), nomi::core::Money::FromCents(total));
    if (!automatic || CurrentCashierContext().NetBar().GetReminderAutoReturn() != 0)
        n.voice->SpeakReturnResult(total);

    n.outputBar->AddOperation(nomi::members::RefundRecordOf(m_strUserName, m_strNetId, memberId, balance, guaranty,
                                                            m_OnlineMember.memberId > 0 ? &m_OnlineMember : nullptr));

    nomi::center::CPendingRows::StoreReturned(
        nomi::center::ReturnedRowOf(dereg, memberId, total, guaranty, m_nUserClassId, int(m_nCardId)));

    closeRefund();

    if (m_nUserClassId != CurrentCashierContext().NetBar().GetReturnOnlyClassId())
        n.realName->InvokeRealName(100, m_strNetId, 0);
    nomi::members::creditDlgPeers().ClearTerminalMember(memberId);
    n.members->RefreshGrid();
}

void CCreditDlg::closeRefund()
{
    m_strBalance.clear();
    m_strCreditPresent.clear();
    m_strReserve.clear();
    m_strCashBalance.clear();
    m_strUsePresent.clear();
    m_strRefundable.clear();
    m_strDeposit.clear();
    m_strPoints.clear();
    m_strRefundPwd.clear();
    UpdateData(false);
    for (int id : {int(IDOK), int(IDC_REFUND), int(IDC_CREDIT_PRINT), int(IDC_BUNDLETIME)})
        SetActionEnabled(id, false);
    for (int id : {int(IDC_REPRINT), int(IDC_LOGOFF), int(IDC_CANCEL_ACTIVATION), int(IDC_CONSUME)})
        setVisible(id, false);
    m_AmountEdit->setFocus();
}

// ---- remote log-off ---------------------------------------------------------------------------------------

void CCreditDlg::OnRemoteLogoff()
{
    CreditDlgAction action(*this);
    const auto n = nomi::center::cashierNeighbours();
    const QWidget* button = GetDlgItem(IDC_LOGOFF);
    const bool buttonShown = button != nullptr && !button->isHidden();
    QString termId, ip;
    if (n.terminals->FindByMemberId(int(m_nMemberId), termId, ip)) {
        n.terminals->SendLogoff(termId, ip, 0);
        if (!buttonShown)
            return;
        nomi::members::creditDlgPeers().Pause(kTerminalPauseMs);
        m_bOnline = false;
        RefreshBalance();
        UpdateData(false);
    } else if (!buttonShown) {
        return;
    }
    if (!m_bOnline)
        return;
    if (MsgBox(LoadTextOr(230, QStringLiteral("远程下机失败，是否要执行换机？")), MB_OKCANCEL | MB_ICONINFORMATION) !=
        IDOK)
        return;
    CWaitCursor wait;
    UpdateData(true);
    CCheckout2Method checkout;
    checkout.SetMemberId(m_nMemberId);
    checkout.SetUInt(QStringLiteral("safeLogout"), 0);
    nomi::center::currentCashier()->Checkout2(checkout);
    n.members->RefreshGrid();
    m_bOnline = false;
    RefreshBalance();
    UpdateData(false);
}

// ---- cancel activation ------------------------------------------------------------------------------------

void CCreditDlg::OnCancelActivation()
{
    CreditDlgAction action(*this);
    const nomi::members::ActivationAnswer answer =
        nomi::members::CancelActivation(m_nMemberId, nomi::members::NotActivatedRow::ResetActivationTime);
    ShowTipAt(IDC_CANCEL_ACTIVATION, answer.statusText, answer.status != 0);
}
