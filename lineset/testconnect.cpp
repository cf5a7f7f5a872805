/*
 * Turns the two-part command line into an address and a port and makes one TCP connection attempt
 * with a limited wait. Parsing accepts bad port text as 0 or an oversized number, and
 * TestConnect's range check then refuses it before a socket exists. The socket is closed without
 * sending data.
 */
#include "lineset/testconnect.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nomi::lineset {

std::optional<ConnectTest> ParseCommandLine(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    ConnectTest test;
    test.address = arguments.first();
    const QString portText = arguments.mid(1).join(QLatin1Char(' ')).trimmed();
    // The leading number; one that grows past the port range stays out of it.
    for (const QChar ch : portText) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        // The cap keeps long digit strings from overflowing int: "999999" ends as 100000, still
        // above 65535, so TestConnect returns false.
        test.port = std::min(test.port * 10 + (ch.unicode() - '0'), 100000);
    }
    return test;
}

bool TestConnect(const QString& address, int port, std::chrono::milliseconds limit)
{
    if (port < 1 || port > 65535)
        return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool connected = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd wait{fd, POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&wait, 1, static_cast<int>(limit.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 1) {
            int error = 0;
            socklen_t size = sizeof error;
            // A refused connection also ends the poll, so only SO_ERROR being 0 proves that the
            // connection opened.
            connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    ::close(fd);
    return connected;
}

} // namespace nomi::lineset
