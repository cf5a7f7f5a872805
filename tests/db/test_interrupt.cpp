// Cutting a database call from another thread (CADODatabase::Interrupt):
// the connection's own socket is found among the process's sockets by its
// far end, over TCP and over the server's Unix socket, and never one of
// another connection or peer that shares its local port or its server;
// where it is not sure of the socket, the server ends the statement.
//
// The choice of the socket is checked on plain sockets of the test; the
// rest with the real driver on a throw-away MariaDB server of this test's
// own, stopped with SIGSTOP as a server that hangs with its connections
// open. Times are checked as generous upper bounds, for a loaded machine.

#include "dbfixture.h"
#include "platform/db/adodatabase.h"
#include "platform/db/connsocket.h"
#include "throwawayserver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <tuple>
#include <utility>

namespace {

using nomi::platform::OpenSocket;
using nomi::platform::ServerEnd;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- plain sockets of the test ----------------------------------------------

// A descriptor closed at the end of the scope.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
        return *this;
    }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

sockaddr_in inetAddress(const char* address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

int localPort(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 ? ntohs(a.sin_port) : 0;
}

// A TCP listener on the address (a free port when 0).
Fd tcpListener(const char* address, int port = 0)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in a = inetAddress(address, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd.get(), 8) != 0)
        return Fd();
    return fd;
}

// A TCP client from the local address and port (any free port when 0),
// which other clients may share (SO_REUSEADDR), to the listener.
Fd tcpClient(const char* localAddress, int port, const Fd& listener)
{
    Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const sockaddr_in local = inetAddress(localAddress, port);
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0
        || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), length) != 0)
        return Fd();
    return fd;
}

sockaddr_un unixAddress(const QString& path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(a.sun_path, bytes.constData(), std::min<size_t>(size_t(bytes.size()), sizeof(a.sun_path) - 1));
    return a;
}

Fd unixListener(const QString& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un a = unixAddress(path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd.get(), 8) != 0)
        return Fd();
    return fd;
}

Fd unixClient(const QString& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const sockaddr_un a = unixAddress(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
        return Fd();
    return fd;
}

OpenSocket identity(const Fd& fd)
{
    struct stat info {};
    ::fstat(fd.get(), &info);
    return {fd.get(), info.st_dev, info.st_ino};
}

// False once the socket was shut down for reading (a read then ends at
// once with nothing): a socket nobody shut down has nothing to read yet.
bool notShutDown(int fd)
{
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

// ---- the choice of the socket -------------------------------------------------

// Among sockets that share the connection's local end or its server, only
// the one whose far end is the server's is taken, and none when it is not
// the only one.
TEST(ConnectionSocket, OnlyTheSocketWhoseFarEndIsTheServersIsTaken)
{
    Fd server = tcpListener("127.0.0.1");
    Fd otherPort = tcpListener("127.0.0.1");
    ASSERT_GE(server.get(), 0);
    ASSERT_GE(otherPort.get(), 0);
    const int serverPort = localPort(server.get());
    // The same port on another loopback address: another peer, same port.
    Fd otherAddress = tcpListener("127.0.0.2", serverPort);
    ASSERT_GE(otherAddress.get(), 0);

    // The connection, and two strangers from the very same local address
    // and port: to another port of the server's address, and to the
    // server's port on another address.
    Fd own = tcpClient("127.0.0.1", 0, server);
    ASSERT_GE(own.get(), 0);
    const int port = localPort(own.get());
    Fd strangerPort = tcpClient("127.0.0.1", port, otherPort);
    Fd strangerAddress = tcpClient("127.0.0.1", port, otherAddress);
    ASSERT_GE(strangerPort.get(), 0);
    ASSERT_GE(strangerAddress.get(), 0);
    ASSERT_EQ(localPort(strangerPort.get()), port);
    // A second connection to the server, from another port.
    Fd second = tcpClient("127.0.0.1", 0, server);
    ASSERT_GE(second.get(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("server.sock"));
    const QString otherPath = dir.filePath(QStringLiteral("other.sock"));
    Fd unixServer = unixListener(path);
    Fd unixOther = unixListener(otherPath);
    ASSERT_GE(unixServer.get(), 0);
    ASSERT_GE(unixOther.get(), 0);
    Fd unixOwn = unixClient(path);
    Fd unixStranger = unixClient(otherPath);
    Fd unixSecond = unixClient(path);
    ASSERT_GE(unixOwn.get(), 0);
    ASSERT_GE(unixStranger.get(), 0);
    ASSERT_GE(unixSecond.get(), 0);
    const QString link = dir.filePath(QStringLiteral("link.sock"));
    ASSERT_TRUE(QFile::link(path, link));

    const ServerEnd tcp{{QStringLiteral("127.0.0.1")}, serverPort, port, {}};
    const ServerEnd tcpUnnamed{{QStringLiteral("::1"), QStringLiteral("127.0.0.1")}, serverPort, 0, {}};
    const ServerEnd overUnix{{}, 0, 0, path};
    const ServerEnd overUnixLink{{}, 0, 0, link};
    const std::vector<OpenSocket> strangers{identity(strangerPort), identity(strangerAddress), identity(unixStranger)};
    auto with = [&](std::initializer_list<const Fd*> more) {
        std::vector<OpenSocket> all = strangers;
        for (const Fd* fd : more)
            all.push_back(identity(*fd));
        return all;
    };
    struct Case {
        const char* what;
        std::vector<OpenSocket> candidates;
        ServerEnd server;
        int expected;  // the descriptor taken, -1 for none
    };
    const Case cases[] = {
        {"tcp: local port and far end", with({&own, &unixOwn}), tcp, own.get()},
        {"tcp: far end alone (client port not named)", with({&own, &unixOwn}), tcpUnnamed, own.get()},
        {"tcp: strangers on the same local port only", with({&unixOwn}), tcp, -1},
        {"tcp: client port named by the server is another",
         with({&own}), ServerEnd{{QStringLiteral("127.0.0.1")}, serverPort, port + 1, {}}, -1},
        {"tcp: two connections, the named client port tells", with({&second, &own}), tcp, own.get()},
        {"tcp: two connections, nothing tells them apart", with({&own, &second}), tcpUnnamed, -1},
        {"tcp: server's address unknown", with({&own}), ServerEnd{{}, serverPort, port, {}}, -1},
        {"unix: the server's path", with({&own, &unixOwn}), overUnix, unixOwn.get()},
        {"unix: the path through a link", with({&unixOwn}), overUnixLink, unixOwn.get()},
        {"unix: two connections to the server", with({&unixOwn, &unixSecond}), overUnix, -1},
        {"unix: none to the server", with({&own}), overUnix, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<OpenSocket> taken = nomi::platform::pickServerSocket(c.candidates, c.server);
        EXPECT_EQ(taken ? taken->fd : -1, c.expected);
    }
}

// The watch sees what appeared during it, also a socket that took the
// number of one closed meanwhile; a socket closed and its number taken
// again is not the same one.
TEST(ConnectionSocket, TheWatchSeesOnlySocketsThatAppeared)
{
    Fd before(::socket(AF_INET, SOCK_STREAM, 0));
    Fd staying(::socket(AF_INET, SOCK_STREAM, 0));
    const OpenSocket old = identity(before);
    nomi::platform::NewSocketWatch watch(true);
    Fd fresh(::socket(AF_UNIX, SOCK_STREAM, 0));
    before.reset();
    // Another socket under the closed one's number.
    const int another = ::socket(AF_INET, SOCK_STREAM, 0);
    if (another != old.fd) {
        ASSERT_EQ(::dup2(another, old.fd), old.fd);
        ::close(another);
    }
    Fd reused(old.fd);
    watch.finish();

    const std::vector<OpenSocket> appeared = watch.appeared();
    EXPECT_EQ(appeared.size(), 2u);
    EXPECT_NE(std::find(appeared.begin(), appeared.end(), identity(fresh)), appeared.end());
    EXPECT_NE(std::find(appeared.begin(), appeared.end(), identity(reused)), appeared.end());
    EXPECT_FALSE(nomi::platform::isStillOpen(old));
    EXPECT_TRUE(nomi::platform::isStillOpen(identity(reused)));
}

// A far end that sends is seen as sending while its bytes wait to be read
// and, over TCP, for a moment after they were read; then no longer.
TEST(ConnectionSocket, TheFarEndIsSendingWhileItsBytesArrive)
{
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const Fd unixNear(pair[0]);
    const Fd unixFar(pair[1]);
    const Fd listener = tcpListener("127.0.0.1");
    const Fd tcpFar = tcpClient("127.0.0.1", 0, listener);
    ASSERT_GE(tcpFar.get(), 0);
    const Fd tcpNear(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(tcpNear.get(), 0);
    for (const auto& [nearEnd, farEnd, tcp] : {std::tuple{unixNear.get(), unixFar.get(), false},
                                               std::tuple{tcpNear.get(), tcpFar.get(), true}}) {
        SCOPED_TRACE(tcp ? "over TCP" : "over a Unix socket");
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(nomi::platform::isReceiving(nearEnd));
        ASSERT_EQ(::send(farEnd, "answer", 6, MSG_NOSIGNAL), 6);
        for (int i = 0; i < 100 && !nomi::platform::isReceiving(nearEnd); ++i)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(nomi::platform::isReceiving(nearEnd));
        char buffer[16];
        ASSERT_EQ(::recv(nearEnd, buffer, sizeof(buffer), 0), 6);
        if (tcp) {
            EXPECT_TRUE(nomi::platform::isReceiving(nearEnd, 10000));
        }
        std::this_thread::sleep_for(150ms);
        EXPECT_FALSE(nomi::platform::isReceiving(nearEnd));
    }
}

// ---- the real driver on a server that hangs -----------------------------------

using Stopped = dbtest::StoppedServer;

// A call of the connection on a thread of its own.
class Call {
public:
    Call(CADODatabase& db, const QString& sql)
        : m_thread([this, &db, sql] {
              m_result = db.Execute(sql);
              m_ended = true;
          })
    {
    }
    ~Call() { join(); }
    bool ended() const { return m_ended; }
    bool join()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    std::atomic<bool> m_ended{false};
    bool m_result = false;
    std::thread m_thread;
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Sockets of the process now connected to the Unix socket path.
int socketsTo(const QString& path)
{
    int count = 0;
    for (const OpenSocket& s : nomi::platform::openSocketsOfProcess()) {
        sockaddr_un peer{};
        socklen_t length = sizeof(peer);
        if (::getpeername(s.fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sun_family == AF_UNIX
            && QFile::decodeName(peer.sun_path) == path)
            ++count;
    }
    return count;
}

constexpr int kLongBound = 60;
// "At once": far below the read's bound, with room for a loaded machine.
constexpr auto kAtOnce = 3s;

class Interrupt : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (dbtest::driverPath().isEmpty()) {
            s_problem = QStringLiteral("MariaDB ODBC driver not found");
            return;
        }
        s_server = new dbtest::ThrowAwayServer(QStringLiteral(NOMI_TEST_BINARY_DIR "/interrupt-sock-db"),
                                               QStringLiteral("isock"));
        s_problem = s_server->prepare();
        // With its grant tables, as a café's server: it names each TCP
        // connection's client port.
        if (s_problem.isEmpty() && !s_server->start(true))
            s_problem = QStringLiteral("the throw-away server did not start");
        if (!s_problem.isEmpty())
            return;
        CADODatabase admin;
        CADORecordset rs(&admin);
        QString path;
        if (!admin.Open(s_server->connectionString()) || !rs.Open(QStringLiteral("select @@socket"))
            || !rs.GetFieldValue(0, path) || path.isEmpty())
            s_problem = QStringLiteral("the server names no socket path: ") + admin.GetErrorDescription();
        s_socketPath = path;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_problem.isEmpty())
            SKIP_OR_FAIL_DATABASE_TEST(s_problem.toStdString());
    }

    static QString overTcp() { return s_server->connectionString(); }
    // Without a host to reach by TCP: the server's Unix socket.
    static QString overUnixSocket()
    {
        return QStringLiteral("DRIVER=%1;SERVER=localhost;SOCKET=%2;USER=root;DATABASE=mysql;")
            .arg(dbtest::driverPath(), s_socketPath);
    }

    static dbtest::ThrowAwayServer* s_server;
    static QString s_problem;
    static QString s_socketPath;
};

dbtest::ThrowAwayServer* Interrupt::s_server = nullptr;
QString Interrupt::s_problem;
QString Interrupt::s_socketPath;

// A read bounded at a minute on a server that hangs ends at once when
// interrupted, over TCP and over the Unix socket alike; another connection
// to the server, and a stranger socket that shares the connection's local
// port, stay as they are.
TEST_F(Interrupt, AHungReadEndsAtOnceOverTcpAndOverTheUnixSocket)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "over TCP" : "over the Unix socket");
        const QString connection = tcp ? overTcp() : overUnixSocket();
        CADODatabase other;
        ASSERT_TRUE(other.Open(connection, 5, kLongBound)) << other.GetErrorDescription().toStdString();
        CADODatabase db;
        db.SetInterruptible(true);
        ASSERT_TRUE(db.Open(connection, 5, kLongBound)) << db.GetErrorDescription().toStdString();

        // Over TCP, a stranger from the connection's very port (on another
        // loopback address, to a listener of the test).
        Fd listener;
        Fd stranger;
        if (tcp) {
            CADORecordset rs(&db);
            QString host;
            ASSERT_TRUE(rs.Open(QStringLiteral("select host from information_schema.processlist where id = connection_id()")));
            ASSERT_TRUE(rs.GetFieldValue(0, host));
            const int port = host.section(u':', -1).toInt();
            ASSERT_GT(port, 0) << host.toStdString();
            listener = tcpListener("127.0.0.1");
            stranger = tcpClient("127.0.0.2", port, listener);
            ASSERT_GE(stranger.get(), 0) << "no socket from port " << port;
        }

        Stopped stopped(s_server->pid());
        ASSERT_TRUE(stopped.ok());
        Call read(db, QStringLiteral("select 1"));
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(read.ended());
        const auto interrupted = Clock::now();
        EXPECT_TRUE(db.Interrupt());
        EXPECT_FALSE(read.join());
        EXPECT_LT(Clock::now() - interrupted, kAtOnce);
        EXPECT_FALSE(db.IsOpen());
        if (tcp) {
            EXPECT_TRUE(notShutDown(stranger.get()));
        }

        stopped.resume();
        EXPECT_TRUE(other.Execute(QStringLiteral("select 1"))) << other.GetErrorDescription().toStdString();
        // Interrupted for good.
        EXPECT_FALSE(db.Open(connection, 5, kLongBound));
    }
}

// A server in the middle of its answer is not cut off (the driver cannot
// take a link cut inside a result): it is asked to end the statement, which
// it does at once with an answer of its own, and the connection stays
// whole, starting no further statement.
TEST_F(Interrupt, AServerInTheMiddleOfItsAnswerEndsTheStatementItself)
{
    for (const bool tcp : {true, false}) {
        SCOPED_TRACE(tcp ? "over TCP" : "over the Unix socket");
        CADODatabase db;
        db.SetInterruptible(true);
        ASSERT_TRUE(db.Open(tcp ? overTcp() : overUnixSocket(), 5, kLongBound)) << db.GetErrorDescription().toStdString();
        // Rows without end, as they come.
        Call read(db, QStringLiteral("select a.seq from seq_1_to_1000000000 a"));
        std::this_thread::sleep_for(300ms);
        ASSERT_FALSE(read.ended());
        const auto interrupted = Clock::now();
        EXPECT_TRUE(db.Interrupt());
        EXPECT_FALSE(read.join());
        EXPECT_LT(Clock::now() - interrupted, kAtOnce);
        EXPECT_EQ(db.GetErrorNumber(), 1317) << db.GetErrorDescription().toStdString();
        EXPECT_TRUE(db.IsOpen());
        EXPECT_FALSE(db.Execute(QStringLiteral("select 1")));
    }
}

// A connection opened while another one to the same server was being
// opened cannot tell its socket from the other's: nothing is shut, and the
// server is asked to end the connection instead. A server that hangs does
// not answer that: the call is left as it is, and Interrupt says so within
// a few seconds.
TEST_F(Interrupt, WithoutItsSocketSureTheServerEndsTheStatement)
{
    CADODatabase db;
    db.SetInterruptible(true);
    CADODatabase other;
    {
        // Both connects under way on the stopped server at once.
        Stopped stopped(s_server->pid());
        ASSERT_TRUE(stopped.ok());
        const int before = socketsTo(s_socketPath);
        bool opened = false;
        bool otherOpened = false;
        std::thread opening([&] { opened = db.Open(overUnixSocket(), 30, kLongBound); });
        std::thread otherOpening;
        bool bothUnderWay = waitFor([&] { return socketsTo(s_socketPath) == before + 1; }, 10s);
        if (bothUnderWay) {
            otherOpening = std::thread([&] { otherOpened = other.Open(overUnixSocket(), 30, kLongBound); });
            bothUnderWay = waitFor([&] { return socketsTo(s_socketPath) == before + 2; }, 10s);
        }
        stopped.resume();
        opening.join();
        if (otherOpening.joinable())
            otherOpening.join();
        ASSERT_TRUE(bothUnderWay);
        ASSERT_TRUE(opened) << db.GetErrorDescription().toStdString();
        ASSERT_TRUE(otherOpened) << other.GetErrorDescription().toStdString();
    }

    {
        Stopped stopped(s_server->pid());
        ASSERT_TRUE(stopped.ok());
        Call read(db, QStringLiteral("select 1"));
        std::this_thread::sleep_for(300ms);
        const auto asked = Clock::now();
        EXPECT_FALSE(db.Interrupt());
        EXPECT_LT(Clock::now() - asked,
                  std::chrono::seconds(CADODatabase::kSideConnectSeconds + CADODatabase::kSideStatementSeconds) + 5s);
        EXPECT_FALSE(read.ended());
        stopped.resume();
        EXPECT_TRUE(read.join()) << db.GetErrorDescription().toStdString();
    }

    // The server answers: a long read is ended by it at once (the server's
    // SLEEP returns early when its statement is ended), and no statement
    // starts on the connection after.
    Call read(db, QStringLiteral("select sleep(30)"));
    std::this_thread::sleep_for(300ms);
    const auto interrupted = Clock::now();
    EXPECT_TRUE(db.Interrupt());
    read.join();
    EXPECT_LT(Clock::now() - interrupted, kAtOnce);
    EXPECT_FALSE(db.Execute(QStringLiteral("select 1")));
    EXPECT_EQ(db.GetErrorDescription(), QStringLiteral("The connection was interrupted."));
    EXPECT_TRUE(other.Execute(QStringLiteral("select 1"))) << other.GetErrorDescription().toStdString();
}

} // namespace
