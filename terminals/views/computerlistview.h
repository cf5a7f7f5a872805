#pragma once
// CComputerListView: the cashier's window onto the café's terminals. Its
// only child is the terminal grid; its context menu opens the member
// dialogs for the user at a terminal and sends the remote commands; its
// 10-second timer keeps the terminal-server link alive. It shows the
// messages typed at the terminals, passes point-card requests to the
// pay-card platform, and receives the platform's sale confirmations over
// DataX and forwards them to the buyer's terminal.
//
// Terminals chosen for a command are held by (term id, IP) and looked up
// again when the command runs, so a list reload while a menu or dialog is
// open never sends a command to another terminal.

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "core/util/textformat.h"
#include "terminals/computerlist.h"
#include "terminals/neighbours.h"

class CComputerGridCtrl;
class CComputerInfo;
class CDataXCallbackReceiver;
class CLocalServer;
#include "ui/msgbox/msgpopupwindow.h"
class QMenu;

namespace nomi::terminals {
struct ClientMessageRecord;
class IViewHost;
}

// A terminal named by its key in the terminal list.
struct TerminalKey {
    QString termId;
    QString ip;
    bool operator==(const TerminalKey&) const = default;
};

class CComputerListView : public QWidget, public nomi::terminals::ITerminalView {
    Q_OBJECT
public:
    // Menu command ids.
    enum Command {
        ID_CREDIT = 32892, ID_CHECKOUT = 32928, ID_BUNDLETIME = 33066, ID_CHANGE_TERMINAL = 32929,
        ID_SEND_MESSAGE = 32865, ID_UNLOCK = 33098, ID_CAPTURE = 32858, ID_UPLOAD_LOG = 32859,
        ID_VOLUME_FIRST = 33133, ID_VOLUME_LAST = 33143, ID_SHUTDOWN = 32861, ID_RESTART = 32937,
        ID_POWER_ON = 32863, ID_ONLINE_SHOPPING = 33093, ID_CONSUME_RECORDS = 32990,
        ID_TERMINAL_CONSUME = 32991, ID_REFRESH_THIS = 33094, ID_REFRESH = 33092,
        ID_COLUMN_FIRST = 32000, ID_COLUMN_LAST = 32050, ID_SETTINGS = 32896,
    };
    static constexpr int kHeaderStrip = 21;
    static const char* const kPointCardChannel;

    explicit CComputerListView(CLocalServer* server, QWidget* parent = nullptr);
    ~CComputerListView() override;

    CComputerGridCtrl* Grid() const { return m_grid; }
    CLocalServer* Server() const { return m_server; }

    // ITerminalView. A full refresh happens now; the changed rows (and the
    // status bar) are taken once at the end of this pass of the event loop,
    // for every report handled in it.
    void RefreshView(bool full) override;
    // Takes the changes waiting for the end of the pass now: for code that
    // reads the grid's rows right after a change of the terminal list.
    void Flush();
    void OnClientMessage(const nomi::terminals::ClientMessageRecord& record) override;

    bool FindAndSelect(int mode, const QString& text);
    bool GetSelectedTerminal(CComputerInfo& out) const;

    // The menu that a right click at that point of the grid shows (the
    // terminal menu, the column menu, or null); the caller owns it.
    QMenu* PrepareContextMenu(const QPoint& gridPoint);
    bool IsCommandEnabled(int id) const;
    void OnCommand(int id);
    const QList<TerminalKey>& SelectedTerminals() const { return m_selected; }

    // The point-card sale handler of the DataX receiver.
    int OnPointCardSold(int nMsg, int nParam1, const char* data, quint32 length);
    // The address a terminal's point-card request opens: a path on the
    // center's host or a URL of that host, with the term id and user name;
    // empty when the request names another host.
    static QString MakePointCardUrl(const QString& requested, const QString& centerBase, const QString& termId,
                                    const QString& userName);
    bool HasPointCardChannel() const { return m_receiver != nullptr; }

    QTimer& LinkTimer() { return m_linkTimer; }
    CMsgPopupWindow* LastPopup() const { return m_lastPopup; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void OnLeftButtonUp();
    void OnDoubleClick();
    void OnLinkTimer();
    QList<int> ResolveSelected() const;
    int CurrentIndex() const;
    // The current row's terminal (false without one).
    bool Current(CComputerInfo& out) const;
    void SendToSelected(int id);
    void UpdateStatusBar();

    CLocalServer* m_server;
    CComputerGridCtrl* m_grid;
    QList<TerminalKey> m_selected;
    TerminalKey m_current;
    std::unique_ptr<CDataXCallbackReceiver> m_receiver;
    QTimer m_linkTimer;
    int m_focusTimer = 0;
    QDateTime m_lastLowBalancePrompt;
    QPointer<CMsgPopupWindow> m_lastPopup;
    // What the status bar was last given.
    struct StatusLine {
        nomi::terminals::IViewHost* host = nullptr;
        bool connected = false;
        CComputerList::Counts counts;
        nomi::util::TextFormat wording;
        bool operator==(const StatusLine& o) const
        {
            return host == o.host && connected == o.connected && counts == o.counts && wording.id == o.wording.id
                   && wording.text == o.wording.text && wording.builtIn == o.wording.builtIn;
        }
    };
    StatusLine m_statusLine;
    bool m_statusShown = false;
};
