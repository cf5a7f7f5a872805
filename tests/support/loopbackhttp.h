// The pieces the hand-made HTTP servers of the tests and benchmarks share: a
// listening socket on 127.0.0.1 with a port of the system's choosing, and
// the loop that reads the request heads a keep-alive connection carries.
// Header-only, so a benchmark can use it without linking a test library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

namespace nomitest {

// A listening TCP socket on the loopback address. close() (also run by the
// destructor) wakes a thread blocked in accept(), which then returns -1.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 4)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, backlog);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~LoopbackListener() { close(); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    QByteArray url(const char* path) const { return "http://127.0.0.1:" + QByteArray::number(m_port) + path; }

    // The next connection, or -1 once the listener is closed.
    int accept() { return ::accept(m_fd, nullptr, nullptr); }

    void close()
    {
        if (m_fd < 0)
            return;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Reads requests from a connection until the peer closes it (or it is shut
// down), handing each request head (without its blank line) to onHead in
// the order they arrive. Requests are taken to carry no body.
template <typename OnHead>
void ForEachRequestHead(int fd, OnHead&& onHead)
{
    QByteArray pending;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        pending.append(buffer, n);
        for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray head = pending.left(end);
            pending.remove(0, end + 4);
            onHead(head);
        }
    }
}

} // namespace nomitest
