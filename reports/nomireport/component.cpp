// The exports of libNomiReport.so.

#include "platform/automation/componentregistry.h"
#include "reports/nomireport/nomishiftreport.h"

using namespace nomi::platform::automation;

namespace {
// Registration and removal both pass this table with a count of 1, and NomiCreateObject compares
// against entry 0 only; another class needs changes in all three.
const ComponentClass kClasses[] = {{"NomiReport.NomiShiftReport", "NomiShiftReport"}};
}

extern "C" __attribute__((visibility("default"))) int NomiRegisterServer()
{
    return registerComponentClasses(reinterpret_cast<const void*>(&NomiRegisterServer), kClasses, 1);
}

extern "C" __attribute__((visibility("default"))) int NomiUnregisterServer()
{
    return unregisterComponentClasses(kClasses, 1);
}

extern "C" __attribute__((visibility("default"))) void* NomiCreateObject(const char16_t* className)
{
    if (!className || QString::fromUtf16(className) != QLatin1String(kClasses[0].className))
        return nullptr;
    // The cast fixes which base address the void pointer carries, so the receiver must turn it
    // back into IDispatchObject*. Nothing here keeps or deletes the object.
    return static_cast<IDispatchObject*>(new nomi::reports::NomiShiftReport());
}

extern "C" __attribute__((visibility("default"))) const char* NomiComponentVersion()
{
    return nomi::reports::kNomiReportFileVersion;
}
