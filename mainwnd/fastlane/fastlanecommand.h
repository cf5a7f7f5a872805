#pragma once
// The fast lane's command grammar, without a window. The cashier types into
// the command box and presses Enter:
//
//   +account amount   credit the account (amount in yuan)
//   ?tail             select the terminal of the account, then pick the
//                     account among the available local members
//   \\ip-tail         select the terminal whose address ends with it
//   \terminal         open the member at that terminal, select the terminal
//   6 characters or more: open the member by account (or hand it to the
//                     real-name interface when the café asks for activation)
//   4 or 5            an online member found by part of the account (local,
//                     or in local mode) opens its refund dialog; otherwise
//                     the account is picked from the local members
//   2 or 3            a terminal
//
// What the command does to the rest of the program goes through
// IFastlaneHost, so the grammar is tested with a recording host.

#include <QString>

#include <optional>

namespace nomi::mainwnd {

// An online member as the fast lane needs it.
struct FastlaneMember {
    QString netId;
    QString termId;
    bool isLocal = false;
};

// The account as the center knows it (CCurrentMember::Query).
struct FastlaneCenterMember {
    int memberId = 0;
    bool isMember = false; // a member account, not a temporary one
};

class IFastlaneHost {
public:
    virtual ~IFastlaneHost() = default;

    virtual bool IsTerminalListActive() = 0;
    virtual int LocalModeState() = 0;      // 0 online, 1 local mode, 2 recovery
    virtual bool InputActivation() = 0;    // net-bar option gintinputactivation
    // The credit right on duty, with the boss-password prompt as fallback.
    virtual bool CheckCreditRight() = 0;
    virtual void QuickCredit(const QString& text) = 0;
    virtual void FocusCommandBox() = 0;

    virtual bool SelectTerminalById(const QString& text, bool activate) = 0;
    virtual bool SelectTerminalByAccount(const QString& text, bool activate) = 0;
    virtual bool SelectTerminalByIp(const QString& text, bool activate) = 0;
    // Brings the online-member list to the front.
    virtual void ActivateMemberList() = 0;
    // Selects the online-member row whose account ends with the text, with focus.
    virtual void SelectMemberRow(const QString& accountTail) = 0;
    virtual void HandToRealName(const QString& text, int length) = 0;

    // The online member whose account contains the text.
    virtual std::optional<FastlaneMember> FindOnlineByNetId(const QString& text) = 0;
    // The online member whose terminal (or account) contains the text.
    virtual std::optional<FastlaneMember> FindOnlineByTerminal(const QString& text) = 0;
    virtual bool IsOnline(int memberId) = 0;
    // The member lookup dialog (local search of available members by the
    // end of the account): the chosen account on OK (may be empty),
    // nothing when cancelled.
    virtual std::optional<QString> LookUpMember(const QString& accountTail) = 0;
    // Queries the account at the center into the current member; nothing
    // when the query failed (it reports its own errors).
    virtual std::optional<FastlaneCenterMember> QueryCenterMember(const QString& account) = 0;
    // The refund and check-out dialog and the credit dialog of the
    // account, modal.
    virtual void OpenReturn(const QString& netId) = 0;
    virtual void OpenCredit(const QString& netId) = 0;
};

// Runs the command typed (the box's text, not yet trimmed).
void RunFastlaneCommand(const QString& typed, IFastlaneHost& host);

// Opens the member of the account: the refund dialog of a local online
// member (or any online member in local mode) without asking the center;
// otherwise the center's answer decides: the credit dialog for a member
// account that is not online, else the refund dialog. The credit right is
// checked once before a dialog opens. False only when the center query
// failed.
bool OpenMemberByAccount(IFastlaneHost& host, const QString& account, bool activate);

// Opens the member online at the terminal whose id contains the text; the
// member's terminal id goes to `terminalOut`. False when no member was
// found or the opening failed.
bool OpenMemberAtTerminal(IFastlaneHost& host, const QString& text, QString* terminalOut);

} // namespace nomi::mainwnd
