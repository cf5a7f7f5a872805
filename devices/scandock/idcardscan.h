#pragma once
// The desk-scanner drivers over the recognition library with the entry
// points of libCardAll.so: CScan1 (libCardAll.so), CScan3 (libidcarddll.so,
// fewer entry points) and CScan6 (libCardAll.so and the ID-card reader).
// They poll the scanner's buttons with a repeating timer of the thread that
// opened the device and call the host's callback there.

#include "devices/scandock/scanbase.h"
#include "devices/scandock/sdtapi.h"
#include "devices/scandock/vendorapi.h"
#include "platform/sysobj/namedsync.h"

#include <QPointer>
#include <QTimer>

namespace nomi::scandock {

class CIdcardScan : public CScanBase {
public:
    enum class Model { Scan1 = 1, Scan3 = 3, Scan6 = 6 };
    CIdcardScan(Model model, const ScanPlace& place);
    ~CIdcardScan() override;

    bool IsDeviceValid() override { return true; }
    std::uint32_t OpenDevice() override;
    std::uint32_t SetCallBack(ScanButtonCallback callback) override;
    std::uint32_t ScanImage(int type, const char* imagePath) override;
    std::uint32_t RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) override;
    std::uint32_t ReadCard(ScanIdentityRecord*, const char*) override { return SCANDOCK_UNSUPPORTED; }
    bool IsSupportReader() override { return false; }
    bool IsSupportScanner() override { return true; }
    bool IsSupportCallBack() override;
    bool IsSupportRecognise(int type) override;
    bool IsSupportHeadImage(int) override { return true; }
    std::uint32_t CloseDevice() override;
    void GetErrorMessage(std::uint32_t code, char* text) override { standardMessage(code, text); }

    // One tick of the button poll.
    void pollButton();

protected:
    Model m_model;
    ScanPlace m_place;

private:
    bool resolveEntries();
    void clearEntries();
    void startPoll();

    bool m_open = false;
    VendorLibrary m_library;
    ScanLoadIdcardLibraryFn m_loadLibrary = nullptr;
    ScanFreeIdcardLibraryFn m_freeLibrary = nullptr;
    ScanCalibrateScannerFn m_calibrate = nullptr;
    ScanScanImageExFn m_scanImage = nullptr;
    ScanRecogIdcardOnlyAllFn m_recogIdcard = nullptr;
    ScanRecogOnlyAllFn m_recogNewIdcard = nullptr;
    ScanRecogOnlyAllFn m_recogPassport = nullptr;
    ScanRecogOnlyAllFn m_recogTbz = nullptr;
    ScanGetButtonDownTypeFn m_buttonDown = nullptr;
    char m_lastImage[kMaxPath + 1] = {};
    ScanButtonCallback m_callback = nullptr;
    platform::NamedEvent m_stop;
    QPointer<QTimer> m_poll;
};

class CScan1 final : public CIdcardScan {
public:
    explicit CScan1(const ScanPlace& place) : CIdcardScan(Model::Scan1, place) {}
};

class CScan3 final : public CIdcardScan {
public:
    explicit CScan3(const ScanPlace& place) : CIdcardScan(Model::Scan3, place) {}
};

class CScan6 final : public CIdcardScan, public CSdtApi {
public:
    explicit CScan6(const ScanPlace& place) : CIdcardScan(Model::Scan6, place), CSdtApi(place) {}
    std::uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath) override {
        return readCard(record, photoPath, false);
    }
    bool IsSupportReader() override { return true; }
};

} // namespace nomi::scandock
