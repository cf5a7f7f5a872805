#include "books.h"

#include "center/cashier/centeradapters.h"
#include "center/cashier/pendingrows.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/moneyintent.h"
#include "members/checkout/allcheckout.h"
#include "members/credit/creditsteps.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"

#include <QElapsedTimer>

#include <atomic>
#include <optional>
#include <thread>

using namespace nomi::center;
using nomi::terminals::StatusRecordFields;

namespace bookstest {

// The credit window's credit: the desk's key for this member and
// amount, then the booking.
void Books::credit(Op& op, Account& a, ToMakeAgain& toMakeAgain)
{
    std::unique_ptr<UnwritableJournal> journal;
    if (!op.journalWritable) {
        // The journal's pass has run before: nothing it holds is being
        // checked while its folder cannot be written.
        settleAll();
        if (completeJournal() != 0)
            noted << QStringLiteral("the journal did not empty before it was made unwritable");
        journal = std::make_unique<UnwritableJournal>();
        ASSERT_TRUE(journal->made());
    }
    Desk& d = *desks[0];
    const bool onCommit = op.cut != Cut::Before && op.cut != Cut::AnswerLost;
    ArmedCut cut(*d.forwarder, op.cut, onCommit ? kCommit : kCreditRow, Statement::LocalCredit);
    std::atomic<bool> stop{false};
    std::thread holder;
    if (op.cut == Cut::CommitLostAndAway) {
        // Once the COMMIT has gone out, nothing passes until the desk
        // has given the credit up as not known.
        holder = std::thread([&] {
            while (!stop && d.forwarder->stalls() == 0)
                QThread::msleep(5);
            d.forwarder->holdAll(true);
        });
    }
    CActiveMemberRecord m;
    ASSERT_TRUE(cashierNeighbours().members->FindByMemberId(a.id, m));
    const qsizetype rowBoxes = m_desktop->rowBoxes.size();
    nomi::core::db::MoneyIntent window;
    const auto key = CCashierOps::CreditKey(window, a.id, op.amount);
    const CCashierOps::CreditResult result = CCashierOps::ApplyCredit(m, op.amount, key);
    stop = true;
    if (holder.joinable())
        holder.join();
    cut.disarm();
    journal.reset();
    switch (result) {
    case CCashierOps::CreditResult::Booked:
        op.outcome = QStringLiteral("booked");
        a.credit(op.amount);
        break;
    case CCashierOps::CreditResult::Failed: op.outcome = QStringLiteral("told failed"); break;
    case CCashierOps::CreditResult::BeingChecked:
        if (m_desktop->rowBoxes.size() == rowBoxes) {
            // Refused: another credit of the member is being checked.
            op.outcome = QStringLiteral("refused while another is checked");
            break;
        }
        // Not known: settled once, by the journal's pass or by the
        // cashier making it again.
        a.credit(op.amount);
        if (CPendingRows::IsUnsettled(key)) {
            op.outcome = QStringLiteral("not known, in the journal");
        } else {
            op.outcome = QStringLiteral("not known, not kept: to be made again");
            toMakeAgain[a.id].push_back(op.amount);
        }
        break;
    }
    op.outcome += cut.missed();
    if (op.cut != Cut::None)
        ASSERT_TRUE(databaseAnswers());
}

// The cashier makes a credit again as the "not kept" box asks, from a
// new window: true when it is settled (booked).
bool Books::creditAgain(Op& op, Account& a)
{
    CActiveMemberRecord m;
    if (!cashierNeighbours().members->FindByMemberId(a.id, m))
        return false;
    nomi::core::db::MoneyIntent window;
    const auto key = CCashierOps::CreditKey(window, a.id, op.amount);
    const auto result = CCashierOps::ApplyCredit(m, op.amount, key);
    op.outcome = result == CCashierOps::CreditResult::Booked ? QStringLiteral("booked")
                 : result == CCashierOps::CreditResult::Failed ? QStringLiteral("told failed")
                                                               : QStringLiteral("being checked");
    return result == CCashierOps::CreditResult::Booked;
}

// A sale paid from the member's account, as the goods window books it:
// into the list of the desk, whose worker writes the row.
void Books::sale(Op& op, Account& a)
{
    Desk& d = *desks[size_t(op.desk)];
    ArmedCut cut(*d.forwarder, op.cut, a.netId.toStdString(), Statement::ListMoneyChange);
    useDesk(op.desk);
    cashierNeighbours().members->UpdateBalance(a.id, 0, 0, op.amount);
    useDesk(0);
    a.advance -= op.amount;
    a.remain -= op.amount;
    const bool settled = settleDesk(d);
    op.outcome = QLatin1String(settled ? "written" : "not written in 20 s") + cut.missed();
}

// The terminal reports the member's balance (what he used up taken
// off); the terminal server hands the report to every desk.
void Books::report(Op& op, Account& a)
{
    CActiveMember listed;
    if (!list->FindByMemberId(a.id, listed)) {
        // Online by the model: the desk let him go without a word.
        op.outcome = QStringLiteral("not in desk 0's list");
        noted << QStringLiteral("member %1: online by the model, not in desk 0's list").arg(a.id);
        return;
    }
    StatusRecordFields f;
    f.termId = a.termId;
    f.ip = QStringLiteral("192.168.0.%1").arg(10 + op.member);
    f.terminalState = 2;
    f.clientVersion = QStringLiteral("2.0");
    f.memberId = a.id;
    f.userName = listed.name;
    // A terminal that knows the account reports its class: a balance
    // of 0 is then his balance (without it, a terminal that has not
    // learnt the account yet).
    f.userClassName = listed.userClassName.isEmpty() ? QStringLiteral("本地用户") : listed.userClassName;
    f.netId = a.netId;
    f.checkInTime = listed.checkinTime;
    a.remain -= op.amount;
    f.balance = qint32(a.remain);
    const QByteArray packet = nomi::terminals::buildPacket(nomi::terminals::cmd::MemberCheckIn, f.Build());
    ArmedCut uncut(*desks[0]->forwarder, Cut::None, std::string(), Statement::ListFigures);
    for (auto& d : desks)
        d->server->GetDispatcher().Process(packet.constData(), int(packet.size()));
    op.outcome = settleAll() ? QStringLiteral("written") : QStringLiteral("not written in 20 s");
}

// The local user's check-out as the check-out window makes it at desk
// `op.desk`, from the member as that desk's list holds him.
void Books::checkOut(Op& op, Account& a)
{
    Desk& d = *desks[size_t(op.desk)];
    CActiveMember listed;
    if (!d.list->FindByMemberId(a.id, listed)) {
        op.outcome = QStringLiteral("not listed at this desk");
        return;
    }
    // Left out while its fault is open: the desk's list has seen the
    // other desks' changes (its pass) before the check-out.
    if (!swept.contains(Fault::CheckOutFromListCopy))
        d.list->FollowStoredMoney();
    useDesk(op.desk);
    CActiveMemberRecord m;
    const bool found = cashierNeighbours().members->FindByMemberId(a.id, m);
    useDesk(0);
    if (!found) {
        op.outcome = QStringLiteral("not found in the desk's list");
        return;
    }
    bookLocalCheckOut(op, a, [&] { return CCashierOps::LocalCheckOutLocalUser(m) == 1; });
}

// The all-checkout's 退款 click on a local user's row, as the window's
// click makes it: his LocalConsume record of the run, booked against his
// rows as they are now (one checked out and refunded meanwhile is
// refused as such and his row shows refunded; one whose money changed
// is refused and stays online).
void Books::refundClick(Op& op, Account& a, const CLocalConsumeInfo& record)
{
    CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
    bookLocalCheckOut(op, a, [&] {
        CActiveMemberRecord member;
        member.isLocal = 1;
        return CCashierOps::LocalCheckOutLocalUser(member, &record, CCashierOps::CheckOutBy::Cashier, &refusal) != 0;
    });
    if (refusal == CNomiDAL::StayRefusal::CheckedOut)
        op.outcome = QStringLiteral("refused: checked out already (shown refunded)");
    else if (refusal == CNomiDAL::StayRefusal::MoneyChanged)
        op.outcome = QStringLiteral("refused: his money changed");
}

// A local user's check-out booked by `book` at desk `op.desk` (its write
// through desk 0's database access, as every desk's cashier writes
// through his own), the write of his row perhaps cut: checked out once
// (or being checked, settled by the journal's pass), of what his row
// holds then.
void Books::bookLocalCheckOut(Op& op, Account& a, const std::function<bool()>& book)
{
    useDesk(op.desk);
    ArmedCut cut(*desks[0]->forwarder, op.cut, a.netId.toStdString(), Statement::LocalCheckOut);
    const bool done = book();
    cut.disarm();
    const bool checking = CPendingRows::LocalConsumeBeingChecked(a.id).has_value();
    useDesk(0);
    if (done || checking) {
        op.outcome = done ? QStringLiteral("checked out") : QStringLiteral("being checked");
        a.checkOut();
        a.checkOutDone = a.checkOutDone || done;
        if (done) {
            // His online row leaves with the check-out.
            ArmedCut uncut(*desks[0]->forwarder, Cut::None, std::string(), Statement::RowDelete);
        }
    } else {
        op.outcome = QStringLiteral("not checked out");
    }
    op.outcome += cut.missed();
    if (op.cut != Cut::None)
        (void)databaseAnswers();
    settleAll();
}

// The all-checkout at desk `op.desk` as its window runs it: the online
// table read as the cashier confirms (the seed's local users), perhaps
// another desk's check-out of one of them before the run or after it,
// the run (RunAllCheckOut, which bills each local user against his rows
// as they are), then the cashier's 退款 click on every local user's row
// in the window's order, the first click's write perhaps cut.
void Books::allCheckOut(Op& op, std::vector<Account>& accounts)
{
    Desk& d = *desks[size_t(op.desk)];
    if (!swept.contains(Fault::CheckOutFromListCopy))
        d.list->FollowStoredMoney();
    QList<CActiveMember> table;
    CNomiDAL::ClearLastError();
    ASSERT_TRUE(nomi::members::LoadOnlineMembers(*m_dal, table)) << CNomiDAL::LastError().toStdString();
    QList<CActiveMember> online;
    for (const CActiveMember& m : table) {
        for (const Account& a : accounts) {
            if ((a.local || a.temporary) && m.memberId == a.id)
                online << m;
        }
    }
    QStringList told;
    const auto otherCheckOut = [&] {
        Op other;
        other.kind = Kind::CheckOut;
        other.desk = op.otherDesk;
        other.member = op.otherMember;
        Account& a = accounts[size_t(op.otherMember)];
        if (a.checkedOut) {
            told << QStringLiteral("desk %1: #%2 checked out already").arg(other.desk).arg(other.member);
            return;
        }
        checkOut(other, a);
        told << QStringLiteral("desk %1's check-out of #%2: %3").arg(other.desk).arg(other.member).arg(other.outcome);
    };
    if (op.otherDesk >= 0 && !op.otherAfterRun)
        otherCheckOut();
    // The local users whose check-out is done before the run: billed by
    // it, each would show a refund of a stay another desk has paid.
    std::set<int> outBefore;
    for (const Account& a : accounts) {
        if (a.local && a.checkOutDone)
            outBefore.insert(a.id);
    }
    QList<nomi::members::CAllCheckOutRow> rows;
    useDesk(op.desk);
    const nomi::members::AllCheckOutCounts counts = nomi::members::RunAllCheckOut(online, rows, {});
    useDesk(0);
    for (const nomi::members::CAllCheckOutRow& row : rows) {
        if (row.bLocalUser && row.localConsumeInfo && outBefore.contains(row.localConsumeInfo->MemberId))
            noted << QStringLiteral("the all-checkout billed member %1, checked out before its run")
                         .arg(row.localConsumeInfo->MemberId);
    }
    told << QStringLiteral("the run: %1 local users billed, %2 temporary users checked out, of %3")
                .arg(counts.localUsers)
                .arg(counts.temporaryUsers)
                .arg(online.size());
    if (counts.members != 0)
        noted << QStringLiteral("%1 members checked out").arg(counts.members);
    settleAll();
    if (op.otherDesk >= 0 && op.otherAfterRun)
        otherCheckOut();
    bool first = true;
    for (nomi::members::CAllCheckOutRow& row : rows) {
        if (!row.bLocalUser && row.checkOutInfo.classState == 0) {
            temporaryRefund(op, row, accounts, told);
            continue;
        }
        if (!row.bLocalUser || !row.localConsumeInfo)
            continue;
        int k = -1;
        for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].id == row.localConsumeInfo->MemberId)
                k = int(i);
        }
        if (k < 0) {
            noted << QStringLiteral("a row of member %1, not of the run").arg(row.localConsumeInfo->MemberId);
            continue;
        }
        Op click;
        click.desk = op.desk;
        click.member = k;
        click.cut = first ? op.cut : Cut::None;
        if (first)
            op.member = k;
        first = false;
        refundClick(click, accounts[size_t(k)], *row.localConsumeInfo);
        told << QStringLiteral("refund click of #%1: %2").arg(k).arg(click.outcome);
        if (click.outcome.startsWith(QLatin1String("not checked out"))) {
            // Failed: the row keeps its button, and the cashier clicks
            // it again.
            click.cut = Cut::None;
            refundClick(click, accounts[size_t(k)], *row.localConsumeInfo);
            told << QStringLiteral("clicked again: %1").arg(click.outcome);
        }
    }
    if (first)
        op.cut = Cut::None; // no row to click
    op.outcome = told.join(QStringLiteral("; "));
}

// The temporary user's check-out row of the run: the window's 退款
// click (confirmed) marks its refund by the table's key under his turn;
// then the same row clicked in another desk's window opened before the
// mark: refused as refunded already, nothing paid again.
void Books::temporaryRefund(const Op& op, nomi::members::CAllCheckOutRow& row, std::vector<Account>& accounts,
                     QStringList& told)
{
    Account* a = nullptr;
    for (Account& each : accounts) {
        if (each.id == row.checkOutInfo.MemberId)
            a = &each;
    }
    if (a == nullptr || !a->temporary) {
        noted << QStringLiteral("a temporary user's row of member %1, not of the run").arg(row.checkOutInfo.MemberId);
        return;
    }
    a->checkedOut = true;
    a->checkOutPaidIn = a->advance;
    {
        // The run's check-out row of him.
        ArmedCut uncut(*desks[0]->forwarder, Cut::None, std::string(), Statement::CheckOutRow);
    }
    // The run's check-out row went up at once with the center there.
    a->upload = Account::Upload::Waiting;
    centerTakes(center, *a);
    for (int window = 0; window < 2; ++window) {
        // As the window's click: a mark whose answer was lost is this
        // window's own when the next click finds the row marked.
        bool markUnknown = false;
        int marked = 0;
        bool cutMade = false;
        for (int tries = 0; tries < 2 && marked == 0; ++tries) {
            const bool cut = window == 0 && tries == 0 && op.markCut != Cut::None;
            if (cut) {
                // Nothing else of desk 0's database access is under way:
                // the next COMMIT is the mark's.
                settleAll();
                settleUploads();
            }
            std::optional<ArmedCut> armed;
            armed.emplace(*desks[0]->forwarder, cut ? op.markCut : Cut::None, kCommit, Statement::RefundMark);
            CNomiDAL::ClearLastError();
            const bool ran = m_dal->MarkCheckOutRefunded(row.checkOutInfo, marked);
            if (!ran && CNomiDAL::LastOutcomeUnknown())
                markUnknown = true;
            cutMade = cutMade || armed->made();
            armed.reset();
            if (cut) {
                // The cashier clicks again once the database answers.
                (void)databaseAnswers();
            }
            if (marked == 2 && markUnknown)
                marked = 1;
            if (!ran)
                marked = 0;
        }
        if (marked == 1) {
            ++a->refundsMarked;
            // As the window: with the center there, the card return
            // goes up now.
            const auto localMode = cashierNeighbours().localMode;
            if (localMode->GetLocalModeState() != 1) {
                localMode->SetCheckOutPending(1);
                localMode->StartResume(0);
            }
            centerTakes(center, *a);
        }
        told << QStringLiteral("refund of the temporary user in window %1: %2%3")
                    .arg(window)
                    .arg(QLatin1String(marked == 1 ? "marked" : marked == 2 ? "refunded already" : "not marked"))
                    .arg(QLatin1String(window == 0 && op.markCut != Cut::None && !cutMade
                                           ? " (the cut's COMMIT never came)"
                                           : ""));
    }
}

// A local user's registration at desk `op.desk` as the register window
// makes it in local mode: an id drawn, his member row and opening (the
// deposit and card fee taken) in one write, then his online row by the
// desk's list. Told failed, the cashier makes it again (a new id); the
// opening told failed must be kept nowhere.
void Books::registerUser(Op& op, std::vector<Account>& accounts, quint32 seed)
{
    if (center != Center::Away) {
        op.outcome = QStringLiteral("not made: with the center there the window opens a center account");
        return;
    }
    Desk& d = *desks[size_t(op.desk)];
    QStringList told;
    for (int attempt = 0; attempt < 3; ++attempt) {
        settleDesk(d);
        int memberId = 0;
        CNomiDAL::ClearLastError();
        if (!d.dal->DrawLocalMemberId(memberId)) {
            told << QStringLiteral("no id drawn: %1").arg(CNomiDAL::LastError());
            continue;
        }
        CLocalRegisterInfo info;
        info.netBarId = cashiertest::kNetBarId;
        info.memberId = memberId;
        info.userClassId = 2;
        info.netId = info.serialNum = QString::number(8000000000LL + qint64(seed % 100000) * 100 + registrations++);
        info.name = QStringLiteral("R%1").arg(-memberId);
        info.balance = op.amount;
        info.password = QStringLiteral("1111");
        info.deposit = 500;
        info.costExpense = 200;
        const Cut cut = attempt == 0 ? op.cut : Cut::None;
        const bool onCommit = cut == Cut::CommitDropped || cut == Cut::CommitLost;
        ArmedCut armed(*d.forwarder, cut, onCommit ? kCommit : info.netId.toStdString(), Statement::Registration);
        const bool kept = d.list->AddLocalMember(info);
        armed.disarm();
        QString outcome = kept ? QStringLiteral("kept as %1 (member #%2)").arg(memberId).arg(accounts.size())
                               : QStringLiteral("told failed (%1)").arg(memberId);
        told << outcome + armed.missed();
        if (!kept) {
            refusedOpenings.push_back(memberId);
            continue;
        }
        Account a;
        a.id = memberId;
        a.netId = info.netId;
        a.advance = a.remain = op.amount;
        a.registered = true;
        a.deposit = info.deposit;
        a.cardFee = info.costExpense;
        accounts.push_back(a);
        op.member = int(accounts.size()) - 1;
        {
            // His online row, by the desk's list.
            ArmedCut uncut(*d.forwarder, Cut::None, std::string(), Statement::RowInsert);
        }
        break;
    }
    if (!settleDesk(d))
        told << QStringLiteral("his online row not written in 20 s");
    op.outcome = told.join(QStringLiteral("; made again: "));
}

// The credit window's credit of the arriving member (a center member)
// at the cashier's desk: refused by the window with the center away;
// else the center's credit, then (taken) his balance as the center
// answers it into the list and his credit row through the journal, the
// credit row's write perhaps cut.
void Books::centerCredit(Op& op, Account& a)
{
    if (center == Center::Away) {
        op.outcome = QStringLiteral("refused by the window: the center is away");
        return;
    }
    if (!CCashierOps::CreditBeingCheckedWords(a.id).isEmpty()) {
        op.outcome = QStringLiteral("refused: another credit is being checked");
        return;
    }
    Desk& d = *desks[0];
    settleAll();
    CCreditMethod credit;
    nomi::members::CreditAtCenter(credit, unsigned(a.id), op.amount, true);
    if (credit.GetStatus() != 0) {
        op.outcome = QStringLiteral("refused by the center (%1)").arg(credit.GetStatus());
        if (center == Center::Answering)
            noted << QStringLiteral("the center answering refused a credit of %1: %2").arg(a.id).arg(credit.GetStatus());
        return;
    }
    const int available = credit.GetInt(QStringLiteral("availableBalance"));
    const int present = credit.GetInt(QStringLiteral("creditPresent"));
    a.centerCash += op.amount + present;
    if (available != a.centerCash)
        noted << QStringLiteral("member %1: the center's balance %2 after a credit, the model %3")
                     .arg(a.id)
                     .arg(available)
                     .arg(a.centerCash);
    ArmedCut cut(*d.forwarder, op.cut, kCreditRow, Statement::CenterCreditRow);
    const auto members = cashierNeighbours().members;
    if (members->UpdateIfPresent(a.id, [available](CActiveMemberRecord& m) { m.lastRemainAmount = available; }, true))
        members->RefreshGrid();
    CPendingRows::StoreCredited(nomi::members::CreditedRowOf(credit, a.id, op.amount, present, 1));
    cut.disarm();
    // Online, his row takes the payment as the desk's change and his
    // balance as the center's figure.
    if (a.online) {
        a.advance += op.amount;
        a.remain = available;
    }
    a.credited += op.amount;
    ++a.creditRows;
    op.outcome = QStringLiteral("taken by the center") + cut.missed();
    if (op.cut != Cut::None)
        (void)databaseAnswers();
    settleAll();
}

// The arriving member's terminal reports his check-in (his first
// report) or his balance (a later one); the terminal server hands the
// report to every desk, desk 0's write of his row perhaps cut.
void Books::checkIn(Op& op, Account& a)
{
    const bool arrives = !a.online;
    if (arrives) {
        a.online = true;
        a.checkInTime = m_clock->now().addSecs(-60);
        a.advance = a.remain = 2000 - op.amount;
    } else {
        a.remain -= op.amount;
    }
    StatusRecordFields f;
    f.termId = a.termId;
    f.ip = QStringLiteral("192.168.0.40");
    f.terminalState = 2;
    f.clientVersion = QStringLiteral("2.0");
    f.memberId = a.id;
    f.userName = QStringLiteral("Arriving");
    f.userClassName = QStringLiteral("会员");
    f.netId = a.netId;
    f.checkInTime = a.checkInTime;
    f.balance = qint32(a.remain);
    Desk& d = *desks[0];
    ArmedCut cut(*d.forwarder, op.cut, a.netId.toStdString(), arrives ? Statement::RowInsert : Statement::ListFigures);
    const QByteArray packet = nomi::terminals::buildPacket(nomi::terminals::cmd::MemberCheckIn, f.Build());
    for (auto& desk : desks)
        desk->server->GetDispatcher().Process(packet.constData(), int(packet.size()));
    const bool settled = settleAll();
    op.outcome = QLatin1String(settled ? "written" : "not written in 20 s") + cut.missed();
}

// A local user's next stay at desk `op.desk`: checked out of this one
// first (as the check-out window does) where he is not, his stay begins
// again at that desk's list (a new online row) with the start `op.start`
// says, and the window checks him out of it.
void Books::nextStay(Op& op, Account& a)
{
    if (!a.local || a.registered) {
        op.outcome = QStringLiteral("not a local user of the seed");
        return;
    }
    QStringList told;
    if (!a.checkedOut) {
        Op first = op;
        first.kind = Kind::CheckOut;
        first.cut = Cut::None;
        checkOut(first, a);
        told << QStringLiteral("this stay: %1").arg(first.outcome);
    }
    if (a.checkedOut && !a.checkOutDone) {
        // His check-out being checked: settled by the journal's pass first.
        settleAll();
        completeJournal();
        a.checkOutDone = !CPendingRows::LocalConsumeBeingChecked(a.id).has_value();
    }
    if (!a.checkedOut || !a.checkOutDone) {
        op.outcome = (told << QStringLiteral("no next stay: not checked out")).join(QStringLiteral("; "));
        return;
    }
    // The stay before is over: checked out once, of what the model says.
    ++a.staysBefore;
    a.paidInBefore += a.checkOutPaidIn;
    a.checkedOut = a.checkOutDone = false;
    a.checkOutPaidIn = 0;
    a.advance = a.remain = 1000;
    // A second on: a check-out of this stay is not in the last one's second.
    m_clock->advance(std::chrono::seconds(2));
    const QDateTime now = m_clock->now();
    CActiveMember m = localUser(a.id, "0100", a.termId);
    m.lastRemainAmount = m.advancePayment = 1000;
    switch (op.start) {
    case Op::Start::Later: m.activationTime = m.checkinTime = now.addSecs(-1); break;
    case Op::Start::CancelledActivation:
        m.activationTime = QDateTime(QDate(1970, 1, 1), QTime(8, 0));
        m.checkinTime = now.addSecs(-1);
        break;
    case Op::Start::ClockBehind: m.activationTime = m.checkinTime = a.stayStart.addSecs(-120); break;
    case Op::Start::SameSecond: m.activationTime = m.checkinTime = a.stayStart; break;
    }
    if (op.start != Op::Start::CancelledActivation)
        a.stayStart = m.activationTime;
    Desk& d = *desks[size_t(op.desk)];
    d.list->AddOrUpdate(m, true);
    if (!settleDesk(d))
        told << QStringLiteral("his online row not written in 20 s");
    {
        ArmedCut uncut(*d.forwarder, Cut::None, std::string(), Statement::RowInsert);
    }
    Op second = op;
    second.kind = Kind::CheckOut;
    checkOut(second, a);
    told << QStringLiteral("the next stay's check-out: %1").arg(second.outcome);
    op.outcome = told.join(QStringLiteral("; "));
}

// The credits of `memberId` the cashier was asked to make again, made now
// (another credit being checked waits for the pass). (`only`: the credit
// of that amount alone.)
void Books::makeAgain(int memberId, std::vector<Account>& accounts, ToMakeAgain& toMakeAgain, std::vector<Op>& made,
                      int only)
{
    const auto pending = toMakeAgain.find(memberId);
    if (pending == toMakeAgain.end())
        return;
    std::vector<int> amounts = pending->second;
    if (only != 0) {
        const auto it = std::find(pending->second.begin(), pending->second.end(), only);
        if (it == pending->second.end())
            return;
        pending->second.erase(it);
        amounts = {only};
    }
    for (int amount : amounts) {
        Op again;
        again.kind = Kind::CreditAgain;
        again.amount = amount;
        for (size_t k = 0; k < accounts.size(); ++k) {
            if (accounts[k].id == memberId)
                again.member = int(k);
        }
        Account& owner = accounts[size_t(again.member)];
        bool booked = false;
        for (int tries = 0; tries < 3 && !booked; ++tries) {
            booked = creditAgain(again, owner);
            if (!booked)
                completeJournal();
        }
        // Checked out before it was made again (by another desk):
        // refused, as no stay is left for it; the credit counted
        // when its answer was lost never landed, in his row, his
        // credit rows or his check-out row.
        if (!booked && owner.checkedOut && again.outcome == QLatin1String("told failed")) {
            owner.advance -= amount;
            owner.remain -= amount;
            owner.credited -= amount;
            --owner.creditRows;
            owner.checkOutPaidIn -= amount;
            again.outcome = QStringLiteral("refused: checked out before it was made again");
        }
        made.push_back(again);
    }
    if (only == 0 || pending->second.empty())
        toMakeAgain.erase(pending);
}

// One operation of the sequence at its desk; a member checked out takes
// no more money.
void Books::runOperation(Op& op, std::vector<Account>& accounts, ToMakeAgain& toMakeAgain, quint32 seed)
{
    Account& a = accounts[size_t(op.member)];
    // A member checked out takes no more money (a second desk's
    // check-out of him is the one operation left).
    if (a.checkedOut && op.kind != Kind::Pass && op.kind != Kind::AllCheckOut && op.kind != Kind::CheckIn
        && op.kind != Kind::Register && op.kind != Kind::CenterSwitch && op.kind != Kind::NextStay
        && (op.kind != Kind::CheckOut || !swept.contains(Fault::CheckOutTwice))) {
        op.outcome = QStringLiteral("skipped: checked out");
        return;
    }
    // Left out while its fault is open: the cashier makes the
    // credits the box asked for before the member is checked out.
    QString madeFirst;
    if (!swept.contains(Fault::CreditAfterCheckOut) && (op.kind == Kind::CheckOut || op.kind == Kind::AllCheckOut)) {
        std::vector<Op> made;
        for (const Account& each : accounts) {
            if (!each.checkedOut && (op.kind == Kind::AllCheckOut || each.id == a.id)
                && toMakeAgain.contains(each.id)) {
                settleAll();
                completeJournal();
                makeAgain(each.id, accounts, toMakeAgain, made);
            }
        }
        for (const Op& m : made)
            madeFirst += QStringLiteral("[made again first: %1] ").arg(m.Text());
    }
    QElapsedTimer took;
    took.start();
    switch (op.kind) {
    case Kind::Credit: {
        // A credit of the member and amount the cashier was asked to
        // make again is that credit made again: the desk gives it
        // that credit's key.
        std::vector<Op> made;
        makeAgain(a.id, accounts, toMakeAgain, made, op.amount);
        if (!made.empty()) {
            op.outcome = QStringLiteral("taken as the credit asked for again: %1").arg(made.front().outcome);
            break;
        }
        credit(op, a, toMakeAgain);
        break;
    }
    case Kind::CreditAgain: creditAgain(op, a); break;
    case Kind::Sale: sale(op, a); break;
    case Kind::Report: report(op, a); break;
    case Kind::CheckOut: checkOut(op, a); break;
    case Kind::AllCheckOut: allCheckOut(op, accounts); break;
    case Kind::CheckIn: checkIn(op, a); break;
    case Kind::Register: registerUser(op, accounts, seed); break;
    case Kind::CenterCredit: centerCredit(op, a); break;
    case Kind::NextStay: nextStay(op, a); break;
    case Kind::CenterSwitch:
        setCenter(op.center, accounts);
        op.outcome = QStringLiteral("done");
        break;
    case Kind::Pass:
        desks[size_t(op.desk)]->list->FollowStoredMoney();
        op.outcome = QStringLiteral("done");
        break;
    }
    if (!HasFatalFailure())
        op.outcome = madeFirst + op.outcome + QStringLiteral(" [%1 ms]").arg(took.elapsed());
}

} // namespace bookstest
