#include "core/db/nomidal.h"

#include <algorithm>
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
    return m_dbState.load() == DBUnreachable ? Unreachable : NoFailure;
}

QString CNomiDAL::GetOutageReason() const
{
    return {};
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
        SetUnreachable(state == DBUnreachable);
        m_dbState.store(state);
    }
    if (state == DBUnreachable) {
        // (At the first use the getter's own line says it.)
        if (before == DBReachable)
            dbLog(QStringLiteral("CNomiDAL - the database does not answer: every use fails at once until it answers "
                                 "again."));
        wakeWorker(false);
    } else if (before == DBUnreachable) {
        dbLog(QStringLiteral("CNomiDAL - the database answers again."));
    }
    std::shared_ptr<const StateHook> hook;
    {
        std::lock_guard lock(m_hookMutex);
        hook = m_stateHook;
    }
    if (hook)
        (*hook)(before, state);
}

void CNomiDAL::OnConnectionLost(bool timedOut)
{
    NoteLinkLost();
    if (!timedOut)
        return;
    // A server that does not answer: the other connections would wait as
    // long, so none is used until the server answers again; the ones open
    // now are opened anew then.
    dbLog(QStringLiteral("CNomiDAL - a statement found no answer within %1 s.").arg(GetStatementTimeout()));
    setState(DBUnreachable);
    CloseFreeConnections();
}

int CNomiDAL::workerConnectBound() const
{
    const int login = GetLoginTimeout();
    const int statement = GetStatementTimeout();
    if (login <= 0)
        return statement;
    return statement > 0 ? std::min(login, statement) : login;
}

bool CNomiDAL::GetDBConnInfo(CADODBConnInfo*& connInfo, bool force)
{
    (void)force;
    connInfo = nullptr;
    if (m_dbState.load() == DBUnreachable) {
        wakeWorker(false);
        return false;
    }

    CADODBConnInfo* info = Allocate();
    if (!info) {
        // Marked unreachable meanwhile, or every connection stayed in use.
        if (m_dbState.load() != DBUnreachable)
            dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - no free connection."));
        return false;
    }
    return handOut(info, GetLoginTimeout(), connInfo);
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

bool CNomiDAL::handOut(CADODBConnInfo* info, int connectBound, CADODBConnInfo*& connInfo)
{
    CADODatabase* db = info->GetConn();
    // A connection that met an error or lay unused for a while is checked
    // first, and so is one opened before another connection of the pool
    // lost its link; when its link is gone (the server restarted, or
    // dropped the idle session) it is opened anew, so the caller's
    // statement does not fail for it. Any other connection is used as it
    // is: a round trip per statement is not spent on a check.
    if (db->IsOpen() && dueForCheck(info)) {
        const unsigned timeouts = db->GetTimeoutCount();
        if (!db->Execute(QStringLiteral("select now() as dbTime"))) {
            if (db->GetTimeoutCount() != timeouts) {
                // No answer: not a restart. Giving it back turns the state
                // unreachable (OnConnectionLost).
                dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - the database did not answer."));
                info->Disconnect();
                info->Release();
                return false;
            }
            info->Reconnect(connectBound);
        }
    }
    if (!db->IsOpen()) {
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB."));
        info->Disconnect();
        info->Release();
        setState(DBUnreachable);
        return false;
    }
    noteChecked(info);
    setState(DBReachable);
    m_answers.fetch_add(1);
    connInfo = info;
    return true;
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

bool CNomiDAL::reconnectOnWorker()
{
    // A free connection, also while the pool fails every other caller; all
    // in use: the next round.
    CADODBConnInfo* info = TryAllocate();
    if (!info)
        return false;
    CADODatabase* db = info->GetConn();
    bool answered = db->IsOpen() && db->Execute(QStringLiteral("select now() as dbTime"));
    if (!answered) {
        bool closing = false;
        {
            std::lock_guard lock(m_workerMutex);
            closing = m_closing;
        }
        if (!closing)
            answered = info->Reconnect(workerConnectBound());
    }
    if (answered)
        noteChecked(info);
    info->Release();
    if (!answered)
        return false;
    m_answers.fetch_add(1);
    setState(DBReachable);
    return true;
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
        // handOut gives the connection back itself when it fails.
        CADODBConnInfo* checked = nullptr;
        if (handOut(info, workerConnectBound(), checked)) {
            anyGood = true;
            checked->Release();
        }
    }
    if (anyGood || m_dbState.load() == DBUnreachable)
        return;
    // No open connection was free: open one that is.
    CADODBConnInfo* info = TryAllocate();
    if (!info)
        return;
    CADODBConnInfo* opened = nullptr;
    if (info->GetConn()->IsOpen()) {
        info->Release();
        return;
    }
    info->Reconnect(workerConnectBound());
    if (handOut(info, workerConnectBound(), opened))
        opened->Release();
}

QString CNomiDAL::LastError()
{
    return nomi::core::dal::lastError();
}

int CNomiDAL::LastFailure()
{
    return nomi::core::dal::lastFailure();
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
