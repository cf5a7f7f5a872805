#include "members/creditreverse/creditreversedlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/creditreverse/dlgcreditmodify.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/bcgplinkstatic.h"
#include "ui/controls/pyxlistctrl.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <functional>
#include <thread>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::MoneyText;

std::optional<int> cents(const QString& text)
{
    const std::optional<nomi::core::Money> money = nomi::core::Money::Parse(text);
    return money ? money->ToIntCents() : std::nullopt;
}

using nomi::members::WriteDialogLog;

// The center's 14-digit time as the list shows it.
QString creditTimeText(const QString& compact)
{
    return nomi::core::CompactTimeToText(compact.trimmed());
}

// The link colours (0x00BBGGRR): blue, red while the mouse is over it.
constexpr COLORREF kLinkBlue = 0xFF0000;
constexpr COLORREF kHoverRed = 0x0000FF;
// The link columns: their width, the room a link keeps to each side of its
// cell, and the list's row height.
constexpr int kLinkColumnWidth = 100;
constexpr int kLinkMargin = 4;
constexpr int kRowHeight = 20;

// The wait cursor and the disabled commands for the time of a correction.
class BusyScope {
public:
    explicit BusyScope(std::function<void(bool)> set) : m_set(std::move(set)) { m_set(true); }
    ~BusyScope() { m_set(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::function<void(bool)> m_set;
};

} // namespace

CCreditReverseDlg::CCreditReverseDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    using namespace nomi::members;
    setWindowTitle(QStringLiteral(" 充值修正"));
    AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);
    AddAccountField(this, IDC_NAME, QStringLiteral("用户姓名："), 10, 32, 44, 120);
    AddAccountField(this, IDC_PERSONALID, QStringLiteral("证件号码："), 180, 32, 44, 120);
    AddAccountField(this, IDC_BALANCE, QStringLiteral("账户合计："), 10, 46, 44, 120);

    m_CreditList = withId(new CPyxListCtrl(this), IDC_CREDITLIST);
    placeControl(m_CreditList, 7, 62, 338, 150);
    // Hidden: Enter in the list reverses the selected credit.
    auto* reverse = withId(new QPushButton(QStringLiteral("冲正(&D)"), this), IDOK);
    reverse->setDefault(true);
    reverse->hide();
    setFixedSize(dialogUnitsToPixels(0, 0, 352, 220).size());

    connect(m_CreditList, &QTableView::clicked, this, &CCreditReverseDlg::onListClicked);
    connect(m_CreditList, &CPyxListCtrl::CellNotify, this,
            [this](const NMCELLNOTIFY& notify, LRESULT*) { onCellNotify(notify); });
}

CCreditReverseDlg::~CCreditReverseDlg() = default;

// ---- opening ------------------------------------------------------------------

bool CCreditReverseDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this);
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFont(CreateGuiFont(22, 900));

    // The first three titles from text 191, two link columns without.
    const QStringList titles =
        LoadTextOr(191, QStringLiteral("充值时间|充值金额|赠送金额|操作|操作")).split(QLatin1Char('|'));
    const QStringList builtIn = {QStringLiteral("充值时间"), QStringLiteral("充值金额"), QStringLiteral("赠送金额")};
    for (int i = 0; i < 3; ++i)
        m_CreditList->InsertColumn(i, titles.size() >= 3 ? titles[i] : builtIn[i], i == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT,
                                   i == 0 ? 150 : 70);
    for (int column : {int(kChangeColumn), int(kReverseColumn)}) {
        PYXLISTCOLUMN links;
        links.nCol = column;
        links.nFormat = LVCFMT_CENTER;
        links.nWidth = kLinkColumnWidth;
        links.bHasControls = true;
        // Each link is as wide as its text and centred, so the amount of
        // the column before never runs into it.
        links.bFit = false;
        m_CreditList->InsertColumnEx(links);
    }
    m_CreditList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_CreditList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_CreditList->setShowGrid(true);
    m_CreditList->SetRowHeight(kRowHeight);

    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(false);
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFocus();
    return false;
}

void CCreditReverseDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer) {
        OnAutoQueryTimer(id);
        return;
    }
    CNDDialogBase::OnTimer(id);
}

bool CCreditReverseDlg::DoDataExchange(bool saveAndValidate)
{
    CNDDialogBase::DoDataExchange(saveAndValidate);
    if (!saveAndValidate) {
        SetWindowText(GetDlgItem(IDC_NAME), m_strUserName);
        SetWindowText(GetDlgItem(IDC_PERSONALID), m_strPersonalId);
        SetWindowText(GetDlgItem(IDC_BALANCE), m_strBalance);
    }
    return true;
}

// ---- the query ----------------------------------------------------------------

void CCreditReverseDlg::OnBeforeQuery()
{
    m_strUserName.clear();
    m_strSelMemberId.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    m_strSelCreditTime.clear();
    m_strSelAmount.clear();
    m_strSelRefNo.clear();
    m_nSelPresent = 0;
    m_nSelPoint = 0;
    UpdateData(false);
}

void CCreditReverseDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_strSelMemberId = QString::number(int(memberId));
    m_strQueryNetId = m_strNetId;
    QueryBalance(memberId, cardId);
    fillCreditList(memberId);
}

void CCreditReverseDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    m_strUserName = balance.GetText(QStringLiteral("username")).trimmed();
    m_strPersonalId = balance.GetText(QStringLiteral("personalId")).trimmed();
    m_strBalance = balance.TotalBalance().ToText();
    UpdateData(false);
}

void CCreditReverseDlg::fillCreditList(unsigned memberId)
{
    m_CreditList->DeleteAllItems();
    m_ShiftCredit.SetMemberId(memberId);
    nomi::center::currentCashier()->ShiftCredit(m_ShiftCredit);
    if (m_ShiftCredit.GetStatus() != 0) {
        ShowTipAt(IDC_QUERY, m_ShiftCredit.GetStatusText(), true);
        return;
    }
    const int rows = qMin(m_ShiftCredit.GetRecordCount(), kMaxRows);
    const QString change = LoadTextOr(332, QStringLiteral("修改充值金额"));
    const QString reverse = LoadTextOr(333, QStringLiteral("撤销充值(冲正)"));
    for (int i = 0; i < rows; ++i) {
        m_CreditList->InsertItem(i, creditTimeText(m_ShiftCredit.RecordText(i, QStringLiteral("creditTime"))));
        m_CreditList->SetItemText(i, 1, MoneyText(m_ShiftCredit.RecordInt(i, QStringLiteral("creditAmount"))));
        m_CreditList->SetItemText(i, 2, MoneyText(m_ShiftCredit.RecordInt(i, QStringLiteral("creditPresent"))));
        for (const auto& [column, text] : {std::pair{int(kChangeColumn), change}, std::pair{int(kReverseColumn), reverse}}) {
            auto* link = new CBCGPLinkStatic(m_CreditList->ControlParent(), SS_NOTIFY | SS_CENTER);
            withId(link, m_CreditList->NextControlId());
            link->setText(text);
            link->SetLinkColor(kLinkBlue);
            link->SetVisitedColor(kLinkBlue);
            link->SetHoverColor(kHoverRed);
            link->setEnabled(!m_busy);
            const int size[2] = {qMin(link->sizeHint().width(), kLinkColumnWidth - 2 * kLinkMargin), kRowHeight - 2};
            m_CreditList->SetItemText(i, column, text, CPyxListCtrl::KindNone, link, size);
        }
    }
    m_CreditList->RepositionControls();
}

// ---- selecting ----------------------------------------------------------------

// Row i shows record i of the ShiftCredit answer.
bool CCreditReverseDlg::selectRow(int row)
{
    if (row < 0 || row >= m_CreditList->GetItemCount() || row >= m_ShiftCredit.GetRecordCount())
        return false;
    m_CreditList->selectRow(row);
    m_CreditList->setCurrentIndex(m_CreditList->model()->index(row, 0));
    m_strSelCreditTime = creditTimeText(m_ShiftCredit.RecordText(row, QStringLiteral("creditTime")));
    m_strSelRefNo = QString::number(m_ShiftCredit.RecordInt(row, QStringLiteral("refNo")));
    m_strSelAmount = MoneyText(m_ShiftCredit.RecordInt(row, QStringLiteral("creditAmount")));
    m_strSelMemberId = QString::number(m_ShiftCredit.RecordInt(row, QStringLiteral("memberId")));
    m_nSelPresent = m_ShiftCredit.RecordInt(row, QStringLiteral("creditPresent"));
    m_nSelPoint = m_ShiftCredit.RecordInt(row, QStringLiteral("point"));
    UpdateData(false);
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(!m_busy);
    return true;
}

void CCreditReverseDlg::onListClicked(const QModelIndex& index)
{
    if (index.isValid() && !m_busy)
        selectRow(index.row());
}

void CCreditReverseDlg::onCellNotify(const NMCELLNOTIFY& notify)
{
    if (m_busy || (notify.nCol != kChangeColumn && notify.nCol != kReverseColumn))
        return;
    m_tipAnchor = IDC_BALANCE;
    if (!selectRow(notify.nRow))
        return;
    if (notify.nCol == kChangeColumn)
        changeAmount();
    else
        reverseCredit();
}

void CCreditReverseDlg::OnOK()
{
    if (m_busy || m_strSelRefNo.isEmpty())
        return;
    m_tipAnchor = IDOK;
    reverseCredit();
}

void CCreditReverseDlg::setBusy(bool busy)
{
    m_busy = busy;
    for (int row = 0; row < m_CreditList->GetItemCount(); ++row) {
        for (int column : {int(kChangeColumn), int(kReverseColumn)}) {
            if (QWidget* link = m_CreditList->GetCellControl(row, column))
                link->setEnabled(!busy);
        }
    }
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(!busy && !m_strSelRefNo.isEmpty());
}

// ---- reversing ----------------------------------------------------------------

bool CCreditReverseDlg::reverseSteps(bool notifyTerminal)
{
    if (m_strSelRefNo.isEmpty() || m_strSelCreditTime.isEmpty())
        return false;
    const auto n = nomi::center::cashierNeighbours();
    const auto cashier = nomi::center::currentCashier();
    const QString tranTime = nomi::core::MakeCompactTime(m_strSelCreditTime);

    CCreditReverseMethod reverse;
    {
        CWaitCursor wait;
        reverse.SetMemberId(m_strSelMemberId.toUInt());
        reverse.SetUInt(QStringLiteral("lastRefNo"), m_strSelRefNo.toUInt());
        reverse.SetText(QStringLiteral("trantime"), tranTime);
        cashier->CreditReverse(reverse);
    }
    if (reverse.GetStatus() != 0) {
        ShowTipAt(m_tipAnchor, reverse.GetStatusText(), true);
        return false;
    }

    const int amount = cents(m_strSelAmount).value_or(0);
    n.members->UpdateBalance(int(m_nMemberId), 0, 0, amount + reverse.GetInt(QStringLiteral("creditPresent")));
    if (notifyTerminal)
        n.terminals->SendMessageToMember(
            m_strSelMemberId.toInt(),
            nomi::util::formatText(LoadFormat(260, QStringLiteral("在线充值冲正:%.2f元")), nomi::core::Money::FromCents(amount)));

    // The correction row of the credit: its amount and present negated, its
    // points as they were (which the center's reports expect), under the
    // credit's refNo and the reversal's own serial number and time.
    CCreditedInfo row;
    row.memberId = m_strSelMemberId.toInt();
    row.refNo = m_strSelRefNo.toInt();
    row.serialNo = reverse.GetRequestSerialNo();
    row.creditAmount = -amount;
    row.creditPresent = -m_nSelPresent;
    row.point = m_nSelPoint;
    row.operatorName = cashier->GetName();
    row.netBarId = CurrentCashierContext().NetBar().GetNetBarId();
    row.CashRegisterID = CurrentCashierContext().Settings().GetCashRegisterID();
    row.creditDate = nomi::core::GetDateTimeText(CurrentCashierContext().Clock().now(), true);
    if (!nomi::center::CPendingRows::StoreCredited(row))
        WriteDialogLog(QStringLiteral("冲正记录未能写入本地数据库: MemberID=%1 refNo=%2").arg(row.memberId).arg(row.refNo));

    nomi::center::CLastTranInfo last;
    last.LastTranTime = tranTime;
    last.LastTranType = 6;
    last.LastRefNo = m_strSelRefNo.toInt();
    last.Save();

    requery();
    return true;
}

void CCreditReverseDlg::requery()
{
    m_strNetId = m_strQueryNetId;
    OnBeforeQuery();
    CheckCard(m_strNetId);
    UpdateData(false);
}

void CCreditReverseDlg::reverseCredit()
{
    if (MsgBox(LoadTextOr(221, QStringLiteral("您确定撤销该笔充值交易吗？")), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    BusyScope busy([this](bool on) { setBusy(on); });
    const int amount = cents(m_strSelAmount).value_or(0);
    if (!reverseSteps(true))
        return;
    ShowTipAt(m_tipAnchor, LoadTextOr(247, QStringLiteral("冲正成功！")), false);
    COperationRecord record;
    record.operationType = 9;
    record.SetUserName(m_strUserName);
    record.SetNetId(m_strNetId);
    record.memberId = int(m_nMemberId);
    record.amount = amount;
    record.present = 0;
    nomi::center::cashierNeighbours().outputBar->AddOperation(record);
}

void CCreditReverseDlg::changeAmount()
{
    WriteDialogLog(QStringLiteral("开始修正金额"));
    CDlgCreditModify modify(this);
    modify.m_strOldAmount = m_strSelAmount;
    modify.m_strNewAmount = MoneyText(0);
    if (modify.DoModal() != IDOK)
        return;
    if (MsgBox(LoadTextOr(331, QStringLiteral("确定修改充值金额?")), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    // The dialog let only an amount of at least 0.01 below the old one pass.
    const std::optional<int> newCents = cents(modify.m_strNewAmount);
    if (!newCents)
        return;
    BusyScope busy([this](bool on) { setBusy(on); });

    const QString oldText = m_strSelAmount;
    const QString newText = MoneyText(*newCents);
    const QString oldRefNo = m_strSelRefNo;
    const QString oldTime = m_strSelCreditTime;

    CCreditMethod credit;
    {
        CWaitCursor wait;
        credit.SetMemberId(m_nMemberId);
        credit.SetText(QStringLiteral("termTime"),
                       nomi::core::GetDateTimeText(CurrentCashierContext().Clock().now(), false));
        credit.SetUInt(QStringLiteral("activityId"), 0);
        credit.SetUInt(QStringLiteral("noPresent"), m_nSelPresent == 0 ? 1 : 0);
        credit.SetAmount(quint32(*newCents));
        nomi::center::currentCashier()->Credit(credit);
    }
    if (credit.GetStatus() != 0) {
        ShowTipAt(m_tipAnchor, credit.GetStatusText(), true);
        WriteDialogLog(QStringLiteral("修正金额失败"));
        return;
    }
    WriteDialogLog(QStringLiteral("充值修正->充值成功: netID=%1, oldMoney=%2, newMoney=%3").arg(m_strNetId, oldText, newText));

    // The new credit's row, as every credit's.
    CCreditedInfo corrective;
    corrective.creditDate = nomi::core::CompactTimeToText(credit.GetText(QStringLiteral("Trantime")).trimmed());
    corrective.netBarId = CurrentCashierContext().NetBar().GetNetBarId();
    corrective.refNo = credit.GetInt(QStringLiteral("refNo"));
    corrective.serialNo = credit.GetRequestSerialNo();
    corrective.memberId = int(m_nMemberId);
    corrective.creditAmount = *newCents;
    corrective.creditPresent = credit.GetInt(QStringLiteral("creditPresent"));
    corrective.operatorName = nomi::center::currentCashier()->GetName();
    corrective.CashRegisterID = CurrentCashierContext().Settings().GetCashRegisterID();
    corrective.classId = m_nUserClassId;
    nomi::center::CPendingRows::StoreCredited(corrective);

    const QString netId = m_strNetId;
    const QString userName = m_strUserName;
    const int memberId = int(m_nMemberId);
    if (reverseSteps(false)) {
        ShowTipAt(m_tipAnchor, LoadTextOr(324, QStringLiteral("充值修改成功!")), false);
        COperationRecord record;
        record.operationType = 10;
        record.SetUserName(userName);
        record.SetNetId(netId);
        record.memberId = memberId;
        record.amount = *newCents;
        record.SetRemark(nomi::util::formatText(LoadFormat(580, QStringLiteral("修改前的充值金额为:%s")), oldText));
        const auto n = nomi::center::cashierNeighbours();
        n.outputBar->AddOperation(record);
        n.terminals->SendMessageToMember(
            memberId, nomi::util::formatText(LoadFormat(581, QStringLiteral("充值金额%s,修改后的金额为:%.2f")), oldText,
                                             nomi::core::Money::FromCents(*newCents)));
        WriteDialogLog(QStringLiteral("修正成功"));
        return;
    }

    // The wrong credit stands: take the new one back.
    if (m_retryWait.count() > 0)
        std::this_thread::sleep_for(m_retryWait);
    const QString newRefNo = QString::number(credit.GetInt(QStringLiteral("refNo")));
    const QString newTime = creditTimeText(credit.GetText(QStringLiteral("Trantime")));
    m_strSelRefNo = newRefNo;
    m_strSelCreditTime = newTime;
    m_strSelAmount = newText;
    m_strSelMemberId = QString::number(memberId);
    m_nSelPresent = corrective.creditPresent;
    m_nSelPoint = corrective.point;
    const bool undone = reverseSteps(false);
    WriteDialogLog(QStringLiteral("充值修正->充值成功,但冲正失败,取消刚才的充值: netID=%1, oldMoney=%2, newMoney=%3")
                 .arg(netId, oldText, newText));
    if (undone)
        return;

    // Both credits stand: the cashier must correct them by hand.
    const QString both =
        nomi::util::formatText(LoadFormat(9050, QStringLiteral("充值修正未完成，以下两笔充值都仍然有效，请手工处理：\n"
                                                               "误充：流水号%s，金额%s元，时间%s\n"
                                                               "新充：流水号%s，金额%s元，时间%s")),
                               oldRefNo, oldText, oldTime, newRefNo, newText, newTime);
    WriteDialogLog(QStringLiteral("充值修正->两笔充值都未能撤销: netID=%1, 误充 refNo=%2 amount=%3 time=%4, "
                            "新充 refNo=%5 amount=%6 time=%7")
                 .arg(netId, oldRefNo, oldText, oldTime, newRefNo, newText, newTime));
    MsgBox(both, MB_OK | MB_ICONEXCLAMATION);
    requery();
}
