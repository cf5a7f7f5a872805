#pragma once
// CScan2: the desk scanner over libIDRCore.so, with its own error texts,
// an optional colour picture and an optional ID-card reader. Pictures pass
// through three temporary bitmaps in a private folder of the user's
// runtime folder (platform::privateRuntimeFolder "scandock": 0700), each
// removed once it is read, and all of them when the device closes.

#include "devices/scandock/scanbase.h"
#include "devices/scandock/vendorapi.h"

namespace nomi::scandock {

class CScan2 final : public CScanBase {
public:
    explicit CScan2(const ScanPlace& place);
    ~CScan2() override;

    bool IsDeviceValid() override { return true; }
    std::uint32_t OpenDevice() override;
    std::uint32_t SetCallBack(ScanButtonCallback) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ScanImage(int type, const char* imagePath) override;
    std::uint32_t RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) override;
    std::uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath) override;
    bool IsSupportReader() override { return m_termbData != nullptr; }
    bool IsSupportScanner() override { return true; }
    bool IsSupportCallBack() override { return false; }
    bool IsSupportRecognise(int type) override { return type == SCANDOCK_ID_CARD_1 || type == SCANDOCK_ID_CARD_2; }
    bool IsSupportHeadImage(int) override { return true; }
    std::uint32_t CloseDevice() override;
    void GetErrorMessage(std::uint32_t code, char* text) override;

    // 2 with a colour picture, else 1.
    int colourMode() const { return m_colourMode; }

private:
    void clearEntries();

    ScanPlace m_place;
    bool m_open = false;
    int m_colourMode = 1;
    VendorLibrary m_library;
    ScanDeviceOpenFn m_deviceOpen = nullptr;
    ScanDeviceCloseFn m_deviceClose = nullptr;
    ScanGetPicFn m_idcPic = nullptr;
    ScanGetPicFn m_miscPic = nullptr;
    ScanGetColorPicFn m_colorPic = nullptr;
    ScanGetIdcDataFn m_idcData = nullptr;
    ScanBmpToJpgFn m_bmpToJpg = nullptr;
    ScanGetTermbDataFn m_termbData = nullptr;
    ScanFormatErrMsgFn m_formatErrMsg = nullptr;
    void removeTemporaryFiles();

    QByteArray m_scanTemp;
    QByteArray m_headTemp;
    QByteArray m_colourTemp;
};

} // namespace nomi::scandock
