#include "core/db/nomidal.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/db/actiondeadline.h"
#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/leftschemachanges.h"

using nomi::core::dal::PooledConnection;
using nomi::core::db::ActionScope;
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

CNomiDAL::CNomiDAL(const QString& connectionString, unsigned count)
    : CADODBConnPool(count, connectionString), m_keeper(*this)
{
}

CNomiDAL::~CNomiDAL()
{
    // The retries of the schema changes left at start-up end first (their
    // connections are their own).
    {
        std::lock_guard lock(m_leftChangesMutex);
        m_leftChanges.reset();
    }
    // The worker uses the pool's connections: it ends before the pool goes.
    m_keeper.Stop();
}

void CNomiDAL::RetryLeftChange(const QString& sql, const QString& what, std::chrono::seconds lockWait)
{
    std::lock_guard lock(m_leftChangesMutex);
    if (!m_leftChanges)
        m_leftChanges = std::make_unique<CLeftSchemaChanges>(*this, m_leftChangeInterval);
    m_leftChanges->Add(sql, what, lockWait);
}

QStringList CNomiDAL::LeftChanges() const
{
    std::lock_guard lock(m_leftChangesMutex);
    return m_leftChanges ? m_leftChanges->Pending() : QStringList();
}

std::shared_ptr<CNomiDAL> CNomiDAL::NewLongReadDAL(std::chrono::seconds statementTimeout) const
{
    auto dal = std::make_shared<CNomiDAL>(GetConnectionString(), 1);
    // Its connection may be held for a long work (the schema update's):
    // each statement has its bound, not the deadline of the action that
    // took the connection.
    dal->m_keeper.SetCarriesActionDeadline(false);
    dal->SetLoginTimeout(GetLoginTimeout());
    dal->SetStatementTimeout(int(std::max<std::chrono::seconds::rep>(1, statementTimeout.count())));
    // Its sessions wait for another session's row lock no longer than the
    // program's: a long read or the update never holds a row's turn for
    // longer than a cashier's action waits for it.
    dal->SetRowLockWait(GetRowLockWait());
    return dal;
}

int CNomiDAL::GetOutageKind() const
{
    return m_keeper.GetOutageKind();
}

QString CNomiDAL::GetOutageReason() const
{
    return m_keeper.GetOutageReason();
}

void CNomiDAL::SetStateHook(StateHook hook)
{
    m_keeper.SetStateHook(std::move(hook));
}

void CNomiDAL::SetReconnectInterval(std::chrono::milliseconds interval)
{
    m_keeper.SetReconnectInterval(interval);
}

void CNomiDAL::OnConnectionLost(bool timedOut)
{
    m_keeper.OnConnectionLost(timedOut);
}

void CNomiDAL::OnOpenConnectionWanted()
{
    m_keeper.OnOpenConnectionWanted();
}

bool CNomiDAL::GetDBConnInfo(CADODBConnInfo*& connInfo, bool force)
{
    (void)force;
    return m_keeper.Take(connInfo);
}

bool CNomiDAL::GetOpenDBConnInfo(CADODBConnInfo*& connInfo)
{
    return m_keeper.TakeOpen(connInfo);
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

bool CNomiDAL::LastOutcomeUnknown()
{
    return nomi::core::dal::lastOutcomeUnknown();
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

bool CNomiDAL::ExecuteSQL(const QString& sql, const SqlParams& params, const QString& table,
                          const QStringList& columns)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    SqlParams fitted = params;
    return nomi::core::dal::fitToColumns(conn.db(), table, columns, fitted, "CNomiDAL::ExecuteSQL")
           && nomi::core::dal::execute(conn.db(), sql, fitted, "CNomiDAL::ExecuteSQL");
}

bool CNomiDAL::GetSystemConfig(CSystemConfigItem& item)
{
    const QString key = item.GetKeyString();
    item.Clear();

    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(QStringLiteral("select * from systemconfig where KeyString = ?"), {key})) {
        nomi::core::dal::noteReadError(conn.db());
        return false;
    }
    if (rs.IsEOF())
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
    if (!rs.Open(QStringLiteral("select max(keyId) + 1 from systemconfig"))) {
        nomi::core::dal::noteReadError(conn.db());
        return false;
    }
    // No rows: max() is NULL, false with no error kept.
    return rs.GetFieldValue(0, nextId);
}

bool CNomiDAL::AddSystemConfig(CSystemConfigItem& item)
{
    // The read of the next id and the insert are one action.
    const ActionScope action;
    int keyId = 0;
    ClearLastError();
    if (!GetNextSystemConfigId(keyId)) {
        // An empty table starts at 0; a failed read writes nothing (the
        // row would take an id that may be taken).
        if (!LastError().isEmpty())
            return false;
        keyId = 0;
    }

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
    // The read and the write are one action.
    const ActionScope action;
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
