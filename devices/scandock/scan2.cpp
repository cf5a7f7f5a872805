// CScan2: libIDRCore.so.

#include "devices/scandock/scan2.h"

#include "platform/sysobj/objectname.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace nomi::scandock {

namespace {

// Drives a scanner whose library delivers its pictures as temporary bitmaps, which m_bmpToJpg then
// converts into the file the caller named. OpenDevice comes first, since it loads the library and
// fills the entry pointers that scanning and reading call. ScanImage leaves its bitmap in place
// because RecogniseImage works from that and not from the caller's file, and RecogniseImage
// deletes it once recognition has succeeded. CloseDevice removes leftover bitmaps, clears the
// pointers and unloads the library.
void removeFile(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    file.remove();
}

} // namespace

CScan2::CScan2(const ScanPlace& place) : m_place(place) {
    // The bitmaps show a person's document: they pass through a folder of
    // this user's alone, never the system's shared temporary folder.
    std::string error;
    const std::string folder = platform::privateRuntimeFolder("scandock", &error);
    if (folder.empty()) {
        ScanLog::instance().write("No private folder for the scans: %s", error.c_str());
        // The three paths stay empty, and OpenDevice takes an empty m_scanTemp as its sign to
        // refuse, so no scan is made without the private folder.
        return;
    }
    const QByteArray temp = QByteArray::fromStdString(folder) + '/';
    m_scanTemp = temp + "SCANTEMP.BMP";
    m_headTemp = temp + "HEADTEMP.BMP";
    m_colourTemp = temp + "SCANCOLTEMP.BMP";
}

void CScan2::removeTemporaryFiles() {
    for (const QByteArray* path : {&m_scanTemp, &m_headTemp, &m_colourTemp})
        if (!path->isEmpty())
            removeFile(*path);
}

// Closing here also deletes bitmaps that a host left behind by never calling CloseDevice.
CScan2::~CScan2() { CloseDevice(); }

void CScan2::clearEntries() {
    m_deviceOpen = nullptr;
    m_deviceClose = nullptr;
    m_idcPic = nullptr;
    m_miscPic = nullptr;
    m_colorPic = nullptr;
    m_idcData = nullptr;
    m_bmpToJpg = nullptr;
    m_termbData = nullptr;
    m_formatErrMsg = nullptr;
}

std::uint32_t CScan2::OpenDevice() {
    if (m_scanTemp.isEmpty())
        return SCANDOCK_FAILED;
    if (!m_library.isLoaded())
        m_library.load(m_place.vendorPath("SCAN_2", SCANDOCK_IDRCORE_FILE));
    if (!m_library.isLoaded())
        return SCANDOCK_LOAD_FAILED;
    const VendorLibrary& l = m_library;
    bool ok = l.resolve(m_deviceOpen, "Device_Open");
    ok = l.resolve(m_deviceClose, "Device_Close") && ok;
    ok = l.resolve(m_idcPic, "Get_IdcPic") && ok;
    ok = l.resolve(m_miscPic, "Get_MiscPic") && ok;
    ok = l.resolve(m_idcData, "Get_IdcData") && ok;
    ok = l.resolve(m_formatErrMsg, "Format_ErrMsg") && ok;
    ok = l.resolve(m_bmpToJpg, "BmpToJpg") && ok;
    // These two entries are optional, so their results are not counted in ok. Without Get_ColorPic
    // the colour mode below becomes 1 and ScanImage takes a single picture.
    l.resolve(m_colorPic, "Get_ColorPic");
    l.resolve(m_termbData, "Get_TermbData");
    if (!ok)
        return SCANDOCK_LOAD_FAILED;
    m_colourMode = m_colorPic != nullptr ? 2 : 1;
    // Tested after the entries are resolved; a repeated open refreshes the pointers, then fails
    // without opening the device twice.
    if (m_open)
        return SCANDOCK_FAILED;
    if (m_deviceOpen() != 0)
        return SCANDOCK_FAILED;
    m_open = true;
    return SCANDOCK_OK;
}

std::uint32_t CScan2::ScanImage(int type, const char* imagePath) {
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (!pathFits(imagePath))
        return SCANDOCK_BAD_PATH;
    // Both ID card types go through m_idcPic with kinds 1 and 2; everything else uses m_miscPic, a
    // passport as 3, SCANDOCK_TBZ as 9 and an unlisted type as 11.
    int kind = 11;
    ScanGetPicFn picture = m_miscPic;
    switch (type) {
    case SCANDOCK_ID_CARD_1:
        kind = 1;
        picture = m_idcPic;
        break;
    case SCANDOCK_ID_CARD_2:
        kind = 2;
        picture = m_idcPic;
        break;
    case SCANDOCK_PASSPORT:
        kind = 3;
        break;
    case SCANDOCK_TBZ:
        kind = 9;
        break;
    default:
        break;
    }
    int last = picture(kind, m_scanTemp.constData());
    if (last == 0)
        m_bmpToJpg(m_scanTemp.constData(), imagePath);
    // The colour picture is written to the same imagePath, so it replaces the first one when it
    // succeeds, and its result decides the return value. The first bitmap is still needed, as it
    // is the one RecogniseImage reads.
    if (m_colourMode == 2) {
        last = m_colorPic(kind, m_colourTemp.constData(), "");
        if (last == 0)
            m_bmpToJpg(m_colourTemp.constData(), imagePath);
        removeFile(m_colourTemp);
    }
    return last == 0 ? SCANDOCK_OK : SCANDOCK_FAILED;
}

// Needs a preceding ScanImage, whose bitmap it consumes. Types other than the two ID cards fail
// before any file is touched, so the scan is kept.
std::uint32_t CScan2::RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) {
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (record == nullptr || !pathFits(headPath))
        return SCANDOCK_BAD_PATH;
    int kind = 0;
    if (type == SCANDOCK_ID_CARD_1)
        kind = 1;
    else if (type == SCANDOCK_ID_CARD_2)
        kind = 2;
    else
        return SCANDOCK_FAILED;
    char buffer[2720] = {};
    if (m_idcData(kind, m_scanTemp.constData(), "", m_headTemp.constData(), buffer) != 0)
        return SCANDOCK_FAILED;
    // The head bitmap goes only when its conversion worked; otherwise it stays until CloseDevice.
    // The scan bitmap is removed either way, so recognising again takes a new scan.
    if (m_bmpToJpg(m_headTemp.constData(), headPath) == 0)
        removeFile(m_headTemp);
    removeFile(m_scanTemp);
    // The fields lie in slots of 256 bytes, the first one used at 256. The last starts at 2304 and
    // ends at 2560, inside the 2720 bytes of the buffer.
    auto take = [&](char* field, std::size_t width, std::size_t offset) {
        copyField(field, width, buffer + offset, 256);
    };
    take(record->name, sizeof record->name, 256);
    take(record->sex, sizeof record->sex, 512);
    take(record->birthday, sizeof record->birthday, 768);
    take(record->nation, sizeof record->nation, 1024);
    take(record->validFrom, sizeof record->validFrom, 1280);
    take(record->validTo, sizeof record->validTo, 1536);
    take(record->address, sizeof record->address, 1792);
    take(record->number, sizeof record->number, 2048);
    take(record->authority, sizeof record->authority, 2304);
    return SCANDOCK_OK;
}

std::uint32_t CScan2::ReadCard(ScanIdentityRecord* record, const char* photoPath) {
    if (!IsSupportReader()) {
        ScanLog::instance().write("Beep(800, 500)");
        return SCANDOCK_NOT_OPEN;
    }
    if (record == nullptr || !pathFits(photoPath))
        return SCANDOCK_BAD_PATH;
    char buffer[8960] = {};
    if (m_termbData(m_headTemp.constData(), buffer) != 0)
        return SCANDOCK_FAILED;
    // This record has slots of 128 bytes and an order of its own: nation at 256 comes before
    // birthday at 384, the reverse of the layout in RecogniseImage. The last slot read, at 1024,
    // ends at 1152.
    auto take = [&](char* field, std::size_t width, std::size_t offset) {
        copyField(field, width, buffer + offset, 128);
    };
    take(record->name, sizeof record->name, 0);
    take(record->sex, sizeof record->sex, 128);
    take(record->birthday, sizeof record->birthday, 384);
    take(record->nation, sizeof record->nation, 256);
    take(record->validFrom, sizeof record->validFrom, 896);
    take(record->validTo, sizeof record->validTo, 1024);
    take(record->address, sizeof record->address, 512);
    take(record->number, sizeof record->number, 640);
    take(record->authority, sizeof record->authority, 768);
    if (m_bmpToJpg(m_headTemp.constData(), photoPath) == 0)
        removeFile(m_headTemp);
    return SCANDOCK_OK;
}

std::uint32_t CScan2::CloseDevice() {
    if (m_open) {
        // Called while the pointer and the library are still there; both are gone a few lines
        // further down. With no device open the rest still runs, so closing twice does no harm and
        // returns SCANDOCK_OK.
        m_deviceClose();
        m_open = false;
    }
    removeTemporaryFiles();
    clearEntries();
    m_library.unload();
    return SCANDOCK_OK;
}

void CScan2::GetErrorMessage(std::uint32_t code, char* text) {
    if (text == nullptr)
        return;
    std::string message;
    // The code arrives unsigned, so a negative one has its top bit set: 0xFFFFFFFF turns into -1
    // and gets the fixed load-failure text without asking the vendor.
    if (static_cast<std::int32_t>(code) < 0) {
        message = platform::toAnsiString(QStringLiteral("组件加载失败!"));
    } else if (m_formatErrMsg != nullptr) {
        // The extra zeroed byte and the bounded strnlen keep the length right even if the vendor
        // fills all SCANDOCK_VENDOR_TEXT_BYTES without a terminating zero.
        char vendor[SCANDOCK_VENDOR_TEXT_BYTES + 1] = {};
        m_formatErrMsg(static_cast<std::int32_t>(code), vendor);
        message.assign(vendor, strnlen(vendor, SCANDOCK_VENDOR_TEXT_BYTES));
    } else {
        // The library is not loaded: the common texts.
        standardMessage(code, text);
        return;
    }
    // The caller's buffer holds 31 bytes: 30 of whole characters and a zero.
    const std::size_t n = gbkFit(message.data(), message.size(), SCANDOCK_MESSAGE_BYTES - 1);
    std::memcpy(text, message.data(), n);
    text[n] = 0;
}

} // namespace nomi::scandock
