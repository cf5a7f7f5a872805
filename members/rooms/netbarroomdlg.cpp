#include "members/rooms/netbarroomdlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/cashierhelpers.h"
#include "center/cashier/pendingrows.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "members/credit/ndcreditdlg.h"
#include "members/current/currentmember.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "platform/toolkit/clock.h"
#include "terminals/roomcheckout.h"
#include "terminals/views/viewhost.h"
#include "ui/base/controlid.h"
#include "ui/base/guifont.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/nofocuslinkbutton.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPushButton>

using namespace nomi::ui;

namespace {

using nomi::members::CurrentCashierContext;

using nomi::members::WriteDialogLog;

constexpr COLORREF kRed = 0x0000FF; // 0x00BBGGRR

} // namespace

CNetbarRoomDlg::CNetbarRoomDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    using namespace nomi::members;
    setWindowTitle(QStringLiteral("包房管理"));
    AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY_ROOM);
    AddAccountField(this, IDC_NAME, QStringLiteral("用户姓名："), 10, 32, 44, 110);
    AddAccountField(this, IDC_PERSONALID, QStringLiteral("证件号码："), 170, 32, 44, 110);
    AddAccountField(this, IDC_USERCLASS, QStringLiteral("用户级别："), 10, 46, 44, 110);
    AddAccountField(this, IDC_OPENNETBAR, QStringLiteral("开户网吧："), 170, 46, 44, 110);
    // The total in the large font: a taller line.
    QLabel* balance = AddAccountField(this, IDC_BALANCE, QStringLiteral("账户合计："), 10, 62, 44, 110);
    placeControl(balance, 56, 58, 110, 18);
    auto* credit = withId(new CNoFocusLinkButton(QStringLiteral("充值"), this), IDC_CREDIT);
    placeControl(credit, 170, 62, 50, 12);

    m_RoomList = withId(new CPyxListCtrl(this), IDC_ROOMLIST);
    placeControl(m_RoomList, 7, 82, 474, 150);
    // Hidden: its command (Enter) opens the selected room.
    auto* ok = withId(new QPushButton(QStringLiteral("开通"), this), IDOK);
    ok->hide();
    setFixedSize(dialogUnitsToPixels(0, 0, 488, 240).size());

    connect(m_RoomList, &CPyxListCtrl::CellNotify, this,
            [this](const NMCELLNOTIFY& notify, LRESULT*) { OnListClick(notify); });
}

CNetbarRoomDlg::~CNetbarRoomDlg() = default;

QStringList CNetbarRoomDlg::RoomHeaders(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('|'));
    if (parts.size() == 5)
        return parts;
    return {QStringLiteral("包房名称"), QStringLiteral("包房状态"), QStringLiteral("主账号"), QStringLiteral("上机人数"),
            QStringLiteral("机器总数")};
}

// ---- opening ------------------------------------------------------------------

bool CNetbarRoomDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    nomi::members::SpaceCaptions(this);
    m_RoomList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_RoomList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_RoomList->setShowGrid(true);
    m_RoomList->SetRowHeight(24);
    const QStringList headers =
        RoomHeaders(LoadTextOr(553, QStringLiteral("包房名称|包房状态|主账号|上机人数|机器总数")));
    const int widths[5] = {130, 140, 140, 80, 80};
    for (int i = 0; i < 5; ++i)
        m_RoomList->InsertColumn(i, headers[i], LVCFMT_LEFT, widths[i]);
    // The button columns are 60 pixels wide, wider when a button's text
    // needs it in the language shown.
    const QFontMetrics metrics(m_RoomList->font());
    const int openWidth = qMax(metrics.horizontalAdvance(LoadTextOr(557, QStringLiteral("开通"))),
                               metrics.horizontalAdvance(LoadTextOr(562, QStringLiteral("已开通"))));
    const int checkOutWidth = metrics.horizontalAdvance(LoadTextOr(561, QStringLiteral("结账")));
    for (int column : {int(kOpenColumn), int(kCheckOutColumn)}) {
        PYXLISTCOLUMN buttons;
        buttons.nCol = column;
        buttons.nWidth = qMax(60, (column == kOpenColumn ? openWidth : checkOutWidth) + 16);
        buttons.bHasControls = true;
        m_RoomList->InsertColumnEx(buttons);
    }
    connect(m_RoomList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { OnRoomSelChanged(); });

    m_strAccount = m_strNetId;
    UpdateData(false);
    if (m_bAutoQuery)
        SetTimer(kAutoQueryTimer, 100);
    else if (QWidget* focus = GetDlgItem(m_strAccount.isEmpty() ? int(IDC_NETID) : int(IDC_QUERY_ROOM)))
        focus->setFocus();

    const QFont big = CreateGuiFont(22, 900);
    for (int id : {int(IDC_NETID), int(IDC_BALANCE)}) {
        if (QWidget* control = GetDlgItem(id))
            control->setFont(big);
    }
    if (QWidget* balance = GetDlgItem(IDC_BALANCE))
        balance->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    if (QWidget* okButton = GetDlgItem(IDOK))
        okButton->setEnabled(false);
    Refresh();
    return false;
}

void CNetbarRoomDlg::OnTimer(int id)
{
    if (id == kAutoQueryTimer) {
        OnAutoQueryTimer(id);
        return;
    }
    if (id == kRefreshTimer) {
        Refresh();
        KillTimer(kRefreshTimer);
    }
    CNDDialogBase::OnTimer(id);
}

bool CNetbarRoomDlg::DoDataExchange(bool saveAndValidate)
{
    if (QWidget* edit = GetDlgItem(IDC_NETID)) {
        if (saveAndValidate) {
            m_strAccount = GetWindowText(edit).trimmed();
            m_strNetId = m_strAccount;
        } else {
            SetWindowText(edit, m_strAccount);
        }
    }
    if (!saveAndValidate) {
        SetWindowText(GetDlgItem(IDC_NAME), m_strUserName);
        SetWindowText(GetDlgItem(IDC_PERSONALID), m_strPersonalId);
        SetWindowText(GetDlgItem(IDC_USERCLASS), m_strUserClassName);
        SetWindowText(GetDlgItem(IDC_BALANCE), m_strBalance);
        SetWindowText(GetDlgItem(IDC_OPENNETBAR), m_strOpenNetBar2);
    }
    return CCashierDialog::DoDataExchange(saveAndValidate);
}

bool CNetbarRoomDlg::OnCommand(int id)
{
    switch (id) {
    case IDOK:
        OpenRoom();
        return true;
    case IDC_QUERY_ROOM:
        OnQuery();
        return true;
    case IDC_CREDIT:
        OnCredit();
        return true;
    default:
        return CNDDialogBase::OnCommand(id);
    }
}

// ---- the member ---------------------------------------------------------------

bool CNetbarRoomDlg::QueryLocalMember()
{
    return CNDDialogBase::QueryLocalMember();
}

void CNetbarRoomDlg::OnCardNotRegistered(unsigned cardId)
{
    CNDDialogBase::OnCardNotRegistered(cardId);
}

void CNetbarRoomDlg::OnBeforeQuery()
{
    m_strUserName.clear();
    m_strMemberIdText.clear();
    m_strOpenNetBar2.clear();
    m_strPersonalId.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
}

void CNetbarRoomDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_strMemberIdText = QString::number(int(memberId));
    QueryBalance(memberId, cardId);
    UpdateData(false);
}

void CNetbarRoomDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNetBarConfig& config = nomi::members::CurrentNetBar();
    m_strUserName = balance.GetText(QStringLiteral("username")).trimmed();
    m_strPersonalId = balance.GetText(QStringLiteral("personalId")).trimmed();
    m_strUserClassName = config.GetUserClassName(balance.GetInt(QStringLiteral("userClass")));
    m_strOpenNetBar2 = config.GetNetBarNameById(balance.GetInt(QStringLiteral("openNetbarId")));
    m_nTotalBalance = balance.GetTotalBalance();
    m_strBalance = nomi::core::Money::FromCents(m_nTotalBalance).ToText();
    m_strNetId = balance.GetText(QStringLiteral("serailNum")).trimmed();

    for (int i = 0; i < m_Rooms.size(); ++i) {
        const CRoomInfo& room = m_Rooms[i];
        if (room.memberId == 0 && room.userCount == 0 && room.machineCount > 0)
            ShowOpenButton(i, true, false, true);
        if (room.memberId != 0 && room.memberId == m_nMemberId) {
            m_RoomList->selectRow(i);
            if (QWidget* checkOut = m_RoomList->GetCellControl(i, kCheckOutColumn))
                checkOut->setFocus();
        }
    }
}

// ---- the list -----------------------------------------------------------------

void CNetbarRoomDlg::setStateText(int row, const CRoomInfo& room)
{
    QString state;
    if (room.memberId != 0)
        state = LoadTextOr(556, QStringLiteral("包房计费"));
    else if (room.userCount > 0)
        state = LoadTextOr(555, QStringLiteral("单机计费"));
    else
        state = LoadTextOr(554, QStringLiteral("空闲"));
    m_RoomList->SetItemText(row, 1, state);
}

void CNetbarRoomDlg::Refresh()
{
    m_RoomList->DeleteAllItems();
    m_Rooms.clear();
    if (!nomi::center::currentCashier()->NetBarRoom(m_RoomListRequest) || m_RoomListRequest.GetStatus() != 0)
        return;
    for (int i = 0; i < m_RoomListRequest.GetRecordCount(); ++i) {
        CRoomInfo room;
        room.pcClass = m_RoomListRequest.RecordInt(i, QStringLiteral("pcClass"));
        room.areaName = m_RoomListRequest.RecordText(i, QStringLiteral("areaName")).trimmed();
        room.memberId = unsigned(m_RoomListRequest.RecordInt(i, QStringLiteral("memberId")));
        room.roomBeginTime = QDateTime::fromString(
            m_RoomListRequest.RecordText(i, QStringLiteral("roomBeginTime")).trimmed(), QStringLiteral("yyyyMMddHHmmss"));
        // A failed count counts no machines (the DAL logs why).
        if (!CurrentCashierContext().Dal().GetRoomTermCount(room.pcClass, room.machineCount))
            room.machineCount = 0;
        nomi::members::OnlineMemberList().FillRoomInfo(room);

        m_RoomList->InsertItem(i, room.areaName);
        setStateText(i, room);
        m_RoomList->SetItemText(i, 2, room.ownerNetId);
        m_RoomList->SetItemText(i, 3, QString::number(room.userCount));
        m_RoomList->SetItemText(i, 4, QString::number(room.machineCount));
        m_Rooms.append(room);

        if (room.memberId == 0 && room.userCount == 0) {
            m_RoomList->SetCellTextColor(i, 1, kRed);
            ShowOpenButton(i, true, false, false);
        } else if (room.memberId != 0) {
            ShowOpenButton(i, true, true, false);
            ShowCheckOutButton(i, true);
        }
    }
    m_RoomList->RepositionControls();
}

void CNetbarRoomDlg::ShowOpenButton(int row, bool show, bool opened, bool enabled)
{
    if (!show) {
        m_RoomList->SetItemText(row, kOpenColumn, QString());
        return;
    }
    const QString text = opened ? LoadTextOr(562, QStringLiteral("已开通")) : LoadTextOr(557, QStringLiteral("开通"));
    QWidget* button = m_RoomList->GetCellControl(row, kOpenColumn);
    if (button == nullptr)
        m_RoomList->SetItemText(row, kOpenColumn, text, CPyxListCtrl::KindButton);
    else
        SetWindowText(button, text);
    if (QWidget* control = m_RoomList->GetCellControl(row, kOpenColumn))
        control->setEnabled(enabled);
    m_RoomList->RepositionControls();
}

void CNetbarRoomDlg::ShowCheckOutButton(int row, bool show)
{
    if (!show) {
        m_RoomList->SetItemText(row, kCheckOutColumn, QString());
    } else if (m_RoomList->GetCellControl(row, kCheckOutColumn) == nullptr) {
        m_RoomList->SetItemText(row, kCheckOutColumn, LoadTextOr(561, QStringLiteral("结账")),
                                CPyxListCtrl::KindButton);
    }
    m_RoomList->RepositionControls();
}

int CNetbarRoomDlg::selectedRow() const
{
    const QModelIndex current = m_RoomList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CNetbarRoomDlg::OnRoomSelChanged()
{
    QWidget* ok = GetDlgItem(IDOK);
    const int row = selectedRow();
    if (row < 0 || row >= m_Rooms.size()) {
        ok->setEnabled(false);
        return;
    }
    const CRoomInfo& room = m_Rooms[row];
    if (room.memberId != 0 || room.userCount > 0 || m_nMemberId == 0)
        return;
    ok->setEnabled(true);
}

void CNetbarRoomDlg::OnListClick(const NMCELLNOTIFY& notify)
{
    const auto* command = static_cast<const CELLCOMMAND*>(notify.pDetail);
    if (command == nullptr || command->nCode != BN_CLICKED || notify.nRow < 0 || notify.nRow >= m_Rooms.size())
        return;
    m_RoomList->selectRow(notify.nRow);
    m_RoomList->setCurrentIndex(m_RoomList->model()->index(notify.nRow, 0));

    if (notify.nCol == kOpenColumn) {
        OpenRoom();
        return;
    }
    if (notify.nCol != kCheckOutColumn)
        return;
    const CRoomInfo room = m_Rooms[notify.nRow];
    if (!CheckOutRoom(room))
        return;
    QString refundNetId;
    CheckOutRoomMembers(int(room.memberId), refundNetId);
    if (room.memberId == m_nMemberId) {
        m_strAccount.clear();
        m_nMemberId = 0;
        m_strMemberIdText.clear();
        m_strUserClassName.clear();
        m_strOpenNetBar2.clear();
        m_strPersonalId.clear();
        m_strBalance.clear();
        m_strUserName.clear();
        UpdateData(false);
    }
    SetTimer(kRefreshTimer, m_refreshDelay);
    // The owner's refund once the room's work is done.
    if (!refundNetId.isEmpty())
        nomi::terminals::viewHost().OpenReturn(refundNetId);
}

// ---- opening a room -----------------------------------------------------------

void CNetbarRoomDlg::OpenRoom()
{
    UpdateData(true);
    CWaitCursor wait;
    const int row = selectedRow();
    if (row < 0 || row >= m_Rooms.size() || m_nMemberId == 0)
        return;
    CRoomInfo& room = m_Rooms[row];

    CRoomCheckinMethod checkin;
    checkin.SetMemberId(m_nMemberId);
    checkin.SetText(QStringLiteral("pcClass"), QString::number(room.pcClass));
    nomi::center::currentCashier()->RoomCheckin(checkin);
    ShowTipAt(IDOK, checkin.GetStatusText(), checkin.GetStatus() != 0);
    if (checkin.GetStatus() != 0)
        return;

    CActiveMemberList& list = nomi::members::OnlineMemberList();
    CActiveMember member;
    if (!list.FindByMemberId(int(m_nMemberId), member)) {
        list.AddFromBalance(CCurrentMember::GetInstance()->BalanceMethod(), false, 0, 0);
    }
    if (list.FindByMemberId(int(m_nMemberId), member)) {
        member.pcClass = room.pcClass;
        member.roomMemberId = member.memberId;
        list.AddOrUpdate(member, true);
    }

    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(false);
    ShowOpenButton(row, true, true, false);
    ShowCheckOutButton(row, true);
    room.memberId = m_nMemberId;
    room.ownerNetId = m_strNetId;
    room.roomBeginTime = CurrentCashierContext().Clock().now();
    m_RoomList->SetItemText(row, 1, LoadTextOr(556, QStringLiteral("包房计费")));
    m_RoomList->SetItemText(row, 2, m_strNetId);
    m_RoomList->SetCellTextColor(row, 1, 0);

    m_bAutoQuery = true;
    SetTimer(kAutoQueryTimer, m_requeryDelay);
    if (QWidget* account = GetDlgItem(IDC_NETID))
        account->setFocus();
}

// ---- checking a room out ------------------------------------------------------

bool CNetbarRoomDlg::CheckOutRoom(const CRoomInfo& room)
{
    CRoomCheckoutMethod checkout;
    {
        CWaitCursor wait;
        checkout.SetMemberId(room.memberId);
        checkout.SetUInt(QStringLiteral("pcClass"), quint32(room.pcClass));
        nomi::center::currentCashier()->RoomCheckout(checkout);
    }
    ShowTipAt(IDOK, checkout.GetStatusText(), checkout.GetStatus() != 0);
    if (checkout.GetStatus() != 0)
        return false;

    const CActiveMemberList& list = nomi::members::OnlineMemberList();
    CActiveMember owner;
    const bool found = list.FindByMemberId(int(room.memberId), owner);
    QList<int> members;
    list.GetRoomMembers(int(room.memberId), members);

    COperationRecord record;
    record.operationType = 16;
    if (found) {
        record.SetUserName(owner.GetDisplayName(false));
        record.SetNetId(owner.netId);
        record.memberId = owner.memberId;
        record.termId = owner.termId;
        record.userClassId = owner.userClassId;
        // The owner's identity-document number.
        record.idNumber = owner.idNumber;
    }
    record.SetRemark(room.areaName + QStringLiteral(": ") +
                     nomi::util::formatText(LoadFormat(559, QStringLiteral("上机人数:%d")), int(members.size())));
    record.checkinTime = room.roomBeginTime;
    nomi::center::cashierNeighbours().outputBar->AddOperation(record);
    return true;
}

bool CNetbarRoomDlg::CheckOutRoomMembers(int ownerId, QString& refundNetId)
{
    CActiveMemberList& list = nomi::members::OnlineMemberList();
    const auto n = nomi::center::cashierNeighbours();
    QList<int> members;
    if (!list.GetRoomMembers(ownerId, members))
        WriteDialogLog(QStringLiteral("从在线用户表中读取包房内的所有用户信息失败"));
    WriteDialogLog(QStringLiteral("通知包房内的所有的Ulvo下机,包房主MemberID=%1").arg(ownerId));

    QStringList failures;
    QStringList payouts; // the closed accounts that paid money out
    for (int memberId : members) {
        CActiveMember member;
        if (!list.FindByMemberId(memberId, member))
            continue;
        const bool temporary = !member.IsMember();
        const bool stays = member.payType != 0 || (temporary && member.lastRemainAmount > 0);
        const bool owner = memberId == ownerId;
        if (stays && temporary && owner)
            refundNetId = member.netId;

        QString termId, ip;
        if (n.terminals->FindByMemberId(memberId, termId, ip)) {
            n.terminals->SendLogoff(termId, ip, 2);
            WriteDialogLog(QStringLiteral("包房结账，通知Ulvo下机， TermID=%1 MemberID=%2").arg(termId).arg(memberId));
        }
        if (owner || stays)
            continue;
        if (!temporary) {
            list.RemoveMember(memberId);
            continue;
        }
        // A temporary user's account is closed at the center first; its
        // success takes the member off the list.
        CDeregisterMethod deregister;
        deregister.SetMemberId(quint32(memberId));
        deregister.SetText(QStringLiteral("personalId"), member.idNumber);
        deregister.SetMemberName(member.GetDisplayName(false));
        deregister.SetCardId(quint32(0));
        deregister.SetPassword(QString());
        deregister.SetText(QStringLiteral("endUsingTime"), QString());
        nomi::center::currentCashier()->Deregister(deregister);
        if (deregister.GetStatus() != 0) {
            failures << QStringLiteral("%1: %2").arg(member.netId, deregister.GetStatusText());
            WriteDialogLog(QStringLiteral("包房结账，注销临时用户失败: MemberID=%1 %2")
                         .arg(memberId)
                         .arg(deregister.GetStatusText()));
            continue;
        }
        // The list's balance may be old (a credit at another desk): the
        // center's answer says what the closing paid out.
        const int refund = RecordRoomRefund(member, deregister);
        if (refund != 0)
            payouts << nomi::util::formatText(LoadFormat(9074, QStringLiteral("%s：%s 元")), member.netId,
                                              nomi::core::Money::FromCents(refund).ToText());
    }
    n.members->RefreshGrid();
    if (!payouts.isEmpty()) {
        // One line per account: the box keeps the lines as they are.
        CMsgBoxDlg box(this);
        box.SetText(LoadTextOr(9073, QStringLiteral("以下临时用户的账户已关闭，请退款：")) + QLatin1Char('\n') +
                        payouts.join(QLatin1Char('\n')),
                    false);
        box.m_nStyle = MB_OK | MB_ICONINFORMATION;
        box.DoModal();
    }
    if (!failures.isEmpty()) {
        MsgBox(LoadTextOr(9051, QStringLiteral("以下临时用户未能注销，请手工处理：")) + QLatin1Char('\n') +
                   failures.join(QLatin1Char('\n')),
               MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

int CNetbarRoomDlg::RecordRoomRefund(const CActiveMember& member, CDeregisterMethod& deregister)
{
    const nomi::terminals::ClosedRoomAccount closed = nomi::terminals::ClosedRoomAccountOf(member, deregister);
    if (closed.paidOut != 0)
        nomi::center::cashierNeighbours().outputBar->AddOperation(closed.refund);
    // Every closing keeps its row, one that paid nothing out too (it closes
    // the account in the café's database). A row the database refuses waits
    // in the pending rows; the cashier is told.
    nomi::center::CPendingRows::StoreReturned(closed.row);
    return closed.paidOut;
}

void CNetbarRoomDlg::OnCredit()
{
    CNDCreditDlg credit(nullptr);
    credit.SetNetId(m_strAccount);
    if (credit.DoModal() == IDOK)
        OnQuery();
}
