/*
 * Shows the active members in a sortable grid and runs the desk's commands on them. A full refresh
 * rebuilds the rows from the member list; otherwise the list's queue of changed ids says which
 * rows to add, replace or remove. Sort values are kept beside the rows by member id, so sorting
 * needs no look-up in the list. The view around the grid turns clicks, keys and menu choices into
 * calls on the view host, and looks the member up in the list again before it acts. It can start
 * the list's thread through the grid, and ends it when destroyed.
 */
#include "terminals/views/activememberview.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <limits>

#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "terminals/timetexts.h"
#include "terminals/views/shortmsg.h"
#include "terminals/views/viewhost.h"
#include "core/util/textformat.h"
#include "platform/x11/windowclose.h"
#include "ui/base/wintypes.h"
#include "ui/dialogs/dlginputparam.h"

using namespace nomi::terminals;
using nomi::platform::LRESULT;
using nomi::util::formatText;

namespace {

// The six 16x16 row icons: 0 unused, 1 member, 2 temporary user, 3 lost
// connection, 4 low balance, 5 local user.
std::vector<QPixmap> rowIcons()
{
    // IconOf returns indexes into this order, so the two must change together.
    const QColor colours[] = {Qt::gray, QColor(30, 110, 220), QColor(60, 160, 60), QColor(150, 150, 150),
                              QColor(220, 60, 40), QColor(38, 153, 3)};
    std::vector<QPixmap> icons;
    for (int i = 0; i < 6; ++i) {
        QPixmap p(16, 16);
        p.fill(Qt::transparent);
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colours[i]);
        painter.setPen(Qt::NoPen);
        if (i == 3)
            painter.drawRect(3, 3, 10, 10);
        else
            painter.drawEllipse(2, 2, 12, 12);
        icons.push_back(p);
    }
    return icons;
}

} // namespace

// ---- grid ----

CActiveMemberGrid::CActiveMemberGrid(CActiveMemberList* list, QWidget* parent, bool startCheckThread)
    : CMoneySortGridCtrl(parent), m_list(list)
{
    Model()->SetIcons(rowIcons());
    const int fontType = viewHost().MonitorFontType();
    // Any other font type leaves the widget's own font as it is.
    if (fontType == 1 || fontType == 2) {
        QFont f = font();
        f.setPixelSize(fontType == 1 ? 14 : 18);
        setFont(f);
    }
    QStringList headings = ViewText(315).split(QLatin1Char('|'));
    // The headings come from one text split at the bars. Padding and then cutting to kColumnCount
    // keeps them in step with the widths below, however many parts the text has.
    while (headings.size() < kColumnCount)
        headings << QString();
    Model()->SetHeadings(headings.mid(0, kColumnCount));
    // In the order of the cells MakeRow fills.
    const int widths[kColumnCount] = {140, 60, 60, 60, 60, 60, 60, 50, 50, 60, 60, 120, 60, 140, 120};
    for (int c = 0; c < kColumnCount; ++c)
        SetColumnWidth(c, widths[c]);
    // Use times are shown in whole minutes, so one update a minute is enough.
    m_useTimeTimer.setInterval(60000);
    connect(&m_useTimeTimer, &QTimer::timeout, this, [this] { OnTimer(1000); });
    m_useTimeTimer.start();
    // Column 3 holds the activation time.
    SetSortColumn(3, -1);

    attachWindow(this);
    // The list gets the window handle before its thread is started, so a thread started here finds
    // it already set.
    m_list->SetGridWindow(MessageTarget::windowHandle());
    if (startCheckThread) {
        m_list->Start();
        m_threadStarted = true;
    }
    m_noticeTimer.setInterval(10000);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { OnTimer(1002); });
    m_noticeTimer.start();
}

CActiveMemberGrid::~CActiveMemberGrid()
{
    // The list may have been given another window since; only this grid's own handle is cleared,
    // and that before the window is detached.
    if (m_list->GetGridWindow() == MessageTarget::windowHandle())
        m_list->SetGridWindow(0);
    detachWindow();
}

// The Qt timers call OnTimer directly. This is the way in for a timer id that arrives as a window
// message, such as 1001, which no timer set up here uses.
LRESULT CActiveMemberGrid::windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam, nomi::platform::LPARAM)
{
    if (msg == nomi::platform::WM_TIMER)
        OnTimer(int(wParam));
    return 0;
}

// The first match wins, so a lost connection hides a low balance, and a low balance hides the
// local user's icon. With littleMoney 500, an online member of payType 0 with 499 left gets icon
// 4; with exactly 500 left it does not.
int CActiveMemberGrid::IconOf(const CActiveMember& m, int littleMoney)
{
    if (m.isActive == 0)
        return 3;
    if (m.payType == 0 && m.isOnline && m.lastRemainAmount < littleMoney)
        return 4;
    if (m.isLocal)
        return 5;
    return m.IsMember() ? 1 : 2;
}

// The "not online" text can itself be stored as the remark. It is dropped once the member is
// online, and for a registerBT member it also fills an empty remark. A different remark is shown
// as it stands, except for local users, who get a fixed text.
QString CActiveMemberGrid::RemarkText(const CActiveMember& m)
{
    if (m.isLocal)
        return ViewText(336);
    const QString notOnline = ViewText(128);
    if (m.isOnline && m.remark == notOnline)
        return QString();
    if (m.registerBT && (m.remark == notOnline || m.remark.isEmpty()))
        return notOnline;
    return m.remark;
}

CGridRow CActiveMemberGrid::MakeRow(const CActiveMember& m, int littleMoney)
{
    return MakeRow(m, littleMoney, currentTime());
}

CGridRow CActiveMemberGrid::MakeRow(const CActiveMember& m, int littleMoney, const QDateTime& now)
{
    CGridRow row;
    // The member id is the row's key: changed rows, sort values and the view's look-ups find the
    // member through it, since row numbers shift with sorting.
    row.data = m.memberId;
    row.icon = IconOf(m, littleMoney);
    row.color = m.isLocal ? kLocalUserColor : 0;
    // The order is fixed by code elsewhere: FindRow searches cell 0, CompareValues treats columns
    // 3 and 6 as times, and kUseTimeColumn and kRemarkColumn are updated one cell at a time.
    // Moving a cell means changing those too.
    row.cells = {m.netId,
                 m.isLocal ? ViewText(336) : m.userClassName,
                 m.GetRemainAmountText(),
                 m.GetActivationTimeText(),
                 m.GetTermIdText(),
                 m.GetPCClassName(),
                 m.GetCheckinTimeText(),
                 UseTimeText(m, now),
                 m.GetAmountText(),
                 m.GetStateText(),
                 m.GetAdvancePaymentText(),
                 m.creditProcess,
                 m.GetDisplayName(true),
                 m.idNumber,
                 RemarkText(m)};
    return row;
}

// Times become plain milliseconds here, once per row, so that the many compares of a sort need no
// date conversion. An invalid time becomes the lowest value and so orders before any valid one.
CActiveMemberGrid::SortValues CActiveMemberGrid::SortValuesOf(const CActiveMember& m)
{
    const auto instant = [](const QDateTime& t) {
        return t.isValid() ? t.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    return {m.isOnline != 0, instant(m.activationTime), instant(m.checkinTime)};
}

// Stores the sort values before the caller hands the row to the model, so a compare made while the
// row goes in already finds them. Rows built with MakeRow alone have none.
CGridRow CActiveMemberGrid::RowOf(const CActiveMember& m, int littleMoney, const QDateTime& now)
{
    m_sortValues.insert(m.memberId, SortValuesOf(m));
    return MakeRow(m, littleMoney, now);
}

void CActiveMemberGrid::AddMemberRow(const CActiveMember& member, bool redraw)
{
    Model()->AddRow(RowOf(member, viewHost().LittleMoney(), currentTime()));
    if (redraw)
        AdjustLayout();
}

// A full refresh copies the members under the list's lock, so the count and the enumeration agree,
// and gives the model the finished rows in one step. The sort values are cleared first, which
// drops those of members who have left. The low-balance limit and the time are read once, so the
// rows agree with each other.
void CActiveMemberGrid::Refresh(bool full)
{
    if (full) {
        const int littleMoney = viewHost().LittleMoney();
        const QDateTime now = currentTime();
        std::vector<CGridRow> rows;
        m_sortValues.clear();
        m_list->Lock();
        rows.reserve(size_t(m_list->GetCount()));
        m_list->BeginEnum();
        CActiveMember m;
        while (m_list->GetNext(m))
            rows.push_back(RowOf(m, littleMoney, now));
        m_list->Unlock();
        // The reload takes the changes made so far.
        while (m_list->PopChangedId() != 0) {
        }
        Model()->ReplaceRows(std::move(rows));
        AdjustLayout();
    } else {
        PostPending();
    }
}

void CActiveMemberGrid::ApplyPending()
{
    UpdateChangedRows();
}

// Drains the queue of changed ids; 0 means it is empty. The member's present state in the list
// decides what happens, not the kind of change: found means set or add the row, not found means
// remove it. An id queued twice therefore does no harm, and one that came and went between two
// calls leaves no row. The layout is adjusted once, after the last id.
void CActiveMemberGrid::UpdateChangedRows()
{
    const int littleMoney = viewHost().LittleMoney();
    const QDateTime now = currentTime();
    for (int id = m_list->PopChangedId(); id != 0; id = m_list->PopChangedId()) {
        CActiveMember m;
        const int row = Model()->FindRowByData(id);
        if (m_list->FindByMemberId(id, m)) {
            if (row >= 0)
                Model()->SetRow(row, RowOf(m, littleMoney, now));
            else
                Model()->AddRow(RowOf(m, littleMoney, now));
        } else if (row >= 0) {
            Model()->RemoveRow(row);
            // Without this the values of departed members would stay until the next full refresh.
            m_sortValues.remove(id);
        }
    }
    AdjustLayout();
}

// Timer 1000 rewrites just the use-time cell of rows already shown. Members without a row are
// passed over there and get one from UpdateChangedRows, which runs after the list is unlocked.
// Timer 1002 sends the pending bundle notices again.
void CActiveMemberGrid::OnTimer(int id)
{
    if (id == 1000) {
        const QDateTime now = currentTime();
        m_list->Lock();
        m_list->BeginEnum();
        CActiveMember m;
        while (m_list->GetNext(m)) {
            const int row = Model()->FindRowByData(m.memberId);
            if (row >= 0)
                Model()->SetCell(row, kUseTimeColumn, UseTimeText(m, now));
        }
        m_list->Unlock();
        UpdateChangedRows();
    } else if (id == 1001) {
        UpdateChangedRows();
    } else if (id == 1002) {
        m_list->ResendPendingBundleNotices();
    }
}

// The online state decides before the column does. An offline a against an online b gives -1 for s
// 1 and 1 for s -1, whatever the column. Two offline members are compared by activation time, also
// whatever the column. The chosen column matters just between two online members.
int CActiveMemberGrid::CompareValues(const SortValues& a, const SortValues& b, int column, int s,
                                     const QString& textA, const QString& textB)
{
    if (s == 0)
        return 0;
    const auto order = [](qint64 x, qint64 y) { return x > y ? 1 : (x == y ? 0 : -1); };
    const bool onA = a.isOnline;
    const bool onB = b.isOnline;
    if (!onA && onB)
        return s == 1 ? -1 : 1;
    if (onA && !onB)
        return s == 1 ? 1 : -1;
    if (!onA && !onB)
        return s == 1 ? order(b.activationTime, a.activationTime) : order(a.activationTime, b.activationTime);
    if (column == 3)
        return order(a.activationTime, b.activationTime);
    if (column == 6)
        return order(a.checkinTime, b.checkinTime);
    // The remaining columns have no stored value, so their cell texts are compared.
    return s * CompareMoneyText(textA, textB);
}

// Gives the same order as CompareRows for two members at hand, without needing rows or stored
// values.
int CActiveMemberGrid::CompareMembers(const CActiveMember& a, const CActiveMember& b, int column, int s,
                                      const QString& textA, const QString& textB)
{
    return CompareValues(SortValuesOf(a), SortValuesOf(b), column, s, textA, textB);
}

// Takes the values RowOf stored under each row's member id. If either row has none, the base
// grid's compare is used for the pair. Looking up with constFind adds no empty entry for a missing
// id.
int CActiveMemberGrid::CompareRows(const CGridRow& a, const CGridRow& b, int column, int s) const
{
    const auto va = m_sortValues.constFind(a.data);
    const auto vb = m_sortValues.constFind(b.data);
    if (va == m_sortValues.constEnd() || vb == m_sortValues.constEnd())
        return CMoneySortGridCtrl::CompareRows(a, b, column, s);
    return CompareValues(*va, *vb, column, s, a.cells.value(column), b.cells.value(column));
}

// The view's event filter sees the key first and keeps it when the host's Enter action is 1 or 2.
// Otherwise Enter can count as a double click, which then runs the host's double-click action.
void CActiveMemberGrid::OnEnterKey()
{
    if (viewHost().OpenAfterEnter())
        emit doubleClicked();
}

// ---- view ----

CActiveMemberView::CActiveMemberView(CLocalServer* server, QWidget* parent, bool startCheckThread)
    : QWidget(parent), m_server(server)
{
    m_server->SetMemberView(this);
    m_grid = new CActiveMemberGrid(&server->GetOnlineMembers(), this, startCheckThread);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // With this policy Qt passes the request on to the parent, so the view's contextMenuEvent
    // makes the menu.
    m_grid->setContextMenuPolicy(Qt::NoContextMenu);
    m_grid->installEventFilter(this);
    // Both connections are queued, so the slots run after the grid has finished with its mouse
    // event. A double click can open a window or remove the clicked row, which should not happen
    // in the middle of that handling.
    connect(m_grid, &CMoneySortGridCtrl::leftButtonUp, this, &CActiveMemberView::OnLeftButtonUp,
            Qt::QueuedConnection);
    connect(m_grid, &CMoneySortGridCtrl::doubleClicked, this, &CActiveMemberView::OnDoubleClick,
            Qt::QueuedConnection);
    m_captionTimer.setInterval(3000);
    connect(&m_captionTimer, &QTimer::timeout, this, &CActiveMemberView::CloseListedWindows);
    m_captionTimer.start();
}

CActiveMemberView::~CActiveMemberView()
{
    // Another view may have registered since; its registration is left alone.
    if (m_server->GetMemberView() == this)
        m_server->SetMemberView(nullptr);
    // The check thread ends with the view.
    if (m_server->GetOnlineMembers().IsRunning())
        m_server->GetOnlineMembers().Terminate(30000);
}

// The server owns the list, which is why the destructor has to end its thread and cannot leave
// that to the view's members. The grid, a child widget, is deleted after the destructor's body, so
// its window still exists while the thread ends.
CActiveMemberList& CActiveMemberView::GetMemberList() const
{
    return m_server->GetOnlineMembers();
}

// Mode 0 matches the end of the net ID, so 12 finds 0012; any other mode wants the whole ID. Case
// is ignored and the first match in the shown order wins. In mode 0 an empty text matches the
// first row. Flush comes first so that the search does not run on rows with changes still waiting.
int CActiveMemberView::FindRow(int mode, const QString& text) const
{
    m_grid->Flush();
    for (int r = 0; r < m_grid->Model()->Count(); ++r) {
        const QString cell = m_grid->Model()->Row(r).cells.value(0);
        if (mode == 0 ? cell.endsWith(text, Qt::CaseInsensitive)
                      : cell.compare(text, Qt::CaseInsensitive) == 0)
            return r;
    }
    return -1;
}

// An index outside the grid is ignored, so a -1 from FindRow can be passed straight in. If the
// member has left the list but its row is still there, the row is selected and the host is told
// nothing.
void CActiveMemberView::SelectRow(int index, bool focus)
{
    if (index < 0 || index >= m_grid->Model()->Count())
        return;
    m_grid->SetCurrentRow(index);
    CActiveMember m;
    if (GetMemberList().FindByMemberId(m_grid->GetRowData(index), m)) {
        viewHost().ShowMemberInTaskPane(m);
        viewHost().SetCurrentNetId(m.netId);
    }
    if (focus)
        m_grid->setFocus();
}

// Goes from the row's id to the list, so out holds the member's present data and not what the
// cells show. False means that no row is current or that the member has gone.
bool CActiveMemberView::CurrentMember(CActiveMember& out) const
{
    const int row = m_grid->CurrentRow();
    return row >= 0 && GetMemberList().FindByMemberId(m_grid->GetRowData(row), out);
}

// Ids and not row numbers, because rows can move or vanish while a command works through them.
QList<int> CActiveMemberView::SelectedMemberIds() const
{
    QList<int> ids;
    for (int row : m_grid->SelectedRows())
        ids << m_grid->GetRowData(row);
    return ids;
}

void CActiveMemberView::OnLeftButtonUp()
{
    CActiveMember m;
    if (CurrentMember(m)) {
        viewHost().ShowMemberInTaskPane(m);
        viewHost().SetCurrentNetId(m.netId);
    } else {
        // Clears the host's net ID, so that it does not keep pointing at the member chosen before.
        viewHost().SetCurrentNetId(QString());
    }
}

// The caller must delete the menu; contextMenuEvent does so at once, where the parent would keep
// it until the view goes. Without a current member the menu offers just the refresh.
QMenu* CActiveMemberView::PrepareContextMenu()
{
    auto* menu = new QMenu(this);
    CActiveMember m;
    if (CurrentMember(m)) {
        // Tells the host about the member first, as a left click would.
        OnLeftButtonUp();
        AddCommand(menu, QStringLiteral("充值(&A)"), ID_CREDIT);
        AddCommand(menu, QStringLiteral("结账(&P)"), ID_CHECKOUT);
        AddCommand(menu, QStringLiteral("包时(&B)"), ID_BUNDLETIME);
        AddCommand(menu, QStringLiteral("充值修正(&E)"), ID_CREDIT_REVERSE);
        AddCommand(menu, QStringLiteral("重新计费"), ID_REBILL);
        menu->addSeparator();
        AddCommand(menu, QStringLiteral("上机(&I)"), ID_CHECKIN);
        AddCommand(menu, QStringLiteral("换机(&C)"), ID_CHANGE_TERMINAL);
        AddCommand(menu, QStringLiteral("发送消息(&M)"), ID_SEND_MESSAGE);
        AddCommand(menu, QStringLiteral("修改备注(&D)"), ID_REMARK);
        AddCommand(menu, QStringLiteral("在线购物(&S)"), ID_ONLINE_SHOPPING);
        AddCommand(menu, QStringLiteral("消费记录(&U)"), ID_CONSUME_RECORDS);
        menu->addSeparator();
    }
    AddCommand(menu, QStringLiteral("刷新(&R)"), ID_REFRESH);
    // Each action carries its command id as data, and IsCommandEnabled, which OnCommand asks
    // again, decides whether it can be chosen.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            a->setEnabled(IsCommandEnabled(a->data().toInt()));
    return menu;
}

void CActiveMemberView::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(PrepareContextMenu());
    if (QAction* chosen = menu->exec(event->globalPos()))
        OnCommand(chosen->data().toInt());
}

// The current member is looked up once for the commands that depend on it. Check-in wants a member
// without a terminal, while changing terminal and shopping want one with a terminal. Rebilling
// looks at the whole selection instead. Credit, check-out and bundle time depend on duty alone,
// and OnCommand drops them when there is no current member. An unknown id is disabled.
bool CActiveMemberView::IsCommandEnabled(int id) const
{
    IViewHost& host = viewHost();
    CActiveMember m;
    const bool has = CurrentMember(m);
    switch (id) {
    case ID_CREDIT:
    case ID_CHECKOUT:
    case ID_BUNDLETIME:
        return host.IsOnDuty();
    case ID_CREDIT_REVERSE:
        return host.HasRight(QStringLiteral("NOMIP_CREDITREVERSE"));
    case ID_REBILL:
        return !m_grid->SelectedRows().isEmpty();
    case ID_CHECKIN:
        return has && m.termId.isEmpty() && !host.UserRCheckIn();
    case ID_CHANGE_TERMINAL:
    case ID_ONLINE_SHOPPING:
        return host.IsOnDuty() && host.HasRight(QStringLiteral("NOMIP_UNUSUAL")) && has && !m.termId.isEmpty();
    case ID_CONSUME_RECORDS:
        return !host.IsLocalMode() && has && !m.isLocal;
    case ID_SEND_MESSAGE:
    case ID_REMARK:
    case ID_REFRESH:
        return true;
    default:
        return false;
    }
}

// Asks IsCommandEnabled again, because the state can change while the menu is open. Refresh,
// message and rebill are handled first and return, since they work on the list or the whole
// selection; the commands after them need one current member.
void CActiveMemberView::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    IViewHost& host = viewHost();
    const unsigned warning = nomi::ui::MB_OK | nomi::ui::MB_ICONWARNING;
    if (id == ID_REFRESH) {
        // The list is reloaded before the grid, which copies its rows from it.
        GetMemberList().LoadFromDb();
        m_grid->Refresh(true);
        return;
    }
    if (id == ID_SEND_MESSAGE) {
        CShortMsgDlg dialog(m_server, this);
        const QList<int> ids = SelectedMemberIds();
        // Selected members who are at no terminal are left out of the targets. With nothing
        // selected the dialog opens with no target added and its mode not set here.
        if (!ids.isEmpty()) {
            const CComputerList& list = m_server->GetComputerList();
            for (int memberId : ids) {
                const int index = list.FindByMemberId(memberId);
                if (index >= 0)
                    dialog.AddTarget(list.GetAt(index).GetTermId(), list.GetAt(index).GetIP());
            }
            dialog.SetTargetMode(1);
        }
        dialog.DoModal();
        return;
    }
    if (id == ID_REBILL) {
        if (host.MessageBox(ViewText(548), nomi::ui::MB_OKCANCEL | nomi::ui::MB_ICONQUESTION) != nomi::ui::IDOK)
            return;
        const CComputerList& list = m_server->GetComputerList();
        // The ids are gathered once before the loop. A member missing from the list, or not at a
        // terminal, is skipped and the others go on.
        for (int memberId : SelectedMemberIds()) {
            CActiveMember m;
            if (!GetMemberList().FindByMemberId(memberId, m))
                continue;
            const int index = list.FindByMemberId(memberId);
            if (index < 0)
                continue;
            m_server->SendLogoff(index, memberId, 3);
            writeLog(QStringLiteral("客户端重新计费->PC=%1, memberId=%2").arg(m.termId).arg(memberId));
            // The activation time restarts at this moment. UpdateIfPresent changes the list's own
            // entry, as m is just a copy, and does nothing for a member that has left since.
            const QDateTime activation = currentTime();
            GetMemberList().UpdateIfPresent(memberId, [&](CActiveMember& x) { x.activationTime = activation; }, true);
        }
        m_grid->Refresh(false);
        return;
    }
    CActiveMember m;
    if (!CurrentMember(m))
        return;
    const bool local = host.IsLocalMode();
    switch (id) {
    case ID_CREDIT:
        // The server may have no view.
        if (m_server->GetView())
            m_server->GetView()->RefreshView(false);
        // In local mode just the local users can be credited; for others the cashier gets a
        // message. Bundle time and check-in below follow the same rule.
        if (local && !m.isLocal)
            host.MessageBox(ViewText(341), warning);
        else
            host.OpenCredit(m.netId);
        break;
    case ID_CHECKOUT:
        // A member whose id equals its roomMemberId is closed through the room dialog, others
        // through the return dialog.
        if (m.memberId == m.roomMemberId)
            host.OpenRoom(m.netId);
        else
            host.OpenReturn(m.netId);
        break;
    case ID_BUNDLETIME:
        if (local && !m.isLocal)
            host.MessageBox(ViewText(342), warning);
        else
            host.OpenBundleTime(m.netId, true);
        break;
    case ID_CREDIT_REVERSE:
        // The right is checked last, after the cases that end in a message, so CheckRightWithDuty
        // is not called for a correction that cannot go ahead.
        if (m.isLocal)
            host.MessageBox(ViewText(346), warning);
        else if (local)
            host.MessageBox(ViewText(345), warning);
        else if (host.CheckRightWithDuty(QStringLiteral("NOMIP_CREDITREVERSE")))
            host.OpenCreditReverse(m.netId);
        break;
    case ID_CHECKIN:
        if (local && !m.isLocal)
            host.MessageBox(ViewText(347), warning);
        else
            host.OpenCheckIn(m.netId, false);
        break;
    case ID_CHANGE_TERMINAL:
        host.OpenCheckIn(m.netId, true);
        break;
    case ID_REMARK: {
        CDlgInputParam dialog(this);
        dialog.SetParams(ViewText(447), ViewText(448), m.remark);
        if (dialog.DoModal() != nomi::ui::IDOK)
            break;
        const QString remark = dialog.GetValue();
        // The dialog may have been open for a while and the member may have left, so the entry is
        // changed only if it is still there.
        GetMemberList().UpdateIfPresent(m.memberId, [&](CActiveMember& x) { x.remark = remark; }, true);
        m.remark = remark;
        // Waiting row changes are applied before the row number is looked up, as they could shift
        // it. The cell gets RemarkText of the updated copy, so it follows the same display rules
        // as a rebuilt row.
        m_grid->Flush();
        const int row = m_grid->Model()->FindRowByData(m.memberId);
        if (row >= 0)
            m_grid->Model()->SetCell(row, CActiveMemberGrid::kRemarkColumn, CActiveMemberGrid::RemarkText(m));
        break;
    }
    case ID_ONLINE_SHOPPING:
        // A member can have a terminal without being online; then nothing happens and no message
        // is shown.
        if (!m.isOnline)
            break;
        if (m.isLocal)
            host.MessageBox(ViewText(349), warning);
        else if (local)
            host.MessageBox(ViewText(348), warning);
        else
            host.OpenOnlineShopping(m.netId, m.termId);
        break;
    case ID_CONSUME_RECORDS:
        ShowConsumeRecordsOf(m);
        break;
    default:
        break;
    }
}

// Action 1 opens credit and 2 opens check-out. Local users, and everyone in local mode, go
// straight there. For others the host is queried first, so that a member it no longer knows can be
// taken off the list.
void CActiveMemberView::RunAction(int action)
{
    IViewHost& host = viewHost();
    CActiveMember m;
    if (!host.IsOnDuty() || !CurrentMember(m))
        return;
    if (m.isLocal || host.IsLocalMode()) {
        if (action == 1)
            host.OpenCredit(m.netId);
        else if (action == 2)
            host.OpenReturn(m.netId);
        return;
    }
    const MemberQueryResult q = host.QueryCurrentMember(m.netId);
    if (q.found) {
        if (action == 1)
            host.OpenCredit(m.netId);
        else if (action == 2) {
            // Either source is enough: the query's answer, or the list entry whose id is its own
            // room id.
            if (q.isRoomOwner || m.memberId == m.roomMemberId)
                host.OpenRoom(m.netId);
            else
                host.OpenReturn(m.netId);
        }
        return;
    }
    // The member is removed only when the query gave no id and lastStatus is not negative. With a
    // negative status the row stays and no message appears, so a member is not dropped on such an
    // answer.
    if (q.memberId == 0 && q.lastStatus >= 0) {
        GetMemberList().RemoveMember(m.memberId);
        m_grid->Refresh(true);
        const QString text = formatText(ViewFormat(309), m.netId);
        writeLog(text);
        host.MessageBox(text, nomi::ui::MB_OK | nomi::ui::MB_ICONINFORMATION);
    }
}

void CActiveMemberView::OnDoubleClick()
{
    RunAction(viewHost().OperationAfterDClick());
}

// Returning true keeps the key from the grid, so Enter does not also count as a double click. This
// holds even when RunAction finds nothing to do. For other Enter actions the key goes on to the
// grid.
bool CActiveMemberView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const int action = viewHost().OperationAfterEnter();
            if (action == 1 || action == 2) {
                RunAction(action);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Runs every 3 seconds from the caption timer. The titles are separated by bars, and empty parts
// are skipped because an empty title would match windows that have none. Our own windows are
// closed through the event queue, so that none is destroyed while the list of windows is being
// walked.
void CActiveMemberView::CloseListedWindows()
{
    // The listed titles come lower-cased from the net-bar configuration:
    // a window's title matches whatever its case.
    const QStringList titles = viewHost().KillCaptions().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (titles.isEmpty())
        return;
    // On X11 every program's top-level windows, ours among them, are asked
    // to close through the window manager's protocol.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && nomi::platform::CloseX11WindowsTitled(titles))
        return;
    // Elsewhere (no X11 display) only our own windows can be reached.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && titles.contains(w->windowTitle(), Qt::CaseInsensitive))
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
}
