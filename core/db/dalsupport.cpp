#include "core/db/dalsupport.h"

#include <QStringList>

#include "core/db/accountrecords.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"

namespace nomi::core::dal {

namespace {

thread_local QString t_lastError;

// Logs "<who> - <error>" and keeps the error for lastError().
void logError(const char* who, const QString& error)
{
    t_lastError = error;
    dbLog(QStringLiteral("%1 - %2").arg(QLatin1String(who), error));
}

}  // namespace

QString lastError()
{
    return t_lastError;
}

PooledConnection::PooledConnection(CNomiDAL& dal)
{
    if (!dal.GetDBConnInfo(m_info, true))
        t_lastError = QStringLiteral("no database connection");
}

void PooledConnection::release()
{
    if (m_info) {
        // A transaction left open would otherwise pass to the next user.
        if (CADODatabase* db = m_info->GetConn(); db && db->InTransaction())
            db->RollbackTrans();
        m_info->Release();
        m_info = nullptr;
    }
}

Transaction::Transaction(CADODatabase* db, const char* who)
    : m_db(db), m_who(who)
{
    m_active = m_db && m_db->BeginTrans();
    if (!m_active && m_db)
        logError(m_who, m_db->GetErrorDescription());
}

Transaction::~Transaction()
{
    if (m_active)
        m_db->RollbackTrans();
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_db->CommitTrans())
        return true;
    logError(m_who, m_db->GetErrorDescription());
    return false;
}

void setFields(CADORecordset& rs, const Fields& fields)
{
    for (const Field& f : fields) {
        if (f.value.typeId() == QMetaType::Int)
            rs.SetFieldValue(f.name, f.value.toInt());
        else
            rs.SetFieldValue(f.name, f.value.toString());
    }
}

bool insertRow(CADODatabase* db, const char* table, const Fields& fields, const char* who, const char* logTag)
{
    QStringList names;
    QStringList marks;
    SqlParams params;
    for (const Field& f : fields) {
        names << QLatin1String(f.name);
        marks << QStringLiteral("?");
        params << f.value;
    }
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3)")
                            .arg(QLatin1String(table), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")));
    if (logTag)
        logSql(logTag, sql);
    return execute(db, sql, params, who);
}

bool insertRow(CNomiDAL& dal, const char* table, const Fields& fields, const char* who, const char* logTag)
{
    PooledConnection conn(dal);
    return conn && insertRow(conn.db(), table, fields, who, logTag);
}

bool readRows(CADODatabase* db, const QString& sql, const SqlParams& params, const RowReader& row)
{
    CADORecordset rs(db);
    if (!rs.Open(sql, params))
        return false;
    for (; !rs.IsEOF(); rs.MoveNext())
        row(rs);
    return true;
}

bool readRows(CNomiDAL& dal, const QString& sql, const SqlParams& params, const RowReader& row)
{
    PooledConnection conn(dal);
    return conn && readRows(conn.db(), sql, params, row);
}

bool readInt(CADODatabase* db, const QString& sql, const SqlParams& params, int& value)
{
    value = 0;
    CADORecordset rs(db);
    if (!rs.Open(sql, params) || (!rs.IsEOF() && !rs.GetFieldValue(0, value))) {
        t_lastError = db->GetErrorDescription();
        return false;
    }
    return true;
}

bool insertRowUnlessStored(CADODatabase* db, const QString& countSql, const SqlParams& key, const char* table,
                           const Fields& fields, const char* who)
{
    int stored = 0;
    if (!readInt(db, countSql, key, stored)) {
        logError(who, t_lastError);
        return false;
    }
    return stored > 0 || insertRow(db, table, fields, who);
}

Fields returnedFields(const CReturnedInfo& info)
{
    return {{"returnDate", info.returnDate},
            {"netBarId", info.netBarId},
            {"refNo", info.refNo},
            {"serialNo", info.serialNo},
            {"memberId", info.memberId},
            {"CardId", info.CardId},
            {"deposit", info.deposit},
            {"operator", info.operatorName},
            {"CashRegisterID", info.CashRegisterID},
            {"costExpense", info.costExpense},
            {"classId", info.classId},
            {"returnAmount", info.returnAmount},
            {"roundAmount", info.roundAmount}};
}

void readSystemConfigRow(const CADORecordset& rs, CSystemConfigItem& item)
{
    int number = 0;
    QString text;
    if (rs.GetFieldValue("KeyID", number))
        item.SetKeyID(number);
    if (rs.GetFieldValue("KeyValue1", number))
        item.SetKeyValue1(number);
    if (rs.GetFieldValue("KeyValue2", number))
        item.SetKeyValue2(number);
    if (rs.GetFieldValue("KeyValue3", text))
        item.SetKeyValue3(text);
    if (rs.GetFieldValue("KeyType", text))
        item.SetKeyType(text);
    if (rs.GetFieldValue("KeyString", text))
        item.SetKeyString(text);
    if (rs.GetFieldValue("KeyName", text))
        item.SetKeyName(text);
    if (rs.GetFieldValue("Description", text))
        item.SetDescription(text);
}

bool saveRow(CADODatabase* db, const QString& select, const SqlParams& key, const Fields& keyFields,
             const Fields& fields, const char* who, bool* opened)
{
    if (opened)
        *opened = false;
    CADORecordset rs(db);
    if (!rs.Open(select, key)) {
        logError(who, db->GetErrorDescription());
        return false;
    }
    if (opened)
        *opened = true;
    if (rs.IsEOF()) {
        rs.AddNew();
        setFields(rs, keyFields);
    } else {
        rs.Edit();
    }
    setFields(rs, fields);
    const bool stored = rs.Update();
    if (!stored)
        logError(who, db->GetErrorDescription());
    rs.Close();
    return stored;
}

bool execute(CADODatabase* db, const QString& sql, const SqlParams& params, const char* who)
{
    if (db->Execute(sql, params))
        return true;
    logError(who, db->GetErrorDescription());
    return false;
}

void logSql(const char* tag, const QString& sql)
{
    dbLog(QStringLiteral("%1:%2").arg(QLatin1String(tag), sql), kLogOptionSql);
}

}  // namespace nomi::core::dal
