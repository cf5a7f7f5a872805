// Simulated HID devices: one Unix-domain packet socket per plugged device.

#include "platform/hid/hid.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nomi::platform::hid {
namespace {

constexpr std::size_t kMaxPacket = 4096;

// Reads the two IDs from a socket name: 04d8_003f_2 gives 0x04d8 and 0x003f. %n stores how many
// characters were read, so a name with text after its number is refused. The length and the fixed
// underscores refuse short IDs, which %4x alone would take: 4d8_3f_2 has only 8 characters.
bool parseName(const std::string& name, std::uint16_t* vendorId, std::uint16_t* productId) {
    unsigned vid = 0, pid = 0, number = 0;
    int consumed = 0;
    if (std::sscanf(name.c_str(), "%4x_%4x_%u%n", &vid, &pid, &number, &consumed) != 3 ||
        static_cast<std::size_t>(consumed) != name.size() || name.size() < 11 || name[4] != '_' || name[9] != '_')
        return false;
    *vendorId = static_cast<std::uint16_t>(vid);
    *productId = static_cast<std::uint16_t>(pid);
    return true;
}

// One connected socket, owned from construction and closed with the object. Input reports and
// feature answers share it, so receive() sorts each packet into m_input or m_feature, and both
// readers hold m_readMutex while they call it.
class SocketDevice final : public Device {
public:
    SocketDevice(int fd, ReportLengths lengths) : m_fd(fd), m_lengths(lengths) {}
    ~SocketDevice() override { ::close(m_fd); }

    ReportLengths lengths() const override { return m_lengths; }

    int writeOutput(const std::uint8_t* report, std::size_t length) override {
        return sendPacket(kPacketOutput, report, length);
    }

    int readInput(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        std::lock_guard lock(m_readMutex);
        // Waits only when no earlier report is queued, perhaps by getFeature(); a time-out (0) and
        // a failure (-1) pass through unchanged.
        if (m_input.empty()) {
            const int got = receive(timeoutMs);
            if (got <= 0)
                return got;
        }
        // The packet that came may have been of another kind, which leaves the queue empty; this
        // too counts as no report.
        if (m_input.empty())
            return 0;
        const std::vector<std::uint8_t> packet = std::move(m_input.front());
        m_input.pop_front();
        const std::size_t n = std::min(length, packet.size());
        std::memcpy(report, packet.data(), n);
        return static_cast<int>(n);
    }

    int sendFeature(const std::uint8_t* report, std::size_t length) override {
        return sendPacket(kPacketSetFeature, report, length);
    }

    int getFeature(std::uint8_t* report, std::size_t length) override {
        std::lock_guard lock(m_readMutex);
        // Only the report ID goes out; an empty buffer is refused first because report[0] is read
        // here.
        if (length == 0 || sendPacket(kPacketGetFeature, report, 1) < 0)
            return -1;
        // Drops an answer left from an earlier call, such as one that came after its time-out, so
        // the loop ends only on a packet received from here on.
        m_feature.reset();
        while (!m_feature) {
            // Input reports that arrive meanwhile are queued for readInput(), and each packet
            // starts a new wait of 1000 ms.
            if (receive(1000) <= 0)
                return -1;
        }
        const std::size_t n = std::min(length, m_feature->size());
        std::memcpy(report, m_feature->data(), n);
        return static_cast<int>(n);
    }

private:
    int sendPacket(std::uint8_t kind, const std::uint8_t* data, std::size_t length) {
        std::vector<std::uint8_t> packet(length + 1);
        packet[0] = kind;
        std::memcpy(packet.data() + 1, data, length);
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it SIGPIPE could end
        // the process.
        const ssize_t sent = ::send(m_fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        return sent < 0 ? -1 : static_cast<int>(length);
    }

    // Takes one packet within the time: 1 when one came, 0 on time-out, -1
    // when the device is gone.
    int receive(int timeoutMs) {
        pollfd p{m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready == 0)
            return 0;
        if (ready < 0)
            return errno == EINTR ? 0 : -1;
        std::uint8_t buffer[kMaxPacket];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return -1;
        // Byte 0 is only the kind, so the stored report starts at byte 1. A packet of another kind
        // is dropped, yet still returns 1.
        if (buffer[0] == kPacketInput)
            m_input.emplace_back(buffer + 1, buffer + n);
        else if (buffer[0] == kPacketGetFeature)
            m_feature.emplace(buffer + 1, buffer + n);
        return 1;
    }

    int m_fd;
    ReportLengths m_lengths;
    std::mutex m_readMutex;
    std::deque<std::vector<std::uint8_t>> m_input;
    std::optional<std::vector<std::uint8_t>> m_feature;
};

class SocketBackend final : public Backend {
public:
    explicit SocketBackend(std::string folder) : m_folder(std::move(folder)) {}

    std::vector<DeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        std::vector<DeviceInfo> found;
        std::error_code error;
        // With the error code given, a folder that cannot be opened yields no entries instead of
        // an exception.
        for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
            std::uint16_t vid = 0, pid = 0;
            const std::string name = entry.path().filename().string();
            if (!entry.is_socket(error) || !parseName(name, &vid, &pid))
                continue;
            if ((vendorId == 0 || vid == vendorId) && (productId == 0 || pid == productId))
                found.push_back({entry.path().string(), vid, pid});
        }
        // The order is that of text: a device numbered 10 comes before one numbered 2.
        std::sort(found.begin(), found.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
        return found;
    }

    std::unique_ptr<Device> open(const std::string& path) override {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return nullptr;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
        // The device introduces itself with its report descriptor.
        pollfd p{fd, POLLIN, 0};
        std::uint8_t buffer[kMaxPacket];
        ssize_t n = -1;
        // Nothing within 2000 ms leaves n at -1, so silence, a closed connection and a wrong first
        // packet all take the same way out below.
        if (::poll(&p, 1, 2000) == 1)
            n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 1 || buffer[0] != kPacketDescriptor) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<SocketDevice>(fd, ReportLengthsFromDescriptor(buffer + 1, static_cast<std::size_t>(n - 1)));
    }

private:
    std::string m_folder;
};

} // namespace

std::unique_ptr<Backend> MakeSocketBackend(const std::string& folder) {
    return std::make_unique<SocketBackend>(folder);
}

// Writes the form parseName() reads, zero-padded: 0x4d8, 0x3f and 2 give 04d8_003f_2.
std::string SocketDeviceName(std::uint16_t vendorId, std::uint16_t productId, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%04x_%04x_%d", vendorId, productId, number);
    return name;
}

Backend& Backend::system() {
    // The folder is read at each call, so that a test may point it at a
    // folder of its own. Backends are kept for the life of the process, as
    // ports made earlier still refer to theirs.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Backend>> backends;
    std::lock_guard lock(mutex);
    const char* value = std::getenv("NOMI_HID_SOCKET_DIR");
    const std::string folder = value == nullptr ? std::string() : std::string(value);
    // An unset or empty variable gives the empty key and so hidapi. The first use of a folder adds
    // a null entry, filled below; the lock covers both steps, so two threads cannot make two
    // backends for one folder.
    std::unique_ptr<Backend>& backend = backends[folder];
    if (!backend)
        backend = folder.empty() ? MakeHidapiBackend() : MakeSocketBackend(folder);
    return *backend;
}

} // namespace nomi::platform::hid
