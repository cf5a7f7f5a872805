#pragma once
// A TCP forwarder on 127.0.0.1 between the database kit and a server, run
// on a thread of the test: it passes every byte both ways until told to
// cut a link after N more bytes of the server's answer (then it passes
// exactly those N and closes both ends), or to hold a link (from then on it
// passes nothing either way, as a server that hangs with the link open).
// It counts what the server sent on each link. It can also stall a link
// as the client sends given bytes (a COMMIT, say): those bytes and all
// after them wait, as on a server that stalls, and are then passed on
// (the server carries them out), dropped with the link (the server never
// sees them, and rolls back what the session left open), or passed on
// with the server's answers held from then on (the server carries the
// statement out and its answer never comes); a stall of no time does
// these at once. And it can pass every answer of the server late, by a
// given time, as a server whose every answer takes that long, or a few
// bytes at a time, as a slow link that keeps an answer coming.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dbtest {

class CuttingForwarder {
public:
    explicit CuttingForwarder(int serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        ::pipe(m_stopPipe);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttingForwarder()
    {
        if (m_thread.joinable()) {
            (void)!::write(m_stopPipe[1], "x", 1);
            m_thread.join();
        }
        for (Link& link : m_links) {
            if (link.client >= 0)
                ::close(link.client);
            if (link.server >= 0)
                ::close(link.server);
        }
        if (m_listener >= 0)
            ::close(m_listener);
        if (m_stopPipe[0] >= 0) {
            ::close(m_stopPipe[0]);
            ::close(m_stopPipe[1]);
        }
    }
    CuttingForwarder(const CuttingForwarder&) = delete;
    CuttingForwarder& operator=(const CuttingForwarder&) = delete;

    int port() const { return m_port; }

    // Links accepted so far (the newest is the last).
    int linkCount()
    {
        std::lock_guard lock(m_mutex);
        return int(m_links.size());
    }
    // Bytes the server sent on a link so far.
    long long serverBytes(int link)
    {
        std::lock_guard lock(m_mutex);
        return link < int(m_links.size()) ? m_links[size_t(link)].fromServer : -1;
    }
    // The link passes `bytes` more of the server's answer, then is cut.
    void cutAfter(int link, long long bytes)
    {
        std::lock_guard lock(m_mutex);
        if (link < int(m_links.size()))
            m_links[size_t(link)].cutAt = m_links[size_t(link)].fromServer + bytes;
    }
    // The link passes `bytes` more of the server's answer, then nothing
    // either way.
    void holdAfter(int link, long long bytes)
    {
        std::lock_guard lock(m_mutex);
        if (link < int(m_links.size()))
            m_links[size_t(link)].holdAt = m_links[size_t(link)].fromServer + bytes;
    }
    // Links accepted from now on are held (or cut) once the server has sent
    // them `bytes` in all; -1: not.
    void holdNewLinksAt(long long bytes) { m_newHoldAt = bytes; }
    void cutNewLinksAt(long long bytes) { m_newCutAt = bytes; }
    // Every link, and every link accepted from now on, passes nothing.
    void holdAll(bool hold) { m_holdAll = hold; }
    // Every link open now is cut at once, both ends closed (a cable pulled
    // between two statements); returns once they are.
    void cutAllNow()
    {
        m_cutAll = true;
        while (m_cutAll)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // What a link stalled by stallWhenClientSends does once its stall ends:
    // the bytes held reach the server and the link goes on; or the link is
    // cut without them; or they reach the server and the link is cut
    // before its answer; or they reach the server and its answers are held
    // from then on (passed to nobody).
    enum class AfterStall { Deliver, Drop, DeliverAndCut, DeliverAndHoldAnswers };
    // The next time a client sends `bytes` (on any link), that link
    // passes nothing either way for `stall`, then goes on as `after` says.
    void stallWhenClientSends(const std::string& bytes, std::chrono::milliseconds stall, AfterStall after)
    {
        std::lock_guard lock(m_mutex);
        m_stallBytes = bytes;
        m_stall = stall;
        m_afterStall = after;
        m_stalls = 0;
    }
    // Every piece of the server's answers, on every link, reaches the
    // client `delay` after it came, in order; zero: at once.
    void delayAnswers(std::chrono::milliseconds delay) { m_answerDelay = delay.count(); }
    // The server's answers, on every link, reach the client `bytes` at a
    // time, one piece every `every`; zero bytes: as they come.
    void trickleAnswers(long long bytes, std::chrono::milliseconds every)
    {
        m_trickleEvery = every.count();
        m_tricklePiece = bytes;
    }
    // How many stalls have begun since stallWhenClientSends.
    int stalls()
    {
        std::lock_guard lock(m_mutex);
        return m_stalls;
    }

private:
    struct Link {
        int client = -1;
        int server = -1;
        long long fromServer = 0;
        long long cutAt = -1;
        long long holdAt = -1;
        // Stalled: the client's bytes held until releaseAt.
        bool stalled = false;
        AfterStall after = AfterStall::Deliver;
        std::string held;
        std::chrono::steady_clock::time_point releaseAt;
        bool answersHeld = false; // the server's bytes are not passed
        // The server's bytes passed late: each piece and when it is due.
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> late;
        // When the last piece trickled is due.
        std::chrono::steady_clock::time_point lastDue{};
    };

    // Passes the late pieces whose time has come (the mutex held); the
    // time until the next one is due, at most `wait`.
    std::chrono::milliseconds releaseLate(std::chrono::milliseconds wait)
    {
        const auto now = std::chrono::steady_clock::now();
        for (Link& l : m_links) {
            while (l.client >= 0 && !l.late.empty() && l.late.front().first <= now) {
                const std::string& piece = l.late.front().second;
                if (::send(l.client, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size()))
                    closeLink(l);
                l.late.pop_front();
            }
            if (l.client < 0)
                l.late.clear();
            if (!l.late.empty())
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(l.late.front().first - now));
        }
        return wait;
    }

    // Ends the stalls whose time has come (the mutex held).
    void releaseStalls()
    {
        const auto now = std::chrono::steady_clock::now();
        for (Link& l : m_links) {
            if (!l.stalled || l.client < 0 || now < l.releaseAt)
                continue;
            l.stalled = false;
            if (l.after == AfterStall::Drop
                || ::send(l.server, l.held.data(), l.held.size(), MSG_NOSIGNAL) != ssize_t(l.held.size())
                || l.after == AfterStall::DeliverAndCut)
                closeLink(l);
            else if (l.after == AfterStall::DeliverAndHoldAnswers)
                l.answersHeld = true;
            l.held.clear();
        }
    }

    void closeLink(Link& link)
    {
        ::shutdown(link.client, SHUT_RDWR);
        ::close(link.client);
        ::close(link.server);
        link.client = link.server = -1;
    }

    void run()
    {
        char buffer[16384];
        for (;;) {
            if (m_cutAll) {
                std::lock_guard lock(m_mutex);
                for (Link& link : m_links) {
                    if (link.client >= 0)
                        closeLink(link);
                }
                m_cutAll = false;
            }
            std::vector<pollfd> fds;
            std::vector<int> owners;
            fds.push_back({m_stopPipe[0], POLLIN, 0});
            owners.push_back(-1);
            fds.push_back({m_listener, POLLIN, 0});
            owners.push_back(-1);
            {
                std::lock_guard lock(m_mutex);
                for (size_t i = 0; i < m_links.size(); ++i) {
                    const Link& l = m_links[i];
                    if (l.client < 0 || m_holdAll || l.stalled || (l.holdAt >= 0 && l.fromServer >= l.holdAt))
                        continue;
                    fds.push_back({l.client, POLLIN, 0});
                    owners.push_back(int(2 * i));
                    if (l.answersHeld)
                        continue;
                    fds.push_back({l.server, POLLIN, 0});
                    owners.push_back(int(2 * i + 1));
                }
            }
            std::chrono::milliseconds wait{50};
            {
                std::lock_guard lock(m_mutex);
                releaseStalls();
                wait = releaseLate(wait);
            }
            if (::poll(fds.data(), nfds_t(fds.size()), int(wait.count())) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                return;
            if (fds[1].revents & POLLIN)
                accept();
            std::lock_guard lock(m_mutex);
            for (size_t f = 2; f < fds.size(); ++f) {
                if (!(fds[f].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Link& l = m_links[size_t(owners[f] / 2)];
                if (l.client < 0)
                    continue;
                const bool fromServer = owners[f] % 2 == 1;
                size_t want = sizeof(buffer);
                if (fromServer) {
                    long long limit = -1;
                    if (l.cutAt >= 0)
                        limit = l.cutAt;
                    if (l.holdAt >= 0 && (limit < 0 || l.holdAt < limit))
                        limit = l.holdAt;
                    if (limit >= 0)
                        want = size_t(std::max<long long>(0, std::min<long long>(want, limit - l.fromServer)));
                }
                if (want == 0) {
                    if (l.cutAt >= 0 && l.fromServer >= l.cutAt)
                        closeLink(l);
                    continue;
                }
                const ssize_t got = ::read(fromServer ? l.server : l.client, buffer, want);
                if (got > 0 && !fromServer && !m_stallBytes.empty()
                    && std::search(buffer, buffer + got, m_stallBytes.begin(), m_stallBytes.end()) != buffer + got) {
                    l.stalled = true;
                    l.after = m_afterStall;
                    l.held.assign(buffer, size_t(got));
                    l.releaseAt = std::chrono::steady_clock::now() + m_stall;
                    m_stallBytes.clear();
                    ++m_stalls;
                    continue;
                }
                if (got <= 0) {
                    closeLink(l);
                    continue;
                }
                const long long piece = m_tricklePiece.load();
                if (fromServer && (m_answerDelay.load() > 0 || piece > 0 || !l.late.empty())) {
                    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_answerDelay.load());
                    if (piece > 0) {
                        for (ssize_t at = 0; at < got; at += ssize_t(piece)) {
                            l.lastDue = std::max(due, l.lastDue + std::chrono::milliseconds(m_trickleEvery.load()));
                            l.late.emplace_back(l.lastDue,
                                                std::string(buffer + at, size_t(std::min<ssize_t>(ssize_t(piece), got - at))));
                        }
                    } else {
                        l.late.emplace_back(due, std::string(buffer, size_t(got)));
                    }
                    l.fromServer += got;
                    continue;
                }
                if (::send(fromServer ? l.client : l.server, buffer, size_t(got), MSG_NOSIGNAL) != got) {
                    closeLink(l);
                    continue;
                }
                if (fromServer) {
                    l.fromServer += got;
                    if (l.cutAt >= 0 && l.fromServer >= l.cutAt)
                        closeLink(l);
                }
            }
        }
    }

    void accept()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(m_serverPort));
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(client);
            if (server >= 0)
                ::close(server);
            return;
        }
        std::lock_guard lock(m_mutex);
        Link link;
        link.client = client;
        link.server = server;
        link.holdAt = m_newHoldAt;
        link.cutAt = m_newCutAt;
        m_links.push_back(link);
    }

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_holdAll{false};
    std::atomic<long long> m_newHoldAt{-1};
    std::atomic<long long> m_newCutAt{-1};
    std::atomic<long long> m_answerDelay{0}; // ms
    std::atomic<long long> m_tricklePiece{0}; // bytes
    std::atomic<long long> m_trickleEvery{0}; // ms
    std::mutex m_mutex;
    std::vector<Link> m_links;
    std::string m_stallBytes;
    std::chrono::milliseconds m_stall{0};
    AfterStall m_afterStall = AfterStall::Deliver;
    int m_stalls = 0;
    std::atomic<bool> m_cutAll{false};
    std::thread m_thread;
};

}  // namespace dbtest
