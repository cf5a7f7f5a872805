// CScan1, CScan3 and CScan6: open, scan, recognise, button poll, close.

#include "devices/scandock/idcardscan.h"

#include <QAbstractEventDispatcher>
#include <QFile>

#include <cstring>

namespace nomi::scandock {

namespace {

// Where the fields lie in the vendor's record and how far each may run.
struct VendorField {
    std::size_t offset;
    std::size_t next;  // offset of the following field (bounds the text)
};

// Cuts the vendor's fixed layout into the record's fields. Each text is bounded by the width of
// its target and by the start of the next field. Every offset must lie below size, or the unsigned
// subtraction would wrap; the callers' pairs 1072 with 420 and 520 with 380 keep to that.
void copyVendorRecord(const char* buffer, std::size_t size, std::size_t numberOffset, ScanIdentityRecord* record) {
    auto take = [&](char* field, std::size_t width, std::size_t offset, std::size_t next) {
        copyField(field, width, buffer + offset, std::min(next, size) - offset);
    };
    take(record->name, sizeof record->name, 0, 40);
    take(record->sex, sizeof record->sex, 40, 50);
    take(record->nation, sizeof record->nation, 50, 70);
    take(record->birthday, sizeof record->birthday, 70, 120);
    take(record->address, sizeof record->address, 120, 320);
    take(record->validFrom, sizeof record->validFrom, 320, 370);
    // The end of this field depends on the layout: with the number at 420 it runs from 370 to 400,
    // 30 bytes, and with the number at 380 it must stop there, after 10 bytes.
    take(record->validTo, sizeof record->validTo, 370, numberOffset == 420 ? 400 : 380);
    take(record->number, sizeof record->number, numberOffset, numberOffset + 40);
    std::memset(record->authority, 0, sizeof record->authority);
}

const char* stopEventName(CIdcardScan::Model model) {
    switch (model) {
    case CIdcardScan::Model::Scan1:
        return "Scandock_dll_CScan1_CScan1_Stop_Flag";
    case CIdcardScan::Model::Scan3:
        return "Scandock_dll_CScan3_CScan3_Stop_Flag";
    // Breaks out to the final return, so that every path through the function yields a name.
    case CIdcardScan::Model::Scan6:
        break;
    }
    return "Scandock_dll_CScan6_CScan6_Stop_Flag";
}

} // namespace

CIdcardScan::CIdcardScan(Model model, const ScanPlace& place) : m_model(model), m_place(place) {
    m_stop.create(QString::fromLatin1(stopEventName(model)), true, false);
}

// The timer's handler captures this object, so the timer must not outlive it. CloseDevice leaves
// stopping the timer to a later tick, which may never come, hence the delete here.
CIdcardScan::~CIdcardScan() {
    CloseDevice();
    delete m_poll.data();
}

bool CIdcardScan::resolveEntries() {
    const VendorLibrary& l = m_library;
    bool ok = l.resolve(m_loadLibrary, "LoadIdcardLibrary");
    // The call stands before "&& ok" so that it runs even after an earlier failure; the other way
    // round, one missing entry would leave the later pointers unresolved.
    ok = l.resolve(m_freeLibrary, "FreeIdcardLibrary") && ok;
    ok = l.resolve(m_scanImage, "ScanImageEx") && ok;
    ok = l.resolve(m_recogIdcard, "RecogIdcardOnlyALL") && ok;
    ok = l.resolve(m_recogNewIdcard, "RecogNewIdcardOnlyALL") && ok;
    ok = l.resolve(m_recogPassport, "RecogPassPortOnlyALL") && ok;
    const bool calibrate = l.resolve(m_calibrate, "CalibrateScanner");
    const bool button = l.resolve(m_buttonDown, "GetButtonDownType");
    // For Scan3 the model test ends the expression early and the pointer stays null. Scan1 looks
    // the entry up but does not need it to open, so RecogniseImage tests it again before the call.
    const bool tbz = m_model != Model::Scan3 && l.resolve(m_recogTbz, "RecogTBZOnlyALL");
    switch (m_model) {
    case Model::Scan1:
        return ok && calibrate && button;
    case Model::Scan3:
        return ok;
    case Model::Scan6:
        return ok && calibrate && button && tbz;
    }
    return false;
}

// Must accompany each unload, as the pointers lead into the library. pollButton, SetCallBack and
// IsSupportCallBack also take a null m_buttonDown to mean that there are no buttons.
void CIdcardScan::clearEntries() {
    m_loadLibrary = nullptr;
    m_freeLibrary = nullptr;
    m_calibrate = nullptr;
    m_scanImage = nullptr;
    m_recogIdcard = nullptr;
    m_recogNewIdcard = nullptr;
    m_recogPassport = nullptr;
    m_recogTbz = nullptr;
    m_buttonDown = nullptr;
}

std::uint32_t CIdcardScan::OpenDevice() {
    if (!m_library.isLoaded()) {
        const bool scan3 = m_model == Model::Scan3;
        // Scan6 shares the SCAN_1 settings and library file with Scan1; only Scan3 has its own.
        m_library.load(m_place.vendorPath(scan3 ? "SCAN_3" : "SCAN_1",
                                          scan3 ? SCANDOCK_IDCARDDLL_FILE : SCANDOCK_CARDALL_FILE));
    }
    if (!m_library.isLoaded())
        return SCANDOCK_LOAD_FAILED;
    if (!resolveEntries()) {
        // The test of m_open keeps a repeated OpenDevice from unloading a library that is in use.
        if (m_model == Model::Scan3 && !m_open) {
            clearEntries();
            m_library.unload();
        }
        return SCANDOCK_LOAD_FAILED;
    }
    // A second open without a close between them fails here and leaves the running device and its
    // poll alone.
    if (m_open)
        return SCANDOCK_FAILED;
    if (m_loadLibrary() != 0)
        return SCANDOCK_FAILED;
    m_open = true;
    if (m_model != Model::Scan3 || m_buttonDown != nullptr)
        startPoll();
    return SCANDOCK_OK;
}

void CIdcardScan::startPoll() {
    // The timer belongs to the opening thread; without an event loop there
    // no button is ever reported.
    if (QAbstractEventDispatcher::instance() == nullptr)
        return;
    delete m_poll.data();
    // CloseDevice leaves the event set; without this reset the first tick after a reopening could
    // take it for a new stop and end the poll.
    m_stop.reset();
    m_poll = new QTimer;
    QObject::connect(m_poll.data(), &QTimer::timeout, m_poll.data(), [this] { pollButton(); });
    m_poll->start(m_model == Model::Scan3 ? 100 : 300);
}

void CIdcardScan::pollButton() {
    // The poll ends on whichever comes first: device closed, entry cleared or stop event set.
    // wait(0) only looks at the event and does not hold up the thread.
    if (!m_open || m_buttonDown == nullptr || m_stop.wait(0)) {
        m_stop.reset();
        if (m_poll) {
            m_poll->stop();
            // This runs inside the timer's own timeout signal, so the timer can't be deleted on
            // the spot; deleteLater waits until control is back in the event loop.
            m_poll->deleteLater();
            m_poll = nullptr;
        }
        return;
    }
    // Without a callback the scanner is not asked at all, but the timer keeps running, so a
    // callback set later takes effect at the next tick.
    if (m_callback == nullptr)
        return;
    switch (m_buttonDown()) {
    case 1:
        m_callback(SCANDOCK_ID_CARD_1);
        break;
    case 2:
        m_callback(SCANDOCK_ID_CARD_2);
        break;
    case 3:
        m_callback(SCANDOCK_THIRD_BUTTON);
        break;
    default:
        break;
    }
}

// On Scan3 this works only after OpenDevice, which is what resolves m_buttonDown. A null callback
// returns 0 and leaves the former one in force, so it can't be used to unregister.
std::uint32_t CIdcardScan::SetCallBack(ScanButtonCallback callback) {
    if (m_model == Model::Scan3 && m_buttonDown == nullptr)
        return SCANDOCK_UNSUPPORTED;
    if (callback == nullptr)
        return 0;
    m_callback = callback;
    return SCANDOCK_OK;
}

bool CIdcardScan::IsSupportCallBack() { return m_model != Model::Scan3 || m_buttonDown != nullptr; }

bool CIdcardScan::IsSupportRecognise(int type) {
    switch (type) {
    case SCANDOCK_ID_CARD_1:
    case SCANDOCK_ID_CARD_2:
    case SCANDOCK_PASSPORT:
        return true;
    case SCANDOCK_TBZ:
        return m_model != Model::Scan3;
    default:
        return false;
    }
}

std::uint32_t CIdcardScan::ScanImage(int type, const char* imagePath) {
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (!pathFits(imagePath))
        return SCANDOCK_BAD_PATH;
    const int mode = type == SCANDOCK_ID_CARD_2 ? 6 : type == SCANDOCK_PASSPORT ? 4 : 3;
    if (m_scanImage(imagePath, mode) != 0)
        return SCANDOCK_FAILED;
    // Remembered for RecogniseImage, which takes no image path of its own. A failed scan returns
    // earlier, so the path of the last successful scan stays. The copy relies on pathFits having
    // bounded the length.
    std::memcpy(m_lastImage, imagePath, std::strlen(imagePath) + 1);
    return SCANDOCK_OK;
}

std::uint32_t CIdcardScan::RecogniseImage(int type, ScanIdentityRecord* record, const char* headPath) {
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (record == nullptr || (headPath != nullptr && !pathFits(headPath)))
        return SCANDOCK_BAD_PATH;
    const char* head = headPath ? headPath : "";
    const bool cardAll = m_model != Model::Scan3;
    char buffer[1072] = {};
    // The layout follows the library: 1072 bytes with the number at 420 for Scan1 and Scan6, 520
    // bytes with the number at 380 for Scan3. The buffer has the larger size for both and starts
    // zeroed.
    const std::size_t size = cardAll ? 1072 : 520;
    int answer = -1;
    switch (type) {
    case SCANDOCK_ID_CARD_1:
        answer = m_recogIdcard(m_lastImage, buffer, 1, 0, 63, head);
        break;
    case SCANDOCK_ID_CARD_2:
        answer = m_recogNewIdcard(m_lastImage, buffer, 1, 63, head);
        break;
    case SCANDOCK_PASSPORT:
        answer = m_recogPassport(m_lastImage, buffer, 1, 63, head);
        break;
    case SCANDOCK_TBZ:
        if (!cardAll || m_recogTbz == nullptr)
            return SCANDOCK_FAILED;
        answer = m_recogTbz(m_lastImage, buffer, 1, 63, head);
        break;
    default:
        return SCANDOCK_FAILED;
    }
    if (answer != 0)
        return SCANDOCK_FAILED;
    copyVendorRecord(buffer, size, cardAll ? 420 : 380, record);
    return SCANDOCK_OK;
}

std::uint32_t CIdcardScan::CloseDevice() {
    if (m_open) {
        // The order matters: the poll is told to stop and given 300 ms, the tick period of Scan1
        // and Scan6, before the vendor is shut down. m_freeLibrary must be called before
        // clearEntries nulls it and before the library is unloaded.
        m_stop.set();
        m_place.env().pause(300);
        m_freeLibrary();
        m_open = false;
    }
    clearEntries();
    m_library.unload();
    return SCANDOCK_OK;
}

} // namespace nomi::scandock
