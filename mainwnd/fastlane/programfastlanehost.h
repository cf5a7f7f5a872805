#pragma once
// The fast lane's host in the program: the tab view's terminal selection,
// the link's online-member list, the member dialogs, the current member,
// the operator's rights, the real-name interface and the quick credit.

#include "mainwnd/fastlane/fastlanecommand.h"

#include <functional>

class CActiveMember;
class CActiveMemberList;

namespace nomi::mainwnd {

// The ticker's request in the program: ThirdPartPayList through the current
// cashier, the members looked up with `findMember` (the online-member
// list); nothing when the request failed.
std::optional<QString> FetchProgramTickerText(const std::function<bool(int memberId, CActiveMember& out)>& findMember);

// The tab view's member lookups in the program: the link's online-member
// list, the current member's query, the operator's credit right and the
// refund and credit dialogs.
class ProgramMemberOpening : public IMemberOpening {
public:
    // `members` gives the online-member list (null: none yet).
    explicit ProgramMemberOpening(std::function<CActiveMemberList*()> members);

    int LocalModeState() override;
    bool CheckCreditRight() override;
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) override;
    std::optional<OnlineMemberRef> FindOnlineByTerminal(const QString& text) override;
    bool IsOnline(int memberId) override;
    std::optional<CenterMemberRef> QueryCenterMember(const QString& account) override;
    void OpenReturn(const QString& netId) override;
    void OpenCredit(const QString& netId) override;

private:
    std::function<CActiveMemberList*()> m_members;
};

class ProgramFastlaneHost : public IFastlaneHost {
public:
    // `members` gives the online-member list (null: none yet);
    // `focusBox` puts the focus into the command box.
    ProgramFastlaneHost(std::function<CActiveMemberList*()> members, std::function<void()> focusBox);

    bool IsTerminalListActive() override;
    int LocalModeState() override;
    bool InputActivation() override;
    bool CheckCreditRight() override;
    void QuickCredit(const QString& text) override;
    void FocusCommandBox() override;
    bool SelectTerminalById(const QString& text, bool activate) override;
    bool SelectTerminalByAccount(const QString& text, bool activate) override;
    bool SelectTerminalByIp(const QString& text, bool activate) override;
    void SelectMemberRow(const QString& accountTail) override;
    void HandToRealName(const QString& text, int length) override;
    std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) override;
    std::optional<QString> LookUpMember(const QString& accountTail) override;
    bool LookUpFailed() override { return m_lookUpFailed; }
    void OpenReturn(const QString& netId) override;
    bool OpenMemberByAccount(const QString& account, bool activate) override;
    bool OpenMemberAtTerminal(const QString& text, QString* terminalOut) override;

private:
    ProgramMemberOpening m_opening;
    std::function<void()> m_focusBox;
    bool m_lookUpFailed = false;
};

} // namespace nomi::mainwnd
