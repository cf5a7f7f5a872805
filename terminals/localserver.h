#pragma once
// CLocalServer: the link to the café's terminal server (Lantor). Owns the
// connection, the framer and the dispatcher, the login state, the terminal
// list, and reaches the online-member list and the views. Lives on the GUI
// thread; SendPacket may be called from any thread.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/commandprocessor.h"
#include "terminals/computerlist.h"
#include "terminals/lantorcommands.h"
#include "terminals/linksocket.h"
#include "terminals/neighbours.h"

class CLocalServer : public QObject {
    Q_OBJECT
public:
    enum LoginState { NotLoggedIn = 0, LoggedIn = 1, Refused = -1 };

    // The process's link, created on first use.
    static CLocalServer* GetInstance();

    explicit CLocalServer(QObject* parent = nullptr);
    ~CLocalServer() override;

    bool Connect();
    bool SendHeartbeat();
    bool IsConnected() const;
    // Queues one whole packet; dropped when onlyWhenLoggedIn and the login
    // state is not 1. From another thread the send is handed to the GUI
    // thread, so it never interleaves with the GUI thread's sends.
    void SendPacket(const QByteArray& packet, bool onlyWhenLoggedIn);

    void SetView(nomi::terminals::ITerminalView* view) { m_view = view; }
    nomi::terminals::ITerminalView* GetView() const { return m_view; }
    void SetMemberView(nomi::terminals::IMemberView* view) { m_memberView = view; }
    nomi::terminals::IMemberView* GetMemberView() const { return m_memberView; }

    // Timer 1 ends the log wait, timer 2 the capture wait.
    void OnTimer(int id);

    int GetLoginState() const { return m_loginState; }
    void SetLoginState(int state) { m_loginState = state; }

    CComputerList& GetComputerList() { return m_terminals; }
    nomi::terminals::IActiveMemberList& GetActiveMemberList() { return *m_members; }
    // The link's own online-member list (with its table and check thread).
    CActiveMemberList& GetOnlineMembers() { return *m_ownMembers; }
    // Installs another online-member list (not owned); null restores the
    // link's own.
    void SetActiveMemberList(nomi::terminals::IActiveMemberList* list);
    CommandProcessor& GetDispatcher() { return *m_dispatcher; }
    CLinkSocket& GetSocket() { return *m_socket; }

    // The answer waits (10 s; tests shorten them).
    void SetAnswerWaitPeriod(int milliseconds) { m_waitPeriod = milliseconds; }

    // ---- commands sent ----
    void SendLogin();
    void SendRegister();
    void SendRequestTerminals();
    void SendRequestPCClasses();
    void SendConfigChanged();
    void SendNoticeRequest(int value);
    void SendVolumeAll(int volume);
    void SendVolume(int index, int volume);
    void SendRefreshTerminal(int index);
    void SendRefreshUserTerminal(int index);
    void SendCaptureScreen(int index);
    void SendUploadLog(int index);
    void SendShutdown(int index, bool restart);
    void SendPowerOn(int index);
    void SendBroadcastMessage(int pcClass, const QString& text);
    void SendTerminalMessage(int index, const QString& text);
    void SendForceCheckOutMessage(int index, const QString& text);
    void SendMessageToMember(int memberId, const QString& text);
    void SendLogoff(int index, int memberId, int mode);
    void SendLogoffAll();
    void SendBundleTimeNotice(int memberId, int value);
    void SendCheckInNotice(int index);
    // The password is never logged.
    void SendUnlock(int index, const QString& password);
    void SendRealNameLogout(const QString& termId, const QString& ip, int memberId);

private:
    bool AddressOf(int index, nomi::terminals::TerminalAddress& address) const;
    void SendNow(const QByteArray& packet, bool onlyWhenLoggedIn);

    std::unique_ptr<CommandProcessor> m_dispatcher;
    std::unique_ptr<CBufferProcess> m_framer;
    std::unique_ptr<CLinkSocket> m_socket;
    std::atomic<int> m_loginState{NotLoggedIn};
    nomi::terminals::ITerminalView* m_view = nullptr;
    nomi::terminals::IMemberView* m_memberView = nullptr;
    CComputerList m_terminals;
    std::unique_ptr<CActiveMemberList> m_ownMembers;
    nomi::terminals::IActiveMemberList* m_members;
    QTimer m_logTimer;
    QTimer m_captureTimer;
    int m_waitPeriod = 10000;
};

namespace nomi::terminals {

// Runs `work` on the link's thread (the GUI thread): at once when called
// there, otherwise queued. With waitMs > 0 the caller then waits through the
// program's hand-over (platform/toolkit/handover.h) until the work has run,
// waitMs are up or `stopRequested` (or the calling CThread's stop request)
// says so; work given up on before it started never runs. True when the
// work has run by the time the call returns.
bool RunOnLinkThread(CLocalServer* server, std::function<void()> work, int waitMs = 0,
                     const std::function<bool()>& stopRequested = {});

} // namespace nomi::terminals

// Sends the heartbeat every period (10 s) and refreshes the server's
// terminal view when the link is down: the work of the terminal view's own
// link timer, for a server run without that view.
class CLinkKeeper : public QObject {
    Q_OBJECT
public:
    explicit CLinkKeeper(CLocalServer* server, int periodMs = 10000, QObject* parent = nullptr);
    void Start();
    void Stop();
    void Tick();

private:
    CLocalServer* m_server;
    QTimer m_timer;
};
