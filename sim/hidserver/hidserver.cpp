/*
 * Runs a simulated device behind Unix sockets, with one thread doing all the waiting. The wake
 * pipe must be opened, and the control socket if wanted, before start(). The thread then polls the
 * pipe, the device's descriptors and the control connections, and passes events to the device's
 * callbacks. stop() sets a flag under the mutex, wakes the thread and joins it before closing what
 * the server owns.
 */
#include "sim/hidserver/hidserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nomi::sim {

// Returns a listening descriptor that the caller must close, or -1 with the reason in error. An
// existing file at the path is removed first, because bind fails on a name that is already there.
int ListenOnUnixSocket(const std::string& path, int type, int backlog, std::string* error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the buffer is refused too, since the terminating zero needs a place.
    if (path.size() >= sizeof address.sun_path) {
        *error = "socket path too long: " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        // Closed after the message is built, because close may change errno.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

int ListenOnHidSocket(const HidSimOptions& options, unsigned vendor, unsigned product, int backlog,
                      std::string* path, std::string* error) {
    char name[32];
    // Vendor 0x1234, product 0xab and number 0 give "1234_00ab_0".
    std::snprintf(name, sizeof name, "%04x_%04x_%d", vendor, product, options.hidNumber);
    *path = options.hidFolder + "/" + name;
    // SOCK_SEQPACKET keeps message boundaries, so one write arrives as one read.
    return ListenOnUnixSocket(*path, SOCK_SEQPACKET, backlog, error);
}

HidDeviceServer::HidDeviceServer(Device device) : m_device(std::move(device)) {}

HidDeviceServer::~HidDeviceServer() { stop({}); }

bool HidDeviceServer::openWakePipe(std::string* error) {
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = "pipe failed";
        return false;
    }
    return true;
}

bool HidDeviceServer::listenForControl(const std::string& path, int backlog, std::string* error) {
    m_controlPath = path;
    m_controlListen = ListenOnUnixSocket(path, SOCK_STREAM, backlog, error);
    return m_controlListen >= 0;
}

void HidDeviceServer::start() { m_thread = std::thread([this] { serve(); }); }

void HidDeviceServer::wake(char reason) {
    if (::write(m_wake[1], &reason, 1) < 0) {
    }
}

// A second call returns at once, so the destructor may follow an explicit stop. afterJoin runs
// when the thread has ended but the pipe and control sockets are still open.
void HidDeviceServer::stop(const std::function<void()>& afterJoin) {
    if (!m_thread.joinable())
        return;
    {
        // The flag must be set before the wake byte is sent, or the thread could consume the byte
        // and go back to waiting.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    wake('s');
    m_thread.join();
    if (afterJoin)
        afterJoin();
    if (m_controlListen >= 0) {
        ::close(m_controlListen);
        ::unlink(m_controlPath.c_str());
    }
    for (const auto& c : m_controlClients)
        ::close(c.first);
    m_controlClients.clear();
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void HidDeviceServer::controlInput(std::pair<int, std::string>& client) {
    char buffer[512];
    const ssize_t n = ::read(client.first, buffer, sizeof buffer);
    if (n <= 0) {
        ::close(client.first);
        // Only marks the client, since serve() is iterating over the vector; it erases the entry
        // after its loop.
        client.first = -1;
        return;
    }
    client.second.append(buffer, std::size_t(n));
    std::size_t end;
    // Input may arrive in pieces: "a\nb" runs command "a" and keeps "b" until its newline comes.
    while ((end = client.second.find('\n')) != std::string::npos) {
        const std::string line = client.second.substr(0, end);
        client.second.erase(0, end + 1);
        std::string reply;
        for (const std::string& l : m_device.control(line))
            reply += l + "\n";
        if (::write(client.first, reply.data(), reply.size()) < 0) {
        }
    }
}

void HidDeviceServer::serve() {
    for (;;) {
        // Rebuilt in every round, so descriptors the device opens or closes are picked up.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        for (int fd : m_device.descriptors())
            fds.push_back({fd, POLLIN, 0});
        if (m_controlListen >= 0)
            fds.push_back({m_controlListen, POLLIN, 0});
        for (const auto& c : m_controlClients)
            fds.push_back({c.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        for (const pollfd& p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == m_wake[0]) {
                char c;
                if (::read(m_wake[0], &c, 1) < 0) {
                }
                {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping)
                        return;
                }
                // The value of the wake byte isn't examined; unless stopping, any byte leads to
                // woken().
                m_device.woken();
                break;  // the set of descriptors may have changed
            }
            if (p.fd == m_controlListen) {
                const int client = ::accept4(m_controlListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_controlClients.emplace_back(client, std::string());
            } else if (std::any_of(m_controlClients.begin(), m_controlClients.end(),
                                   [&](const auto& c) { return c.first == p.fd; })) {
                for (auto& c : m_controlClients)
                    if (c.first == p.fd)
                        controlInput(c);
                std::erase_if(m_controlClients, [](const auto& c) { return c.first < 0; });
            } else {
                m_device.readable(p.fd);
            }
        }
    }
}

} // namespace nomi::sim
