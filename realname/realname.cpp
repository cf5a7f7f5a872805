/*
 * Chooses a real-name implementation by its type number and passes calls on to it. Each forwarding
 * method first checks m_impl, since a type may have no implementation; the queries then answer
 * false or 0 and the notifications do nothing, with CheckAlive as the one exception. ReportLogout
 * bypasses the implementation and uses the logout edge directly.
 */
#include "realname/realname.h"

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "realname/glw/glwrealname.h"
#include "realname/rzx/rzxrealname.h"
#include "realname/wd/wdrealname.h"
#include "realname/ybww/ybwwrealname.h"

#include <QCoreApplication>
#include <QThread>

namespace nomi::realname {

std::unique_ptr<CRealNameBase> CreateRealNameImplementation(int type)
{
    // Types 4, 7, 8 and the unknown ones have no implementation.
    switch (type) {
    case 0:
        return std::make_unique<CNoneRealName>();
    case 1:
    // Types 1 and 6 share one implementation.
    case 6:
        return std::make_unique<CRZXRealName>();
    case 2:
        return std::make_unique<CGLWRealName>();
    case 3:
        return std::make_unique<CYBWWRealName>();
    case 5:
        return std::make_unique<CWDRealName>();
    case 9:
        return std::make_unique<CQDHXRealName>();
    default:
        return nullptr;
    }
}

int ConfiguredRealNameType()
{
    if (auto c = nomi::center::currentCashier())
        return c->Context().NetBar().GetAuditType();
    // Type 0 still gets an implementation, CNoneRealName, so a CRealName made without a current
    // cashier is not empty.
    return 0;
}

CRealName::CRealName()
{
    CreateImplementation(ConfiguredRealNameType());
}

CRealName::CRealName(int type)
{
    CreateImplementation(type);
}

CRealName::~CRealName() = default;

bool CRealName::CreateImplementation(int type)
{
    // The new implementation is built before the assignment destroys the old one, so both exist
    // for a moment when the type is changed. A type without one still drops the old.
    m_impl = CreateRealNameImplementation(type);
    return m_impl != nullptr;
}

bool CRealName::Open() { return m_impl && m_impl->Open(); }
bool CRealName::Close() { return m_impl && m_impl->Close(); }
// True without an implementation, unlike the other queries: where nothing runs, nothing can have
// died.
bool CRealName::CheckAlive() { return !m_impl || m_impl->CheckAlive(); }
int CRealName::OnRealNameMsg(int type, const void* data, int extra)
{
    return m_impl ? m_impl->OnRealNameMsg(type, data, extra) : 0;
}
int CRealName::OnDeferredUser(int a, int b, int c) { return m_impl ? m_impl->OnDeferredUser(a, b, c) : 0; }
void CRealName::OnCardArrived()
{
    if (m_impl)
        m_impl->OnCardArrived();
}
int CRealName::InvokeRealName(int code, const void* data, int extra)
{
    return m_impl ? m_impl->InvokeRealName(code, data, extra) : 0;
}
bool CRealName::IsScanEnabled() { return m_impl && m_impl->IsScanEnabled(); }
bool CRealName::ScanIdentity(int kind, CIdentityInfo* out, bool quiet)
{
    return m_impl && m_impl->ScanIdentity(kind, out, quiet);
}
bool CRealName::ScanAndProcess(int kind) { return m_impl && m_impl->ScanAndProcess(kind); }
bool CRealName::UploadIdentityPhoto(int kind, CIdentityInfo* info, bool flag)
{
    return m_impl && m_impl->UploadIdentityPhoto(kind, info, flag);
}
bool CRealName::AllowRegister() { return m_impl && m_impl->AllowRegister(); }
bool CRealName::AllowActivation() { return m_impl && m_impl->AllowActivation(); }
bool CRealName::IsScanRequired() { return m_impl && m_impl->IsScanRequired(); }
bool CRealName::IsCardMenuEnabled() { return m_impl && m_impl->IsCardMenuEnabled(); }
bool CRealName::IsDeregisterEnabled() { return m_impl && m_impl->IsDeregisterEnabled(); }
bool CRealName::NeedsFocusClick() { return m_impl && m_impl->NeedsFocusClick(); }
void CRealName::OnCashierLogin()
{
    if (m_impl)
        m_impl->OnCashierLogin();
}

void CRealName::ReportLogout(const QString& termId, const QString& ip, int memberId)
{
    // A copy of the function, which the queued call below can keep after this method has returned.
    auto report = realNameEdges().reportLogout;
    if (!report)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no thread to hand the report to, so it is sent
    // directly on the calling thread.
    if (!app || QThread::currentThread() == app->thread()) {
        report(termId, ip, memberId);
        return;
    }
    // All values are captured by copy, because the lambda runs later on the application's thread,
    // when the caller's strings may be gone.
    QMetaObject::invokeMethod(app, [report, termId, ip, memberId] { report(termId, ip, memberId); },
                              Qt::QueuedConnection);
}

} // namespace nomi::realname
