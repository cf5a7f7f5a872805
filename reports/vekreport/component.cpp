// The exports of libVekReport.so and libVekReportEn.so: one source, the
// language chosen when it is compiled (NOMI_VEKREPORT_ENGLISH).

#include "platform/automation/componentregistry.h"
#include "reports/vekreport/unity.h"

using namespace nomi::platform::automation;

namespace {

#if NOMI_VEKREPORT_ENGLISH
const ComponentClass kClasses[] = {{"VekReportEn.Unity", "Unity"}};
const nomi::reports::UnityEdition& edition() { return nomi::reports::vekReportEnEdition(); }
#else
const ComponentClass kClasses[] = {{"VekReport.Unity", "Unity"}};
const nomi::reports::UnityEdition& edition() { return nomi::reports::vekReportEdition(); }
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) int NomiRegisterServer()
{
    // The count 1 must match the length of kClasses here and in NomiUnregisterServer.
    return registerComponentClasses(reinterpret_cast<const void*>(&NomiRegisterServer), kClasses, 1);
}

extern "C" __attribute__((visibility("default"))) int NomiUnregisterServer()
{
    return unregisterComponentClasses(kClasses, 1);
}

extern "C" __attribute__((visibility("default"))) void* NomiCreateObject(const char16_t* className)
{
    // The comparison is case-sensitive, and a null or different name gives nullptr.
    if (!className || QString::fromUtf16(className) != QLatin1String(kClasses[0].className))
        return nullptr;
    // The caller gets a bare void*, so the pointer is first turned into the IDispatchObject* it
    // must be cast back to. A derived pointer passed directly could hold another address. The
    // edition is a function static, so the reference kept by Unity stays valid.
    return static_cast<IDispatchObject*>(new nomi::reports::Unity(edition()));
}

extern "C" __attribute__((visibility("default"))) const char* NomiComponentVersion()
{
#if NOMI_VEKREPORT_ENGLISH
    // Same text as fileVersion in vekReportEnEdition.
    return "2.0.0.2";
#else
    return "1.0.0.1";
#endif
}
