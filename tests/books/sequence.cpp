#include "operations.h"

#include <random>

namespace bookstest {

const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Credit: return "credit";
    case Kind::CreditAgain: return "credit again";
    case Kind::Sale: return "sale";
    case Kind::Report: return "balance report";
    case Kind::CheckOut: return "check-out";
    case Kind::AllCheckOut: return "all-checkout";
    case Kind::CheckIn: return "check-in report";
    case Kind::Pass: return "pass";
    case Kind::Register: return "registration";
    case Kind::CenterCredit: return "center credit";
    case Kind::CenterSwitch: return "the center";
    case Kind::NextStay: return "next stay";
    }
    return "?";
}

QString Op::Text() const
{
    if (kind == Kind::CenterSwitch)
        return QStringLiteral("the center %1").arg(QLatin1String(centerName(center)))
               + (outcome.isEmpty() ? QString() : QStringLiteral(" -> ") + outcome);
    QString t = QStringLiteral("desk %1: %2").arg(desk).arg(QLatin1String(kindName(kind)));
    if (kind == Kind::CheckOut)
        t += QStringLiteral(" of member #%1").arg(member);
    else if (kind == Kind::AllCheckOut) {
        if (otherDesk >= 0)
            t += QStringLiteral(", desk %1 checking out member #%2 %3")
                     .arg(otherDesk)
                     .arg(otherMember)
                     .arg(QLatin1String(otherAfterRun ? "after the run, before the refund clicks" : "before the run"));
        if (cut != Cut::None)
            t += QStringLiteral(", the first refund click's write of member #%1%2")
                     .arg(member)
                     .arg(QLatin1String(cutName(cut)));
        if (markCut != Cut::None)
            t += QStringLiteral(", the temporary user's refund mark%1").arg(QLatin1String(cutName(markCut)));
    } else if (kind == Kind::CheckIn || kind == Kind::CenterCredit)
        t += QStringLiteral(" of the arriving member, %1").arg(amount);
    else if (kind == Kind::NextStay) {
        static const char* starts[] = {"after the last", "the cancelled activation's 1970-01-01 08:00",
                                       "a terminal's clock behind", "the last stay's second"};
        t += QStringLiteral(" of member #%1, begun at %2, then checked out").arg(member).arg(QLatin1String(starts[int(start)]));
    } else if (kind == Kind::Register)
        t += QStringLiteral(" of a local user paying %1").arg(amount);
    else if (kind != Kind::Pass)
        t += QStringLiteral(" of member #%1, %2").arg(member).arg(amount);
    if (kind != Kind::AllCheckOut)
        t += QLatin1String(cutName(cut));
    if (!journalWritable)
        t += QStringLiteral(", the journal unwritable");
    if (!outcome.isEmpty())
        t += QStringLiteral(" -> ") + outcome;
    return t;
}

std::vector<Op> makeSequence(quint32 seed, int desks, int members, int length, const std::set<Fault>& swept)
{
    std::mt19937 rng(seed);
    // The operations added since the first sequences draw from a stream of
    // their own, so that an older seed's sequence keeps its operations.
    std::mt19937 later(seed * 7919u + 1u);
    const auto pickLater = [&later](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(later)); };
    const auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    std::vector<Op> ops;
    {
        Op start;
        start.kind = Kind::CenterSwitch;
        start.center = Center(pick(3));
        ops.push_back(start);
    }
    for (int i = 0; i < length; ++i) {
        Op op;
        op.member = pick(members);
        const int extra = pick(100);
        const int roll = pick(100);
        if (extra < 7) {
            // The all-checkout at one desk, perhaps beside another desk's
            // check-out of one of its members; the first refund click's
            // write perhaps cut.
            op.kind = Kind::AllCheckOut;
            op.desk = pick(desks);
            const int cut = pick(4);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            const int other = pick(3);
            const int otherDesk = (op.desk + 1 + pick(std::max(1, desks - 1))) % desks;
            op.otherMember = pick(members);
            if (other != 0 && desks > 1) {
                op.otherDesk = otherDesk;
                op.otherAfterRun = other == 2;
            }
            const int mark = pick(4);
            op.markCut = mark == 0 ? Cut::CommitDropped : mark == 1 ? Cut::CommitLost : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (extra < 14) {
            // The arriving member's terminal reports his check-in (then his
            // balance) to every desk; desk 0's write of his row perhaps cut.
            op.kind = Kind::CheckIn;
            op.member = members + 1; // the arriving member (after the temporary user)
            op.amount = 10 * (1 + pick(10));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::None : cut == 1 ? Cut::Before : Cut::AnswerLost;
            ops.push_back(op);
            continue;
        }
        if (extra < 20) {
            // The center starts answering, refusing or is away.
            op.kind = Kind::CenterSwitch;
            op.center = Center(pick(3));
            ops.push_back(op);
            continue;
        }
        if (extra < 25) {
            // A local user registered at one desk as the register window
            // makes him in local mode (with the center there it opens a
            // center account: left out then), the write of his opening
            // perhaps cut.
            op.kind = Kind::Register;
            op.desk = pick(desks);
            op.amount = 100 * (1 + pick(10));
            const int cut = pick(5);
            op.cut = cut == 0 ? Cut::Before
                     : cut == 1 ? Cut::AnswerLost
                     : cut == 2 ? Cut::CommitDropped
                     : cut == 3 ? Cut::CommitLost
                                : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (extra < 31) {
            // The arriving member credited at the center by the cashier's
            // desk, the credit row perhaps cut.
            op.kind = Kind::CenterCredit;
            op.member = members + 1;
            op.amount = 100 * (1 + pick(5));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            ops.push_back(op);
            continue;
        }
        if (roll < 30) {
            op.kind = Kind::Credit;
            op.desk = 0; // the cashier's desk of this run
            op.amount = 100 * (1 + pick(10));
            const int cut = pick(100);
            if (cut < 45)
                op.cut = Cut::None;
            else if (cut < 55)
                op.cut = Cut::Before;
            else if (cut < 62)
                op.cut = Cut::AnswerLost;
            else if (cut < 70)
                op.cut = Cut::CommitDropped;
            else if (cut < 80)
                op.cut = Cut::CommitLost;
            else
                op.cut = Cut::CommitLostAndAway;
            // A credit the journal cannot keep is made again by the cashier;
            // another of the member's credits may come between.
            // (Every roll is made whatever the run leaves out, so that a
            // seed's sequence changes only where a left-out fault is.)
            const bool unwritable = pick(2) == 0;
            const int nextAmount = op.amount + 100 * (1 + pick(3));
            op.journalWritable =
                !(op.cut == Cut::CommitLostAndAway && swept.contains(Fault::CreditKeyReplaced) && unwritable);
            // The member's next credit, another amount.
            if (!op.journalWritable && i + 1 < length) {
                ops.push_back(op);
                Op next;
                next.kind = Kind::Credit;
                next.member = op.member;
                next.amount = nextAmount;
                ops.push_back(next);
                ++i;
                continue;
            }
        } else if (roll < 65) {
            op.kind = Kind::Sale;
            op.desk = pick(desks);
            op.amount = 50 * (1 + pick(6));
            const int cut = pick(3);
            op.cut = cut == 0 ? Cut::None : cut == 1 ? Cut::Before : Cut::AnswerLost;
            if (op.cut == Cut::AnswerLost && !swept.contains(Fault::ListChangeRerun))
                op.cut = Cut::Before;
        } else if (roll < 80 && swept.contains(Fault::ReportAtTwoDesks)) {
            op.kind = Kind::Report;
            op.amount = 10 * (1 + pick(10));
        } else if (roll >= 80 && roll < 88) {
            op.kind = Kind::CheckOut;
            op.desk = pick(desks);
            const int cut = pick(4);
            op.cut = cut == 0 ? Cut::Before : cut == 1 ? Cut::AnswerLost : Cut::None;
            // The cashier of another desk, whose list has not seen it yet,
            // checks him out too.
            const bool again = pick(2) == 0;
            const int otherDesk = (op.desk + 1 + pick(std::max(1, desks - 1))) % desks;
            if (again && desks > 1 && swept.contains(Fault::CheckOutTwice) && i + 1 < length) {
                op.cut = Cut::None;
                ops.push_back(op);
                Op next = op;
                next.desk = otherDesk;
                next.cut = Cut::None;
                ops.push_back(next);
                ++i;
                continue;
            }
        } else {
            op.kind = Kind::Pass;
            op.desk = pick(desks);
            // Now and then a local user's next stay in place of the pass:
            // he is checked out (if he is not), begins a stay again, and
            // is checked out of it.
            const bool next = pickLater(3) == 0;
            const auto start = Op::Start(pickLater(4));
            if (next && swept.contains(Fault::NextStay)) {
                op.kind = Kind::NextStay;
                op.start = start;
            }
        }
        ops.push_back(op);
    }
    return ops;
}

} // namespace bookstest
