#pragma once
// CCurrentMember: the member account that was looked up last, program-wide.
// The member dialogs preset their account from it and leave every balance
// answer in its balance request; the online-member view, the real-name code
// and the goods dialogs query or read it; in local mode the application's
// current account is its account.
//
// UI thread only. Created on first use, deleted at program exit.

#include "center/commands/commands.h"

#include <QString>

#include <functional>

class CCurrentMember {
public:
    static CCurrentMember* GetInstance();

    CCurrentMember(const CCurrentMember&) = delete;
    CCurrentMember& operator=(const CCurrentMember&) = delete;

    // The account last asked for; when that is empty, the serailNum of the
    // last balance answer.
    QString GetNetId() const;
    void SetNetId(const QString& netId);
    // The member of that account left the café (checked out): GetNetId
    // gives it no longer, until an account is set or queried again.
    void Forget(const QString& netId);

    // Looks the account up at the center: the card check, then the balance
    // request. True when both succeeded; the application is then told the
    // account. Shows nothing: read GetMemberId and GetLastStatus (-1 = the
    // request did not reach the center, other non-zero = the center's
    // status, 0 with member id 0 = no member has that account).
    bool Query(const QString& netId);

    unsigned GetMemberId() const { return m_nMemberId; }
    int GetLastStatus() const { return m_nLastStatus; }

    // The one balance request, reused by every balance query of the member
    // dialogs and the other users; it keeps the parameters last sent and the
    // whole answer.
    CBalanceNewMethod& BalanceMethod() { return m_balance; }
    const CBalanceNewMethod& BalanceMethod() const { return m_balance; }

    // Back to a fresh object (program exit and tests).
    static void DestroyInstance();

private:
    CCurrentMember() = default;

    QString m_strNetId;
    QString m_forgotten;
    CBalanceNewMethod m_balance;
    unsigned m_nMemberId = 0;
    int m_nLastStatus = 0;
};

namespace nomi::members {

// The application's "current account" (CCashierApp::SetCurrentNetId): the
// main window shows it on its identity button and selects the member in the
// online-member view. The program installs the hook at start-up; without
// one nothing happens.
using CurrentNetIdHook = std::function<void(const QString& netId, bool force)>;
void SetCurrentNetIdHook(CurrentNetIdHook hook);
void SetAppCurrentNetId(const QString& netId, bool force);

} // namespace nomi::members
