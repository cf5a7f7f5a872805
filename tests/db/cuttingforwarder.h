#pragma once
// A TCP forwarder on 127.0.0.1 between the database kit and a server, run
// on a thread of the test: it passes every byte both ways until told to
// cut a link after N more bytes of the server's answer (then it passes
// exactly those N and closes both ends), or to hold a link (from then on it
// passes nothing either way, as a server that hangs with the link open).
// It counts what the server sent on each link. It can also watch what the
// client sends for a marker (a statement's bytes, "\x03COMMIT" for a
// COMMIT): the first link to send it then either passes it and holds the
// server's answers from then on (the server carries the statement out and
// its answer never comes; when the client gives up and closes, so does
// the server's end), or is cut before it passes (the server never sees
// it, and rolls back what the session left open).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

    // What the first link whose client sends `marker` does then (see
    // above); the watch ends with it.
    enum class OnMarker { AnswerHeld, CutBefore };
    void watchFor(const std::string& marker, OnMarker action)
    {
        std::lock_guard lock(m_mutex);
        m_marker = marker;
        m_onMarker = action;
        m_markerSeen = false;
    }
    // Whether a link has sent the marker watched for.
    bool markerSeen()
    {
        std::lock_guard lock(m_mutex);
        return m_markerSeen;
    }

private:
    struct Link {
        int client = -1;
        int server = -1;
        long long fromServer = 0;
        long long cutAt = -1;
        long long holdAt = -1;
        bool answersHeld = false; // the server's bytes are not passed
    };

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
                    if (l.client < 0 || m_holdAll || (l.holdAt >= 0 && l.fromServer >= l.holdAt))
                        continue;
                    fds.push_back({l.client, POLLIN, 0});
                    owners.push_back(int(2 * i));
                    if (l.answersHeld)
                        continue;
                    fds.push_back({l.server, POLLIN, 0});
                    owners.push_back(int(2 * i + 1));
                }
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0)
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
                if (got <= 0) {
                    closeLink(l);
                    continue;
                }
                if (!fromServer && !m_marker.empty()
                    && std::search(buffer, buffer + got, m_marker.begin(), m_marker.end()) != buffer + got) {
                    m_marker.clear();
                    m_markerSeen = true;
                    if (m_onMarker == OnMarker::CutBefore) {
                        closeLink(l);
                        continue;
                    }
                    l.answersHeld = true;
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
    std::mutex m_mutex;
    std::vector<Link> m_links;
    std::string m_marker;
    OnMarker m_onMarker = OnMarker::AnswerHeld;
    bool m_markerSeen = false;
    std::thread m_thread;
};

}  // namespace dbtest
