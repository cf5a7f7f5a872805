// The books checker: two or three desks of a café on one database (each its
// own database access, online-member list and list worker, each reaching
// the server through a cutting forwarder of its own) run a seeded random
// sequence of the cashier's money operations, each through the desk's own
// path (the credit as the credit window makes it, a center member's credit
// as the credit window makes it with the center answering, a local user's
// registration as the register window makes it in local mode, a sale as
// the goods window books it into the list, a terminal's balance report as
// the terminal server delivers it to every desk, a local user's check-out
// as the check-out window makes it, the all-checkout as its window runs it
// with the window's refund clicks (local users, and a temporary user's
// refund mark) beside another desk's check-out, a member's check-in as his
// terminal reports it, the list's pass over the stored money), while the
// billing center answers, refuses or is away (switching at random points
// of the sequence, for the whole café) and a link is cut at random points
// of random statements: before the statement reaches the server, after the
// server ran it (its answer lost), at the COMMIT (dropped, carried out with
// its answer lost, or carried out while the server then stops answering so
// that the desk cannot tell). Then the books are checked against the
// test's own arithmetic: every operation booked exactly once, or told
// failed and booked never, or told "not known" and settled once (by the
// journal's pass, or by the cashier making it again as the box asks);
// every member's row what the model says; every credit row there once;
// every desk's list equal to the row after one pass; each stay checked out
// once, its check-out row of what his row held then; each refund marked
// once; a temporary user's check-out and card return each taken by the
// center at most once (counted at the center), his row kept until then, or
// kept for the hand-over where the center refused it; each registration
// kept once with its deposit and card fee in the shift's cash, or told
// failed and kept never.
//
// The files: the model (model.h), the desks (desk.cpp), the operations
// (operations.h: their kinds and draw, sequence.cpp; their runs,
// operations.cpp), the cuts (cuts.h), what the run reached (coverage.h),
// the known faults (faults.h) and the checks of the books (checks.cpp).
//
// A failure prints the seed and the sequence with each operation's outcome.
// NOMI_BOOKS_SEED=<n> replays one seed; NOMI_BOOKS_SEEDS (how many seeds,
// from NOMI_BOOKS_FIRST_SEED), NOMI_BOOKS_DESKS (1 to 4) and NOMI_BOOKS_OPS
// (operations per sequence) make the run longer (scripts/books). Operations
// whose fault is known and not mended yet are left out unless named in

#include "books.h"
#include "coverage.h"

#include <QElapsedTimer>

#include <cstdio>

namespace bookstest {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The seeds of this run: one replayed, a range, or the short run of
// scripts/test.
std::vector<quint32> runSeeds()
{
    std::vector<quint32> seeds;
    if (qEnvironmentVariableIsSet("NOMI_BOOKS_SEED")) {
        seeds.push_back(quint32(envInt("NOMI_BOOKS_SEED", 1)));
    } else if (qEnvironmentVariableIsSet("NOMI_BOOKS_FIRST_SEED") || qEnvironmentVariableIsSet("NOMI_BOOKS_SEEDS")) {
        const int first = envInt("NOMI_BOOKS_FIRST_SEED", 1);
        const int count = std::max(1, envInt("NOMI_BOOKS_SEEDS", 6));
        for (int i = 0; i < count; ++i)
            seeds.push_back(quint32(first + i));
    } else {
        // The short run of scripts/test (two desks, ten operations): seeds
        // whose sequences meet every kind of operation (the all-checkout
        // with another desk's check-out before its run and after it, the
        // check-in report, a credit made again as the box asks, a
        // registration kept and one told failed, a center credit taken,
        // refused and refused by the window, the temporary user's refund
        // mark with its COMMIT dropped and with its answer lost), the
        // center answering, refusing and away, and the temporary user's
        // row card returned and refused by the center.
        seeds = {3, 9, 10, 30, 33, 35, 47};
    }
    return seeds;
}

// One seed: its own members, sequence and checks. Empty: the books are
// right; else what is wrong.
QStringList Books::runSeed(quint32 seed, int deskCount, int length, std::vector<Op>& ops)
{
    QStringList wrong;
    // Members of this seed only: nothing of an earlier seed's credits
    // (the desk's keys, the journal) meets them.
    const int base = -int(1000 + (seed % 100000) * 10);
    std::vector<Account> accounts;
    // The registered users join them (an operation's reference to its
    // member stays good).
    accounts.reserve(size_t(5 + length));
    for (int i = 0; i < 3; ++i) {
        Account a;
        a.id = base - i;
        a.termId = QStringLiteral("B-%1").arg(i + 1);
        CActiveMember m = localUser(a.id, "0100", a.termId);
        a.netId = m.netId;
        m.lastRemainAmount = 1000;
        m.advancePayment = 1000;
        a.advance = a.remain = 1000;
        a.stayStart = m.activationTime;
        list->AddOrUpdate(m, true);
        accounts.push_back(a);
    }
    {
        // The temporary user (a center member of the temporary class),
        // online at desk 0 with 5.00 left.
        Account a;
        a.id = temporaryUserId(seed);
        a.termId = QStringLiteral("B-8");
        CActiveMember m = member(a.id, QStringLiteral("T%1").arg(a.id), 2, 500, a.termId);
        a.netId = m.netId;
        a.advance = a.remain = 500;
        a.local = false;
        a.temporary = true;
        list->AddOrUpdate(m, true);
        accounts.push_back(a);
    }
    {
        // The member who arrives during the seed: a center member whose
        // terminal reports his check-in.
        Account a;
        a.id = arrivingMemberId(seed);
        a.termId = QStringLiteral("B-9");
        a.netId = QStringLiteral("N%1").arg(a.id);
        a.advance = a.remain = 0;
        a.online = false;
        a.local = false;
        accounts.push_back(a);
    }
    if (!list->WaitForDbWork(std::chrono::seconds(20)))
        return {QStringLiteral("the members' rows were not written")};
    // The other desks start now, reading the online members from the
    // table as a desk starts.
    while (desks.size() > 1)
        closeDesk();
    while (int(desks.size()) < deskCount) {
        openDesk();
        if (HasFatalFailure())
            return {QStringLiteral("a desk could not open")};
    }

    noted.clear();
    refusedOpenings.clear();
    registrations = 0;
    // The cash of the shift's local registrations before the seed.
    const auto cashBefore = CCashierOps::LocalCashOfShift();
    if (!cashBefore)
        return {QStringLiteral("the local registrations could not be read")};
    ops = makeSequence(seed, deskCount, 3, length, swept);
    ToMakeAgain toMakeAgain;
    for (size_t i = 0; i < ops.size(); ++i) {
        runOperation(ops[i], accounts, toMakeAgain, seed);
        if (HasFatalFailure())
            return {QStringLiteral("operation %1 could not run").arg(i)};
    }

    // The end of the day: every desk's worker done, the journal's pass
    // until it is empty, the credits the cashier was asked to make
    // again made (another credit being checked waits for the pass).
    wrong << noted;
    if (!settleAll())
        wrong << QStringLiteral("a desk's list worker did not finish");
    if (completeJournal() != 0)
        wrong << QStringLiteral("the journal did not empty");
    while (!toMakeAgain.empty())
        makeAgain(toMakeAgain.begin()->first, accounts, toMakeAgain, ops);
    if (!settleAll())
        wrong << QStringLiteral("a desk's list worker did not finish");
    // The arriving member's terminal reports his balance (the center's
    // figure after a credit) to every desk, as it does every minute.
    for (Account& a : accounts) {
        if (a.id == arrivingMemberId(seed) && a.online) {
            Op report;
            report.kind = Kind::CheckIn;
            report.member = int(&a - accounts.data());
            checkIn(report, a);
            ops.push_back(report);
        }
    }
    // The center answers again: what waited for it goes up.
    const qsizetype notedBefore = noted.size();
    setCenter(Center::Answering, accounts);
    wrong << noted.mid(notedBefore);
    for (const Account& a : accounts) {
        if (a.temporary) {
            Op end;
            end.kind = Kind::CenterSwitch;
            end.center = Center::Answering;
            end.outcome = QStringLiteral("at the day's end; the temporary user: %1").arg(QLatin1String(uploadName(a.upload)));
            ops.push_back(end);
        }
    }
    // One pass of every desk.
    for (auto& d : desks)
        d->list->FollowStoredMoney();

    wrong << checkBooks(seed, accounts, *cashBefore);
    return wrong;
}

namespace {

QString describe(quint32 seed, int desks, int length, const QString& faults, const std::vector<Op>& ops,
                 const QStringList& wrong)
{
    QString text = QStringLiteral("seed %1 (%2 desks; replay: NOMI_BOOKS_SEED=%1 NOMI_BOOKS_DESKS=%2 "
                                  "NOMI_BOOKS_OPS=%3 NOMI_BOOKS_FAULTS=%4)\n")
                       .arg(seed)
                       .arg(desks)
                       .arg(length)
                       .arg(faults.isEmpty() ? QStringLiteral("none") : faults);
    for (const QString& w : wrong)
        text += QStringLiteral("  WRONG: ") + w + u'\n';
    for (size_t i = 0; i < ops.size(); ++i)
        text += QStringLiteral("  %1. %2\n").arg(i + 1).arg(ops[i].Text());
    return text;
}

} // namespace

TEST_F(Books, SeededSequencesKeepTheBooks)
{
    swept = sweptFaults();
    const int deskCount = std::clamp(envInt("NOMI_BOOKS_DESKS", 2), 1, 4);
    const int length = std::max(1, envInt("NOMI_BOOKS_OPS", 10));
    const std::vector<quint32> seeds = runSeeds();
    QStringList sweptNames;
    for (Fault f : allFaults()) {
        if (swept.contains(f))
            sweptNames << QLatin1String(faultName(f));
    }
    std::printf("[books] %d seeds, %d desks, %d operations each; known faults swept: %s\n", int(seeds.size()),
                deskCount, length, sweptNames.isEmpty() ? "none" : qPrintable(sweptNames.join(u',')));
    int failed = 0;
    QElapsedTimer timer;
    timer.start();
    for (quint32 seed : seeds) {
        std::vector<Op> ops;
        const QStringList wrong = runSeed(seed, deskCount, length, ops);
        if (HasFatalFailure()) {
            ADD_FAILURE() << describe(seed, deskCount, length, sweptNames.join(u','), ops, {QStringLiteral("stopped")}).toStdString();
            return;
        }
        if (!wrong.isEmpty()) {
            ++failed;
            ADD_FAILURE() << describe(seed, deskCount, length, sweptNames.join(u','), ops, wrong).toStdString();
        } else if (qEnvironmentVariableIsSet("NOMI_BOOKS_VERBOSE")) {
            std::printf("%s", qPrintable(describe(seed, deskCount, length, sweptNames.join(u','), ops, {})));
        }
    }
    std::printf("[books] %d of %d seeds kept the books, %.1f s\n", int(seeds.size()) - failed, int(seeds.size()),
                timer.elapsed() / 1000.0);
    if (qEnvironmentVariableIntValue("NOMI_BOOKS_COVERAGE") != 0) {
        // What the run reached: each statement, how often an operation ran
        // it, and per cut kind the cuts made of those aimed at it.
        std::printf("[books] statements reached (ran; cuts made/aimed):\n%s", qPrintable(Coverage::instance().table()));
        const QStringList unreached = Coverage::instance().unreached();
        EXPECT_TRUE(unreached.isEmpty()) << "statements the run never reached: "
                                         << unreached.join(QStringLiteral("; ")).toStdString();
    }
}

} // namespace bookstest