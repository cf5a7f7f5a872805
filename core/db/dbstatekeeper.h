#pragma once
// CDBStateKeeper: the state of the café database as one pool of
// connections sees it (not probed yet, reachable, unreachable with the kind
// and reason of the outage), the worker that makes the pool's connects, and
// the getters that hand the pool's open connections to callers. CNomiDAL
// holds one beside its pool and keeps the statements; every change of the
// state is made here:
//
// - to unreachable by setUnreachable, from whichever thread found the
//   server silent (a statement or a check that timed out, a worker's
//   connect that failed or was not answered within a caller's wait);
// - to reachable by turnReachable alone, from whichever path found the
//   server answering (the worker's connect for a waiting caller, its check
//   of the free connections, its connect while the state is unreachable,
//   or a caller's check at the first use): it ends on the server the
//   sessions the pool gave up on, turns the state reachable and, after an
//   outage, has the worker reopen every connection the pool closed.
//
// Callers never connect: a caller takes an open connection or waits for
// one, within the statement bound, while the worker opens closed ones.

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/db/adoconnpool.h"

class CDBStateKeeper {
public:
    // The values of CNomiDAL::DBState.
    enum State { NotProbed = 0, Reachable = 1, Unreachable = 2 };

    explicit CDBStateKeeper(CADODBConnPool& pool);
    // Stops the worker (see Stop).
    ~CDBStateKeeper();
    CDBStateKeeper(const CDBStateKeeper&) = delete;
    CDBStateKeeper& operator=(const CDBStateKeeper&) = delete;

    // Ends the worker and waits for it (each of its steps is bounded, so
    // the wait is short even while the server does not answer). Called by
    // the owner before its pool goes.
    void Stop();

    int GetState() const { return m_state.load(); }
    // See CNomiDAL::GetOutageKind and GetOutageReason.
    int GetOutageKind() const;
    QString GetOutageReason() const;

    using StateHook = std::function<void(int oldState, int newState)>;
    void SetStateHook(StateHook hook);
    void SetReconnectInterval(std::chrono::milliseconds interval);

    // Tests: called on the worker right before each of its connects, with
    // no lock held (the server may be resumed there, inside the connect
    // made for a waiting caller). Null removes it.
    void SetConnectHook(std::function<void()> hook);

    void NoteLinkLost() { m_linkLosses.fetch_add(1); }

    // Waits, `timeout` at most, until the worker has no step under way and
    // none asked for (between its connects while the state is
    // unreachable): it then holds none of the pool's connections. The
    // worker takes connections for short bounded steps of its own (a check
    // of the free ones after a link was lost, a connect), so a count of the
    // connections in use counts callers' alone only then. False when it
    // was still at work.
    bool WaitUntilWorkerRests(std::chrono::milliseconds timeout);

    // Off for a pool whose connections are held past the hand-out (a DAL
    // for long reads, the schema update's): its connections carry no
    // action's deadline, each statement has the statement time-out of its
    // own. On by default.
    void SetCarriesActionDeadline(bool carries) { m_carriesActionDeadline = carries; }
    unsigned long long GetAnswerCount() const { return m_answers.load(); }

    // CNomiDAL::GetDBConnInfo and GetOpenDBConnInfo. A connection handed
    // out carries the deadline of the caller's action (ActionDeadline,
    // core/db/actiondeadline.h; the statement bound from the action's first
    // use of the database): the wait for the connection, the check of a
    // suspect one and every statement until it is released share it, and
    // so do the action's other connections. A caller whose action has no
    // time left fails at once.
    bool Take(CADODBConnInfo*& connInfo);
    bool TakeOpen(CADODBConnInfo*& connInfo);
    // Whether the last Take or TakeOpen of this thread failed because its
    // action's time for the database was used up (before or during the
    // wait for a connection, or in the check of one): not a fault of the
    // database, which the caller tells as such.
    static bool LastTakeRanOutOfTime();

    // The pool's calls (CADODBConnPool::OnConnectionLost and
    // OnOpenConnectionWanted), forwarded by the owner.
    void OnConnectionLost(bool timedOut);
    void OnOpenConnectionWanted() { wakeWorker(true); }

private:
    // Good: used as it is or answered the check. Gone: the link went (a
    // restart). NoAnswer: the server did not answer within the bound.
    // Ended: the check was ended at the caller's deadline, the link sound.
    enum class Check { Good, Gone, NoAnswer, Ended };
    Check checkIfDue(CADODBConnInfo* info,
                     std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    bool dueForCheck(CADODBConnInfo* info);
    void noteChecked(CADODBConnInfo* info);

    // The one way to the reachable state (see the class comment). `info`
    // is held by the caller, open, and has just answered; with `giveBack`
    // it is released before the state changes, so that a caller woken by
    // the change finds nothing held by the worker.
    void turnReachable(CADODBConnInfo* info, bool giveBack);
    // The state unreachable for the kind (CNomiDAL::Unreachable or MisSet)
    // and the server's reason of a MisSet; a change of either while the
    // state is unreachable already is logged (MisSet) and told to the hook.
    void setUnreachable(int kind, const QString& reason);
    void tellHook(int before, int now);
    // On a connection that reaches the server: ends the server sessions
    // the pool gave up on (their statements may still run).
    void endAbandonedSessions(CADODatabase* db);

    struct ConnectFault {
        int kind = 0;
        QString reason;
    };
    static ConnectFault connectFault(const CADODatabase* db);

    // Asks the worker (started on first need) to look: connect while the
    // state is unreachable, else check the free connections that are due
    // and open closed ones for the callers waiting for one.
    void wakeWorker(bool serviceWanted);
    void workerLoop();
    void reconnectOnWorker();
    void serviceOnWorker();
    // After an outage: every connection the pool closed, opened again.
    void reopenOnWorker();
    // Opens a closed connection taken by the worker and gives it back; on
    // failure notes the outage. False when it could not be opened.
    bool openOnWorker(CADODBConnInfo* info, bool tellFailure);
    // The worker's connect of a held connection, the test hook first.
    bool connectOnWorker(CADODBConnInfo* info);
    bool closing();
    // The connect bound of the worker: the login time-out, at most the
    // statement time-out, so that a caller's wait and the owner's wait for
    // the worker stay short.
    int workerConnectBound() const;
    // How long a caller waits for an open connection: the statement
    // time-out (the login time-out for a pool without one).
    std::chrono::milliseconds connectionWait() const;

    CADODBConnPool& m_pool;
    std::atomic<int> m_state{NotProbed};
    std::atomic<bool> m_carriesActionDeadline{true};
    mutable std::mutex m_stateMutex;
    int m_outageKind = 0;
    QString m_outageReason;
    std::atomic<unsigned long long> m_answers{0};
    std::mutex m_hookMutex;
    std::shared_ptr<const StateHook> m_stateHook;
    std::shared_ptr<const std::function<void()>> m_connectHook;
    // The worker, joined by Stop; each of its steps is bounded.
    std::mutex m_workerMutex;
    std::condition_variable m_workerWake;
    std::thread m_worker;
    bool m_closing = false;
    bool m_serviceWanted = false;
    // Set by turnReachable after an outage: the worker reopens the closed
    // connections.
    bool m_reopenWanted = false;
    // A step of the worker is under way (it may hold connections of the
    // pool meanwhile); m_workerRests is told when one ends.
    bool m_workerAtWork = false;
    std::condition_variable m_workerRests;
    // The worker connects for a caller now.
    std::atomic<bool> m_workerConnecting{false};
    std::chrono::milliseconds m_reconnectInterval{2000};
    // Links lost so far, and the count each connection was last checked or
    // opened at: a connection behind the count is checked before use.
    std::atomic<unsigned> m_linkLosses{0};
    std::mutex m_checkedMutex;
    std::unordered_map<const CADODBConnInfo*, unsigned> m_checkedAt;
};
