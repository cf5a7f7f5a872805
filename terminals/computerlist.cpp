/*
 * Holds the terminals in a vector together with data derived from them: a key index, a display
 * order, a member index, a tally for the counts and a queue of changed indexes. Put and PutAt, or
 * the pair OpenReport and CloseReport, change a record and keep the tally, member index and queue
 * in step, counting the old state out and the new one in. Terminals are appended and leave only
 * through Clear, so an index stays good until then. Between BeginFullLoad and EndFullLoad records
 * are appended without a key lookup, and the key index and display order are built once at the
 * end.
 */
#include "terminals/computerlist.h"

#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"

#include <QVarLengthArray>

#include <algorithm>
#include <stdexcept>

using namespace nomi::terminals;

namespace {

// The key's text, term id + "+" + IP, in a buffer on the stack.
using KeyText = QVarLengthArray<QChar, 64>;

// Appends to out, which must therefore be empty on entry. A text longer than 64 characters moves
// the buffer to the heap.
void keyText(const CComputerList::Key& key, KeyText& out)
{
    out.reserve(key.termId.size() + 1 + key.ip.size());
    out.append(key.termId.constData(), key.termId.size());
    out.append(QLatin1Char('+'));
    out.append(key.ip.constData(), key.ip.size());
}

} // namespace

bool operator==(const CComputerList::Key& a, const CComputerList::Key& b)
{
    // With term ids of equal length the '+' falls at the same place in both texts, so comparing
    // the parts gives the same answer without building them.
    if (a.termId.size() == b.termId.size())
        return a.termId == b.termId && a.ip == b.ip;
    if (a.termId.size() + a.ip.size() != b.termId.size() + b.ip.size())
        return false;
    // "A+B" + "C" is the key of "A" + "B+C"
    KeyText x, y;
    keyText(a, x);
    keyText(b, y);
    return QStringView(x.constData(), x.size()) == QStringView(y.constData(), y.size());
}

// Hashes the joined text because operator== compares that; hashing the two parts separately could
// give equal keys different hashes and make lookups miss.
size_t qHash(const CComputerList::Key& key, size_t seed)
{
    KeyText text;
    keyText(key, text);
    return qHash(QStringView(text.constData(), text.size()), seed);
}

const CComputerInfo& CComputerList::GetAt(int index) const
{
    if (IsBadIndex(index))
        throw std::invalid_argument("CComputerList::GetAt: bad index");
    return m_terminals[index];
}

int CComputerList::FindByKey(const QString& termId, const QString& ip) const
{
    return m_keyIndex.value(Key{termId, ip}, -1);
}

// A valid note is trusted without looking at termId and ip, so the caller must keep one note per
// key. With generation 3 and index 4 the halves are 3 and 5, and 5 - 1 gives 4 back. Clear and
// RebuildIndex change the generation, which voids older notes.
int CComputerList::FindByKey(const QString& termId, const QString& ip, quint64& note) const
{
    // The note: the key generation (high half) and the index + 1 (low half).
    if (quint32(note >> 32) == m_keyGeneration)
        return int(quint32(note)) - 1;
    const int index = FindByKey(termId, ip);
    // A miss leaves the note alone: the terminal may be added later without a new generation, and
    // a stored miss would then hide it.
    if (index >= 0)
        note = (quint64(m_keyGeneration) << 32) | quint32(index + 1);
    return index;
}

int CComputerList::FindByMemberId(int memberId) const
{
    // The member index leaves out id 0, so a terminal without a member is found by a scan.
    if (memberId == 0) {
        for (int i = 0; i < GetCount(); ++i)
            if (m_terminals[i].GetMemberId() == 0)
                return i;
        return -1;
    }
    const auto it = m_memberIndex.constFind(memberId);
    // The indexes of a member are kept in ascending order, so the first is the lowest, as a scan
    // from the front would find.
    return it == m_memberIndex.constEnd() || it->isEmpty() ? -1 : it->first();
}

void CComputerList::IndexMember(int memberId, int index)
{
    if (memberId == 0)
        return;
    QVector<int>& indexes = m_memberIndex[memberId];
    // Inserts in sorted position: 5 put into {2, 7} gives {2, 5, 7}.
    indexes.insert(std::lower_bound(indexes.begin(), indexes.end(), index), index);
}

void CComputerList::UnindexMember(int memberId, int index)
{
    if (memberId == 0)
        return;
    const auto it = m_memberIndex.find(memberId);
    if (it == m_memberIndex.end())
        return;
    it->removeOne(index);
    if (it->isEmpty())
        m_memberIndex.erase(it);
}

void CComputerList::RebuildMemberIndex()
{
    m_memberIndex.clear();
    for (int i = 0; i < GetCount(); ++i)
        IndexMember(m_terminals[i].GetMemberId(), i);
}

int CComputerList::FindByText(int mode, const QString& text) const
{
    const QString upper = text.toUpper();
    // Walks the display order, so the match returned is the first in sorted order, not the first
    // that was added.
    for (int i : m_displayOrder) {
        const CComputerInfo& t = m_terminals[i];
        bool match = false;
        switch (mode) {
        case 0:
            match = t.GetTermId().toUpper().contains(upper);
            break;
        case 1:
            match = t.GetNetIdText().toUpper().contains(upper);
            break;
        case 2:
            // An IP is matched by its end: "12" finds addresses ending in .12 and in .112.
            match = t.GetIP().right(text.size()).compare(text, Qt::CaseInsensitive) == 0;
            break;
        default:
            break;
        }
        if (match)
            return i;
    }
    return -1;
}

bool CComputerList::CopyByMemberId(int memberId, CComputerInfo& out) const
{
    const int i = FindByMemberId(memberId);
    if (i < 0)
        return false;
    out = m_terminals[i];
    return true;
}

void CComputerList::ClearMemberById(int memberId)
{
    const int i = FindByMemberId(memberId);
    if (i < 0)
        return;
    // Works on a copy, because PutAt still needs the stored record's old status and member id to
    // correct the tally and the member index.
    CComputerInfo t = m_terminals[i];
    t.SetStatus(CComputerInfo::Locked);
    t.ClearMember();
    UpdateAt(i, t);
}

// A name found by MemberName replaces the reported one; an empty answer leaves the record's own
// name.
void CComputerList::TakeMemberName(CComputerInfo& record) const
{
    if (record.GetMemberId() == 0)
        return;
    const QString name = MemberName(record.GetMemberId());
    if (!name.isEmpty())
        record.SetUserName(name);
}

// Returns 1 for an added terminal and 0 for an updated one. The caller's record changes too: it
// may get another name, and on an update the stored PC class and source 2.
int CComputerList::AddOrUpdate(CComputerInfo& record)
{
    return Put(record, false);
}

int CComputerList::AddOrUpdate(CComputerInfo&& record)
{
    return Put(record, true);
}

int CComputerList::UpdateAt(int index, CComputerInfo& record)
{
    return PutAt(index, record, false);
}

int CComputerList::Put(CComputerInfo& record, bool take)
{
    // The key index is empty during a full load, so the lookup is skipped and each record is
    // appended.
    const int found = m_fullLoad ? -1 : FindByKey(record.GetTermId(), record.GetIP());
    if (found >= 0) {
        PutAt(found, record, take);
        return 0;
    }
    TakeMemberName(record);
    if (take)
        m_terminals.append(std::move(record));
    else
        m_terminals.append(record);
    // The record may have been moved from by now, so the steps below read the stored one.
    const int index = GetCount() - 1;
    const CComputerInfo& stored = m_terminals[index];
    Count(stored, 1);
    IndexMember(stored.GetMemberId(), index);
    m_changed.append(index);
    // Outside a full load the new terminal goes into the index at once, so
    // that a second report of it updates it instead of adding it again.
    if (!m_fullLoad)
        InsertIntoIndex(index);
    return 1;
}

// The record must carry the same term id and IP as the terminal at index, since the key index and
// display order are not touched here. Returns 0 only for a bad index.
int CComputerList::PutAt(int index, CComputerInfo& record, bool take)
{
    if (IsBadIndex(index))
        return 0;
    TakeMemberName(record);
    record.SetSource(2);
    CComputerInfo& stored = m_terminals[index];
    // Status records bring no PC class, so the one already stored is carried over.
    record.SetPCClass(stored.GetPCClass());
    // Must run before the overwrite: Count reads the old status, pay type and class name to know
    // which numbers to lower.
    Count(stored, -1);
    if (stored.GetMemberId() != record.GetMemberId()) {
        UnindexMember(stored.GetMemberId(), index);
        IndexMember(record.GetMemberId(), index);
    }
    if (take)
        stored = std::move(record);
    else
        stored = record;
    Count(stored, 1);
    m_changed.append(index);
    return 1;
}

// Hands out the record for the caller to adjust before CloseReport. Until then a known terminal is
// missing from the tally, so each open needs exactly one close, and nothing may be added to the
// list in between, as the pointer leads into its storage.
CComputerList::Report CComputerList::OpenReport(const StatusRecordFields& fields, quint64& note)
{
    const int index = m_fullLoad ? -1 : FindByKey(fields.termId, fields.ip, note);
    if (index < 0) {
        m_newReport.Fill(fields);
        // m_newReport is used again for each new terminal and Fill leaves the PC class alone, so
        // an earlier value is reset here.
        m_newReport.SetPCClass(0);
        return {&m_newReport, -1, 0};
    }
    // Filled in place: Fill sets every field but the PC class, which stays.
    CComputerInfo& stored = m_terminals[index];
    Count(stored, -1);
    // Read before Fill overwrites it; CloseReport needs the old id to take the terminal out of
    // that member's indexes.
    const int memberBefore = stored.GetMemberId();
    stored.Fill(fields);
    return {&stored, index, memberBefore};
}

int CComputerList::CloseReport(const Report& report)
{
    // An index of -1 means the report was filled into m_newReport, which Put now moves into the
    // list.
    if (report.index < 0)
        return Put(m_newReport, true);
    CComputerInfo& stored = *report.record;
    TakeMemberName(stored);
    stored.SetSource(2);
    if (report.memberBefore != stored.GetMemberId()) {
        UnindexMember(report.memberBefore, report.index);
        IndexMember(stored.GetMemberId(), report.index);
    }
    Count(stored, 1);
    m_changed.append(report.index);
    return 0;
}

// Must be paired with EndFullLoad: until then FindByKey finds no terminal and the display order
// stays empty.
void CComputerList::BeginFullLoad()
{
    Clear();
    m_fullLoad = true;
}

void CComputerList::EndFullLoad()
{
    m_fullLoad = false;
    RebuildIndex();
}

bool CComputerList::DisplayedBefore(int a, int b) const
{
    return m_terminals[a].GetTermId().compare(m_terminals[b].GetTermId(), Qt::CaseInsensitive) < 0;
}

void CComputerList::AddKey(int index)
{
    const CComputerInfo& t = m_terminals[index];
    Key key{t.GetTermId(), t.GetIP()};
    // the first terminal of a key keeps it
    if (!m_keyIndex.contains(key))
        m_keyIndex.insert(std::move(key), index);
}

void CComputerList::InsertIntoIndex(int index)
{
    AddKey(index);
    // after every entry that is not greater: equal term ids keep their order
    auto pos = std::upper_bound(m_displayOrder.begin(), m_displayOrder.end(), index,
                                [this](int a, int b) { return DisplayedBefore(a, b); });
    m_displayOrder.insert(pos, index);
}

void CComputerList::NewKeyGeneration()
{
    // 0 is the generation of no note
    if (++m_keyGeneration == 0)
        ++m_keyGeneration;
}

void CComputerList::RebuildIndex()
{
    NewKeyGeneration();
    m_keyIndex.clear();
    m_displayOrder.clear();
    m_displayOrder.reserve(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        AddKey(i);
        m_displayOrder.append(i);
    }
    // Indexes go in ascending and the sort is stable, so term ids that differ only in case keep
    // their order of arrival, the same result InsertIntoIndex reaches one at a time.
    std::stable_sort(m_displayOrder.begin(), m_displayOrder.end(),
                     [this](int a, int b) { return DisplayedBefore(a, b); });
    RebuildMemberIndex();
}

void CComputerList::Clear()
{
    // Without a new generation, a note taken earlier would still give an index into the emptied
    // list.
    NewKeyGeneration();
    m_terminals.clear();
    m_tally = Tally();
    m_changed.clear();
    m_keyIndex.clear();
    m_memberIndex.clear();
    m_displayOrder.clear();
}

// Gives the changes oldest first, and -1 when none are left. A terminal changed twice before being
// fetched comes up twice.
int CComputerList::GetNextChanged()
{
    if (m_changed.isEmpty())
        return -1;
    return m_changed.takeFirst();
}

void CComputerList::UpdateAllDisplayStatus()
{
    // Statuses are overwritten below without being counted out, so the tally starts again from
    // zero. The changed queue is not fed here.
    m_tally = Tally();
    for (CComputerInfo& t : m_terminals) {
        t.UpdateDisplayStatus();
        Count(t, 1);
    }
}

// The sign is 1 to count a terminal in and -1 to count it out. When a user's terminal becomes
// locked, the first call takes online from 12 to 11 and the second raises locked by one.
void CComputerList::Count(const CComputerInfo& t, int sign)
{
    if (t.IsInUse()) {
        m_tally.online += sign;
        if (t.GetPayType() == 1 || t.GetPayType() == 2)
            m_tally.bundleUsers += sign;
        auto it = m_tally.inUseByClass.find(t.GetUserClassName());
        if (it == m_tally.inUseByClass.end())
            it = m_tally.inUseByClass.insert(t.GetUserClassName(), 0);
        *it += sign;
        // Classes nobody uses are dropped, so GetCounts does not look them up.
        if (*it == 0)
            m_tally.inUseByClass.erase(it);
        return;
    }
    switch (t.GetStatus()) {
    case CComputerInfo::Locked: m_tally.locked += sign; break;
    case CComputerInfo::Maintenance: m_tally.maintenance += sign; break;
    case CComputerInfo::Suspicious: m_tally.suspicious += sign; break;
    default: break;
    }
}

void CComputerList::GetCounts(Counts& c) const
{
    c = Counts();
    c.total = GetCount();
    c.online = m_tally.online;
    c.bundleUsers = m_tally.bundleUsers;
    c.locked = m_tally.locked;
    c.maintenance = m_tally.maintenance;
    c.suspicious = m_tally.suspicious;
    for (auto it = m_tally.inUseByClass.constBegin(); it != m_tally.inUseByClass.constEnd(); ++it) {
        bool isMember = false;
        // Classes are looked up at each call, so a class that changes kind needs no recount. Users
        // of a class not found are in online but in neither of these two sums.
        if (neighbours().netBar->FindUserClass(it.key(), &isMember))
            (isMember ? c.memberUsers : c.ordinaryUsers) += it.value();
    }
}
