#include "center/cashier/cashierops.h"

#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/crypto/crypto.h"
#include "core/db/columnfit.h"
#include "center/cashier/pendingrows.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/clock.h"
#include "core/util/textformat.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <mutex>
#include <optional>

namespace nomi::center {

namespace {

QDateTime now()
{
    return currentCashier()->Context().Clock().now();
}

QString dateTimeText(const QDateTime& when)
{
    return nomi::core::GetDateTimeText(when, true);
}

// Text that goes into an XML attribute value or element content.
QString xmlEscaped(const QString& text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    return out;
}

void sendOperation(const COperationRecord& record)
{
    cashierNeighbours().outputBar->AddOperation(record);
}

// A text the center holds, as a local gbk column can keep it: a character
// GBK cannot write is left out (the server would refuse the row for it).
// Its length is the database layer's: a name longer than its column (the
// start-up update widens these to 100 characters) is cut there, logged,
// and the row's check value made again over what is stored. What is left
// out goes to the log with the whole text.
QString fitGbkColumn(const QString& text, const char* column)
{
    QString fitted;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, units);
        i += units;
        if (nomi::platform::toAnsi(character) == "?" && character != QLatin1String("?"))
            continue;
        fitted += character;
    }
    if (fitted != text)
        centerLog(QStringLiteral("%1 keeps \"%2\" of \"%3\"").arg(QLatin1String(column), fitted, text));
    return fitted;
}

} // namespace

QString CCashierOps::CreditStepText(int amount)
{
    return u'+' + nomi::core::Money::FromCents(amount).ToShortText();
}

void CCashierOps::FillCheckOutInfo(const CActiveMemberRecord& member, CCheckOutInfo& out)
{
    const auto cashier = currentCashier();
    out.checkOutTime = dateTimeText(now());
    out.SerialNum = member.netId;
    out.ClassName = member.userClassName;
    out.TerminalId = member.termId;
    out.UserName = fitGbkColumn(member.GetDisplayName(false), "checkoutinfo.userName");
    out.PersonalId = member.idNumber;
    out.classState = cashier->Context().NetBar().IsMemberClass(member.userClassId) ? 1 : 0;
    out.MemberId = member.memberId;
    out.ClassId = member.userClassId;
    out.BalanceMoney = member.lastRemainAmount;
}

void CCashierOps::FillLocalConsumeInfo(const CActiveMemberRecord& member, CLocalConsumeInfo& out)
{
    const auto n = cashierNeighbours();
    const int cost = n.members->CalcLocalCost(member, false);
    int consume = 0;
    int returned = 0;
    if (member.advancePayment < cost) {
        consume = member.advancePayment;
    } else {
        consume = cost;
        returned = member.advancePayment - cost;
    }
    const QDateTime at = now();
    out.SubmitTime = dateTimeText(at);
    if (member.termId.isEmpty()) {
        out.CheckinTime = out.CheckoutTime = dateTimeText(member.activationTime);
    } else if (nomi::core::IsDateTimeSet(member.checkinTime)) {
        out.CheckinTime = dateTimeText(member.checkinTime);
        out.CheckoutTime = dateTimeText(at);
    } else {
        out.CheckinTime = out.CheckoutTime = dateTimeText(at);
    }
    out.MemberId = member.memberId;
    out.CreditAmount = member.advancePayment;
    out.ConsumeAmount = consume;
    out.ReturnAmount = returned;
    out.IdNumber = member.idNumber;
    out.Name = fitGbkColumn(member.GetDisplayName(true), "localconsume.name");
    out.Operator = currentCashier()->GetName();
    out.SerialNum = member.netId;
    out.TermId = member.termId;
    out.ClassId = member.userClassId;
    out.PayType = member.payType;
    out.PCClass = member.pcClass;
    out.MakeCheckData();
}

namespace {

// Windows that follow how a member's rows being checked end.
std::mutex g_listenerMutex;
int g_nextListener = 1;
QHash<int, CCashierOps::SettledListener> g_listeners;

QString tellListeners(int memberId, const QString& notice)
{
    std::lock_guard lock(g_listenerMutex);
    for (const CCashierOps::SettledListener& listener : std::as_const(g_listeners))
        listener(memberId, notice);
    return notice;
}

// Faults the automatic check has told of a member's check-out, so that its
// next passes do not tell them again; forgotten once the check-out is done.
std::mutex g_toldMutex;
QHash<int, QStringList> g_toldByCheck;

void forgetTold(int memberId)
{
    std::lock_guard lock(g_toldMutex);
    g_toldByCheck.remove(memberId);
}

// Tells the cashier; the automatic check tells each text of a member's
// check-out once, not on every pass, and a settling pass tells nothing but
// how it ended. A text about the row being checked goes in the row's box
// (`topic`), which its outcome replaces.
void tellOfCheckOut(int memberId, const QString& text, CCashierOps::CheckOutBy by, const QString& topic = {})
{
    if (by == CCashierOps::CheckOutBy::Settling)
        return;
    if (by == CCashierOps::CheckOutBy::AutomaticCheck) {
        std::lock_guard lock(g_toldMutex);
        QStringList& told = g_toldByCheck[memberId];
        if (told.contains(text))
            return;
        told << text;
    }
    if (topic.isEmpty())
        CPendingRows::Tell(text);
    else if (const auto desktop = cashierNeighbours().desktop)
        desktop->RowBox(topic, text, false);
}

// How a try of a check-out's row ended.
enum class RowTry {
    Stored,   // in the table: the check-out goes on
    SetAside, // refused for good and set aside: the check-out goes on
    Checking, // its fate is not known (now or from an earlier try): kept in the journal
    Failed,   // certainly not stored: the next try makes its row anew
};

// A row of a check-out the database did not take (its error and kind are
// the DAL's last). Refused for good, it is set aside with the journal's way
// back (the cashier told which column keeps it out, or the server's
// reason, and what to do) and the check-out goes on. A write whose answer
// was lost is kept in the journal under the check-out's key (`keep`) and
// told as being checked; so is a try of a row the journal holds already
// (`held`). Any other failure is told with its cause in the desk's words.
RowTry rowNotStored(int memberId, const QString& row, const QString& intent, bool held, CCashierOps::CheckOutBy by,
                    const std::function<QString(const QString& reason)>& setAside, const std::function<bool()>& keep)
{
    const QString error = CNomiDAL::LastError();
    const int failure = CNomiDAL::LastFailure();
    const bool unknown = CNomiDAL::LastOutcomeUnknown();
    if (failure == CNomiDAL::PermanentFailure && !unknown && !held) {
        const nomi::core::dal::RefusedColumn column = nomi::core::dal::lastRefusedColumn();
        const QString path = setAside(error);
        if (!path.isEmpty()) {
            centerLog(QStringLiteral("Local check-out: %1 refused for good (%2); set aside in %3, the check-out goes on")
                          .arg(row, error, path));
            const QString text =
                column.isEmpty()
                    ? nomi::util::formatText(cashierFormat(kTextCheckOutRefused), row, ServerReason(error), path)
                    : nomi::util::formatText(cashierFormat(kTextCheckOutColumnRefused), column.table, column.column,
                                             row, path);
            // Told whoever began it: the automatic check does not meet it again.
            CPendingRows::Tell(text);
            return RowTry::SetAside;
        }
    }
    if (unknown || held) {
        // Not known whether it landed (its answer was lost now or on an
        // earlier try): being checked, not failed. The journal holds it.
        const bool kept = held || keep();
        centerLog(QStringLiteral("Local check-out: %1 sent, its answer lost (%2); being checked by its key%3")
                      .arg(row, error, kept ? QString() : QStringLiteral(" (the journal could not keep it)")));
        tellOfCheckOut(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutUnknown), row), by, intent);
        return RowTry::Checking;
    }
    centerLog(QStringLiteral("Local check-out: %1 not stored: %2").arg(row, error));
    tellOfCheckOut(memberId,
                   nomi::util::formatText(cashierFormat(kTextCheckOutFailed), row, DatabaseFaultWords(error, failure)),
                   by);
    return RowTry::Failed;
}

// Writes the row of a member's check-out: the row the journal holds for
// the member (a try whose fate is not known, tried again with the same
// row, found stored by its key or written once), else a row of this try's
// own (given, or made now). `settledByTry` is set when this try settled the
// journal's row (the cashier is then told it is settled).
template <class Row>
RowTry writeCheckOutRow(int memberId, const std::optional<Row>& held, const Row& fresh, const QString& describeAs,
                        const std::function<bool(const Row&)>& write,
                        const std::function<QString(const Row&, const QString&)>& setAside,
                        const std::function<bool(const Row&)>& keep, const std::function<QString(const Row&)>& time,
                        CCashierOps::CheckOutBy by, bool* settledByTry, Row* used)
{
    const Row info = held ? *held : fresh;
    *used = info;
    const QString intent = CPendingRows::CheckOutIntent(memberId, time(info));
    CNomiDAL::ClearLastError();
    if (write(info)) {
        if (held)
            *settledByTry = CPendingRows::SettleByTry(intent);
        return RowTry::Stored;
    }
    return rowNotStored(
        memberId, describeAs, intent, held.has_value(), by, [&](const QString& reason) { return setAside(info, reason); },
        [&] { return keep(info); });
}

// The check-out whose row had not been known is done: said once, in the
// row's box.
void tellSettled(const QString& intent, const QString& row)
{
    centerLog(QStringLiteral("Local check-out: %1 settled by its key; the check-out is done").arg(row));
    if (const auto desktop = cashierNeighbours().desktop)
        desktop->RowBox(intent, nomi::util::formatText(cashierFormat(kTextCheckOutSettled), row), true);
}

// What a local user's check-out does once its row is stored. The refund
// is what is left of the money paid in and the deposit taken at the
// registration.
void finishLocalUser(const CLocalConsumeInfo& info, int deposit)
{
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    forgetTold(info.MemberId);
    COperationRecord record;
    record.operationType = 12;
    record.userName = info.Name;
    record.netId = info.SerialNum;
    record.memberId = info.MemberId;
    record.amount = info.ReturnAmount;
    record.deposit = deposit;
    record.refundTotal = info.ReturnAmount + deposit;
    record.remark = cashierText(kTextLocalUser);
    sendOperation(record);

    cashier->Context().Dal().DeleteLastUserInfoByTermId(info.TermId);
    QString termId, ip;
    if (n.terminals->FindByMemberId(info.MemberId, termId, ip))
        n.terminals->SendLogoff(termId, ip, 0);
    n.members->RemoveMember(info.MemberId);
    n.members->RefreshGrid();
}

// What a member's local check-out does once its row is stored, before the
// member leaves the list.
void finishMember(const CActiveMemberRecord& member, const CCheckOutInfo& info)
{
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    forgetTold(info.MemberId);
    QString termId, ip;
    if (n.terminals->FindByMemberId(member.memberId, termId, ip))
        n.terminals->SendLogoff(termId, ip, 0);
    cashier->Context().Dal().DeleteLastUserInfoByTermId(info.TerminalId);

    COperationRecord record;
    const bool isMember = cashier->Context().NetBar().IsMemberClass(member.userClassId) != 0;
    record.operationType = isMember ? 15 : 14;
    record.userName = member.GetDisplayName(false);
    record.netId = member.netId;
    record.memberId = member.memberId;
    record.amount = member.lastRemainAmount;
    record.refundTotal = member.lastRemainAmount;
    record.remark = cashierText(kTextOfflineCheckOut);
    sendOperation(record);
}

// A check-out from the desk's list books the member's money as his row
// holds it now: made from the list's copy, it would miss what another desk
// credited or sold since the list's last pass. Its write holds the row to
// the money taken in here; another desk writing in between makes it take
// the row in again, this many tries in all.
constexpr int kCheckOutTries = 3;

// The member as the list holds him once his row's money is taken in
// (`rowAdvance`: what the row held; empty when he has no row). A member
// the list no longer holds (checked out or gone from the table since the
// caller's copy was made) is the caller's copy, as before: the write under
// his turn meets a check-out of his stay. The automatic check's copy is
// taken as it is while its money is the row's. Not taken in: logged, the
// cashier told (the automatic check only logs), false.
bool takeInRowMoney(const CActiveMemberRecord& copy, int memberId, CCashierOps::CheckOutBy by,
                    CActiveMemberRecord& refreshed, std::optional<int>& rowAdvance)
{
    const auto members = cashierNeighbours().members;
    CNomiDAL::ClearLastError();
    if (members->RefreshFromStoredRow(memberId, refreshed, rowAdvance)) {
        if (by != CCashierOps::CheckOutBy::AutomaticCheck)
            return true;
        // The automatic check decided on its pass's figures (and may have
        // set the balance used up): they stand while they are the row's
        // money; changed since, its next pass decides again on the new.
        if (refreshed.advancePayment != copy.advancePayment) {
            centerLog(QStringLiteral("Local check-out: the money of MemberID=%1 changed since the check's pass "
                                     "(%2, now %3); left to its next pass")
                          .arg(memberId)
                          .arg(copy.advancePayment)
                          .arg(refreshed.advancePayment));
            return false;
        }
        refreshed = copy;
        return true;
    }
    const QString error = CNomiDAL::LastError();
    CActiveMemberRecord listed;
    if (!members->FindByMemberId(memberId, listed)) {
        centerLog(QStringLiteral("Local check-out: MemberID=%1 is no longer in the list; checked out from the "
                                 "caller's copy")
                      .arg(memberId));
        refreshed = copy;
        rowAdvance.reset();
        return true;
    }
    const QString& account = copy.netId;
    centerLog(QStringLiteral("Local check-out: the money of MemberID=%1 could not be taken from his row (%2); "
                             "the check-out is not done")
                  .arg(memberId)
                  .arg(error.isEmpty() ? QStringLiteral("a write of his row not done or not settled")
                                       : error));
    if (by == CCashierOps::CheckOutBy::Cashier)
        tellOfCheckOut(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutMoneyUnread), account), by);
    return false;
}

// Another desk changed the member's money on every try: nothing written.
void tellMoneyMoving(int memberId, const QString& row, const QString& account, CCashierOps::CheckOutBy by)
{
    centerLog(QStringLiteral("Local check-out: %1 not written: his row's money changed on each of %2 tries")
                  .arg(row)
                  .arg(kCheckOutTries));
    if (by == CCashierOps::CheckOutBy::Cashier)
        tellOfCheckOut(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutMoneyMoving), account), by);
    forgetTold(memberId);
}

} // namespace

std::optional<int> CCashierOps::LocalUserDeposit(int memberId)
{
    int deposit = 0;
    CNomiDAL::ClearLastError();
    if (!currentCashier()->Context().Dal().GetLocalDeposit(memberId, deposit))
        return std::nullopt;
    return deposit;
}

std::optional<CCashierOps::LocalShiftCash> CCashierOps::LocalCashOfShift()
{
    const auto cashier = currentCashier();
    QList<CLocalOpeningInfo> openings;
    CNomiDAL::ClearLastError();
    if (!cashier->Context().Dal().GetLocalOpenings(cashier->GetName(), cashier->Context().Settings().GetCashRegisterID(),
                                                   cashier->GetOnDutyTimeText(), openings))
        return std::nullopt;
    const auto members = cashierNeighbours().members;
    LocalShiftCash cash;
    for (const CLocalOpeningInfo& opening : openings) {
        cash.depositsTaken += opening.deposit;
        cash.cardFees += opening.costExpense;
        CActiveMemberRecord online;
        if (!members->FindByMemberId(opening.memberId, online))
            cash.depositsPaidBack += opening.deposit;
    }
    return cash;
}

int CCashierOps::LocalCheckOutLocalUser(const CActiveMemberRecord& member, const CLocalConsumeInfo* given, CheckOutBy by,
                                        CNomiDAL::StayRefusal* refusal)
{
    if (refusal != nullptr)
        *refusal = CNomiDAL::StayRefusal::None;
    // The record names the member: a caller that gives one may pass a
    // member without an id (the all check-out does).
    const int memberId = given ? given->MemberId : member.memberId;
    // The deposit goes back with the refund: unread, the refund would be
    // short, so the check-out waits for the database.
    const std::optional<int> deposit = LocalUserDeposit(memberId);
    if (!deposit) {
        const QString error = CNomiDAL::LastError();
        centerLog(QStringLiteral("Local check-out: the deposit of MemberID=%1 could not be read: %2").arg(memberId).arg(error));
        tellOfCheckOut(memberId,
                       nomi::util::formatText(cashierFormat(kTextDepositUnread),
                                              DatabaseFaultWords(error, CNomiDAL::LastFailure())),
                       by);
        return 0;
    }
    const std::optional<CLocalConsumeInfo> held = CPendingRows::LocalConsumeBeingChecked(memberId);
    // A row of this try's own is written against his rows as they are
    // (without `refusal` from the desk's list's copy, whose online row may
    // never have been written); the journal's row of an earlier try is
    // found by its key or written as it was.
    const bool againstRows = !held;
    const bool fromList = refusal == nullptr;
    // Made from the list: his money as his row holds it now, this desk's
    // own change not written yet on top; the write holds the row to it.
    const bool takeInRow = !held && !given && fromList;
    CLocalConsumeInfo fresh;
    CLocalConsumeInfo info;
    QString row;
    bool settledByTry = false;
    CNomiDAL::StayRefusal found = CNomiDAL::StayRefusal::None;
    for (int attempt = 1;; ++attempt) {
        fresh = given ? *given : CLocalConsumeInfo{};
        std::optional<int> rowAdvance;
        if (takeInRow) {
            CActiveMemberRecord refreshed;
            if (!takeInRowMoney(member, memberId, by, refreshed, rowAdvance))
                return 0;
            FillLocalConsumeInfo(refreshed, fresh);
        } else if (!held && !given) {
            FillLocalConsumeInfo(member, fresh);
        }
        row = CPendingRows::DescribeLocalConsume(held ? *held : fresh);
        found = CNomiDAL::StayRefusal::None;
        const RowTry tried = writeCheckOutRow<CLocalConsumeInfo>(
            memberId, held, fresh, row,
            [againstRows, fromList, rowAdvance, &found](const CLocalConsumeInfo& r) {
                CNomiDAL& dal = currentCashier()->Context().Dal();
                return againstRows ? dal.SaveLocalConsumeOfStay(r, found, fromList, rowAdvance)
                                   : dal.SaveLocalConsume(r);
            },
            [](const CLocalConsumeInfo& r, const QString& reason) { return CPendingRows::SetAsideLocalConsume(r, reason); },
            [](const CLocalConsumeInfo& r) { return CPendingRows::KeepUnsettledLocalConsume(r); },
            [](const CLocalConsumeInfo& r) { return r.SubmitTime; }, by, &settledByTry, &info);
        if (tried == RowTry::Checking || tried == RowTry::Failed)
            return 0;
        if (!takeInRow || found != CNomiDAL::StayRefusal::MoneyChanged)
            break;
        if (attempt == kCheckOutTries) {
            tellMoneyMoving(memberId, row, fresh.SerialNum, by);
            return 0;
        }
        centerLog(QStringLiteral("Local check-out: %1 not written: his row's money changed since it was read; "
                                 "taken in again")
                      .arg(row));
    }
    if (found != CNomiDAL::StayRefusal::None) {
        if (refusal != nullptr)
            *refusal = found;
        const bool out = found == CNomiDAL::StayRefusal::CheckedOut;
        centerLog(QStringLiteral("Local check-out: %1 not written: %2")
                      .arg(row, out ? QStringLiteral("the user was checked out and refunded already")
                                    : QStringLiteral("his money changed since the record was made")));
        // Nothing is paid: the cashier is told so; the automatic check
        // only logs it.
        if (by == CheckOutBy::Cashier)
            tellOfCheckOut(memberId,
                           nomi::util::formatText(
                               cashierFormat(out ? kTextRefundAlreadyDone : kTextRefundMoneyChanged), fresh.SerialNum),
                           by);
        forgetTold(memberId);
        // Gone from the online table: gone from this desk's list too.
        if (out) {
            cashierNeighbours().members->RemoveMember(memberId);
            cashierNeighbours().members->RefreshGrid();
        }
        return 0;
    }
    // Settled by the journal's pass meanwhile: the check-out was finished there.
    if (held && !settledByTry)
        return 1;
    finishLocalUser(info, *deposit);
    if (settledByTry)
        tellSettled(CPendingRows::CheckOutIntent(memberId, info.SubmitTime), row);
    return 1;
}

int CCashierOps::LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* given, CheckOutBy by,
                               CNomiDAL::StayRefusal* refusal)
{
    if (refusal != nullptr)
        *refusal = CNomiDAL::StayRefusal::None;
    const auto n = cashierNeighbours();
    const int memberId = given ? given->MemberId : member.memberId;
    const std::optional<CCheckOutInfo> held = CPendingRows::CheckOutBeingChecked(memberId);
    // Made from the list: his balance as his row holds it now, this desk's
    // own change not written yet on top; the write holds the row to it.
    const bool takeInRow = !held && !given && refusal == nullptr;
    CActiveMemberRecord current = member;
    CCheckOutInfo fresh;
    CCheckOutInfo info;
    QString row;
    bool settledByTry = false;
    CNomiDAL::StayRefusal found = CNomiDAL::StayRefusal::None;
    for (int attempt = 1;; ++attempt) {
        fresh = given ? *given : CCheckOutInfo{};
        std::optional<int> rowAdvance;
        if (takeInRow) {
            if (!takeInRowMoney(member, memberId, by, current, rowAdvance))
                return 0;
            FillCheckOutInfo(current, fresh);
        } else if (!held && !given) {
            FillCheckOutInfo(member, fresh);
        }
        row = CPendingRows::DescribeCheckOut(held ? *held : fresh);
        // A row of this try's own is written against the member's rows as
        // they are; the journal's row of an earlier try is found by its key
        // or written as it was (the check-out it began may be the stored
        // one). Without `refusal` the member is the desk's list's copy: his
        // online row may never have been written, so the list's start of
        // his stay tells which check-out rows are this stay's.
        std::optional<QString> listedStart;
        if (refusal == nullptr) {
            const QDateTime start =
                nomi::core::IsDateTimeSet(current.activationTime) ? current.activationTime : current.checkinTime;
            listedStart = nomi::core::IsDateTimeSet(start) ? dateTimeText(start) : QString();
        }
        found = CNomiDAL::StayRefusal::None;
        const RowTry tried = writeCheckOutRow<CCheckOutInfo>(
            memberId, held, fresh, row,
            [againstRows = !held, &found, &listedStart, rowAdvance](const CCheckOutInfo& r) {
                CNomiDAL& dal = currentCashier()->Context().Dal();
                return againstRows ? dal.AddCheckOutInfoOfStay(r, found, listedStart, rowAdvance)
                                   : dal.AddCheckOutInfo(r);
            },
            [](const CCheckOutInfo& r, const QString& reason) { return CPendingRows::SetAsideCheckOut(r, reason); },
            [](const CCheckOutInfo& r) { return CPendingRows::KeepUnsettledCheckOut(r); },
            [](const CCheckOutInfo& r) { return r.checkOutTime; }, by, &settledByTry, &info);
        if (tried == RowTry::Checking || tried == RowTry::Failed)
            return 0;
        if (!takeInRow || found != CNomiDAL::StayRefusal::MoneyChanged)
            break;
        if (attempt == kCheckOutTries) {
            tellMoneyMoving(memberId, row, fresh.SerialNum, by);
            return 0;
        }
        centerLog(QStringLiteral("Local check-out: %1 not written: his row's money changed since it was read; "
                                 "taken in again")
                      .arg(row));
    }
    if (found != CNomiDAL::StayRefusal::None) {
        // Checked out by another desk or the terminal: nothing written, his
        // terminal not told again, no operation recorded, his check-out row
        // the one stored. The cashier is told here unless the caller tells
        // (`refusal`); the automatic check only logs it.
        centerLog(QStringLiteral("Local check-out: %1 not written: the stay was checked out already by another desk "
                                 "or the terminal")
                      .arg(row));
        if (refusal != nullptr)
            *refusal = found;
        else if (by == CheckOutBy::Cashier)
            tellOfCheckOut(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutAlreadyDone), fresh.SerialNum),
                           by);
        forgetTold(memberId);
        if (n.members->RemoveMember(memberId))
            n.terminals->RefreshViews();
        return 0;
    }
    if (held && !settledByTry)
        return 1;
    finishMember(current, info);
    if (settledByTry)
        tellSettled(CPendingRows::CheckOutIntent(memberId, info.checkOutTime), row);
    // With the center there, the row goes up now rather than at the next
    // start of the upload (a hand-over waits for it).
    if (n.localMode->GetLocalModeState() != 1) {
        n.localMode->SetCheckOutPending(1);
        n.localMode->StartResume(0);
    }
    if (!n.members->RemoveMember(member.memberId))
        return 0;
    n.terminals->RefreshViews();
    return 1;
}

QString CCashierOps::FinishCheckOut(const CCheckOutInfo& info)
{
    const auto n = cashierNeighbours();
    const QString row = CPendingRows::DescribeCheckOut(info);
    CActiveMemberRecord member;
    if (n.members->FindByMemberId(info.MemberId, member)) {
        finishMember(member, info);
        n.members->RemoveMember(member.memberId);
        n.terminals->RefreshViews();
    } else {
        centerLog(QStringLiteral("Local check-out: %1 settled; the member had left the list before").arg(row));
    }
    centerLog(QStringLiteral("Local check-out: %1 settled by its key; the check-out is done").arg(row));
    return tellListeners(info.MemberId, nomi::util::formatText(cashierFormat(kTextCheckOutSettled), row));
}

QString CCashierOps::FinishCheckOut(const CLocalConsumeInfo& info)
{
    const QString row = CPendingRows::DescribeLocalConsume(info);
    // Its deposit was read when the check-out began; read again here (the
    // opening row keeps it under the local id whatever the upload did).
    const std::optional<int> deposit = LocalUserDeposit(info.MemberId);
    if (!deposit)
        centerLog(QStringLiteral("Local check-out: %1 settled; its deposit could not be read again (%2), "
                                 "the output bar shows the refund without it")
                      .arg(row, CNomiDAL::LastError()));
    finishLocalUser(info, deposit.value_or(0));
    centerLog(QStringLiteral("Local check-out: %1 settled by its key; the check-out is done").arg(row));
    return tellListeners(info.MemberId, nomi::util::formatText(cashierFormat(kTextCheckOutSettled), row));
}

bool CCashierOps::IsCheckOutBeingChecked(int memberId)
{
    return CPendingRows::HoldsCheckOutRowOf(memberId)
           && (CPendingRows::CheckOutBeingChecked(memberId) || CPendingRows::LocalConsumeBeingChecked(memberId));
}

int CCashierOps::SettleCheckOuts()
{
    // The journal's pass settles them (CPendingRows::Complete, run just
    // before on the same worker): this counts the ones left.
    return CPendingRows::CheckOutsBeingChecked();
}

void CCashierOps::ForgetOpenCheckOuts()
{
    std::lock_guard lock(g_toldMutex);
    g_toldByCheck.clear();
}

nomi::core::db::MoneyIntentKey CCashierOps::NewIntentKey()
{
    auto& settings = currentCashier()->Context().Settings();
    nomi::core::db::MoneyIntentKey key;
    key.time = dateTimeText(now());
    key.serialNo = settings.GetNextLocalSerialNo();
    key.cashRegisterId = settings.GetCashRegisterID();
    return key;
}

namespace {

// The keys of the local credits asked for at this desk whose fate is not
// known yet, by member: held by the desk, not by a window, so that the same
// credit asked for again from another window carries the same key. Each
// credit keeps its own key until it ends, whatever other credits of the
// member are asked for in between (a credit whose answer was lost while
// the journal could not keep it is asked for again by the cashier, maybe
// after another amount was credited). A key leaves when its credit ends
// (booked, or failed whether or not its row was stored): the next credit
// of the member is a new one, with its own date and serial number.
struct DeskCredit {
    QString what;
    nomi::core::db::MoneyIntentKey key;
};
std::mutex g_creditMutex;
QHash<int, QList<DeskCredit>> g_deskCredits;
// The credits this run booked into the list (by their keys): a try that
// finds one of them stored has nothing more to book.
QSet<QString> g_bookedCredits;
// The credits of this run whose try's fate is not known (by their keys):
// asked for again and refused before any write, such a credit keeps its
// key, which finds it stored or not once it is made.
QSet<QString> g_unknownCredits;

void creditEnded(int memberId, const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    g_unknownCredits.remove(key.Text());
    const auto it = g_deskCredits.find(memberId);
    if (it == g_deskCredits.end())
        return;
    it->removeIf([&key](const DeskCredit& credit) { return credit.key == key; });
    if (it->isEmpty())
        g_deskCredits.erase(it);
}

void bookedIntoList(int memberId, const nomi::core::db::MoneyIntentKey& key)
{
    {
        std::lock_guard lock(g_creditMutex);
        g_bookedCredits.insert(key.Text());
    }
    creditEnded(memberId, key);
}

bool isBookedIntoList(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    return g_bookedCredits.contains(key.Text());
}

void creditNotKnown(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    g_unknownCredits.insert(key.Text());
}

bool isCreditNotKnown(const nomi::core::db::MoneyIntentKey& key)
{
    std::lock_guard lock(g_creditMutex);
    return g_unknownCredits.contains(key.Text());
}

} // namespace

nomi::core::db::MoneyIntentKey CCashierOps::CreditKey(nomi::core::db::MoneyIntent& intent, int memberId, int amount)
{
    const QString what = QStringLiteral("credit %1 %2").arg(memberId).arg(amount);
    nomi::core::db::MoneyIntentKey key;
    {
        std::lock_guard lock(g_creditMutex);
        for (const DeskCredit& credit : g_deskCredits.value(memberId))
            if (credit.what == what) {
                key = credit.key;
                break;
            }
    }
    // Only the desk's key of a credit whose fate is not known carries over;
    // a window's key of a credit that ended is never used again. A credit
    // of another amount gets a key of its own beside it.
    if (!key.IsSet()) {
        key = NewIntentKey();
        std::lock_guard lock(g_creditMutex);
        g_deskCredits[memberId].append(DeskCredit{what, key});
    }
    // The window holds the desk's key.
    intent.Succeeded();
    intent.KeyFor(what, [&key] { return key; });
    return key;
}

QString CCashierOps::CreditBeingCheckedWords(int memberId)
{
    const QList<CCreditedInfo> checking = CPendingRows::CreditsBeingChecked(memberId);
    if (checking.isEmpty())
        return {};
    const CCreditedInfo& first = checking.first();
    // The member as the cashier knows him: his account (a credit row of the
    // center's may not carry it; the list does).
    QString account = first.cardSerial;
    CActiveMemberRecord listed;
    if (account.isEmpty() && cashierNeighbours().members->FindByMemberId(memberId, listed))
        account = listed.netId;
    if (account.isEmpty())
        account = QString::number(memberId);
    return nomi::util::formatText(cashierFormat(kTextMemberCreditChecking), account,
                                  nomi::core::Money::FromCents(first.creditAmount), first.creditDate);
}

int CCashierOps::AddSettledListener(SettledListener listener)
{
    std::lock_guard lock(g_listenerMutex);
    const int id = g_nextListener++;
    g_listeners.insert(id, std::move(listener));
    return id;
}

void CCashierOps::RemoveSettledListener(int id)
{
    std::lock_guard lock(g_listenerMutex);
    g_listeners.remove(id);
}

namespace {

// The same change on the member as a local credit makes in its row.
void addCredit(CActiveMemberRecord& m, int amount, const QString& step)
{
    m.advancePayment += amount;
    m.lastRemainAmount += amount;
    m.creditProcess += step;
}

COperationRecord localCreditRecord(const CActiveMemberRecord& member, int amount)
{
    COperationRecord record;
    record.operationType = 13;
    record.userName = member.GetDisplayName(true);
    record.netId = member.netId;
    record.amount = amount;
    record.memberId = member.memberId;
    record.remark = cashierText(kTextLocalCredit) + member.termId;
    return record;
}

} // namespace

CCashierOps::CreditResult CCashierOps::ApplyCredit(CActiveMemberRecord& member, int amount,
                                                   const nomi::core::db::MoneyIntentKey& key)
{
    if (member.memberId == 0 || amount == 0 || !key.IsSet()) {
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }
    const auto cashier = currentCashier();
    const auto n = cashierNeighbours();
    const auto& ctx = cashier->Context();
    const auto money = nomi::core::Money::FromCents(amount);

    // An earlier try of this intent whose outcome is not known yet: nothing
    // more is written until the desk has settled it.
    if (CPendingRows::IsUnsettled(key)) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) is still being checked")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        n.desktop->MsgBox(cashierText(kTextCreditBeingChecked));
        return CreditResult::BeingChecked;
    }

    // Another credit of the member whose fate is not known yet (made in
    // another window, or before a restart): no new one until it is
    // settled, or the member could be credited twice.
    if (const QString words = CreditBeingCheckedWords(member.memberId); !words.isEmpty()) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 is refused: another credit of the member "
                                 "is being checked")
                      .arg(member.memberId)
                      .arg(amount));
        n.desktop->MsgBox(words);
        // This credit was not made: a later one is a credit of its own.
        // One asked for again whose earlier try's fate is not known keeps
        // its key: that try may have landed.
        if (!isCreditNotKnown(key))
            creditEnded(member.memberId, key);
        return CreditResult::BeingChecked;
    }

    // The caller's copy may be old: the member may have been checked out
    // since it was taken. Such a member is reported, not credited.
    CActiveMemberRecord current;
    const bool listed = n.members->FindByMemberId(member.memberId, current);

    // Settled by the desk already (the member's list row holds it): booked,
    // nothing more written.
    if (CPendingRows::IsSettled(key)) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was booked before")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        if (listed)
            member = current;
        creditEnded(member.memberId, key);
        return CreditResult::Booked;
    }
    if (!listed) {
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 is no longer online").arg(member.memberId));
        n.desktop->MsgBox(cashierText(kTextMemberGone));
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }

    const QString step = CreditStepText(amount);
    CCreditedInfo credited;
    credited.creditDate = key.time;
    credited.netBarId = ctx.NetBar().GetNetBarId();
    credited.refNo = 0;
    credited.serialNo = key.serialNo;
    credited.memberId = member.memberId;
    credited.creditAmount = amount;
    credited.operatorName = cashier->GetName();
    credited.cardSerial = current.netId;
    credited.CashRegisterID = key.cashRegisterId;
    credited.classId = current.userClassId;
    // The member's row and the credit row land together or not at all.
    CNomiDAL::ClearLastError();
    bool storedBefore = false;
    bool memberGone = false;
    if (!ctx.Dal().AddLocalCredit(member.memberId, amount, step, credited, &storedBefore, &memberGone)) {
        if (memberGone) {
            // Checked out meanwhile by another desk or his terminal, his
            // money booked without this credit: nothing is written, and the
            // cashier is told so (the credit's cash is not to be taken).
            centerLog(QStringLiteral("ApplyCredit: MemberID=%1 was checked out before the credit of %2 was written")
                          .arg(member.memberId)
                          .arg(amount));
            n.desktop->MsgBox(cashierText(kTextMemberGone));
            creditEnded(member.memberId, key);
            return CreditResult::Failed;
        }
        const QString error = CNomiDAL::LastError();
        if (CNomiDAL::LastOutcomeUnknown()) {
            // Not failed: whether it landed is not known. The journal
            // settles it by its key once the server answers; until then a
            // try of this intent writes nothing.
            centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) is not known yet: %4")
                          .arg(member.memberId)
                          .arg(amount)
                          .arg(key.Text(), error));
            creditNotKnown(key);
            const bool kept = CPendingRows::KeepUnsettledLocalCredit(credited, step);
            n.desktop->RowBox(key.Text(), nomi::util::formatText(
                cashierFormat(kept ? kTextCreditNotKnown : kTextCreditNotKnownNotKept), credited.cardSerial, money), false);
            return CreditResult::BeingChecked;
        }
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 not credited: %2").arg(member.memberId).arg(error));
        n.desktop->MsgBox(nomi::util::formatText(cashierFormat(kTextDbWriteFailed),
                                                 DatabaseFaultWords(error, CNomiDAL::LastFailure())));
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }

    if (storedBefore && isBookedIntoList(key)) {
        // An earlier try of this intent had landed and was booked into the
        // list (that try's, or the journal's settling): nothing more.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was stored and booked before")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        member = current;
        creditEnded(member.memberId, key);
        return CreditResult::Booked;
    }

    // The list takes the member's money as his row stores it now (this
    // credit, and what other desks stored meanwhile); nothing is written.
    // A credit found stored that this run never booked (an earlier try whose
    // answer was lost, which the journal could not keep) is booked so here,
    // once.
    if (!n.members->TakeStoredCredit(member.memberId, amount, step)) {
        // Checked out while the rows were written: the credit row stays (the
        // money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1 was checked out during the credit of %2")
                      .arg(member.memberId)
                      .arg(amount));
        n.desktop->MsgBox(cashierText(kTextMemberLeftDuringCredit));
        addCredit(member, amount, step);
        creditEnded(member.memberId, key);
        return CreditResult::Failed;
    }
    n.members->FindByMemberId(member.memberId, current);
    member = current;
    n.members->RefreshGrid();

    sendOperation(localCreditRecord(member, amount));
    bookedIntoList(member.memberId, key);
    if (storedBefore) {
        // Told as the journal's settling tells it, in the place of the box
        // that asked for the credit again.
        centerLog(QStringLiteral("ApplyCredit: MemberID=%1, the credit of %2 (intent %3) was found stored; "
                                 "booked into the list now")
                      .arg(member.memberId)
                      .arg(amount)
                      .arg(key.Text()));
        n.desktop->RowBox(key.Text(),
                          tellListeners(member.memberId,
                                        nomi::util::formatText(cashierFormat(kTextCreditSettled), credited.cardSerial,
                                                               money, credited.creditDate)),
                          true);
        return CreditResult::Booked;
    }

    if (member.isOnline)
        n.terminals->SendMessageToMember(member.memberId,
                                         nomi::util::formatText(cashierFormat(kTextOnlineCredit), money, 0.0));
    n.voice->SpeakCreditResult(amount, 0, member.lastRemainAmount);
    return CreditResult::Booked;
}

QString CCashierOps::SettleLocalCredit(const CCreditedInfo& credited, const QString& creditStep, bool toList)
{
    const auto n = cashierNeighbours();
    const int memberId = credited.memberId;
    const int amount = credited.creditAmount;
    const auto money = nomi::core::Money::FromCents(amount);
    const nomi::core::db::MoneyIntentKey key{credited.creditDate, credited.serialNo, credited.CashRegisterID};
    CActiveMemberRecord member;
    bool listed = toList ? n.members->TakeStoredCredit(memberId, amount, creditStep) : true;
    listed = listed && n.members->FindByMemberId(memberId, member);
    if (listed)
        bookedIntoList(memberId, key);
    else
        creditEnded(memberId, key);
    if (!listed) {
        // Checked out before the credit was settled: the credit row stays
        // (the money was taken) and the cashier settles it by hand.
        centerLog(QStringLiteral("SettleLocalCredit: MemberID=%1 was checked out before the credit of %2 was settled")
                      .arg(memberId)
                      .arg(amount));
        return tellListeners(memberId, nomi::util::formatText(cashierFormat(kTextCreditSettledMemberGone), credited.cardSerial,
                                                              money, credited.creditDate));
    }
    if (toList)
        sendOperation(localCreditRecord(member, amount));
    return tellListeners(memberId,
                         nomi::util::formatText(cashierFormat(kTextCreditSettled), credited.cardSerial, money,
                                                credited.creditDate));
}

QString CCashierOps::BuildPayCardElement()
{
    const auto cashier = currentCashier();
    const auto& ctx = cashier->Context();
    const CNetBarConfig& cfg = ctx.NetBar();
    auto attr = [](const char* name, const QString& value) {
        return QLatin1String(name) + QStringLiteral("=\"") + xmlEscaped(value) + QStringLiteral("\" ");
    };
    QString element = QStringLiteral("<VekPayCard Version=\"1\" ");
    element += attr("CashId", QString::number(ctx.Settings().GetCashRegisterID()));
    element += attr("DomainId", QString::number(cfg.GetDomainId()));
    element += attr("NetbarId", QString::number(cfg.GetNetBarId()));
    element += attr("Cashier", cashier->GetName());
    element += attr("DutyId", QString::number(cashier->GetDutyId()));
    // The platform checks the cashier by the digest; the typed password
    // itself never leaves the desk.
    element += attr("CasherPwd", nomi::core::MD5Hex(cashier->GetPassword()).toLower());
    element += QStringLiteral("VekServer=\"") + xmlEscaped(cfg.GetQuesselHost()) + QStringLiteral("\">");
    const QString main = QStringLiteral("http://%1:%2/netbar/common/pointcard.jsp").arg(cfg.GetMainCenterIP()).arg(cfg.GetMainPort());
    const QString backup =
        QStringLiteral("http://%1:%2/netbar/common/pointcard.jsp").arg(cfg.GetBackupCenterIP()).arg(cfg.GetBackupPort());
    element += xmlEscaped(main + QLatin1Char('|') + backup) + QStringLiteral("</VekPayCard>");
    return element;
}

int CCashierOps::InitPayCardPlatform()
{
    if (!currentCashier()->IsOnDuty())
        return 0;
    cashierNeighbours().payCard->Initialize(BuildPayCardElement());
    return 1;
}

int CCashierOps::ShowPayCardPlatform()
{
    cashierNeighbours().payCard->Show();
    return 1;
}

int CCashierOps::TerminatePayCardPlatform()
{
    cashierNeighbours().payCard->Terminate();
    return 1;
}

bool CCashierOps::ForwardPointCardRequest(const QString& text)
{
    const auto payCard = cashierNeighbours().payCard;
    if (!payCard->OpenRequestChannel()) {
        centerLog(QStringLiteral("处理客户端发送过来的现金购买点卡的请求失败"));
        return false;
    }
    // The sender opens nothing: a platform that does not run shows here.
    const int result = payCard->SendRequest(nomi::platform::toAnsi(text));
    if (result < 0) {
        centerLog(QStringLiteral("处理客户端发送过来的现金购买点卡的请求失败"));
        return false;
    }
    centerLog(QStringLiteral("弹出客户端请求现金购点卡的tip"));
    return true;
}

} // namespace nomi::center
