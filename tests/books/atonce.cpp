// Desks acting at once: two to four desks, each a whole desk in a process
// of its own (deskprocess.h), run rounds of the cashier's money operations
// on shared members, every desk's operation of a round under way at the
// same time (credits and sales of one member at several desks, a check-out
// of one member at two desks), the link of one desk cut at a random point
// now and then. The model is the checker's own: credits and sales add up
// whatever their order; a member being checked out in a round takes no
// other money in it, so his check-out row must hold what the model holds.

#include "books.h"
#include "deskprocess.h"

#include <QElapsedTimer>

#include <cstdio>
#include <random>

namespace bookstest {

namespace {

// One desk's part in a round. makeRound fills in everything but the outcome, which the test sets
// once the desk has answered; Text then puts it all in one line for the log.
struct DeskOp {
    enum What { Pass, Credit, Sale, CheckOut } what = Pass;
    int member = 0; // index into the seed's members
    int amount = 0;
    Cut cut = Cut::None;
    QString outcome;
    QString Text(int desk) const
    {
        // Indexed by the value of what, so the order here must follow the enum's: a new operation
        // needs its name at the same place.
        static const char* names[] = {"pass", "credit", "sale", "check-out"};
        QString t = QStringLiteral("desk %1: %2").arg(desk).arg(QLatin1String(names[what]));
        // A pass still carries the member and amount drawn for it, and a check-out its amount.
        // They mean nothing there and are left out of the text.
        if (what != Pass)
            t += QStringLiteral(" of member #%1").arg(member);
        if (what == Credit || what == Sale)
            t += QStringLiteral(", %1").arg(amount);
        t += QLatin1String(cutName(cut));
        return t + QStringLiteral(" -> ") + outcome;
    }
};

// A round: one operation of each desk, all at once. A member checked out
// in the round takes no other money in it; two desks may check him out.
std::vector<DeskOp> makeRound(std::mt19937& rng, int desks, int members, const std::vector<Account>& accounts,
                              const std::set<Fault>& swept)
{
    // A number from 0 to n - 1, so n must be at least 1.
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    std::vector<DeskOp> ops(static_cast<size_t>(desks));
    std::set<int> checkedOutNow;
    // Each desk takes four picks here whatever it ends up doing, and the rules applied afterwards
    // pick nothing. A change in swept or in the accounts therefore alters single operations
    // without shifting the draws that follow.
    for (DeskOp& op : ops) {
        op.member = pick(members);
        const int roll = pick(100);
        // Of 100 rolls, 40 are credits, 35 sales, 13 check-outs and 12 passes. A roll of 74 is
        // still a sale, 75 is a check-out.
        op.what = roll < 40 ? DeskOp::Credit : roll < 75 ? DeskOp::Sale : roll < 88 ? DeskOp::CheckOut : DeskOp::Pass;
        // Credits run from 100 to 1000 in hundreds, sales from 50 to 300 in fifties.
        op.amount = op.what == DeskOp::Credit ? 100 * (1 + pick(10)) : 50 * (1 + pick(6));
        const int cut = pick(100);
        if (op.what == DeskOp::Credit)
            op.cut = cut < 60 ? Cut::None : cut < 70 ? Cut::Before : cut < 80 ? Cut::AnswerLost
                     : cut < 90                   ? Cut::CommitDropped
                                                  : Cut::CommitLost;
        // A credit's cut at its COMMIT is dropped unless that fault is among the swept ones. Sales
        // and check-outs still have no cut at this point, so they fall through to the second
        // branch and get theirs there: 70 in 100 none, 15 each for the other two. A pass stays
        // uncut.
        if ((op.cut == Cut::CommitDropped || op.cut == Cut::CommitLost) && !swept.contains(Fault::DeskCommitCut))
            op.cut = Cut::None;
        else if (op.what != DeskOp::Pass && op.what != DeskOp::Credit)
            op.cut = cut < 70 ? Cut::None : cut < 85 ? Cut::Before : Cut::AnswerLost;
        // Gathered over all the desks before any operation is turned down, because the check-out
        // may belong to a later desk: if desk 0 credits member 1 and desk 1 checks him out, desk
        // 0's credit has to go.
        if (op.what == DeskOp::CheckOut)
            checkedOutNow.insert(op.member);
    }
    std::set<int> soldNow;
    for (DeskOp& op : ops) {
        const bool money = op.what == DeskOp::Credit || op.what == DeskOp::Sale;
        const bool soldTwice = op.what == DeskOp::Sale && soldNow.contains(op.member) && !swept.contains(Fault::SalesAtOnce);
        // Money for a member who leaves in this round, or left in an earlier one, becomes a pass,
        // as does his second sale of the round unless SalesAtOnce is swept. Check-outs are not
        // turned down, so a member already gone may be checked out again; the test watches that
        // this is not reported as done twice.
        if (soldTwice || (money && (checkedOutNow.contains(op.member) || accounts[size_t(op.member)].checkedOut))) {
            op.what = DeskOp::Pass;
            op.cut = Cut::None;
        }
        // Noted after the rewriting above, so a sale turned into a pass does not count as the
        // member's first.
        if (op.what == DeskOp::Sale)
            soldNow.insert(op.member);
    }
    return ops;
}

// The line sent to a desk's process for an operation. The account must be that of op.member, since
// the desk is told the id and not the index.
QString command(const DeskOp& op, const Account& a)
{
    switch (op.what) {
    case DeskOp::Pass: return QStringLiteral("pass");
    case DeskOp::Credit: return QStringLiteral("credit %1 %2").arg(a.id).arg(op.amount);
    case DeskOp::Sale: return QStringLiteral("sale %1 %2").arg(a.id).arg(op.amount);
    case DeskOp::CheckOut: return QStringLiteral("checkout %1").arg(a.id);
    }
    return QString();
}

} // namespace

TEST_F(Books, DesksActingAtOnceKeepTheBooks)
{
    swept = sweptFaults();
    // Two unless asked: at three, a desk's list worker stops writing a
    // member's row (see the testing notes), which hides everything after.
    const int deskCount = std::clamp(envInt("NOMI_BOOKS_ATONCE_DESKS", 2), 2, 4);
    // The wanted operations are shared among the desks, with one round more: 10 operations at 2
    // desks give 6 rounds, which is 12 operations. At least one round runs, whatever the variable
    // says.
    const int rounds = std::max(1, envInt("NOMI_BOOKS_OPS", 10) / deskCount + 1);
    const std::vector<quint32> seeds = runSeeds();
    constexpr int kMembers = 3;
    // Every seed's members online before the desks start (they read the
    // online members from the table as a desk starts).
    std::map<quint32, std::vector<Account>> members;
    for (quint32 seed : seeds) {
        std::vector<Account>& accounts = members[seed];
        for (int i = 0; i < kMembers; ++i) {
            Account a;
            // The seed's last four digits and the index make the id, so seeds that differ there
            // get members of their own: seed 12345 and index 2 give -523452. The sum is unsigned
            // and is cast before it is negated.
            a.id = -int(500000 + (seed % 10000) * 10 + i);
            a.termId = QStringLiteral("C-%1").arg(i + 1);
            CActiveMember m = localUser(a.id, "0100", a.termId);
            a.netId = m.netId;
            // The online row and the model start from the same 1000, so later differences come
            // from the operations.
            m.lastRemainAmount = m.advancePayment = 1000;
            a.advance = a.remain = 1000;
            list->AddOrUpdate(m, true);
            accounts.push_back(a);
        }
    }
    ASSERT_TRUE(list->WaitForDbWork(std::chrono::seconds(20)));
    // The desks, each through a forwarder of its own.
    QElapsedTimer timer;
    timer.start();
    // Declared before the processes and so destroyed after them: a desk's link outlives the object
    // that runs the desk.
    std::vector<std::unique_ptr<dbtest::CuttingForwarder>> forwarders;
    std::vector<std::unique_ptr<DeskProcess>> deskProcesses;
    for (int d = 0; d < deskCount; ++d) {
        forwarders.push_back(std::make_unique<dbtest::CuttingForwarder>(
            nomi::platform::parseConnectionString(s_db->connectionString()).port));
        deskProcesses.push_back(std::make_unique<DeskProcess>());
        const QString connection =
            s_db->connectionString() + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(forwarders.back()->port());
        ASSERT_TRUE(deskProcesses.back()->start(connection, m_sim->port(), d))
            << "desk " << d << " did not start: " << deskProcesses.back()->errors().toStdString();
    }
    std::printf("[books] %d desk processes started, %.1f s\n", deskCount, timer.elapsed() / 1000.0);
    // Started anew so that the rate printed at the end leaves out the time the desks took to
    // start.
    timer.restart();
    int operations = 0;
    for (quint32 seed : seeds) {
        std::vector<Account>& accounts = members[seed];
        // A generator for each seed lets a failing seed be replayed alone with the same draws. How
        // the desks' work interleaves is still up to the processes.
        std::mt19937 rng(seed);
        QStringList log, wrong;
        for (int r = 0; r < rounds; ++r) {
            std::vector<DeskOp> round = makeRound(rng, deskCount, kMembers, accounts, swept);
            std::vector<std::unique_ptr<ArmedCut>> cuts;
            // Commands go out to all the desks before any answer is read; reading an answer in
            // this loop would make the desks take turns.
            for (int d = 0; d < deskCount; ++d) {
                DeskOp& op = round[size_t(d)];
                const Account& a = accounts[size_t(op.member)];
                const bool onCommit = op.cut == Cut::CommitDropped || op.cut == Cut::CommitLost;
                const Statement statement = op.what == DeskOp::Credit   ? Statement::LocalCredit
                                            : op.what == DeskOp::Sale   ? Statement::ListMoneyChange
                                            : op.what == DeskOp::CheckOut ? Statement::LocalCheckOut
                                                                        : Statement::ListFigures;
                // What the cut looks for: the COMMIT itself, the desk's own cashier for a credit,
                // or the member's net id for the rest.
                const std::string aim = onCommit                     ? kCommit
                                        : op.what == DeskOp::Credit ? deskCashier(d).toStdString()
                                                                    : a.netId.toStdString();
                // Armed before the command is sent, or the desk's statement could be past the
                // forwarder already.
                cuts.push_back(std::make_unique<ArmedCut>(*forwarders[size_t(d)], op.cut, aim, statement));
                deskProcesses[size_t(d)]->send(command(op, a));
            }
            for (int d = 0; d < deskCount; ++d) {
                DeskOp& op = round[size_t(d)];
                op.outcome = deskProcesses[size_t(d)]->answer();
                // The cut's own report joins the outcome for the log, and has to be read before
                // the cut is destroyed on the next line.
                op.outcome += cuts[size_t(d)]->missed();
                cuts[size_t(d)].reset();
                ++operations;
            }
            // The model, whatever the order the desks' operations took.
            for (int d = 0; d < deskCount; ++d) {
                DeskOp& op = round[size_t(d)];
                Account& a = accounts[size_t(op.member)];
                // The first word decides; what follows a space is detail for the log.
                const QString outcome = op.outcome.section(u' ', 0, 0);
                // A credit still being checked counts as money taken: the model expects its row to
                // be there by the end of the seed.
                if (op.what == DeskOp::Credit && (outcome == QLatin1String("booked") || outcome == QLatin1String("checking")))
                    a.credit(op.amount);
                else if (op.what == DeskOp::Credit && outcome == QLatin1String("not-kept"))
                    wrong << QStringLiteral("desk %1: a credit not kept with the journal writable").arg(d);
                else if (op.what == DeskOp::Sale && outcome == QLatin1String("written")) {
                    // A sale lowers both figures alike: 150 from 1000 and 1000 leaves 850 and 850.
                    // Any answer but "written" is an error.
                    a.advance -= op.amount;
                    a.remain -= op.amount;
                } else if (op.what == DeskOp::Sale)
                    wrong << QStringLiteral("desk %1: a sale not written (%2)").arg(d).arg(op.outcome);
                if (op.what == DeskOp::CheckOut && (outcome == QLatin1String("done") || outcome == QLatin1String("checking"))) {
                    // Tested before checkOutDone is updated below. Two desks may both try, and
                    // "checking" at one with "done" at the other is fine, but a second "done" is
                    // an error. Once set, the flag stays set.
                    if (a.checkOutDone && outcome == QLatin1String("done"))
                        wrong << QStringLiteral("member #%1 checked out again at desk %2").arg(op.member).arg(d);
                    a.checkOut();
                    a.checkOutDone = a.checkOutDone || outcome == QLatin1String("done");
                }
                if (outcome == QLatin1String("<gone>"))
                    wrong << QStringLiteral("desk %1 ended: %2").arg(d).arg(deskProcesses[size_t(d)]->errors());
            }
            QStringList texts;
            for (int d = 0; d < deskCount; ++d)
                texts << round[size_t(d)].Text(d);
            // Logged before the loop is left, so the round that went wrong is in the report.
            log << QStringLiteral("round %1: %2").arg(r + 1).arg(texts.join(QStringLiteral(" | ")));
            if (!wrong.isEmpty())
                break;
        }
        // The end of the seed: every desk's worker and journal done, then
        // a pass of every desk.
        for (int d = 0; d < deskCount; ++d) {
            // All the desks settle before the first one passes, so that no pass reads rows another
            // desk has still to write.
            const QString left = deskProcesses[size_t(d)]->ask(QStringLiteral("settle"));
            if (left != QLatin1String("0"))
                wrong << QStringLiteral("desk %1: its worker or journal not done (%2)").arg(d).arg(left);
        }
        for (int d = 0; d < deskCount; ++d)
            deskProcesses[size_t(d)]->ask(QStringLiteral("pass"));
        for (size_t k = 0; k < accounts.size(); ++k) {
            const Account& a = accounts[k];
            const QString credits = creditRows(a.id);
            const QString expectedCredits = QStringLiteral("%1|%2").arg(a.creditRows).arg(a.credited);
            if (credits != expectedCredits)
                wrong << QStringLiteral("member #%1: credit rows (count|sum) %2, the model %3").arg(k).arg(credits, expectedCredits);
            // Summed over the desks, since the check-out may have been told at whichever desk
            // completed it.
            int told = 0;
            for (auto& desk : deskProcesses)
                told += desk->ask(QStringLiteral("told %1").arg(a.id)).toInt();
            const QString stays = checkOutRows(a.id);
            const QString row = rowMoney(a.id);
            if (a.checkedOut) {
                // Both later figures come from the one argument: 1300 paid in gives "1|1300|1300",
                // a single row whose spent and returned money add up to what was paid in.
                const QString expectedStay = QStringLiteral("1|%1|%1").arg(a.checkOutPaidIn);
                if (stays != expectedStay)
                    wrong << QStringLiteral("member #%1: check-out rows (count|paid in|spent+returned) %2, the model %3")
                                 .arg(k)
                                 .arg(stays, expectedStay);
                if (row != QLatin1String("<none>"))
                    wrong << QStringLiteral("member #%1: checked out, his online row %2").arg(k).arg(row);
                // A check-out that no desk reported as done must not have been told at all.
                if (told != (a.checkOutDone ? 1 : 0))
                    wrong << QStringLiteral("member #%1: checked out %2 times in the desks' output bars").arg(k).arg(told);
                // The checks below need an online row, which he no longer has.
                continue;
            }
            if (stays != QLatin1String("0|0|0") || told != 0)
                wrong << QStringLiteral("member #%1: not checked out, check-out rows %2, told %3").arg(k).arg(stays).arg(told);
            const QString expected = QStringLiteral("%1|%2").arg(a.advance).arg(a.remain);
            if (row != expected)
                wrong << QStringLiteral("member #%1: row %2, the model %3").arg(k).arg(row, expected);
            for (int d = 0; d < deskCount; ++d) {
                // Compared with the row and not with the model, so a stale list and a wrong row
                // show up as separate errors.
                const QString listed = deskProcesses[size_t(d)]->ask(QStringLiteral("money %1").arg(a.id));
                if (listed != row)
                    wrong << QStringLiteral("member #%1: desk %2's list %3 after its pass, the row %4").arg(k).arg(d).arg(listed, row);
            }
        }
        if (!wrong.isEmpty()) {
            // A failure here does not end the test, so the remaining seeds still run. The replay
            // line gives the operations asked for, not the rounds, because the rounds are worked
            // out from them again.
            ADD_FAILURE() << QStringLiteral("seed %1, desks at once (%2 desks; replay: NOMI_BOOKS_SEED=%1 "
                                            "NOMI_BOOKS_ATONCE_DESKS=%2 NOMI_BOOKS_OPS=%3 scripts/test -R books)\n  WRONG: %4\n  %5\n")
                                 .arg(seed)
                                 .arg(deskCount)
                                 .arg(envInt("NOMI_BOOKS_OPS", 10))
                                 .arg(wrong.join(QStringLiteral("\n  WRONG: ")), log.join(QStringLiteral("\n  ")))
                                 .toStdString();
        } else if (qEnvironmentVariableIsSet("NOMI_BOOKS_VERBOSE")) {
            std::printf("seed %u at once:\n  %s\n", seed, qPrintable(log.join(QStringLiteral("\n  "))));
        }
    }
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("[books] desks at once: %d seeds, %d desks, %d operations, %.1f s (%.1f operations a second)\n",
                int(seeds.size()), deskCount, operations, seconds, seconds > 0 ? operations / seconds : 0.0);
}

} // namespace bookstest
