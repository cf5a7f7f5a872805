// The online-member check thread: a pass over a copy of the list every
// period while a cashier is on duty, asking the center about the members
// whose check is due, refunding private rooms whose money is used up and,
// while the center cannot be reached, checking members out locally.
//
// A pass works on copies but never stores a copy back whole: each result is
// merged into the member as the list holds it at that moment, and only
// while the member is still in the list, so that credits, remarks and class
// changes made meanwhile survive and a member checked out meanwhile stays
// out.

#include "terminals/membercheck.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierops.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "core/util/helpers.h"
#include "platform/toolkit/clock.h"
#include "terminals/activememberlist.h"
#include "terminals/cashierlinks.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using nomi::core::FormatDateTime;
using nomi::core::IsDateTimeSet;

namespace nomi::terminals {

// Gives an unset time unless the trimmed text has exactly 14 characters, so an empty answer or a
// 12-character text without seconds yields none. Callers test the result with IsDateTimeSet. The
// text is read as local time.
QDateTime CenterTime(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() != 14)
        return QDateTime();
    return QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmmss"));
}

// ---- CurrentCashierChecks ----

bool CurrentCashierChecks::IsOnDuty() const { return m_cashier.IsOnDuty(); }
bool CurrentCashierChecks::IDCheckCard(CCheckCardMethod& m) { return m_cashier.IDCheckCard(m); }
bool CurrentCashierChecks::BalanceNew(CBalanceNewMethod& m) { return m_cashier.BalanceNew(m); }
bool CurrentCashierChecks::RoomCheckout(CRoomCheckoutMethod& m) { return m_cashier.RoomCheckout(m); }
bool CurrentCashierChecks::Deregister(CDeregisterMethod& m) { return m_cashier.Deregister(m); }

// ---- MemberCheckOps ----

int MemberCheckOps::LocalModeState() const
{
    return ::GetLocalModeState();
}

void MemberCheckOps::SetLocalModeState(int state)
{
    ::SetLocalModeState(state);
}

bool MemberCheckOps::CanAutoRefund(const CBalanceNewMethod& answer)
{
    // Judged by the clock of the cashier's context, not by this machine's time as read through
    // currentTime.
    return nomi::center::CanAutoRefund(answer, nomi::center::currentCashier()->Context().Clock().now());
}

int MemberCheckOps::DeregisterUser(CBalanceNewMethod& answer)
{
    return nomi::center::CDeregisterHelpper::DeregisterUser(answer);
}

int MemberCheckOps::LocalCheckOut(const CActiveMember& member, const QDateTime& checkOutTime)
{
    using nomi::center::CCashierOps;
    // Made from the row as it is, whatever its time.
    return CCashierOps::LocalCheckOut(ToCashierRecord(member), nullptr, CCashierOps::CheckOutBy::AutomaticCheck,
                                      nullptr, checkOutTime);
}

int MemberCheckOps::LocalCheckOutLocalUser(const CActiveMember& member)
{
    using nomi::center::CCashierOps;
    return CCashierOps::LocalCheckOutLocalUser(ToCashierRecord(member), nullptr, CCashierOps::CheckOutBy::AutomaticCheck);
}

void MemberCheckOps::SendOperationRecord(const COperationRecord& record)
{
    nomi::center::cashierNeighbours().outputBar->AddOperation(record);
}

bool MemberCheckOps::StoreReturned(const CReturnedInfo& row)
{
    return nomi::center::CPendingRows::StoreReturned(row);
}

void MemberCheckOps::TellCashier(const QString& text)
{
    nomi::center::cashierNeighbours().desktop->MsgBox(text);
}

void MemberCheckOps::CompletePendingRows()
{
    nomi::center::CPendingRows::Complete();
    nomi::center::CCashierOps::SettleCheckOuts();
}

} // namespace nomi::terminals

// ---- the thread ----

void CActiveMemberList::Run()
{
    // The wait comes first, so the first pass starts one period after the thread does. The period
    // is read anew each round, and a stop request ends the wait and the loop.
    while (!WaitForStop(std::chrono::milliseconds(m_periodMs.load()))) {
        try {
            if (CheckCashier()->IsOnDuty()) {
                CheckAll();
                if (!IsStopRequested())
                    CheckOps()->CompletePendingRows();
            }
            if (IsStopRequested())
                break;
            PostGridRefresh();
            EndLoggedState(LoggedState::Run, 0, QStringLiteral("CActiveMemberList::Run: a pass ran to its end again"));
        } catch (...) {
            // Any exception ends only the current pass, not the thread. A failed pass still counts
            // in m_passes, while one cut short by a stop request does not.
            LogState(LoggedState::Run, 0, QStringLiteral("CActiveMemberList::Run Error!"));
        }
        ++m_passes;
    }
}

// Writes a line only when it differs from the last one kept for the same state and member, so a
// refund that fails on 30 passes in a row is logged once. The lock covers the table only; the log
// is written after it is released.
void CActiveMemberList::LogState(LoggedState what, int memberId, const QString& line)
{
    {
        std::lock_guard lock(m_rowLogMutex);
        const QPair<int, int> key(int(what), memberId);
        const auto it = m_loggedStates.constFind(key);
        if (it != m_loggedStates.constEnd() && *it == line)
            return;
        m_loggedStates.insert(key, line);
    }
    writeLog(line);
}

void CActiveMemberList::EndLoggedState(LoggedState what, int memberId, const QString& ended)
{
    {
        std::lock_guard lock(m_rowLogMutex);
        // Nothing is logged unless the state had been logged before, so normal passes stay silent.
        // An empty text ends the state without a line, and the next failure is logged again.
        if (m_loggedStates.remove(QPair<int, int>(int(what), memberId)) == 0 || ended.isEmpty())
            return;
    }
    writeLog(ended);
}

void CActiveMemberList::ForgetLoggedStates(int memberId)
{
    std::lock_guard lock(m_rowLogMutex);
    // The member id is the second half of the key, so there is no direct lookup and the whole
    // table is walked. erase returns the next entry, which is why the iterator advances only in
    // the other branch.
    for (auto it = m_loggedStates.begin(); it != m_loggedStates.end();) {
        if (it.key().second == memberId)
            it = m_loggedStates.erase(it);
        else
            ++it;
    }
}

// Spaces out the questions to the center. The wait ends early on a stop request; its result can be
// ignored because CheckAll tests for a stop before each member.
void CActiveMemberList::PauseAfterCenterCheck()
{
    const long long ms = m_pauseMs.load();
    if (ms > 0)
        WaitForStop(std::chrono::milliseconds(ms));
}

void CActiveMemberList::CheckAll()
{
    // Money another desk changed first: the checks below see it.
    const QList<int> changedElsewhere = FollowStoredMoney();
    MemberMap copies;
    CopyTo(copies);
    std::shared_ptr<IMemberCheckOps> ops = CheckOps();
    for (CActiveMember& m : copies) {
        if (IsStopRequested())
            return;
        // The order matters: local users are never asked about at the center, and in local mode 1
        // neither is anyone else, room owners included. The mode is read for each member, so a
        // switch during a pass takes effect at the next one. A member whose money changed
        // elsewhere is checked even when not yet due.
        if (m.isLocal) {
            CheckLocalUser(m);
        } else if (ops->LocalModeState() == 1) {
            CheckBrokenCenterUser(m);
        } else if (m.memberId == m.roomMemberId) {
            CheckRoomOwner(m);
        } else if (m.IsCheckDue() || changedElsewhere.contains(m.memberId)) {
            CheckCenterMember(m);
            PauseAfterCenterCheck();
        }
    }
}

void CActiveMemberList::CheckCenterMember(CActiveMember& member, bool roomOwner)
{
    CCheckCardMethod card;
    card.SetSerialNum(member.netId);
    // A failed call and a status of -1 are treated alike, as no answer, and leave the member
    // untouched. Status 0 with a member id leads on to the balance. Anything else, including
    // status 0 with member id 0, takes the member out of the list.
    const int status = CheckCashier()->IDCheckCard(card) ? card.GetStatus() : -1;
    if (status == 0 && card.GetMemberId() != 0) {
        CheckMember(card.GetCardId(), card.GetMemberId(), member);
        return;
    }
    if (status == -1)
        return;
    RemoveMember(member.memberId);
    writeLog(QStringLiteral("-------------------清掉用户------------------"));
    if (roomOwner)
        RefreshTerminalView();
}

void CActiveMemberList::CheckMember(int cardId, int memberId, CActiveMember& member)
{
    CBalanceNewMethod balance;
    balance.SetCardid(quint32(cardId));
    balance.SetMemberId(quint32(memberId));
    // As with the card, -1 stands for a failed call. Status 1 removes the member, 0 goes on, and
    // every other value changes nothing until a later check.
    const int status = CheckCashier()->BalanceNew(balance) ? balance.GetStatus() : -1;
    if (status == 1) {
        RemoveMember(memberId);
        return;
    }
    if (status != 0)
        return;

    const int total = balance.GetTotalBalance();
    int newStatus = member.status;
    QDateTime updateTime = CenterTime(balance.GetText(QStringLiteral("logoutTime")));
    bool leaveTerminal = false;
    bool deregister = false;

    // The first condition that holds decides. Someone online gets status 2; a member who is not
    // online leaves the list. For the others a pay type above 0 comes before the balance: type 1
    // with a total of 0 is deregistered, while type 1 with 500 left stays at status 2 and takes
    // its time from endTime instead of logoutTime.
    if (balance.GetInt(QStringLiteral("Online")) == 1) {
        newStatus = 2;
    } else if (balance.IsMember()) {
        RemoveMember(memberId);
        return;
    } else if (const int payType = balance.GetInt(QStringLiteral("payType")); payType > 0) {
        if (payType == 1 && total == 0) {
            deregister = true;
        } else {
            newStatus = 2;
            updateTime = CenterTime(balance.GetText(QStringLiteral("endTime")));
        }
    } else if (total > 0 || balance.GetInt(QStringLiteral("guarantyMoney")) > 0) {
        newStatus = 0;
        leaveTerminal = true;
    } else if (member.status == 3 || CheckOps()->CanAutoRefund(balance)) {
        deregister = true;
    } else {
        // No money is left but a refund is not allowed yet. Status 3 marks this, and if the next
        // check gets this far again, it finds the mark and deregisters.
        newStatus = 3;
    }

    if (deregister) {
        CheckOps()->DeregisterUser(balance);
        RefreshTerminalView();
        return;
    }

    // The money the member spent since the copy was taken goes to amount;
    // what another desk paid in meanwhile is in the center's balance and
    // was no spending. Paid in elsewhere after the copy was taken, it
    // waits for the next answer.
    const int paidElsewhere = member.paidElsewhere;
    // With amount 200, 1000 left at the last check, 500 paid in elsewhere and a total of 1300 now,
    // the result is 400: the earlier 200 and 200 newly spent. If the center already counts a
    // payment not yet known here, the sum can fall below zero and is held at 0.
    const int amount = std::max(0, member.amount + member.lastRemainAmount + paidElsewhere - total);
    const auto apply = [&](CActiveMember& m) {
        m.status = newStatus;
        m.updateTime = updateTime;
        m.amount = amount;
        m.lastRemainAmount = total;
        // Only the part counted above is taken off. If the list has risen from 500 to 700 since
        // the copy was made, 200 remain for the next check.
        m.paidElsewhere -= paidElsewhere;
        if (leaveTerminal) {
            m.isActive = 0;
            m.SetTermId(QString());
        }
    };
    // Applied to the copy, and then to the row in the list if the member is still there.
    apply(member);
    UpdateIfPresent(member.memberId, apply, true);
}

void CActiveMemberList::CheckRoomOwner(CActiveMember& owner)
{
    // An owner with money left is checked like any other member, when due. The refund path below
    // is only for rooms whose money is used up.
    if (owner.lastRemainAmount > 0) {
        if (!owner.IsCheckDue())
            return;
        CheckCenterMember(owner, true);
        PauseAfterCenterCheck();
        return;
    }

    const QDateTime now = currentTime();
    bool refundNow = false;
    if (owner.status == 2 || (owner.status == 1 && owner.IsUpdateStale())) {
        // Whole minutes are compared: 119 seconds count as 1 and still wait, 120 count as 2 and go
        // on. An update time in the future gives a negative number and waits too.
        if (IsDateTimeSet(owner.updateTime) && owner.updateTime.secsTo(now) / 60 < 2)
            return;
        // Set in the copy only. The early returns below leave the list's status as it was, so the
        // next pass starts this check again.
        owner.status = 4;
        CCheckCardMethod card;
        card.SetSerialNum(owner.netId);
        const int cardStatus = CheckCashier()->IDCheckCard(card) ? card.GetStatus() : -1;
        if (cardStatus == -1) {
            // The center did not answer: try again on the next pass rather
            // than refunding blind.
            return;
        }
        // If the center answers but knows no member for the card, this block is skipped and the
        // copy goes on with status 4 to the time test below.
        if (cardStatus == 0 && card.GetMemberId() != 0) {
            CBalanceNewMethod balance;
            balance.SetCardid(quint32(card.GetCardId()));
            balance.SetMemberId(quint32(card.GetMemberId()));
            if (!CheckCashier()->BalanceNew(balance) || balance.GetStatus() != 0)
                return;
            if (balance.GetInt(QStringLiteral("Online")) == 1) {
                // Still online at the center: its logout time becomes the time of the refund and
                // is stored with status 4, so later passes skip the questions and only wait for
                // it. If that time has already passed or is not set, the refund goes ahead in this
                // pass.
                owner.updateTime = CenterTime(balance.GetText(QStringLiteral("logoutTime")));
                const QDateTime refundTime = owner.updateTime;
                UpdateIfPresent(
                    owner.memberId,
                    [&](CActiveMember& current) {
                        current.status = 4;
                        current.updateTime = refundTime;
                    },
                    true);
                writeLog(QString::asprintf("中心返回包房自动退款的最终时间(MemberID=%d):%s", owner.memberId,
                                           qUtf8Printable(FormatDateTime(refundTime))));
            } else {
                refundNow = true;
            }
        }
    }
    if (!refundNow) {
        if (owner.status != 4 || (IsDateTimeSet(owner.updateTime) && now < owner.updateTime))
            return;
    }

    CRoomCheckoutMethod checkout;
    checkout.SetMemberId(quint32(owner.memberId));
    checkout.SetUInt(QStringLiteral("pcClass"), quint32(owner.pcClass));
    if (!CheckCashier()->RoomCheckout(checkout) || checkout.GetStatus() != 0) {
        // The room stays as it is until its refund went through; tried on
        // every pass, logged when it starts failing.
        LogState(LoggedState::RoomRefund, owner.memberId, QString::asprintf("包房自动退款失败!MemberID=%d", owner.memberId));
        return;
    }
    EndLoggedState(LoggedState::RoomRefund, owner.memberId, QString());
    // The owner is read again because the copy dates from the start of the pass. If the row is
    // gone meanwhile, the copy still supplies class and times, but the record's name and ids stay
    // unfilled. The room's members are counted before CheckRoomCheckout runs.
    CActiveMember fresh;
    const bool found = FindByMemberId(owner.memberId, fresh);
    QList<int> roomMembers;
    GetRoomMembers(owner.memberId, roomMembers);
    COperationRecord record;
    record.operationType = 16;
    record.amount = 0;
    const CActiveMember& o = found ? fresh : owner;
    if (found) {
        record.userName = fresh.GetDisplayName(false);
        record.netId = fresh.netId;
        record.memberId = fresh.memberId;
        record.termId = fresh.termId;
    }
    QString count = text(559);
    count.replace(QLatin1String("%d"), QString::number(roomMembers.size()));
    record.remark = o.GetPCClassName() + QStringLiteral(": ") + count;
    // The owner's activation time is when the room was opened: it bounds
    // the consumption query and is the check-out row's opening time.
    record.startTime = o.activationTime;
    record.checkinTime = o.activationTime;
    record.userClassId = o.userClassId;
    CheckOps()->SendOperationRecord(record);
    writeLog(QString::asprintf("包房自动退款成功!MemberID=%d", owner.memberId));
    CheckRoomCheckout(owner.roomMemberId);
}

void CActiveMemberList::CheckLocalUser(CActiveMember& member)
{
    if (member.lastRemainAmount != 0)
        return;
    if (member.policyInfo.isEmpty())
        ReadPolicyInfo(member.memberId, member.policyInfo, nullptr);
    // The user is checked out slightly before the advance is used up: with an advance of 2000, a
    // cost of 1995 is enough and 1994 is not.
    if (member.CalcLocalCost(false) + 5 >= member.advancePayment)
        CheckOps()->LocalCheckOutLocalUser(member);
}

void CActiveMemberList::CheckBrokenCenterUser(CActiveMember& member)
{
    if (member.isLocal)
        return;
    // What is read goes into this pass's copy, not into the list.
    if (member.policyInfo.isEmpty() || member.nextCheckinTime == 0) {
        // Read on every pass until the row has them; logged once.
        if (!ReadPolicyInfo(member.memberId, member.policyInfo, &member.nextCheckinTime))
            LogState(LoggedState::PolicyRead, member.memberId,
                     QString::asprintf("CheckBrokenCenterUser： 从数据库读取PolicyInfo,NextCheckInTime失败 MemberID=%d",
                                       member.memberId));
        else
            EndLoggedState(LoggedState::PolicyRead, member.memberId,
                           QString::asprintf("CheckBrokenCenterUser： PolicyInfo,NextCheckInTime read, MemberID=%d",
                                             member.memberId));
    }
    std::shared_ptr<IMemberCheckOps> ops = CheckOps();
    const QDateTime now = currentTime();
    if (member.lastRemainAmount != 0) {
        if (member.IsMember()) {
            if (member.termId.isEmpty()) {
                ops->LocalCheckOut(member, QDateTime());
                return;
            }
            // A negative status means the terminal's state is not known, and then nobody is
            // checked out.
            const int terminal = TerminalStatusOf(member.memberId);
            // Quiet means no update time at all or at least 60 whole minutes since it; 59 minutes
            // and 59 seconds are not enough. The check-out is then dated to that last update, not
            // to now.
            const bool quiet = !IsDateTimeSet(member.updateTime) || member.updateTime.secsTo(now) / 60 >= 60;
            if (terminal >= 0 && terminal != CComputerInfo::UserOnline && quiet)
                ops->LocalCheckOut(member, member.updateTime);
            return;
        }
        if (member.termId.isEmpty())
            return;
        const int terminal = TerminalStatusOf(member.memberId);
        if (terminal >= 0 && terminal != CComputerInfo::UserOnline
            && member.CalcLocalCost(true) >= member.advancePayment) {
            // The copy is changed before the call because the check-out row is made from it: the
            // whole advance is booked as spent and nothing remains.
            member.lastRemainAmount = 0;
            member.amount = member.advancePayment;
            ops->LocalCheckOut(member, QDateTime());
        }
        return;
    }
    // A prepaid end decides alone: until it is reached the cost is not looked at. The cost test
    // below is for rows without one, with the same margin of 5 as for local users.
    if (member.nextCheckinTime != 0) {
        // The prepaid end is seconds since 1970 UTC: compared as such, not
        // as a local wall-clock time.
        if (now.toSecsSinceEpoch() >= qint64(member.nextCheckinTime))
            ops->LocalCheckOut(member, QDateTime());
        return;
    }
    if (member.CalcLocalCost(false) + 5 >= member.advancePayment)
        ops->LocalCheckOut(member, QDateTime());
}
