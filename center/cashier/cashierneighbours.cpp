#include "center/cashier/cashierneighbours.h"

#include "center/cashier/cashiertexts.h"
#include "center/cashier/centeradapters.h"
#include "center/link/centerenv.h"
#include "core/util/helpers.h"

#include <QMetaObject>
#include <QThread>


QString CActiveMemberRecord::GetDisplayName(bool withSex) const
{
    if (!withSex)
        return name;
    const QString sexText = nomi::center::cashierText(sex == 0 ? nomi::center::kTextMale : nomi::center::kTextFemale);
    return name + QStringLiteral("(%1)").arg(sexText);
}

namespace nomi::center {

// ---- Online members in memory ------------------------------------------------

bool MemoryOnlineMembers::FindByMemberId(int memberId, CActiveMemberRecord& out) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_members) {
        if (m.memberId == memberId) {
            out = m;
            return true;
        }
    }
    return false;
}

bool MemoryOnlineMembers::FindByNetId(const QString& netId, CActiveMemberRecord& out) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_members) {
        if (m.netId.compare(netId, Qt::CaseInsensitive) == 0) {
            out = m;
            return true;
        }
    }
    const QString needle = netId.toLower();
    for (const auto& m : m_members) {
        if (m.netId.toLower().contains(needle)) {
            out = m;
            return true;
        }
    }
    return false;
}

bool MemoryOnlineMembers::RemoveMember(int memberId)
{
    std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (m_members[i].memberId == memberId) {
            m_members.removeAt(i);
            return true;
        }
    }
    return false;
}

void MemoryOnlineMembers::AddOrUpdate(const CActiveMemberRecord& member, bool)
{
    std::lock_guard lock(m_mutex);
    for (auto& m : m_members) {
        if (m.memberId == member.memberId) {
            m = member;
            return;
        }
    }
    m_members.append(member);
}

bool MemoryOnlineMembers::UpdateIfPresent(int memberId, const std::function<void(CActiveMemberRecord&)>& change,
                                          bool)
{
    std::lock_guard lock(m_mutex);
    for (auto& m : m_members) {
        if (m.memberId == memberId) {
            change(m);
            return true;
        }
    }
    return false;
}

bool MemoryOnlineMembers::UpdateDbRow(const CActiveMemberRecord&)
{
    return true;
}

bool IOnlineMembers::TakeStoredCredit(int memberId, int amount, const QString& step)
{
    return UpdateIfPresent(
        memberId,
        [&](CActiveMemberRecord& m) {
            m.advancePayment += amount;
            m.lastRemainAmount += amount;
            m.creditProcess += step;
        },
        false);
}

bool IOnlineMembers::RefreshFromStoredRow(int memberId, CActiveMemberRecord& refreshed, std::optional<int>& rowAdvance)
{
    rowAdvance.reset();
    return FindByMemberId(memberId, refreshed);
}

void MemoryOnlineMembers::UpdateBalance(int memberId, int amount, int present, int)
{
    std::lock_guard lock(m_mutex);
    for (auto& m : m_members) {
        if (m.memberId == memberId) {
            m.advancePayment += amount;
            m.lastRemainAmount += amount + present;
        }
    }
}

int MemoryOnlineMembers::GetLocalUserDeposit(int) const
{
    std::lock_guard lock(m_mutex);
    int sum = 0;
    for (const auto& m : m_members) {
        if (m.isLocal)
            sum += m.advancePayment;
    }
    return sum;
}

bool MemoryOnlineMembers::IsCreditAllowed(int)
{
    return true;
}

int MemoryOnlineMembers::CalcLocalCost(const CActiveMemberRecord& member, bool) const
{
    return member.amount;
}

int MemoryOnlineMembers::Count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_members.size());
}

// ---- Local mode as a plain state ---------------------------------------------------

void PlainLocalModeLink::SaveLocalModeAccess(const QString& rights, const QString& controlOption)
{
    std::lock_guard lock(m_mutex);
    m_saved = true;
    m_rights = rights;
    m_control = controlOption;
}

bool PlainLocalModeLink::LoadLocalModeAccess(QString& rights, QString& controlOption)
{
    std::lock_guard lock(m_mutex);
    if (!m_saved)
        return false;
    rights = m_rights;
    controlOption = m_control;
    return true;
}

// ---- Desktop -------------------------------------------------------------------------

bool IsWebAddress(const QString& url)
{
    return nomi::core::IsWebAddress(url.trimmed());
}

void LogOnlyDesktop::MsgBox(const QString& text)
{
    centerLog(QStringLiteral("message box without a desktop: %1").arg(text));
}

bool LogOnlyDesktop::SetLocalTime(const QDateTime& time)
{
    nomi::core::EnablePrivilege(QStringLiteral("SeSystemtimePrivilege"));
    return nomi::core::SetSystemClock(time);
}

// ---- The process-wide set ---------------------------------------------------------------

CashierNeighbours CashierNeighbours::defaults()
{
    CashierNeighbours n;
    n.members = std::make_shared<MemoryOnlineMembers>();
    n.terminals = std::make_shared<NullTerminalLink>();
    n.outputBar = std::make_shared<NullOutputBar>();
    n.realName = std::make_shared<NullRealNameLink>();
    n.voice = std::make_shared<NullVoicePrompts>();
    n.payCard = std::make_shared<NullPayCardPlatform>();
    n.localMode = std::make_shared<ProgramLocalModeLink>();
    n.desktop = std::make_shared<LogOnlyDesktop>();
    return n;
}

namespace {
std::mutex g_mutex;
CashierNeighbours& current()
{
    static CashierNeighbours n = CashierNeighbours::defaults();
    return n;
}
} // namespace

CashierNeighbours cashierNeighbours()
{
    std::lock_guard lock(g_mutex);
    return current();
}

void setCashierNeighbours(const CashierNeighbours& neighbours)
{
    const CashierNeighbours d = CashierNeighbours::defaults();
    std::lock_guard lock(g_mutex);
    CashierNeighbours& n = current();
    n.members = neighbours.members ? neighbours.members : d.members;
    n.terminals = neighbours.terminals ? neighbours.terminals : d.terminals;
    n.outputBar = neighbours.outputBar ? neighbours.outputBar : d.outputBar;
    n.realName = neighbours.realName ? neighbours.realName : d.realName;
    n.voice = neighbours.voice ? neighbours.voice : d.voice;
    n.payCard = neighbours.payCard ? neighbours.payCard : d.payCard;
    n.localMode = neighbours.localMode ? neighbours.localMode : d.localMode;
    n.desktop = neighbours.desktop ? neighbours.desktop : d.desktop;
}

} // namespace nomi::center
