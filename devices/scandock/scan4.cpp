// CScan4: HWConnect.

#include "devices/scandock/scan4.h"

#include "devices/scandock/vendorapi.h"
#include "platform/sysobj/objectname.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QFile>

#include <cstring>

namespace nomi::scandock {

namespace {

// Drives a separate scanning program: OpenDevice starts it in a private folder, ScanImage sends it
// the picture path and then the document type, and RecogniseImage turns the INI file it leaves
// into a record. Two named events carry the answers back, so they are held before the program
// starts, and a ScanImage has to come before the RecogniseImage that reads its result. The limit
// of 20000 ms applies separately to each message and each event wait.
constexpr int kWaitMs = 20000;

} // namespace

// A failure of holdEvents is not reported here. OpenDevice calls it again, and as valid events are
// skipped, the retry creates just the missing ones.
CScan4::CScan4(const ScanPlace& place) : m_place(place) { holdEvents(); }

// After an explicit CloseDevice this does nothing, since m_open is already false.
CScan4::~CScan4() { CloseDevice(); }

// Without the events the driver cannot tell when the program is done: it
// logs it and the device does not open (the host keeps running).
bool CScan4::holdEvents() {
    if (!m_recognised.isValid() && !m_recognised.create(QString::fromLatin1(kRecognisedEvent), true, false)) {
        ScanLog::instance().write("Create Event falied!");
        return false;
    }
    if (!m_picture.isValid() && !m_picture.create(QString::fromLatin1(kPictureEvent), true, false)) {
        ScanLog::instance().write("Create Scan PIC Event falied!");
        return false;
    }
    return true;
}

QString CScan4::resultFile() const { return m_workFolder + QStringLiteral("/HWConnect.INI"); }

std::uint32_t CScan4::OpenDevice() {
    // CloseDevice closes both events, so a reopened device has to create them again.
    if (!holdEvents())
        return SCANDOCK_FAILED;
    // A second open is refused: it would overwrite m_program, and the first program could no
    // longer be ended.
    if (m_open)
        return SCANDOCK_FAILED;
    // The program leaves a person's data in its working folder: one of this
    // user's alone, never the library's installed folder.
    std::string error;
    const std::string folder = platform::privateRuntimeFolder("scandock", &error);
    if (folder.empty()) {
        ScanLog::instance().write("No private folder for the scans: %s", error.c_str());
        return SCANDOCK_FAILED;
    }
    m_workFolder = QString::fromStdString(folder);
    ScanEnvironment& env = m_place.env();
    const pid_t pid = env.startProgram(m_place.ownFile(SCANDOCK_HWCONNECT_FILE), m_workFolder);
    if (pid <= 0)
        return SCANDOCK_FAILED;
    m_program = pid;
    // ScanImage looks for the window once per step and fails if it is not there, so the program
    // gets half a second to start first.
    env.pause(500);
    m_open = true;
    return SCANDOCK_OK;
}

// The block has a fixed size of 514 bytes: the command in the first two, then the argument, then
// zeros. At most 511 bytes of the argument are copied, so at least one zero follows it; a path of
// 259 bytes fits whole.
bool CScan4::sendCommand(platform::HWND window, quint16 command, const QByteArray& argument) {
    char data[kHwCommandBytes] = {};
    std::memcpy(data, &command, 2);
    std::memcpy(data + 2, argument.constData(), std::min<qsizetype>(argument.size(), kHwCommandBytes - 3));
    platform::COPYDATASTRUCT block;
    block.dwData = kHwCommandData;
    block.cbData = kHwCommandBytes;
    block.lpData = data;
    return platform::SendMessageTimeout(window, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&block),
                                        kWaitMs);
}

std::uint32_t CScan4::ScanImage(int type, const char* imagePath) {
    // The event is manual-reset and stays set if the last result was never fetched; without this,
    // RecogniseImage would not wait for the new document.
    m_recognised.reset();
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (!pathFits(imagePath))
        return SCANDOCK_BAD_PATH;
    // A result of the previous scan must never be read as this one's.
    m_picture.reset();
    // Without a key and a value the whole section is deleted. This has to happen before the scan
    // command, or it could wipe the new fields.
    platform::writePrivateProfileString(QStringLiteral("ScanValue"), std::nullopt, std::nullopt, resultFile());
    ScanEnvironment& env = m_place.env();
    const QString title = QString::fromLatin1(kHwConnectTitle);
    platform::HWND window = env.findWindowByTitle(title);
    if (window == 0)
        return SCANDOCK_FAILED;
    sendCommand(window, kHwSetPath, QByteArray(imagePath));
    env.pause(100);
    // Looked up again because the program may have closed its window during the pause.
    window = env.findWindowByTitle(title);
    if (window == 0)
        return SCANDOCK_FAILED;
    // The type travels as two raw bytes in host order: a passport, 94, is 5E 00 on a little-endian
    // machine.
    const quint16 type16 = static_cast<quint16>(type);
    if (!sendCommand(window, kHwScan, QByteArray(reinterpret_cast<const char*>(&type16), 2)))
        return SCANDOCK_FAILED;
    // A picture event set during this pause is not lost, as it stays set until the next reset. The
    // pause and the wait together last up to 24 seconds.
    env.pause(4000);
    if (!env.waitEvent(m_picture, kWaitMs))
        return SCANDOCK_FAILED;
    return SCANDOCK_OK;
}

std::uint32_t CScan4::RecogniseImage(int, ScanIdentityRecord* record, const char*) {
    if (!m_open)
        return SCANDOCK_NOT_OPEN;
    if (record == nullptr)
        return SCANDOCK_BAD_PATH;
    // On a timeout the record is left untouched.
    if (!m_place.env().waitEvent(m_recognised, kWaitMs))
        return SCANDOCK_FAILED;
    const QString file = resultFile();
    auto value = [&](const char* key) {
        const QString text =
            platform::getPrivateProfileString(QStringLiteral("ScanValue"), QString::fromLatin1(key), {}, file);
        std::string gbk = platform::toAnsiString(text);
        // A first cut at 127 bytes on a character boundary; copyField then cuts again to the width
        // of the field, such as 20 bytes for the name.
        gbk.resize(gbkFit(gbk.data(), gbk.size(), 127));
        return gbk;
    };
    copyField(record->number, sizeof record->number, value("ID"));
    copyField(record->name, sizeof record->name, value("Name"));
    copyField(record->sex, sizeof record->sex, value("Sex"));
    copyField(record->nation, sizeof record->nation, value("Nation"));
    copyField(record->birthday, sizeof record->birthday, value("BirthDay"));
    copyField(record->address, sizeof record->address, value("Address"));
    const std::string signDate = value("IDSignDate");
    copyField(record->validFrom, sizeof record->validFrom, signDate);
    copyField(record->validTo, sizeof record->validTo, signDate);
    std::memset(record->authority, 0, sizeof record->authority);
    // The result can be fetched once. A second call without a new scan times out instead of
    // filling the record from the removed file.
    m_recognised.reset();
    // Read: the person's data leaves the disk.
    QFile::remove(file);
    return SCANDOCK_OK;
}

std::uint32_t CScan4::CloseDevice() {
    if (m_open) {
        // Only the program this driver started; a window of that title
        // belonging to any other process is left alone.
        if (m_program > 0)
            m_place.env().endProgram(m_program);
        m_program = -1;
        m_recognised.reset();
        m_picture.reset();
        m_recognised.close();
        m_picture.close();
        QFile::remove(resultFile());
        m_open = false;
    }
    return SCANDOCK_OK;
}

} // namespace nomi::scandock
