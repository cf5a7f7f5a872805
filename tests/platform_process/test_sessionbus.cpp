// The session bus the program's start names: a socket that answers the
// start of the bus's authentication is kept; one that is missing, refuses
// or takes the connection and stays silent (a bus that hung) is replaced
// by a bus that refuses at once, found out within the bound.

#include "platform/process/sessionbus.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nomi::platform;

namespace {

// A socket listening at `path` (or, with `abstract`, at that abstract
// name); with `answer`, a thread that takes each connection and replies to
// what it is sent, as a bus does, after `delayMs`.
class FakeBus {
public:
    FakeBus(const QString& path, bool answer, bool abstract = false, int delayMs = 0)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        socklen_t length = sizeof(address);
        if (abstract) {
            std::memcpy(address.sun_path + 1, name.constData(), size_t(name.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()));
        } else {
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        }
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(m_fd, 8), 0);
        if (answer)
            m_thread = std::thread([this, delayMs] {
                while (!m_stop) {
                    pollfd wait{m_fd, POLLIN, 0};
                    if (::poll(&wait, 1, 20) <= 0)
                        continue;
                    const int client = ::accept(m_fd, nullptr, nullptr);
                    char buffer[128];
                    if (client >= 0 && ::recv(client, buffer, sizeof(buffer), 0) > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                        ::send(client, "OK 1234deadbeef\r\n", 17, MSG_NOSIGNAL);
                    }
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

// The bus address variables, put back at the end of the scope.
struct SavedBusEnvironment {
    QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    ~SavedBusEnvironment()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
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
        {"an abstract bus named that is not there", "unix:abstract=/tmp/nomi-no-such-bus", "", "unix:path=/dev/null"},
    };
    SavedBusEnvironment saved;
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

    EXPECT_EQ(SessionBusSocket(QStringLiteral("unix:path=/run/user/1000/bus,guid=abc")), QStringLiteral("/run/user/1000/bus"));
    EXPECT_EQ(SessionBusSocket(QStringLiteral("tcp:host=127.0.0.1,port=1")), QString());
}

// A list of addresses is tried in its order: the first that answers is
// used (named alone where one before it is silent or gone); an abstract
// socket is checked as a path is; a bus that answers after 400 ms is kept
// (it has a second), a silent one replaced after the second with a line
// for the log.
TEST(SessionBus, ListsAbstractSocketsAndASlowBus)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    const QByteArray abstractName = "nomi-test-bus-" + QByteArray::number(::getpid());
    FakeBus a(path("a"), true);
    FakeBus b(path("b"), true);
    FakeBus silent(path("silent"), false);
    FakeBus slow(path("slow"), true, false, 400);
    FakeBus abstractBus(QString::fromLatin1(abstractName + "-answering"), true, true);
    FakeBus abstractSilent(QString::fromLatin1(abstractName + "-silent"), false, true);
    const auto address = [&](const char* name) { return "unix:path=" + QFile::encodeName(path(name)); };
    const QByteArray abstractAnswering = "unix:abstract=" + abstractName + "-answering,guid=0123";
    const QByteArray abstractQuiet = "unix:abstract=" + abstractName + "-silent";

    SavedBusEnvironment saved;
    const struct {
        const char* name;
        QByteArray named;
        QByteArray expected; // empty: as named
        bool logged;
    } cases[] = {
        {"a list whose first answers", address("a") + ";" + address("b"), "", false},
        {"a list whose first is silent", address("silent") + ";" + address("b"), address("b"), true},
        {"a list whose first is gone", address("missing") + ";" + address("a") + ",guid=1", address("a") + ",guid=1", true},
        {"a list of silent buses", address("silent") + ";" + abstractQuiet, "unix:path=/dev/null", true},
        {"an abstract bus that answers", abstractAnswering, "", false},
        {"an abstract bus that is silent", abstractQuiet, "unix:path=/dev/null", true},
        {"an abstract bus after a silent one", address("silent") + ";" + abstractAnswering, abstractAnswering, true},
        {"a TCP address after a silent one: left to the library", address("silent") + ";tcp:host=127.0.0.1,port=1",
         "tcp:host=127.0.0.1,port=1", true},
        {"a slow bus", address("slow"), "", false},
        {"a slow bus before a quick one", address("slow") + ";" + address("a"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("DBUS_SESSION_BUS_ADDRESS", c.named);
        QElapsedTimer clock;
        clock.start();
        const QString note = NameAnsweringSessionBus(1000);
        EXPECT_LT(clock.elapsed(), 1800) << "waited past its bound";
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.expected.isEmpty() ? c.named : c.expected);
        EXPECT_EQ(!note.isEmpty(), c.logged) << qPrintable(note);
    }

    // The slow bus took its 400 ms and was kept; the silent one had its
    // whole second.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FirstAnsweringSessionBus({{QFile::encodeName(path("slow")), false}}, 1000), 0);
    EXPECT_GE(clock.elapsed(), 350);
    clock.restart();
    EXPECT_EQ(FirstAnsweringSessionBus({{QFile::encodeName(path("silent")), false}}, 1000), -1);
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_FALSE(SessionBusAnswers(path("slow"), 200)) << "not within a quarter of a second";

    const std::optional<SessionBusEndpoint> escaped = SessionBusEndpointOf(QStringLiteral("unix:path=/tmp/a%20b,guid=x"));
    ASSERT_TRUE(escaped.has_value());
    EXPECT_EQ(escaped->name, QByteArray("/tmp/a b"));
    EXPECT_FALSE(SessionBusEndpointOf(QStringLiteral("unix:tmpdir=/tmp")).has_value());
}

// Nothing named: the bus at the runtime folder's usual place is looked at
// only in a runtime folder that is the user's alone.
TEST(SessionBus, TheUsualPlaceOnlyInAPrivateRuntimeFolder)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    FakeBus bus(runtime.filePath(QStringLiteral("bus")), true);
    SavedBusEnvironment saved;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    for (const mode_t mode : {mode_t(0700), mode_t(0777)}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), mode), 0);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        const QString note = NameAnsweringSessionBus(1000);
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), mode == 0700 ? QByteArray() : QByteArray("unix:path=/dev/null"));
        EXPECT_EQ(note.isEmpty(), mode == 0700) << qPrintable(note);
    }
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
}

namespace {

// A bus another account serves: a child process that becomes user
// `uid` and listens at the abstract name and at the socket path given,
// answering each connection as a bus does, until it is ended.
class ForeignBus {
public:
    ForeignBus(uid_t uid, const QByteArray& abstractName, const QByteArray& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(1);
            const int abstractFd = listenAt(abstractName, true);
            const int pathFd = listenAt(path, false);
            if (abstractFd < 0 || pathFd < 0)
                ::_exit(1);
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            ::close(ready[1]);
            for (;;) {
                pollfd waits[2] = {{abstractFd, POLLIN, 0}, {pathFd, POLLIN, 0}};
                if (::poll(waits, 2, -1) <= 0)
                    continue;
                for (const pollfd& wait : waits) {
                    if (!(wait.revents & POLLIN))
                        continue;
                    const int client = ::accept(wait.fd, nullptr, nullptr);
                    char buffer[128];
                    if (client >= 0 && ::recv(client, buffer, sizeof(buffer), 0) > 0)
                        ::send(client, "OK 1234deadbeef\r\n", 17, MSG_NOSIGNAL);
                    if (client >= 0)
                        ::close(client);
                }
            }
        }
        ::close(ready[1]);
        char byte = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~ForeignBus()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool ready() const { return m_ready; }

private:
    static int listenAt(const QByteArray& name, bool abstract)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.constData(), size_t(name.size()));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + size_t(name.size()) + 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), abstract ? length - 1 : length) != 0 ||
            ::listen(fd, 8) != 0)
            return -1;
        return fd;
    }

    pid_t m_pid = -1;
    bool m_ready = false;
};

} // namespace

// A bus another account serves (an abstract name any account can take, a
// socket it made first in a folder all may write, as root's HOME=/tmp
// gives) is never kept, however well it answers: the next address of the
// list is used, else none, and the line for the log says whose it was.
TEST(SessionBus, ABusAnotherAccountServesIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a process of another account needs root to start";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The other account reaches the shared folder through this one.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QByteArray foreignPath = QFile::encodeName(shared + QStringLiteral("/bus"));
    const QByteArray foreignName = "nomi-test-foreign-bus-" + QByteArray::number(::getpid());
    ForeignBus foreign(65534, foreignName, foreignPath);
    ASSERT_TRUE(foreign.ready());
    FakeBus own(dir.filePath(QStringLiteral("own")), true);
    const QByteArray ownAddress = "unix:path=" + QFile::encodeName(dir.filePath(QStringLiteral("own")));
    const QByteArray abstractAddress = "unix:abstract=" + foreignName;
    const QByteArray pathAddress = "unix:path=" + foreignPath;

    std::vector<long> uids;
    const std::vector<SessionBusEndpoint> endpoints = {
        {foreignName, true}, {foreignPath, false}, {QFile::encodeName(dir.filePath(QStringLiteral("own"))), false}};
    EXPECT_EQ(FirstAnsweringSessionBus(endpoints, 1000, &uids), 2);
    EXPECT_EQ(uids, (std::vector<long>{65534, 65534, -1}));

    SavedBusEnvironment saved;
    const struct {
        const char* name;
        QByteArray named;
        QByteArray expected;
    } cases[] = {
        {"an abstract name", abstractAddress, "unix:path=/dev/null"},
        {"a socket in a shared folder", pathAddress, "unix:path=/dev/null"},
        {"before the user's own bus", abstractAddress + ";" + pathAddress + ";" + ownAddress, ownAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("DBUS_SESSION_BUS_ADDRESS", c.named);
        const QString note = NameAnsweringSessionBus(1000);
        EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), c.expected);
        EXPECT_TRUE(note.contains(QLatin1String("served by user id 65534"))) << qPrintable(note);
    }
    // The user's own bus alone is kept as it is named.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ownAddress);
    EXPECT_EQ(NameAnsweringSessionBus(1000), QString());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), ownAddress);
}
