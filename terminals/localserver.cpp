/*
 * Ties the terminal link together: commands are built into packets, pass through SendPacket to the
 * link's thread and leave through the socket, while received data goes from the socket to the
 * framer and on to the dispatcher. Most commands name a terminal by its index in the terminal
 * list, which AddressOf turns into a term id and IP; a bad index sends nothing. The login state
 * decides whether a packet may leave. A heartbeat doubles as the reconnect attempt when the link
 * is down, and CLinkKeeper repeats it on a timer.
 */
#include "terminals/localserver.h"

#include "platform/toolkit/handover.h"
#include "terminals/activemember.h"
#include "terminals/cashierlinks.h"
#include "terminals/lantorpacket.h"

#include <QCoreApplication>
#include <QThread>

using namespace nomi::terminals;

CLocalServer* CLocalServer::GetInstance()
{
    // The initializer runs once, on the first call. The deletion hangs on aboutToQuit and is
    // connected only if the application object exists by then; the cashier links are removed
    // before the object they refer to is deleted.
    static CLocalServer* instance = [] {
        auto* s = new CLocalServer;
        // Its online-member list and terminals are the cashier's.
        nomi::terminals::InstallCashierLinks(*s);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, [s] {
                nomi::terminals::RemoveCashierLinks(*s);
                delete s;
            });
        return s;
    }();
    return instance;
}

// m_members takes its pointer from m_ownMembers, so m_ownMembers has to stay declared before it in
// the class. The body builds dispatcher, framer and socket in that order because each is given a
// pointer to the one before.
CLocalServer::CLocalServer(QObject* parent)
    : QObject(parent),
      m_ownMembers(std::make_unique<CActiveMemberList>()),
      m_members(m_ownMembers.get())
{
    m_ownMembers->SetLocalServer(this);
    m_dispatcher = std::make_unique<CommandProcessor>(this);
    m_framer = std::make_unique<CBufferProcess>(m_dispatcher.get(), kMaxPacketSize);
    m_socket = std::make_unique<CLinkSocket>(m_framer.get());
    m_logTimer.setSingleShot(true);
    m_captureTimer.setSingleShot(true);
    connect(&m_logTimer, &QTimer::timeout, this, [this] { OnTimer(1); });
    connect(&m_captureTimer, &QTimer::timeout, this, [this] { OnTimer(2); });
}

CLocalServer::~CLocalServer()
{
    // The check thread and the list's database worker use the link: they
    // end first.
    m_ownMembers->Terminate(CThread::kInfinite);
    m_ownMembers->StopDbWorker();
    // Released from the user to the used, the reverse of their construction. Left to the member
    // order, these three would go only after the member and terminal lists had been destroyed.
    m_socket.reset();
    m_framer.reset();
    m_dispatcher.reset();
}

void CLocalServer::SetActiveMemberList(IActiveMemberList* list)
{
    m_members = list ? list : m_ownMembers.get();
}

// False means either that no view is set, in which case nothing is tried, or that the connect is
// still under way.
bool CLocalServer::Connect()
{
    if (!m_view)
        return false;
    const QString address = neighbours().netBar->LocalServerAddress();
    const quint16 port = neighbours().netBar->LocalServerPort();
    writeLog(QStringLiteral("ServerIP:%1, ServerPort:%2").arg(address).arg(port));
    return m_socket->Connect(address, port);
}

bool CLocalServer::SendHeartbeat()
{
    if (!m_socket->IsConnected()) {
        // A refused login counts as success here: no reconnect is tried, and CLinkKeeper does not
        // refresh the view on each tick.
        if (m_loginState == Refused)
            return true;
        return Connect();
    }
    SendPacket(lantor::Heartbeat(), false);
    return true;
}

bool CLocalServer::IsConnected() const
{
    return m_socket && m_socket->IsConnected();
}

void CLocalServer::SendPacket(const QByteArray& packet, bool onlyWhenLoggedIn)
{
    // The packet is captured by value because the send may run after the caller has returned. The
    // login state is tested in SendNow, so what counts is the state at the time of sending, not at
    // the time of the call.
    nomi::platform::PostToThreadOf(this, [this, packet, onlyWhenLoggedIn] { SendNow(packet, onlyWhenLoggedIn); });
}

void CLocalServer::SendNow(const QByteArray& packet, bool onlyWhenLoggedIn)
{
    if (onlyWhenLoggedIn && m_loginState != LoggedIn)
        return;
    m_socket->Send(packet);
}

void CLocalServer::OnTimer(int id)
{
    writeLog(QStringLiteral("CLocalServer::OnTimer"));
    if (id == 1)
        m_dispatcher->SetLogWait(false);
    else if (id == 2)
        m_dispatcher->SetCaptureWait(false);
}

// Fills address only when the index is good. SendBundleTimeNotice passes the result of its member
// search straight in and relies on this test when the member is at no terminal.
bool CLocalServer::AddressOf(int index, TerminalAddress& address) const
{
    if (m_terminals.IsBadIndex(index))
        return false;
    const CComputerInfo& t = m_terminals.GetAt(index);
    address = {t.GetTermId(), t.GetIP()};
    return true;
}

// ---- commands ----

void CLocalServer::SendLogin()
{
    // Sent without the login condition, since a login has to go out while the state is still
    // something other than LoggedIn.
    const ICashierSettings* settings = neighbours().cashier;
    SendPacket(lantor::Login(settings->LocalServerCredential(), settings->ProductVersion()), false);
}

void CLocalServer::SendRegister() { SendPacket(lantor::Register(), true); }
void CLocalServer::SendRequestTerminals() { SendPacket(lantor::RequestTerminals(), true); }
void CLocalServer::SendRequestPCClasses() { SendPacket(lantor::RequestPCClasses(), true); }
void CLocalServer::SendConfigChanged() { SendPacket(lantor::ConfigChanged(), true); }

void CLocalServer::SendNoticeRequest(int value)
{
    writeLog(value == 0 ? QStringLiteral("发送获取通告的请求") : QStringLiteral("发送通告签收成功"));
    SendPacket(lantor::NoticeRequest(value), false);
}

void CLocalServer::SendVolumeAll(int volume)
{
    SendPacket(lantor::Volume(nullptr, volume), true);
}

void CLocalServer::SendVolume(int index, int volume)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::Volume(&a, volume), true);
}

void CLocalServer::SendRefreshTerminal(int index)
{
    if (!m_terminals.IsBadIndex(index))
        SendPacket(lantor::RefreshTerminal(m_terminals.GetAt(index).GetTermId()), true);
}

void CLocalServer::SendRefreshUserTerminal(int index)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::RefreshUserTerminal(a), true);
}

void CLocalServer::SendCaptureScreen(int index)
{
    TerminalAddress a;
    if (!AddressOf(index, a))
        return;
    // The wait is set before the packet is sent, so an answer cannot arrive ahead of it. The
    // single-shot timer ends the wait after m_waitPeriod, 10000 ms by default, and a second
    // request restarts that period.
    m_dispatcher->SetCaptureWait(true, a.termId);
    m_captureTimer.start(m_waitPeriod);
    SendPacket(lantor::CaptureScreen(a), true);
}

void CLocalServer::SendUploadLog(int index)
{
    TerminalAddress a;
    if (!AddressOf(index, a))
        return;
    // The same sequence as for a screen capture, with its own wait and timer, so both requests can
    // be pending at once.
    m_dispatcher->SetLogWait(true, a.termId);
    m_logTimer.start(m_waitPeriod);
    SendPacket(lantor::UploadLog(a), true);
}

void CLocalServer::SendShutdown(int index, bool restart)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::Shutdown(a, restart), true);
}

void CLocalServer::SendPowerOn(int index)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::PowerOn(a), true);
}

void CLocalServer::SendBroadcastMessage(int pcClass, const QString& text)
{
    SendPacket(lantor::BroadcastMessage(pcClass, text, currentTime(), neighbours().cashier->CashRegisterId()), true);
}

void CLocalServer::SendTerminalMessage(int index, const QString& text)
{
    TerminalAddress a;
    if (!AddressOf(index, a))
        return;
    const CComputerInfo& t = m_terminals.GetAt(index);
    // Logged before the in-use test, so the log also holds texts that were not sent because nobody
    // uses the terminal.
    writeLog(text);
    if (!t.IsInUse())
        return;
    SendPacket(lantor::TerminalMessage(a, t.GetMemberId(), text, currentTime(),
                                       neighbours().cashier->CashRegisterId()),
               true);
}

void CLocalServer::SendForceCheckOutMessage(int index, const QString& text)
{
    TerminalAddress a;
    if (!AddressOf(index, a) || !m_terminals.GetAt(index).IsInUse())
        return;
    SendPacket(lantor::TerminalMessage(a, m_terminals.GetAt(index).GetMemberId(), text, currentTime(),
                                       neighbours().cashier->CashRegisterId(), 999),
               true);
}

void CLocalServer::SendMessageToMember(int memberId, const QString& text)
{
    const int index = m_terminals.FindByMemberId(memberId);
    if (index >= 0)
        SendTerminalMessage(index, text);
}

void CLocalServer::SendLogoff(int index, int memberId, int mode)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::Logoff(a, memberId, mode), true);
}

void CLocalServer::SendLogoffAll()
{
    // Goes through every terminal in the list, in use or not, with whatever member id its entry
    // holds.
    for (int i = 0; i < m_terminals.GetCount(); ++i)
        SendLogoff(i, m_terminals.GetAt(i).GetMemberId(), 0);
}

void CLocalServer::SendBundleTimeNotice(int memberId, int value)
{
    TerminalAddress a;
    if (AddressOf(m_terminals.FindByMemberId(memberId), a))
        SendPacket(lantor::BundleTimeNotice(a, value), true);
}

void CLocalServer::SendCheckInNotice(int index)
{
    TerminalAddress a;
    if (AddressOf(index, a))
        SendPacket(lantor::CheckInNotice(a), true);
}

void CLocalServer::SendUnlock(int index, const QString& password)
{
    TerminalAddress a;
    // The login state is tested here, at the call, so SendNow is told not to test it again.
    if (m_loginState != LoggedIn || !AddressOf(index, a))
        return;
    SendPacket(lantor::Unlock(a, password), false);
}

// Takes the term id and IP from the caller instead of a list index, so the terminal need not be in
// the list, and is sent whatever the login state.
void CLocalServer::SendRealNameLogout(const QString& termId, const QString& ip, int memberId)
{
    writeLog(QStringLiteral("发送实名下机信息,TermID=%1,IP=%2,MemberID=%3").arg(termId, ip).arg(memberId));
    SendPacket(lantor::RealNameLogout(termId, ip, memberId), false);
}

// ---- work on the link's thread ----

bool nomi::terminals::RunOnLinkThread(CLocalServer* server, std::function<void()> work, int waitMs,
                                      const std::function<bool()>& stopRequested)
{
    // On the link's own thread the work runs directly; queueing it and then waiting would block
    // the very thread that has to run it.
    if (QThread::currentThread() == server->thread()) {
        work();
        return true;
    }
    // Without a wait the result is false although the work is queued and will run later, so the
    // work must not refer to the caller's local variables.
    if (waitMs <= 0) {
        nomi::platform::PostToThreadOf(server, std::move(work));
        return false;
    }
    nomi::platform::HandOverLimits limits;
    limits.wait = std::chrono::milliseconds(waitMs);
    limits.stopRequested = stopRequested;
    return nomi::platform::RunOnThreadOf(server, std::move(work), limits) == nomi::platform::HandOverResult::Ran;
}

// ---- CLinkKeeper ----

CLinkKeeper::CLinkKeeper(CLocalServer* server, int periodMs, QObject* parent)
    : QObject(parent), m_server(server)
{
    m_timer.setInterval(periodMs);
    connect(&m_timer, &QTimer::timeout, this, &CLinkKeeper::Tick);
}

void CLinkKeeper::Start() { m_timer.start(); }
void CLinkKeeper::Stop() { m_timer.stop(); }

void CLinkKeeper::Tick()
{
    // False comes from a connect attempt that has not succeeded yet, so the view is refreshed on
    // each such tick until the link is up.
    if (!m_server->SendHeartbeat())
        if (ITerminalView* view = m_server->GetView())
            view->RefreshView(false);
}
