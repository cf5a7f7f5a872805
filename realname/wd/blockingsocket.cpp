/*
 * Opens a TCP connection over IPv4 with a limited wait and writes whole buffers to it. Create has
 * to come first, then ConnectTimeout, then Send; the latter two return false without a descriptor.
 * The one shared state is the descriptor, with -1 for none, which the destructor closes if the
 * caller did not.
 */
#include "realname/wd/blockingsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace nomi::realname::wd {

namespace {

bool resolve(const QString& host, in_addr* out)
{
    const QByteArray name = host.trimmed().toLatin1();
    if (name.isEmpty())
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &list) == 0 && list) {
        *out = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
        freeaddrinfo(list);
        return true;
    }
    if (name.size() > 15)
        return false;
    return inet_pton(AF_INET, name.constData(), out) == 1;
}

} // namespace

bool CBlockingSocket::Create()
{
    // A descriptor from an earlier Create would otherwise leak.
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

bool CBlockingSocket::ConnectTimeout(const QString& host, quint16 port, std::chrono::milliseconds timeout)
{
    if (m_fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!resolve(host, &address.sin_addr))
        return false;
    const int flags = fcntl(m_fd, F_GETFL, 0);
    // A blocking connect cannot be given a time limit, so the socket is made non-blocking for this
    // step and poll does the waiting.
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    int rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0) {
        if (errno != EINPROGRESS)
            return false;
        pollfd p{m_fd, POLLOUT, 0};
        do {
            rc = ::poll(&p, 1, int(timeout.count()));
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0)
            return false;
        // A refused connection also wakes poll, so readiness alone proves nothing; SO_ERROR holds
        // the real outcome.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    return fcntl(m_fd, F_SETFL, flags) == 0;
}

bool CBlockingSocket::Send(const QByteArray& data)
{
    if (m_fd < 0)
        return false;
    qsizetype sent = 0;
    while (sent < data.size()) {
        // The system may take only part of the data: if 40000 of 61549 bytes go, the next round
        // sends the remaining 21549. MSG_NOSIGNAL makes a connection closed by the peer an error
        // return instead of a SIGPIPE that would end the program.
        const ssize_t n = ::send(m_fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool CBlockingSocket::Close()
{
    if (m_fd < 0)
        return false;
    const int rc = ::close(m_fd);
    // Forgotten even when close reports an error, so the same number is not closed twice.
    m_fd = -1;
    return rc == 0;
}

} // namespace nomi::realname::wd
