#include "core/db/nomidal.h"

#include <memory>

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
    // A connect under way ends within the login time-out; the connections
    // it uses belong to the pool, which goes after this.
    std::lock_guard lock(m_connectorMutex);
    m_closing = true;
    if (m_connector.joinable())
        m_connector.join();
}

bool CNomiDAL::GetDBConnInfo(CADODBConnInfo*& connInfo, bool force)
{
    connInfo = nullptr;
    if (m_dbState.load() == DBUnreachable && !force)
        return false;

    CADODBConnInfo* info = Allocate();
    if (!info) {
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - no free connection."));
        return false;
    }
    return handOut(info, true, connInfo);
}

bool CNomiDAL::GetOpenDBConnInfo(CADODBConnInfo*& connInfo)
{
    connInfo = nullptr;
    CADODBConnInfo* info = m_dbState.load() == DBUnreachable ? nullptr : TryAllocateOpen();
    if (info && handOut(info, false, connInfo))
        return true;
    connectInBackground();
    return false;
}

bool CNomiDAL::handOut(CADODBConnInfo* info, bool mayConnect, CADODBConnInfo*& connInfo)
{
    CADODatabase* db = info->GetConn();
    // A connection that met an error or lay unused for a while is checked
    // first, and so is one opened before another connection of the pool
    // lost its link; when its link is gone (the server restarted, or
    // dropped the idle session) it is opened anew, so the caller's
    // statement does not fail for it. Any other connection is used as it
    // is: a round trip per statement is not spent on a check.
    const unsigned losses = m_linkLosses.load();
    bool behind = false;
    {
        std::lock_guard lock(m_checkedMutex);
        auto [it, added] = m_checkedAt.try_emplace(info, losses);
        behind = !added && it->second != losses;
        it->second = losses;
    }
    if (db->IsOpen() && (info->NeedsProbe() || behind) && !db->Execute(QStringLiteral("select now() as dbTime"))) {
        if (!mayConnect) {
            // Opened again by a caller that may wait; the state stays.
            info->Disconnect();
            info->Release();
            return false;
        }
        info->Reconnect();
    }
    if (!db->IsOpen()) {
        dbLog(QStringLiteral("CNomiDAL::GetDBConnInfo - Can't connect to DB."));
        info->Disconnect();
        info->Release();
        m_dbState.store(DBUnreachable);
        return false;
    }
    m_dbState.store(DBReachable);
    m_answers.fetch_add(1);
    connInfo = info;
    return true;
}

void CNomiDAL::connectInBackground()
{
    if (m_connecting.exchange(true))
        return;
    std::lock_guard lock(m_connectorMutex);
    if (m_closing) {
        m_connecting.store(false);
        return;
    }
    // The previous worker has finished its connect (m_connecting was
    // clear): joining it costs nothing.
    if (m_connector.joinable())
        m_connector.join();
    m_connector = std::thread([this] {
        CADODBConnInfo* info = nullptr;
        if (GetDBConnInfo(info, true))
            info->Release();
        m_connecting.store(false);
    });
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
