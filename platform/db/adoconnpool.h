#pragma once
// CADODBConnPool: a fixed number of connections on one data source, each
// handed to one user at a time.
//
// Allocate gives a free connection, opening it first when it is closed (a
// connection that cannot be opened is still handed out: its database is not
// open, and the caller releases it). When every connection is in use,
// Allocate waits until one is released or the allocate time-out passes, and
// then gives null. The ODBC handles may move between threads, so a
// connection opened on one thread may be used on another.
//
// Every connection is opened with two bounds: the login time-out for the
// connect and the statement time-out for each later wait for the server
// (see CADODatabase::Open). While the pool is marked unreachable
// (SetUnreachable), Allocate and TryAllocateOpen give null at once and a
// caller waiting in Allocate gives up; only TryAllocate, for the one that
// looks whether the server answers again, still hands connections out.
//
// A user that must not wait on a connect takes an open connection with
// AllocateOpen: it never connects, and while no open connection is free it
// asks whoever opens the pool's connections (OnOpenConnectionWanted) and
// waits, until a given time at most, for one to be released or opened.
//
// A connection given up on at its deadline (the server did not answer
// within the statement time-out, or the end of its statement failed or came
// too late) may leave its statement running on the server; the pool keeps
// its server session (TakeAbandonedSessions) so that the statement can be
// ended there once the server answers again. Only a time-out (the server
// answered neither the statement nor its end) counts as a lost server
// (OnConnectionLost with `timedOut`).
//
// The deadline a user gave a connection (CADODatabase::SetStatementDeadline)
// is cleared when the connection comes back.
//
// A connection handed out tells whether it is worth checking with a round
// trip before use (NeedsProbe): only one that was already open and either
// met a failed call during its last use or lay unused for longer than the
// probe idle time. A connection opened by this Allocate, or given back
// moments ago without an error, is used as it is: a lost link is then
// found by the statement itself, which closes the connection, and the next
// Allocate opens it anew. One that lay unused a little longer
// (WorthALookAtItsLink) has its socket looked at first, without a round
// trip, for a link the server ended meanwhile.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/db/adodatabase.h"

class CADODBConnPool;

class CADODBConnInfo {
public:
    CADODatabase* GetConn() { return &m_database; }

    // Gives the connection back to the pool. Further calls do nothing.
    void Release();

    // Closes the connection; the next Allocate that picks it opens it anew.
    void Disconnect() { m_database.Close(); }

    // Closes and opens the connection again with the pool's connection
    // string, login time-out (or the one given, when above 0) and statement
    // time-out; true when it is open.
    bool Reconnect(int loginTimeoutSeconds = 0);

    // See the class comment: set by Allocate for this use.
    bool NeedsProbe() const { return m_needsProbe; }
    // Set by the take of an open connection: it lay unused for
    // CADODBConnPool::kLinkLookIdle or longer, long enough for its server to
    // have ended its session meanwhile (CADODatabase::LinkEndedWhileIdle
    // tells without a round trip). One given back moments ago is used as
    // it is.
    bool WorthALookAtItsLink() const { return m_lookAtLink; }

private:
    friend class CADODBConnPool;
    using Clock = std::chrono::steady_clock;
    explicit CADODBConnInfo(CADODBConnPool* pool) : m_pool(pool) {}

    CADODBConnPool* m_pool;
    CADODatabase m_database;
    bool m_inUse = false;
    bool m_needsProbe = false;
    bool m_lookAtLink = false;
    // A call failed during the last use: check before the next one.
    bool m_suspect = false;
    unsigned m_failuresAtTake = 0;
    unsigned m_timeoutsAtTake = 0;
    unsigned m_givenUpAtTake = 0;
    bool m_openAtTake = false;
    Clock::time_point m_releasedAt{};
};

class CADODBConnPool {
public:
    CADODBConnPool(unsigned count, const QString& connectionString);
    virtual ~CADODBConnPool();

    CADODBConnPool(const CADODBConnPool&) = delete;
    CADODBConnPool& operator=(const CADODBConnPool&) = delete;

    CADODBConnInfo* Allocate();
    // An open free connection, waiting until `deadline` at most for one
    // (see the class comment); null then, and at once or as soon as the
    // pool is marked unreachable. Never connects.
    CADODBConnInfo* AllocateOpen(std::chrono::steady_clock::time_point deadline);
    // A free connection that is closed, for the one that opens the pool's
    // connections, or null at once; also while the pool is marked
    // unreachable. Never connects.
    CADODBConnInfo* TryAllocateClosed();
    // For a caller that must not wait: a connection that is open and free
    // now, or null at once. Never connects and never waits for a release.
    CADODBConnInfo* TryAllocateOpen();
    // Any free connection, open or closed (an open one first), or null at
    // once; also while the pool is marked unreachable. Never connects.
    CADODBConnInfo* TryAllocate();
    // Gives back a connection taken but not used, still due for the check
    // NeedsProbe told of.
    void GiveBackUnused(CADODBConnInfo* info);

    // Marks the data source as known to be away (or back): see the class
    // comment.
    void SetUnreachable(bool unreachable);
    bool IsMarkedUnreachable() const;
    // Closes every open connection that is not in use; the next use opens
    // it anew.
    void CloseFreeConnections();

    void SetAllocateTimeout(std::chrono::milliseconds timeout);
    void SetLoginTimeout(int seconds);
    int GetLoginTimeout() const;
    // The bound of each wait for the server on a connection (seconds; 0:
    // none of the program's own). Default kDefaultStatementTimeout. Applies
    // to connections opened after the call.
    void SetStatementTimeout(int seconds);
    int GetStatementTimeout() const;
    // The row lock wait of the connections opened after the call (see
    // CADODatabase::SetRowLockWait; 0, the default: their bound's).
    void SetRowLockWait(int seconds);
    // What a session of this pool waits for a row lock at most (seconds).
    int GetRowLockWait() const;
    static constexpr int kDefaultStatementTimeout = 5;
    // How long an open connection may lie unused before it is checked
    // again (default one minute; zero checks at every use).
    void SetProbeIdleTime(std::chrono::milliseconds idle);
    // Connections opened after the call can be interrupted
    // (CADODatabase::SetInterruptible); InterruptAll, from any thread, ends
    // at once every call of theirs that waits on the server.
    void SetInterruptible(bool interruptible);
    void InterruptAll();
    // From any thread: asks the server to end the statement each connection
    // runs now (CADODatabase::EndStatementOnServer); the connections stay.
    void EndStatementsOnServer();

    // See CADODBConnInfo::WorthALookAtItsLink.
    static constexpr std::chrono::milliseconds kLinkLookIdle{50};

    unsigned GetCount() const { return unsigned(m_connections.size()); }
    unsigned GetInUseCount() const;
    // Connections open now (in use or not), and those free and open.
    unsigned GetOpenCount() const;
    unsigned GetFreeOpenCount() const;
    // Users of AllocateOpen waiting now because no open connection is free.
    unsigned GetWaitingForOpenCount() const;
    // The server sessions given up on since the last call (see the class
    // comment), in the order they were given up.
    std::vector<CADODatabase::ServerSession> TakeAbandonedSessions();
    const QString& GetConnectionString() const { return m_connectionString; }

protected:
    // Called on the releasing thread, no lock held, when a connection that
    // was open when it was taken comes back closed: its link to the server
    // was lost during the use. `timedOut`: because the server did not answer
    // within the statement time-out.
    virtual void OnConnectionLost(bool timedOut) { (void)timedOut; }
    // Called by AllocateOpen, on the waiting thread with no lock held,
    // while no open connection is free: a connection should be opened for
    // it (TryAllocateClosed, then Reconnect and Release). It must not wait.
    virtual void OnOpenConnectionWanted() {}

private:
    friend class CADODBConnInfo;
    void release(CADODBConnInfo* info);
    void noteTaken(CADODBConnInfo* info);
    // Sets up the use of an open connection just taken.
    void prepareOpen(CADODBConnInfo* info, std::chrono::milliseconds probeIdleTime);
    // Under the lock: the first connection that is free and open, or null.
    CADODBConnInfo* freeOpenConnection() const;

    QString m_connectionString;
    std::vector<std::unique_ptr<CADODBConnInfo>> m_connections;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::chrono::milliseconds m_allocateTimeout{30000};
    std::chrono::milliseconds m_probeIdleTime{60000};
    int m_loginTimeout = 10;
    int m_statementTimeout = kDefaultStatementTimeout;
    int m_rowLockWait = 0;
    bool m_unreachable = false;
    unsigned m_waitingForOpen = 0;
    std::vector<CADODatabase::ServerSession> m_abandoned;
};
