/*
 * Lets the cashier work on a server's own member list and terminals. The member link converts
 * between CActiveMember and the cashier's smaller record: reads hand out copies, and writes merge
 * the record into the member, so fields the record lacks survive. The terminal link sends its work
 * to the server's thread and waits for a lookup but not for commands. InstallCashierLinks puts
 * both links and the local-user check in place; RemoveCashierLinks must run while the server still
 * exists, since the links do not own it.
 */
#include "terminals/cashierlinks.h"

#include "center/localmode/localmode.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"

#include <mutex>

namespace nomi::terminals {

namespace {

// How long a worker waits for the GUI thread to look a terminal up.
constexpr int kLookupWaitMs = 2000;

// Install and remove both read the current settings, change a part and write them back; the lock
// keeps two such rounds from mixing and guards g_installed.
std::mutex g_installMutex;
CLocalServer* g_installed = nullptr;

// Runs `work` on the server's thread; with wait, awaited for a bounded
// time or until the server's check thread is asked to stop.
bool RunOnServerThread(CLocalServer* server, std::function<void()> work, bool wait)
{
    return RunOnLinkThread(server, std::move(work), wait ? kLookupWaitMs : 0,
                           [server] { return server->GetOnlineMembers().IsStopRequested(); });
}

// A shared pointer to an object that someone else owns.
template <typename T>
std::shared_ptr<T> Unowned(T* object)
{
    // The empty deleter leaves the object alone when the last copy goes, so its owner must outlive
    // the copies.
    return std::shared_ptr<T>(object, [](T*) {});
}

} // namespace

CActiveMemberRecord ToCashierRecord(const CActiveMember& m)
{
    CActiveMemberRecord r;
    r.memberId = m.memberId;
    r.netId = m.netId;
    r.idNumber = m.idNumber;
    r.idType = m.idType;
    r.netBarId = m.netBarId;
    r.sex = m.sex;
    r.creditProcess = m.creditProcess;
    r.advancePayment = m.advancePayment;
    r.payType = m.payType;
    r.isOnline = m.isOnline;
    r.pcClass = m.pcClass;
    r.amount = m.amount;
    r.checkinTime = m.checkinTime;
    r.updateTime = m.updateTime;
    r.activationTime = m.activationTime;
    r.isLocal = m.isLocal;
    r.lastRemainAmount = m.lastRemainAmount;
    r.termId = m.termId;
    r.name = m.name;
    r.userClassId = m.userClassId;
    r.userClassName = m.userClassName;
    r.status = m.status;
    r.isActive = m.isActive;
    r.stayId = m.stayId;
    return r;
}

void ApplyCashierRecord(const CActiveMemberRecord& r, CActiveMember& m)
{
    m.memberId = r.memberId;
    m.netId = r.netId;
    m.idNumber = r.idNumber;
    m.idType = r.idType;
    m.netBarId = r.netBarId;
    m.sex = r.sex;
    m.creditProcess = r.creditProcess;
    m.advancePayment = r.advancePayment;
    m.payType = r.payType;
    m.pcClass = r.pcClass;
    m.amount = r.amount;
    m.checkinTime = r.checkinTime;
    m.updateTime = r.updateTime;
    m.activationTime = r.activationTime;
    m.isLocal = r.isLocal;
    m.lastRemainAmount = r.lastRemainAmount;
    m.name = r.name;
    m.status = r.status;
    m.isActive = r.isActive;
    // A record that knows no stay keeps the list's.
    if (!r.stayId.isEmpty())
        m.stayId = r.stayId;
    // The setter runs only on a real change of terminal. isOnline is assigned after it, so the
    // record's flag stands whatever SetTermId does to it.
    if (r.termId != m.termId)
        m.SetTermId(r.termId);
    m.isOnline = r.isOnline;
    if (r.userClassId != m.userClassId)
        m.SetUserClassId(r.userClassId);
    if (!r.userClassName.isEmpty())
        m.userClassName = r.userClassName;
}

// ---- ActiveMemberListLink ----

CActiveMember ActiveMemberListLink::Merged(const CActiveMemberRecord& record) const
{
    // The lookup result is not checked: a member missing from the list is built from the record
    // over a fresh CActiveMember. This works on a copy, so the list does not change here.
    CActiveMember m;
    m_list.FindByMemberId(record.memberId, m);
    ApplyCashierRecord(record, m);
    return m;
}

bool ActiveMemberListLink::FindByMemberId(int memberId, CActiveMemberRecord& out) const
{
    CActiveMember m;
    if (!m_list.FindByMemberId(memberId, m))
        return false;
    out = ToCashierRecord(m);
    return true;
}

bool ActiveMemberListLink::FindByNetId(const QString& netId, CActiveMemberRecord& out) const
{
    CActiveMember m;
    // A match found with true is preferred; the lookup with false is tried after that one fails.
    if (!m_list.FindByNetId(netId, m, true) && !m_list.FindByNetId(netId, m, false))
        return false;
    out = ToCashierRecord(m);
    return true;
}

bool ActiveMemberListLink::RemoveMember(int memberId)
{
    return m_list.RemoveMember(memberId);
}

void ActiveMemberListLink::AddOrUpdate(const CActiveMemberRecord& record, bool save)
{
    const bool present = m_list.UpdateIfPresent(
        record.memberId, [&record](CActiveMember& current) { ApplyCashierRecord(record, current); }, save);
    if (!present)
        m_list.AddOrUpdate(Merged(record), save);
}

bool ActiveMemberListLink::UpdateIfPresent(int memberId, const std::function<void(CActiveMemberRecord&)>& change,
                                           bool save)
{
    return m_list.UpdateIfPresent(
        memberId,
        [&change](CActiveMember& current) {
            // The change sees the cashier's copy, which is then merged back into the member.
            // Emptying stayId or userClassName is not carried over, because ApplyCashierRecord
            // skips empty values there.
            CActiveMemberRecord record = ToCashierRecord(current);
            change(record);
            ApplyCashierRecord(record, current);
        },
        save);
}

bool ActiveMemberListLink::UpdateDbRow(const CActiveMemberRecord& record)
{
    return m_list.UpdateDbRow(Merged(record));
}

void ActiveMemberListLink::UpdateBalance(int memberId, int amount, int present, int spend)
{
    // Negative figures become 0 before the cast; -5 taken straight to a 32-bit unsigned would read
    // as 4294967291.
    m_list.UpdateBalance(memberId, unsigned(std::max(0, amount)), unsigned(std::max(0, present)),
                         unsigned(std::max(0, spend)));
}

bool ActiveMemberListLink::TakeStoredCredit(int memberId, int amount, const QString& step)
{
    // When the member was raised from the stored row, the amount is not added again. Otherwise it
    // goes on both figures: with amount 500, an advance of 1000 and a remainder of 200 become 1500
    // and 700, and step is appended to the credit text.
    if (m_list.RaiseFromStoredRow(memberId))
        return true;
    return m_list.TakeStoredChange(memberId, [&](CActiveMember& m) {
        m.advancePayment += amount;
        m.lastRemainAmount += amount;
        m.creditProcess += step;
    });
}

bool ActiveMemberListLink::RefreshFromStoredRow(int memberId, CActiveMemberRecord& refreshed,
                                                std::optional<int>& rowAdvance)
{
    // Cleared first, so the caller sees no old value when the member cannot be raised or no stored
    // row was read.
    rowAdvance.reset();
    CActiveMember raised;
    std::optional<CActiveMemberList::StoredMoney> row;
    if (!m_list.RaiseForCheckOut(memberId, raised, row))
        return false;
    refreshed = ToCashierRecord(raised);
    if (row)
        rowAdvance = row->advancePayment;
    return true;
}

int ActiveMemberListLink::GetLocalUserDeposit(int cashRegisterId) const
{
    return m_list.GetLocalUserDeposit(cashRegisterId);
}

bool ActiveMemberListLink::IsCreditAllowed(int memberId)
{
    return m_list.IsCreditAllowed(memberId);
}

int ActiveMemberListLink::CalcLocalCost(const CActiveMemberRecord& record, bool roundTo50) const
{
    CActiveMember m = Merged(record);
    // The policy is read into the merged copy and is not put into the list by this method.
    if (m.policyInfo.isEmpty())
        m_list.ReadPolicyInfo(m.memberId, m.policyInfo, nullptr);
    return m.CalcLocalCost(roundTo50);
}

void ActiveMemberListLink::RefreshGrid()
{
    m_list.PostGridRefresh();
}

// ---- LocalServerTerminalLink ----

bool LocalServerTerminalLink::FindByMemberId(int memberId, QString& termId, QString& ip) const
{
    CLocalServer* server = m_server;
    // Shared with the queued work, because the wait can end before the work has run; locals on
    // this stack could be gone when it writes. The results are read only when the run is reported
    // as done.
    auto found = std::make_shared<CComputerInfo>();
    auto ok = std::make_shared<bool>(false);
    const bool ran = RunOnServerThread(
        server, [server, memberId, found, ok] { *ok = server->GetComputerList().CopyByMemberId(memberId, *found); },
        true);
    if (!ran || !*ok)
        return false;
    termId = found->GetTermId();
    ip = found->GetIP();
    return true;
}

void LocalServerTerminalLink::SendLogoff(const QString& termId, const QString& ip, int mode)
{
    // The server pointer is captured instead of this, so queued work does not depend on the link
    // object, which can be replaced meanwhile.
    CLocalServer* server = m_server;
    RunOnServerThread(
        server,
        [server, termId, ip, mode] {
            const CComputerList& terminals = server->GetComputerList();
            for (int i = 0; i < terminals.GetCount(); ++i) {
                const CComputerInfo& t = terminals.GetAt(i);
                // The index is a position in the list, so it is looked up on the server's thread
                // right before sending. An empty ip accepts the first terminal with that id;
                // without a match nothing is sent.
                if (t.GetTermId() == termId && (ip.isEmpty() || t.GetIP() == ip)) {
                    server->SendLogoff(i, t.GetMemberId(), mode);
                    return;
                }
            }
        },
        false);
}

void LocalServerTerminalLink::SendMessageToMember(int memberId, const QString& text)
{
    CLocalServer* server = m_server;
    RunOnServerThread(server, [server, memberId, text] { server->SendMessageToMember(memberId, text); }, false);
}

void LocalServerTerminalLink::RefreshViews()
{
    CLocalServer* server = m_server;
    RunOnServerThread(
        server,
        [server] {
            if (ITerminalView* view = server->GetView())
                view->RefreshView(true);
            if (IMemberView* view = server->GetMemberView())
                view->RefreshChangedRows();
        },
        false);
}

// ---- installation ----

void InstallCashierLinks(CLocalServer& server)
{
    std::lock_guard lock(g_installMutex);
    // Starts from the current set, so neighbours other than these two stay as they are.
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.members = std::make_shared<ActiveMemberListLink>(server.GetOnlineMembers());
    n.terminals = std::make_shared<LocalServerTerminalLink>(server);
    nomi::center::setCashierNeighbours(n);
    LocalModeEnvironment env = GetLocalModeEnvironment();
    env.localUsers = Unowned<ILocalUserCheck>(&server.GetOnlineMembers());
    SetLocalModeEnvironment(env);
    g_installed = &server;
}

void RemoveCashierLinks(CLocalServer& server)
{
    std::lock_guard lock(g_installMutex);
    // A server replaced by a later install must not take the newer server's links away.
    if (g_installed != &server)
        return;
    const nomi::center::CashierNeighbours defaults = nomi::center::CashierNeighbours::defaults();
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.members = defaults.members;
    n.terminals = defaults.terminals;
    nomi::center::setCashierNeighbours(n);
    LocalModeEnvironment env = GetLocalModeEnvironment();
    env.localUsers = nullptr;
    SetLocalModeEnvironment(env);
    g_installed = nullptr;
}

} // namespace nomi::terminals
