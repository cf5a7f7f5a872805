#pragma once
// The second-generation ID-card reader: the wrapper CSdtApi over the
// reader library (libSDTAPI.so) and the photo decoder (libWltRS.so), both
// in the scanner library's own folder, the card read that fills the
// identity record and leaves the photo, and the driver CScan5 that only
// reads cards.

#include "devices/scandock/scanbase.h"
#include "devices/scandock/vendorapi.h"

#include <QString>

#include <string>

namespace nomi::scandock {

constexpr int kReaderPort = 1001;
constexpr int kSdtOk = 0x90;
constexpr int kSdtCardFound = 0x9F;

// The nationality name (UTF-8) of a two-character code; "其他" for an
// unreadable, short or unknown code.
const char* nationName(const std::u16string& code);

// The photo-data path of a photo path: its extension replaced by "WLT"
// (".WLT" added when the file name has none).
QString photoDataPath(const QString& photoPath);

class CSdtApi {
public:
    explicit CSdtApi(const ScanPlace& place) : m_place(place) {}
    CSdtApi(const CSdtApi&) = delete;
    CSdtApi& operator=(const CSdtApi&) = delete;
    virtual ~CSdtApi();

    // 0 when already open or the library or an entry point is missing; else
    // 1 (the port is open only when the reader answered 0x90).
    int openPort(int port);
    // 1 when not open; else the reader's answer.
    int closePort(int port);
    int startFind(int port);
    int selectCard(int port);
    int readBaseMessage(int port, unsigned char* text, std::uint32_t* textLength, unsigned char* photo,
                        std::uint32_t* photoLength);
    // GetBmp of the decoder with the path and 2; -5 without the decoder.
    int decodePhoto(const QString& wltPath);

    // Reads the card on the reader into the record and leaves the photo
    // as <photo>.WLT and a JPEG <photo>.JPG (and with keepBitmap the
    // decoded <photo>.BMP). 1, 0 (no reader library), 2 (no card), 3 (not
    // read) or 5 (a path too long).
    std::uint32_t readCard(ScanIdentityRecord* record, const char* photoPath, bool keepBitmap);

private:
    ScanPlace m_place;
    bool m_open = false;
    VendorLibrary m_library;
    SdtOpenPortFn m_openPort = nullptr;
    SdtClosePortFn m_closePort = nullptr;
    SdtFindFn m_startFind = nullptr;
    SdtFindFn m_selectCard = nullptr;
    SdtReadBaseMsgFn m_readBaseMsg = nullptr;
    VendorLibrary m_decoder;
    WltGetBmpFn m_getBmp = nullptr;
    bool m_decoderTried = false;
};

// The ID-card reader alone.
class CScan5 final : public CScanBase, public CSdtApi {
public:
    explicit CScan5(const ScanPlace& place) : CSdtApi(place) {}
    bool IsDeviceValid() override { return true; }
    std::uint32_t OpenDevice() override { return SCANDOCK_OK; }
    std::uint32_t SetCallBack(ScanButtonCallback) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ScanImage(int, const char*) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t RecogniseImage(int, ScanIdentityRecord*, const char*) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ReadCard(ScanIdentityRecord* record, const char* photoPath) override {
        return readCard(record, photoPath, true);
    }
    bool IsSupportReader() override { return true; }
    bool IsSupportScanner() override { return false; }
    bool IsSupportCallBack() override { return false; }
    bool IsSupportRecognise(int) override { return false; }
    bool IsSupportHeadImage(int) override { return true; }
    std::uint32_t CloseDevice() override { return SCANDOCK_OK; }
    void GetErrorMessage(std::uint32_t code, char* text) override { standardMessage(code, text); }
};

} // namespace nomi::scandock
