#include "platform/db/sideconnections.h"

#include "platform/db/adodatabase.h"
#include "platform/db/connectionsettings.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace nomi::platform;
using Clock = std::chrono::steady_clock;

namespace {

// The server's error for a session that does not exist (it has ended).
constexpr int kNoSuchThread = 1094;

constexpr Clock::time_point kNever = Clock::time_point::max();

Clock::time_point after(std::chrono::milliseconds span)
{
    return Clock::now() + span;
}

// Stops the keeper when the process exits, before the objects it uses go.
struct KeeperStop {
    ~KeeperStop() { mariadb::SideConnections::instance().stopKeeper(); }
};

}  // namespace

namespace nomi::platform::mariadb {

SideConnections& SideConnections::instance()
{
    static SideConnections* const s = new SideConnections;
    return *s;
}

bool SideConnections::lacksSide(const Server& server)
{
    return server.idle.empty() && server.busy == 0 && !server.opening;
}

void SideConnections::wantReopen(Server& server)
{
    if (m_stop || !lacksSide(server) || server.connectionString.isEmpty())
        return;
    server.reopenAt = Clock::now();
    m_wake.notify_all();
}

std::chrono::milliseconds SideConnections::keepAliveOf(const Server& server) const
{
    if (server.idleLimitSeconds <= 0)
        return m_keepAlive;
    // Well before the server drops the idle session.
    const std::chrono::milliseconds half(qint64(server.idleLimitSeconds) * 500);
    return std::min(m_keepAlive, std::max(half, std::chrono::milliseconds(500)));
}

std::unique_ptr<CADODatabase> SideConnections::take(const QString& key, Clock::time_point deadline, bool* silent)
{
    std::unique_lock lock(m_mutex);
    Server& server = m_servers[key];
    // Wait while one is in use, being opened, or about to be opened by the
    // keeper.
    m_given.wait_until(lock, deadline, [&] {
        return !server.idle.empty()
            || (server.busy == 0 && !server.opening && server.reopenAt > Clock::now());
    });
    if (server.idle.empty()) {
        if (silent)
            *silent = server.silent;
        return nullptr;
    }
    std::unique_ptr<CADODatabase> side = std::move(server.idle.back());
    server.idle.pop_back();
    ++server.busy;
    return side;
}

void SideConnections::giveBack(const QString& key, std::unique_ptr<CADODatabase> side, bool taken, bool unanswered)
{
    {
        std::lock_guard lock(m_mutex);
        Server& server = m_servers[key];
        if (taken)
            --server.busy;
        if (side && side->IsOpen()) {
            server.silent = false;
            if (lacksSide(server)) {
                server.idleLimitSeconds = side->m_idleLimitSeconds;
                server.answeredAt = Clock::now();
                server.idle.push_back(std::move(side));
            }
        } else if (side) {
            // Its link is gone (the server dropped it, or restarted, or did
            // not answer it): a new one now, not at the next end that needs
            // it.
            server.silent = unanswered;
            wantReopen(server);
        }
    }
    m_given.notify_all();
    // One not kept closes here, outside the lock.
}

bool SideConnections::wanted(const QString& key, const QString& connectionString)
{
    std::lock_guard lock(m_mutex);
    Server& server = m_servers[key];
    server.connectionString = connectionString;
    startKeeper();
    if (!lacksSide(server))
        return false;
    server.opening = true;
    return true;
}

void SideConnections::opened(const QString& key, std::unique_ptr<CADODatabase> side)
{
    {
        std::lock_guard lock(m_mutex);
        Server& server = m_servers[key];
        server.opening = false;
        // One that could not be opened (the server at its connection limit,
        // say) is tried again by the keeper later.
        if (!side || !side->IsOpen())
            server.reopenAt = std::min(server.reopenAt, Clock::now() + keepAliveOf(server));
        else
            server.reopenAt = kNever;
    }
    m_wake.notify_all();
    giveBack(key, std::move(side), false);
}

void SideConnections::setKeepAliveInterval(std::chrono::milliseconds interval)
{
    {
        std::lock_guard lock(m_mutex);
        m_keepAlive = std::max(interval, std::chrono::milliseconds(1));
    }
    m_wake.notify_all();
}

SideConnections::Session SideConnections::warmSession(const QString& key)
{
    std::lock_guard lock(m_mutex);
    const Server& server = m_servers[key];
    if (server.idle.empty())
        return {};
    const CADODatabase::ServerSession session = server.idle.back()->GetServerSession();
    return {session.threadId, session.serverStartedAt};
}

void SideConnections::startKeeper()
{
    if (m_keeper.joinable() || m_stop)
        return;
    static KeeperStop stop;
    m_keeper = std::thread([this] { keep(); });
}

void SideConnections::stopKeeper()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // A connect or round trip under way ends at once.
        if (m_working)
            m_working->Interrupt();
    }
    m_wake.notify_all();
    if (m_keeper.joinable())
        m_keeper.join();
}

void SideConnections::keep()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = kNever;
        QString reopenKey;
        QString pingKey;
        for (auto& [key, server] : m_servers) {
            if (server.connectionString.isEmpty())
                continue;
            if (lacksSide(server) && server.reopenAt != kNever) {
                if (server.reopenAt <= now) {
                    reopenKey = key;
                    break;
                }
                next = std::min(next, server.reopenAt);
            } else if (!server.idle.empty()) {
                const Clock::time_point due = server.answeredAt + keepAliveOf(server);
                if (due <= now && pingKey.isEmpty())
                    pingKey = key;
                next = std::min(next, due);
            }
        }
        if (!reopenKey.isEmpty()) {
            reopen(lock, reopenKey);
            continue;
        }
        if (!pingKey.isEmpty()) {
            ping(lock, pingKey);
            continue;
        }
        if (next == kNever)
            m_wake.wait(lock);
        else
            m_wake.wait_until(lock, next);
    }
}

void SideConnections::reopen(std::unique_lock<std::mutex>& lock, const QString& key)
{
    Server& server = m_servers[key];
    server.opening = true;
    server.reopenAt = kNever;
    const QString connectionString = server.connectionString;
    auto side = std::make_unique<CADODatabase>();
    side->m_sideConnection = true;
    m_working = side.get();
    lock.unlock();
    const bool open = CADODatabase::openSideInto(*side, connectionString,
                                                 after(std::chrono::seconds(CADODatabase::kSideConnectSeconds)));
    lock.lock();
    m_working = nullptr;
    Server& again = m_servers[key];
    again.opening = false;
    if (open)
        again.silent = false;
    else if (side->LastErrorWasNoAnswer())
        again.silent = true;
    if (open && !m_stop && lacksSide(again)) {
        again.idleLimitSeconds = side->m_idleLimitSeconds;
        again.answeredAt = Clock::now();
        again.idle.push_back(std::move(side));
    } else if (!open && !m_stop) {
        // The server away or full: again after a while (or with the next
        // connection made to it).
        again.reopenAt = Clock::now() + keepAliveOf(again);
    }
    m_given.notify_all();
    if (side) {
        lock.unlock();
        side.reset();
        lock.lock();
    }
}

void SideConnections::ping(std::unique_lock<std::mutex>& lock, const QString& key)
{
    Server& server = m_servers[key];
    std::unique_ptr<CADODatabase> side = std::move(server.idle.back());
    server.idle.pop_back();
    ++server.busy;
    m_working = side.get();
    lock.unlock();
    side->SetStatementDeadline(after(std::chrono::seconds(CADODatabase::kSideStatementSeconds)));
    const unsigned timeouts = side->m_timeouts;
    side->Execute(QStringLiteral("do 0"));
    side->SetStatementDeadline({});
    lock.lock();
    m_working = nullptr;
    Server& again = m_servers[key];
    --again.busy;
    if (side->IsOpen() && !m_stop && lacksSide(again)) {
        again.silent = false;
        again.answeredAt = Clock::now();
        again.idle.push_back(std::move(side));
    } else if (!side->IsOpen()) {
        again.silent = side->m_timeouts != timeouts;
        wantReopen(again);
    }
    m_given.notify_all();
    if (side) {
        lock.unlock();
        side.reset();
        lock.lock();
    }
}

}  // namespace nomi::platform::mariadb

using nomi::platform::mariadb::SideConnections;

bool CADODatabase::openSideInto(CADODatabase& side, const QString& connectionString, Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    side.m_sideConnection = true;
    side.m_connectDeadline = deadline;
    return side.Open(connectionString, std::max(1, int((left.count() + 999) / 1000)), kSideStatementSeconds);
}

std::unique_ptr<CADODatabase> CADODatabase::openSide(const QString& connectionString, Clock::time_point deadline)
{
    auto side = std::make_unique<CADODatabase>();
    if (!openSideInto(*side, connectionString, deadline))
        return nullptr;
    return side;
}

void CADODatabase::keepSideConnection(const QString& serverKey, const QString& connectionString,
                                      Clock::time_point connectDeadline)
{
    SideConnections& sides = SideConnections::instance();
    if (!sides.wanted(serverKey, connectionString))
        return;
    sides.opened(serverKey, openSide(connectionString, connectDeadline));
}

CADODatabase::EndOutcome CADODatabase::endOnSide(const QString& connectionString, const QString& serverKey,
                                                 const ServerSession& session, bool statementOnly,
                                                 Clock::time_point deadline, bool* silent)
{
    SideConnections& sides = SideConnections::instance();
    const bool mayConnect = !connectionString.isEmpty();
    // The warm one may have lost its link (the server restarted, or dropped
    // it while idle): the keeper opens another at once, which the second
    // take waits for within the deadline; where the caller may connect, it
    // opens one itself.
    for (int attempt = 0; attempt < 2 && Clock::now() < deadline; ++attempt) {
        bool lastWasSilent = false;
        std::unique_ptr<CADODatabase> side = sides.take(serverKey, deadline, &lastWasSilent);
        const bool taken = side != nullptr;
        if (!side && mayConnect)
            side = openSide(connectionString, deadline);
        if (!side) {
            // None at hand because the server left the last one unanswered
            // (and the keeper's new one not open yet): the server's
            // silence, not the side connection's fault.
            if (silent && lastWasSilent)
                *silent = true;
            return EndOutcome::Failed;
        }
        const unsigned timeouts = side->m_timeouts;
        side->m_deadline = deadline;
        const EndOutcome outcome = side->EndServerSession(session, statementOnly);
        side->m_deadline = {};
        const bool lost = !side->IsOpen();
        const bool unanswered = side->m_timeouts != timeouts;
        sides.giveBack(serverKey, std::move(side), taken, unanswered);
        if (!lost)
            return outcome;
        if (unanswered) {
            // The server answered neither the statement nor its end.
            if (silent)
                *silent = true;
            return EndOutcome::Failed;
        }
    }
    return EndOutcome::Failed;
}

CADODatabase::EndOutcome CADODatabase::EndServerSession(const ServerSession& session, bool statementOnly)
{
    if (!IsOpen())
        return EndOutcome::Failed;
    // Thread numbers start again with a restarted server: a number of the
    // old one may name another desk's session of the new one.
    const ServerSession now = m_session;
    if (session.threadId == 0 || session.serverStartedAt == 0 || now.serverStartedAt == 0
        || std::llabs(session.serverStartedAt - now.serverStartedAt) > 2 || session.threadId == now.threadId)
        return EndOutcome::NotThisServer;
    // The server takes no placeholder in KILL: the id is the server's own
    // number, written as the number it is.
    if (Execute((statementOnly ? QStringLiteral("kill query ") : QStringLiteral("kill connection "))
                + QString::number(session.threadId)))
        return EndOutcome::Ended;
    // 1094: no such session (it has ended by itself).
    return GetErrorNumber() == kNoSuchThread ? EndOutcome::AlreadyGone : EndOutcome::Failed;
}

CADODatabase::EndOutcome CADODatabase::EndFromSideConnection(const QString& connectionString,
                                                             const ServerSession& session, bool statementOnly)
{
    const ConnectionSettings settings = parseConnectionString(connectionString);
    return endOnSide(connectionString, settings.serverKey(), session, statementOnly,
                     after(std::chrono::seconds(kSideConnectSeconds + kSideStatementSeconds)));
}

bool CADODatabase::EndStatementOnServer()
{
    ServerSession session;
    QString connectionString;
    QString serverKey;
    {
        std::lock_guard lock(m_shared);
        session = m_liveSession;
        connectionString = m_liveConnectionString;
        serverKey = m_liveServerKey;
    }
    if (session.threadId == 0)
        return false;
    const EndOutcome outcome = endOnSide(connectionString, serverKey, session, true,
                                         after(std::chrono::seconds(kSideConnectSeconds + kSideStatementSeconds)));
    return outcome == EndOutcome::Ended || outcome == EndOutcome::AlreadyGone;
}

void CADODatabase::SetSideKeepAliveInterval(std::chrono::milliseconds interval)
{
    SideConnections::instance().setKeepAliveInterval(interval);
}

CADODatabase::ServerSession CADODatabase::WarmSideSession(const QString& connectionString)
{
    const SideConnections::Session warm =
        SideConnections::instance().warmSession(parseConnectionString(connectionString).serverKey());
    return {warm.threadId, warm.serverStartedAt};
}
