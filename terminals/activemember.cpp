#include "terminals/activemember.h"

#include "terminals/lantorrecords.h"
#include "terminals/neighbours.h"

using namespace nomi::terminals;

void CActiveMember::SetTermId(const QString& terminal)
{
    termId = terminal;
    if (terminal.isEmpty())
        isOnline = 0;
}

void CActiveMember::SetUserClassId(int classId)
{
    userClassId = classId;
    userClassName = neighbours().netBar->GetUserClassName(classId);
}

void CActiveMember::LoadFromTerminalRecord(const char* record)
{
    const StatusRecordFields f = StatusRecordFields::Read(record);
    termId = f.termId;
    userClassName = f.userClassName;
    userClassId = neighbours().netBar->GetUserClassId(f.userClassName);
    if (f.userClassName.size() == 1) {
        const int id = f.userClassName.toInt();
        SetUserClassId(id == 0 ? 1 : id);
    }
    idNumber = f.personalId;
    netId = f.netId;
    name = f.userName;
    amount = f.amount;
    lastRemainAmount = f.balance;
    idType = f.idType;
    netBarId = f.netBarId;
    payType = f.payType;
    sex = f.sex;
    memberId = f.memberId;
    refNo = f.refNo;
    checkinTime = f.checkInTime;
    updateTime = currentTime();
    status = 1;
    isOnline = 1;
}

namespace nomi::terminals {

bool SimpleActiveMemberList::FindByMemberId(int memberId, CActiveMember& out) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_members.constFind(memberId);
    if (it == m_members.constEnd())
        return false;
    out = *it;
    return true;
}

bool SimpleActiveMemberList::FindByTermId(const QString& termId, CActiveMember& out, bool exact) const
{
    std::lock_guard lock(m_mutex);
    const QString wanted = termId.toUpper();
    for (int id : m_order) {
        const CActiveMember& m = m_members[id];
        const QString have = m.termId.toUpper();
        if (exact ? have == wanted : have.contains(wanted)) {
            out = m;
            return true;
        }
    }
    return false;
}

void SimpleActiveMemberList::AddOrUpdate(const CActiveMember& member, bool save)
{
    std::lock_guard lock(m_mutex);
    if (!m_members.contains(member.memberId))
        m_order.append(member.memberId);
    m_members.insert(member.memberId, member);
    if (save)
        ++saves;
}

bool SimpleActiveMemberList::RemoveMember(int memberId)
{
    std::lock_guard lock(m_mutex);
    m_order.removeAll(memberId);
    return m_members.remove(memberId) > 0;
}

bool SimpleActiveMemberList::GetRoomOwnerOfArea(int pcClass, int& ownerId) const
{
    std::lock_guard lock(m_mutex);
    for (int id : m_order) {
        const CActiveMember& m = m_members[id];
        if (m.pcClass == pcClass && m.roomMemberId != 0) {
            ownerId = m.roomMemberId;
            return true;
        }
    }
    return false;
}

int SimpleActiveMemberList::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_members.size());
}

} // namespace nomi::terminals
