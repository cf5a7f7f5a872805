// The main frame as the host of the terminal, online-member, seat and
// message views: the cashier's state and rights, the settings they colour
// and act by, and the windows they open: the member dialogs open here,
// modally and without a parent, and the task pane shows the member or
// terminal selected.

#include "mainwnd/mainframe.h"

#include "center/cashier/currentcashier.h"
#include "center/localmode/localmode.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/voice/tts.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/goodswindows.h"
#include "members/bundletime/dlgbundletime.h"
#include "members/checkout/ndcheckindlg.h"
#include "members/checkout/ndreturndlg.h"
#include "members/credit/ndcreditdlg.h"
#include "members/creditreverse/creditreversedlg.h"
#include "members/current/currentmember.h"
#include "members/rooms/netbarroomdlg.h"
#include "mainwnd/nomiview.h"
#include "mainwnd/taskpane/maintaskpane.h"
#include "ui/base/appservices.h"

namespace nomi::mainwnd {

using nomi::terminals::CClientShortMsgInfo;
using nomi::terminals::MemberQueryResult;

// Asks IsCashierOnDuty(), whereas OnDutyTime asks the current cashier object itself. A change to
// what counts as on duty has to keep the two in step.
bool CMainFrame::IsOnDuty() const
{
    return IsCashierOnDuty();
}

bool CMainFrame::HasRight(const QString& right) const
{
    return COperatorRights::GetInstance()->HasRight(right);
}

// Only state 1 counts as local mode; every other value reads as not local.
bool CMainFrame::IsLocalMode() const
{
    return GetLocalModeState() == 1;
}

QString CMainFrame::CashierName() const
{
    return nomi::center::currentCashier()->GetName();
}

// Gives an invalid QDateTime while the cashier is off duty, and also when the stored text does not
// match the pattern, so a caller should test isValid() before reckoning with it. The text has 14
// digits: 20240131083000 becomes 31 January 2024, 08:30:00.
QDateTime CMainFrame::OnDutyTime() const
{
    auto cashier = nomi::center::currentCashier();
    if (!cashier->IsOnDuty())
        return {};
    return QDateTime::fromString(cashier->GetOnDutyTime(), QStringLiteral("yyyyMMddHHmmss"));
}

// The colours are read from the settings at each call and nothing is kept here, so a changed
// setting counts from the next call on. The case numbers are the contract with the views: status 2
// gives the suspend colour, for example. A new status needs a case of its own, or it falls to the
// default.
int CMainFrame::StatusColor(int status) const
{
    const CCashierConfig* c = CCashierConfig::GetInstance();
    switch (status) {
    case 0: return c->GetOffLineColor();
    case 1: return c->GetOnLineColor();
    case 2: return c->GetSuspendColor();
    case 3: return c->GetLockScreenColor();
    case 4: return c->GetUnLockColor();
    case 5: return c->GetBirthDayColor();
    case 6: return c->GetVIPColor();
    case 7: return c->GetBlackColor();
    case 8: return c->GetLittleMoneyColor();
    case 9: return c->GetThiefColor();
    case 10: return c->GetConflictColor();
    case 11: return c->GetNoRecordColor();
    // The result is a plain int, so a caller cannot tell this 0 from a colour that is set to 0.
    default: return 0;
    }
}

int CMainFrame::BundleTimeColor() const
{
    return CCashierConfig::GetInstance()->GetBundTimeColor();
}

int CMainFrame::UserTypeColor(int classId) const
{
    return CCashierConfig::GetInstance()->GetUserTypeColor(classId);
}

// The setting is an int: 0 hides the class and any other value, even a negative one, shows it. The
// other yes/no settings below are turned into bool the same way.
bool CMainFrame::PCClassVisible(int pcClass) const
{
    return CCashierConfig::GetInstance()->GetPCClassVisible(pcClass) != 0;
}

bool CMainFrame::ShowAllComputer() const
{
    return CCashierConfig::GetInstance()->GetShowAllComputer() != 0;
}

bool CMainFrame::OpenAfterEnter() const
{
    return CCashierConfig::GetInstance()->GetOpenAfterEnter() != 0;
}

int CMainFrame::MonitorFontType() const
{
    return CCashierConfig::GetInstance()->GetFontType();
}

int CMainFrame::LittleMoney() const
{
    return CCashierConfig::GetInstance()->GetLittleMoney();
}

bool CMainFrame::MsgLeftBottom() const
{
    return CCashierConfig::GetInstance()->GetMsgLeftBottom() != 0;
}

bool CMainFrame::MsgAutoHide() const
{
    return CCashierConfig::GetInstance()->GetMsgAutoHide() != 0;
}

int CMainFrame::OperationAfterDClick() const
{
    return CCashierConfig::GetInstance()->GetOperationAfterDClick();
}

int CMainFrame::OperationAfterEnter() const
{
    return CCashierConfig::GetInstance()->GetOperationAfterEnter();
}

QString CMainFrame::SeatBitmapPath() const
{
    return CCashierConfig::GetInstance()->GetSeatBitmapPath();
}

void CMainFrame::SetSeatDisplayType(int type)
{
    CCashierConfig::GetInstance()->SetDisplayType(type);
}

// Copies id and name into plain pairs in the order of the settings, so the views need not know the
// settings' own type. The list is a snapshot: later changes to the settings do not reach it.
QList<QPair<int, QString>> CMainFrame::PCClasses() const
{
    QList<QPair<int, QString>> classes;
    for (const CIdNameInfo& c : CNetBarConfig::GetInstance()->GetPCClasses())
        classes.append({c.id, c.name});
    return classes;
}

QList<QPair<int, QString>> CMainFrame::UserClasses() const
{
    QList<QPair<int, QString>> classes;
    for (const CMemberClassInfo& c : CNetBarConfig::GetInstance()->GetUserClasses())
        classes.append({c.classId, c.className});
    return classes;
}

bool CMainFrame::ReminderBalance() const
{
    return CNetBarConfig::GetInstance()->GetReminderBalance() != 0;
}

bool CMainFrame::UserRCheckIn() const
{
    return CNetBarConfig::GetInstance()->GetUserRCheckIn() != 0;
}

QString CMainFrame::KillCaptions() const
{
    return CNetBarConfig::GetInstance()->GetGstrKillCaptions();
}

QString CMainFrame::CenterBaseUrl() const
{
    const CNetBarConfig* n = CNetBarConfig::GetInstance();
    const QString host = n->GetMainCenterIP().trimmed();
    // The host was trimmed before this test, so one made only of spaces also counts as not set.
    // The caller then gets an empty string rather than a URL with a port and no host.
    if (host.isEmpty())
        return {};
    // No slash ends the result, so a path added to it must begin with one.
    return QStringLiteral("http://%1:%2").arg(host).arg(n->GetMainPort());
}

// The member dialogs belong to the member accounts part of the program.
void CMainFrame::OpenCredit(const QString& netId)
{
    // The dialog lives on the stack and DoModal returns only once it is closed, so the account has
    // to be set before that call. The other member dialogs below follow the same order.
    CNDCreditDlg dialog(nullptr);
    dialog.SetNetId(netId);
    dialog.DoModal();
}

void CMainFrame::OpenReturn(const QString& netId)
{
    CNDReturnDlg dialog(nullptr);
    // An empty account is not passed on, which leaves the dialog as its constructor made it.
    if (!netId.isEmpty())
        dialog.SetNetId(netId);
    dialog.DoModal();
}

void CMainFrame::OpenBundleTime(const QString& netId, bool autoQuery)
{
    CDlgBundleTime dialog(nullptr);
    dialog.SetNetId(netId, autoQuery);
    dialog.DoModal();
}

void CMainFrame::OpenCheckIn(const QString& netId, bool changeTerminal)
{
    CNDCheckInDlg dialog(nullptr);
    dialog.SetNetId(netId);
    // One dialog serves both uses: changeTerminal true sets m_bCheckIn to false. It must be set
    // before DoModal, while the dialog is not yet running.
    dialog.m_bCheckIn = !changeTerminal;
    dialog.DoModal();
}

void CMainFrame::OpenRoom(const QString& netId)
{
    CNetbarRoomDlg dialog(nullptr);
    dialog.SetNetId(netId, true);
    dialog.DoModal();
}

void CMainFrame::OpenCreditReverse(const QString& netId)
{
    CCreditReverseDlg dialog(nullptr);
    dialog.SetNetId(netId, true);
    dialog.DoModal();
}

// Both arguments are strings, so the compiler would not notice if they were swapped in the call
// below.
void CMainFrame::OpenOnlineShopping(const QString& netId, const QString& termId)
{
    // The goods window names the terminal first.
    ShowJXCRetailOnline(termId, netId);
}

// Runs the query on the shared current member, not on a private copy, and then reads the id and
// status from that same object. They must be read after Query. They are filled in even when
// nothing was found, so a caller should look at found first.
MemberQueryResult CMainFrame::QueryCurrentMember(const QString& netId)
{
    CCurrentMember* current = CCurrentMember::GetInstance();
    MemberQueryResult result;
    result.found = current->Query(netId);
    result.memberId = int(current->GetMemberId());
    result.lastStatus = current->GetLastStatus();
    return result;
}

bool CMainFrame::CheckRightWithDuty(const QString& right)
{
    return COperatorRights::GetInstance()->CheckRight(right, true);
}

// Needs the task pane to be built already, as the pointer is used directly; the same goes for
// ShowMemberInTaskPane.
void CMainFrame::ShowTerminalInTaskPane(const CComputerInfo& terminal)
{
    m_taskPane->ShowTerminalMember(terminal);
}

void CMainFrame::ShowMemberInTaskPane(const CActiveMember& member)
{
    m_taskPane->ShowMember(member);
}

// SetIdentityText also selects the member's row and makes the task pane follow the account. With
// highlight false, a setting of 0 for showing the last account leaves the button blank, yet the
// row and the pane still follow. Selecting a row can lead back here; m_selectingMember keeps that
// nested call from selecting again.
void CMainFrame::SetCurrentNetId(const QString& netId)
{
    CCurrentMember::GetInstance()->SetNetId(netId);
    SetIdentityText(netId, false);
}

void CMainFrame::TerminalConsumeQuery(const QString& termId)
{
    m_view->ShowTermConsume(termId);
}

// Takes the same way through OnCommand as the menu item, so both open the settings alike.
void CMainFrame::OpenCashierSettings()
{
    OnCommand(ID_CONFIG);
}

void CMainFrame::SaveClientMessage(const CClientShortMsgInfo& message)
{
    // Only a save that was tried and failed is logged, with the terminal's id but not the message
    // text. Without a save service the message is dropped silently.
    if (m_services.saveClientMessage && !m_services.saveClientMessage(message))
        CAppLog::GetInstance()->Write(QStringLiteral("client message not saved: %1").arg(message.termId));
}

void CMainFrame::SpeakLowBalance(const QString& text)
{
    CTTS::GetInstance()->SpeakLowBalance(text);
}

int CMainFrame::MessageBox(const QString& text, unsigned style)
{
    return nomi::ui::appServices().MsgBox(text, style, true);
}

void CMainFrame::OpenFile(const QString& path)
{
    if (m_services.openPath)
        m_services.openPath(path);
}

// Gives -1 when no time service is set; otherwise the service's own result is passed on unchanged.
int CMainFrame::SyncCenterTime()
{
    return m_services.syncCenterTime ? m_services.syncCenterTime() : -1;
}

// False means either that no service is set or that the service returned false; the caller cannot
// tell which.
bool CMainFrame::ForwardPointCardRequest(const QString& url)
{
    return m_services.forwardPointCardRequest && m_services.forwardPointCardRequest(url);
}

// A copy of the services' read: the message view's worker may outlive the
// window.
CMainFrame::ClientShortMsgReader CMainFrame::GetClientShortMsg()
{
    // Handed out as it is, without the test the other services get before a call, so the receiver
    // must check that it is set.
    return m_services.readClientMessages;
}

} // namespace nomi::mainwnd
