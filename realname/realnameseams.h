#pragma once
// The real-name facade behind the interfaces that the main window and the
// cashier operations hold: the program plugs these in at start-up. The
// facade is reached through a getter, so that it is created on first use
// (after the login has brought the café's real-name type).

#include "center/cashier/cashierneighbours.h"
#include "realname/realname.h"
#include "realname/realnamefacade.h"

#include <functional>

namespace nomi::realname {

using RealNameGetter = std::function<CRealName*()>;

class FrameRealNameFacade final : public IRealNameFacade {
public:
    explicit FrameRealNameFacade(RealNameGetter get) : m_get(std::move(get)) {}
    bool Open() override;
    void Close() override;
    bool CheckAlive() override;
    int OnRealNameMsg(int code, const QByteArray& data) override;
    int OnCardArrived() override;
    int OnDeferredUser(int value) override;
    bool IsScanEnabled() override;
    bool ScanAndProcess(int kind) override;
    bool IsCardMenuEnabled() override;
    bool IsDeregisterEnabled() override;
    int InvokeRealName(int code) override;
    // CRealNameDeRegDlg, run modally.
    void OpenDeregisterDialog() override;

private:
    RealNameGetter m_get;
};

class CashierRealNameLink final : public nomi::center::IRealNameLink {
public:
    explicit CashierRealNameLink(RealNameGetter get) : m_get(std::move(get)) {}
    void OnCashierLogin() override;
    void ReportLogout(const QString& termId, const QString& ip, int memberId) override;
    bool AllowActivation() override;
    int InvokeRealName(int code, const QString& text, int value) override;
    bool IsScanEnabled() override;
    bool ScanIdentity(int kind, CIdentityInfo& info, int flags) override;
    bool NeedsFocusClick() override;
    bool AllowRegister() override;
    bool IsScanRequired() override;
    bool UploadIdentityPhoto(int kind, CIdentityInfo& info, bool flag) override;

private:
    RealNameGetter m_get;
};

// InvokeRealName with an account text as the implementation takes it (8-bit).
int InvokeRealNameWithText(CRealName* realName, int code, const QString& text, int value);

} // namespace nomi::realname
