// CActiveMemberList: the online-member list in memory (lookups, changes,
// rooms, pending bundle-time notices, the GUI-thread work). Its rows in
// the table activemember are in activememberlist_table.cpp.

#include "terminals/activememberlist.h"

#include "center/commands/commands.h"
#include "core/crypto/crypto.h"
#include "core/db/nomidal.h"
#include "core/util/helpers.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/roomcheckout.h"

#include <QCoreApplication>

#include <chrono>

using namespace nomi::terminals;
using nomi::core::EncodeMemberPassword;
using nomi::core::FormatDateTime;
using nomi::core::IsDateTimeSet;

namespace {

// Check-in times before this are left-overs of terminals without a clock.
const QDateTime kOnlineSince(QDate(2011, 1, 1), QTime(0, 0));

quint32 steadyTicks()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The sum of the advance payments, rounded down to whole yuan.
int wholeYuan(qint64 cents)
{
    return int(cents - cents % 100);
}

} // namespace

CActiveMemberList::CActiveMemberList(CNomiDAL* dal) : m_dal(dal), m_ticks(steadyTicks)
{
    m_members.reserve(257);
    NewTermGeneration();
    m_ops = std::make_shared<MemberCheckOps>();
    m_cashier = std::make_shared<NobodyOnDuty>();
    m_worker = std::make_unique<CMemberDbWorker>(*this);
    AddMemberNameReader(this);
}

CActiveMemberList::~CActiveMemberList()
{
    RemoveMemberNameReader(this);
    *m_alive = false;
    Terminate(CThread::kInfinite);
    StopDbWorker();
}

void CActiveMemberList::StopDbWorker()
{
    m_worker->Stop();
}

void CActiveMemberList::RequestMemberName(int memberId, ILocalData* data)
{
    if (memberId != 0)
        m_worker->ReadMemberName(memberId, data);
}

void CActiveMemberList::DropMemberNameReads()
{
    m_worker->DropNameReads();
}

void CActiveMemberList::QueueClientShortMsg(const CClientShortMsgInfo& message)
{
    m_worker->AddClientShortMsg(message, neighbours().data);
}

bool CActiveMemberList::WaitForDbWork(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    const auto left = [&end] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    };
    const bool hasLink = m_server != nullptr && QCoreApplication::instance() != nullptr;
    while (left().count() > 0) {
        if (m_worker->WaitUntilIdle(hasLink ? std::chrono::milliseconds(5) : left())) {
            if (!hasLink)
                return true;
            // The names read are shown through the link's thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_worker->WaitUntilIdle(std::chrono::milliseconds(0)))
                return true;
        } else if (hasLink) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    return false;
}

void CActiveMemberList::TakeMemberName(int memberId, const QString& name, quint64 stamp)
{
    if (!StoreMemberName(memberId, name, stamp) || name.isEmpty())
        return;
    // On the link's thread, in turn with the reports of the stream, so that
    // a report handled meanwhile does not put the reported name back.
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    CLocalServer* server = m_server;
    RunOnUi([this, alive, server, memberId, name] {
        if (!*alive)
            return;
        bool changed = false;
        {
            std::lock_guard lock(m_lock);
            const auto it = m_members.find(memberId);
            if (it != m_members.end() && it->name != name) {
                it->name = name;
                m_changed.append(memberId);
                changed = true;
            }
        }
        if (changed)
            RefreshMemberView();
        if (!server)
            return;
        CComputerList& terminals = server->GetComputerList();
        bool shown = false;
        for (int i = 0; i < terminals.GetCount(); ++i) {
            if (terminals.GetAt(i).GetMemberId() != memberId || terminals.GetAt(i).GetRawUserName() == name)
                continue;
            CComputerInfo terminal = terminals.GetAt(i);
            terminal.SetUserName(name);
            terminals.UpdateAt(i, terminal);
            shown = true;
        }
        if (shown) {
            if (ITerminalView* view = server->GetView())
                view->RefreshView(false);
        }
    });
}

CNomiDAL* CActiveMemberList::dal()
{
    if (!m_dal)
        m_dal = CNomiDAL::GetInstance();
    return m_dal;
}

void CActiveMemberList::SetCheckCashier(std::shared_ptr<IMemberCheckCashier> cashier)
{
    std::lock_guard lock(m_checkMutex);
    m_cashier = cashier ? std::move(cashier) : std::make_shared<NobodyOnDuty>();
}

std::shared_ptr<IMemberCheckCashier> CActiveMemberList::CheckCashier() const
{
    std::lock_guard lock(m_checkMutex);
    return m_cashier;
}

void CActiveMemberList::SetCheckOps(std::shared_ptr<IMemberCheckOps> ops)
{
    std::lock_guard lock(m_checkMutex);
    m_ops = ops ? std::move(ops) : std::make_shared<MemberCheckOps>();
}

std::shared_ptr<IMemberCheckOps> CActiveMemberList::CheckOps() const
{
    std::lock_guard lock(m_checkMutex);
    return m_ops;
}

void CActiveMemberList::SetCheckPeriods(std::chrono::milliseconds period, std::chrono::milliseconds pause)
{
    m_periodMs = period.count();
    m_pauseMs = pause.count();
}

void CActiveMemberList::SetTickSource(std::function<quint32()> ticks)
{
    m_ticks = ticks ? std::move(ticks) : std::function<quint32()>(steadyTicks);
}

// ---- lookups ----

bool CActiveMemberList::FindByMemberId(int memberId, CActiveMember& out) const
{
    std::lock_guard lock(m_lock);
    const auto it = m_members.constFind(memberId);
    if (it == m_members.constEnd())
        return false;
    out = *it;
    return true;
}

bool CActiveMemberList::FindByNetId(const QString& netId, CActiveMember& out, bool exact) const
{
    const QString wanted = netId.toLower();
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        const bool match = exact ? m.netId.compare(netId, Qt::CaseInsensitive) == 0
                                 : m.netId.toLower().contains(wanted);
        if (match) {
            out = m;
            return true;
        }
    }
    return false;
}

const CActiveMember* CActiveMemberList::MemberAt(const QString& termId) const
{
    const auto it = m_byTerm.constFind(TermKey(termId));
    if (it == m_byTerm.constEnd() || it->isEmpty())
        return nullptr;
    const auto member = m_members.constFind(it->last());
    return member == m_members.constEnd() ? nullptr : &*member;
}

bool CActiveMemberList::ReadByTermId(const QString& termId, const std::function<void(const CActiveMember&)>& read,
                                     MemberNote* note) const
{
    std::lock_guard lock(m_lock);
    const CActiveMember* member = nullptr;
    if (note && note->generation == m_termGeneration) {
        member = note->member;
    } else {
        member = MemberAt(termId);
        if (note)
            *note = {m_termGeneration, member};
    }
    if (!member)
        return false;
    read(*member);
    return true;
}

bool CActiveMemberList::FindByTermId(const QString& termId, CActiveMember& out, bool exact) const
{
    std::lock_guard lock(m_lock);
    if (exact) {
        const CActiveMember* member = MemberAt(termId);
        if (!member)
            return false;
        out = *member;
        return true;
    }
    const QString wanted = TermKey(termId);
    for (const CActiveMember& m : m_members) {
        if (m.termId.toUpper().contains(wanted)) {
            out = m;
            return true;
        }
    }
    return false;
}

bool CActiveMemberList::Search(const QString& text, CActiveMember& out, bool exact) const
{
    const QString wanted = text.toUpper();
    QList<CActiveMember> matches;
    {
        std::lock_guard lock(m_lock);
        for (const CActiveMember& m : m_members) {
            const QString have = m.termId.toUpper();
            if (exact ? have == wanted : have.contains(wanted))
                matches << m;
        }
    }
    if (matches.isEmpty())
        return false;
    if (matches.size() == 1) {
        out = matches.first();
        return true;
    }

    // The latest updateTime among the candidates; the first one when none
    // has a later time than another.
    auto latest = [](const QList<CActiveMember>& list) {
        int best = 0;
        for (int i = 1; i < list.size(); ++i) {
            if (list[i].updateTime > list[best].updateTime)
                best = i;
        }
        return list[best];
    };

    QList<CActiveMember> exactList, ties;
    QString minimum = matches.first().termId.toUpper();
    CActiveMember candidate = matches.first();
    for (const CActiveMember& m : matches) {
        const QString have = m.termId.toUpper();
        if (have == wanted) {
            exactList << m;
        } else if (exactList.isEmpty()) {
            if (have == minimum) {
                ties << m;
            } else if (have < minimum) {
                // A new lowest terminal: the ties so far were ties of a
                // higher one and no longer count.
                minimum = have;
                candidate = m;
                ties = {m};
            }
        }
    }
    if (!exactList.isEmpty()) {
        out = exactList.size() == 1 ? exactList.first() : latest(exactList);
        return true;
    }
    if (ties.size() < 2) {
        out = candidate;
        return true;
    }
    QList<CActiveMember> online;
    for (const CActiveMember& m : ties) {
        if (m.isOnline)
            online << m;
    }
    const QList<CActiveMember>& pool = online.isEmpty() ? ties : online;
    out = pool.size() == 1 ? pool.first() : latest(pool);
    return true;
}

int CActiveMemberList::GetNetIdState(const QString& netId) const
{
    CActiveMember m;
    if (!FindByNetId(netId, m, false))
        return 0;
    return m.isLocal ? 2 : 1;
}

bool CActiveMemberList::HasLocalUser() const
{
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (m.isLocal)
            return true;
    }
    return false;
}

int CActiveMemberList::GetTempUserDeposit(int cashRegisterId) const
{
    qint64 sum = 0;
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (m.isLocal || m.IsMember())
            continue;
        if (m.lastNetBarId == cashRegisterId || (cashRegisterId == 1 && m.lastNetBarId == 0))
            sum += m.advancePayment;
    }
    return wholeYuan(sum);
}

int CActiveMemberList::GetLocalUserDeposit(int cashRegisterId) const
{
    qint64 sum = 0;
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (!m.isLocal)
            continue;
        if (m.lastNetBarId == cashRegisterId || (cashRegisterId == 1 && m.lastNetBarId == 0))
            sum += m.advancePayment;
    }
    // To the cent: the recovery-mode figures add up to the drawer.
    return int(sum);
}

int CActiveMemberList::GetCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_members.size());
}

void CActiveMemberList::BeginEnum()
{
    std::lock_guard lock(m_lock);
    m_enumKeys = m_members.keys();
    m_enumPos = 0;
}

bool CActiveMemberList::GetNext(CActiveMember& out)
{
    std::lock_guard lock(m_lock);
    // Members removed since BeginEnum are skipped.
    while (m_enumPos < m_enumKeys.size()) {
        const auto it = m_members.constFind(m_enumKeys[m_enumPos++]);
        if (it != m_members.constEnd()) {
            out = *it;
            return true;
        }
    }
    return false;
}

void CActiveMemberList::CopyTo(MemberMap& out) const
{
    std::lock_guard lock(m_lock);
    out = m_members;
    out.detach();
}

int CActiveMemberList::PopChangedId()
{
    std::lock_guard lock(m_lock);
    return m_changed.isEmpty() ? 0 : m_changed.takeFirst();
}

bool CActiveMemberList::IsCreditAllowed(int memberId)
{
    if (TerminalStatusOf(memberId) == CComputerInfo::Suspended) {
        neighbours().desktop->ShowInformation(QStringLiteral("该用户处于挂机中，不允许充值"));
        return false;
    }
    return true;
}

// ---- changes ----

void CActiveMemberList::AddReported(const CActiveMember& member)
{
    StoreRecord(member, true);
    SaveRow(member.memberId);
}

void CActiveMemberList::AddOrUpdate(const CActiveMember& member, bool save)
{
    StoreRecord(member, false);
    if (save)
        SaveRow(member.memberId);
}

void CActiveMemberList::StoreRecord(const CActiveMember& member, bool reportedBalance)
{
    CActiveMember record = member;
    if (IsDateTimeSet(record.checkinTime) && record.checkinTime > kOnlineSince)
        record.isOnline = 1;
    const QString storedName = MemberName(record.memberId);
    if (!storedName.isEmpty())
        record.name = storedName;
    {
        std::lock_guard lock(m_lock);
        // A name the worker read meanwhile is in the cache before it is
        // handed to the map (under this lock): looked up again here, it is
        // never overwritten by the record's. It is the read's change of the
        // member, as it would be had it come after the record: counted the
        // same way whichever came first (its own handing over then finds
        // the name already there and counts nothing).
        bool lateName = false;
        if (storedName.isEmpty()) {
            const QString late = MemberName(record.memberId);
            if (!late.isEmpty() && late != record.name) {
                record.name = late;
                lateName = true;
            }
        }
        m_changed.append(record.memberId);
        if (lateName)
            m_changed.append(record.memberId);
        Store(record);
        // Marked with the record, under the same lock: the write that takes
        // this record knows its balance is the terminal's.
        if (reportedBalance)
            m_reportedBalance.insert(record.memberId, ++m_reports);
    }
}

void CActiveMemberList::NewTermGeneration()
{
    static std::atomic<quint64> generations{0};
    m_termGeneration = ++generations;
}

void CActiveMemberList::IndexTerm(int memberId, const QString& termId)
{
    NewTermGeneration();
    m_byTerm[TermKey(termId)].append(memberId);
}

void CActiveMemberList::UnindexTerm(int memberId, const QString& termId)
{
    NewTermGeneration();
    const auto it = m_byTerm.find(TermKey(termId));
    if (it == m_byTerm.end())
        return;
    it->removeOne(memberId);
    if (it->isEmpty())
        m_byTerm.erase(it);
}

void CActiveMemberList::Store(const CActiveMember& record)
{
    const auto it = m_members.find(record.memberId);
    if (it == m_members.end()) {
        m_members.insert(record.memberId, record);
        IndexTerm(record.memberId, record.termId);
        return;
    }
    // A record that knows no stay (a terminal's report, a window's copy)
    // goes on with the stay the list holds.
    const QString stayId = record.stayId.isEmpty() ? it->stayId : record.stayId;
    // A member who stays on the terminal keeps its place among the
    // terminal's members; one who moves becomes the last on the new one.
    if (TermKey(it->termId) != TermKey(record.termId)) {
        UnindexTerm(record.memberId, it->termId);
        IndexTerm(record.memberId, record.termId);
    }
    *it = record;
    it->stayId = stayId;
}

bool CActiveMemberList::UpdateIfPresent(int memberId, const std::function<void(CActiveMember&)>& change, bool save)
{
    int before = 0;
    int after = 0;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_members.find(memberId);
        if (it == m_members.end())
            return false;
        before = it->lastRemainAmount;
        const QString termBefore = it->termId;
        change(*it);
        after = it->lastRemainAmount;
        if (TermKey(termBefore) != TermKey(it->termId)) {
            UnindexTerm(memberId, termBefore);
            IndexTerm(memberId, it->termId);
        }
        m_changed.append(memberId);
    }
    if (save)
        SaveRow(memberId);
    if (after != before)
        ShowBalanceOnTerminal(memberId, after);
    return true;
}

void CActiveMemberList::ShowBalanceOnTerminal(int memberId, int balance)
{
    // The terminal list shows what its terminal last reported; a balance the
    // desk learned since (a credit, a spend, the center's answer) is shown
    // there too, so that it says what the online-member list says.
    CLocalServer* server = m_server;
    if (!server)
        return;
    RunOnUi([server, memberId, balance] {
        CComputerList& terminals = server->GetComputerList();
        const int index = terminals.FindByMemberId(memberId);
        if (index < 0 || terminals.GetAt(index).GetBalance() == balance)
            return;
        CComputerInfo terminal = terminals.GetAt(index);
        terminal.SetBalance(balance);
        terminals.UpdateAt(index, terminal);
        if (ITerminalView* view = server->GetView())
            view->RefreshView(false);
    });
}

void CActiveMemberList::DropListed(int memberId)
{
    Unlist(memberId, false);
}

// Takes the member out of the list and forgets what it kept of him; true
// when he was listed. `evenUnlisted`: what it kept of him is forgotten
// even when he was not listed.
bool CActiveMemberList::Unlist(int memberId, bool evenUnlisted)
{
    bool existed = false;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_members.find(memberId);
        existed = it != m_members.end();
        if (!existed && !evenUnlisted)
            return false;
        if (existed) {
            UnindexTerm(memberId, it->termId);
            m_members.erase(it);
            m_changed.append(memberId);
        }
        m_stored.remove(memberId);
        m_reportedBalance.remove(memberId);
        ++m_moneyGeneration[memberId];
    }
    // A member who comes back has the name read again.
    ForgetMemberName(memberId);
    ForgetLoggedStates(memberId);
    return existed;
}

bool CActiveMemberList::RemoveMember(int memberId)
{
    const bool existed = Unlist(memberId, true);
    if (CLocalServer* server = m_server) {
        // The terminal list belongs to the GUI thread: the real-name logout
        // of the member's terminal is reported there.
        RunOnUi([server, memberId] {
            CComputerInfo terminal;
            if (server->GetComputerList().CopyByMemberId(memberId, terminal))
                server->SendRealNameLogout(terminal.GetTermId(), terminal.GetIP(), memberId);
        });
    }
    m_worker->DeleteRow(memberId);
    return existed;
}

bool CActiveMemberList::UpdateBalance(int memberId, unsigned credit, unsigned present, unsigned spend)
{
    // Applied to the member as the list holds it now: a member the check
    // thread removed meanwhile is not brought back.
    const bool found = UpdateIfPresent(
        memberId,
        [&](CActiveMember& m) {
            m.advancePayment += int(credit) + int(present) - int(spend);
            m.lastRemainAmount -= int(spend);
            if (credit != 0)
                m.creditProcess += QLatin1Char('+') + CActiveMember::YuanText(credit);
            if (present != 0) {
                QString piece = text(present % 100 == 0 ? 623 : 624);
                piece.replace(QLatin1String("%d"), CActiveMember::YuanText(present));
                piece.replace(QLatin1String("%.1f"), CActiveMember::YuanText(present));
                m.creditProcess += piece;
            }
            if (spend != 0)
                m.creditProcess += QLatin1Char('-') + CActiveMember::YuanText(spend);
        },
        true);
    if (!found) {
        writeLog(QString::asprintf("UpdateBalance: MemberID=%d is no longer online (credit=%u present=%u spend=%u)",
                                   memberId, credit, present, spend));
        return false;
    }
    PostGridRefresh();
    return true;
}

void CActiveMemberList::AddFromBalance(const CBalanceNewMethod& answer, bool withPayment, int payment, int kind)
{
    CActiveMember m;
    m.netBarId = answer.GetInt(QStringLiteral("openNetbarId"));
    m.memberId = int(answer.GetMemberIdSet());
    m.SetUserClassId(answer.GetInt(QStringLiteral("userClass")));
    m.name = answer.GetText(QStringLiteral("username"));
    m.netId = answer.GetText(QStringLiteral("serailNum"));
    m.idType = answer.GetInt(QStringLiteral("idType"));
    m.idNumber = answer.GetText(QStringLiteral("personalId"));
    m.sex = answer.GetInt(QStringLiteral("sex"));
    m.lastRemainAmount = answer.GetTotalBalance();
    if (withPayment) {
        m.registerBT = 1;
        if (kind != 2)
            payment = 0;
        m.amount = payment;
    } else {
        payment = 0;
        m.amount = 0;
    }
    m.activationTime = CenterTime(answer.GetText(QStringLiteral("serverTime")));
    m.isActive = 1;
    m.status = 0;
    m.advancePayment = payment + m.lastRemainAmount;
    m.creditProcess = m.GetAdvancePaymentText();
    m.lastNetBarId = neighbours().cashier->CashRegisterId();
    m.netIdAlias = CActiveMember::MakeNetIdAlias(m.netId);

    RemoveMember(m.memberId);
    AddOrUpdate(m, false);
    InsertRow(m.memberId);
    PostGridRefresh();
}

bool CActiveMemberList::AddLocalMember(const CLocalRegisterInfo& info)
{
    // The member table keeps the registration, and the money it took, for
    // the check-out, the shift and the upload after the center answers
    // again. Without that row the cash taken would be nowhere: the user is
    // not added.
    CLocalMemberInfo row;
    row.memberId = info.memberId;
    row.netBarId = info.netBarId;
    row.classId = info.userClassId;
    row.serialNum = info.serialNum;
    row.idType = info.idType;
    row.idNumber = info.idNumber;
    row.sex = info.sex;
    row.name = info.name;
    row.deposit = info.deposit;
    row.costExpense = info.costExpense;
    if (!dal()->AddMember(row)) {
        writeLog(QStringLiteral("AddLocalMember: the member row of MemberID=%1 could not be written").arg(info.memberId));
        return false;
    }

    CActiveMember m;
    m.netBarId = info.netBarId;
    m.memberId = info.memberId;
    m.SetUserClassId(info.userClassId);
    m.name = info.name;
    m.netId = info.netId;
    m.idType = info.idType;
    m.idNumber = info.idNumber;
    m.sex = info.sex;
    m.lastRemainAmount = info.balance;
    m.amount = 0;
    m.activationTime = currentTime();
    m.isActive = 1;
    m.status = 0;
    m.advancePayment = m.lastRemainAmount;
    m.creditProcess = m.GetAdvancePaymentText();
    m.lastNetBarId = neighbours().cashier->CashRegisterId();
    m.isLocal = 1;
    m.password = EncodeMemberPassword(info.password);
    m.netIdAlias = CActiveMember::MakeNetIdAlias(m.netId);

    RemoveMember(m.memberId);
    AddOrUpdate(m, false);
    InsertRow(m.memberId);
    // The member table has changed: the name is read from the new row.
    ForgetMemberName(info.memberId);
    PostGridRefresh();
    return true;
}

void CActiveMemberList::RemoveAll()
{
    std::lock_guard lock(m_lock);
    NewTermGeneration();
    m_members.clear();
    m_byTerm.clear();
    m_stored.clear();
    m_reportedBalance.clear();
    // What the desk knew of the rows is gone: an unsettled write counts no
    // more (its key, should it have landed, is left in pendingrowsdone).
    m_unsettled.clear();
    m_unsettledInserts.clear();
}

void CActiveMemberList::PostGridRefresh()
{
    const nomi::platform::HWND grid = m_grid.load();
    if (grid != 0)
        nomi::platform::PostMessage(grid, nomi::platform::WM_TIMER, 1001, 0);
}

// ---- rooms ----

bool CActiveMemberList::FillRoomInfo(CRoomInfo& room) const
{
    if (room.pcClass == 0)
        return false;
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (m.pcClass == room.pcClass && !m.termId.isEmpty())
            ++room.userCount;
    }
    const auto owner = m_members.constFind(int(room.memberId));
    if (owner != m_members.constEnd())
        room.ownerNetId = owner->netId;
    return true;
}

bool CActiveMemberList::GetRoomOwnerOfArea(int pcClass, int& ownerId) const
{
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (m.pcClass == pcClass && m.roomMemberId != 0) {
            ownerId = m.roomMemberId;
            return true;
        }
    }
    return false;
}

bool CActiveMemberList::GetRoomMembers(int ownerId, QList<int>& ids) const
{
    if (ownerId == 0)
        return false;
    std::lock_guard lock(m_lock);
    for (const CActiveMember& m : m_members) {
        if (m.roomMemberId == ownerId)
            ids << m.memberId;
    }
    return true;
}

// ---- pending bundle-time notices ----

void CActiveMemberList::AddPendingBundleNotice(const PendingBundleNotice& entry)
{
    for (const PendingBundleNotice& p : m_pending) {
        if (p.memberId == entry.memberId)
            return;
    }
    m_pending.append(entry);
}

void CActiveMemberList::ResendPendingBundleNotices()
{
    const quint32 now = m_ticks();
    for (int i = 0; i < m_pending.size();) {
        PendingBundleNotice& p = m_pending[i];
        CActiveMember m;
        if (!FindByMemberId(p.memberId, m) || p.resendCount > 5 || m.refNo != p.refNo) {
            m_pending.removeAt(i);
            continue;
        }
        if (quint32(now - p.tick) > 8000) {
            if (m_server)
                m_server->SendBundleTimeNotice(p.memberId, 9999);
            ++p.resendCount;
        }
        ++i;
    }
}

// ---- GUI-thread work ----

void CActiveMemberList::RunOnUi(std::function<void()> work) const
{
    if (CLocalServer* server = m_server)
        RunOnLinkThread(server, std::move(work));
    else
        work();
}

int CActiveMemberList::TerminalStatusOf(int memberId)
{
    CLocalServer* server = m_server;
    if (!server)
        return -1;
    // Looked up on the GUI thread, which owns the terminal list; a stop
    // request ends the wait (the GUI thread may be the one waiting for this
    // thread to end).
    auto status = std::make_shared<int>(-1);
    const bool ran = RunOnLinkThread(
        server,
        [server, memberId, status] {
            CComputerInfo terminal;
            if (server->GetComputerList().CopyByMemberId(memberId, terminal))
                *status = terminal.GetStatus();
        },
        5000, [this] { return IsStopRequested(); });
    return ran ? *status : -1;
}

void CActiveMemberList::RefreshTerminalView()
{
    if (CLocalServer* server = m_server) {
        RunOnUi([server] {
            if (ITerminalView* view = server->GetView())
                view->RefreshView(true);
        });
    }
}

void CActiveMemberList::RefreshMemberView()
{
    if (CLocalServer* server = m_server) {
        RunOnUi([server] {
            if (IMemberView* view = server->GetMemberView())
                view->RefreshChangedRows();
        });
    }
    PostGridRefresh();
}

// ---- private rooms ----

void CActiveMemberList::CheckRoomCheckout(int ownerId)
{
    QList<int> ids;
    if (!GetRoomMembers(ownerId, ids))
        writeLog(QStringLiteral("从在线用户表中读取包房内的所有用户信息失败"));
    writeLog(QString::asprintf("通知包房内的所有的Ulvo下机,包房主MemberID=%d", ownerId));

    std::shared_ptr<IMemberCheckCashier> cashier = CheckCashier();
    std::shared_ptr<IMemberCheckOps> ops = CheckOps();
    QList<RoomPayout> payouts;
    QStringList failures;
    for (int id : ids) {
        CActiveMember m;
        if (!FindByMemberId(id, m))
            continue;
        const bool member = m.IsMember();
        const bool clear = m.payType == 0 && (member || m.lastRemainAmount <= 0);
        writeLog(QStringLiteral("包房主账号结账，副账号跟着被登出和清除"));
        if (CLocalServer* server = m_server) {
            RunOnUi([server, id] {
                CComputerList& terminals = server->GetComputerList();
                const int index = terminals.FindByMemberId(id);
                if (index < 0)
                    return;
                server->SendLogoff(index, id, 2);
                writeLog(QString::asprintf("包房自动结账，通知Ulvo下机， TermID=%s MemberID=%d",
                                           qUtf8Printable(terminals.GetAt(index).GetTermId()), id));
            });
        }
        if (!clear)
            continue;
        RemoveMember(id);
        if (member)
            continue;
        CDeregisterMethod deregister;
        deregister.SetMemberId(quint32(id));
        deregister.SetText(QStringLiteral("personalId"), m.idNumber);
        deregister.SetMemberName(m.name);
        deregister.SetCardId(0u);
        deregister.SetPassword(QString());
        deregister.SetText(QStringLiteral("endUsingTime"), QString());
        if (!cashier->Deregister(deregister) || deregister.GetStatus() != 0) {
            writeLog(QString::asprintf("包房结账时，清理包房nRoomMemberID=%d里的用户MemberID=%d失败", ownerId, id));
            failures << QStringLiteral("%1: %2").arg(m.netId, deregister.GetStatusText());
            continue;
        }
        // The list's balance may be old (a credit at another desk; a deposit
        // is never in it): the center's answer says what it paid out. The
        // returned row closes the account here too, a zero payout included.
        const ClosedRoomAccount closed = ClosedRoomAccountOf(m, deregister);
        if (closed.paidOut != 0) {
            ops->SendOperationRecord(closed.refund);
            payouts.append({m.netId, closed.paidOut});
        }
        ops->StoreReturned(closed.row);
    }
    RefreshMemberView();
    // The cashier hands the money out: told once for the whole room.
    const QString notice = RoomCheckoutNotice(payouts, failures);
    if (!notice.isEmpty())
        ops->TellCashier(notice);
}
