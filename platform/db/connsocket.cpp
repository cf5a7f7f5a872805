/*
 * Finds which descriptor of this process belongs to a database connection, using Linux's /proc and
 * the addresses the kernel reports for each socket. A NewSocketWatch lists the sockets before a
 * connect and keeps those that are new after it; pickServerSocket then narrows them to the one
 * whose far end matches the server. Sockets are compared by descriptor, device and inode together,
 * so a reused descriptor number does not pass for the earlier socket.
 */
#include "platform/db/connsocket.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace nomi::platform {

namespace {

// Made on first use, so it is ready even for a watch started during static initialization.
std::mutex& watchMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An IPv4 or IPv6 address as numeric text; an IPv4-mapped IPv6 address as
// the IPv4 one, so that both spellings of one address compare equal.
QString numericAddress(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text)))
            return QString::fromLatin1(text);
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            in_addr v4{};
            std::copy_n(v6->sin6_addr.s6_addr + 12, 4, reinterpret_cast<unsigned char*>(&v4));
            if (::inet_ntop(AF_INET, &v4, text, sizeof(text)))
                return QString::fromLatin1(text);
        } else if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text))) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

// The port in host byte order, or 0 for a family without ports.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

bool isInet(const sockaddr_storage& address)
{
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

// The path a Unix socket's peer is bound to; empty for an unnamed or
// abstract one.
QString unixPath(const sockaddr_storage& address, socklen_t length)
{
    const auto* un = reinterpret_cast<const sockaddr_un*>(&address);
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    if (length <= offset || un->sun_path[0] == '\0')
        return {};
    // A path that fills sun_path may lack a terminator, so the search for one stops at the length
    // the kernel reported and at the array's size.
    const std::size_t room = std::min<std::size_t>(length - offset, sizeof(un->sun_path));
    const std::size_t size = std::find(un->sun_path, un->sun_path + room, '\0') - un->sun_path;
    return QFile::decodeName(QByteArray(un->sun_path, qsizetype(size)));
}

bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    // Symbolic links are resolved, so one socket reached by two paths still matches. A missing
    // file gives an empty path, and the empty check keeps two missing files from comparing equal.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// True when the socket's far end (and, where the server names it, its own
// port) is the server's.
bool reachesServer(const OpenSocket& socket, const ServerEnd& server)
{
    // The candidates are a snapshot; the descriptor may have been closed and reused since.
    if (!isStillOpen(socket))
        return false;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    if (::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (peer.ss_family == AF_UNIX)
        return samePath(unixPath(peer, peerLength), server.socketPath);
    if (!isInet(peer) || server.port <= 0 || portOf(peer) != server.port)
        return false;
    if (!server.addresses.contains(numericAddress(reinterpret_cast<const sockaddr*>(&peer))))
        return false;
    // The client port tells apart several connections to the same server. Without it the address
    // and server port have to do.
    if (server.clientPort <= 0)
        return true;
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    return ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
        && portOf(local) == server.clientPort;
}

}  // namespace

std::vector<OpenSocket> openSocketsOfProcess()
{
    std::vector<OpenSocket> sockets;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return sockets;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (end == entry->d_name || *end != '\0')
            continue;
        struct stat info {};
        // This also drops the descriptor that opendir itself holds, and those closed by another
        // thread since they were listed.
        if (::fstat(int(value), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockets.push_back({int(value), info.st_dev, info.st_ino});
    }
    ::closedir(fds);
    return sockets;
}

bool isStillOpen(const OpenSocket& socket)
{
    struct stat info {};
    return socket.fd >= 0 && ::fstat(socket.fd, &info) == 0 && S_ISSOCK(info.st_mode)
        && info.st_dev == socket.device && info.st_ino == socket.inode;
}

bool isReceiving(int fd, int quietMs)
{
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
        return true;
    // The kernel gives the milliseconds since data last arrived: with quietMs 100, 40 counts as
    // receiving and 100 does not. An older kernel may fill in less of the structure, hence the
    // length check. On a Unix socket the call fails, and only waiting bytes count.
    tcp_info info {};
    socklen_t length = sizeof(info);
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
        && length >= socklen_t(offsetof(tcp_info, tcpi_last_data_recv) + sizeof(info.tcpi_last_data_recv))
        && info.tcpi_last_data_recv < unsigned(quietMs);
}

NewSocketWatch::NewSocketWatch(bool active)
{
    if (!active)
        return;
    // The lock comes before the listing, so that a socket from another watched connect is either
    // in m_before already or not yet open. A thread must finish its watch before starting another
    // active one, or it would wait for itself.
    m_lock = std::unique_lock(watchMutex());
    m_before = openSocketsOfProcess();
}

void NewSocketWatch::finish()
{
    // Holding the lock also marks the watch as running, which makes the destructor's call harmless
    // after an explicit finish. A std::mutex must be unlocked by the thread that locked it, so
    // finish belongs on the constructing thread.
    if (!m_lock.owns_lock())
        return;
    for (const OpenSocket& socket : openSocketsOfProcess()) {
        // Sockets opened meanwhile by unwatched code land here too, so the result is only a list
        // of candidates.
        if (std::find(m_before.begin(), m_before.end(), socket) == m_before.end())
            m_appeared.push_back(socket);
    }
    m_before.clear();
    m_lock.unlock();
}

std::optional<OpenSocket> pickServerSocket(const std::vector<OpenSocket>& candidates, const ServerEnd& server)
{
    std::optional<OpenSocket> found;
    for (const OpenSocket& socket : candidates) {
        if (!reachesServer(socket, server))
            continue;
        if (found)
            return std::nullopt;  // more than one: not sure which
        found = socket;
    }
    return found;
}

bool anyTcpSocket(const std::vector<OpenSocket>& sockets)
{
    // A socket closed in the meantime fails getsockname and does not count.
    return std::any_of(sockets.begin(), sockets.end(), [](const OpenSocket& socket) {
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        return ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && isInet(local);
    });
}

QStringList addressesOfHost(const QString& host)
{
    QStringList addresses;
    if (host.isEmpty())
        return addresses;
    addrinfo hints{};
    // Both address families are asked for, as the connection may use either; naming one socket
    // type avoids an entry per type for each address. The look-up can block while the name is
    // resolved.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const QString text = numericAddress(a->ai_addr);
        if (!text.isEmpty() && !addresses.contains(text))
            addresses << text;
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace nomi::platform
