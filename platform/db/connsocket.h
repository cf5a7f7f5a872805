#pragma once
// Finding the socket of a database connection among the descriptors of this
// process, so that a call that waits on it can be cut from another thread.
//
// The driver does not say which socket it uses. A connection's socket is
// the one that appeared while the connection was being opened
// (NewSocketWatch: the sockets of the process before and after the
// connect) and whose far end is the server's (pickServerSocket): over TCP
// the server's address and port, and the client port the server sees for
// the connection where it names it; over a Unix socket the server's socket
// path. When no socket or more than one fits, the socket is not known:
// nothing is ever shut on a guess (another connection to the same server,
// the billing center's or the terminal server's link may share a local
// port or a peer).

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace nomi::platform {

// One socket of this process: its descriptor and the identity of what is
// open on it (a descriptor closed and opened again gets another one).
struct OpenSocket {
    int fd = -1;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool operator==(const OpenSocket&) const = default;
};

// The sockets open in this process now.
std::vector<OpenSocket> openSocketsOfProcess();

// True while the descriptor still holds that same socket.
bool isStillOpen(const OpenSocket& socket);

// True while the far end is sending on the socket: bytes wait to be read,
// or (over TCP) some arrived within the last `quiet` milliseconds. A server
// that hangs sends nothing.
bool isReceiving(int fd, int quietMs = 100);

// The sockets that appear between the watch's start (construction) and
// finish: started right before a connect, finished right after it. The
// watches of the process run one at a time (a process-wide lock held from
// start to finish), so that two watched connects never take each other's
// socket for their own. An inactive watch takes no lock and sees nothing.
class NewSocketWatch {
public:
    explicit NewSocketWatch(bool active);
    ~NewSocketWatch() { finish(); }
    NewSocketWatch(const NewSocketWatch&) = delete;
    NewSocketWatch& operator=(const NewSocketWatch&) = delete;

    // Takes the sockets that appeared since the start and lets the next
    // watch start. Later calls change nothing.
    void finish();
    const std::vector<OpenSocket>& appeared() const { return m_appeared; }

private:
    std::unique_lock<std::mutex> m_lock;
    std::vector<OpenSocket> m_before;
    std::vector<OpenSocket> m_appeared;
};

// The server's end of a connection, as the server and the connection
// string tell it.
struct ServerEnd {
    // TCP: the addresses the server may be reached at (numeric text, as
    // addressesOfHost gives them; none: no TCP socket fits) and the port
    // it listens on.
    QStringList addresses;
    int port = 0;
    // The client port the server sees for this connection (0: not named,
    // e.g. by a server that skips its grant tables).
    int clientPort = 0;
    // Unix socket: the server's socket path (empty: no Unix socket fits).
    QString socketPath;
};

// The one socket among `candidates` whose far end is the server's; none
// when no socket or more than one fits.
std::optional<OpenSocket> pickServerSocket(const std::vector<OpenSocket>& candidates, const ServerEnd& server);

// True when one of the sockets is a TCP socket (whose peer addresses are
// then worth looking up).
bool anyTcpSocket(const std::vector<OpenSocket>& sockets);

// The numeric addresses a host name or address stands for (an address:
// itself, an IPv4-mapped IPv6 address as IPv4). Empty when the name cannot
// be looked up.
QStringList addressesOfHost(const QString& host);

}  // namespace nomi::platform
