// The bundle time of the credit-and-refund dialog: the package the account
// has, buying one on the member's terminal, choosing and buying an offer
// at the desk, and cancelling it.

#include "members/creditrefund/creditdlg.h"
#include "members/creditrefund/creditdlgaction.h"

#include "center/cashier/currentcashier.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/dialogs/memberlookup.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QLineEdit>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::MoneyText;

using nomi::members::WriteDialogLog;

// The time of a center time text ("yyyyMMddHHmmss") as "HH:mm".
QString hourMinute(const QString& compact)
{
    const QDateTime at = nomi::core::ParseCompactTime(compact.trimmed());
    return at.isValid() ? at.toString(QStringLiteral("HH:mm")) : QString();
}

// "HH:MM:SS" of a span of seconds, the hours counted on.
QString spanText(qint64 seconds)
{
    if (seconds < 0)
        seconds = 0;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

} // namespace

void CCreditDlg::fillBundleTime(const CBalanceNewMethod& balance)
{
    const int payType = balance.GetInt(QStringLiteral("payType"));
    m_bHasBundle = payType != 0;
    if (!m_bHasBundle)
        return;
    const QString start = balance.GetText(QStringLiteral("startTime")).trimmed();
    const QString end = balance.GetText(QStringLiteral("endTime")).trimmed();
    m_nBundlePrice = balance.GetInt(QStringLiteral("price"));
    m_strBundleAmount = MoneyText(m_nBundlePrice);
    m_strBundleStart = hourMinute(start);
    m_strBundleEnd = hourMinute(end);
    m_strBundlePeriod = QStringLiteral("%1-%2").arg(m_strBundleStart, m_strBundleEnd);
    const QDateTime from = nomi::core::ParseCompactTime(start);
    const QDateTime to = nomi::core::ParseCompactTime(end);
    const QDateTime now = CurrentCashierContext().Clock().now();
    if (from.isValid() && to.isValid()) {
        qint64 left = 0;
        if (now < from)
            left = (from.msecsTo(to) + 500) / 1000;
        else if (now < to)
            left = (now.msecsTo(to) + 500) / 1000;
        m_strBundleRemain = spanText(left);
    }
    if (!m_bOnline) {
        const QString kind = payType == 1 ? LoadTextOr(138, QStringLiteral("累计封顶"))
                                          : LoadTextOr(139, QStringLiteral("足额预扣"));
        m_strStatus = nomi::util::formatText(LoadFormat(201, QStringLiteral("该用户%s包时：%s。")), kind,
                                             m_strBundleStart + QStringLiteral(" - ") + m_strBundleEnd);
    }
}

// ---- bundle time ------------------------------------------------------------------------------------------

void CCreditDlg::OnBundleTime()
{
    if (m_bOnline) {
        if (!m_bHasBundle)
            BuyOnTerminal();
        return;
    }
    if (m_bHasBundle)
        CancelBundleTime();
    else
        ChooseOffer();
}

void CCreditDlg::BuyOnTerminal()
{
    CreditDlgAction action(*this);
    auto& peers = nomi::members::creditDlgPeers();
    const std::optional<nomi::members::ChosenBundleOffer> offer = peers.ChooseBundleOffer(this, m_nUserClassId, true);
    if (!offer)
        return;
    peers.SendBundleTimeNotice(int(m_nMemberId), offer->bundleId);
    peers.Pause(kTerminalPauseMs);
    OnQuery();
    MsgBox(m_bHasBundle ? LoadTextOr(288, QStringLiteral("在线包时成功！"))
                        : LoadTextOr(293, QStringLiteral("在线包时失败！")),
           MB_OK | MB_ICONINFORMATION);
}

void CCreditDlg::ChooseOffer()
{
    const std::optional<nomi::members::ChosenBundleOffer> offer =
        nomi::members::creditDlgPeers().ChooseBundleOffer(this, m_nUserClassId, false);
    if (!offer)
        return;
    m_nBundleTimeId = unsigned(offer->bundleId);
    m_nBundlePrice = offer->price;
    const QString price = MoneyText(offer->price);
    setEnterAmount(AmountEditText(offer->price));
    if (m_nTotalBalance < offer->price) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(281, QStringLiteral("请先充值！")), true);
    } else {
        setEnterAmount(QString());
        PurchaseChosenOffer();
    }
    m_strBundleAmount = price;
    m_strBundlePeriod = QStringLiteral("%1-%2").arg(offer->start, offer->end);
    m_strBundleRemain = offer->duration;
    m_strAmount = m_AmountEdit->text();
    m_AmountEdit->setFocus();
    UpdateData(false);
}

void CCreditDlg::PurchaseChosenOffer()
{
    if (m_nBundleTimeId == 0 || m_bHasBundle || m_bOnline)
        return;
    CreditDlgAction action(*this);
    const auto cashier = nomi::center::currentCashier();
    CNewBundleTimeMethod buy;
    buy.SetMemberId(m_nMemberId);
    buy.SetInt(QStringLiteral("reserve"), 0);
    buy.SetInt(QStringLiteral("timeId"), int(m_nBundleTimeId));
    cashier->NewBundleTime(buy);
    if (buy.GetStatus() != 0) {
        ShowTipAt(IDOK, buy.GetStatusText(), true);
        return;
    }
    CBundleTimeActionMethod state;
    state.SetMemberId(m_nMemberId);
    cashier->BundleTimeAction(state);
    if (state.GetStatus() == 0 && state.GetInt(QStringLiteral("netBarId")) > 0) {
        auto& peers = nomi::members::creditDlgPeers();
        const int price = state.GetInt(QStringLiteral("amount1"));
        if (m_nLastCreditAmount > 0)
            peers.SpeakCreditWithBundleTime(m_nLastCreditAmount, m_nLastCreditPresent,
                                            m_nTotalBalance + m_nLastCreditPresent + m_nLastCreditAmount - price,
                                            price);
        else
            peers.SpeakBundleTimeResult(price);
        const bool print = m_bPrintReceipt;
        CheckCard(m_strNetId);
        if (print)
            printCreditAndBundleReceipt();
    }
    m_nBundleTimeId = 0;
}

void CCreditDlg::CancelBundleTime()
{
    if (m_strMemberNo.isEmpty())
        return;
    CreditDlgAction action(*this);
    CWaitCursor wait;
    CCancelBundleTimeMethod cancel;
    cancel.SetMemberId(m_strMemberNo.toUInt());
    nomi::center::currentCashier()->CancelBundleTime(cancel);
    if (cancel.GetStatus() == 0) {
        const QString account = m_strNetId;
        OnBeforeQuery();
        CheckCard(account);
        UpdateData(false);
        ShowTipAt(IDC_AMOUNT, cancel.GetStatusText(), false);
    } else {
        WriteDialogLog(QStringLiteral("MemberID:%1 CancelBundleTime failed!").arg(m_strMemberNo));
        ShowTipAt(IDC_AMOUNT, cancel.GetStatusText(), true);
    }
}
