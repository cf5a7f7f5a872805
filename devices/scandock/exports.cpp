// The exports of libScandock.so: the driver is chosen once, when the
// library is loaded, and every export forwards to it.

#include "devices/scandock/factory.h"
#include "devices/scandock/scandock.h"

#include <QFileInfo>

#include <new>

#include <dlfcn.h>

namespace {

using namespace nomi::scandock;

// Never deleted: the end of the process takes it away.
CScanBase* g_driver = nullptr;

// Passing its own address to dladdr yields the shared object this code was loaded from, so the
// folder is the library's and not that of the host program. The result is empty when the lookup
// gives no name.
QString libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

// Runs while the library is being loaded, before the host can call an export. The log is opened
// first because a driver's constructor may already write to it, as CScan2's does, and the folder
// must be known before the settings path can be built from it. If memory runs out the driver stays
// null, which is why each export tests for it.
__attribute__((constructor)) void loadScandock() {
    ScanLog::instance().openForHost();
    ScanPlace place;
    place.folder = libraryFolder();
    place.iniPath = settingsFile(place.folder);
    try {
        g_driver = createDriver(place).release();
    } catch (const std::bad_alloc&) {
        g_driver = nullptr;
    }
}

} // namespace

extern "C" {

uint32_t OpenDevice(void) {
    if (g_driver == nullptr)
        return 0;
    const uint32_t result = g_driver->OpenDevice();
    ScanLog::instance().write("OpenDevice(): %u", result);
    return result;
}

uint32_t SetCallBack(ScanButtonCallback callback) { return g_driver ? g_driver->SetCallBack(callback) : 0; }

uint32_t ScanImage(int32_t type, const char* imagePath) {
    if (g_driver == nullptr)
        return 0;
    const uint32_t result = g_driver->ScanImage(type, imagePath);
    ScanLog::instance().write("ScanImage()->Type:%u Ret: %u", static_cast<unsigned>(type), result);
    return result;
}

// The line logged here holds the type and the result code, not the fields that were read.
uint32_t RecogniseImage(int32_t type, ScanIdentityRecord* record, const char* headPath) {
    if (g_driver == nullptr)
        return 0;
    const uint32_t result = g_driver->RecogniseImage(type, record, headPath);
    ScanLog::instance().write("RecogniseImage()->Type:%u Ret: %u", static_cast<unsigned>(type), result);
    return result;
}

uint32_t IsSupportCallBack(void) { return g_driver && g_driver->IsSupportCallBack() ? 1 : 0; }

uint32_t IsSupportRecognise(int32_t type) { return g_driver && g_driver->IsSupportRecognise(type) ? 1 : 0; }

uint32_t IsSupportHeadImage(int32_t type) { return g_driver && g_driver->IsSupportHeadImage(type) ? 1 : 0; }

// Without a driver the caller's text is left untouched, so its earlier contents remain.
void GetErrorMessage(uint32_t code, char* text) {
    if (g_driver != nullptr && text != nullptr)
        g_driver->GetErrorMessage(code, text);
}

// Closes the device but keeps the driver object, so a later OpenDevice goes to the same one.
uint32_t CloseDevice(void) { return g_driver ? g_driver->CloseDevice() : 0; }

uint32_t IsDeviceValid(void) { return g_driver && g_driver->IsDeviceValid() ? 1 : 0; }

uint32_t IsSupportReader(void) { return g_driver && g_driver->IsSupportReader() ? 1 : 0; }

uint32_t IsSupportScanner(void) { return g_driver && g_driver->IsSupportScanner() ? 1 : 0; }

uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath) {
    if (g_driver == nullptr)
        return 0;
    const uint32_t result = g_driver->ReadCard(record, photoPath);
    ScanLog::instance().write("ReadCard: %u", result);
    return result;
}

} // extern "C"
