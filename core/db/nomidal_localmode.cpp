// CNomiDAL operations on the two tables of local mode: LocalConsume (stays
// of local users, with their check values) and CheckOutInfo (members
// checked out while the billing center could not be reached).

#include "core/db/nomidal.h"

#include <QFile>

#include "core/crypto/crypto.h"
#include "core/db/dalcontext.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/util/workfolder.h"

using nomi::core::dalContext;
using nomi::core::dbLog;
using nomi::core::kLogOptionSql;
using namespace nomi::core::dal;

// ---- CLocalConsumeInfo -----------------------------------------------------

CLocalConsumeInfo::CLocalConsumeInfo()
{
    const auto ctx = dalContext();
    NetbarId = ctx->GetNetBarId();
    SerialNo = ctx->GetNextLocalSerialNo();
}

void CLocalConsumeInfo::MakeCheckData()
{
    const QString text = SerialNum + Name + IdNumber + QString::number(CreditAmount)
                         + QString::number(ConsumeAmount) + QString::number(ReturnAmount) + CheckinTime
                         + CheckoutTime + TermId + Operator + dalContext()->GetNetBarPSK();
    CheckData = nomi::core::MD5Hex(text);
}

// ---- LocalConsume -----------------------------------------------------------

bool CNomiDAL::SaveLocalConsume(const CLocalConsumeInfo& info)
{
    PooledConnection conn(*this);
    if (!conn)
        return false;
    return saveRow(conn.db(), QStringLiteral("select * from LocalConsume where memberId = ?"), {info.MemberId}, {},
                   {{"SubmitTime", info.SubmitTime},
                    {"NetbarId", info.NetbarId},
                    {"RefNo", info.RefNo},
                    {"SerialNo", info.SerialNo},
                    {"SerialNum", info.SerialNum},
                    {"Name", info.Name},
                    {"IdNumber", info.IdNumber},
                    {"MemberId", info.MemberId},
                    {"CreditAmount", info.CreditAmount},
                    {"ConsumeAmount", info.ConsumeAmount},
                    {"ReturnAmount", info.ReturnAmount},
                    {"CheckinTime", info.CheckinTime},
                    {"CheckoutTime", info.CheckoutTime},
                    {"TermId", info.TermId},
                    {"Operator", info.Operator},
                    {"ClassId", info.ClassId},
                    {"PayType", info.PayType},
                    {"PCClass", info.PCClass},
                    {"dataStatus", info.DataStatus},
                    {"CheckData", info.CheckData}},
                   "CNomiDAL::SaveLocalConsume");
}

void CNomiDAL::GetLocalConsume(QList<CLocalConsumeInfo>& items)
{
    items.clear();
    readRows(*this, QStringLiteral("select * from LocalConsume"), {}, [&items](const CADORecordset& rs) {
        // A row read back keeps its own serial number: no new one is drawn.
        CLocalConsumeInfo r{CLocalConsumeInfo::NoDraw{}};
        QString stored;
        if (!rs.GetFieldValue("CheckData", stored))
            return;
        rs.GetFieldValue("SubmitTime", r.SubmitTime);
        rs.GetFieldValue("NetbarId", r.NetbarId);
        rs.GetFieldValue("RefNo", r.RefNo);
        rs.GetFieldValue("SerialNo", r.SerialNo);
        rs.GetFieldValue("SerialNum", r.SerialNum);
        rs.GetFieldValue("Name", r.Name);
        rs.GetFieldValue("IdNumber", r.IdNumber);
        rs.GetFieldValue("MemberId", r.MemberId);
        rs.GetFieldValue("CreditAmount", r.CreditAmount);
        rs.GetFieldValue("ConsumeAmount", r.ConsumeAmount);
        rs.GetFieldValue("ReturnAmount", r.ReturnAmount);
        rs.GetFieldValue("CheckinTime", r.CheckinTime);
        rs.GetFieldValue("CheckoutTime", r.CheckoutTime);
        rs.GetFieldValue("TermId", r.TermId);
        rs.GetFieldValue("TimeConsume", r.TimeConsume);
        rs.GetFieldValue("Operator", r.Operator);
        rs.GetFieldValue("ClassId", r.ClassId);
        rs.GetFieldValue("PayType", r.PayType);
        rs.GetFieldValue("PCClass", r.PCClass);
        // The record keeps the value computed from what was read; a row
        // changed behind the program's back no longer matches it.
        r.MakeCheckData();
        r.DataStatus = r.CheckData.compare(stored, Qt::CaseInsensitive) == 0 ? 0 : 1;
        items << r;
    });
}

bool CNomiDAL::DeleteLocalConsume(int memberId)
{
    return ExecuteSQL(QStringLiteral("delete from LocalConsume where memberId = ?"), {memberId});
}

// ---- CheckOutInfo -------------------------------------------------------------

bool CNomiDAL::AddCheckOutInfo(const CCheckOutInfo& info)
{
    const QString sql = QStringLiteral("select * from CheckOutInfo where memberId = ?");
    logSql("AddCheckOutInfo", sql);
    PooledConnection conn(*this);
    if (!conn)
        return false;
    {
        CADORecordset rs(conn.db());
        if (!rs.Open(sql, {info.MemberId}))
            return false;
        if (!rs.IsEOF()) {
            if (!rs.Delete()) {
                dbLog(QStringLiteral("CheckOutInfo表中有重复记录，删除失败"));
                return false;
            }
            if (!rs.Update()) {
                dbLog(QStringLiteral("CheckOutInfo表中有重复记录，删除更新失败"));
                return false;
            }
        }
    }
    return insertRow(conn.db(), "CheckOutInfo",
                     {{"checkOutTime", info.checkOutTime},
                      {"SerialNum", info.SerialNum},
                      {"MemberId", info.MemberId},
                      {"ClassId", info.ClassId},
                      {"BalanceMoney", info.BalanceMoney},
                      {"classState", info.classState},
                      {"ClassName", info.ClassName},
                      {"TerminalId", info.TerminalId},
                      {"GuarantyMoney", info.GuarantyMoney},
                      {"UserName", info.UserName},
                      {"PersonalId", info.PersonalId},
                      {"returnState", info.returnState}},
                     "CNomiDAL::AddCheckOutInfo");
}

bool CNomiDAL::GetCheckOutInfo(QList<CCheckOutInfo>& items)
{
    items.clear();
    const QString sql = QStringLiteral("select * from CheckOutInfo order by CheckOutInfo.SerialNum desc");
    logSql("GetCheckOutInfo", sql);
    const bool read = readRows(*this, sql, {}, [&items](const CADORecordset& rs) {
        CCheckOutInfo r;
        rs.GetFieldValue("checkOutTime", r.checkOutTime);
        rs.GetFieldValue("SerialNum", r.SerialNum);
        rs.GetFieldValue("ClassName", r.ClassName);
        rs.GetFieldValue("TerminalId", r.TerminalId);
        rs.GetFieldValue("UserName", r.UserName);
        rs.GetFieldValue("PersonalId", r.PersonalId);
        rs.GetFieldValue("MemberId", r.MemberId);
        rs.GetFieldValue("ClassId", r.ClassId);
        rs.GetFieldValue("BalanceMoney", r.BalanceMoney);
        rs.GetFieldValue("classState", r.classState);
        rs.GetFieldValue("GuarantyMoney", r.GuarantyMoney);
        rs.GetFieldValue("returnState", r.returnState);
        items << r;
    });
    if (!read)
        return false;
    dbLog(QStringLiteral("GetCheckOutInfoEnd"), kLogOptionSql);
    return !items.isEmpty();
}

bool CNomiDAL::UpdateLastUserInfo(const QString& serialNum, int returnState)
{
    const QString sql = QStringLiteral("update CheckOutInfo set returnState = ? where SerialNum = ?");
    logSql("UpdateLastUserInfo", sql);
    return ExecuteSQL(sql, {returnState, serialNum});
}

bool CNomiDAL::ClearCheckOutInfo()
{
    const QString uploadInfo = nomi::core::workPath(QStringLiteral("NomiConfig/UploadInfo.dat"));
    if (QFile::exists(uploadInfo))
        QFile::remove(uploadInfo);
    return ExecuteSQL(QStringLiteral("TRUNCATE CheckOutInfo"));
}
