// The duty dialog: the shift's figures from the center, the entries of the
// hand-over and their checks, the figures that follow them.

#include "mainwnd/duty/dlgnomiduty.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashiertexts.h"
#include "center/duty/drawer.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "mainwnd/duty/dutycommon.h"
#include "members/dialogs/memberlookup.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace nomi::ui;
using namespace nomi::mainwnd::duty;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

// The drawer's edges, named to the cashier before the shift leaves the desk.
constexpr int kTextCashTotalNegative = 9755; // "现金总额为 %s 元，是负数：..."
constexpr int kTextPutIntoDrawer = 9756;     // "留给下一班的金额多于钱箱中的现金：..."

} // namespace

std::optional<int> CDlgNomiDuty::payoutAmount(bool complain)
{
    const QString text = m_payout->text();
    const std::optional<int> cents = nomi::core::ParseMoneyText(text);
    if (!cents && complain)
        showTip(IDC_PAYOUT, nomi::core::moneyTextErrorMessage(text), true);
    return cents;
}

qint64 CDlgNomiDuty::drawerCash()
{
    return m_nCashTotal - payoutAmount(false).value_or(m_nPayout);
}

std::optional<int> CDlgNomiDuty::nextRemainAmount(bool complain)
{
    const QString text = m_nextRemain->text();
    const std::optional<int> cents = nomi::core::ParseMoneyText(text);
    if (!cents && complain) {
        // A negative amount is refused in the hand-over's own words.
        const std::optional<int> signedCents = nomi::core::ParseRoundedMoneyText(text);
        if (signedCents && *signedCents < 0)
            showTip(IDC_NEXTREMAIN, LoadTextOr(300, QStringLiteral("对不起，不能输入负数，请重新输入！")), false);
        else
            showTip(IDC_NEXTREMAIN, nomi::core::moneyTextErrorMessage(text), true);
    }
    return cents;
}

void CDlgNomiDuty::proposeReserve()
{
    using nomi::core::Money;
    // Where the cashier may change the amount, the desk proposes no more
    // than the drawer holds, and the cashier who leaves more is asked for
    // the money to put in. Where the amount is locked, the next shift keeps
    // the whole of the prepayments it may have to refund: what the drawer
    // lacks is to be put in, and the hand-over asks for it all the same.
    const Money prepayments = Money::FromCents(m_reserveProposal);
    const Money reserve = settings().GetAllowNextDutyMoney() != 0
                              ? nomi::center::ProposedReserve(prepayments, Money::FromCents(drawerCash()))
                              : std::max(prepayments, Money());
    const bool filling = m_filling;
    m_filling = true;
    m_nextRemain->setText(nomi::core::MoneyText(reserve.Cents()));
    m_filling = filling;
    m_nNextRemain = int(reserve.Cents());
}

QString CDlgNomiDuty::drawerEdgeText()
{
    // A café that shows the cashier no figures is not told them here either.
    if (!m_totalsReceived || !shiftFiguresShown())
        return QString();
    const std::optional<int> payout = payoutAmount(false);
    const std::optional<int> nextRemain = nextRemainAmount(false);
    if (!payout || !nextRemain)
        return QString();
    using nomi::core::Money;
    const nomi::center::DrawerEdges edges =
        nomi::center::DrawerEdgesOf(Money::FromCents(m_nCashTotal - *payout), Money::FromCents(*nextRemain));
    QStringList lines;
    if (edges.negativeCash)
        lines << nomi::util::formatText(LoadFormat(kTextCashTotalNegative,
                                                   QStringLiteral("现金总额为 %s 元，是负数：\n"
                                                                  "本班付出的现金多于收到的现金和上一班预留。")),
                                        edges.negativeCash->ToText());
    if (edges.putIn)
        lines << nomi::util::formatText(LoadFormat(kTextPutIntoDrawer,
                                                   QStringLiteral("留给下一班的金额多于钱箱中的现金：\n"
                                                                  "需要往钱箱里放入 %s 元，上缴金额为负数。")),
                                        edges.putIn->ToText());
    // A blank line between them, as between them and the question.
    return lines.join(QStringLiteral("\n\n"));
}

bool CDlgNomiDuty::confirmDrawerEdges(const QString& edges, const QString& question)
{
    // Its own lines, as written; an unusual amount is not confirmed by a
    // stray Enter.
    CMsgBoxDlg box(this);
    box.SetText(edges + QStringLiteral("\n\n") + question, false);
    box.m_nStyle = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;
    return box.DoModal() == IDOK;
}

bool CDlgNomiDuty::checkEntries()
{
    return payoutAmount(true) && nextRemainAmount(true) && remarkFitsGbk();
}

std::optional<int> CDlgNomiDuty::editAmount(int id, bool complain)
{
    const QString text = GetWindowText(GetDlgItem(id));
    const std::optional<int> cents = nomi::core::ParseRoundedMoneyText(text);
    if (!cents) {
        if (complain)
            showTip(id, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return cents;
    }
    // A figure with more than two decimals is refused, not rounded without a
    // word (a negative one keeps the caller's own message).
    if (*cents >= 0 && !nomi::core::ParseMoneyText(text)) {
        if (complain)
            showTip(id, nomi::core::moneyTextErrorMessage(text), true);
        return std::nullopt;
    }
    return cents;
}

void CDlgNomiDuty::OnStatistics()
{
    CWaitCursor wait;
    m_nCashTotal = 0;
    m_nNextRemain = cashier().IsOnDuty() ? 0 : m_nNextRemain;
    if (cashier().IsOnDuty()) {
        m_strOnDutyTime = cashier().GetOnDutyTimeText();
        nomi::center::CLastTranInfo last;
        last.Load();
        m_ShiftTotal.SetUInt(QStringLiteral("LastRefNo"), quint32(last.LastRefNo));
        m_ShiftTotal.SetText(QStringLiteral("lastTranTime"), last.LastTranTime);
        m_ShiftTotal.SetUInt(QStringLiteral("lastTranType"), quint32(last.LastTranType));
        cashier().ShiftTotal(m_ShiftTotal);
        if (m_ShiftTotal.GetStatus() != 0) {
            showTip(IDC_STATISTICS, m_ShiftTotal.GetStatusText(), true);
            return;
        }
        m_totalsReceived = true;
        // Without the local registrations' cash the figures are the center's
        // alone: shown, and the hand-over reads that cash again.
        readLocalCash();
        ShowShiftFigures();
        FillGoodsGrid();
        m_ok->setEnabled(true);
        m_remark->setFocus();
        enableControl(IDC_PRINT_SHIFT, shiftFiguresShown());
        return;
    }

    m_ok->setEnabled(true);
    CStoreQuantityMethod quantities;
    cashier().StoreQuantity(quantities);
    if (quantities.GetStatus() != 0) {
        showTip(IDC_STATISTICS, quantities.GetStatusText(), true);
        return;
    }
    CNomiDAL& dal = cashier().Context().Dal();
    for (int i = 0; i < quantities.GetRecordCount(); ++i)
        dal.UpdateStoreQuantity(quantities.GetCommodityCode(i).trimmed(), quantities.GetQuantity(i));
    FillGoodsGrid();
    m_standby->setFocus();
}

ShiftTotals CDlgNomiDuty::totals() const
{
    auto field = [this](const char* name) { return m_ShiftTotal.GetInt(QLatin1String(name)); };
    ShiftTotals t;
    t.reserveAmount = field("reserveAmount");
    t.deposit = field("deposit");
    t.costExpense = field("costExpense");
    t.creditAmount = field("creditAmount");
    t.returnedAmount = field("returnedAmount");
    t.cashPay = field("cashPay");
    t.creditCard = field("creditCard");
    t.netBarPay = field("netBarPay");
    t.storeInAmount = field("storeInAmount");
    t.thirdPartPay = field("thirdPartPay");
    t.vekBalance = field("vekBalance");
    t.thirdPartCash = field("thirdPartCash");
    return t;
}

nomi::center::ShiftLocalCash CDlgNomiDuty::localCash() const
{
    if (!m_localCash)
        return {};
    // The deposits still in the drawer: those paid back went out with the
    // refunds of the local users.
    return {int(m_localCash->depositsTaken - m_localCash->depositsPaidBack), int(m_localCash->cardFees)};
}

bool CDlgNomiDuty::readLocalCash()
{
    m_localCash = nomi::center::CCashierOps::LocalCashOfShift();
    if (m_localCash)
        return true;
    showTip(IDC_STATISTICS,
            nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextLocalCashUnread),
                                   nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure())),
            true);
    return false;
}

bool CDlgNomiDuty::localCashShown()
{
    if (m_localCash)
        return true;
    if (!readLocalCash())
        return false;
    if (m_localCash->IsEmpty())
        return true;
    ShowShiftFigures();
    return false;
}

void CDlgNomiDuty::ShowShiftFigures()
{
    const ShiftTotals t = totals();
    const nomi::center::ShiftLocalCash local = localCash();
    m_filling = true;
    // The rows of the shift income as the formula under them sums them and
    // the printed shift shows them: the refund and the purchases as the
    // amounts the formula subtracts, the card fees, the deposits and the
    // local registrations' cash each in a row of its own.
    const nomi::center::ShiftIncomeRows rows = nomi::center::IncomeRows(t, local);
    setFigure(IDC_CREDIT, rows.credit);
    setFigure(IDC_CASHPAY, rows.cashPay);
    setFigure(IDC_RETURNED, rows.refund);
    setFigure(IDC_CREDITCARD, t.creditCard);
    setFigure(IDC_THIRDPART, t.thirdPartPay);
    setFigure(IDC_VEKBALANCE, t.vekBalance);
    setFigure(IDC_PAYCARD, rows.pointCards);
    setFigure(IDC_ACCOUNTPAY, t.netBarPay);
    setFigure(IDC_STOREIN, rows.purchases);
    setFigure(IDC_DEPOSIT, rows.deposit);
    setFigure(IDC_COSTEXPENSE, rows.cardFees);
    setFigure(IDC_LOCALDEPOSIT, rows.localDeposits);
    setFigure(IDC_LOCALFEES, rows.localCardFees);
    setFigure(IDC_RESERVE, t.reserveAmount);
    // The card fees where there are any; the deposits where a class takes
    // one, and wherever the center counts deposits all the same; the local
    // registrations' cash where there is any: so that the rows always add
    // up to the shift income.
    m_showFees = rows.cardFees != 0;
    m_showLocal = !local.IsEmpty();
    showDepositRow(cashier().Context().NetBar().HasDepositClass() || rows.deposit != 0);
    m_standby->setText(nomi::core::MoneyText(t.reserveAmount));

    m_nShiftIncome = nomi::center::DeskShiftIncome(t, local);
    setFigure(IDC_INCOME, m_nShiftIncome);
    m_nCashTotal = m_nShiftIncome + t.reserveAmount;
    setFigure(IDC_CASHTOTAL, m_nCashTotal);

    m_payout->setText(nomi::core::MoneyText(0));
    m_nPayout = 0;
    // The dynamic reserve proposes the prepayments of this desk's temporary
    // users, never more than the drawer holds.
    m_reserveProposal = 0;
    m_reserveTyped = false;
    if (settings().GetDynamicReserve() != 0)
        m_reserveProposal = nomi::members::OnlineMemberList().GetTempUserDeposit(settings().GetCashRegisterID());
    proposeReserve();
    m_nHandIn = m_nCashTotal - m_nNextRemain;
    setFigure(IDC_HANDIN, m_nHandIn);
    m_filling = false;

    m_shiftInfo->setTitle(LoadTextOr(478, QStringLiteral("本班信息")) + QStringLiteral("  ")
                          + shiftNameOf(cashier().GetShiftType()) + QStringLiteral(" ") + m_strOnDutyTime);
}

void CDlgNomiDuty::OnEntryChange(int id)
{
    if (m_filling || !m_totalsReceived)
        return;
    // An amount the cashier types for the next shift is theirs; until then
    // the desk's proposal follows the drawer as the payout changes.
    if (id == IDC_NEXTREMAIN)
        m_reserveTyped = true;
    else if (!m_reserveTyped && payoutAmount(false))
        proposeReserve();
    // An entry that is not an amount is refused as it is typed, with the
    // reason; an edit emptied to type anew waits for its first figure.
    const QString text = GetWindowText(GetDlgItem(id)).trimmed();
    if (!text.isEmpty() && text != QLatin1String(".") && !nomi::core::ParseMoneyText(text))
        showTip(id, nomi::core::moneyTextErrorMessage(text), true);
    OnAmountChange();
}

void CDlgNomiDuty::OnAmountChange()
{
    if (m_filling || !m_totalsReceived)
        return;
    // The figures follow the entries as they stand: a figure that depends on
    // an entry which is not an amount (empty, refused) shows nothing rather
    // than an amount nobody entered.
    const std::optional<int> payout = payoutAmount(false);
    const std::optional<int> nextRemain = nextRemainAmount(false);
    if (payout)
        m_nPayout = *payout;
    if (nextRemain)
        m_nNextRemain = *nextRemain;
    const auto show = [this](int id, std::optional<qint64> cents) {
        if (!cents)
            SetWindowText(GetDlgItem(id), QString());
        else
            setFigure(id, *cents);
    };
    show(IDC_INCOME, payout ? std::optional<qint64>(m_nShiftIncome - *payout) : std::nullopt);
    show(IDC_CASHTOTAL, payout ? std::optional<qint64>(m_nCashTotal - *payout) : std::nullopt);
    m_nHandIn = m_nCashTotal - m_nPayout - m_nNextRemain;
    show(IDC_HANDIN, payout && nextRemain ? std::optional<qint64>(m_nHandIn) : std::nullopt);
}
