#pragma once
// The side connections of the process, per server (and user): each ends
// statements of the desk's own sessions on that server (KILL QUERY) when
// they meet their deadline. Inside the database kit only.
//
// One is opened with the first connection to a server and kept warm, so
// that it exists before the server reaches max_connections and so that a
// caller that must never connect (the cashier's) finds it open. It is used
// only at deadlines, so it may idle all day: a keeper thread of the kit
// sends it a round trip whenever it has idled for the keep-alive interval
// (at most half the session's wait_timeout, after which the server would
// drop it), and opens a new one as soon as one is found dead (by its
// round trip or by an end that met its lost link). A caller that finds the
// warm one in use, or being opened by the keeper, waits for it within its
// own deadline and no longer. A reopen that fails is tried again after the
// keep-alive interval, or by the next connection made to that server.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CADODatabase;

namespace nomi::platform::mariadb {

class SideConnections {
public:
    using Clock = std::chrono::steady_clock;

    // Lives to the end of the process: a connection may still end a
    // statement while static objects go. Its keeper is stopped and joined
    // at the exit.
    static SideConnections& instance();

    // The warm one, waiting for it until `deadline` while another caller
    // uses it or the keeper opens it; null when there is none. With null,
    // `silent` (when given) tells whether the last side connection was lost
    // because the server did not answer it, with none answering since.
    std::unique_ptr<CADODatabase> take(const QString& key, Clock::time_point deadline, bool* silent = nullptr);
    // Gives back one taken (`taken`) or opened by the caller: kept when it
    // is open and none is warm already; one found closed (its link lost;
    // `unanswered`: the server did not answer it) has the keeper open
    // another at once.
    void giveBack(const QString& key, std::unique_ptr<CADODatabase> side, bool taken, bool unanswered = false);

    // True when the server has no side connection (none warm, none in use,
    // none being opened): the caller opens one and hands it over with
    // opened(). `connectionString` is kept for the keeper's reopens.
    bool wanted(const QString& key, const QString& connectionString);
    void opened(const QString& key, std::unique_ptr<CADODatabase> side);

    // The longest a warm one idles without a round trip (default
    // kKeepAliveDefault; tests shorten it).
    void setKeepAliveInterval(std::chrono::milliseconds interval);
    static constexpr std::chrono::milliseconds kKeepAliveDefault{60000};

    // The session of the warm one of a server (tests); empty when none.
    struct Session {
        unsigned long long threadId = 0;
        long long serverStartedAt = 0;
    };
    Session warmSession(const QString& key);

    // Ends the keeper and waits for it (a connect or round trip under way
    // is interrupted). Called at the exit.
    void stopKeeper();

private:
    SideConnections() = default;

    struct Server {
        std::vector<std::unique_ptr<CADODatabase>> idle;
        int busy = 0;
        // A side connection is being opened (by a first connection or by
        // the keeper).
        bool opening = false;
        // When the keeper opens a new one (max: not wanted).
        Clock::time_point reopenAt = Clock::time_point::max();
        // When the warm one last answered.
        Clock::time_point answeredAt{};
        // The server's wait_timeout for the side session (0: unknown).
        int idleLimitSeconds = 0;
        // The last one was lost because the server did not answer it, and
        // none has answered since.
        bool silent = false;
        QString connectionString;
    };

    // Under the lock: the server may get a new side connection from the
    // keeper now (none warm, in use or being opened).
    static bool lacksSide(const Server& server);
    // Under the lock: asks the keeper to open one now, when it lacks one.
    void wantReopen(Server& server);
    std::chrono::milliseconds keepAliveOf(const Server& server) const;
    void startKeeper();
    void keep();
    // The keeper's work, the lock held on entry and exit (released during
    // the round trip or the connect).
    void reopen(std::unique_lock<std::mutex>& lock, const QString& key);
    void ping(std::unique_lock<std::mutex>& lock, const QString& key);

    std::mutex m_mutex;
    // A side connection was given back or opened (for take()).
    std::condition_variable m_given;
    // Work for the keeper, or its stop.
    std::condition_variable m_wake;
    std::map<QString, Server> m_servers;
    std::chrono::milliseconds m_keepAlive{kKeepAliveDefault};
    std::thread m_keeper;
    bool m_stop = false;
    // The connection the keeper opens or checks now (its own), which a
    // stop interrupts.
    CADODatabase* m_working = nullptr;
};

}  // namespace nomi::platform::mariadb
