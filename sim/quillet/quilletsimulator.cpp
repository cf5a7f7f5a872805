// The simulated USB key on a HID report socket.

#include "sim/quillet/quilletsimulator.h"

#include "core/crypto/blockcipher.h"
#include "sim/hidserver/hidserver.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <sstream>

#include <sys/socket.h>
#include <unistd.h>

namespace nomi::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVendor = 0x0702;
constexpr std::uint16_t kProduct = 0x6389;
constexpr std::uint8_t kFeatureId = 5;
constexpr std::size_t kReportLength = 33;  // the ID and 32 bytes
// One vendor feature report: ID 5, 32 bytes.
constexpr std::uint8_t kReportDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x75,
                                              0x08, 0x95, 0x20, 0x09, 0x01, 0xB1, 0x02, 0xC0};
constexpr int kMemorySize = 2048;
constexpr std::uint8_t kStatusRefused = 0x01;

// Refuse affects only the memory commands 0x10 and 0x11; Silent leaves get requests without a
// reply.
enum class Fault { None, Refuse, Silent };

std::string hex(const Bytes& b) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Reads the low byte first: 4D 3C 2B 1A gives 0x1A2B3C4D. Widening each byte before the shift
// keeps p[3] << 24 from overflowing a signed int.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

// The server's callbacks accept, read and close the HID sockets, while control(), reports() and
// memory() can be called from another thread. The mutex guards memory, fault, reports, pending and
// unplugWanted once the server runs. hidListen and hidClients are used without it, so new code
// outside the callbacks must not touch them.
struct QuilletSimulator::State {
    mutable std::mutex mutex;
    std::uint32_t id = 0x1A2B3C4D;
    std::array<std::uint32_t, 4> teaKey{};
    Bytes memory = Bytes(kMemorySize, 0);
    Fault fault = Fault::None;
    std::vector<Bytes> reports;

    int hidListen = -1;
    std::string hidPath;
    std::vector<int> hidClients;
    bool unplugWanted = false;
    // The callbacks capture this, so the State must stay at one address and outlive the running
    // server.
    HidDeviceServer server{HidDeviceServer::Device{
        [this] { return descriptors(); }, [this](int fd) { readable(fd); }, [this] { woken(); },
        [this](const std::string& line) { return control(line); }}};
    // The answer waiting for each client's next get-feature.
    std::vector<std::pair<int, Bytes>> pending;

    // Enciphers 8 bytes in place with 32 rounds of TEA, taking the block as two little-endian
    // words. The sums are meant to wrap at 32 bits, and v1 must be computed from the v0 just
    // updated; swapping the two lines gives another cipher.
    void tea(std::uint8_t* block) const {
        std::uint32_t v0 = le32(block), v1 = le32(block + 4), sum = 0;
        constexpr std::uint32_t delta = 0x9E3779B9;
        for (int i = 0; i < 32; ++i) {
            sum += delta;
            v0 += ((v1 << 4) + teaKey[0]) ^ (v1 + sum) ^ ((v1 >> 5) + teaKey[1]);
            v1 += ((v0 << 4) + teaKey[2]) ^ (v0 + sum) ^ ((v0 >> 5) + teaKey[3]);
        }
        putLe32(block, v0);
        putLe32(block + 4, v1);
    }

    // The password is the first 8 bytes of the MD5 of the id, low byte first: id 0x1A2B3C4D is
    // hashed as 4D 3C 2B 1A. A fixture that changes the id therefore changes the password too.
    bool passwordMatches(const std::uint8_t* given) const {
        std::uint8_t idBytes[4];
        putLe32(idBytes, id);
        unsigned char digest[16];
        crypto::Md5Digest(idBytes, 4, digest);
        return std::memcmp(given, digest, 8) == 0;
    }

    // The answer (from byte 0 of the returned report) to a sent report.
    Bytes answer(const Bytes& report) {
        // All zeros is the default answer. It also stands for a successful write and for a 0x03
        // command with fewer than 8 bytes of data.
        Bytes out(kReportLength, 0);
        if (report.size() < 2)
            return out;
        // Byte 0 of the report is its ID, so c[0] is the command and n counts from there.
        const std::uint8_t* c = report.data() + 1;
        const std::size_t n = report.size() - 1;
        switch (c[0]) {
        case 0x02:
            // The id, like the enciphered block below, starts at byte 0 with no status before it,
            // so a first byte of 0x01 means refusal only for other commands.
            putLe32(out.data(), id);
            break;
        case 0x03:
            if (n >= 9) {
                std::memcpy(out.data(), c + 1, 8);
                tea(out.data());
            }
            break;
        case 0x10:
        case 0x11: {
            // The upper three address bits sit in bits 1 to 3 of c[1]. For example 0x0E and 0xF8
            // give 7 << 8 | 0xF8 = 2040, where a length of 8 just reaches the end of memory and 9
            // is refused.
            const int address = ((c[1] >> 1) & 7) << 8 | c[2];
            const int length = c[3];
            const bool write = c[0] == 0x11;
            // The 12 bytes are the command, two address bytes, the length and 8 password bytes;
            // data to write follows them. A read returns up to 16 bytes, a write takes up to 8.
            const bool valid = n >= 12 && length >= 1 && length <= (write ? 8 : 16) &&
                               address + length <= kMemorySize && (!write || n >= 12 + std::size_t(length));
            // passwordMatches() must stay last, since it reads c[4] to c[11], which exist only
            // when valid holds. A refused write leaves memory unchanged.
            if (fault == Fault::Refuse || !valid || !passwordMatches(c + 4)) {
                out[0] = kStatusRefused;
            } else if (write) {
                std::memcpy(memory.data() + address, c + 12, std::size_t(length));
            } else {
                // Data starts at byte 1 because byte 0 is the status, left at 0 for success.
                std::memcpy(out.data() + 1, memory.data() + address, std::size_t(length));
            }
            break;
        }
        default:
            out[0] = kStatusRefused;
        }
        return out;
    }

    // 'F' sends a feature report and 'G' asks for the answer. The answer is worked out when the
    // report arrives, so a fault set to refuse between the two does not alter it.
    void hidPacket(int fd, const std::uint8_t* p, std::size_t n) {
        if (n < 1)
            return;
        std::lock_guard lock(mutex);
        if (p[0] == 'F') {
            Bytes report(p + 1, p + n);
            // Reports are recorded before they are judged, so refused and too short ones are
            // listed as well.
            reports.push_back(report);
            Bytes reply = answer(report);
            // A client has at most one waiting answer; a second report before the get replaces the
            // first one's.
            std::erase_if(pending, [fd](const auto& e) { return e.first == fd; });
            pending.emplace_back(fd, std::move(reply));
        } else if (p[0] == 'G' && fault != Fault::Silent) {
            Bytes packet{'G'};
            auto it = std::find_if(pending.begin(), pending.end(), [fd](const auto& e) { return e.first == fd; });
            if (it != pending.end()) {
                packet.insert(packet.end(), it->second.begin(), it->second.end());
                // An answer is handed out once. A further get receives the feature ID followed by
                // zeros.
                pending.erase(it);
            } else {
                packet.resize(1 + kReportLength, 0);
                packet[1] = kFeatureId;
            }
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        }
    }

    void closeClient(int fd) {
        ::close(fd);
        std::erase(hidClients, fd);
        std::lock_guard lock(mutex);
        // The system may give the same descriptor number to a later client, which would otherwise
        // receive this one's answer.
        std::erase_if(pending, [fd](const auto& e) { return e.first == fd; });
    }

    void unplug() {
        for (int fd : hidClients)
            ::close(fd);
        hidClients.clear();
        // Setting hidListen to -1 makes a second call harmless, so a control "unplug" followed by
        // stop() removes the socket file only once.
        if (hidListen >= 0) {
            ::close(hidListen);
            hidListen = -1;
            ::unlink(hidPath.c_str());
        }
    }

    std::vector<std::string> control(const std::string& line) {
        std::istringstream in(line);
        std::string word, arg;
        in >> word >> arg;
        std::vector<std::string> out;
        std::lock_guard lock(mutex);
        if (word == "fault" && (arg == "none" || arg == "refuse" || arg == "silent")) {
            fault = arg == "none" ? Fault::None : arg == "refuse" ? Fault::Refuse : Fault::Silent;
        } else if (word == "unplug") {
            // The sockets are not closed here, as this may run outside the server's callbacks. The
            // flag and the wake byte pass the work to woken().
            unplugWanted = true;
            server.wake('u');
        } else if (word == "reports") {
            for (const Bytes& r : reports)
                out.push_back(hex(r));
        } else if (word == "clear") {
            reports.clear();
        } else {
            // An error is the whole answer, without the closing "end" line. "fault" with a missing
            // or unknown argument ends up here too.
            return {"error: unknown control line: " + line};
        }
        out.push_back("end");
        return out;
    }

    std::vector<int> descriptors() const {
        std::vector<int> fds;
        if (hidListen >= 0)
            fds.push_back(hidListen);
        fds.insert(fds.end(), hidClients.begin(), hidClients.end());
        return fds;
    }

    void woken() {
        bool unplugNow;
        {
            // The flag is taken and cleared under the lock, so one request unplugs once; the
            // sockets are closed after the lock is released.
            std::lock_guard lock(mutex);
            unplugNow = unplugWanted;
            unplugWanted = false;
        }
        if (unplugNow)
            unplug();
    }

    void readable(int fd) {
        if (fd == hidListen) {
            const int client = ::accept4(hidListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                hidClients.push_back(client);
                // A new client is first sent 'D' and the report descriptor, before it asks for
                // anything.
                Bytes packet{'D'};
                packet.insert(packet.end(), std::begin(kReportDescriptor), std::end(kReportDescriptor));
                ::send(client, packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        } else if (std::find(hidClients.begin(), hidClients.end(), fd) != hidClients.end()) {
            std::uint8_t buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the client has closed and a negative value is an error; both drop the
            // client.
            if (n <= 0)
                closeClient(fd);
            else
                hidPacket(fd, buffer, std::size_t(n));
        }
    }

    // Writes the state without the lock, so it must run before the server starts. Keys absent from
    // the JSON leave their defaults in place.
    bool loadFixture(const std::string& path, std::string* error) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = "cannot read " + path;
            return false;
        }
        QJsonParseError parseError;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parseError).object();
        if (parseError.error != QJsonParseError::NoError) {
            *error = path + ": " + parseError.errorString().toStdString();
            return false;
        }
        if (root.contains(QStringLiteral("id"))) {
            bool ok = false;
            // Base 0 accepts "0x" hex as well as decimal. The value has to be a JSON string,
            // because toString() yields an empty string for a number and the conversion then
            // fails.
            id = root.value(QStringLiteral("id")).toString().toUInt(&ok, 0);
            if (!ok) {
                *error = path + ": id must be a 32-bit number";
                return false;
            }
        }
        const QString keyText = root.value(QStringLiteral("teaKey")).toString();
        if (!keyText.isEmpty()) {
            const QByteArray key = QByteArray::fromHex(keyText.toLatin1());
            if (keyText.size() != 32 || key.size() != 16) {
                *error = path + ": teaKey needs 32 hex digits";
                return false;
            }
            // Key words are big-endian, unlike the cipher block: "00112233" at the start gives
            // teaKey[0] = 0x00112233. The cast to uint8_t stops a char of 0x80 or more from
            // spreading its sign into the upper bits.
            for (int i = 0; i < 4; ++i)
                teaKey[i] = std::uint32_t(std::uint8_t(key[4 * i])) << 24 |
                            std::uint32_t(std::uint8_t(key[4 * i + 1])) << 16 |
                            std::uint32_t(std::uint8_t(key[4 * i + 2])) << 8 | std::uint8_t(key[4 * i + 3]);
        }
        const QByteArray initial = QByteArray::fromHex(root.value(QStringLiteral("memory")).toString().toLatin1());
        // A shorter image leaves the rest of memory at zero; a longer one is cut at 2048 bytes.
        std::copy_n(initial.constData(), std::min<qsizetype>(initial.size(), kMemorySize), memory.begin());
        return true;
    }
};

QuilletSimulator::QuilletSimulator() : d(std::make_unique<State>()) {}

// Stops the server while the State its callbacks point to still exists.
QuilletSimulator::~QuilletSimulator() { stop(); }

bool QuilletSimulator::start(const QuilletSimOptions& options, std::string* error) {
    std::string scratch;
    // Gives the steps below a valid place for their message when the caller passes null.
    if (error == nullptr)
        error = &scratch;
    if (!options.fixture.empty() && !d->loadFixture(options.fixture, error))
        return false;
    if (options.hidFolder.empty()) {
        *error = "no HID folder";
        return false;
    }
    if (!d->server.openWakePipe(error))
        return false;
    d->hidListen = ListenOnHidSocket(options, kVendor, kProduct, 8, &d->hidPath, error);
    if (d->hidListen < 0)
        return false;
    if (!options.controlPath.empty() && !d->server.listenForControl(options.controlPath, 8, error))
        return false;
    // Comes last, so the callbacks first run with the fixture loaded and the sockets open.
    d->server.start();
    return true;
}

void QuilletSimulator::stop() { d->server.stop([this] { d->unplug(); }); }

std::string QuilletSimulator::hidSocketPath() const { return d->hidPath; }

std::uint32_t QuilletSimulator::keyId() const { return d->id; }

std::vector<std::vector<std::uint8_t>> QuilletSimulator::reports() const {
    // The copy is made under the lock, so the caller can read it while reports keep coming in.
    std::lock_guard lock(d->mutex);
    return d->reports;
}

std::vector<std::uint8_t> QuilletSimulator::memory() const {
    std::lock_guard lock(d->mutex);
    return d->memory;
}

std::vector<std::string> QuilletSimulator::control(const std::string& line) { return d->control(line); }

} // namespace nomi::sim
