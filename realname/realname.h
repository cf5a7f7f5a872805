#pragma once
// CRealName: the one door of the rest of the program to the real-name
// system. It holds the implementation that the configured real-name type
// names (none for a type without one) and forwards to it; without one each
// query answers its null result. The application creates it on first use
// and deletes it at exit (CCashierApp::GetRealName).

#include "core/db/accountrecords.h"
#include "realname/realnamebase.h"

#include <QString>

#include <memory>

namespace nomi::realname {

// The implementation of a real-name type; null for a type without one.
std::unique_ptr<CRealNameBase> CreateRealNameImplementation(int type);

class CRealName {
public:
    CRealName();
    // For tests and the demo: a given type in place of the configured one.
    explicit CRealName(int type);
    ~CRealName();

    // True exactly when an implementation exists.
    bool CreateImplementation(int type);
    CRealNameBase* Implementation() const { return m_impl.get(); }

    bool Open();
    bool Close();
    bool CheckAlive();
    int OnRealNameMsg(int type, const void* data, int extra);
    int OnDeferredUser(int a, int b, int c);
    void OnCardArrived();
    int InvokeRealName(int code, const void* data, int extra);
    bool IsScanEnabled();
    bool ScanIdentity(int kind, CIdentityInfo* out, bool quiet);
    bool ScanAndProcess(int kind);
    bool UploadIdentityPhoto(int kind, CIdentityInfo* info, bool flag);
    bool AllowRegister();
    bool AllowActivation();
    bool IsScanRequired();
    bool IsCardMenuEnabled();
    bool IsDeregisterEnabled();
    bool NeedsFocusClick();
    void OnCashierLogin();
    // Not forwarded: always the terminal server's logout report, sent on
    // the GUI thread (queued when called from another thread).
    void ReportLogout(const QString& termId, const QString& ip, int memberId);

private:
    std::unique_ptr<CRealNameBase> m_impl;
};

// The real-name type of the café's configuration (0 without one).
int ConfiguredRealNameType();

} // namespace nomi::realname
