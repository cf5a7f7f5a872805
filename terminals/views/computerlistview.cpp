/*
 * Hosts the terminal grid and carries out the cashier's commands on its terminals. A right click
 * stores the current and the selected terminals by id and IP; IsCommandEnabled and OnCommand then
 * look them up again, because list indexes may shift while a menu or dialog is open. Changes of
 * the list reach the grid through RefreshView, and the status bar follows once they are applied.
 * Messages from client machines end up as popups, spoken prompts or forwarded point-card requests,
 * and are saved and listed in the output bar. A separate receiver passes news of sold point cards
 * on to the member.
 */
#include "terminals/views/computerlistview.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>

#include "platform/text/codepage.h"
#include "terminals/activemember.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/views/computergrid.h"
#include "terminals/views/shortmsg.h"
#include "terminals/views/viewhost.h"
#include "center/cashier/cashierneighbours.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "ui/base/wintypes.h"
#include "ui/msgbox/msgpopupwindow.h"
#include "platform/datax/datax.h"

using namespace nomi::terminals;
using nomi::util::formatText;

// The name under which the receiver is created; a sender has to use the same text to reach it.
const char* const CComputerListView::kPointCardChannel = "VekPcp-0ED70A77-233A-43c0-9490-962283436DF5";

CComputerListView::CComputerListView(CLocalServer* server, QWidget* parent)
    : QWidget(parent), m_server(server), m_grid(new CComputerGridCtrl(&server->GetComputerList(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // With this policy the grid leaves context menu events to its parent, so they arrive in this
    // view's contextMenuEvent.
    m_grid->setContextMenuPolicy(Qt::NoContextMenu);
    m_server->SetView(this);
    // Queued, so the handlers run after the grid has finished its own mouse handling; they may
    // open windows.
    connect(m_grid, &CMoneySortGridCtrl::leftButtonUp, this, &CComputerListView::OnLeftButtonUp,
            Qt::QueuedConnection);
    connect(m_grid, &CMoneySortGridCtrl::doubleClicked, this, &CComputerListView::OnDoubleClick,
            Qt::QueuedConnection);
    // A partial refresh is applied later than it is requested, so the status bar waits for this
    // signal to count the new state.
    connect(m_grid, &CMoneySortGridCtrl::pendingApplied, this, &CComputerListView::UpdateStatusBar);

    m_linkTimer.setInterval(10000);
    connect(&m_linkTimer, &QTimer::timeout, this, &CComputerListView::OnLinkTimer);
    m_linkTimer.start();

    m_receiver = std::make_unique<CDataXCallbackReceiver>(
        [this](int, int nMsg, int nParam1, int, const char* data, quint32 length) {
            return OnPointCardSold(nMsg, nParam1, data, length);
        });
    // A channel that cannot be created is logged and the receiver dropped; the rest of the view
    // works without it.
    if (!m_receiver->Create(QString::fromLatin1(kPointCardChannel), 4096, 10000)) {
        writeLog(QStringLiteral("CComputerListView-创建进程间通信对象失败"));
        m_receiver.reset();
    }
}

CComputerListView::~CComputerListView()
{
    // Another view may have registered with the server in the meantime; its registration must not
    // be cleared.
    if (m_server->GetView() == this)
        m_server->SetView(nullptr);
}

// Runs every 10 s. A heartbeat that could not be sent posts a refresh, and with it the status bar
// gets a chance to show the lost link.
void CComputerListView::OnLinkTimer()
{
    if (!m_server->SendHeartbeat())
        RefreshView(false);
}

// Only a full refresh is finished when Refresh returns, so only then is the status bar updated
// directly. After a partial one, pendingApplied does it.
void CComputerListView::RefreshView(bool full)
{
    m_grid->Refresh(full);
    if (full)
        UpdateStatusBar();
}

void CComputerListView::Flush()
{
    m_grid->Flush();
}

void CComputerListView::UpdateStatusBar()
{
    // The status bar's text is made again only when what it says changed:
    // the link, the counts or the text's wording (another language), for
    // the host that shows it. A status report mostly changes none of them.
    StatusLine line;
    line.host = &viewHost();
    line.connected = m_server->IsConnected();
    if (line.connected) {
        m_server->GetComputerList().GetCounts(line.counts);
        line.wording = ViewFormat(179);
    } else {
        line.wording.text = ViewText(180);
    }
    // The flag lets the first call through even if the line equals a default-constructed one.
    if (m_statusShown && line == m_statusLine)
        return;
    m_statusLine = line;
    m_statusShown = true;
    QString text;
    if (line.connected) {
        const CComputerList::Counts& c = line.counts;
        // An empty list counts as 1 here, which gives shares of 0 and avoids a division by zero.
        // With 12 terminals, 3 of them online, the share is 3 * 100.0 / 12 = 25.0.
        const double total = c.total == 0 ? 1.0 : double(c.total);
        const auto share = [total](int n) { return n * 100.0 / total; };
        text = formatText(line.wording, c.total, c.online, share(c.online), c.locked, share(c.locked),
                          c.maintenance, share(c.maintenance), c.suspicious, share(c.suspicious), c.ordinaryUsers,
                          share(c.ordinaryUsers), c.memberUsers, share(c.memberUsers), c.bundleUsers,
                          share(c.bundleUsers));
    } else {
        text = line.wording.text;
    }
    line.host->SetStatusText(text);
}

// The list finds the terminal and the grid its row, so the grid is flushed first to make both
// agree. A terminal that the list knows but the grid does not show, such as one in a hidden area,
// gives false.
bool CComputerListView::FindAndSelect(int mode, const QString& text)
{
    Flush();
    const int index = m_server->GetComputerList().FindByText(mode, text);
    if (index < 0)
        return false;
    const int row = m_grid->Model()->FindRowByData(index);
    if (row < 0)
        return false;
    m_grid->scrollTo(m_grid->Model()->index(row, 0));
    m_grid->SetCurrentRow(row);
    // A second search within the 200 ms replaces the waiting timer, so at most one is running and
    // its id is the one in m_focusTimer.
    if (m_focusTimer)
        killTimer(m_focusTimer);
    m_focusTimer = startTimer(200);
    return true;
}

void CComputerListView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_focusTimer) {
        // Qt timers repeat, so this one is killed at its first tick to set the focus once. The
        // value 0 stands for no timer.
        killTimer(m_focusTimer);
        m_focusTimer = 0;
        setFocus();
    }
}

// The index comes from the row's data, not from the row number, because sorting separates the two.
// It is checked against the list, which may have changed since the row was made.
int CComputerListView::CurrentIndex() const
{
    const int row = m_grid->CurrentRow();
    if (row < 0)
        return -1;
    const int index = m_grid->GetRowData(row);
    return m_server->GetComputerList().IsBadIndex(index) ? -1 : index;
}

// Reads the row that is current now, for clicks and double clicks. Menu commands use Current
// instead, which keeps to the terminal the menu was opened on.
bool CComputerListView::GetSelectedTerminal(CComputerInfo& out) const
{
    const int index = CurrentIndex();
    if (index < 0)
        return false;
    out = m_server->GetComputerList().GetAt(index);
    return true;
}

// Looks up the terminal remembered by PrepareContextMenu and copies its present state. It gives
// false if no menu has stored one yet or if the terminal has left the list.
bool CComputerListView::Current(CComputerInfo& out) const
{
    const CComputerList& list = m_server->GetComputerList();
    const int index = list.FindByKey(m_current.termId, m_current.ip);
    if (m_current.termId.isEmpty() && m_current.ip.isEmpty())
        return false;
    if (index < 0)
        return false;
    out = list.GetAt(index);
    return true;
}

// The indexes hold only for the list as it is now, so call this right before using them and not
// before a dialog. Terminals that have left the list are dropped.
QList<int> CComputerListView::ResolveSelected() const
{
    QList<int> indexes;
    for (const TerminalKey& k : m_selected) {
        const int i = m_server->GetComputerList().FindByKey(k.termId, k.ip);
        if (i >= 0)
            indexes << i;
    }
    return indexes;
}

// Builds the terminal menu if there is a current row, wherever the click was. Without one, a click
// in the header strip gives the column menu, and one elsewhere gives null. The caller owns the
// menu.
QMenu* CComputerListView::PrepareContextMenu(const QPoint& gridPoint)
{
    const int index = CurrentIndex();
    if (index >= 0) {
        const CComputerList& list = m_server->GetComputerList();
        m_selected.clear();
        for (int row : m_grid->SelectedRows()) {
            const int i = m_grid->GetRowData(row);
            if (!list.IsBadIndex(i))
                m_selected.append({list.GetAt(i).GetTermId(), list.GetAt(i).GetIP()});
        }
        // Must be set before the actions are enabled below, because IsCommandEnabled judges the
        // terminal stored here.
        m_current = {list.GetAt(index).GetTermId(), list.GetAt(index).GetIP()};
        OnLeftButtonUp();

        auto* menu = new QMenu(this);
        AddCommand(menu, QStringLiteral("充值(&A)"), ID_CREDIT);
        AddCommand(menu, QStringLiteral("结账(&P)"), ID_CHECKOUT);
        AddCommand(menu, QStringLiteral("包时(&B)"), ID_BUNDLETIME);
        AddCommand(menu, QStringLiteral("换机(&C)"), ID_CHANGE_TERMINAL);
        AddCommand(menu, QStringLiteral("发送消息(&M)"), ID_SEND_MESSAGE);
        menu->addSeparator();
        QMenu* remote = menu->addMenu(ViewText(406));
        AddCommand(remote, QStringLiteral("解屏维护(&U)"), ID_UNLOCK);
        AddCommand(remote, QStringLiteral("终端截屏(&S)"), ID_CAPTURE);
        AddCommand(remote, QStringLiteral("上传日志(&L)"), ID_UPLOAD_LOG);
        QMenu* volume = remote->addMenu(ViewText(622));
        // The id carries the level: ID_VOLUME_FIRST + 7 means 70 % and gets the key 7. At 100 %
        // the digit would be the two-character 10, so M is used; OnCommand turns the id back into
        // a percentage the same way.
        for (int id = ID_VOLUME_FIRST; id <= ID_VOLUME_LAST; ++id) {
            const int percent = (id - ID_VOLUME_FIRST) * 10;
            const QString key = percent == 100 ? QStringLiteral("M") : QString::number(percent / 10);
            AddCommand(volume, QStringLiteral("%1% (&%2)").arg(percent).arg(key), id);
        }
        remote->addSeparator();
        AddCommand(remote, QStringLiteral("关机(&F)"), ID_SHUTDOWN);
        AddCommand(remote, QStringLiteral("重启(&R)"), ID_RESTART);
        AddCommand(remote, QStringLiteral("开机(&O)"), ID_POWER_ON);
        menu->addSeparator();
        AddCommand(menu, QStringLiteral("在线购物(&S)"), ID_ONLINE_SHOPPING);
        AddCommand(menu, QStringLiteral("消费记录(&U)"), ID_CONSUME_RECORDS);
        AddCommand(menu, QStringLiteral("终端消费查询(&T)"), ID_TERMINAL_CONSUME);
        menu->addSeparator();
        AddCommand(menu, QStringLiteral("仅刷新此终端(&E)"), ID_REFRESH_THIS);
        AddCommand(menu, QStringLiteral("刷新(&R)"), ID_REFRESH);
        // Goes down into submenus and sets their commands one by one; the entry that opens a
        // submenu is left as it is.
        const std::function<void(QMenu*)> enable = [&](QMenu* m) {
            for (QAction* a : m->actions()) {
                if (a->menu())
                    enable(a->menu());
                else if (!a->isSeparator())
                    a->setEnabled(IsCommandEnabled(a->data().toInt()));
            }
        };
        enable(menu);
        return menu;
    }
    if (gridPoint.y() >= 0 && gridPoint.y() < kHeaderStrip) {
        auto* menu = new QMenu(this);
        for (int c = 0; c < m_grid->Model()->columnCount(); ++c) {
            // The column number is packed into the command id, and OnCommand subtracts
            // ID_COLUMN_FIRST to get it back. A check mark means the column is visible.
            QAction* a = AddCommand(menu, m_grid->Model()->Headings().value(c), ID_COLUMN_FIRST + c);
            a->setCheckable(true);
            a->setChecked(!m_grid->isColumnHidden(c));
        }
        menu->addSeparator();
        AddCommand(menu, QStringLiteral("设置(&S)..."), ID_SETTINGS)->setEnabled(IsCommandEnabled(ID_SETTINGS));
        return menu;
    }
    return nullptr;
}

void CComputerListView::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint gridPoint = m_grid->mapFrom(this, event->pos());
    // The chosen action belongs to the menu, so the menu has to live until its id has been read. A
    // menu closed without a choice gives null and runs nothing.
    std::unique_ptr<QMenu> menu(PrepareContextMenu(gridPoint));
    if (!menu)
        return;
    if (QAction* chosen = menu->exec(event->globalPos()))
        OnCommand(chosen->data().toInt());
}

// Serves both to grey out menu entries and as the gate in OnCommand. Commands that need no
// terminal are settled first; the rest depend on the remembered terminal's state now. An id
// without a case of its own is disabled.
bool CComputerListView::IsCommandEnabled(int id) const
{
    IViewHost& host = viewHost();
    if (id >= ID_VOLUME_FIRST && id <= ID_VOLUME_LAST)
        return true;
    if (id >= ID_COLUMN_FIRST && id <= ID_COLUMN_LAST)
        return true;
    switch (id) {
    case ID_REFRESH:
    case ID_REFRESH_THIS:
        return true;
    case ID_SETTINGS:
        return !host.IsLocalMode() && host.IsOnDuty() && host.HasRight(QStringLiteral("NOMIP_CONFIG"));
    case ID_TERMINAL_CONSUME:
        return !host.IsLocalMode() && host.HasRight(QStringLiteral("NOMIP_TERMCONSUME"));
    default:
        break;
    }
    CComputerInfo t;
    const bool has = Current(t);
    // Allowed without a current terminal, since the message dialog can be opened with no targets;
    // only a terminal in status Suspicious blocks it.
    if (id == ID_SEND_MESSAGE)
        return !has || t.GetStatus() != CComputerInfo::Suspicious;
    if (!has)
        return false;
    const int status = t.GetStatus();
    switch (id) {
    case ID_CREDIT: {
        if (!host.IsOnDuty() || !host.HasRight(QStringLiteral("NOMIP_CREDIT")) || !t.IsInUse())
            return false;
        if (!host.IsLocalMode())
            return true;
        // In local mode a credit also needs the terminal's member in the online-member list, under
        // the same net id and marked as local. A member listed under another net id does not
        // count.
        CActiveMember m;
        return m_server->GetActiveMemberList().FindByMemberId(t.GetMemberId(), m) && m.netId == t.GetNetIdText()
               && m.isLocal != 0;
    }
    case ID_CHECKOUT:
        return host.IsOnDuty() && host.HasRight(QStringLiteral("NOMIP_CREDIT")) && t.GetMemberId() != 0;
    case ID_BUNDLETIME:
        return !host.IsLocalMode() && host.IsOnDuty() && host.HasRight(QStringLiteral("NOMIP_BUNDLETIME"))
               && t.IsInUse();
    case ID_CHANGE_TERMINAL:
        // A terminal that is off qualifies, and so does one in use unless it is suspended.
        return host.IsOnDuty() && host.HasRight(QStringLiteral("NOMIP_UNUSUAL"))
               && (status == CComputerInfo::Off || (t.IsInUse() && status != CComputerInfo::Suspended));
    case ID_UNLOCK:
        return status == CComputerInfo::Locked;
    case ID_CAPTURE:
    case ID_UPLOAD_LOG:
    case ID_SHUTDOWN:
    case ID_RESTART:
        return t.IsRunning();
    case ID_POWER_ON:
        return !t.IsRunning() && status != CComputerInfo::Suspicious;
    case ID_ONLINE_SHOPPING:
        return !host.IsLocalMode() && status == CComputerInfo::UserOnline;
    case ID_CONSUME_RECORDS:
        return !host.IsLocalMode() && host.HasRight(QStringLiteral("NOMIP_CONSUMELIST")) && t.HasMember();
    default:
        return false;
    }
}

// The menu was enabled for the current terminal alone, while the selection may be mixed, so the
// state is tested again for each one. A restart with two running terminals and one that is off
// sends two requests.
void CComputerListView::SendToSelected(int id)
{
    const CComputerList& list = m_server->GetComputerList();
    for (int i : ResolveSelected()) {
        const CComputerInfo& t = list.GetAt(i);
        if (id == ID_SHUTDOWN && t.IsRunning())
            m_server->SendShutdown(i, false);
        else if (id == ID_RESTART && t.IsRunning())
            m_server->SendShutdown(i, true);
        else if (id == ID_POWER_ON && !t.IsRunning())
            m_server->SendPowerOn(i);
    }
}

void CComputerListView::OnCommand(int id)
{
    // Checked again because rights, duty or the terminal may have changed while the menu was open.
    if (!IsCommandEnabled(id))
        return;
    IViewHost& host = viewHost();
    if (id >= ID_COLUMN_FIRST && id <= ID_COLUMN_LAST) {
        const int column = id - ID_COLUMN_FIRST;
        if (column < m_grid->Model()->columnCount())
            m_grid->setColumnHidden(column, !m_grid->isColumnHidden(column));
        m_grid->AdjustLayout();
        return;
    }
    if (id == ID_SETTINGS) {
        host.OpenCashierSettings();
        return;
    }
    if (id == ID_REFRESH) {
        // In local mode the time is not synchronised. Otherwise a result of -1 ends the command
        // before the terminals are requested.
        if (!host.IsLocalMode() && host.SyncCenterTime() == -1)
            return;
        m_server->SendRequestTerminals();
        return;
    }
    // Handled before the lookup of the current terminal, which it does not need. The targets are
    // the terminals stored when the menu was opened.
    if (id == ID_SEND_MESSAGE) {
        CShortMsgDlg dialog(m_server, this);
        dialog.SetTargetMode(0);
        for (const TerminalKey& k : m_selected)
            dialog.AddTarget(k.termId, k.ip);
        dialog.DoModal();
        return;
    }
    CComputerInfo t;
    if (!Current(t))
        return;
    // The senders below take a list index, so the copy's id and IP are turned into one just before
    // use.
    const CComputerList& list = m_server->GetComputerList();
    const int index = list.FindByKey(t.GetTermId(), t.GetIP());
    if (id >= ID_VOLUME_FIRST && id <= ID_VOLUME_LAST) {
        m_server->SendVolume(index, (id - ID_VOLUME_FIRST) * 10);
        return;
    }
    switch (id) {
    case ID_CREDIT:
        if (!t.GetNetIdText().isEmpty() && (t.IsInUse() || t.GetStatus() == CComputerInfo::Off))
            host.OpenCredit(t.GetNetIdText());
        break;
    case ID_CHECKOUT: {
        CActiveMember m;
        // The account to check out comes from the online-member list, not from the terminal's own
        // net id. If the member is no longer listed, the cashier gets a message instead of the
        // return window.
        if (m_server->GetActiveMemberList().FindByMemberId(t.GetMemberId(), m))
            host.OpenReturn(m.netId);
        else
            host.MessageBox(formatText(LoadFormat(9403, QStringLiteral("终端 %s 的用户不在在线用户列表中（可能已经结账），"
                                                                       "无法在这里结账。请刷新用户视图后再试，"
                                                                       "或在“充值退款”中按账号结账。")),
                                       t.GetTermId()),
                            nomi::ui::MB_OK | nomi::ui::MB_ICONINFORMATION);
        break;
    }
    case ID_BUNDLETIME:
        host.OpenBundleTime(t.GetNetIdText(), false);
        break;
    case ID_CHANGE_TERMINAL:
        host.OpenCheckIn(t.GetNetIdText(), true);
        break;
    case ID_UNLOCK: {
        CUnlockScreenDlg dialog(this);
        if (dialog.DoModal() != 1)
            break;
        // Resolved after the dialog has closed, since terminals may have changed while it was
        // open. The one password goes to those of the selection that are still locked.
        for (int i : ResolveSelected())
            if (list.GetAt(i).GetStatus() == CComputerInfo::Locked)
                m_server->SendUnlock(i, dialog.GetPassword());
        break;
    }
    case ID_CAPTURE:
        m_server->SendCaptureScreen(index);
        break;
    case ID_UPLOAD_LOG:
        m_server->SendUploadLog(index);
        break;
    case ID_SHUTDOWN:
    case ID_RESTART:
    case ID_POWER_ON:
        SendToSelected(id);
        break;
    case ID_ONLINE_SHOPPING:
        if (t.GetStatus() == CComputerInfo::UserOnline)
            host.OpenOnlineShopping(t.GetNetIdText(), t.GetTermId());
        break;
    case ID_CONSUME_RECORDS: {
        CActiveMember m;
        if (m_server->GetActiveMemberList().FindByMemberId(t.GetMemberId(), m))
            ShowConsumeRecordsOf(m);
        break;
    }
    case ID_TERMINAL_CONSUME:
        host.TerminalConsumeQuery(t.GetTermId());
        break;
    case ID_REFRESH_THIS:
        // A terminal in use is asked through the user request, another one through the plain
        // terminal request.
        if (t.IsInUse())
            m_server->SendRefreshUserTerminal(index);
        else
            m_server->SendRefreshTerminal(index);
        break;
    default:
        break;
    }
}

void CComputerListView::OnLeftButtonUp()
{
    CComputerInfo t;
    if (GetSelectedTerminal(t))
        viewHost().ShowTerminalInTaskPane(t);
}

// Does not pass through IsCommandEnabled, so duty and right are checked here. It needs a net id,
// and a terminal that is off qualifies as well as one in use.
void CComputerListView::OnDoubleClick()
{
    IViewHost& host = viewHost();
    CComputerInfo t;
    if (!host.IsOnDuty() || !host.HasRight(QStringLiteral("NOMIP_CREDIT")) || !GetSelectedTerminal(t))
        return;
    if (!t.GetNetIdText().isEmpty() && (t.IsInUse() || t.GetStatus() == CComputerInfo::Off))
        host.OpenReturn(t.GetNetIdText());
}

// Builds the address for a point-card request, or returns an empty text if the request does not
// lead to the centre's host. The base itself must be an http or https address with a host.
QString CComputerListView::MakePointCardUrl(const QString& requested, const QString& centerBase,
                                            const QString& termId, const QString& userName)
{
    const QUrl base(centerBase, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty()
        || (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")))
        return {};
    QString url;
    const QString trimmed = requested.trimmed();
    // One leading slash marks a path on the centre. Two slashes would name a host, so such a text
    // goes to the branch below, where it fails for want of a scheme.
    if (trimmed.startsWith(QLatin1Char('/')) && !trimmed.startsWith(QLatin1String("//"))) {
        QString root = centerBase;
        // Trailing slashes of the base are cut, because the path brings its own; otherwise the two
        // would double up.
        while (root.endsWith(QLatin1Char('/')))
            root.chop(1);
        url = root + trimmed;
    } else {
        const QUrl given(trimmed, QUrl::StrictMode);
        // A full address must use http or https, name the centre's host in whatever case, and
        // carry no user name or password before the host.
        if (!given.isValid() || (given.scheme() != QLatin1String("http") && given.scheme() != QLatin1String("https"))
            || given.host().compare(base.host(), Qt::CaseInsensitive) != 0 || !given.userInfo().isEmpty())
            return {};
        url = trimmed;
    }
    if (!QUrl(url, QUrl::StrictMode).isValid())
        return {};
    // The values travel in the code page of the café's system.
    const auto encode = [](const QString& v) {
        // Percent encoding keeps characters such as '&' in a name from starting a new parameter:
        // '&' becomes %26.
        return QString::fromLatin1(nomi::platform::toAnsi(v).toPercentEncoding());
    };
    // A request that already has a query is extended: "/card?x=1" for terminal A01 becomes
    // "/card?x=1&TermId=A01", while "/card" gets "?TermId=A01".
    url += url.contains(QLatin1Char('?')) ? QStringLiteral("&TermId=") : QStringLiteral("?TermId=");
    url += encode(termId);
    url += QStringLiteral("&UserName=") + encode(userName);
    return url;
}

// The text is tested first: the prefix p-vekparam makes it a point-card request whatever its kind.
// Other messages get a popup unless the kind is 2, which may be spoken instead. Whichever branch
// ran, the message is then saved and listed.
void CComputerListView::OnClientMessage(const ClientMessageRecord& record)
{
    IViewHost& host = viewHost();
    const QString text = record.text;
    const qint32 kind = readInt32(record.raw.constData(), int(record.raw.size()), 314);
    const int bar = text.indexOf(QLatin1Char('|'));
    if (bar >= 1 && text.left(bar).compare(QLatin1String("p-vekparam"), Qt::CaseInsensitive) == 0) {
        CActiveMember member;
        const QString name = m_server->GetActiveMemberList().FindByMemberId(record.memberId, member)
                                 ? member.GetDisplayName(false)
                                 : QStringLiteral("未知姓名");
        // The prefix has 10 characters and the bar follows it, so the requested address begins at
        // position 11.
        const QString url = MakePointCardUrl(text.mid(11), host.CenterBaseUrl(), record.termId, name);
        if (url.isEmpty()) {
            writeLog(QStringLiteral("客户端请求购买点卡的地址不在中心服务器上,已拒绝:%1").arg(text.mid(11)));
        } else {
            writeLog(QStringLiteral("客户端请求购买点卡,URL=%1").arg(url));
            host.ForwardPointCardRequest(url);
        }
    } else if (kind != 2) {
        const QString ip = record.ip.trimmed();
        const QString termId = record.termId.trimmed();
        CBCGPPopupWndParams params;
        QString caption;
        if (ip.isEmpty()) {
            caption = ViewText(160);
            params.m_nURLCmdID = 10000;
            params.m_strText = text;
        } else {
            caption = ViewText(159);
            params.m_nURLCmdID = nomi::ui::UINT(m_server->GetComputerList().FindByKey(termId, ip));
            params.m_strText = formatText(ViewFormat(158), termId, ip) + text;
        }
        auto* popup = new CMsgPopupWindow();
        popup->setWindowTitle(caption);
        // A closing time of 0 is set when the host does not want messages to hide by themselves.
        if (!host.MsgAutoHide())
            popup->SetAutoCloseTime(0);
        QPoint where(-1, -1);
        if (host.MsgLeftBottom()) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                // QRect::bottom() is top + height - 1. For an available area 1040 pixels high that
                // starts at 0, the popup is placed at y = 1039 - 150 = 889.
                const QRect area = screen->availableGeometry();
                where = QPoint(area.left(), area.bottom() - 150);
            }
        }
        popup->Create(this, params, nullptr, where);
        m_lastPopup = popup;
    }

    CClientShortMsgInfo row;
    row.id = readInt32(record.raw.constData(), int(record.raw.size()), 0);
    row.msgType = kind;
    row.memberId = record.memberId;
    row.ip = record.ip.trimmed();
    row.termId = record.termId.trimmed();
    row.msgBody = text;
    row.sendTime = record.time;
    if (kind == 2) {
        const QDateTime now = currentTime();
        // At least 10 s lie between two prompts, counted over all terminals together. After one at
        // 0 s, a message at 4 s stays silent and does not move the limit, so one at 10 s is
        // spoken.
        if (host.ReminderBalance()
            && (!m_lastLowBalancePrompt.isValid() || m_lastLowBalancePrompt.msecsTo(now) >= 10000)) {
            m_lastLowBalancePrompt = now;
            host.SpeakLowBalance(row.msgBody);
        }
        // Replaced only after the prompt has had the original text; the saved record and the
        // output bar get this fixed wording.
        row.msgBody = ViewText(546);
    }
    host.SaveClientMessage(row);
    nomi::center::cashierNeighbours().outputBar->AddClientMessage(row.sendTime, row.termId, row.msgBody);
}

// Passes the sale text on to the member whose id is nParam1. Messages other than 1 are ignored,
// and the result is 0 either way.
int CComputerListView::OnPointCardSold(int nMsg, int nParam1, const char* data, quint32 length)
{
    if (nMsg != 1)
        return 0;
    char buffer[1024] = {};
    // At most 1023 bytes are copied into the zeroed buffer, so a terminating zero remains; of 2000
    // bytes the last 977 are dropped. The text also ends at the first zero byte in the data.
    std::memcpy(buffer, data, std::min<quint32>(length, 1023));
    const QString text = nomi::platform::fromAnsi(QByteArray(buffer));
    m_server->SendMessageToMember(nParam1, text);
    writeLog(QStringLiteral("发送点卡销售成功的消息给客户端,MemberID=%1,msg=%2").arg(nParam1).arg(text));
    return 0;
}
