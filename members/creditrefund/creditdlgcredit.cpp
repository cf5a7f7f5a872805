// The credit of the credit-and-refund dialog: reading the amount, the
// credit at the center or of a local user, what is kept and said of it,
// and its receipts.

#include "members/creditrefund/creditdlg.h"
#include "members/creditrefund/creditdlgaction.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/credit/creditsteps.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"

#include <QGuiApplication>
#include <QLineEdit>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::MoneyText;

} // namespace

// ---- the credit -------------------------------------------------------------------------------------

std::optional<int> CCreditDlg::readAmount()
{
    const std::optional<int> amount = nomi::core::ParseMoneyText(m_strAmount);
    if (!amount || *amount == 0) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return std::nullopt;
    }
    return amount;
}

void CCreditDlg::OnCredit(bool fromEnterKey)
{
    UpdateData(true);
    if (m_strAmount.isEmpty() && m_nBundleTimeId == 0 && fromEnterKey &&
        !(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)) {
        if (CurrentCashierContext().Settings().GetReturnAction() == 1)
            OnRefund();
        else
            EndDialogLater(IDCANCEL);
        return;
    }
    if (!nomi::center::cashierNeighbours().members->IsCreditAllowed(int(m_nMemberId)))
        return;
    if (m_nBundleTimeId == 0) {
        CreditSteps();
        return;
    }
    const std::optional<int> amount = nomi::core::ParseMoneyText(m_strAmount);
    if (amount && *amount < m_nBundlePrice) {
        ShowTipAt(IDC_AMOUNT, LoadTextOr(281, QStringLiteral("请先充值！")), true);
        return;
    }
    if (CreditSteps())
        PurchaseChosenOffer();
}

bool CCreditDlg::CreditSteps()
{
    CreditDlgAction action(*this);
    CWaitCursor wait;
    UpdateData(true);
    const std::optional<int> parsed = readAmount();
    if (!parsed)
        return false;
    const int amount = *parsed;
    if (CurrentCashierContext().Settings().GetPopMsgBox() != 0 &&
        !confirm(nomi::util::formatText(LoadFormat(173, QStringLiteral("确定给 %s 充值 %.2f 元吗？")), m_strUserName,
                                        nomi::core::Money::FromCents(amount))))
        return false;
    if (m_bQueriedLocally && m_LocalMember.isLocal != 0)
        return CreditLocalMember(amount);

    const auto n = nomi::center::cashierNeighbours();
    CCreditMethod credit;
    nomi::members::CreditAtCenter(credit, m_nMemberId, amount, m_bNoPresent);
    if (credit.GetStatus() != 0) {
        ShowTipAt(IDOK, credit.GetStatusText(), true);
        return false;
    }
    const int present = credit.GetInt(QStringLiteral("creditPresent"));
    const int available = credit.GetInt(QStringLiteral("availableBalance"));
    m_nLastCreditAmount = amount;
    m_nLastCreditPresent = m_bNoPresent ? 0 : present;
    if (m_bPrintReceipt)
        setVisible(IDC_REPRINT, true);
    if (m_bOnline)
        nomi::members::TellTerminalOfCredit(int(m_nMemberId), amount, present);

    COperationRecord record =
        nomi::members::CreditRecordOf(m_strUserName, m_strNetId, amount, m_nDeposit, m_strMemberPwd, present);
    record.memberId = int(m_nMemberId);
    n.outputBar->AddOperation(record);

    nomi::center::CPendingRows::StoreCredited(
        nomi::members::CreditedRowOf(credit, int(m_nMemberId), amount, present, m_nUserClassId));

    m_strStatus = nomi::util::formatText(LoadFormat(172, QStringLiteral("本次充值:%.2f元 赠送:%.2f元")),
                                         nomi::core::Money::FromCents(amount), nomi::core::Money::FromCents(present));
    UpdateData(false);
    ShowTipAt(IDC_AMOUNT, m_strStatus, false);

    const bool purchaseFollows = m_nBundleTimeId != 0 && !m_bHasBundle && !m_bOnline;
    if (!purchaseFollows) {
        n.voice->SpeakCreditResult(amount, present, available);
        const bool print = m_bPrintReceipt;
        CheckCard(m_strNetId);
        if (print)
            printCreditReceipt(amount);
    }
    clearAmount();
    return true;
}

bool CCreditDlg::CreditLocalMember(int amount)
{
    using nomi::center::CCashierOps;
    CActiveMemberRecord member = nomi::terminals::ToCashierRecord(m_LocalMember);
    // A retry of the same credit (the same member and amount after a
    // failure, or while it is being checked) carries the same key.
    const auto key = CCashierOps::CreditKey(m_localCreditIntent, member.memberId, amount);
    switch (CCashierOps::ApplyCredit(member, amount, key)) {
    case CCashierOps::CreditResult::Failed:
        ShowTipAt(IDOK, LoadTextOr(523, QStringLiteral("本地充值失败")), true);
        return false;
    case CCashierOps::CreditResult::BeingChecked:
        ShowTipAt(IDOK, nomi::center::cashierText(nomi::center::kTextCreditBeingChecked), false);
        return false;
    case CCashierOps::CreditResult::Booked:
        break;
    }
    m_localCreditIntent.Succeeded();
    m_LocalMember.lastRemainAmount = member.lastRemainAmount;
    m_LocalMember.advancePayment = member.advancePayment;
    // What a refund would pay now, the credit included.
    showLocalUserRefund();
    m_nLastCreditAmount = amount;
    m_nLastCreditPresent = 0;
    if (m_bPrintReceipt)
        setVisible(IDC_REPRINT, true);
    m_strStatus = nomi::util::formatText(LoadFormat(172, QStringLiteral("本次充值:%.2f元 赠送:%.2f元")),
                                         nomi::core::Money::FromCents(amount), 0.0);
    UpdateData(false);
    ShowTipAt(IDC_AMOUNT, m_strStatus, false);
    if (m_bPrintReceipt)
        printCreditReceipt(amount);
    clearAmount();
    return true;
}

void CCreditDlg::followSettled(int memberId, const QString& notice)
{
    if (memberId == 0 || !m_bQueriedLocally || memberId != m_LocalMember.memberId)
        return;
    // The member's row as the settling left it: the balance shown anew.
    CActiveMemberRecord now;
    if (nomi::center::cashierNeighbours().members->FindByMemberId(memberId, now)) {
        m_LocalMember.lastRemainAmount = now.lastRemainAmount;
        m_LocalMember.advancePayment = now.advancePayment;
        m_nTotalBalance = m_LocalMember.lastRemainAmount;
        m_strReserve = MoneyText(m_nTotalBalance);
        m_strRefundable = MoneyText(m_nTotalBalance);
        showLocalUserRefund();
    }
    // The credit being checked is booked: the next one is a new credit.
    m_localCreditIntent.Succeeded();
    m_strStatus = notice;
    UpdateData(false);
    // Told once: in the box that takes the place of the "being checked"
    // one, and in the status line; the balloon that said it was being
    // checked goes.
    if (GetToolTip() != nullptr)
        GetToolTip()->HideTooltip();
}

void CCreditDlg::clearAmount()
{
    m_strAmount.clear();
    m_AmountEdit->clear();
    m_AmountEdit->setFocus();
}

void CCreditDlg::setEnterAmount(const QString& text)
{
    m_strAmount = text;
    m_AmountEdit->setText(text);
}

bool CCreditDlg::confirm(const QString& text)
{
    return MsgBox(text, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

QString CCreditDlg::AmountEditText(int cents)
{
    // The edit holds four characters: "15.00" would be cut to "15.0" and
    // "123.50" to "123.", less than the price.
    QString text = MoneyText(cents);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    if (text.size() > 4)
        text = QString::number((qint64(cents) + 99) / 100);
    return text;
}

// ---- receipts -----------------------------------------------------------------------------------------

void CCreditDlg::printCreditReceipt(int amount)
{
    using namespace nomi::members;
    QString text;
    LoadCreditTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                              {QStringLiteral("[idnumber]"), m_strPersonalId},
                              {QStringLiteral("[memberclass]"), m_strUserClassName},
                              {QStringLiteral("[inmoney]"), ReceiptMoney(amount)},
                              {QStringLiteral("[cardserialnumber]"), m_strNetId},
                              {QStringLiteral("[password]"), ReceiptPassword(m_strMemberPwd)},
                              {QStringLiteral("[netid]"), ReceiptNetId(m_strNetId)},
                              {QStringLiteral("[memberid]"), m_strMemberNo},
                              {QStringLiteral("[totalmoney]"), m_strRefundable}});
    PrintReceiptText(text);
}

void CCreditDlg::printCreditAndBundleReceipt()
{
    using namespace nomi::members;
    QString text;
    LoadCreditAndBundleTimeTemplate(text, {{QStringLiteral("[name]"), m_strUserName},
                                           {QStringLiteral("[memberid]"), QString::number(int(m_nMemberId))},
                                           {QStringLiteral("[cardserialnumber]"), m_strNetId},
                                           {QStringLiteral("[memberclass]"), m_strUserClassName},
                                           {QStringLiteral("[inmoney]"), ReceiptMoney(m_nLastCreditAmount)},
                                           {QStringLiteral("[bundletimemoney]"), m_strBundleAmount},
                                           {QStringLiteral("[starttime]"), m_strBundleStart},
                                           {QStringLiteral("[endtime]"), m_strBundleEnd},
                                           {QStringLiteral("[pcclass]"), m_strBundlePcClass},
                                           {QStringLiteral("[totalmoney]"), ReceiptMoney(m_nTotalBalance)},
                                           {QStringLiteral("[password]"), ReceiptPassword(m_strMemberPwd)}});
    PrintReceiptText(text);
}

void CCreditDlg::OnReprint()
{
    if (m_bHasBundle && m_nBundleTimeId != 0)
        printCreditAndBundleReceipt();
    else
        printCreditReceipt(m_nLastCreditAmount);
}

void CCreditDlg::OnConsumeRecords()
{
    EndDialogLater(IDCANCEL);
    if (!m_strNetId.isEmpty())
        nomi::members::creditDlgPeers().ShowConsumeList(m_strNetId, int(m_nMemberId));
}
