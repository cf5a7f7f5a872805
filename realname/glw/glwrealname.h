#pragma once
// CGLWRealName: real-name type 2. People arrive as records of the DataX in
// channel (101 open a user, 102 forced check-out) and as the hand-off
// RealName\GLW\OpenUser with a notification of type 0: with a name the user
// is opened, without one closed. The card commands go to the GLW console.

#include "realname/realnamebase.h"

#include <functional>

namespace nomi::realname {

inline const QString kGlwHandOffSection = QStringLiteral("RealName\\GLW\\OpenUser");
inline constexpr unsigned kGlwCommandMessage = 3024;
// The main window's message that runs OnDeferredUser after the current one.
inline constexpr unsigned kDeferredUserMessage = 0x8000 + 4;

// A GLW certificate code as the id type Nomi stores.
int MapCertificateType(int code);

class CGLWRealName : public CRealNameBase {
public:
    // Asks the member's center password to be replaced by the hand-off's,
    // naming the account; true on Yes.
    using PasswordQuestion = std::function<bool(const QString& account)>;

    CGLWRealName();

    bool Open() override;
    int OnRealNameMsg(int type, const void* data, int extra) override;
    int OnDeferredUser(int, int, int) override;
    int InvokeRealName(int code, const void* data, int extra) override;
    bool IsScanRequired() override { return true; }
    bool IsCardMenuEnabled() override { return true; }
    bool ReadNewUser(CIdentityInfo* target) override;
    // The answer goes back to the sender of the record at once (ReplyMessage),
    // before any dialog: 101 gives 2 for an online member, 1 for one with
    // nothing to activate, else 0; the check-in opens afterwards (WM_APP+4),
    // the register dialog of an unknown person after the answer. The same
    // value is returned for a call that was not sent from elsewhere.
    int OnDataMessage101(const char* record) override;
    int OnDataMessage102(const char* record) override;

    int OnOpenUser(CIdentityInfo* identity);
    int OnCloseUser(CIdentityInfo* identity);
    bool CheckPassword(CIdentityInfo* identity);
    bool SendConsoleCommand(int code);

    void SetPasswordQuestion(PasswordQuestion question) { m_askPassword = std::move(question); }

private:
    bool OnDuty() const;
    void PostDeferredUser();

    PasswordQuestion m_askPassword;
};

} // namespace nomi::realname
