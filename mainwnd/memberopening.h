#pragma once
// What the tab view needs to open the member of an account (the fast lane
// asks it to): the online members, the center's answer for the account,
// the credit right and the two member dialogs. The program's
// implementation is ProgramMemberOpening; the tests record the calls.

#include <QString>

#include <optional>

namespace nomi::mainwnd {

// An online member as the lookups need it.
struct OnlineMemberRef {
    QString netId;
    QString termId;
    bool isLocal = false;
};

// The account as the center knows it (CCurrentMember::Query).
struct CenterMemberRef {
    int memberId = 0;
    bool isMember = false; // a member account, not a temporary one
};

class IMemberOpening {
public:
    virtual ~IMemberOpening() = default;

    virtual int LocalModeState() = 0; // 0 online, 1 local mode, 2 recovery
    // The credit right on duty, with the boss-password prompt as fallback.
    virtual bool CheckCreditRight() = 0;
    // The online member whose account contains the text.
    virtual std::optional<OnlineMemberRef> FindOnlineByNetId(const QString& text) = 0;
    // The online member whose terminal (or account) contains the text.
    virtual std::optional<OnlineMemberRef> FindOnlineByTerminal(const QString& text) = 0;
    virtual bool IsOnline(int memberId) = 0;
    // Queries the account at the center into the current member; nothing
    // when the query failed (the failure is reported there).
    virtual std::optional<CenterMemberRef> QueryCenterMember(const QString& account) = 0;
    // The refund and check-out dialog and the credit dialog of the
    // account, modal.
    virtual void OpenReturn(const QString& netId) = 0;
    virtual void OpenCredit(const QString& netId) = 0;
};

} // namespace nomi::mainwnd
