// CActiveMemberList: its rows in the local table activemember (write,
// insert, delete, the policy text) and the start-up read of that table.

#include "terminals/activememberlist.h"

#include "core/db/columnfit.h"
#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "core/util/helpers.h"
#include "platform/db/adorecordset.h"

#include <QUuid>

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
        // The row is gone whole: an earlier write of it no longer counts.
        {
            std::lock_guard lock(m_lock);
            m_unsettledInserts.remove(memberId);
        }
        ForgetUnsettled(memberId);
        RemoveSettledKeys();
        std::lock_guard lock(m_rowLogMutex);
        m_loggedRows.remove(memberId);
        return true;
    }
    // The record as the map holds it now (and whether its balance is a
    // terminal's report, as it was stored); a member who left meanwhile
    // has nothing to write.
    CActiveMember current;
    quint64 report = 0;
    {
        std::lock_guard lock(m_lock);
        if (!FindByMemberId(memberId, current))
            return true;
        report = m_reportedBalance.value(memberId);
    }
    if (kind == RowWrite::Save)
        return UpdateDbRow(current, report);
    bool landed = false;
    if (!SettleInsert(memberId, current.netId, &landed))
        return false;
    if (landed) {
        // The row is there, with the earlier insert's figures: the list's
        // record is written on it as a save, so that a change another desk
        // made on it meanwhile stays.
        ForgetUnsettled(memberId);
        return UpdateDbRow(current, report);
    }
    const std::optional<StoredMoney> known = BeginRowWrite(memberId);
    bool insertSent = false;
    const bool inserted = InsertDbRow(current, &insertSent);
    const StoredMoney written = MoneyOf(current);
    EndRowWrite(memberId, known, inserted ? &written : nullptr, false, false);
    if (!inserted && TakeStayOver(memberId)) {
        // His stay was closed at another desk: he leaves this list, and
        // the row of whoever is there now stays.
        DropListed(memberId);
        return true;
    }
    if (!inserted && insertSent)
        NoteLostInsert(memberId, written);
    if (inserted) {
        // The row is the list's figures now.
        EndReportedBalance(memberId, report);
        ForgetUnsettled(memberId);
        RemoveSettledKeys();
    }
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
    return UpdateDbRow(m, ReportedBalance(m.memberId));
}

namespace {

// The money columns of a write of a member's row: each a figure, or none
// (left as the row holds it).
struct RowMoney {
    std::optional<int> balance;
    std::optional<int> payment;
    std::optional<QString> process;
};

// The update of a member's row with every value bound, and the columns of
// its values whose free text is fitted (the credit's steps, the remark: a
// member credited all day keeps his newest steps).
struct RowUpdate {
    QString sql;
    SqlParams values;
    QStringList fitted;
};

RowUpdate rowUpdate(const CActiveMember& m, const RowMoney& money)
{
    RowUpdate u;
    QStringList sets;
    const auto set = [&](const char* column, const QVariant& value, const QString& fitted = QString()) {
        sets << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        u.values << value;
        u.fitted << fitted;
    };
    const auto leave = [&](const char* column) { sets << QStringLiteral("%1 = %1").arg(QLatin1String(column)); };
    if (money.balance)
        set("lastRemainAmount", *money.balance);
    else
        leave("lastRemainAmount");
    set("amount", m.amount);
    set("termId", m.termId);
    set("pcClass", m.pcClass);
    set("updatetime", timeOrNone(m.updateTime));
    set("isActive", m.isActive);
    set("status", m.status);
    set("activationTime", timeOrNone(m.activationTime));
    set("checkinTime", timeOrNone(m.checkinTime));
    if (money.payment)
        set("advancePayment", *money.payment);
    else
        leave("advancePayment");
    set("refNo", m.refNo);
    if (money.process)
        set("creditProcess", *money.process, QStringLiteral("creditProcess"));
    else
        leave("creditProcess");
    set("netId", m.netId);
    set("remark", m.remark, QStringLiteral("remark"));
    set("dynamicMaxAmount", m.dynamicMaxAmount);
    set("Password", m.password);
    set("roomMemberId", m.roomMemberId);
    u.sql = QStringLiteral("update activemember set %1 where memberid = ?").arg(sets.join(QStringLiteral(", ")));
    u.values << m.memberId;
    u.fitted << QString();
    return u;
}

// A once-only key of a write of a member's money (pendingrowsdone.rowKey,
// 40 characters at most).
QString newMoneyKey()
{
    return QStringLiteral("am-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

bool CActiveMemberList::UpdateDbRow(const CActiveMember& m, quint64 report)
{
    // A center member's balance is the center's figure, a terminal's
    // reported balance the terminal's: both are written as the list has
    // them. The money the desks make (the payment taken, the credit steps,
    // a local user's or anyone's balance in local mode) is this desk's
    // change since it last knew the row, written on top of what the row
    // holds, so that a change another desk wrote meanwhile stays: under the
    // member's turn, with a once-only key (WriteMoneyUnderTurn). A write
    // that changes none of that money, or one without knowledge of the row,
    // writes the list's figures, which a second run writes alike.
    // An insert of the row whose answer was lost: found, what the desk
    // knows of the row is what it wrote.
    bool insertLanded = false;
    if (m.memberId != 0 && !SettleInsert(m.memberId, m.netId, &insertLanded))
        return false;
    std::optional<StoredMoney> known = BeginRowWrite(m.memberId);
    const bool balanceFigure = report != 0;
    bool unsettled = false;
    {
        std::lock_guard lock(m_lock);
        unsettled = m_unsettled.contains(m.memberId);
    }
    const StoredMoney written = MoneyOf(m);
    const auto ended = [&](bool ok, bool change, bool balanceAsChange) {
        EndRowWrite(m.memberId, known, ok ? &written : nullptr, change, balanceAsChange);
        if (ok) {
            EndReportedBalance(m.memberId, report);
            RemoveSettledKeys();
        }
        return ok;
    };
    // The list's figures; with knowledge of the row, the desks' money is
    // left as the row holds it (unchanged here: a change goes the keyed
    // way), so that another desk's change stays.
    const bool balanceAsChange = known.has_value() && IsDeskMoney(m) && !balanceFigure;
    const auto plainWrite = [&](bool figures) {
        RowMoney money{m.lastRemainAmount, m.advancePayment, m.creditProcess};
        if (!figures && known) {
            money.payment.reset();
            if (balanceAsChange)
                money.balance.reset();
            if (m.creditProcess.startsWith(known->creditProcess))
                money.process.reset();
        }
        const RowUpdate u = rowUpdate(m, money);
        return dal()->ExecuteSQL(u.sql, u.values, QStringLiteral("activemember"), u.fitted);
    };
    LogRowWrite(m);

    if (m.memberId != 0 && (unsettled || (known && ChangesDeskMoney(m, *known, balanceFigure)))) {
        bool missing = false;
        MoneyWrite how;
        if (WriteMoneyUnderTurn(m, known, balanceFigure, &missing, &how))
            return ended(true, how.asChange, how.balanceAsChange);
        if (!missing)
            return ended(false, how.asChange, how.balanceAsChange);
        // The row has gone meanwhile (another desk checked the member out):
        // made again from the list's record, below.
        ForgetUnsettled(m.memberId);
    } else {
        const bool asChange = known.has_value();
        if (!plainWrite(false))
            return ended(false, asChange, balanceAsChange);
        if (m.memberId == 0)
            return ended(true, asChange, balanceAsChange);
        // A member first seen through a terminal report has no row yet.
        CADODBConnInfo* info = nullptr;
        if (!dal()->GetDBConnInfo(info, true))
            return ended(false, false, false);
        int rows = -1;
        {
            CADORecordset rs(info->GetConn());
            if (rs.Open(QStringLiteral("select count(*) from activemember where memberId = ?"), {m.memberId}))
                rs.GetFieldValue(0, rows);
        }
        info->Release();
        if (rows != 0)
            return ended(rows > 0, asChange, balanceAsChange);
    }
    bool insertSent = false;
    if (!InsertDbRow(m, &insertSent)) {
        if (insertSent)
            NoteLostInsert(m.memberId, written);
        ended(false, false, false);
        // His stay was closed at another desk meanwhile: he leaves this
        // list, and the row of whoever is there now stays.
        if (TakeStayOver(m.memberId)) {
            DropListed(m.memberId);
            return true;
        }
        return false;
    }
    return ended(plainWrite(true), false, false);
}

bool CActiveMemberList::ChangesDeskMoney(const CActiveMember& m, const StoredMoney& known, bool balanceFigure)
{
    const bool balanceAsChange = IsDeskMoney(m) && !balanceFigure;
    return m.advancePayment != known.advancePayment
           || (balanceAsChange && m.lastRemainAmount != known.lastRemainAmount)
           || (m.creditProcess.size() > known.creditProcess.size() && m.creditProcess.startsWith(known.creditProcess));
}

bool CActiveMemberList::WriteMoneyUnderTurn(const CActiveMember& m, std::optional<StoredMoney>& known,
                                            bool balanceFigure, bool* missing, MoneyWrite* how)
{
    using namespace nomi::core::dal;
    const char* who = "CActiveMemberList::UpdateDbRow";
    const int memberId = m.memberId;
    PooledConnection conn(*dal());
    if (!conn)
        return false;
    // Whether the row is there, by a plain read: a locking read of a row
    // that is not there would lock the gap where it would go.
    int rows = 0;
    if (!readInt(conn.db(), QStringLiteral("select count(*) from activemember where memberId = ?"), {memberId}, rows))
        return false;
    if (rows == 0) {
        *missing = true;
        return false;
    }
    Transaction tx(conn.db(), who);
    if (!tx)
        return false;
    // The member's turn: his row locked until the transaction ends, its
    // money read as it is now (a write of another desk, or this desk's own
    // whose answer was lost, has ended by then).
    bool found = false;
    StoredMoney row;
    if (!readRows(conn.db(),
                  QStringLiteral("select advancePayment, lastRemainAmount, creditProcess from activemember "
                                 "where memberId = ? for update"),
                  {memberId}, [&](const CADORecordset& rs) {
                      if (found)
                          return;
                      found = true;
                      rs.GetFieldValue("advancePayment", row.advancePayment);
                      rs.GetFieldValue("lastRemainAmount", row.lastRemainAmount);
                      rs.GetFieldValue("creditProcess", row.creditProcess);
                  }))
        return false;
    if (!found) {
        *missing = true;
        return false;
    }

    // An earlier write of this desk whose answer was lost: its key, read
    // under the turn, says whether its change is in the row.
    std::optional<UnsettledWrite> earlier;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_unsettled.constFind(memberId);
        if (it != m_unsettled.constEnd())
            earlier = *it;
    }
    if (earlier) {
        int done = 0;
        if (!readInt(conn.db(), QStringLiteral("select count(*) from pendingrowsdone where rowKey = ?"),
                     {earlier->key}, done))
            return false;
        {
            std::lock_guard lock(m_lock);
            const auto it = m_unsettled.find(memberId);
            if (it != m_unsettled.end() && it->key == earlier->key)
                m_unsettled.erase(it);
            if (done > 0) {
                TakeWrittenLocked(memberId, earlier->known, earlier->written, true, earlier->balanceAsChange);
                m_settledKeys << earlier->key;
            }
            ++m_moneyGeneration[memberId];
        }
        // What this write knew of the row holds the earlier change too.
        if (done > 0 && known)
            AddWritten(*known, earlier->known, earlier->written, true, earlier->balanceAsChange);
        writeLog(QString::asprintf("UpdateDbRow memberId=%d: the earlier write whose answer was lost %s", memberId,
                                   done > 0 ? "is in the row" : "did not land, and is written now"));
    }

    const bool asChange = known.has_value();
    const bool balanceAsChange = asChange && IsDeskMoney(m) && !balanceFigure;
    const bool processGrows = asChange && m.creditProcess.startsWith(known->creditProcess);
    how->asChange = asChange;
    how->balanceAsChange = balanceAsChange;
    const bool change = asChange && ChangesDeskMoney(m, *known, balanceFigure);
    const int payment = asChange ? row.advancePayment + (m.advancePayment - known->advancePayment) : m.advancePayment;
    const int balance =
        balanceAsChange ? row.lastRemainAmount + (m.lastRemainAmount - known->lastRemainAmount) : m.lastRemainAmount;
    const QString process =
        processGrows ? row.creditProcess + m.creditProcess.mid(known->creditProcess.size()) : m.creditProcess;
    RowUpdate u = rowUpdate(m, RowMoney{balance, payment, process});
    if (!fitToColumns(conn.db(), QStringLiteral("activemember"), u.fitted, u.values, who)
        || !execute(conn.db(), u.sql, u.values, who))
        return false;
    // A write without a change of the desks' money writes figures: a
    // second run writes the same, and needs no key.
    QString key;
    if (change) {
        key = newMoneyKey();
        if (!execute(conn.db(),
                     QStringLiteral("insert into pendingrowsdone (rowKey, kind, doneTime) values (?, ?, now())"),
                     {key, QStringLiteral("activemember")}, who))
            return false;
    }
    if (tx.commit()) {
        if (change) {
            std::lock_guard lock(m_lock);
            m_settledKeys << key;
        }
        return true;
    }
    // The COMMIT went out: the change may be in the row. Settled by its key
    // at the member's next write, before anything is written again.
    if (change) {
        std::lock_guard lock(m_lock);
        m_unsettled.insert(memberId, UnsettledWrite{key, known, MoneyOf(m), balanceAsChange});
        writeLog(QString::asprintf("UpdateDbRow memberId=%d: no answer to the write of its money; "
                                   "its key is looked up before it is written again",
                                   memberId));
    }
    return false;
}

void CActiveMemberList::ForgetUnsettled(int memberId)
{
    UnsettledWrite w;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_unsettled.find(memberId);
        if (it == m_unsettled.end())
            return;
        w = *it;
        m_unsettled.erase(it);
    }
    // The row is written or removed whole: the earlier change no longer
    // counts, only its key is left to remove when it landed.
    int done = 0;
    nomi::core::dal::PooledConnection conn(*dal());
    if (conn
        && nomi::core::dal::readInt(conn.db(), QStringLiteral("select count(*) from pendingrowsdone where rowKey = ?"),
                                    {w.key}, done)
        && done > 0) {
        std::lock_guard lock(m_lock);
        m_settledKeys << w.key;
    }
}

void CActiveMemberList::RemoveSettledKeys()
{
    QStringList keys;
    {
        std::lock_guard lock(m_lock);
        if (m_settledKeys.isEmpty())
            return;
        keys.swap(m_settledKeys);
    }
    // Each key by its exact value (a row that is there: no lock beyond it).
    // A key that could not be removed now is tried at a later write; the
    // error of a removal is not the write's.
    const nomi::core::dal::LastErrorState before = nomi::core::dal::lastErrorState();
    QStringList left;
    for (const QString& key : std::as_const(keys)) {
        if (!dal()->ExecuteSQL(QStringLiteral("delete from pendingrowsdone where rowKey = ?"), {key}))
            left << key;
    }
    nomi::core::dal::restoreLastError(before);
    if (left.isEmpty())
        return;
    std::lock_guard lock(m_lock);
    m_settledKeys << left;
    if (m_settledKeys.size() > 1000) {
        writeLog(QStringLiteral("The keys of %1 written online-member rows cannot be removed from pendingrowsdone: "
                                "left there").arg(m_settledKeys.size() - 1000));
        m_settledKeys = m_settledKeys.mid(m_settledKeys.size() - 1000);
    }
}

bool CActiveMemberList::SettleInsert(int memberId, const QString& netId, bool* landed)
{
    *landed = false;
    std::optional<StoredMoney> tried;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_unsettledInserts.constFind(memberId);
        if (it != m_unsettledInserts.constEnd())
            tried = *it;
    }
    if (!tried)
        return true;
    int rows = 0;
    {
        nomi::core::dal::PooledConnection conn(*dal());
        if (!conn
            || !nomi::core::dal::readInt(conn.db(),
                                         QStringLiteral("select count(*) from activemember where memberId = ? "
                                                        "and netId = ?"),
                                         {memberId, netId}, rows))
            return false;
    }
    *landed = rows > 0;
    {
        std::lock_guard lock(m_lock);
        m_unsettledInserts.remove(memberId);
        if (*landed && m_members.contains(memberId))
            m_stored.insert(memberId, *tried);
        ++m_moneyGeneration[memberId];
    }
    writeLog(QString::asprintf("InsertDbRow memberId=%d: the earlier insert whose answer was lost %s", memberId,
                               *landed ? "is in the table" : "did not land, and is written again"));
    return true;
}

void CActiveMemberList::NoteLostInsert(int memberId, const StoredMoney& written)
{
    if (!nomi::core::dal::lastOutcomeUnknown())
        return;
    std::lock_guard lock(m_lock);
    m_unsettledInserts.insert(memberId, written);
}

bool CActiveMemberList::InsertDbRow(const CActiveMember& m, bool* insertSent)
{
    using namespace nomi::core::dal;
    const char* who = "CActiveMemberList::InsertDbRow";
    PooledConnection conn(*dal());
    if (!conn)
        return false;
    // Whether his row is there, by a plain read: a locking read of a row
    // that is not there would lock the gap where other members' rows go.
    int rows = 0;
    if (!readInt(conn.db(), QStringLiteral("select count(*) from activemember where memberId = ?"), {m.memberId}, rows))
        return false;
    Transaction tx(conn.db(), who);
    if (!tx)
        return false;
    // The member's turn first, as every write of his money takes it (his
    // row by memberId): the delete by account below then meets his row
    // in the same order as a credit or the list's money write, never the
    // other way round.
    if (rows > 0
        && !readInt(conn.db(), QStringLiteral("select count(*) from activemember where memberId = ? for update"),
                    {m.memberId}, rows))
        return false;
    // The stay the row begins or goes on with. The list's stay closed
    // meanwhile (another desk checked him out), or a later one begun: the
    // list's record is stale and is not written again.
    bool found = false;
    QString recorded;
    QString closedBy;
    // A database whose user could not create the table keeps no stays: the
    // row is written as before (the update's log says what is missing).
    constexpr int kNoSuchTable = 1146;
    bool stays = true;
    if (!readRows(conn.db(), QStringLiteral("select stayId, coalesce(closedBy, '') from memberstay where memberId = ?"),
                  {m.memberId}, [&](const CADORecordset& rs) {
                      found = rs.GetFieldValue(0, recorded);
                      rs.GetFieldValue(1, closedBy);
                  })) {
        if (lastErrorNumber() != kNoSuchTable)
            return false;
        stays = false;
    }
    QString stayId = m.stayId;
    if (!stayId.isEmpty() && found && (recorded != stayId || !closedBy.isEmpty())) {
        writeLog(QString::asprintf("InsertDbRow memberId=%d: his stay was closed or another begun since; "
                                   "the list's record is not written again",
                                   m.memberId));
        tx.commit();
        std::lock_guard lock(m_lock);
        m_staysOver.insert(m.memberId);
        return false;
    }
    // A record that knows no stay: the open stay his row goes on with, or
    // a stay begun now.
    if (stayId.isEmpty())
        stayId = rows > 0 && found && closedBy.isEmpty() ? recorded : CNomiDAL::NewStayId();
    if (!execute(conn.db(), QStringLiteral("delete from activemember where netId = ?"), {m.netId}, who))
        return false;
    if (insertSent)
        *insertSent = true;
    // Texts longer than their columns (a name of the terminal's report) are
    // cut to fit, as on a lax server; a strict one would refuse the row.
    if (!insertRow(conn.db(), "activemember",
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
                   who))
        return false;
    if (stays && !(found && recorded == stayId)
        && !execute(conn.db(),
                    QStringLiteral("insert into memberstay (memberId, stayId, beganAt, closedBy, closedAt) "
                                   "values (?, ?, now(), null, null) on duplicate key update stayId = values(stayId), "
                                   "beganAt = values(beganAt), closedBy = null, closedAt = null"),
                    {m.memberId, stayId}, who))
        return false;
    if (!tx.commit())
        return false;
    if (!stays)
        return true;
    // The list's record names the stay from now on.
    std::lock_guard lock(m_lock);
    const auto it = m_members.find(m.memberId);
    if (it != m_members.end() && it->stayId.isEmpty())
        it->stayId = stayId;
    return true;
}

bool CActiveMemberList::TakeStayOver(int memberId)
{
    std::lock_guard lock(m_lock);
    return m_staysOver.remove(memberId);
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
        const QString sql = QStringLiteral("select a.*, m.classId as userClassId, s.stayId as nomiStayId "
                                           "from activemember a "
                                           "left outer join member m on a.memberId = m.memberId "
                                           "left outer join memberstay s on s.memberId = a.memberId "
                                           "and s.closedBy is null where a.memberId <> 0");
        ok = memberId == 0 ? rs.Open(sql) : rs.Open(sql + QStringLiteral(" and a.memberId = ?"), {memberId});
        // Without the table of stays (a user that could not create it) the
        // rows are read without their stays.
        if (!ok && info->GetConn()->GetErrorNumber() == 1146) {
            const QString plain = QStringLiteral("select a.*, m.classId as userClassId from activemember a "
                                                 "left outer join member m on a.memberId = m.memberId "
                                                 "where a.memberId <> 0");
            ok = memberId == 0 ? rs.Open(plain)
                               : rs.Open(plain + QStringLiteral(" and a.memberId = ?"), {memberId});
        }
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
            readText("nomiStayId", m.stayId);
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
