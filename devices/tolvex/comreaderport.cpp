/*
 * Opens a terminal device under an exclusive lock, sets it up and moves bytes through the one
 * descriptor m_fd, where -1 means closed. Open stores the descriptor only after every setting has
 * succeeded, so Write and Read need to test nothing else and return 0 until then. Nothing blocks
 * for long: Write waits at most a second for a stalled byte, and Read takes only what has already
 * arrived.
 */
#include "devices/tolvex/comreaderport.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace nomi::tolvex {

CComReaderPort::~CComReaderPort() { Close(); }

std::string CComReaderPort::DevicePath(int port) {
    const std::string variable = "NOMI_COM" + std::to_string(port);
    // An empty variable counts as unset. Without one, COM1 becomes /dev/ttyS0.
    if (const char* named = std::getenv(variable.c_str()); named != nullptr && *named != '\0')
        return named;
    return "/dev/ttyS" + std::to_string(port - 1);
}

int CComReaderPort::Open(int port) {
    // An open port answers 1 whatever number is asked for; Close must come first to change ports.
    if (m_fd >= 0)
        return 1;
    if (port < 1)
        return 0;
    // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_CLOEXEC keeps started
    // programs from inheriting the descriptor and with it the lock.
    const int fd = ::open(DevicePath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios tio{};
    // The lock is taken before any setting changes, so a line in use by another holder is not
    // disturbed.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return 0;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::close(fd);
        return 0;
    }
    m_fd = fd;
    return 1;
}

int CComReaderPort::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);  // drops the flock with it
        m_fd = -1;
    }
    return 1;
}

int CComReaderPort::Write(const std::uint8_t* data, int length, std::uint32_t* count, void*, std::uint32_t) {
    if (count != nullptr)
        *count = 0;
    if (m_fd < 0 || length <= 0)
        return 0;
    std::uint32_t written = 0;
    for (int i = 0; i < length; ++i) {
        ssize_t n = ::write(m_fd, data + i, 1);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // A write that does not complete within a second is abandoned
            // and the next byte is written.
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) == 1)
                n = ::write(m_fd, data + i, 1);
        }
        if (n == 1)
            ++written;
    }
    if (count != nullptr)
        *count = written;
    // The return value is the requested length; *count tells how many bytes the device took.
    return length;
}

int CComReaderPort::Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void*, std::uint32_t) {
    if (count != nullptr)
        *count = 0;
    if (m_fd < 0 || maximum <= 0)
        return 0;
    int queued = 0;
    if (::ioctl(m_fd, FIONREAD, &queued) != 0 || queued <= 0)
        return 0;
    const ssize_t n = ::read(m_fd, buffer, static_cast<std::size_t>(queued < maximum ? queued : maximum));
    if (n > 0 && count != nullptr)
        *count = static_cast<std::uint32_t>(n);
    return n > 0 ? 1 : 0;
}

} // namespace nomi::tolvex
