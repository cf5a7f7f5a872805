#include "mainwnd/fastlane/programfastlanehost.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "mainwnd/fastlane/tickerthread.h"
#include "center/localmode/localmode.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/nomiview.h"
#include "members/checkout/ndreturndlg.h"
#include "members/credit/ndcreditdlg.h"
#include "members/current/currentmember.h"
#include "members/lookup/dlgmemberinfo.h"
#include "platform/text/codepage.h"
#include "realname/realnamefacade.h"
#include "terminals/activememberlist.h"
#include "terminals/views/activememberview.h"
#include "ui/base/appservices.h"

#include <QTabWidget>

namespace nomi::mainwnd {

using nomi::realname::realNameFacade;

namespace {

std::optional<OnlineMemberRef> toRef(bool found, const CActiveMember& m)
{
    if (!found)
        return std::nullopt;
    return OnlineMemberRef{m.netId, m.termId, m.isLocal != 0};
}

} // namespace

std::optional<QString> FetchProgramTickerText(const std::function<bool(int memberId, CActiveMember& out)>& findMember)
{
    CThirdPartPayListMethod list;
    if (!nomi::center::currentCashier()->ThirdPartPayList(list) || list.GetStatus() != 0)
        return std::nullopt;
    return TickerText(list, findMember);
}

ProgramMemberOpening::ProgramMemberOpening(std::function<CActiveMemberList*()> members) : m_members(std::move(members))
{
}

int ProgramMemberOpening::LocalModeState()
{
    return GetLocalModeState();
}

bool ProgramMemberOpening::CheckCreditRight()
{
    return COperatorRights::GetInstance()->CheckRight(nomi::core::kRightCredit, true);
}

ProgramFastlaneHost::ProgramFastlaneHost(std::function<CActiveMemberList*()> members, std::function<void()> focusBox)
    : m_opening(std::move(members)), m_focusBox(std::move(focusBox))
{
}

bool ProgramFastlaneHost::IsTerminalListActive()
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->IsTerminalListActive();
}

int ProgramFastlaneHost::LocalModeState()
{
    return m_opening.LocalModeState();
}

bool ProgramFastlaneHost::InputActivation()
{
    return CNetBarConfig::GetInstance()->GetGintInputActivation() != 0;
}

bool ProgramFastlaneHost::CheckCreditRight()
{
    return m_opening.CheckCreditRight();
}

void ProgramFastlaneHost::QuickCredit(const QString& text)
{
    nomi::center::CQuickCreditRequest request;
    nomi::center::FastLaneQuickCredit(request, text);
}

void ProgramFastlaneHost::FocusCommandBox()
{
    if (m_focusBox)
        m_focusBox();
}

bool ProgramFastlaneHost::SelectTerminalById(const QString& text, bool activate)
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->SelectTerminalById(text, activate);
}

bool ProgramFastlaneHost::SelectTerminalByAccount(const QString& text, bool activate)
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->SelectTerminalByAccount(text, activate);
}

bool ProgramFastlaneHost::SelectTerminalByIp(const QString& text, bool activate)
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->SelectTerminalByIp(text, activate);
}

void ProgramFastlaneHost::SelectMemberRow(const QString& accountTail)
{
    CNomiView* view = CNomiView::GetInstance();
    if (auto* members = view ? qobject_cast<CActiveMemberView*>(view->MemberView()) : nullptr)
        members->SelectRow(members->FindRow(0, accountTail), true);
}

void ProgramFastlaneHost::HandToRealName(const QString& text, int)
{
    realNameFacade()->OnRealNameMsg(99, nomi::platform::toAnsi(text));
}

std::optional<OnlineMemberRef> ProgramFastlaneHost::FindOnlineByNetId(const QString& text)
{
    return m_opening.FindOnlineByNetId(text);
}

void ProgramFastlaneHost::OpenReturn(const QString& netId)
{
    m_opening.OpenReturn(netId);
}

bool ProgramFastlaneHost::OpenMemberByAccount(const QString& account, bool activate)
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->OpenMemberByAccount(account, activate);
}

bool ProgramFastlaneHost::OpenMemberAtTerminal(const QString& text, QString* terminalOut)
{
    CNomiView* view = CNomiView::GetInstance();
    return view && view->OpenMemberAtTerminal(text, terminalOut);
}

std::optional<OnlineMemberRef> ProgramMemberOpening::FindOnlineByNetId(const QString& text)
{
    CActiveMemberList* list = m_members ? m_members() : nullptr;
    CActiveMember m;
    return toRef(list && list->FindByNetId(text, m, false), m);
}

std::optional<OnlineMemberRef> ProgramMemberOpening::FindOnlineByTerminal(const QString& text)
{
    CActiveMemberList* list = m_members ? m_members() : nullptr;
    CActiveMember m;
    return toRef(list && list->Search(text, m, false), m);
}

bool ProgramMemberOpening::IsOnline(int memberId)
{
    CActiveMemberList* list = m_members ? m_members() : nullptr;
    CActiveMember m;
    return list && list->FindByMemberId(memberId, m);
}

std::optional<QString> ProgramFastlaneHost::LookUpMember(const QString& accountTail)
{
    CDlgMemberInfo dialog(nullptr);
    dialog.m_strSerialNum = accountTail;
    dialog.m_nSearchMode = CDlgMemberInfo::LocalAvailable;
    const int result = dialog.DoModal();
    m_lookUpFailed = dialog.ReadFailed();
    if (result != nomi::ui::IDOK)
        return std::nullopt;
    return dialog.m_strSerialNum;
}

std::optional<CenterMemberRef> ProgramMemberOpening::QueryCenterMember(const QString& account)
{
    CCurrentMember* current = CCurrentMember::GetInstance();
    if (!current->Query(account)) {
        // The query shows nothing itself: say why nothing opens.
        const QString text = current->GetLastStatus() == 0
                                 ? account + LoadTextOr(170, QStringLiteral("此账号未注册！"))
                                 : current->BalanceMethod().GetStatusText();
        nomi::ui::appServices().MsgBox(text, nomi::ui::MB_ICONINFORMATION, true);
        return std::nullopt;
    }
    return CenterMemberRef{int(current->GetMemberId()), current->BalanceMethod().IsMember()};
}

void ProgramMemberOpening::OpenReturn(const QString& netId)
{
    CNDReturnDlg dialog(nullptr);
    dialog.SetNetId(netId);
    dialog.DoModal();
}

void ProgramMemberOpening::OpenCredit(const QString& netId)
{
    CNDCreditDlg dialog(nullptr);
    dialog.SetNetId(netId);
    dialog.DoModal();
}

} // namespace nomi::mainwnd
