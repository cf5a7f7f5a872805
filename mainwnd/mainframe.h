#pragma once
// CMainFrame: the main window of Nomi. Menu bar, main toolbar with the
// identity button, status bar with three panes, the tab view; every private
// and inter-program message of the program; the ten-second health check of
// the real-name interface; the exit confirmation.
//
// Created hidden before or during the login; StartNomi shows it after a
// successful login. Registered under the window class "NOMI_MAINWINDOW_CLASS" so that
// a second start and the real-name clients find it.
//
// The frame is also the host of the terminal, online-member, seat and
// message views (IViewHost): it installs itself when it is created, before
// its tab view creates them, and removes itself when it goes.

#include "mainwnd/commandids.h"
#include "mainwnd/nomiview.h"
#include "mainwnd/smallwindows.h"
#include "platform/winmsg/winmsg.h"
#include "terminals/views/viewhost.h"
#include "ui/base/wintypes.h"

#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTimer;
class QToolBar;
class CActiveMemberList;

namespace nomi::platform {
class Clock;
class Profile;
}

namespace nomi::mainwnd {

// The duty command's dialogs.
enum class DutyDialog { LocalFigures, Duty, Relogin };

// What the frame starts and opens that belongs to other parts of the
// program. Unset members do nothing.
struct MainFrameServices {
    // StartNomi: the terminal-server link and the online-member list
    // (connect, load from the database, start the check thread).
    std::function<void()> startTerminalLink;
    // WM_APP+1: the send-message dialog (mode 1: that terminal, 2: all).
    std::function<void(int mode, int terminal)> sendMessageDialog;
    // The center's clock (the terminal list's time command): the status of
    // the time request, -1 when it failed outright.
    std::function<int()> syncCenterTime;
    // A point-card request of a terminal, handed to the pay-card platform.
    std::function<bool(const QString& url)> forwardPointCardRequest;
    // The messages typed at the terminals: stored (table shortmessage) and
    // read back for the message view (on its worker, see IViewHost).
    std::function<bool(const nomi::terminals::CClientShortMsgInfo&)> saveClientMessage;
    nomi::terminals::IViewHost::ClientShortMsgReader readClientMessages;
    // WM_APP+8 and 33115: the pay-card window.
    std::function<void()> showPayCard;
    // The language dialog's restart; the help and about boxes use the
    // program's settings.
    std::function<void()> restartProgram;
    // After a hand-over: the companion programs started again.
    std::function<void()> startHelperPrograms;
    // The duty command's modal dialogs, run and answered (IDOK, IDCANCEL):
    // the shift figures kept locally, the duty dialog, the login in
    // re-login mode. Unset: the program's dialogs.
    std::function<int(DutyDialog)> runDutyDialog;
    // Whether the shift can be handed over now. Unset: IsHandOverPossible.
    std::function<bool()> handOverPossible;
    // Opens a file or folder with the desktop.
    std::function<void(const QString& path)> openPath;
    // The index of the first terminal whose id contains the text (-1 when
    // none): the output bar's message list answers that terminal.
    std::function<int(const QString& text)> findTerminal;
    // The identity command: selects the member's terminal.
    std::function<void(const QString& account, bool activate)> selectTerminalByAccount;
    // After the settings sheet's OK saved the settings: every terminal's
    // display status recomputed and the terminal view refreshed in full.
    std::function<void()> settingsSaved;
    // Health check period (10 s).
    int healthPeriodMs = 10000;
    // The fast lane's ticker request (StartNomi starts the ticker thread
    // when it is set) and the online members the fast lane looks in.
    std::function<std::optional<QString>()> fetchTickerText;
    std::function<CActiveMemberList*()> onlineMembers;
    // The clock whose wall time is watched for changes of the system time
    // (null: the system's), and how often it is compared with the
    // monotonic time.
    nomi::platform::Clock* clock = nullptr;
    int clockCheckMs = 2000;
};

// WM_APP+6 carries its text through this in-process table: the sender puts
// the text in and sends the returned key as wParam; the frame takes it out.
// A key that is not in the table (for example from another process) is
// ignored.
quintptr PutIdentityText(const QString& text);
std::optional<QString> TakeIdentityText(quintptr key);

class COutputBar;
class CFastlaneBar;
class CMainTaskPane;
class IFastlaneHost;

class CMainFrame : public QMainWindow, public nomi::platform::MessageTarget, public nomi::terminals::IViewHost {
    Q_OBJECT
public:
    explicit CMainFrame(MainFrameServices services = {}, CNomiView::Factories views = {},
                        nomi::platform::Profile* profile = nullptr, QWidget* parent = nullptr);
    ~CMainFrame() override;

    static constexpr const char* kWindowClass = "NOMI_MAINWINDOW_CLASS";
    // The look (skin) stored in the profile, the default one without a
    // profile. The frame applies it when it is made; the program applies it
    // before its login window shows.
    static nomi::ui::UINT StoredApplicationLook(nomi::platform::Profile* profile);

    // After the login: toolbar, link, lists, title, status, real-name
    // interface and its health timer; shows the frame maximised. False when
    // the real-name interface did not open (the frame has closed then).
    bool StartNomi();
    // The commands whose presence the login answer decides, decided anew
    // after every login (StartNomi, and the next cashier's login after a
    // hand-over): direct credit (用户管理 → 账户直充) exactly when the answer
    // allows negative credit, and the real-name pop-up (UpdateRealNameMenu).
    // Before the first login neither is in the menu.
    void UpdateLoginMenus();
    // The real-name pop-up is in the menu bar (fifth, titled from text 401)
    // exactly when the real-name vendor has card commands or the
    // de-registration of temporary cards.
    void UpdateRealNameMenu();

    void SetStatusText(const QString& text) override;
    void SetIdentityText(const QString& text, bool highlight);
    // The identity label as wide as its account, and at least as wide as
    // an account of ten characters, so that the common accounts do not move
    // the toolbar's buttons.
    void FitIdentityWidth();
    // The identity bar beside the main toolbar where both fit the window's
    // width, else at the end of the fast lane's line, whose command box and
    // ticker give it room (no line of its own: an empty band under the
    // toolbar while no account is shown), and on a line of its own under
    // the fast lane only for an account too long for either; where the toolbar
    // alone is still wider than the window (a narrow screen, a look with
    // wide buttons), it drops its separators before any command goes to
    // its overflow menu.
    void PlaceIdentityBar();
    // The member shown follows what the desk learns (run every half second
    // with the command update): the task pane's member box takes the
    // online-member list's record of its member, with its balance, and is
    // emptied when the member has left (checked out); the identity button
    // is cleared when the member whose account it shows, seen online since
    // the account was shown, is no longer online.
    void FollowMembers();
    // The center closed the account of this member (a refund): the
    // identity button no longer shows it, nor is it the account looked up
    // last.
    void AccountClosed(int memberId);
    // The hand-over: the next cashier starts without the member the last
    // one looked up, on the button or as the account looked up last.
    void ForgetIdentity();
    // The skin (a command id 32833-32842): the program's widget style and
    // colours, stored as the workspace integer "ApplicationLook". The frame
    // applies the stored one when it is made; 32833 keeps the appearance in
    // force. Ids outside the range are ignored.
    void SetApplicationLook(nomi::ui::UINT id);
    nomi::ui::UINT ApplicationLook() const { return m_look; }
    // Compares the wall clock's progress since the last check with the
    // monotonic clock's and logs "CMainFrame::OnTimeChange" when the system
    // time was set (a jump of more than a second either way). Runs every
    // clockCheckMs; true when it logged.
    bool CheckTimeChange();
    QTimer* ClockTimer() const { return m_clockTimer; }
    QString IdentityText() const { return m_identity; }
    QLabel* IdentityLabel() const { return m_identityLabel; }
    void ShowNotice(const QString& title, const QString& text, const QString& link, bool mustSign);

    // The answer to a bring-to-front request (WM_ACTIVATE_REQUEST: a second
    // start of the program, as the upgrader makes after an update, asks the
    // running copy to come forward): the frame comes up, shown again when
    // minimised, but every other window of the program that is open stays
    // above it, and the window the cashier works in (the modal dialog, else
    // the active window) stays on top and keeps the keyboard.
    void BringToFront();
    // Runs a command as the menu or toolbar does (right check first).
    void OnCommand(nomi::ui::UINT id);
    // Recomputes enablement and texts of menu items and toolbar buttons.
    void UpdateCommandUI();
    QAction* Action(nomi::ui::UINT id) const { return m_actions.value(id); }
    bool HasMenuCommand(nomi::ui::UINT id) const;
    QStringList MenuTitles() const;
    QStringList ToolbarTexts() const;

    nomi::platform::HWND Hwnd() const { return MessageTarget::windowHandle(); }
    CNomiView* View() const { return m_view; }
    QLabel* StatusPane(int index) const;
    // What the message pane draws of `text` in `width` px: the whole text
    // where it fits; else without its bracketed shares ("(80.00%)"), so that
    // every count stays in view; what is still too long ends in "…".
    static QString FittedStatusText(const QString& text, const QFontMetrics& metrics, int width);
    CDlgNotice* Notice() const { return m_notice; }
    // The output bar, docked at the bottom (StartNomi creates it after the
    // login, so that it loads the cashier's lists; null before).
    COutputBar* OutputBar() const { return m_outputBar; }
    COutputBar* CreateOutputBar();
    // The task pane (left) and the fast-lane bar (second toolbar).
    CMainTaskPane* TaskPane() const { return m_taskPane; }
    CFastlaneBar* FastlaneBar() const { return m_fastlane; }
    QTimer* HealthTimer() const { return m_healthTimer; }
    // Closes without the exit confirmation.
    void CloseWithoutConfirmation();
    // A right click on a bar shows no menu: the bars are toggled from the
    // window-layout menu.
    QMenu* createPopupMenu() override { return nullptr; }

    // ---- IViewHost: what the views need of the window and the program ----
    bool IsOnDuty() const override;
    bool HasRight(const QString& right) const override;
    bool IsLocalMode() const override;
    QString CashierName() const override;
    QDateTime OnDutyTime() const override;
    int StatusColor(int status) const override;
    int BundleTimeColor() const override;
    int UserTypeColor(int classId) const override;
    bool PCClassVisible(int pcClass) const override;
    bool ShowAllComputer() const override;
    bool OpenAfterEnter() const override;
    int MonitorFontType() const override;
    int LittleMoney() const override;
    bool MsgLeftBottom() const override;
    bool MsgAutoHide() const override;
    int OperationAfterDClick() const override;
    int OperationAfterEnter() const override;
    QString SeatBitmapPath() const override;
    void SetSeatDisplayType(int type) override;
    QList<QPair<int, QString>> PCClasses() const override;
    QList<QPair<int, QString>> UserClasses() const override;
    bool ReminderBalance() const override;
    bool UserRCheckIn() const override;
    QString KillCaptions() const override;
    QString CenterBaseUrl() const override;
    void OpenCredit(const QString& netId) override;
    void OpenReturn(const QString& netId) override;
    void OpenBundleTime(const QString& netId, bool autoQuery) override;
    void OpenCheckIn(const QString& netId, bool changeTerminal) override;
    void OpenRoom(const QString& netId) override;
    void OpenCreditReverse(const QString& netId) override;
    void OpenOnlineShopping(const QString& netId, const QString& termId) override;
    nomi::terminals::MemberQueryResult QueryCurrentMember(const QString& netId) override;
    bool CheckRightWithDuty(const QString& right) override;
    // SetStatusText: above.
    void ShowTerminalInTaskPane(const CComputerInfo& terminal) override;
    void ShowMemberInTaskPane(const CActiveMember& member) override;
    void SetCurrentNetId(const QString& netId) override;
    void TerminalConsumeQuery(const QString& termId) override;
    void OpenCashierSettings() override;
    void SaveClientMessage(const nomi::terminals::CClientShortMsgInfo& message) override;
    void SpeakLowBalance(const QString& text) override;
    int MessageBox(const QString& text, unsigned style) override;
    void OpenFile(const QString& path) override;
    int SyncCenterTime() override;
    bool ForwardPointCardRequest(const QString& url) override;
    ClientShortMsgReader GetClientShortMsg() override;

    // The message handler (public for the tests' direct calls).
    nomi::platform::LRESULT HandleMessage(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                          nomi::platform::LPARAM lParam);

protected:
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override
    {
        return HandleMessage(msg, wParam, lParam);
    }
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenu();
    void buildToolbar();
    void buildStatusBar();
    void onHealthTimer();
    void notOnDuty();
    // The identity button and what the frame knows of its account emptied.
    void clearIdentity();
    // The member id of the online member with exactly this account (no
    // regard to case); 0 when none is online or no list is given.
    int onlineMemberIdOf(const QString& account) const;
    int runDutyDialog(DutyDialog which);
    // The active tab's view when it handles the command (refresh, seats).
    bool routeToActiveView(nomi::ui::UINT id);

    MainFrameServices m_services;
    nomi::platform::Profile* m_profile;
    CNomiView* m_view = nullptr;
    QToolBar* m_toolbar = nullptr;
    QToolBar* m_identityBar = nullptr;
    // Where the identity bar stands: 0 beside the main toolbar, 1 at the end
    // of the fast lane's line, 2 on a line of its own under the fast lane.
    int m_identityLine = 0;
    QLabel* m_identityLabel = nullptr;
    QLabel* m_panes[3] = {nullptr, nullptr, nullptr};
    QHash<nomi::ui::UINT, QAction*> m_actions;
    QMenu* m_memberMenu = nullptr; // 用户管理
    QMenu* m_realNameMenu = nullptr;
    QAction* m_realNameMenuNext = nullptr; // the pop-up that follows it
    QList<QAction*> m_toolbarActions;
    QList<QAction*> m_toolbarSeparators;
    QString m_identity;
    int m_identityMemberId = 0; // the identity's member, while seen online
    int m_identityAccountId = 0; // the member id of the account shown, when known
    QPointer<CDlgNotice> m_notice;
    QTimer* m_healthTimer = nullptr;
    QTimer* m_updateTimer = nullptr;
    nomi::ui::UINT m_look = 0;
    nomi::platform::Clock* m_clock = nullptr;
    QTimer* m_clockTimer = nullptr;
    QDateTime m_lastWall;
    std::chrono::steady_clock::time_point m_lastSteady;
    COutputBar* m_outputBar = nullptr;
    bool m_confirmClose = true;
    bool m_selectingMember = false;
    CMainTaskPane* m_taskPane = nullptr;
    CFastlaneBar* m_fastlane = nullptr;
    std::unique_ptr<IFastlaneHost> m_fastlaneHost;
};

} // namespace nomi::mainwnd
