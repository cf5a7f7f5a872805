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
    if (kind == RowWrite::Save)
        return UpdateDbRow(current);
    const std::optional<StoredMoney> known = BeginRowWrite(memberId);
    const bool inserted = InsertDbRow(current);
    const StoredMoney written = MoneyOf(current);
    EndRowWrite(memberId, known, inserted ? &written : nullptr, false, false);
    return inserted;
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
    // The money the desks add to (the payment taken, the credit steps) goes
    // in as this desk's change since it last knew the row, on top of what
    // the row holds: a credit another desk wrote meanwhile stays. So does
    // the balance where the desks make it (a local user's, or anyone's in
    // local mode); a center member's balance is the center's figure, and
    // is written as the list has it. Without knowledge of the row the
    // list's figures are written.
    const std::optional<StoredMoney> known = BeginRowWrite(m.memberId);
    const bool asChange = known.has_value() && m.memberId != 0;
    const bool balanceAsChange = asChange && IsDeskMoney(m);
    const bool processGrows = asChange && m.creditProcess.startsWith(known->creditProcess);
    // The free text (the credit's steps, the remark) fitted to its columns:
    // a member credited all day keeps his newest steps.
    static const QStringList kFitted{{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                                     QStringLiteral("creditProcess"), {}, QStringLiteral("remark")};
    const auto writeOnce = [&](bool change, bool appendSteps) {
        const bool balance = change && balanceAsChange;
        const bool process = change && processGrows && appendSteps;
        const SqlParams values{balance ? QVariant(m.lastRemainAmount - known->lastRemainAmount) : QVariant(m.lastRemainAmount),
                               m.amount,
                               m.termId,
                               m.pcClass,
                               timeOrNone(m.updateTime),
                               m.isActive,
                               m.status,
                               timeOrNone(m.activationTime),
                               timeOrNone(m.checkinTime),
                               change ? QVariant(m.advancePayment - known->advancePayment) : QVariant(m.advancePayment),
                               m.refNo,
                               process ? m.creditProcess.mid(known->creditProcess.size()) : m.creditProcess,
                               m.netId,
                               m.remark,
                               m.dynamicMaxAmount,
                               m.password,
                               m.roomMemberId,
                               m.memberId};
        const QString update = QStringLiteral(
            "update activemember set lastRemainAmount = %1, amount = ?, termId = ?, pcClass = ?, updatetime = ?, "
            "isActive = ?, status = ?, activationTime = ?, checkinTime = ?, advancePayment = %2, refNo = ?, "
            "creditProcess = %3, netId = ?, remark = ?, dynamicMaxAmount = ?, Password = ?, roomMemberId = ? "
            "where memberid = ?")
                                   .arg(balance ? QStringLiteral("lastRemainAmount + ?") : QStringLiteral("?"),
                                        change ? QStringLiteral("advancePayment + ?") : QStringLiteral("?"),
                                        process ? QStringLiteral("concat(ifnull(creditProcess, ''), ?)")
                                                : QStringLiteral("?"));
        return dal()->ExecuteSQL(update, values, QStringLiteral("activemember"), kFitted);
    };
    const auto write = [&](bool change) {
        if (writeOnce(change, true))
            return true;
        // Steps appended to a row another desk has filled meanwhile can be
        // longer than the column: the steps as this desk has them, fitted,
        // are written in their place rather than refusing the write.
        if (!(change && processGrows) || nomi::core::dal::lastFailure() != CNomiDAL::PermanentFailure)
            return false;
        writeLog(QString::asprintf("UpdateDbRow memberId=%d: the appended credit steps do not fit, "
                                   "written as this desk has them", m.memberId));
        return writeOnce(change, false);
    };
    const StoredMoney written = MoneyOf(m);
    const auto ended = [&](bool ok, bool change) {
        EndRowWrite(m.memberId, known, ok ? &written : nullptr, change, change && balanceAsChange);
        return ok;
    };
    LogRowWrite(m);
    if (!write(asChange))
        return ended(false, asChange);
    if (m.memberId == 0)
        return ended(true, asChange);

    // A member first seen through a terminal report has no row yet.
    CADODBConnInfo* info = nullptr;
    if (!dal()->GetDBConnInfo(info, true))
        return ended(false, asChange);
    int rows = -1;
    {
        CADORecordset rs(info->GetConn());
        if (rs.Open(QStringLiteral("select count(*) from activemember where memberId = ?"), {m.memberId}))
            rs.GetFieldValue(0, rows);
    }
    info->Release();
    if (rows != 0)
        return ended(rows > 0, asChange);
    return ended(InsertDbRow(m) && write(false), false);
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
bool ReadActiveMemberTable(CNomiDAL& dal, QList<CActiveMember>& rows, int memberId)
{
    rows.clear();
    CADODBConnInfo* info = nullptr;
    if (!dal.GetDBConnInfo(info, true))
        return false;
    bool ok = false;
    {
        CADORecordset rs(info->GetConn());
        const QString sql = QStringLiteral("select a.*, m.classId as userClassId from activemember a "
                                           "left outer join member m on a.memberId = m.memberId where a.memberId <> 0");
        ok = memberId == 0 ? rs.Open(sql) : rs.Open(sql + QStringLiteral(" and a.memberId = ?"), {memberId});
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
        std::lock_guard lock(m_lock);
        m_stored.insert(m.memberId, MoneyOf(m));
    }
    return true;
}
