#pragma once
// CScan4: a desk scanner driven through the outside program HWConnect,
// which this driver starts from the library's folder. Commands go to the
// program's window (titled "HW.Connect..._...") in WM_COPYDATA messages;
// the program sets two named manual-reset events when the picture is taken
// and when the recognition is done, and leaves the fields in [ScanValue] of
// HWConnect.INI in its working folder: a private folder of the user's
// runtime folder (platform::privateRuntimeFolder "scandock": 0700), where
// the file is removed once it is read and when the device closes.

#include "devices/scandock/scanbase.h"
#include "platform/sysobj/namedsync.h"

#include <sys/types.h>

namespace nomi::scandock {

inline constexpr char kHwConnectTitle[] = "HW.Connect..._...";
inline constexpr char kRecognisedEvent[] = "CHWConnectDlg_SCAN_COMPLETE_FALG";
inline constexpr char kPictureEvent[] = "CHWConnectDlg_SCAN_PIC_COMPLETE_FALG";
constexpr quintptr kHwCommandData = 250;
constexpr quint32 kHwCommandBytes = 514;
constexpr quint16 kHwSetPath = 17;
constexpr quint16 kHwScan = 18;

class CScan4 final : public CScanBase {
public:
    explicit CScan4(const ScanPlace& place);
    ~CScan4() override;

    bool IsDeviceValid() override { return true; }
    std::uint32_t OpenDevice() override;
    std::uint32_t SetCallBack(ScanButtonCallback) override { return SCANDOCK_UNSUPPORTED; }
    std::uint32_t ScanImage(int type, const char* imagePath) override;
    std::uint32_t RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) override;
    std::uint32_t ReadCard(ScanIdentityRecord*, const char*) override { return SCANDOCK_UNSUPPORTED; }
    bool IsSupportReader() override { return false; }
    bool IsSupportScanner() override { return true; }
    bool IsSupportCallBack() override { return false; }
    bool IsSupportRecognise(int type) override {
        return type == SCANDOCK_ID_CARD_1 || type == SCANDOCK_ID_CARD_2 || type == SCANDOCK_PASSPORT;
    }
    bool IsSupportHeadImage(int) override { return false; }
    std::uint32_t CloseDevice() override;
    void GetErrorMessage(std::uint32_t code, char* text) override { standardMessage(code, text); }

    pid_t programId() const { return m_program; }

private:
    bool holdEvents();
    bool sendCommand(platform::HWND window, quint16 command, const QByteArray& argument);
    QString resultFile() const;

    ScanPlace m_place;
    QString m_workFolder;  // the program's working folder, while open
    bool m_open = false;
    pid_t m_program = -1;
    platform::NamedEvent m_recognised;
    platform::NamedEvent m_picture;
};

} // namespace nomi::scandock
