#include "platform/process/sessionbus.h"

#include "platform/sysobj/objectname.h"

#include <QFile>
#include <QStringList>

#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace nomi::platform {

namespace {

// A socket's descriptor, closed at the end of the scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Descriptor& operator=(Descriptor&&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether the process listening at the other end of a connected socket
// runs as this user (or as the system's administrator, who can reach the
// user's bus anyway); its user id in *uid.
bool servedByThisUser(int fd, uid_t* uid)
{
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof(peer))
        return false;
    *uid = peer.uid;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

// A connection to the endpoint with the start of the bus's authentication
// sent (a nul byte, then the user's id: its decimal digits in hex); -1
// when the socket is missing, refuses or takes nothing, or when another
// account listens there (*foreignUid set): the bus would see the user's
// calls and could answer them as it likes.
Descriptor startConnection(const SessionBusEndpoint& endpoint, long* foreignUid)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const qsizetype room = qsizetype(sizeof(address.sun_path)) - 1;
    if (endpoint.name.isEmpty() || endpoint.name.size() > room)
        return Descriptor();
    socklen_t length = sizeof(address);
    if (endpoint.abstract) {
        // An abstract name: a nul byte, then the name, its length exact.
        std::memcpy(address.sun_path + 1, endpoint.name.constData(), size_t(endpoint.name.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(endpoint.name.size()));
    } else {
        std::memcpy(address.sun_path, endpoint.name.constData(), size_t(endpoint.name.size()));
    }
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return Descriptor();
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return Descriptor();
    uid_t peer = 0;
    if (!servedByThisUser(socket.fd, &peer)) {
        *foreignUid = long(peer);
        return Descriptor();
    }
    const std::string uid = QByteArray::number(::geteuid()).toHex().toStdString();
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    if (::send(socket.fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size()))
        return Descriptor();
    return socket;
}

// A value of a bus address with its %XX escapes read.
QByteArray unescaped(const QString& value)
{
    return QByteArray::fromPercentEncoding(value.toUtf8());
}

} // namespace

std::optional<SessionBusEndpoint> SessionBusEndpointOf(const QString& address)
{
    const QString prefix = QStringLiteral("unix:");
    if (!address.startsWith(prefix))
        return std::nullopt;
    for (const QString& pair : address.mid(prefix.size()).split(u',')) {
        const qsizetype equals = pair.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = pair.left(equals);
        if (key == QLatin1String("path"))
            return SessionBusEndpoint{unescaped(pair.mid(equals + 1)), false};
        if (key == QLatin1String("abstract"))
            return SessionBusEndpoint{unescaped(pair.mid(equals + 1)), true};
    }
    return std::nullopt;
}

int FirstAnsweringSessionBus(const std::vector<SessionBusEndpoint>& endpoints, int ms, std::vector<long>* foreignUids)
{
    enum class State { Waiting, Answered, Failed };
    std::vector<Descriptor> sockets;
    std::vector<State> states;
    if (foreignUids)
        foreignUids->assign(endpoints.size(), -1);
    for (size_t i = 0; i < endpoints.size(); ++i) {
        long foreign = -1;
        sockets.push_back(startConnection(endpoints[i], &foreign));
        states.push_back(sockets.back().fd >= 0 ? State::Waiting : State::Failed);
        if (foreignUids)
            (*foreignUids)[i] = foreign;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // The first in order that answered, once every earlier one failed.
        for (size_t i = 0; i < states.size(); ++i) {
            if (states[i] == State::Answered)
                return int(i);
            if (states[i] == State::Waiting)
                break;
        }
        std::vector<pollfd> waits;
        std::vector<size_t> which;
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i] == State::Waiting) {
                waits.push_back({sockets[i].fd, POLLIN, 0});
                which.push_back(i);
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (waits.empty() || left.count() <= 0)
            break;
        const int ready = ::poll(waits.data(), nfds_t(waits.size()), int(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (size_t k = 0; ready > 0 && k < waits.size(); ++k) {
            if (waits[k].revents == 0)
                continue;
            char reply[64];
            // Any reply (OK or REJECTED) is a bus that answers.
            states[which[k]] = ::recv(waits[k].fd, reply, sizeof(reply), 0) > 0 ? State::Answered : State::Failed;
        }
    }
    // The time is up: the first that answered; the silent ones before it
    // are passed over.
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i] == State::Answered)
            return int(i);
    return -1;
}

bool SessionBusAnswers(const QString& path, int ms)
{
    return FirstAnsweringSessionBus({SessionBusEndpoint{QFile::encodeName(path), false}}, ms, nullptr) == 0;
}

QString SessionBusSocket(const QString& address)
{
    const std::optional<SessionBusEndpoint> endpoint = SessionBusEndpointOf(address);
    return endpoint && !endpoint->abstract ? QFile::decodeName(endpoint->name) : QString();
}

QString NameAnsweringSessionBus(int ms)
{
    static const QByteArray refusing = "unix:path=/dev/null";
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QStringList addresses;
    if (named.isEmpty()) {
        const std::string runtime = sessionRuntimeFolder();
        if (!runtime.empty())
            addresses << QStringLiteral("unix:path=") + QFile::decodeName(QByteArray::fromStdString(runtime + "/bus"));
    } else {
        for (const QString& address : named.split(u';'))
            if (!address.trimmed().isEmpty())
                addresses << address.trimmed();
    }
    // The addresses this check can reach, up to the first it cannot.
    std::vector<SessionBusEndpoint> endpoints;
    qsizetype unchecked = -1;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const std::optional<SessionBusEndpoint> endpoint = SessionBusEndpointOf(addresses[i]);
        if (!endpoint) {
            unchecked = i;
            break;
        }
        endpoints.push_back(*endpoint);
    }
    std::vector<long> foreignUids;
    const int first = FirstAnsweringSessionBus(endpoints, ms, &foreignUids);
    // The addresses passed over because another account serves them.
    QStringList foreign;
    for (size_t i = 0; i < foreignUids.size() && (first < 0 || i < size_t(first)); ++i)
        if (foreignUids[i] >= 0)
            foreign << QStringLiteral("%1 (served by user id %2)").arg(addresses[qsizetype(i)]).arg(foreignUids[i]);
    const QString refused = foreign.isEmpty()
                                ? QString()
                                : QStringLiteral(" (refused as another account's, which could read and answer the "
                                                 "desk's calls: %1)")
                                      .arg(foreign.join(QStringLiteral(", ")));
    if (first >= 0) {
        // Nothing named and the usual place answers, or the first named
        // answers: the library finds that one itself.
        if (named.isEmpty() || first == 0)
            return {};
        qputenv("DBUS_SESSION_BUS_ADDRESS", addresses[first].toUtf8());
        return QStringLiteral("Session bus: %1 of \"%2\" answers, the ones before it do not%3: it alone is named")
            .arg(addresses[first], named, refused);
    }
    if (unchecked >= 0) {
        // An address of another form: the library tries it, and the rest.
        if (unchecked == 0)
            return {};
        const QString rest = addresses.mid(unchecked).join(u';');
        qputenv("DBUS_SESSION_BUS_ADDRESS", rest.toUtf8());
        return QStringLiteral("Session bus: none of the first addresses of \"%1\" answers within %2 ms%3: \"%4\" is named")
            .arg(named)
            .arg(ms)
            .arg(refused, rest);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", refusing);
    if (named.isEmpty())
        return QStringLiteral("Session bus: none named and none answers at the runtime folder's \"bus\" "
                              "(or the folder is not the user's alone)%1: calls on the bus fail at once for this run")
            .arg(refused);
    return QStringLiteral("Session bus: \"%1\" does not answer within %2 ms%3: calls on the bus fail at once for this run")
        .arg(named)
        .arg(ms)
        .arg(refused);
}

} // namespace nomi::platform
