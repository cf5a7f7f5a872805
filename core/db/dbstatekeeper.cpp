#include "core/db/dbstatekeeper.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/db/actiondeadline.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"

using nomi::core::dbLog;
using nomi::core::db::ActionDeadline;

static_assert(int(CDBStateKeeper::NotProbed) == int(CNomiDAL::DBNotProbed)
              && int(CDBStateKeeper::Reachable) == int(CNomiDAL::DBReachable)
              && int(CDBStateKeeper::Unreachable) == int(CNomiDAL::DBUnreachable));

namespace {

// Set by a Take or TakeOpen of this thread that failed for the action's time.
thread_local bool t_ranOutOfTime = false;

} // namespace

bool CDBStateKeeper::LastTakeRanOutOfTime()
{
    return t_ranOutOfTime;
}

CDBStateKeeper::CDBStateKeeper(CADODBConnPool& pool) : m_pool(pool), m_outageKind(CNomiDAL::NoFailure) {}

CDBStateKeeper::~CDBStateKeeper()
{
    Stop();
}

void CDBStateKeeper::Stop()
{
    {
        std::lock_guard lock(m_workerMutex);
        m_closing = true;
    }
    m_workerWake.notify_all();
    m_workerRests.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

int CDBStateKeeper::GetOutageKind() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state.load() == Unreachable ? m_outageKind : int(CNomiDAL::NoFailure);
}

QString CDBStateKeeper::GetOutageReason() const
{
    std::lock_guard lock(m_stateMutex);
    return m_state.load() == Unreachable && m_outageKind == CNomiDAL::MisSet ? m_outageReason : QString();
}

void CDBStateKeeper::SetStateHook(StateHook hook)
{
    std::lock_guard lock(m_hookMutex);
    m_stateHook = hook ? std::make_shared<const StateHook>(std::move(hook)) : nullptr;
}

void CDBStateKeeper::SetConnectHook(std::function<void()> hook)
{
    std::lock_guard lock(m_hookMutex);
    m_connectHook = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
}

void CDBStateKeeper::SetReconnectInterval(std::chrono::milliseconds interval)
{
    {
        std::lock_guard lock(m_workerMutex);
        m_reconnectInterval = interval;
    }
    m_workerWake.notify_all();
}

void CDBStateKeeper::tellHook(int before, int now)
{
    std::shared_ptr<const StateHook> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_stateHook;
    }
    if (hook)
        (*hook)(before, now);
}

void CDBStateKeeper::turnReachable(CADODBConnInfo* info, bool giveBack)
{
    // Before anything else runs: a statement the desk reported failed must
    // not land behind the cashier's back where it can still be stopped.
    endAbandonedSessions(info->GetConn());
    noteChecked(info);
    m_answers.fetch_add(1);
    if (giveBack)
        info->Release();
    int before = NotProbed;
    {
        // The pool's mark and the state change together.
        std::lock_guard lock(m_stateMutex);
        before = m_state.load();
        if (before == Reachable)
            return;
        m_pool.SetUnreachable(false);
        m_state.store(Reachable);
        m_outageKind = CNomiDAL::NoFailure;
        m_outageReason.clear();
    }
    if (before == Unreachable) {
        dbLog(QStringLiteral("CNomiDAL - the database answers again."));
        // Every connection the outage closed is opened again now, not at a
        // cashier's next action.
        {
            std::lock_guard lock(m_workerMutex);
            m_reopenWanted = true;
        }
        wakeWorker(false);
    }
    tellHook(before, Reachable);
}

void CDBStateKeeper::setUnreachable(int kind, const QString& reason)
{
    int before = NotProbed;
    bool changed = false;
    {
        std::lock_guard lock(m_stateMutex);
        before = m_state.load();
        changed = kind != m_outageKind || reason != m_outageReason;
        if (before == Unreachable && !changed)
            return;
        m_outageKind = kind;
        m_outageReason = reason;
        if (before != Unreachable) {
            // The state first: a caller that the pool's mark wakes from
            // its wait for a connection finds the state already away.
            m_state.store(Unreachable);
            m_pool.SetUnreachable(true);
        }
    }
    // The server's reason of a refusal, once for each change (the worker
    // meets it again at every try).
    if (changed && kind == CNomiDAL::MisSet)
        dbLog(QStringLiteral("CNomiDAL - the database refuses the connection as the desk is set up: %1. Every use "
                             "fails at once until it is mended.")
                  .arg(reason));
    if (before != Unreachable) {
        // (At the first use the connect's own line says it.)
        if (before == Reachable && kind != CNomiDAL::MisSet)
            dbLog(QStringLiteral("CNomiDAL - the database does not answer: every use fails at once until it answers "
                                 "again."));
        wakeWorker(false);
    }
    tellHook(before, Unreachable);
}

CDBStateKeeper::ConnectFault CDBStateKeeper::connectFault(const CADODatabase* db)
{
    const int kind = nomi::core::dal::classifyConnectFailure(db->GetErrorSqlState(), db->GetErrorNumber());
    return {kind, kind == CNomiDAL::MisSet ? db->GetErrorReason() : QString()};
}

void CDBStateKeeper::OnConnectionLost(bool timedOut)
{
    NoteLinkLost();
    if (!timedOut) {
        // The worker opens it anew for a caller waiting for a connection,
        // and checks the other open ones.
        wakeWorker(true);
        return;
    }
    // A server that does not answer: the other connections would wait as
    // long, so none is used until the server answers again; the ones open
    // now are opened anew then.
    dbLog(QStringLiteral("CNomiDAL - a statement found no answer within %1 s.").arg(m_pool.GetStatementTimeout()));
    setUnreachable(CNomiDAL::Unreachable, {});
    m_pool.CloseFreeConnections();
}

int CDBStateKeeper::workerConnectBound() const
{
    const int login = m_pool.GetLoginTimeout();
    const int statement = m_pool.GetStatementTimeout();
    if (login <= 0)
        return statement;
    return statement > 0 ? std::min(login, statement) : login;
}

std::chrono::milliseconds CDBStateKeeper::connectionWait() const
{
    const int statement = m_pool.GetStatementTimeout();
    if (statement > 0)
        return std::chrono::seconds(statement);
    const int login = m_pool.GetLoginTimeout();
    return std::chrono::seconds(login > 0 ? login : 30);
}

bool CDBStateKeeper::Take(CADODBConnInfo*& connInfo)
{
    using Clock = std::chrono::steady_clock;
    connInfo = nullptr;
    t_ranOutOfTime = false;
    if (m_state.load() == Unreachable) {
        wakeWorker(false);
        return false;
    }
    // The deadline of the caller's action (core/db/actiondeadline.h),
    // stamped at its first use of the database: the wait here, the check of
    // a suspect connection and every statement until the release share it,
    // and so do the other connections the action takes (a run once more, a
    // re-read, its next DAL call). A pool whose connections are held past
    // the hand-out carries none: the wait and the check are bounded by the
    // statement time-out from now, and each later statement by its own.
    const Clock::time_point start = Clock::now();
    const std::chrono::milliseconds bound = connectionWait();
    const bool carried = m_carriesActionDeadline.load();
    const Clock::time_point deadline = carried ? ActionDeadline::ForConnection(bound) : start + bound;
    if (deadline <= start) {
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the action's time for the database is used up."));
        t_ranOutOfTime = true;
        return false;
    }
    for (;;) {
        CADODBConnInfo* info = m_pool.AllocateOpen(deadline);
        if (!info) {
            // Marked unreachable meanwhile (the worker's connect or another
            // user's statement found no answer), or none came in time: a
            // connect of the worker that has not been answered within a
            // whole bound is an outage, as a statement would be; a shorter
            // wait (what was left of the action) tells nothing of the
            // server. Otherwise every connection stayed in use.
            if (m_state.load() == Unreachable)
                return false;
            if (m_workerConnecting.load() && Clock::now() - start >= bound) {
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
                setUnreachable(CNomiDAL::Unreachable, {});
            } else if (deadline - start < bound) {
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - no connection within the action's time."));
                t_ranOutOfTime = true;
            } else {
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - no free connection."));
            }
            return false;
        }
        // Before the check: its round trip is the action's too.
        if (carried)
            info->GetConn()->SetStatementDeadline(deadline);
        switch (checkIfDue(info, deadline)) {
        case Check::Good:
            switch (m_state.load()) {
            case Unreachable:
                // Turned away meanwhile: the worker finds the server again.
                info->Release();
                return false;
            case NotProbed:
                turnReachable(info, false);
                break;
            default:
                // The sessions given up on are the worker's to end: a KILL
                // here could wait on a server that has just gone silent.
                noteChecked(info);
                m_answers.fetch_add(1);
                break;
            }
            connInfo = info;
            return true;
        case Check::Ended:
            // The link is sound; the action has no time left for it.
            dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the action's time for the database ran out in the check "
                                 "of a connection."));
            t_ranOutOfTime = true;
            info->Release();
            return false;
        case Check::NoAnswer:
            // Giving it back turns the state unreachable (OnConnectionLost).
            dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
            info->Disconnect();
            info->Release();
            return false;
        case Check::Gone:
            // Given back closed: the worker opens it anew (OnConnectionLost),
            // and this caller waits on for an open one.
            info->Disconnect();
            info->Release();
            break;
        }
    }
}

CDBStateKeeper::Check CDBStateKeeper::checkIfDue(CADODBConnInfo* info, std::chrono::steady_clock::time_point deadline)
{
    CADODatabase* db = info->GetConn();
    // A connection that met an error or lay unused for a while is checked
    // first, and so is one opened before another connection of the pool
    // lost its link; when its link is gone (the server restarted, or
    // dropped the idle session) it is not handed out, so the caller's
    // statement does not fail for it. Any other connection is used as it
    // is: a round trip per statement is not spent on a check.
    if (!db->IsOpen())
        return Check::Gone;
    // One whose link the server ended while it lay unused (a restart, its
    // idle time) is opened anew before the caller's statement, not found
    // by it: seen on its socket, without a round trip (and not looked for
    // on one given back moments ago).
    if (info->WorthALookAtItsLink() && db->LinkEndedWhileIdle())
        return Check::Gone;
    if (!dueForCheck(info))
        return Check::Good;
    const unsigned timeouts = db->GetTimeoutCount();
    if (db->Execute(QStringLiteral("select now() as dbTime")))
        return Check::Good;
    // No answer within the bound: not a restart.
    if (db->GetTimeoutCount() != timeouts)
        return Check::NoAnswer;
    // Ended at the caller's deadline on a server that answers: the link
    // stays.
    if (db->IsOpen() && std::chrono::steady_clock::now() >= deadline)
        return Check::Ended;
    return Check::Gone;
}

bool CDBStateKeeper::TakeOpen(CADODBConnInfo*& connInfo)
{
    connInfo = nullptr;
    t_ranOutOfTime = false;
    if (m_state.load() == Unreachable) {
        wakeWorker(false);
        return false;
    }
    CADODBConnInfo* info = nullptr;
    for (;;) {
        info = m_pool.TryAllocateOpen();
        if (!info) {
            wakeWorker(true);
            return false;
        }
        if (!info->WorthALookAtItsLink() || !info->GetConn()->LinkEndedWhileIdle())
            break;
        // Its link ended while it lay unused: given back closed (the worker
        // opens it anew) and the next free one looked at.
        info->Release();
    }
    if (dueForCheck(info)) {
        // The round trip of the check is the worker's.
        m_pool.GiveBackUnused(info);
        wakeWorker(true);
        return false;
    }
    if (m_carriesActionDeadline.load()) {
        // Its statements are the caller's action's (see Take).
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = ActionDeadline::ForConnection(connectionWait());
        if (deadline <= now) {
            m_pool.GiveBackUnused(info);
            dbLog(QStringLiteral("CNomiDAL::GetOpenDBConnInfo - the action's time for the database is used up."));
            t_ranOutOfTime = true;
            return false;
        }
        info->GetConn()->SetStatementDeadline(deadline);
    }
    m_answers.fetch_add(1);
    connInfo = info;
    return true;
}

bool CDBStateKeeper::dueForCheck(CADODBConnInfo* info)
{
    // Due after an error on it or a long idle time (the pool's), or when
    // another connection lost its link since it was last checked or opened.
    const unsigned losses = m_linkLosses.load();
    std::lock_guard lock(m_checkedMutex);
    auto [it, added] = m_checkedAt.try_emplace(info, losses);
    return info->NeedsProbe() || (!added && it->second != losses);
}

void CDBStateKeeper::noteChecked(CADODBConnInfo* info)
{
    const unsigned losses = m_linkLosses.load();
    std::lock_guard lock(m_checkedMutex);
    m_checkedAt[info] = losses;
}

void CDBStateKeeper::wakeWorker(bool serviceWanted)
{
    {
        std::lock_guard lock(m_workerMutex);
        if (m_closing)
            return;
        if (serviceWanted)
            m_serviceWanted = true;
        if (!m_worker.joinable())
            m_worker = std::thread([this] { workerLoop(); });
    }
    m_workerWake.notify_all();
}

bool CDBStateKeeper::closing()
{
    std::lock_guard lock(m_workerMutex);
    return m_closing;
}

bool CDBStateKeeper::WaitUntilWorkerRests(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_workerMutex);
    return m_workerRests.wait_for(lock, timeout,
                                  [this] { return m_closing || (!m_workerAtWork && !m_serviceWanted && !m_reopenWanted); });
}

void CDBStateKeeper::workerLoop()
{
    std::unique_lock lock(m_workerMutex);
    // Each step is marked under way while it runs (see WaitUntilWorkerRests).
    const auto step = [this, &lock](void (CDBStateKeeper::*work)()) {
        m_workerAtWork = true;
        lock.unlock();
        (this->*work)();
        lock.lock();
        m_workerAtWork = false;
        m_workerRests.notify_all();
    };
    while (!m_closing) {
        if (m_state.load() == Unreachable) {
            m_serviceWanted = false;
            m_reopenWanted = false;
            // A pause before each connect: the server has just failed to
            // answer, and a caller that found it away is not raced for the
            // pool's connections.
            m_workerRests.notify_all();
            if (m_workerWake.wait_for(lock, m_reconnectInterval, [this] { return m_closing; }))
                break;
            step(&CDBStateKeeper::reconnectOnWorker);
            continue;
        }
        if (m_reopenWanted) {
            m_reopenWanted = false;
            step(&CDBStateKeeper::reopenOnWorker);
            continue;
        }
        if (m_serviceWanted) {
            m_serviceWanted = false;
            step(&CDBStateKeeper::serviceOnWorker);
            continue;
        }
        m_workerWake.wait(lock, [this] {
            return m_closing || m_serviceWanted || m_reopenWanted || m_state.load() == Unreachable;
        });
    }
}

bool CDBStateKeeper::connectOnWorker(CADODBConnInfo* info)
{
    std::shared_ptr<const std::function<void()>> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_connectHook;
    }
    if (hook)
        (*hook)();
    return !closing() && info->Reconnect(workerConnectBound());
}

bool CDBStateKeeper::openOnWorker(CADODBConnInfo* info, bool tellFailure)
{
    m_workerConnecting = true;
    const bool opened = connectOnWorker(info);
    m_workerConnecting = false;
    if (opened) {
        // Whatever the state meanwhile: a caller that gave up on this
        // connect may have turned it unreachable.
        turnReachable(info, true);
        return true;
    }
    const ConnectFault fault = connectFault(info->GetConn());
    info->Release();
    if (closing())
        return false;
    if (tellFailure)
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB."));
    setUnreachable(fault.kind, fault.reason);
    return false;
}

void CDBStateKeeper::reconnectOnWorker()
{
    // A free connection, also while the pool fails every other caller; all
    // in use: the next round.
    CADODBConnInfo* info = m_pool.TryAllocate();
    if (!info)
        return;
    CADODatabase* db = info->GetConn();
    bool answered = db->IsOpen() && db->Execute(QStringLiteral("select now() as dbTime"));
    bool connectFailed = false;
    if (!answered && !closing()) {
        answered = connectOnWorker(info);
        connectFailed = !answered;
    }
    if (answered) {
        turnReachable(info, true);
        return;
    }
    ConnectFault fault;
    if (connectFailed)
        fault = connectFault(db);
    info->Release();
    // The kind of the outage follows what the server says now (a server
    // back with the desk's password changed meanwhile, say).
    if (connectFailed && !closing())
        setUnreachable(fault.kind, fault.reason);
}

void CDBStateKeeper::reopenOnWorker()
{
    while (m_state.load() != Unreachable && !closing()) {
        CADODBConnInfo* closed = m_pool.TryAllocateClosed();
        if (!closed || !openOnWorker(closed, false))
            break;
    }
}

void CDBStateKeeper::endAbandonedSessions(CADODatabase* db)
{
    // The race that remains: a statement the server runs to its end before
    // this KILL reaches it (one it had received, not yet run, when it
    // stopped answering, runs as soon as it answers again, ahead of this
    // connect) lands although its caller was told it failed. The rows that
    // are written again after a failure carry once-only keys for that.
    const std::vector<CADODatabase::ServerSession> abandoned = m_pool.TakeAbandonedSessions();
    if (abandoned.empty())
        return;
    for (const CADODatabase::ServerSession& session : abandoned) {
        // The kit skips a session of another server start (thread numbers
        // start again with a restarted server) and the connection's own.
        switch (db->EndServerSession(session, false)) {
        case CADODatabase::EndOutcome::Ended:
            dbLog(QStringLiteral("CNomiDAL - ended the server session %1, whose statement the desk had given up on.")
                      .arg(session.threadId));
            break;
        case CADODatabase::EndOutcome::Failed:
            dbLog(QStringLiteral("CNomiDAL - the server session %1, whose statement the desk had given up on, could "
                                 "not be ended: %2")
                      .arg(session.threadId)
                      .arg(db->GetErrorReason()));
            break;
        case CADODatabase::EndOutcome::AlreadyGone:
        case CADODatabase::EndOutcome::NotThisServer:
            break;
        }
        if (!db->IsOpen())
            break;
    }
}

void CDBStateKeeper::serviceOnWorker()
{
    // Every free open connection at once, so that each is looked at.
    std::vector<CADODBConnInfo*> open;
    while (CADODBConnInfo* info = m_pool.TryAllocateOpen())
        open.push_back(info);
    bool anyGood = false;
    for (CADODBConnInfo* info : open) {
        if (m_state.load() == Unreachable) {
            m_pool.GiveBackUnused(info);
            continue;
        }
        // One not due for a check is given back as it was, its idle time
        // going on.
        if (info->GetConn()->IsOpen() && !(info->WorthALookAtItsLink() && info->GetConn()->LinkEndedWhileIdle())
            && !dueForCheck(info)) {
            m_pool.GiveBackUnused(info);
            anyGood = true;
            continue;
        }
        switch (checkIfDue(info)) {
        case Check::Good:
            turnReachable(info, true);
            anyGood = true;
            break;
        case Check::NoAnswer:
            dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
            [[fallthrough]];
        case Check::Gone:
            info->Disconnect();
            info->Release();
            break;
        case Check::Ended:
            // (Not without a deadline of a caller.)
            info->Release();
            break;
        }
    }
    // Closed connections opened for the callers waiting for one, and one
    // for the open getter when no open connection is free.
    bool wantOne = !anyGood && m_pool.GetFreeOpenCount() == 0;
    unsigned opened = 0;
    while (m_state.load() != Unreachable && !closing() && (wantOne || m_pool.GetWaitingForOpenCount() > opened)) {
        CADODBConnInfo* closed = m_pool.TryAllocateClosed();
        if (!closed || !openOnWorker(closed, true))
            break;
        wantOne = false;
        ++opened;
    }
}
