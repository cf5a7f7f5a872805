// CNomiDAL readers of the lookup tables: ID-document kinds, PC classes, the
// cafés of the chain, member classes, rounding rule and terminals per room.

#include "core/db/nomidal.h"

#include "core/db/dalsupport.h"
#include "core/db/dblog.h"

using nomi::core::dal::PooledConnection;
using nomi::core::dal::readRows;
using nomi::core::dbLog;
using nomi::core::kLogOptionSql;

// Shared reader for lookup tables that have a name and an id column. The result is told from the
// list and not from readRows: an empty table and a query that could not run both give false with
// an empty list.
bool CNomiDAL::readIdNames(const QString& sql, QList<CIdNameInfo>& items)
{
    items.clear();
    readRows(*this, sql, {}, [&items](const CADORecordset& rs) {
        // A new item for each row, so a field that cannot be read does not keep the previous row's
        // value.
        CIdNameInfo item;
        rs.GetFieldValue("name", item.name);
        rs.GetFieldValue("id", item.id);
        items.append(item);
    });
    return !items.isEmpty();
}

bool CNomiDAL::GetIdTypes(QList<CIdNameInfo>& items)
{
    return readIdNames(QStringLiteral("select * from idtype"), items);
}

bool CNomiDAL::GetPCClasses(QList<CIdNameInfo>& items)
{
    return readIdNames(QStringLiteral("select * from pcclass"), items);
}

bool CNomiDAL::GetNetBarInfos(QList<CNetBarInfo>& items)
{
    // Emptied before the read, so a list used again never mixes old cafés with new ones, even when
    // the read fails.
    items.clear();
    readRows(*this, QStringLiteral("select * from netbarinfo"), {}, [&items](const CADORecordset& rs) {
        CNetBarInfo item;
        rs.GetFieldValue("netbarid", item.netbarid);
        rs.GetFieldValue("netBarCaption", item.netBarCaption);
        rs.GetFieldValue("netBarName", item.netBarName);
        rs.GetFieldValue("address", item.address);
        rs.GetFieldValue("manager", item.manager);
        rs.GetFieldValue("openDate", item.openDate);
        rs.GetFieldValue("parentNetBar", item.parentNetBar);
        rs.GetFieldValue("pcNum", item.pcNum);
        rs.GetFieldValue("tel", item.tel);
        rs.GetFieldValue("netBarType", item.netBarType);
        items.append(item);
    });
    return !items.isEmpty();
}

bool CNomiDAL::GetMemberClasses(QList<CMemberClassInfo>& items)
{
    items.clear();
    readRows(*this, QStringLiteral("select * from memberclass"), {}, [&items](const CADORecordset& rs) {
        CMemberClassInfo item;
        rs.GetFieldValue("classId", item.classId);
        rs.GetFieldValue("className", item.className);
        rs.GetFieldValue("costExpense", item.costExpense);
        rs.GetFieldValue("deposit", item.deposit);
        rs.GetFieldValue("isMember", item.isMember);
        items.append(item);
    });
    // False also for a table without rows; a caller cannot tell that from a failed read by the
    // result alone.
    return !items.isEmpty();
}

// Unlike the list readers above, this returns the result of readRows itself. roundType is 0 both
// for a café without a row and after a failed read, so check the result before using it.
bool CNomiDAL::GetRoundType(int netBarId, int& roundType)
{
    roundType = 0;
    const QString sql = QStringLiteral(
        "select netbarinfo.roundType, netbarinfo.netbarId from netbarinfo where netbarinfo.netbarId = ?");
    dbLog(QStringLiteral("GetRoundType:%1").arg(sql), kLogOptionSql);

    // The first row's rule; a café without a row rounds nothing. A read that
    // failed keeps its error and is never taken for "no rounding".
    bool first = true;
    return readRows(*this, sql, {netBarId}, [&](const CADORecordset& rs) {
        // Later rows are passed over: rows holding 2 and then 5 leave roundType at 2.
        if (first)
            rs.GetFieldValue("roundType", roundType);
        first = false;
    });
}

// machineCount is given no starting value here, so it counts only when the result is true. A class
// without terminals is a success with 0, since count(*) without grouping still yields one row.
bool CNomiDAL::GetRoomTermCount(int pcClass, int& machineCount)
{
    bool ok = false;
    PooledConnection conn(*this);
    if (conn) {
        CADORecordset rs(conn.db());
        if (rs.Open(QStringLiteral("select count(*) from sm_terminfo where pcClass = ?"), {pcClass})
            && rs.GetRecordCount() == 1)
            ok = rs.GetFieldValue(0, machineCount);
    }
    // No connection, a refused query and an unreadable count all end here, with the same log line.
    if (!ok)
        dbLog(QStringLiteral("读取包房的终端数量和终端信息失败!"));
    return ok;
}
