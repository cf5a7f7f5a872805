// The simulated center's HTTP server and control port: listening on
// 127.0.0.1, the wire helpers for reading a request and sending an answer,
// and one connection's request taken to the center's work.

#include "sim/center/simcenter.h"
#include "sim/center/simcenter_internal.h"

#include "platform/text/codepage.h"

#include <QUrl>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nomi::sim {

// ---- The HTTP server ----------------------------------------------------------------

namespace {

// Runs the center's HTTP side: one thread accepts on the service and control ports, and each
// connection gets a thread that reads one request, answers it and closes. Special pages are tried
// first, and what remains must be a CommonRequest, which goes through the delay, the hook,
// handle() and the body switches in that order. A pipe wakes the accepting thread when the down
// switch changes or the server stops. Only that thread opens or closes the service port while the
// server runs.
int listenOn(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets the service port be bound again at once after a down period, even with old connections
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the socket for its real port, which is the only way to learn it after binding to port 0.
quint16 portOf(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

} // namespace

namespace centerdata {

void sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone into an error here; without it SIGPIPE would end the process by default.
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

// Returns true also when 200 ms pass without data, so that the caller's loop can look at running_
// again; false means the client closed or the read failed.
bool receiveMore(int fd, QByteArray& request)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0)
        return true;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    request.append(buffer, n);
    return true;
}

// The body must already be in GBK bytes, since the length is counted from it as it stands.
QByteArray httpAnswer(int status, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? "OK" : "Error";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: text/plain; charset=GBK\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The query of a URL decoded as a servlet container does: '+' is a blank,
// %XX a byte, the bytes read as GBK.
QString queryValue(const QByteArray& query, const QByteArray& key)
{
    // The first pair with the key wins, and a missing key gives the same empty result as an empty
    // value. Blanks are restored before the percent codes, so a%2Bb+c becomes "a+b c" and the
    // coded plus survives.
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != key)
            continue;
        QByteArray value = pair.mid(eq + 1);
        value.replace('+', ' ');
        return platform::fromAnsi(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

} // namespace centerdata

bool SimCenter::bindService()
{
    serviceFd_ = listenOn(port_);
    if (serviceFd_ < 0)
        return false;
    // Keeps the number the system chose, so that reopening after a down period gets the same port.
    port_ = portOf(serviceFd_);
    return true;
}

bool SimCenter::start(quint16 port, quint16 controlPort)
{
    if (running_)
        return true;
    port_ = port;
    if (!down_ && !bindService())
        return false;
    if (down_ && port_ == 0) {
        // Reserve a port number for later, then refuse connections on it.
        if (!bindService())
            return false;
        ::close(serviceFd_);
        serviceFd_ = -1;
    }
    // The control port opens even when the service is down, as it is a way to bring the service
    // back.
    controlFd_ = listenOn(controlPort);
    if (controlFd_ < 0) {
        if (serviceFd_ >= 0)
            ::close(serviceFd_);
        serviceFd_ = -1;
        return false;
    }
    controlPort_ = portOf(controlFd_);
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0)
        return false;
    // Must be set before the thread starts, because serve() ends as soon as it finds it false.
    running_ = true;
    acceptThread_ = std::thread([this] { serve(); });
    return true;
}

// Before start this only records the switch. While running it waits for the accepting thread to
// act, at most 400 times 5 ms, or 2 seconds, so it must not be called on that thread.
void SimCenter::setDown(bool down)
{
    const bool was = down_.exchange(down);
    if (!running_ || was == down)
        return;
    // Wake the accept loop: it closes or reopens the service port.
    const char c = 'd';
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &c, 1);
    // Return once the port follows the switch, so that the next request
    // meets the new state.
    for (int i = 0; i < 400 && serviceOpen_.load() == down; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void SimCenter::stop()
{
    // The exchange lets only one caller go on, so a second stop() returns at once.
    if (!running_.exchange(false))
        return;
    {
        // Taking the lock for a moment closes a gap: a connection between its check of running_
        // and its sleep would otherwise miss the notification and wait out the whole delay.
        std::lock_guard lock(stopMutex_);
    }
    stopCv_.notify_all();
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &c, 1);
    // The accepting thread goes first, so that no connection is added after the list is taken. A
    // request hook must not call stop(), as it runs on one of the threads joined below.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads.swap(connectionThreads_);
    }
    for (std::thread& t : threads)
        t.join();
    for (int* fd : {&serviceFd_, &controlFd_, &wakeFd_[0], &wakeFd_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void SimCenter::serve()
{
    while (running_) {
        // Follow the down switch.
        if (down_ && serviceFd_ >= 0) {
            ::close(serviceFd_);
            serviceFd_ = -1;
        } else if (!down_ && serviceFd_ < 0) {
            // If the port cannot be bound, the next pass tries again, after a second at the
            // latest.
            bindService();
        }
        // setDown() waits for this value, so it is set only after the port has been closed or
        // opened.
        serviceOpen_ = serviceFd_ >= 0;
        // The service port stands last so that a count of 2 leaves it out while it is closed.
        pollfd fds[3] = {{wakeFd_[0], POLLIN, 0}, {controlFd_, POLLIN, 0}, {serviceFd_, POLLIN, 0}};
        const int count = serviceFd_ >= 0 ? 3 : 2;
        if (::poll(fds, nfds_t(count), 1000) <= 0)
            continue;
        // The byte must be read or poll would return at once each time. Its value does not matter,
        // as the loop reads the switches themselves.
        if (fds[0].revents) {
            char buffer[16];
            [[maybe_unused]] const ssize_t n = ::read(wakeFd_[0], buffer, sizeof buffer);
        }
        for (int i = 1; i < count; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::lock_guard lock(threadsMutex_);
            // The thread owns the client socket and closes it here, whichever way serveConnection
            // returns.
            connectionThreads_.emplace_back([this, client, control = i == 1] {
                serveConnection(client, control);
                ::close(client);
            });
        }
    }
}

void SimCenter::serveConnection(int fd, bool control)
{
    QByteArray request;
    // Reads up to the blank line that ends the headers, or to 1 MB. Bytes of a body may already
    // have come along, so the pages that take one are given the whole request.
    while (running_ && !request.contains("\r\n\r\n") && request.size() < 1024 * 1024) {
        if (!receiveMore(fd, request))
            return;
    }
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (!control && parts.size() >= 2 && parts[1].contains("/interface/") && parts[1].contains("Photo.jsp")) {
        servePhoto(fd, parts[0], parts[1], request);
        return;
    }
    if (!control && parts.size() >= 2 && parts[0] == "GET" && parts[1].contains("/advertiseplay/advertise.jsp")) {
        serveAnnouncement(fd, parts[1]);
        return;
    }
    if (!control && parts.size() >= 2 && parts[0] == "GET" && parts[1].contains("/netbar/common/thirdpartquessel.jsp")) {
        servePortal(fd, parts[1]);
        return;
    }
    // Tried before the test for GET, as this page is handed the method and decides for itself.
    if (!control && parts.size() >= 2 && servePointCard(fd, parts[0], parts[1], request))
        return;
    if (parts.size() < 2 || parts[0] != "GET") {
        sendAll(fd, httpAnswer(400, "bad request"));
        return;
    }
    const QByteArray target = parts[1];
    if (!control && servePayCardPage(fd, target))
        return;
    if (!control && serveSyncPage(fd, target))
        return;
    if (!control && serveTerminalPage(fd, target))
        return;
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    const QByteArray query = q < 0 ? QByteArray() : target.mid(q + 1);
    if (control) {
        // The path is not looked at on this port, only the query. The switches are applied before
        // the "ok" goes out, so a client that has read it can count on them.
        applyControl(QString::fromLatin1(query));
        sendAll(fd, httpAnswer(200, "ok"));
        return;
    }
    if (!path.endsWith("/servlet/CommonRequest")) {
        sendAll(fd, httpAnswer(404, "<html>not found</html>"));
        return;
    }
    if (const int slow = slowMs_.load(); slow > 0) {
        std::unique_lock lock(stopMutex_);
        // Waits on the condition instead of sleeping, so that stop() need not sit through a long
        // delay.
        stopCv_.wait_for(lock, std::chrono::milliseconds(slow), [this] { return !running_; });
        if (!running_)
            return;
    }
    const QString wireName = queryValue(query, "command");
    RequestHook hook;
    {
        std::lock_guard lock(switchMutex_);
        // The hook is copied so that it runs without the mutex held, and may then be replaced
        // meanwhile.
        hook = hook_;
    }
    int number = 0;
    if (hook) {
        {
            std::lock_guard lock(d_->mutex);
            number = d_->total + 1;
        }
        // Dropped here, the request never reaches the center's work.
        if (hook(wireName, number, false))
            return;
    }
    const QString answer = handle(wireName, queryValue(query, "param"));
    // Dropped here, the work is done and its changes stay, but the client does not learn of it.
    if (hook && hook(wireName, number, true))
        return;
    QByteArray body = platform::toAnsi(answer);
    // The body is spoiled after handle() has run, so the state has changed even if the answer is
    // useless. The Content-Length fits the replaced body: a Short one announces its 20 bytes at
    // most.
    switch (body_.load()) {
    case Body::Normal: break;
    case Body::Empty: body.clear(); break;
    case Body::Short: body = body.left(20); break;
    case Body::Html: body = "<html><body>The center is being upgraded</body></html>"; break;
    case Body::Garbage: body = "ERROR: service unavailable, please retry"; break;
    }
    sendAll(fd, httpAnswer(httpStatus_.load(), body));
}

} // namespace nomi::sim
