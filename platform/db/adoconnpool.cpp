/*
 * Lends a fixed set of database connections, one holder at a time, and takes them back in release.
 * A mutex guards the in-use flags and the settings; once a connection is marked in use, its holder
 * works on it without that lock, so connecting and closing do not hold up other callers. Taking a
 * connection notes its failure, time-out and given-up counters, and release compares them to tell
 * whether it is suspect, lost or has left a statement running. Giving one back wakes the waiting
 * callers through one condition variable. The pool owns the connections throughout.
 */
#include "platform/db/adoconnpool.h"

#include <algorithm>
#include <utility>

void CADODBConnInfo::Release()
{
    // The object stays in the pool and may be lent to another caller at once, so the holder must
    // not touch it after this call.
    m_pool->release(this);
}

bool CADODBConnInfo::Reconnect(int loginTimeoutSeconds)
{
    int loginTimeout = 0;
    int statementTimeout = 0;
    int rowLockWait = 0;
    {
        // The settings are copied under the lock and used after it, since opening may wait for the
        // server. A login time-out of 0 or less means the pool's own. Only the current holder may
        // call this.
        std::lock_guard lock(m_pool->m_mutex);
        loginTimeout = loginTimeoutSeconds > 0 ? loginTimeoutSeconds : m_pool->m_loginTimeout;
        statementTimeout = m_pool->m_statementTimeout;
        rowLockWait = m_pool->m_rowLockWait;
    }
    m_database.Close();
    m_database.SetRowLockWait(rowLockWait);
    m_suspect = false;
    return m_database.Open(m_pool->m_connectionString, loginTimeout, statementTimeout);
}

CADODBConnPool::CADODBConnPool(unsigned count, const QString& connectionString)
    : m_connectionString(connectionString)
{
    if (count == 0)
        count = 1;
    // Nothing is connected yet: the objects start closed and are opened when taken. With no
    // connection at all, Allocate could only wait out its time, hence the minimum of one.
    m_connections.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_connections.push_back(std::unique_ptr<CADODBConnInfo>(new CADODBConnInfo(this)));
}

CADODBConnPool::~CADODBConnPool() = default;

void CADODBConnPool::SetInterruptible(bool interruptible)
{
    std::lock_guard lock(m_mutex);
    for (const auto& c : m_connections)
        c->m_database.SetInterruptible(interruptible);
}

void CADODBConnPool::InterruptAll()
{
    // The set of connections is fixed; each guards its own socket.
    for (const auto& c : m_connections)
        c->m_database.Interrupt();
}

void CADODBConnPool::EndStatementsOnServer()
{
    for (const auto& c : m_connections)
        c->m_database.EndStatementOnServer();
}

void CADODBConnPool::SetAllocateTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(m_mutex);
    // A caller already waiting in Allocate keeps the time-out it started with.
    m_allocateTimeout = timeout;
}

void CADODBConnPool::SetLoginTimeout(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_loginTimeout = seconds;
}

int CADODBConnPool::GetLoginTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_loginTimeout;
}

void CADODBConnPool::SetStatementTimeout(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_statementTimeout = seconds > 0 ? seconds : 0;
}

int CADODBConnPool::GetStatementTimeout() const
{
    std::lock_guard lock(m_mutex);
    return m_statementTimeout;
}

void CADODBConnPool::SetRowLockWait(int seconds)
{
    std::lock_guard lock(m_mutex);
    m_rowLockWait = seconds > 0 ? seconds : 0;
}

int CADODBConnPool::GetRowLockWait() const
{
    std::lock_guard lock(m_mutex);
    // The lock wait is to end before the statement's own time-out. With a statement time-out of 30
    // the bound is 28: a setting of 60 gives 28, 10 stays 10, and unset (0) gives 28. The stored
    // setting is not changed.
    const int bound = std::max(1, m_statementTimeout - 2);
    return m_rowLockWait > 0 ? std::min(m_rowLockWait, bound) : bound;
}

void CADODBConnPool::SetProbeIdleTime(std::chrono::milliseconds idle)
{
    std::lock_guard lock(m_mutex);
    m_probeIdleTime = idle;
}

void CADODBConnPool::SetUnreachable(bool unreachable)
{
    {
        // Set under the lock, so a waiter between its check and its sleep cannot miss the change;
        // the notification then goes out without it.
        std::lock_guard lock(m_mutex);
        m_unreachable = unreachable;
    }
    // A caller waiting for a release gives up.
    if (unreachable)
        m_released.notify_all();
}

bool CADODBConnPool::IsMarkedUnreachable() const
{
    std::lock_guard lock(m_mutex);
    return m_unreachable;
}

unsigned CADODBConnPool::GetInUseCount() const
{
    std::lock_guard lock(m_mutex);
    unsigned n = 0;
    for (const auto& c : m_connections)
        n += c->m_inUse ? 1 : 0;
    return n;
}

CADODBConnInfo* CADODBConnPool::Allocate()
{
    CADODBConnInfo* chosen = nullptr;
    int loginTimeout = 0;
    int statementTimeout = 0;
    int rowLockWait = 0;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::unique_lock lock(m_mutex);
        // Runs with the lock held, before the first sleep and after wake-ups. It also returns true
        // for an unreachable server, with nothing chosen, just to end the wait; that is why the
        // flag is tested again below.
        auto pick = [&] {
            if (m_unreachable)
                return true;
            // An open connection first, so that a closed one is opened only
            // when no open one is free.
            for (const auto& c : m_connections) {
                if (!c->m_inUse && c->m_database.IsOpen()) {
                    chosen = c.get();
                    return true;
                }
            }
            for (const auto& c : m_connections) {
                if (!c->m_inUse) {
                    chosen = c.get();
                    return true;
                }
            }
            return false;
        };
        if (!m_released.wait_for(lock, m_allocateTimeout, pick) || m_unreachable)
            return nullptr;
        // Marked under the same lock that found it free: from here on no other caller can pick it,
        // and the rest may go on unlocked.
        chosen->m_inUse = true;
        loginTimeout = m_loginTimeout;
        statementTimeout = m_statementTimeout;
        rowLockWait = m_rowLockWait;
        probeIdleTime = m_probeIdleTime;
    }
    // Connecting can take time: not under the lock. A connection opened
    // now has just talked to the server and needs no check.
    CADODatabase& db = chosen->m_database;
    if (db.IsOpen()) {
        prepareOpen(chosen, probeIdleTime);
        return chosen;
    }
    chosen->m_needsProbe = false;
    chosen->m_lookAtLink = false;
    db.SetRowLockWait(rowLockWait);
    // A failed Open still hands the connection out, closed, so the caller has to check IsOpen.
    // Null is kept for a pool that is busy or marked unreachable.
    db.Open(m_connectionString, loginTimeout, statementTimeout);
    chosen->m_suspect = false;
    // Taken after Open, so that a failed connect does not count against the holder when release
    // compares the counters.
    noteTaken(chosen);
    return chosen;
}

CADODBConnInfo* CADODBConnPool::freeOpenConnection() const
{
    // The caller must hold m_mutex. The search starts at the front, so the first connections are
    // reused most and the later ones stay idle longest.
    for (const auto& c : m_connections) {
        if (!c->m_inUse && c->m_database.IsOpen())
            return c.get();
    }
    return nullptr;
}

CADODBConnInfo* CADODBConnPool::AllocateOpen(std::chrono::steady_clock::time_point deadline)
{
    CADODBConnInfo* chosen = nullptr;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::unique_lock lock(m_mutex);
        bool waiting = false;
        // This way of taking does not connect by itself: it asks through OnOpenConnectionWanted
        // and waits until an open connection is free or the deadline passes.
        while (!m_unreachable && !(chosen = freeOpenConnection())) {
            // Counts a caller once, however often it wakes up and asks again.
            if (!waiting) {
                waiting = true;
                ++m_waitingForOpen;
            }
            // Asked again after each wake-up that brought no open
            // connection (one came back closed, say); the asking goes
            // without the lock, and what came meanwhile is looked at
            // before the wait.
            lock.unlock();
            OnOpenConnectionWanted();
            lock.lock();
            // A release during the unlocked call has sent its notification already, with this
            // thread not yet waiting. Without this look it would sleep although a connection is
            // free.
            if (m_unreachable || (chosen = freeOpenConnection()))
                break;
            if (m_released.wait_until(lock, deadline) == std::cv_status::timeout) {
                // One last look, so that a connection freed just as the deadline passed is still
                // used.
                chosen = m_unreachable ? nullptr : freeOpenConnection();
                break;
            }
        }
        // The breaks above lead here too, so the count is taken back on success, time-out and an
        // unreachable server alike.
        if (waiting)
            --m_waitingForOpen;
        if (!chosen || m_unreachable)
            return nullptr;
        chosen->m_inUse = true;
        probeIdleTime = m_probeIdleTime;
    }
    prepareOpen(chosen, probeIdleTime);
    return chosen;
}

CADODBConnInfo* CADODBConnPool::TryAllocateClosed()
{
    CADODBConnInfo* chosen = nullptr;
    {
        // The unreachable mark is not looked at, so a caller can still get a closed connection and
        // try to open it while the server is marked. It comes back closed; null means no free
        // closed one.
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_connections) {
            if (!c->m_inUse && !c->m_database.IsOpen()) {
                chosen = c.get();
                break;
            }
        }
        if (!chosen)
            return nullptr;
        chosen->m_inUse = true;
    }
    chosen->m_needsProbe = false;
    chosen->m_lookAtLink = false;
    chosen->m_suspect = false;
    noteTaken(chosen);
    return chosen;
}

unsigned CADODBConnPool::GetOpenCount() const
{
    std::lock_guard lock(m_mutex);
    unsigned n = 0;
    for (const auto& c : m_connections)
        n += c->m_database.IsOpen() ? 1 : 0;
    return n;
}

unsigned CADODBConnPool::GetFreeOpenCount() const
{
    std::lock_guard lock(m_mutex);
    unsigned n = 0;
    for (const auto& c : m_connections)
        n += !c->m_inUse && c->m_database.IsOpen() ? 1 : 0;
    return n;
}

unsigned CADODBConnPool::GetWaitingForOpenCount() const
{
    std::lock_guard lock(m_mutex);
    return m_waitingForOpen;
}

std::vector<CADODatabase::ServerSession> CADODBConnPool::TakeAbandonedSessions()
{
    std::lock_guard lock(m_mutex);
    // The list is swapped for an empty one under the lock, so a session is handed to a single
    // caller.
    return std::exchange(m_abandoned, {});
}

CADODBConnInfo* CADODBConnPool::TryAllocateOpen()
{
    CADODBConnInfo* chosen = nullptr;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::lock_guard lock(m_mutex);
        if (m_unreachable || !(chosen = freeOpenConnection()))
            return nullptr;
        chosen->m_inUse = true;
        probeIdleTime = m_probeIdleTime;
    }
    prepareOpen(chosen, probeIdleTime);
    return chosen;
}

CADODBConnInfo* CADODBConnPool::TryAllocate()
{
    CADODBConnInfo* chosen = nullptr;
    std::chrono::milliseconds probeIdleTime{};
    {
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_connections) {
            // The first free connection is a fallback that a later free open one replaces. With
            // closed and free, open and in use, open and free, the first is chosen, then the
            // third, and the loop ends. If only closed ones are free, the result is closed and not
            // opened here.
            if (!c->m_inUse && (c->m_database.IsOpen() || !chosen))
                chosen = c.get();
            if (chosen && chosen->m_database.IsOpen())
                break;
        }
        if (!chosen)
            return nullptr;
        chosen->m_inUse = true;
        probeIdleTime = m_probeIdleTime;
    }
    if (chosen->m_database.IsOpen()) {
        prepareOpen(chosen, probeIdleTime);
    } else {
        chosen->m_needsProbe = false;
        chosen->m_lookAtLink = false;
        chosen->m_suspect = false;
        noteTaken(chosen);
    }
    return chosen;
}

void CADODBConnPool::GiveBackUnused(CADODBConnInfo* info)
{
    {
        std::lock_guard lock(m_mutex);
        // A connection that is already free is left alone. Unlike release this neither compares
        // counters nor renews m_releasedAt, as it is meant for a holder that ran nothing.
        if (!info->m_inUse)
            return;
        info->m_inUse = false;
        info->m_database.SetStatementDeadline({});
        // Still due for its check; the time it lay unused goes on.
        info->m_suspect = info->m_needsProbe;
    }
    // All waiters are woken, since they want different things: AllocateOpen cannot use a closed
    // connection, and waking only that one could leave a caller in Allocate asleep.
    m_released.notify_all();
}

void CADODBConnPool::CloseFreeConnections()
{
    std::vector<CADODBConnInfo*> taken;
    {
        // Marking the free open ones as in use reserves them, so nobody takes one while it is
        // being closed without the lock. Connections that are lent out are not touched.
        std::lock_guard lock(m_mutex);
        for (const auto& c : m_connections) {
            if (!c->m_inUse && c->m_database.IsOpen()) {
                c->m_inUse = true;
                taken.push_back(c.get());
            }
        }
    }
    // Closing sends the server a last packet without waiting for it.
    for (CADODBConnInfo* info : taken)
        info->m_database.Close();
    {
        std::lock_guard lock(m_mutex);
        for (CADODBConnInfo* info : taken) {
            info->m_inUse = false;
            // The suspicion belonged to the link that was just closed.
            info->m_suspect = false;
        }
    }
    if (!taken.empty())
        m_released.notify_all();
}

void CADODBConnPool::noteTaken(CADODBConnInfo* info)
{
    const CADODatabase& db = info->m_database;
    // Release looks at differences, so the counters need no reset: 4 failures here and 5 at
    // release mean one happened while it was lent. The caller must have marked the connection in
    // use already.
    info->m_failuresAtTake = db.GetFailureCount();
    info->m_timeoutsAtTake = db.GetTimeoutCount();
    info->m_givenUpAtTake = db.GetGivenUpCount();
    info->m_openAtTake = db.IsOpen();
}

void CADODBConnPool::prepareOpen(CADODBConnInfo* info, std::chrono::milliseconds probeIdleTime)
{
    const auto idle = CADODBConnInfo::Clock::now() - info->m_releasedAt;
    // Only flags are set here, without asking the server. With a probe time of 30 s, a connection
    // idle for 45 s is due, and one idle for 10 s only if it was suspect. The suspicion moves into
    // m_needsProbe, from where GiveBackUnused can restore it.
    info->m_needsProbe = info->m_suspect || idle >= probeIdleTime;
    info->m_lookAtLink = idle >= kLinkLookIdle;
    info->m_suspect = false;
    noteTaken(info);
}

void CADODBConnPool::release(CADODBConnInfo* info)
{
    bool lost = false;
    bool timedOut = false;
    {
        std::lock_guard lock(m_mutex);
        // A second release of a free connection is ignored, so its counters and idle time stay as
        // they were.
        if (!info->m_inUse)
            return;
        info->m_inUse = false;
        // The deadline was the user's action's.
        info->m_database.SetStatementDeadline({});
        const CADODatabase& db = info->m_database;
        // Suspect means still open although something failed while it was lent; the next
        // prepareOpen then asks for a check whatever the idle time.
        info->m_suspect = db.IsOpen() && db.GetFailureCount() != info->m_failuresAtTake;
        info->m_releasedAt = CADODBConnInfo::Clock::now();
        timedOut = db.GetTimeoutCount() != info->m_timeoutsAtTake;
        // A connection taken closed and returned closed is no loss. A time-out counts as one even
        // if the connection is still open.
        lost = timedOut || (info->m_openAtTake && !db.IsOpen());
        // Given up on at a deadline (the server silent, or the end of the
        // statement failed or came late): its statement may still run
        // there.
        if (db.GetGivenUpCount() != info->m_givenUpAtTake && db.GetServerSession().threadId != 0)
            m_abandoned.push_back(db.GetServerSession());
    }
    m_released.notify_all();
    // Called without the mutex, which is not recursive, so the handler may use the pool's methods.
    // It gets a local value, because the connection may already be lent again.
    if (lost)
        OnConnectionLost(timedOut);
}
