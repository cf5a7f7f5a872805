// The stand-in HWConnect.

#include "sim/scandock/hwconnectsim.h"

#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstring>

namespace nomi::sim::scandock {

namespace {

constexpr char kTitle[] = "HW.Connect..._...";

// A file that is absent or does not parse gives an empty object, so callers fall back to the mode
// "normal" and the built-in person.
QJsonObject readFixture(const QString& folder) {
    QFile file(folder + QStringLiteral("/scandock-sim.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

HwConnectStandIn::HwConnectStandIn(const QString& folder, const QString& resultFolder)
    : m_folder(folder), m_resultFolder(resultFolder.isEmpty() ? folder : resultFolder) {}

// The window's handler captures this object, so the window has to go before the object does. The
// handle is still 0 in the mode "nowindow" or when start() failed on an event.
HwConnectStandIn::~HwConnectStandIn() {
    if (m_window != 0)
        platform::UnregisterWindow(m_window);
}

// The order matters: the two scan events exist before the window can receive a command, and the
// ready event is set last, so a program waiting for it finds the window already registered and
// titled.
bool HwConnectStandIn::start() {
    m_mode = readFixture(m_folder).value(QStringLiteral("hwconnect")).toString(QStringLiteral("normal"));
    if (!m_recognised.create(QStringLiteral("CHWConnectDlg_SCAN_COMPLETE_FALG"), true, false) ||
        !m_picture.create(QStringLiteral("CHWConnectDlg_SCAN_PIC_COMPLETE_FALG"), true, false))
        return false;
    if (m_mode != QLatin1String("nowindow")) {
        m_window = platform::RegisterWindow(this, [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
            return handle(msg, w, l);
        });
        platform::SetWindowTitle(m_window, QString::fromLatin1(kTitle));
    }
    log(QStringLiteral("HWConnect started (%1)").arg(m_mode));
    // Set in the mode "nowindow" too, so a waiter is released there as well. Failing to create
    // this event does not make start() fail, unlike the two scan events.
    if (m_ready.create(QString::fromLatin1(kHwConnectReadyEvent), true, false))
        m_ready.set();
    return true;
}

// Opened and closed for each line, so a reader sees every finished line at once. When the file
// cannot be opened the line is dropped.
void HwConnectStandIn::log(const QString& line) {
    QFile file(m_folder + QStringLiteral("/scandock-calls.log"));
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

// Returns 1 for an accepted command and 0 for anything else. The 1 means only that the command was
// taken; the outcome of a scan is told through the events.
platform::LRESULT HwConnectStandIn::handle(platform::UINT msg, platform::WPARAM, platform::LPARAM lParam) {
    if (msg != platform::WM_COPYDATA)
        return 0;
    const auto* block = reinterpret_cast<const platform::COPYDATASTRUCT*>(lParam);
    // The 514 bytes are a 2-byte command number followed by 512 bytes of data. The size must match
    // exactly, which keeps the reads below inside the block.
    if (block == nullptr || block->dwData != 250 || block->cbData != 514 || block->lpData == nullptr) {
        log(QStringLiteral("HWConnect: refused a block"));
        return 0;
    }
    const auto* data = static_cast<const char*>(block->lpData);
    quint16 command = 0;
    // Copied rather than read through a cast pointer, because the block need not be aligned for a
    // 16-bit value.
    std::memcpy(&command, data, 2);
    if (command == 17) {
        // A path filling all 512 bytes has no terminating zero, hence the bounded length. The
        // bytes are copied because the sender's block is valid only while the message is handled.
        m_imagePath = QByteArray(data + 2, int(strnlen(data + 2, 512)));
        log(QStringLiteral("HWConnect 17 %1").arg(platform::fromAnsi(m_imagePath)));
        return 1;
    }
    if (command == 18) {
        quint16 type = 0;
        std::memcpy(&type, data + 2, 2);
        log(QStringLiteral("HWConnect 18 %1").arg(type));
        // The fixture may change between scans.
        const QString mode =
            readFixture(m_folder).value(QStringLiteral("hwconnect")).toString(QStringLiteral("normal"));
        // The timer lets this message be answered at once while the scan follows 3 s later; with
        // this object as its context it is dropped if the object is destroyed. scan() reads the
        // image path when it runs, so a command 17 arriving in between redirects the picture.
        if (mode == QLatin1String("slow"))
            QTimer::singleShot(3000, this, [this, type] { scan(type); });
        else if (mode != QLatin1String("silent"))
            scan(type);
        return 1;
    }
    log(QStringLiteral("HWConnect: unknown command %1").arg(command));
    return 0;
}

// Reports in two stages: picture file, picture event, result file, recognition event. Each event
// is set after the writing it stands for, so a waiter does not read too early.
void HwConnectStandIn::scan(int type) {
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 180));
    image.save(platform::fromAnsi(m_imagePath), "JPEG");
    m_picture.set();
    const QJsonObject person = readFixture(m_folder).value(QStringLiteral("record")).toObject();
    // Falls back key by key: a fixture record holding only "name" changes Name and leaves the
    // other values built in.
    auto field = [&](const char* name, const char* fallback) {
        return person.value(QLatin1String(name)).toString(QString::fromUtf8(fallback));
    };
    const QString ini = m_resultFolder + QStringLiteral("/HWConnect.INI");
    const QString section = QStringLiteral("ScanValue");
    platform::writePrivateProfileString(section, QStringLiteral("ID"), field("number", "110108198506120011"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("Name"), field("name", "张三"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("Sex"), field("sex", "男"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("Nation"), field("nation", "汉"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("BirthDay"), field("birthday", "19850612"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("Address"), field("address", "北京市海淀区"), ini);
    // Both dates go into one value, taken from the fixture key "signDate"; "validFrom" and
    // "validTo" are not used here.
    platform::writePrivateProfileString(section, QStringLiteral("IDSignDate"),
                                        field("signDate", "2010.01.01-2030.01.01"), ini);
    platform::writePrivateProfileString(section, QStringLiteral("Type"), QString::number(type), ini);
    m_recognised.set();
}

} // namespace nomi::sim::scandock
