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
// IFastlaneHost, so the grammar is tested with a recording host. Opening a
// member by account or terminal is the tab view's (CNomiView).

#include "mainwnd/memberopening.h"

#include <QString>

#include <optional>

namespace nomi::mainwnd {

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
    // Selects the online-member row whose account ends with the text, with focus.
    virtual void SelectMemberRow(const QString& accountTail) = 0;
    virtual void HandToRealName(const QString& text, int length) = 0;

    // The online member whose account contains the text.
    virtual std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) = 0;
    // The member lookup dialog (local search of available members by the
    // end of the account): the chosen account on OK (may be empty),
    // nothing when cancelled.
    virtual std::optional<QString> LookUpMember(const QString& accountTail) = 0;
    // Whether the last lookup ended on a search that could not read the
    // database (the dialog said why): not "no such account".
    virtual bool LookUpFailed() { return false; }
    // The refund and check-out dialog of the account, modal.
    virtual void OpenReturn(const QString& netId) = 0;
    // The tab view's openers (CNomiView::OpenMemberByAccount and
    // CNomiView::OpenMemberAtTerminal).
    virtual bool OpenMemberByAccount(const QString& account, bool activate) = 0;
    virtual bool OpenMemberAtTerminal(const QString& text, QString* terminalOut) = 0;
};

// Runs the command typed (the box's text, not yet trimmed).
void RunFastlaneCommand(const QString& typed, IFastlaneHost& host);

} // namespace nomi::mainwnd
