// The session bus the program's start names: a socket that answers the
// start of the bus's authentication is kept; one that is missing, refuses
// or takes the connection and stays silent (a bus that hung) is replaced
// by a bus that refuses at once, found out within the bound.

#include "platform/process/sessionbus.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nomi::platform;

namespace {

// A socket listening at `path`; with `answer`, a thread that takes each
// connection and replies to what it is sent, as a bus does.
class FakeBus {
public:
    FakeBus(const QString& path, bool answer)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        if (answer)
            m_thread = std::thread([this] {
                while (!m_stop) {
                    pollfd wait{m_fd, POLLIN, 0};
                    if (::poll(&wait, 1, 20) <= 0)
                        continue;
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    char buffer[128];
                    if (client >= 0 && ::recv(client, buffer, sizeof(buffer), 0) > 0)
                        ::send(client, "OK 1234deadbeef\r\n", 17, MSG_NOSIGNAL);
                    if (client >= 0)
                        ::close(client);
                }
            });
    }
    ~FakeBus()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(SessionBus, OnlyABusThatAnswersWithinTheBoundIsKept)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString answering = dir.filePath(QStringLiteral("answering"));
    const QString silent = dir.filePath(QStringLiteral("silent"));
    const QString plainFile = dir.filePath(QStringLiteral("file"));
    FakeBus bus(answering, true);
    FakeBus hung(silent, false);
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_TRUE(SessionBusAnswers(answering, 2000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(SessionBusAnswers(silent, 200));
    EXPECT_LT(clock.elapsed(), 2000) << "waited past its bound";
    EXPECT_FALSE(SessionBusAnswers(plainFile, 200));
    EXPECT_FALSE(SessionBusAnswers(dir.filePath(QStringLiteral("missing")), 200));

    // The bus the start names, from what the session names or has.
    const struct {
        const char* name;
        QByteArray named;   // DBUS_SESSION_BUS_ADDRESS; empty: unset
        QByteArray runtime; // XDG_RUNTIME_DIR's bus; empty: unset
        QByteArray expected;
    } cases[] = {
        {"nothing named, no runtime folder", "", "", "unix:path=/dev/null"},
        {"nothing named, no bus in the runtime folder", "", "missing", "unix:path=/dev/null"},
        {"nothing named, a silent bus in the runtime folder", "", "silent", "unix:path=/dev/null"},
        {"nothing named, an answering bus in the runtime folder", "", "answering", ""},
        {"a silent bus named", "silent", "", "unix:path=/dev/null"},
        {"an answering bus named", "answering", "", "answering"},
        {"an abstract bus named: left as it is", "unix:abstract=/tmp/dbus-x", "", "unix:abstract=/tmp/dbus-x"},
    };
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto socketOf = [&](const QByteArray& name) {
        return name.startsWith("unix:") ? name : "unix:path=" + QFile::encodeName(dir.filePath(QString::fromLatin1(name)));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        if (c.named.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", socketOf(c.named));
        if (c.runtime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            const QString source = dir.filePath(QString::fromLatin1(c.runtime));
            if (QFile::exists(source)) {
                ASSERT_TRUE(QFile::link(source, runtime.filePath(QStringLiteral("bus"))));
            }
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        }
        NameAnsweringSessionBus(200);
        const QByteArray expected = c.expected.isEmpty() || c.expected.startsWith("unix:") ? c.expected : socketOf(c.expected);
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), expected);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);

    EXPECT_EQ(SessionBusSocket(QStringLiteral("unix:path=/run/user/1000/bus,guid=abc")), QStringLiteral("/run/user/1000/bus"));
    EXPECT_EQ(SessionBusSocket(QStringLiteral("tcp:host=127.0.0.1,port=1")), QString());
}
