// CCashierOps: the local check-outs (a center member's CheckOutInfo row, a
// local user's LocalConsume row), written against the member's rows as they
// are, with what follows once a row is stored or settled.

#include "center/cashier/cashierops.h"

#include "center/cashier/cashieropsparts.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/columnfit.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "core/util/textformat.h"
#include "platform/text/codepage.h"

#include <QHash>

#include <functional>
#include <mutex>
#include <optional>

namespace nomi::center {

using namespace opsparts;

namespace {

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
    // The stay it closes, as the list knows it, and the cashier's action:
    // made here, once, and held with the row until it is settled.
    out.StayId = member.stayId;
    out.ActionKey = CNomiDAL::NewActionKey();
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
    out.StayId = member.stayId;
    out.ActionKey = CNomiDAL::NewActionKey();
    out.MakeCheckData();
}

namespace {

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

// How one kind of check-out row is made and written: a member's
// CheckOutInfo row or a local user's LocalConsume row.
template <class Row>
struct RowSteps {
    // The journal's row of an earlier try whose fate is not known.
    std::function<std::optional<Row>(int memberId)> beingChecked;
    // A row of this try's own, made from the member.
    std::function<void(const CActiveMemberRecord& member, Row& out)> fill;
    std::function<QString(const Row&)> describe;
    // Against the member's rows as they are (`stay`), or as it was (null:
    // the journal's row, which the check-out it began may have stored).
    std::function<bool(const Row&, CNomiDAL::StayCheck* stay)> write;
    std::function<QString(const Row&, const QString& reason)> setAside;
    std::function<bool(const Row&)> keep;
    // The time in the row's key (the check-out's, or its submit time).
    std::function<QString(const Row&)> time;
};

// What writing a check-out's row left.
template <class Row>
struct BookedRow {
    // The member as the row was made of him: the list's record once his
    // row's money is taken in, else the caller's copy.
    CActiveMemberRecord member;
    Row info;     // the row tried (this try's own, or the journal's)
    bool heldRow = false;      // the journal's row of an earlier try
    QString row;  // the row in the cashier's and the log's words
    bool settledByTry = false; // this try settled the journal's row
    // Under the member's turn: his stay checked out already, or (with no
    // tries left to take it in) his money changed; nothing written.
    CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
};

// Writes the row of a member's check-out. The journal's row of an earlier
// try whose fate is not known is tried again with the same row, found
// stored by its key or written once. Otherwise the row is this try's own
// (`given`, or made now) and written against the member's rows as they
// are, under his turn. `fromList`: the member is the desk's list's copy,
// whose online row may never have been written; a row made of him then
// books his money as his row holds it now (the list takes in what the row
// holds that it lacks, this desk's own change not written yet kept), and
// the write holds the row to that money: changed in between (another
// desk's credit or sale), the row is made again and tried again, this many
// tries in all. True when the row is stored, set aside (the check-out goes
// on) or refused (`out.refusal`); false when the check-out stops here (its
// fault told as `by` is told).
template <class Row>
bool bookCheckOutRow(const CActiveMemberRecord& member, int memberId, const Row* given, bool fromList,
                     CCashierOps::CheckOutBy by, const RowSteps<Row>& steps, BookedRow<Row>& out)
{
    const std::optional<Row> held = steps.beingChecked(memberId);
    const bool takeInRow = !held && !given && fromList;
    out.member = member;
    out.heldRow = held.has_value();
    for (int attempt = 1;; ++attempt) {
        Row fresh = given ? *given : Row{};
        CNomiDAL::StayCheck stay;
        stay.fromList = fromList;
        if (takeInRow && !takeInRowMoney(member, memberId, by, out.member, stay.listedRowAdvance))
            return false;
        if (!held && !given)
            steps.fill(out.member, fresh);
        out.info = held ? *held : fresh;
        // The stay the row closes: the row's own (the journal's, or one the
        // caller made), else the list's. The journal's row goes through the
        // same stay check as its first try: a stay another desk closed
        // meanwhile is never closed again (a row kept by an older version,
        // with no action of its own, is written as it was).
        stay.stayId = out.info.StayId.isEmpty() ? out.member.stayId : out.info.StayId;
        const bool checked = !held || !held->ActionKey.isEmpty();
        out.row = steps.describe(out.info);
        const QString intent = CPendingRows::CheckOutIntent(memberId, steps.time(out.info));
        CNomiDAL::ClearLastError();
        if (!steps.write(out.info, checked ? &stay : nullptr)) {
            const RowTry tried = rowNotStored(
                memberId, out.row, intent, held.has_value(), by,
                [&](const QString& reason) { return steps.setAside(out.info, reason); },
                [&] { return steps.keep(out.info); });
            if (tried == RowTry::Checking || tried == RowTry::Failed)
                return false;
        } else if (held) {
            // Written, found written, or found closed by another action:
            // either way the journal's row is settled.
            out.settledByTry = CPendingRows::SettleByTry(intent);
        }
        out.refusal = stay.refusal;
        if (!takeInRow || stay.refusal != CNomiDAL::StayRefusal::MoneyChanged)
            return true;
        if (attempt == kCheckOutTries) {
            tellMoneyMoving(memberId, out.row, out.info.SerialNum, by);
            return false;
        }
        centerLog(QStringLiteral("Local check-out: %1 not written: his row's money changed since it was read; "
                                 "taken in again")
                      .arg(out.row));
    }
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
    const RowSteps<CLocalConsumeInfo> steps{
        &CPendingRows::LocalConsumeBeingChecked,
        &FillLocalConsumeInfo,
        &CPendingRows::DescribeLocalConsume,
        [](const CLocalConsumeInfo& r, CNomiDAL::StayCheck* stay) {
            return currentCashier()->Context().Dal().SaveLocalConsume(r, stay);
        },
        &CPendingRows::SetAsideLocalConsume,
        &CPendingRows::KeepUnsettledLocalConsume,
        [](const CLocalConsumeInfo& r) { return CPendingRows::CheckOutKeyOf(r.ActionKey, r.SubmitTime); },
    };
    // Without `refusal` the member is the desk's list's copy.
    BookedRow<CLocalConsumeInfo> booked;
    if (!bookCheckOutRow(member, memberId, given, refusal == nullptr, by, steps, booked))
        return 0;
    if (booked.refusal != CNomiDAL::StayRefusal::None) {
        if (refusal != nullptr)
            *refusal = booked.refusal;
        const bool out = booked.refusal == CNomiDAL::StayRefusal::CheckedOut;
        centerLog(QStringLiteral("Local check-out: %1 not written: %2")
                      .arg(booked.row, out ? QStringLiteral("the user was checked out and refunded already")
                                           : QStringLiteral("his money changed since the record was made")));
        // Nothing is paid: the cashier is told so; the automatic check
        // only logs it.
        if (by == CheckOutBy::Cashier)
            tellOfCheckOut(memberId,
                           nomi::util::formatText(cashierFormat(out ? kTextRefundAlreadyDone : kTextRefundMoneyChanged),
                                                  booked.info.SerialNum),
                           by);
        forgetTold(memberId);
        // Gone from the online table: gone from this desk's list too.
        if (out) {
            cashierNeighbours().members->RemoveMember(memberId);
            cashierNeighbours().members->RefreshGrid();
        }
        return 0;
    }
    // The journal's row settled by its pass meanwhile: the check-out was
    // finished there.
    if (booked.heldRow && !booked.settledByTry)
        return 1;
    finishLocalUser(booked.info, *deposit);
    if (booked.settledByTry)
        tellSettled(CPendingRows::CheckOutIntent(
                        memberId, CPendingRows::CheckOutKeyOf(booked.info.ActionKey, booked.info.SubmitTime)),
                    booked.row);
    return 1;
}

int CCashierOps::LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* given, CheckOutBy by,
                               CNomiDAL::StayRefusal* refusal, const QDateTime& checkOutTime)
{
    if (refusal != nullptr)
        *refusal = CNomiDAL::StayRefusal::None;
    const auto n = cashierNeighbours();
    const int memberId = given ? given->MemberId : member.memberId;
    const RowSteps<CCheckOutInfo> steps{
        &CPendingRows::CheckOutBeingChecked,
        [&checkOutTime](const CActiveMemberRecord& m, CCheckOutInfo& out) {
            FillCheckOutInfo(m, out);
            // Checked out here, nothing is left open: a temporary user's
            // money is paid back at the check-out (the all-checkout, whose
            // refund is a click of its own, gives its own row).
            out.returnState = 1;
            if (checkOutTime.isValid())
                out.checkOutTime = dateTimeText(checkOutTime);
        },
        &CPendingRows::DescribeCheckOut,
        [](const CCheckOutInfo& r, CNomiDAL::StayCheck* stay) {
            return currentCashier()->Context().Dal().AddCheckOutInfo(r, stay);
        },
        &CPendingRows::SetAsideCheckOut,
        &CPendingRows::KeepUnsettledCheckOut,
        [](const CCheckOutInfo& r) { return CPendingRows::CheckOutKeyOf(r.ActionKey, r.checkOutTime); },
    };
    // Without `refusal` the member is the desk's list's copy.
    BookedRow<CCheckOutInfo> booked;
    if (!bookCheckOutRow(member, memberId, given, refusal == nullptr, by, steps, booked))
        return 0;
    if (booked.refusal != CNomiDAL::StayRefusal::None) {
        // Checked out by another desk or the terminal: nothing written, his
        // terminal not told again, no operation recorded, his check-out row
        // the one stored. The cashier is told here unless the caller tells
        // (`refusal`); the automatic check only logs it.
        centerLog(QStringLiteral("Local check-out: %1 not written: the stay was checked out already by another desk "
                                 "or the terminal")
                      .arg(booked.row));
        if (refusal != nullptr)
            *refusal = booked.refusal;
        else if (by == CheckOutBy::Cashier)
            tellOfCheckOut(memberId,
                           nomi::util::formatText(cashierFormat(kTextCheckOutAlreadyDone), booked.info.SerialNum), by);
        forgetTold(memberId);
        if (n.members->RemoveMember(memberId))
            n.terminals->RefreshViews();
        return 0;
    }
    if (booked.heldRow && !booked.settledByTry)
        return 1;
    finishMember(booked.member, booked.info);
    if (booked.settledByTry)
        tellSettled(CPendingRows::CheckOutIntent(
                        memberId, CPendingRows::CheckOutKeyOf(booked.info.ActionKey, booked.info.checkOutTime)),
                    booked.row);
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

QString CCashierOps::CheckOutClosedElsewhere(int memberId, const QString& row)
{
    const auto n = cashierNeighbours();
    forgetTold(memberId);
    centerLog(QStringLiteral("Local check-out: %1 settled: its stay was checked out by another desk or the terminal "
                             "meanwhile; nothing written here")
                  .arg(row));
    if (n.members && n.members->RemoveMember(memberId) && n.terminals)
        n.terminals->RefreshViews();
    return tellListeners(memberId, nomi::util::formatText(cashierFormat(kTextCheckOutClosedElsewhere), row));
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

} // namespace nomi::center
