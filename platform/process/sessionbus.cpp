#include "platform/process/sessionbus.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

bool SessionBusAnswers(const QString& path, int ms)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return false;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    // The start of the bus's authentication: a nul byte, then the user's
    // id (its decimal digits in hex). Any reply (OK or REJECTED) is a bus
    // that answers.
    const std::string uid = QByteArray::number(::geteuid()).toHex().toStdString();
    const std::string hello = std::string(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    if (::send(socket.fd, hello.data(), hello.size(), MSG_NOSIGNAL) != ssize_t(hello.size()))
        return false;
    pollfd wait{socket.fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    char reply[64];
    return ::recv(socket.fd, reply, sizeof(reply), 0) > 0;
}

QString SessionBusSocket(const QString& address)
{
    const QString prefix = QStringLiteral("unix:path=");
    if (!address.startsWith(prefix))
        return {};
    return address.mid(prefix.size()).section(u',', 0, 0);
}

void NameAnsweringSessionBus(int ms)
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QString socket;
    if (named.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty())
            socket = runtime + QStringLiteral("/bus");
    } else {
        socket = SessionBusSocket(named);
        // A bus this check cannot reach (abstract, TCP) is left as named.
        if (socket.isEmpty())
            return;
    }
    if (socket.isEmpty() || !QFileInfo::exists(socket) || !SessionBusAnswers(socket, ms))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
}

} // namespace nomi::platform
