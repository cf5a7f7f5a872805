/*
 * Passes the calls that the main window and the cashier operations make through their interfaces
 * on to the real-name facade. The facade is asked from the getter anew on each forwarded call, and
 * a null answer is replaced by one shared fallback object, so callers need no null test. On the
 * way the arguments are fitted to the facade: byte arrays become pointer and length, references
 * become pointers, text becomes 8-bit. Only the de-registration dialog is run here directly,
 * without the getter.
 */
#include "realname/realnameseams.h"

#include "platform/text/codepage.h"
#include "realname/dereg/realnamederegdlg.h"
#include "ui/base/appservices.h"

namespace nomi::realname {

namespace {
// A facade that is never made: the null results.
CRealName* orNone(CRealName* realName)
{
    // Built at the first call, even when that call has a real facade, and then shared by both
    // classes for the rest of the program.
    static CRealName none(-1);
    return realName ? realName : &none;
}
} // namespace

bool FrameRealNameFacade::Open() { return orNone(m_get())->Open(); }
void FrameRealNameFacade::Close() { orNone(m_get())->Close(); }
bool FrameRealNameFacade::CheckAlive() { return orNone(m_get())->CheckAlive(); }
int FrameRealNameFacade::OnRealNameMsg(int code, const QByteArray& data)
{
    // An empty array goes on as a null pointer with length 0, so the receiver can test the pointer
    // alone. The bytes stay the caller's and are lent for this call.
    return orNone(m_get())->OnRealNameMsg(code, data.isEmpty() ? nullptr : data.constData(), int(data.size()));
}
int FrameRealNameFacade::OnCardArrived()
{
    // The caller gets 0 whatever the facade did.
    orNone(m_get())->OnCardArrived();
    return 0;
}
int FrameRealNameFacade::OnDeferredUser(int value) { return orNone(m_get())->OnDeferredUser(value, 0, 0); }
bool FrameRealNameFacade::IsScanEnabled() { return orNone(m_get())->IsScanEnabled(); }
bool FrameRealNameFacade::ScanAndProcess(int kind) { return orNone(m_get())->ScanAndProcess(kind); }
bool FrameRealNameFacade::IsCardMenuEnabled() { return orNone(m_get())->IsCardMenuEnabled(); }
bool FrameRealNameFacade::IsDeregisterEnabled() { return orNone(m_get())->IsDeregisterEnabled(); }
int FrameRealNameFacade::InvokeRealName(int code) { return orNone(m_get())->InvokeRealName(code, nullptr, 0); }
void FrameRealNameFacade::OpenDeregisterDialog()
{
    CRealNameDeRegDlg dialog(nomi::ui::appServices().GetMainWnd());
    dialog.DoModal();
}

void CashierRealNameLink::OnCashierLogin() { orNone(m_get())->OnCashierLogin(); }
void CashierRealNameLink::ReportLogout(const QString& termId, const QString& ip, int memberId)
{
    orNone(m_get())->ReportLogout(termId, ip, memberId);
}
bool CashierRealNameLink::AllowActivation() { return orNone(m_get())->AllowActivation(); }
int CashierRealNameLink::InvokeRealName(int code, const QString& text, int value)
{
    return InvokeRealNameWithText(m_get(), code, text, value);
}
bool CashierRealNameLink::IsScanEnabled() { return orNone(m_get())->IsScanEnabled(); }
bool CashierRealNameLink::ScanIdentity(int kind, CIdentityInfo& info, int flags)
{
    // Any flags value but 0 becomes true, so 2 and 1 mean the same here.
    return orNone(m_get())->ScanIdentity(kind, &info, flags != 0);
}
bool CashierRealNameLink::NeedsFocusClick() { return orNone(m_get())->NeedsFocusClick(); }
bool CashierRealNameLink::AllowRegister() { return orNone(m_get())->AllowRegister(); }
bool CashierRealNameLink::IsScanRequired() { return orNone(m_get())->IsScanRequired(); }
bool CashierRealNameLink::UploadIdentityPhoto(int kind, CIdentityInfo& info, bool flag)
{
    return orNone(m_get())->UploadIdentityPhoto(kind, &info, flag);
}

int InvokeRealNameWithText(CRealName* realName, int code, const QString& text, int value)
{
    // The converted bytes need a named variable: the pointer passed below must stay valid until
    // InvokeRealName returns. A null text becomes a null pointer, while an empty but non-null text
    // becomes a pointer to an empty string.
    const QByteArray bytes = nomi::platform::toAnsi(text);
    return orNone(realName)->InvokeRealName(code, text.isNull() ? nullptr : bytes.constData(), value);
}

} // namespace nomi::realname
