// CActiveMemberList: the money of the members' rows that other desks
// change. Several desks share the table activemember, each with a list of
// its own. A desk knows what it last wrote to or read from each member's
// row; a row that holds something else was changed by another desk (a
// credit, a refund, a sale). Money made at the desks is written as this
// desk's change on top of what the row holds, so that no desk's write takes
// back another's, and the online-member pass brings the other desks'
// changes into the list (a center member's balance is asked of the center).

#include "terminals/activememberlist.h"

#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "platform/db/adorecordset.h"
#include "terminals/lantorrecords.h"

#include <QThread>

using namespace nomi::terminals;

namespace {

// The credit steps `base` holds with what `after` added to `before`; `after`
// whole where it does not go on from `before` (its oldest steps were cut to
// fit the column).
QString stepsWith(const QString& base, const QString& before, const QString& after)
{
    return after.startsWith(before) ? base + after.mid(before.size()) : after;
}

} // namespace

CActiveMemberList::StoredMoney CActiveMemberList::MoneyOf(const CActiveMember& m)
{
    return StoredMoney{m.advancePayment, m.lastRemainAmount, m.creditProcess};
}

bool CActiveMemberList::IsDeskMoney(const CActiveMember& m)
{
    // In local mode the center's figures are not asked; in recovery a
    // center member is checked at the center again.
    return m.isLocal != 0 || CheckOps()->LocalModeState() == 1;
}

bool CActiveMemberList::ReadStoredMoney(int memberId, QHash<int, StoredMoney>& rows)
{
    rows.clear();
    CADODBConnInfo* info = nullptr;
    if (!dal()->GetDBConnInfo(info, true))
        return false;
    bool ok = false;
    {
        CADORecordset rs(info->GetConn());
        const QString sql = QStringLiteral("select memberId, advancePayment, lastRemainAmount, creditProcess "
                                           "from activemember where memberId <> 0");
        ok = memberId == 0 ? rs.Open(sql) : rs.Open(sql + QStringLiteral(" and memberId = ?"), {memberId});
        for (; ok && !rs.IsEOF(); rs.MoveNext()) {
            int id = 0;
            StoredMoney money;
            rs.GetFieldValue("memberId", id);
            rs.GetFieldValue("advancePayment", money.advancePayment);
            rs.GetFieldValue("lastRemainAmount", money.lastRemainAmount);
            rs.GetFieldValue("creditProcess", money.creditProcess);
            rows.insert(id, money);
        }
    }
    info->Release();
    return ok;
}

std::optional<CActiveMemberList::StoredMoney> CActiveMemberList::BeginRowWrite(int memberId)
{
    std::lock_guard lock(m_lock);
    ++m_rowWrites[memberId];
    ++m_moneyGeneration[memberId];
    const auto it = m_stored.constFind(memberId);
    if (it == m_stored.constEnd())
        return std::nullopt;
    return *it;
}

void CActiveMemberList::EndRowWrite(int memberId, const std::optional<StoredMoney>& known, const StoredMoney* written,
                                    bool asChange, bool balanceAsChange)
{
    std::lock_guard lock(m_lock);
    if (--m_rowWrites[memberId] <= 0)
        m_rowWrites.remove(memberId);
    ++m_moneyGeneration[memberId];
    if (written)
        TakeWrittenLocked(memberId, known, *written, asChange, balanceAsChange);
}

void CActiveMemberList::TakeWrittenLocked(int memberId, const std::optional<StoredMoney>& known,
                                          const StoredMoney& written, bool asChange, bool balanceAsChange)
{
    if (!m_members.contains(memberId)) {
        m_stored.remove(memberId);
        return;
    }
    const auto it = m_stored.find(memberId);
    if (!asChange || !known || it == m_stored.end()) {
        m_stored.insert(memberId, written);
        return;
    }
    // The row holds what the desk knew of it now (a credit it wrote
    // meanwhile included) and this write's change.
    AddWritten(*it, known, written, asChange, balanceAsChange);
}

void CActiveMemberList::AddWritten(StoredMoney& base, const std::optional<StoredMoney>& known,
                                   const StoredMoney& written, bool asChange, bool balanceAsChange)
{
    if (!asChange || !known) {
        base = written;
        return;
    }
    base.advancePayment += written.advancePayment - known->advancePayment;
    if (balanceAsChange)
        base.lastRemainAmount += written.lastRemainAmount - known->lastRemainAmount;
    else
        base.lastRemainAmount = written.lastRemainAmount;
    base.creditProcess = stepsWith(base.creditProcess, known->creditProcess, written.creditProcess);
}

quint64 CActiveMemberList::ReportedBalance(int memberId)
{
    std::lock_guard lock(m_lock);
    return m_reportedBalance.value(memberId);
}

void CActiveMemberList::EndReportedBalance(int memberId, quint64 report)
{
    if (report == 0)
        return;
    std::lock_guard lock(m_lock);
    // A later report is written by a later write.
    const auto it = m_reportedBalance.constFind(memberId);
    if (it != m_reportedBalance.constEnd() && *it == report)
        m_reportedBalance.erase(it);
}

int CActiveMemberList::UnsettledWrites() const
{
    std::lock_guard lock(m_lock);
    return int(m_unsettled.size());
}

void CActiveMemberList::TakeChange(CActiveMember& m, const StoredMoney& known, const StoredMoney& row, bool balance)
{
    m.advancePayment += row.advancePayment - known.advancePayment;
    if (balance)
        m.lastRemainAmount += row.lastRemainAmount - known.lastRemainAmount;
    m.creditProcess = stepsWith(m.creditProcess, known.creditProcess, row.creditProcess);
}

bool CActiveMemberList::RaiseFromStoredRow(int memberId)
{
    CActiveMember raised;
    std::optional<StoredMoney> row;
    return RaiseForCheckOut(memberId, raised, row) && row.has_value();
}

bool CActiveMemberList::RaiseForCheckOut(int memberId, CActiveMember& raised, std::optional<StoredMoney>& rowHolds)
{
    rowHolds.reset();
    // A write of the row by this desk's worker under way would be in the
    // row before the desk knows it: read again once it has ended.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            QThread::msleep(10);
        quint64 generation = 0;
        {
            std::lock_guard lock(m_lock);
            if (!m_members.contains(memberId))
                return false;
            // A write of this desk whose answer was lost may be in the row
            // or not: the row tells nothing until it is settled.
            if (m_unsettled.contains(memberId)) {
                writeLog(QString::asprintf("RaiseFromStoredRow: MemberID=%d, a write of the row is not settled yet",
                                           memberId));
                return false;
            }
            if (m_rowWrites.contains(memberId))
                continue;
            generation = m_moneyGeneration.value(memberId);
        }
        QHash<int, StoredMoney> rows;
        if (!ReadStoredMoney(memberId, rows))
            return false;
        if (!rows.contains(memberId))
            return FindByMemberId(memberId, raised);
        const StoredMoney row = rows.value(memberId);
        // Under the list's lock: taken only when no write of the row began
        // or ended since the read.
        bool taken = false;
        const bool listed = UpdateIfPresent(
            memberId,
            [&](CActiveMember& m) {
                if (m_rowWrites.contains(memberId) || m_unsettled.contains(memberId)
                    || m_moneyGeneration.value(memberId) != generation)
                    return;
                const auto known = m_stored.constFind(memberId);
                if (known == m_stored.constEnd()) {
                    m.advancePayment = row.advancePayment;
                    m.lastRemainAmount = row.lastRemainAmount;
                    m.creditProcess = row.creditProcess;
                } else {
                    // A terminal's balance not written yet stays the list's.
                    TakeChange(m, *known, row, !m_reportedBalance.contains(memberId));
                }
                m_stored.insert(memberId, row);
                ++m_moneyGeneration[memberId];
                raised = m;
                taken = true;
            },
            false);
        if (!listed)
            return false;
        if (taken) {
            rowHolds = row;
            return true;
        }
    }
    writeLog(QString::asprintf("RaiseFromStoredRow: MemberID=%d, the row was being written all the while", memberId));
    return false;
}

bool CActiveMemberList::TakeStoredChange(int memberId, const std::function<void(CActiveMember&)>& change)
{
    return UpdateIfPresent(
        memberId,
        [&](CActiveMember& m) {
            const StoredMoney listed = MoneyOf(m);
            change(m);
            const auto known = m_stored.find(memberId);
            if (known != m_stored.end()) {
                known->advancePayment += m.advancePayment - listed.advancePayment;
                known->lastRemainAmount += m.lastRemainAmount - listed.lastRemainAmount;
                if (m.creditProcess.startsWith(listed.creditProcess))
                    known->creditProcess += m.creditProcess.mid(listed.creditProcess.size());
            }
            ++m_moneyGeneration[memberId];
        },
        false);
}

QList<int> CActiveMemberList::FollowStoredMoney()
{
    QHash<int, quint64> generations;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_members.constBegin(); it != m_members.constEnd(); ++it)
            generations.insert(it.key(), m_moneyGeneration.value(it.key()));
    }
    if (generations.isEmpty())
        return {};
    QHash<int, StoredMoney> rows;
    if (!ReadStoredMoney(0, rows)) {
        LogState(LoggedState::MoneyRead, 0,
                 QStringLiteral("FollowStoredMoney: the members' rows could not be read: %1").arg(CNomiDAL::LastError()));
        return {};
    }
    EndLoggedState(LoggedState::MoneyRead, 0, QString());
    QList<int> askCenter;
    QList<QPair<int, int>> balances;
    QStringList taken;
    // Listed members whose row, once written, is gone: their stay's record
    // tells whether another desk closed it.
    QList<QPair<int, QString>> rowsGone;
    {
        std::lock_guard lock(m_lock);
        for (auto g = generations.constBegin(); g != generations.constEnd(); ++g) {
            const int memberId = g.key();
            const auto row = rows.constFind(memberId);
            const auto it = m_members.find(memberId);
            if (row == rows.constEnd() && it != m_members.end() && !it->stayId.isEmpty()
                && m_stored.contains(memberId) && !m_rowWrites.contains(memberId) && !m_unsettled.contains(memberId)
                && m_moneyGeneration.value(memberId) == g.value())
                rowsGone.append({memberId, it->stayId});
            // A write of this desk under way, or one whose answer was lost
            // (its change may be in the row or not): left to a later pass.
            if (row == rows.constEnd() || it == m_members.end() || m_rowWrites.contains(memberId)
                || m_unsettled.contains(memberId) || m_moneyGeneration.value(memberId) != g.value())
                continue;
            const auto known = m_stored.constFind(memberId);
            if (known != m_stored.constEnd() && *known == *row)
                continue;
            if (known != m_stored.constEnd()) {
                const bool deskMoney = IsDeskMoney(*it);
                const int before = it->lastRemainAmount;
                // A terminal's balance not written yet stays the list's.
                TakeChange(*it, *known, *row, deskMoney && !m_reportedBalance.contains(memberId));
                if (deskMoney && it->lastRemainAmount != before)
                    balances.append({memberId, it->lastRemainAmount});
                // A center member's balance is the center's: the row may not
                // hold it yet (the other desk writes what the center
                // answered later, or never), so it is asked. What the other
                // desk paid in (or out) is in the center's balance already:
                // kept aside until that answer, so that it does not count as
                // money spent (the member's cost would drop by it) while the
                // list's balance stays the figure last told.
                if (!deskMoney) {
                    it->paidElsewhere += row->advancePayment - known->advancePayment;
                    askCenter.append(memberId);
                }
                m_changed.append(memberId);
                taken << QString::asprintf("MemberID=%d advancePayment %d -> %d, lastRemainAmount %d -> %d%s", memberId,
                                           known->advancePayment, row->advancePayment, known->lastRemainAmount,
                                           row->lastRemainAmount, deskMoney ? "" : " (its balance asked of the center)");
            }
            m_stored.insert(memberId, *row);
            ++m_moneyGeneration[memberId];
        }
    }
    for (const auto& [memberId, stayId] : std::as_const(rowsGone)) {
        if (!IsStayClosed(memberId, stayId))
            continue;
        writeLog(QString::asprintf("MemberID=%d: his stay was checked out at another desk (his row is gone); he "
                                   "leaves the list",
                                   memberId));
        DropListed(memberId);
        taken << QString();
    }
    for (const QString& line : std::as_const(taken))
        if (!line.isEmpty())
            writeLog(QStringLiteral("Another desk changed the money of ") + line);
    for (const auto& [memberId, balance] : std::as_const(balances))
        ShowBalanceOnTerminal(memberId, balance);
    if (!taken.isEmpty())
        PostGridRefresh();
    return askCenter;
}

bool CActiveMemberList::IsStayClosed(int memberId, const QString& stayId)
{
    bool found = false;
    QString recorded;
    QString closedBy;
    if (!nomi::core::dal::readRows(*dal(),
                                   QStringLiteral("select stayId, coalesce(closedBy, '') from memberstay "
                                                  "where memberId = ?"),
                                   {memberId}, [&](const CADORecordset& rs) {
                                       found = rs.GetFieldValue(0, recorded);
                                       rs.GetFieldValue(1, closedBy);
                                   }))
        return false;
    return found && (recorded != stayId || !closedBy.isEmpty());
}
