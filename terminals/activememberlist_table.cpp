// CActiveMemberList: its rows in the local table activemember (write,
// insert, delete, the policy text) and the start-up read of that table.

#include "terminals/activememberlist.h"

#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/util/helpers.h"
#include "platform/db/adorecordset.h"

using namespace nomi::terminals;
using nomi::core::FormatDateTime;
using nomi::core::IsDateTimeSet;

void CActiveMemberList::SaveRow(int memberId)
{
    m_worker->SaveRow(memberId);
}

void CActiveMemberList::InsertRow(int memberId)
{
    m_worker->InsertRow(memberId);
}

bool CActiveMemberList::WriteRowNow(RowWrite kind, int memberId)
{
    if (kind == RowWrite::Delete) {
        if (!DeleteDbRow(memberId))
            return false;
        std::lock_guard lock(m_rowLogMutex);
        m_loggedRows.remove(memberId);
        return true;
    }
    // The record as the map holds it now; a member who left meanwhile has
    // nothing to write.
    CActiveMember current;
    if (!FindByMemberId(memberId, current))
        return true;
    return kind == RowWrite::Save ? UpdateDbRow(current) : InsertDbRow(current);
}

void CActiveMemberList::LogRowWrite(const CActiveMember& m)
{
    // A row written again with the same payment and transaction (each pass
    // of the check writes the members it asked the center about) is not
    // logged again.
    {
        std::lock_guard lock(m_rowLogMutex);
        const QPair<int, int> shown(m.advancePayment, m.refNo);
        const auto it = m_loggedRows.constFind(m.memberId);
        if (it != m_loggedRows.constEnd() && *it == shown)
            return;
        if (m_loggedRows.size() >= 100000)
            m_loggedRows.clear();
        m_loggedRows.insert(m.memberId, shown);
    }
    writeLog(QString::asprintf("UpdateDbRow memberId=%d advancePayment=%d refNo=%d", m.memberId, m.advancePayment,
                               m.refNo));
}

namespace {

// A time not set is stored as none: a strict server (MySQL's default mode)
// refuses the zero date.
QVariant timeOrNone(const QDateTime& when)
{
    return IsDateTimeSet(when) ? QVariant(FormatDateTime(when)) : QVariant();
}

}  // namespace

bool CActiveMemberList::UpdateDbRow(const CActiveMember& m)
{
    const SqlParams values{m.lastRemainAmount,
                           m.amount,
                           m.termId,
                           m.pcClass,
                           timeOrNone(m.updateTime),
                           m.isActive,
                           m.status,
                           timeOrNone(m.activationTime),
                           timeOrNone(m.checkinTime),
                           m.advancePayment,
                           m.refNo,
                           m.creditProcess,
                           m.netId,
                           m.remark,
                           m.dynamicMaxAmount,
                           m.password,
                           m.roomMemberId,
                           m.memberId};
    LogRowWrite(m);
    const QString update = QStringLiteral(
        "update activemember set lastRemainAmount = ?, amount = ?, termId = ?, pcClass = ?, updatetime = ?, "
        "isActive = ?, status = ?, activationTime = ?, checkinTime = ?, advancePayment = ?, refNo = ?, "
        "creditProcess = ?, netId = ?, remark = ?, dynamicMaxAmount = ?, Password = ?, roomMemberId = ? "
        "where memberid = ?");
    // The free text (the credit's steps, the remark) fitted to its columns:
    // a member credited all day keeps his newest steps.
    static const QStringList kFitted{{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                     QStringLiteral("creditProcess"), {}, QStringLiteral("remark")};
    if (!dal()->ExecuteSQL(update, values, QStringLiteral("activemember"), kFitted))
        return false;
    if (m.memberId == 0)
        return true;

    // A member first seen through a terminal report has no row yet.
    CADODBConnInfo* info = nullptr;
    if (!dal()->GetDBConnInfo(info, true))
        return false;
    int rows = -1;
    {
        CADORecordset rs(info->GetConn());
        if (rs.Open(QStringLiteral("select count(*) from activemember where memberId = ?"), {m.memberId}))
            rs.GetFieldValue(0, rows);
    }
    info->Release();
    if (rows != 0)
        return rows > 0;
    return InsertDbRow(m) && dal()->ExecuteSQL(update, values, QStringLiteral("activemember"), kFitted);
}

bool CActiveMemberList::InsertDbRow(const CActiveMember& m)
{
    if (!dal()->ExecuteSQL(QStringLiteral("delete from activemember where netId = ?"), {m.netId}))
        return false;
    // Texts longer than their columns (a name of the terminal's report) are
    // cut to fit, as on a lax server; a strict one would refuse the row.
    return nomi::core::dal::insertRow(*dal(), "activemember",
                                      {{"memberId", m.memberId},
                                       {"netId", m.netId},
                                       {"lastRemainAmount", m.lastRemainAmount},
                                       {"advancePayment", m.advancePayment},
                                       {"creditProcess", m.creditProcess},
                                       {"name", m.GetDisplayName(false)},
                                       {"sex", m.sex},
                                       {"idType", m.idType},
                                       {"idNumber", m.idNumber},
                                       {"classId", m.userClassId},
                                       {"activationTime", timeOrNone(m.activationTime)},
                                       {"status", m.status},
                                       {"lastNetBarId", m.lastNetBarId},
                                       {"netBarId", m.netBarId},
                                       {"amount", m.amount},
                                       {"registerBT", m.registerBT},
                                       {"dynamicMaxAmount", m.dynamicMaxAmount},
                                       {"isLocal", m.isLocal},
                                       {"password", m.password},
                                       {"netIdAlias", m.netIdAlias},
                                       {"roomMemberId", m.roomMemberId}},
                                      "CActiveMemberList::InsertDbRow");
}

bool CActiveMemberList::DeleteDbRow(int memberId)
{
    return dal()->ExecuteSQL(QStringLiteral("delete from activemember where memberId = ? or memberId = 0"),
                             {memberId});
}

bool CActiveMemberList::ReadPolicyInfo(int memberId, QString& policyInfo, quint32* nextCheckinTime)
{
    CADODBConnInfo* info = nullptr;
    if (!dal()->GetDBConnInfo(info, true))
        return false;
    bool found = false;
    {
        CADORecordset rs(info->GetConn());
        if (rs.Open(QStringLiteral("select PolicyInfo, NextCheckInTime from activemember where memberId = ?"),
                    {memberId})
            && !rs.IsEOF()) {
            found = true;
            QString policy;
            if (rs.GetFieldValue("PolicyInfo", policy))
                policyInfo = policy;
            unsigned next = 0;
            if (nextCheckinTime && rs.GetFieldValue("NextCheckInTime", next))
                *nextCheckinTime = next;
        }
    }
    info->Release();
    return found;
}

// Every row of table activemember (to the end of the set), a local user
// with its own class; false when the table could not be read.
bool ReadActiveMemberTable(CNomiDAL& dal, QList<CActiveMember>& rows)
{
    rows.clear();
    CADODBConnInfo* info = nullptr;
    if (!dal.GetDBConnInfo(info, true))
        return false;
    bool ok = false;
    {
        CADORecordset rs(info->GetConn());
        ok = rs.Open(QStringLiteral("select a.*, m.classId as userClassId from activemember a "
                                    "left outer join member m on a.memberId = m.memberId where a.memberId <> 0"));
        for (; ok && !rs.IsEOF(); rs.MoveNext()) {
            CActiveMember m;
            int number = 0;
            unsigned unsignedNumber = 0;
            QString textValue;
            QDateTime time;
            auto readInt = [&](const char* column, int& field) {
                if (rs.GetFieldValue(column, number))
                    field = number;
            };
            auto readText = [&](const char* column, QString& field) {
                if (rs.GetFieldValue(column, textValue))
                    field = textValue;
            };
            auto readTime = [&](const char* column, QDateTime& field) {
                if (rs.GetFieldValue(column, time))
                    field = time;
            };
            readInt("memberId", m.memberId);
            readText("netId", m.netId);
            if (rs.GetFieldValue("userClassId", number))
                m.SetUserClassId(number);
            readText("name", m.name);
            readInt("sex", m.sex);
            readText("idNumber", m.idNumber);
            readInt("idType", m.idType);
            readInt("lastRemainAmount", m.lastRemainAmount);
            readInt("amount", m.amount);
            readInt("refNo", m.refNo);
            readInt("status", m.status);
            readTime("activationTime", m.activationTime);
            readTime("updateTime", m.updateTime);
            readTime("checkinTime", m.checkinTime);
            if (rs.GetFieldValue("nextCheckinTime", unsignedNumber))
                m.nextCheckinTime = unsignedNumber;
            m.isOnline = IsDateTimeSet(m.checkinTime) ? 1 : 0;
            if (rs.GetFieldValue("termId", textValue))
                m.SetTermId(textValue);
            readInt("pcClass", m.pcClass);
            readInt("isActive", m.isActive);
            readInt("payType", m.payType);
            readInt("advancePayment", m.advancePayment);
            readText("creditProcess", m.creditProcess);
            readInt("lastNetBarId", m.lastNetBarId);
            readText("Remark", m.remark);
            readInt("registerBT", m.registerBT);
            readInt("dynamicMaxAmount", m.dynamicMaxAmount);
            readInt("isLocal", m.isLocal);
            readText("password", m.password);
            readText("PolicyInfo", m.policyInfo);
            readInt("roomMemberId", m.roomMemberId);
            if (m.isLocal && rs.GetFieldValue("classId", number))
                m.SetUserClassId(number);
            rows << m;
        }
    }
    info->Release();
    return ok;
}

bool CActiveMemberList::LoadFromDb()
{
    RemoveAll();
    // A reload from the table reads every member's name again.
    ForgetMemberNames();
    QList<CActiveMember> loaded;
    if (!ReadActiveMemberTable(*dal(), loaded))
        return false;

    std::shared_ptr<IMemberCheckOps> ops = CheckOps();
    for (const CActiveMember& m : loaded) {
        // A local user still online after a restart: the center came back
        // while it was away, so the program is in recovery.
        if (m.isLocal && ops->LocalModeState() == 0)
            ops->SetLocalModeState(2);
        AddOrUpdate(m, false);
    }
    return true;
}
