#pragma once
// What the terminal, online-member, seat and message views need of the
// main window and of the parts above them: the cashier's state and rights,
// the settings they colour and act by, the member dialogs, the task pane,
// the status and output bars, the pay-card platform and the center.
//
// The main window installs its implementation with SetViewHost; until then
// a minimal one serves (nobody on duty, no dialogs), and tests install a
// recording one. Every call is made on the GUI thread (what a call gives
// may be for a worker, where it says so).

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/db/backgroundread.h"
#include "core/util/textformat.h"
#include "terminals/neighbours.h"

class CActiveMember;
class CComputerInfo;
class QAction;
class QMenu;

namespace nomi::terminals {

// The outcome of querying a member as the current member at the center.
struct MemberQueryResult {
    bool found = false;
    int memberId = 0;
    int lastStatus = 0;
    bool isRoomOwner = false;
};

class IViewHost {
public:
    virtual ~IViewHost() = default;

    // ---- state ----
    virtual bool IsOnDuty() const = 0;
    virtual bool HasRight(const QString& right) const = 0;
    // LocalModeState 1.
    virtual bool IsLocalMode() const = 0;
    virtual QString CashierName() const = 0;
    // The on-duty time of the current cashier; invalid when nobody is on duty.
    virtual QDateTime OnDutyTime() const = 0;

    // ---- settings (cashier settings and net-bar configuration) ----
    // [Color] colour of a display status (COLORREF); 0 for other statuses.
    virtual int StatusColor(int status) const = 0;
    virtual int BundleTimeColor() const = 0;
    virtual int UserTypeColor(int classId) const = 0;
    virtual bool PCClassVisible(int pcClass) const = 0;
    virtual bool ShowAllComputer() const = 0;
    virtual bool OpenAfterEnter() const = 0;
    virtual int MonitorFontType() const = 0;
    virtual int LittleMoney() const = 0;
    virtual bool MsgLeftBottom() const = 0;
    virtual bool MsgAutoHide() const = 0;
    virtual int OperationAfterDClick() const = 0;
    virtual int OperationAfterEnter() const = 0;
    virtual QString SeatBitmapPath() const = 0;
    virtual void SetSeatDisplayType(int type) = 0;
    // The areas of the café: (class id, name).
    virtual QList<QPair<int, QString>> PCClasses() const = 0;
    // The user classes: (class id, name).
    virtual QList<QPair<int, QString>> UserClasses() const = 0;
    virtual bool ReminderBalance() const = 0;
    virtual bool UserRCheckIn() const = 0;
    // Real-name option gstrkillcaptions ("title|title").
    virtual QString KillCaptions() const = 0;
    // The center's address that point-card pages come from, as
    // "http://host:port" (empty when unknown).
    virtual QString CenterBaseUrl() const = 0;

    // ---- member dialogs (modal; they return when closed) ----
    virtual void OpenCredit(const QString& netId) = 0;
    virtual void OpenReturn(const QString& netId) = 0;
    virtual void OpenBundleTime(const QString& netId, bool autoQuery) = 0;
    virtual void OpenCheckIn(const QString& netId, bool changeTerminal) = 0;
    virtual void OpenRoom(const QString& netId) = 0;
    virtual void OpenCreditReverse(const QString& netId) = 0;
    virtual void OpenOnlineShopping(const QString& netId, const QString& termId) = 0;
    virtual MemberQueryResult QueryCurrentMember(const QString& netId) = 0;
    // The right check of the main window with the duty condition.
    virtual bool CheckRightWithDuty(const QString& right) = 0;

    // ---- main window ----
    virtual void SetStatusText(const QString& text) = 0;
    virtual void ShowTerminalInTaskPane(const CComputerInfo& terminal) = 0;
    virtual void ShowMemberInTaskPane(const CActiveMember& member) = 0;
    virtual void SetCurrentNetId(const QString& netId) = 0;
    virtual void TerminalConsumeQuery(const QString& termId) = 0;
    virtual void OpenCashierSettings() = 0;
    // Stores a client message (table shortmessage) for the message view.
    virtual void SaveClientMessage(const CClientShortMsgInfo& message) = 0;
    virtual void SpeakLowBalance(const QString& text) = 0;
    // The message box of the program: returns the button id (1 OK, 2 Cancel).
    virtual int MessageBox(const QString& text, unsigned style) = 0;
    virtual void OpenFile(const QString& path) = 0;

    // ---- center and pay-card platform ----
    // CGetTimeMethod: -1 when the request failed outright, 0 when the
    // local clock was set from the answer, another status otherwise.
    virtual int SyncCenterTime() = 0;
    virtual bool ForwardPointCardRequest(const QString& url) = 0;
    // The read of the messages from the terminals between two times (table
    // shortmessage), for the message view's worker: it runs off the GUI
    // thread on a connection of its own (nomi::core::NewReadDal) and owns
    // what it uses. False when the read failed, with `failure` set.
    using ClientShortMsgReader = std::function<bool(const QDateTime& from, const QDateTime& to,
                                                    QList<CClientShortMsgInfo>& messages,
                                                    nomi::core::ReadFailure& failure)>;
    virtual ClientShortMsgReader GetClientShortMsg() = 0;
};

// The installed host (the minimal one below where the main window has not
// installed its own).
IViewHost& viewHost();
void SetViewHost(IViewHost* host);

// The minimal host: nobody on duty, every right refused, the settings'
// defaults, dialogs and bars that do nothing.
class MinimalViewHost : public IViewHost {
public:
    bool IsOnDuty() const override { return false; }
    bool HasRight(const QString&) const override { return false; }
    bool IsLocalMode() const override { return false; }
    QString CashierName() const override { return {}; }
    QDateTime OnDutyTime() const override { return {}; }
    int StatusColor(int status) const override;
    int BundleTimeColor() const override { return 0xFF0080; }
    int UserTypeColor(int) const override { return 0; }
    bool PCClassVisible(int) const override { return true; }
    bool ShowAllComputer() const override { return true; }
    bool OpenAfterEnter() const override { return true; }
    int MonitorFontType() const override { return 0; }
    int LittleMoney() const override { return 50; }
    bool MsgLeftBottom() const override { return false; }
    bool MsgAutoHide() const override { return true; }
    int OperationAfterDClick() const override { return 2; }
    int OperationAfterEnter() const override { return 0; }
    QString SeatBitmapPath() const override { return {}; }
    void SetSeatDisplayType(int) override {}
    QList<QPair<int, QString>> PCClasses() const override { return {}; }
    QList<QPair<int, QString>> UserClasses() const override { return {}; }
    bool ReminderBalance() const override { return false; }
    bool UserRCheckIn() const override { return false; }
    QString KillCaptions() const override { return {}; }
    QString CenterBaseUrl() const override { return {}; }
    void OpenCredit(const QString&) override {}
    void OpenReturn(const QString&) override {}
    void OpenBundleTime(const QString&, bool) override {}
    void OpenCheckIn(const QString&, bool) override {}
    void OpenRoom(const QString&) override {}
    void OpenCreditReverse(const QString&) override {}
    void OpenOnlineShopping(const QString&, const QString&) override {}
    MemberQueryResult QueryCurrentMember(const QString&) override { return {}; }
    bool CheckRightWithDuty(const QString&) override { return false; }
    void SetStatusText(const QString&) override {}
    void ShowTerminalInTaskPane(const CComputerInfo&) override {}
    void ShowMemberInTaskPane(const CActiveMember&) override {}
    void SetCurrentNetId(const QString&) override {}
    void TerminalConsumeQuery(const QString&) override {}
    void OpenCashierSettings() override {}
    void SaveClientMessage(const CClientShortMsgInfo&) override {}
    void SpeakLowBalance(const QString&) override {}
    int MessageBox(const QString&, unsigned) override { return 2; }
    void OpenFile(const QString&) override {}
    int SyncCenterTime() override { return -1; }
    bool ForwardPointCardRequest(const QString&) override { return false; }
    ClientShortMsgReader GetClientShortMsg() override { return {}; }
};

// The texts of the views: the program's text container when it is loaded,
// else the link's texts, else the built-in Chinese defaults.
QString ViewText(int id);
// The view text of that number for use as a format (nomi::util::formatText),
// with the views' built-in text to fall back on.
nomi::util::TextFormat ViewFormat(int id);

// Asks the output bar for the consumption records of an online member (all
// types; about the last day for a member account).
void ShowConsumeRecordsOf(const CActiveMember& member);

// The work folder's NomiConfig folder (with a trailing '/').
QString ConfigFolder();

// Adds a menu entry that carries its command id as the action's data.
QAction* AddCommand(QMenu* menu, const QString& text, int id);

} // namespace nomi::terminals
