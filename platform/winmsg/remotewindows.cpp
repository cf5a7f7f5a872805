// Window messages between processes of the same user.
//
// A process with windows listens on local stream sockets in the user's
// runtime folder: "p-<pid>.sock" (from its first window on), through which any
// of its windows is reached by handle (the handle carries the process id), and
// "c-<class>.sock" per registered class, which answers "which window has this
// class", and "t-<title>.sock" per window title, which answers "which window
// has this title" (both names escaped by safeFileKey). The files are removed at exit; those of a process that died are
// replaced by the next process that wants the name.
// A small thread of ours accepts connections and reads the requests; the
// messages themselves are handed to the owning thread of each window through
// the in-process queues, and the reply is written when the handler returns.
// The exit of the process stops that thread and waits for it.
// Only peers of the same user are served (SO_PEERCRED), and a client talks
// only to a listener of its own user.

#include "platform/winmsg/messagecore.h"
#include "platform/winmsg/messagewire.h"
#include "platform/sysobj/objectname.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nomi::platform::winmsg_detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequestReadLimitMs = 10000;  // a peer must send its request within this
constexpr int kReplyLimitMs = 10000;        // a post, window check or find is answered within this

bool makeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peerCredentials(int fd, ucred& cred)
{
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
}

std::string processSocketPath(const std::string& folder, quint32 pid)
{
    return folder + "/p-" + std::to_string(pid) + ".sock";
}

// What a published socket answers for: a window class (folded) or a window
// title (as given). Each has its own file prefix, so equal texts never clash.
enum class NameSpace : char { Class = 'c', Title = 't' };

std::string nameSocketPath(const std::string& folder, NameSpace space, const QString& name)
{
    const std::string key = safeFileKey(name, 60);
    return key.empty() ? std::string() : folder + "/" + char(space) + "-" + key + ".sock";
}

// Connects to a listener of this user; -1 when nobody listens there.
int connectTo(const std::string& path, ucred* peer = nullptr)
{
    sockaddr_un addr;
    if (!makeAddress(path, addr))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    ucred cred{};
    if (rc != 0 || !peerCredentials(fd, cred) || cred.uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    if (peer)
        *peer = cred;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void writeReplyAndClose(int fd, WireStatus status, qint64 value)
{
    const QByteArray reply = encodeReply({status, value});
    // The reply is tiny and goes into an empty socket buffer; a peer that gave
    // up meanwhile just makes the write fail.
    ssize_t rc;
    do {
        rc = ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (rc < 0 && errno == EINTR);
    ::close(fd);
}

// Sends one request and reads its reply. While waiting the calling thread
// keeps handling messages that other threads (or processes) send to its own
// windows. timeoutMs < 0 waits as long as the peer lives.
bool transact(const std::string& path, const WireRequest& request, int timeoutMs, WireReply& reply,
              ucred* peer = nullptr)
{
    const int fd = connectTo(path, peer);
    if (fd < 0)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const QByteArray out = encodeRequest(request);
    qsizetype written = 0;
    QByteArray in;
    const int wakeFd = currentThreadWakeFd();
    bool ok = false;
    for (;;) {
        int waitMs = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            waitMs = int(left);
        }
        pollfd fds[2] = {{fd, short(written < out.size() ? POLLOUT : POLLIN), 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, waitMs);
        if (n < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            clearWake(wakeFd);
            handleSentMessagesOfCurrentThread();
        }
        if (fds[0].revents & (POLLERR | POLLNVAL))
            break;
        if (written < out.size()) {
            if (fds[0].revents & (POLLOUT | POLLHUP)) {
                const ssize_t rc = ::send(fd, out.constData() + written, size_t(out.size() - written),
                                          MSG_NOSIGNAL);
                if (rc < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (rc > 0)
                    written += rc;
            }
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buffer[64];
            const ssize_t rc = ::recv(fd, buffer, sizeof buffer, 0);
            if (rc == 0)
                break;  // the peer went away without an answer
            if (rc < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                break;
            }
            in.append(buffer, rc);
            const WireDecode d = decodeReply(in, reply);
            if (d == WireDecode::Ok) {
                ok = true;
                break;
            }
            if (d == WireDecode::Bad)
                break;
        }
    }
    ::close(fd);
    return ok;
}

// The listening side of this process.
class Endpoint {
public:
    static Endpoint& instance()
    {
        // Never destroyed: the exit handler that stops its thread runs after
        // the static objects constructed later are gone.
        static Endpoint* endpoint = new Endpoint;
        return *endpoint;
    }

    void start()
    {
        std::lock_guard lock(m_mutex);
        startLocked();
    }

    // Ends the listening thread, waits for it and closes every socket.
    void stop()
    {
        std::thread loopThread;
        {
            std::lock_guard lock(m_mutex);
            if (!m_started)
                return;
            m_stopping = true;
            wake();
            loopThread = std::move(m_thread);
        }
        if (loopThread.joinable()) {
            if (loopThread.get_id() == std::this_thread::get_id())
                loopThread.detach(); // the exit from a message served here
            else
                loopThread.join();
        }
        std::lock_guard lock(m_mutex);
        for (const auto& l : m_listeners) {
            if (!l.closing)
                unlinkIfOurs(l);
            ::close(l.fd);
        }
        m_listeners.clear();
        ::close(m_wakeFd);
        m_wakeFd = -1;
        m_started = false;
        m_stopping = false;
    }

    bool addName(NameSpace space, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        if (!startLocked())
            return false;
        for (const auto& l : m_listeners) {
            if (!l.closing && l.space == space && l.name == name)
                return true;  // published already
        }
        const std::string path = nameSocketPath(m_folder, space, name);
        if (path.empty())
            return false;
        Listener listener;
        if (!bindListener(path, listener))
            return false;
        listener.space = space;
        listener.name = name;
        m_listeners.push_back(std::move(listener));
        wake();
        return true;
    }

    void removeName(NameSpace space, const QString& name)
    {
        std::lock_guard lock(m_mutex);
        for (auto& l : m_listeners) {
            if (!l.closing && l.space == space && !l.name.isEmpty() && l.name == name) {
                unlinkIfOurs(l);
                l.closing = true;
            }
        }
        wake();
    }

private:
    struct Listener {
        int fd = -1;
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        std::optional<NameSpace> space;  // none for the process socket
        QString name;
        bool closing = false;
    };
    struct Connection {
        int fd = -1;
        QByteArray buffer;
        Clock::time_point started;
        quint32 peerPid = 0;
    };

    Endpoint() = default;

    bool startLocked()
    {
        if (m_started)
            return true;
        std::string error;
        m_folder = userRuntimeFolder(&error);
        if (m_folder.empty()) {
            if (!m_warned)
                qWarning("window messages between processes are off: %s", error.c_str());
            m_warned = true;
            return false;
        }
        Listener process;
        if (!bindListener(processSocketPath(m_folder, quint32(::getpid())), process))
            return false;
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0) {
            ::close(process.fd);
            unlinkIfOurs(process);
            return false;
        }
        try {
            m_thread = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            ::close(process.fd);
            unlinkIfOurs(process);
            ::close(m_wakeFd);
            m_wakeFd = -1;
            return false;
        }
        m_listeners.push_back(std::move(process));
        if (!m_exitHandler) {
            m_exitHandler = true;
            std::atexit([] { Endpoint::instance().stop(); });
        }
        m_started = true;
        return true;
    }

    // Binds a listening socket at `path`. A socket file left by a process
    // that ended is replaced; one with a live listener is not.
    bool bindListener(const std::string& path, Listener& listener)
    {
        sockaddr_un addr;
        if (!makeAddress(path, addr))
            return false;
        const std::string lockPath = path + ".lock";
        const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0)
            return false;
        ::flock(lockFd, LOCK_EX);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        bool ok = fd >= 0;
        if (ok && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ok = false;
            if (errno == EADDRINUSE) {
                const int probe = connectTo(path);
                if (probe >= 0) {
                    ::close(probe);  // a live owner keeps it
                } else if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
                    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
                }
            }
        }
        struct stat st {};
        if (ok)
            ok = ::chmod(path.c_str(), 0600) == 0 && ::listen(fd, 32) == 0
                && ::lstat(path.c_str(), &st) == 0;
        if (ok) {
            listener.fd = fd;
            listener.path = path;
            listener.dev = st.st_dev;
            listener.ino = st.st_ino;
        } else if (fd >= 0) {
            ::close(fd);
        }
        ::flock(lockFd, LOCK_UN);
        ::close(lockFd);
        return ok;
    }

    static void unlinkIfOurs(const Listener& l)
    {
        struct stat st {};
        if (::lstat(l.path.c_str(), &st) == 0 && st.st_dev == l.dev && st.st_ino == l.ino)
            ::unlink(l.path.c_str());
    }

    void wake()
    {
        if (m_wakeFd >= 0)
            signalWake(m_wakeFd);
    }

    void loop()
    {
        std::vector<Connection> connections;
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({m_wakeFd, POLLIN, 0});
            std::size_t listenerCount = 0;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    for (const auto& c : connections)
                        ::close(c.fd);
                    return;
                }
                // Close the listeners of withdrawn classes here, where no
                // poll is using their descriptors.
                for (auto it = m_listeners.begin(); it != m_listeners.end();) {
                    if (it->closing) {
                        ::close(it->fd);
                        it = m_listeners.erase(it);
                    } else {
                        fds.push_back({it->fd, POLLIN, 0});
                        ++it;
                    }
                }
                listenerCount = fds.size() - 1;
            }
            for (const auto& c : connections)
                fds.push_back({c.fd, POLLIN, 0});

            const int n = ::poll(fds.data(), fds.size(), 1000);
            if (n < 0 && errno != EINTR)
                continue;
            if (fds[0].revents & POLLIN)
                clearWake(m_wakeFd);
            std::vector<Connection> fresh;
            for (std::size_t i = 1; i <= listenerCount; ++i) {
                if (fds[i].revents & POLLIN)
                    accept(fds[i].fd, fresh);
            }
            // Connections: read what came, act on whole requests, drop the
            // broken and the idle.
            const auto now = Clock::now();
            std::vector<Connection> kept;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection& c = connections[i];
                const short revents = fds[1 + listenerCount + i].revents;
                if ((revents & (POLLIN | POLLHUP | POLLERR)) && !readFrom(c))
                    continue;  // handed on or closed
                if (now - c.started > std::chrono::milliseconds(kRequestReadLimitMs)) {
                    ::close(c.fd);
                    continue;
                }
                kept.push_back(std::move(c));
            }
            for (auto& c : fresh)
                kept.push_back(std::move(c));
            connections = std::move(kept);
        }
    }

    static void accept(int listenFd, std::vector<Connection>& connections)
    {
        for (;;) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            ucred cred{};
            if (!peerCredentials(fd, cred) || cred.uid != ::geteuid()) {
                ::close(fd);
                continue;
            }
            connections.push_back({fd, {}, Clock::now(), quint32(cred.pid)});
        }
    }

    // False when the connection is no longer ours to poll.
    static bool readFrom(Connection& c)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t rc = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (rc == 0) {
                ::close(c.fd);
                return false;
            }
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    return true;
                ::close(c.fd);
                return false;
            }
            c.buffer.append(buffer, rc);
            WireRequest request;
            const WireDecode d = decodeRequest(c.buffer, request);
            if (d == WireDecode::Incomplete)
                continue;
            if (d == WireDecode::Bad) {
                writeReplyAndClose(c.fd, WireStatus::BadRequest, 0);
                return false;
            }
            serve(c.fd, std::move(request), c.peerPid);
            return false;
        }
    }

    static void serve(int fd, WireRequest request, quint32 peerPid)
    {
        switch (request.kind) {
        case WireKind::Find: {
            const HWND hwnd = findLocalWindow(QString::fromUtf8(request.payload));
            writeReplyAndClose(fd, hwnd ? WireStatus::Ok : WireStatus::NoWindow, hwnd);
            return;
        }
        case WireKind::FindTitle: {
            const HWND hwnd = findLocalWindowByTitle(QString::fromUtf8(request.payload));
            writeReplyAndClose(fd, hwnd ? WireStatus::Ok : WireStatus::NoWindow, hwnd);
            return;
        }
        case WireKind::FindClassTitle: {
            const qsizetype zero = request.payload.indexOf('\0');
            const HWND hwnd = zero < 0 ? 0
                                       : findLocalWindowByClassAndTitle(
                                             QString::fromUtf8(request.payload.left(zero)),
                                             QString::fromUtf8(request.payload.mid(zero + 1)));
            writeReplyAndClose(fd, hwnd ? WireStatus::Ok : WireStatus::NoWindow, hwnd);
            return;
        }
        case WireKind::IsWindow:
            writeReplyAndClose(fd, isOwnProcess(request.hwnd) && isLocalWindow(request.hwnd)
                                       ? WireStatus::Ok
                                       : WireStatus::NoWindow,
                               0);
            return;
        case WireKind::Post: {
            // Answer first: the posted message may end this process before
            // a reply written afterwards gets out. As with any posted message,
            // a window destroyed before it runs drops it.
            const bool ok = isOwnProcess(request.hwnd) && isLocalWindow(request.hwnd)
                && request.msg != WM_COPYDATA;
            writeReplyAndClose(fd, ok ? WireStatus::Ok : WireStatus::NoWindow, 0);
            if (ok)
                postLocal(request.hwnd, request.msg, WPARAM(request.wParam), LPARAM(request.lParam), peerPid);
            return;
        }
        case WireKind::Send: {
            if (!isOwnProcess(request.hwnd)) {
                writeReplyAndClose(fd, WireStatus::NoWindow, 0);
                return;
            }
            std::optional<CopyBlock> copy;
            if (request.hasCopy)
                copy = CopyBlock{quintptr(request.dwData), std::move(request.payload)};
            sendAsync(request.hwnd, request.msg, WPARAM(request.wParam), LPARAM(request.lParam),
                      std::move(copy), peerPid, [fd](bool handled, LRESULT result) {
                          writeReplyAndClose(fd, handled ? WireStatus::Ok : WireStatus::NoWindow,
                                             result);
                      });
            return;
        }
        }
        writeReplyAndClose(fd, WireStatus::BadRequest, 0);
    }

    std::mutex m_mutex;
    bool m_started = false;
    bool m_stopping = false;
    bool m_exitHandler = false;
    bool m_warned = false;
    std::thread m_thread;
    std::string m_folder;
    int m_wakeFd = -1;
    std::vector<Listener> m_listeners;
};

// A request about request.hwnd, to the process that owns it; true when
// that process answered Ok.
bool askOwner(const WireRequest& request, int timeoutMs, WireReply& reply)
{
    const std::string folder = userRuntimeFolder();
    return !folder.empty()
        && transact(processSocketPath(folder, processOf(request.hwnd)), request, timeoutMs, reply)
        && reply.status == WireStatus::Ok;
}

} // namespace

bool remoteSend(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result)
{
    WireRequest request;
    request.kind = WireKind::Send;
    request.hwnd = hwnd;
    request.msg = msg;
    request.wParam = wParam;
    request.lParam = lParam;
    if (msg == WM_COPYDATA && lParam != 0) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (cds->cbData > kMaxCopyDataBytes)
            return false;
        request.hasCopy = true;
        request.dwData = cds->dwData;
        request.lParam = 0;  // an address means nothing over there
        if (cds->lpData && cds->cbData)
            request.payload = QByteArray(static_cast<const char*>(cds->lpData), qsizetype(cds->cbData));
    }
    WireReply reply;
    if (!askOwner(request, timeoutMs, reply))
        return false;
    if (result)
        *result = LRESULT(reply.value);
    return true;
}

bool remotePost(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WireRequest request;
    request.kind = WireKind::Post;
    request.hwnd = hwnd;
    request.msg = msg;
    request.wParam = wParam;
    request.lParam = lParam;
    WireReply reply;
    return askOwner(request, kReplyLimitMs, reply);
}

bool remoteIsWindow(HWND hwnd)
{
    WireRequest request;
    request.kind = WireKind::IsWindow;
    request.hwnd = hwnd;
    WireReply reply;
    return askOwner(request, kReplyLimitMs, reply);
}

namespace {

// Asks the process that published `name` for its window of that name (and,
// when given, of that class: a title's socket only).
HWND findPublished(NameSpace space, const QString& name, const QString* foldedClass = nullptr)
{
    const std::string folder = userRuntimeFolder();
    if (folder.empty())
        return 0;
    const std::string path = nameSocketPath(folder, space, name);
    if (path.empty())
        return 0;
    WireRequest request;
    request.kind = space == NameSpace::Class ? WireKind::Find : WireKind::FindTitle;
    request.payload = name.toUtf8();
    if (request.payload.size() > kMaxClassNameBytes)
        return 0;
    if (foldedClass) {
        const QByteArray cls = foldedClass->toUtf8();
        if (cls.size() > kMaxClassNameBytes || cls.contains('\0'))
            return 0;
        request.kind = WireKind::FindClassTitle;
        request.payload = cls + '\0' + request.payload;
    }
    WireReply reply;
    ucred peer{};
    if (!transact(path, request, kReplyLimitMs, reply, &peer) || reply.status != WireStatus::Ok)
        return 0;
    const HWND hwnd = HWND(reply.value);
    // The window must belong to the process that answered.
    return processOf(hwnd) == quint32(peer.pid) && quint64(reply.value) <= 0xFFFFFFFFu ? hwnd : 0;
}

} // namespace

HWND remoteFindWindow(const QString& foldedClass)
{
    return findPublished(NameSpace::Class, foldedClass);
}

HWND remoteFindWindowByTitle(const QString& title)
{
    return findPublished(NameSpace::Title, title);
}

HWND remoteFindWindowByClassAndTitle(const QString& foldedClass, const QString& title)
{
    return findPublished(NameSpace::Title, title, &foldedClass);
}

void startEndpoint()
{
    Endpoint::instance().start();
}

void stopEndpoint()
{
    Endpoint::instance().stop();
}

bool publishClass(const QString& foldedClassName)
{
    return Endpoint::instance().addName(NameSpace::Class, foldedClassName);
}

void withdrawClass(const QString& foldedClassName)
{
    Endpoint::instance().removeName(NameSpace::Class, foldedClassName);
}

bool publishTitle(const QString& title)
{
    // A title nobody could ask for over the wire is not published.
    if (title.toUtf8().size() > kMaxClassNameBytes)
        return false;
    return Endpoint::instance().addName(NameSpace::Title, title);
}

void withdrawTitle(const QString& title)
{
    Endpoint::instance().removeName(NameSpace::Title, title);
}

} // namespace nomi::platform::winmsg_detail
