#include "core/db/nomidal.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/db/dalsupport.h"
#include "core/db/dblog.h"

using nomi::core::dal::PooledConnection;
using nomi::core::dal::readRows;
using nomi::core::dal::readSystemConfigRow;
using nomi::core::dbLog;

CNomiDAL* CNomiDAL::GetInstance()
{
    // Created on first use (during start-up, before other threads use the
    // database); destroyed at program exit.
    static std::unique_ptr<CNomiDAL> instance(new CNomiDAL);
    return instance.get();
}

CNomiDAL::CNomiDAL(const QString& connectionString, unsigned count) : CADODBConnPool(count, connectionString) {}

CNomiDAL::~CNomiDAL()
{
    // Each step of the worker is bounded (a check by the statement
    // time-out, a connect by workerConnectBound): the wait is short even
    // while the server does not answer. The connections it uses belong to
    // the pool, which goes after this.
    {
        std::lock_guard lock(m_workerMutex);
        m_closing = true;
    }
    m_workerWake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

std::shared_ptr<CNomiDAL> CNomiDAL::NewLongReadDAL(std::chrono::seconds statementTimeout) const
{
    auto dal = std::make_shared<CNomiDAL>(GetConnectionString(), 1);
    dal->SetLoginTimeout(GetLoginTimeout());
    dal->SetStatementTimeout(int(std::max<std::chrono::seconds::rep>(1, statementTimeout.count())));
    return dal;
}

int CNomiDAL::GetOutageKind() const
{
    std::lock_guard lock(m_stateMutex);
    return m_dbState.load() == DBUnreachable ? m_outageKind : int(NoFailure);
}

QString CNomiDAL::GetOutageReason() const
{
    std::lock_guard lock(m_stateMutex);
    return m_dbState.load() == DBUnreachable && m_outageKind == MisSet ? m_outageReason : QString();
}

void CNomiDAL::SetStateHook(StateHook hook)
{
    std::lock_guard lock(m_hookMutex);
    m_stateHook = hook ? std::make_shared<const StateHook>(std::move(hook)) : nullptr;
}

void CNomiDAL::SetReconnectInterval(std::chrono::milliseconds interval)
{
    {
        std::lock_guard lock(m_workerMutex);
        m_reconnectInterval = interval;
    }
    m_workerWake.notify_all();
}

void CNomiDAL::setState(int state)
{
    int before = DBNotProbed;
    {
        // The pool's mark and the state change together.
        std::lock_guard lock(m_stateMutex);
        before = m_dbState.load();
        if (before == state)
            return;
        SetUnreachable(false);
        m_dbState.store(state);
        m_outageKind = NoFailure;
        m_outageReason.clear();
    }
    if (before == DBUnreachable)
        dbLog(QStringLiteral("CNomiDAL - the database answers again."));
    std::shared_ptr<const StateHook> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_stateHook;
    }
    if (hook)
        (*hook)(before, state);
}

void CNomiDAL::setUnreachable(int kind, const QString& reason)
{
    int before = DBNotProbed;
    bool changed = false;
    {
        std::lock_guard lock(m_stateMutex);
        before = m_dbState.load();
        changed = kind != m_outageKind || reason != m_outageReason;
        if (before == DBUnreachable && !changed)
            return;
        m_outageKind = kind;
        m_outageReason = reason;
        if (before != DBUnreachable) {
            // The state first: a caller that the pool's mark wakes from
            // its wait for a connection finds the state already away.
            m_dbState.store(DBUnreachable);
            SetUnreachable(true);
        }
    }
    // The server's reason of a refusal, once for each change (the worker
    // meets it again at every try).
    if (changed && kind == MisSet)
        dbLog(QStringLiteral("CNomiDAL - the database refuses the connection as the desk is set up: %1. Every use "
                             "fails at once until it is mended.")
                  .arg(reason));
    if (before != DBUnreachable) {
        // (At the first use the connect's own line says it.)
        if (before == DBReachable && kind != MisSet)
            dbLog(QStringLiteral("CNomiDAL - the database does not answer: every use fails at once until it answers "
                                 "again."));
        wakeWorker(false);
    }
    std::shared_ptr<const StateHook> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_stateHook;
    }
    if (hook)
        (*hook)(before, DBUnreachable);
}

CNomiDAL::ConnectFault CNomiDAL::connectFault(const CADODatabase* db)
{
    const int kind = nomi::core::dal::classifyConnectFailure(db->GetErrorSqlState(), db->GetErrorNumber());
    return {kind, kind == MisSet ? db->GetErrorReason() : QString()};
}

void CNomiDAL::OnConnectionLost(bool timedOut)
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
    dbLog(QStringLiteral("CNomiDAL - a statement found no answer within %1 s.").arg(GetStatementTimeout()));
    setUnreachable(Unreachable, {});
    CloseFreeConnections();
}

void CNomiDAL::OnOpenConnectionWanted()
{
    wakeWorker(true);
}

int CNomiDAL::workerConnectBound() const
{
    const int login = GetLoginTimeout();
    const int statement = GetStatementTimeout();
    if (login <= 0)
        return statement;
    return statement > 0 ? std::min(login, statement) : login;
}

std::chrono::milliseconds CNomiDAL::connectionWait() const
{
    const int statement = GetStatementTimeout();
    if (statement > 0)
        return std::chrono::seconds(statement);
    const int login = GetLoginTimeout();
    return std::chrono::seconds(login > 0 ? login : 30);
}

bool CNomiDAL::GetDBConnInfo(CADODBConnInfo*& connInfo, bool force)
{
    (void)force;
    connInfo = nullptr;
    if (m_dbState.load() == DBUnreachable) {
        wakeWorker(false);
        return false;
    }
    // One bound for the whole wait, whatever the connections met on the
    // way (each check is bounded by the statement time-out as well).
    const auto deadline = std::chrono::steady_clock::now() + connectionWait();
    for (;;) {
        CADODBConnInfo* info = AllocateOpen(deadline);
        if (!info) {
            // Marked unreachable meanwhile (the worker's connect or another
            // user's statement found no answer), or none came in time: a
            // connect of the worker that has not been answered within the
            // bound is an outage, as a statement would be; otherwise every
            // connection stayed in use.
            if (m_dbState.load() == DBUnreachable)
                return false;
            if (m_workerConnecting.load()) {
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
                setUnreachable(Unreachable, {});
            } else {
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - no free connection."));
            }
            return false;
        }
        switch (checkIfDue(info)) {
        case Check::Good:
            noteChecked(info);
            setState(DBReachable);
            m_answers.fetch_add(1);
            connInfo = info;
            return true;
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

CNomiDAL::Check CNomiDAL::checkIfDue(CADODBConnInfo* info)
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
    if (!dueForCheck(info))
        return Check::Good;
    const unsigned timeouts = db->GetTimeoutCount();
    if (db->Execute(QStringLiteral("select now() as dbTime")))
        return Check::Good;
    // No answer within the bound: not a restart.
    return db->GetTimeoutCount() != timeouts ? Check::NoAnswer : Check::Gone;
}

bool CNomiDAL::GetOpenDBConnInfo(CADODBConnInfo*& connInfo)
{
    connInfo = nullptr;
    if (m_dbState.load() == DBUnreachable) {
        wakeWorker(false);
        return false;
    }
    CADODBConnInfo* info = TryAllocateOpen();
    if (!info) {
        wakeWorker(true);
        return false;
    }
    if (dueForCheck(info)) {
        // The round trip of the check is the worker's.
        GiveBackUnused(info);
        wakeWorker(true);
        return false;
    }
    m_answers.fetch_add(1);
    connInfo = info;
    return true;
}

bool CNomiDAL::dueForCheck(CADODBConnInfo* info)
{
    // Due after an error on it or a long idle time (the pool's), or when
    // another connection lost its link since it was last checked or opened.
    const unsigned losses = m_linkLosses.load();
    std::lock_guard lock(m_checkedMutex);
    auto [it, added] = m_checkedAt.try_emplace(info, losses);
    return info->NeedsProbe() || (!added && it->second != losses);
}

void CNomiDAL::noteChecked(CADODBConnInfo* info)
{
    const unsigned losses = m_linkLosses.load();
    std::lock_guard lock(m_checkedMutex);
    m_checkedAt[info] = losses;
}

void CNomiDAL::wakeWorker(bool serviceWanted)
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

bool CNomiDAL::closing()
{
    std::lock_guard lock(m_workerMutex);
    return m_closing;
}

void CNomiDAL::workerLoop()
{
    std::unique_lock lock(m_workerMutex);
    while (!m_closing) {
        if (m_dbState.load() == DBUnreachable) {
            m_serviceWanted = false;
            // A pause before each connect: the server has just failed to
            // answer, and a caller that found it away is not raced for the
            // pool's connections.
            if (m_workerWake.wait_for(lock, m_reconnectInterval, [this] { return m_closing; }))
                break;
            lock.unlock();
            reconnectOnWorker();
            lock.lock();
            continue;
        }
        if (m_serviceWanted) {
            m_serviceWanted = false;
            lock.unlock();
            serviceOnWorker();
            lock.lock();
            continue;
        }
        m_workerWake.wait(lock, [this] {
            return m_closing || m_serviceWanted || m_dbState.load() == DBUnreachable;
        });
    }
}

bool CNomiDAL::openOnWorker(CADODBConnInfo* info, bool tellFailure)
{
    m_workerConnecting = true;
    const bool opened = !closing() && info->Reconnect(workerConnectBound());
    m_workerConnecting = false;
    ConnectFault fault;
    if (opened)
        noteChecked(info);
    else
        fault = connectFault(info->GetConn());
    // Given back before the state changes, so that a caller woken by the
    // change finds nothing held by the worker.
    info->Release();
    if (opened) {
        m_answers.fetch_add(1);
        setState(DBReachable);
        return true;
    }
    if (closing())
        return false;
    if (tellFailure)
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB."));
    setUnreachable(fault.kind, fault.reason);
    return false;
}

bool CNomiDAL::reconnectOnWorker()
{
    // A free connection, also while the pool fails every other caller; all
    // in use: the next round.
    CADODBConnInfo* info = TryAllocate();
    if (!info)
        return false;
    CADODatabase* db = info->GetConn();
    bool answered = db->IsOpen() && db->Execute(QStringLiteral("select now() as dbTime"));
    bool connectFailed = false;
    if (!answered && !closing()) {
        answered = info->Reconnect(workerConnectBound());
        connectFailed = !answered;
    }
    ConnectFault fault;
    if (answered) {
        noteChecked(info);
        // Before anything else runs: a statement the desk reported failed
        // must not land behind the cashier's back where it can be stopped.
        endAbandonedSessions(db);
    } else if (connectFailed) {
        fault = connectFault(db);
    }
    info->Release();
    if (!answered) {
        // The kind of the outage follows what the server says now (a
        // server back with the desk's password changed meanwhile, say).
        if (connectFailed && !closing())
            setUnreachable(fault.kind, fault.reason);
        return false;
    }
    m_answers.fetch_add(1);
    setState(DBReachable);
    // Every connection the outage closed is opened again now, not at a
    // cashier's next action.
    while (m_dbState.load() != DBUnreachable && !closing()) {
        CADODBConnInfo* closed = TryAllocateClosed();
        if (!closed || !openOnWorker(closed, false))
            break;
    }
    return true;
}

void CNomiDAL::endAbandonedSessions(CADODatabase* db)
{
    // The race that remains: a statement the server runs to its end before
    // this KILL reaches it (one it had received, not yet run, when it
    // stopped answering, runs as soon as it answers again, ahead of this
    // connect) lands although its caller was told it failed. The rows that
    // are written again after a failure carry once-only keys for that.
    const std::vector<CADODatabase::ServerSession> abandoned = TakeAbandonedSessions();
    const CADODatabase::ServerSession now = db->GetServerSession();
    for (const CADODatabase::ServerSession& session : abandoned) {
        // Thread numbers start again with a restarted server: a number of
        // the old one may name another desk's session of the new one.
        if (now.serverStartedAt == 0 || std::llabs(session.serverStartedAt - now.serverStartedAt) > 2
            || session.threadId == now.threadId)
            continue;
        if (db->Execute(QStringLiteral("kill connection ?"), {qulonglong(session.threadId)})) {
            dbLog(QStringLiteral("CNomiDAL - ended the server session %1, whose statement the desk had given up on.")
                      .arg(session.threadId));
        } else if (db->GetErrorNumber() != 1094) {
            // 1094: the session has ended by itself.
            dbLog(QStringLiteral("CNomiDAL - the server session %1, whose statement the desk had given up on, could "
                                 "not be ended: %2")
                      .arg(session.threadId)
                      .arg(db->GetErrorReason()));
        }
        if (!db->IsOpen())
            break;
    }
}

void CNomiDAL::serviceOnWorker()
{
    // Every free open connection at once, so that each is looked at.
    std::vector<CADODBConnInfo*> open;
    while (CADODBConnInfo* info = TryAllocateOpen())
        open.push_back(info);
    bool anyGood = false;
    for (CADODBConnInfo* info : open) {
        if (m_dbState.load() == DBUnreachable) {
            GiveBackUnused(info);
            continue;
        }
        // One not due for a check is given back as it was, its idle time
        // going on.
        if (info->GetConn()->IsOpen() && !dueForCheck(info)) {
            GiveBackUnused(info);
            anyGood = true;
            continue;
        }
        switch (checkIfDue(info)) {
        case Check::Good:
            noteChecked(info);
            info->Release();
            m_answers.fetch_add(1);
            setState(DBReachable);
            anyGood = true;
            break;
        case Check::NoAnswer:
            dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
            [[fallthrough]];
        case Check::Gone:
            info->Disconnect();
            info->Release();
            break;
        }
    }
    // Closed connections opened for the callers waiting for one, and one
    // for the open getter when no open connection is free.
    bool wantOne = !anyGood && GetFreeOpenCount() == 0;
    unsigned opened = 0;
    while (m_dbState.load() != DBUnreachable && !closing() && (wantOne || GetWaitingForOpenCount() > opened)) {
        CADODBConnInfo* closed = TryAllocateClosed();
        if (!closed || !openOnWorker(closed, true))
            break;
        wantOne = false;
        ++opened;
    }
}

QString CNomiDAL::LastError()
{
    return nomi::core::dal::lastError();
}

int CNomiDAL::LastFailure()
{
    return nomi::core::dal::lastFailure();
}

int CNomiDAL::LastErrorNumber()
{
    return nomi::core::dal::lastErrorNumber();
}

void CNomiDAL::ClearLastError()
{
    nomi::core::dal::clearLastError();
}

bool CNomiDAL::ExecuteSQL(const QString& sql, const SqlParams& params)
{
    PooledConnection conn(*this);
    return conn && nomi::core::dal::execute(conn.db(), sql, params, "CNomiDAL::ExecuteSQL");
}

bool CNomiDAL::GetSystemConfig(CSystemConfigItem& item)
{
    const QString key = item.GetKeyString();
    item.Clear();

    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select * from systemconfig where KeyString = ?"), {key}) || rs.IsEOF())
        return false;
    readSystemConfigRow(rs, item);
    return true;
}

bool CNomiDAL::GetNextSystemConfigId(int& nextId)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    return rs.Open(QStringLiteral("select max(keyId) + 1 from SystemConfig")) && rs.GetFieldValue(0, nextId);
}

bool CNomiDAL::AddSystemConfig(CSystemConfigItem& item)
{
    int keyId = 0;
    if (!GetNextSystemConfigId(keyId))
        keyId = 0;

    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select * from systemconfig where KeyString = ?"), {item.GetKeyString()})
        || rs.GetRecordCount() != 0)
        return false;
    if (item.GetKeyType().isEmpty())
        item.SetKeyType(QStringLiteral("others"));
    if (item.GetKeyName().isEmpty())
        item.SetKeyName(item.GetKeyString());
    item.SetKeyID(keyId);
    rs.AddNew();
    rs.SetFieldValue("KeyID", item.GetKeyID());
    rs.SetFieldValue("KeyName", item.GetKeyName());
    rs.SetFieldValue("KeyValue1", item.GetKeyValue1());
    rs.SetFieldValue("KeyValue2", item.GetKeyValue2());
    rs.SetFieldValue("KeyValue3", item.GetKeyValue3());
    rs.SetFieldValue("KeyType", item.GetKeyType());
    rs.SetFieldValue("KeyString", item.GetKeyString());
    rs.SetFieldValue("Description", item.GetDescription());
    const bool stored = rs.Update();
    if (!stored)
        dbLog(QStringLiteral("CNomiDAL::AddSystemConfig - %1").arg(conn.db()->GetErrorDescription()));
    return stored;
}

bool CNomiDAL::SetSystemConfig(CSystemConfigItem& item, int mode)
{
    unsigned rows = 0;
    {
        // Released before the row is added or changed on a connection of its own.
        PooledConnection conn(*this);
        if (!conn)
            return false;
        CADORecordset rs(conn.db());
        if (!rs.Open(QStringLiteral("select * from systemconfig where KeyString = ?"), {item.GetKeyString()}))
            return false;
        rows = rs.GetRecordCount();
    }
    if (rows == 0)
        return AddSystemConfig(item);

    switch (mode) {
    case 1:
        return ExecuteSQL(QStringLiteral("update systemconfig set keyvalue1 = ? where keystring = ?"),
                          {item.GetKeyValue1(), item.GetKeyString()});
    case 2:
        return ExecuteSQL(QStringLiteral("update systemconfig set keyvalue2 = ? where keystring = ?"),
                          {item.GetKeyValue2(), item.GetKeyString()});
    case 3:
        return ExecuteSQL(QStringLiteral("update systemconfig set keyvalue3 = ? where keystring = ?"),
                          {item.GetKeyValue3(), item.GetKeyString()});
    case 9:
        return ExecuteSQL(QStringLiteral("update systemconfig set keyvalue1 = ?, keyvalue2 = ?, keyvalue3 = ?, "
                                         "description = ? where keystring = ?"),
                          {item.GetKeyValue1(), item.GetKeyValue2(), item.GetKeyValue3(), item.GetDescription(),
                           item.GetKeyString()});
    default:
        return ExecuteSQL(
            QStringLiteral("update systemconfig set keyvalue1 = ?, keyvalue2 = ?, keyvalue3 = ? where keystring = ?"),
            {item.GetKeyValue1(), item.GetKeyValue2(), item.GetKeyValue3(), item.GetKeyString()});
    }
}

bool CNomiDAL::GetOtherConfigs(QList<CSystemConfigItem>& items)
{
    items.clear();
    return readRows(*this, QStringLiteral("select * from systemconfig where keytype = ?"), {QStringLiteral("others")},
                    [&items](const CADORecordset& rs) {
                        CSystemConfigItem item;
                        readSystemConfigRow(rs, item);
                        items.append(item);
                    });
}
