// The operations or cuts of the books checker that meet a known fault of
// the program, by name: a fault in the open set is left out of a run
// unless NOMI_BOOKS_FAULTS names it ("all", or a comma list); once its
// mend is in, it leaves the open set and every run sweeps it.
#pragma once

#include <set>

namespace bookstest {

enum class Fault {
    // The list's write of a member's money as a change
    // (advancePayment = advancePayment + ?) whose answer is lost is run
    // again by the list's worker: the change lands twice (a 2.00 sale of
    // 10.00 leaves 6.00 in the row and in every list).
    ListChangeRerun,
    // A credit whose COMMIT's answer is lost while the journal cannot keep
    // it ("not kept": make it again) loses its key to the member's next
    // credit of another amount: made again, it is booked a second time.
    CreditKeyReplaced,
    // One balance report of a terminal reaches every desk; each desk writes
    // its change on top of the row: the row is off by the report's change
    // once per extra desk.
    ReportAtTwoDesks,
    // A local user's check-out at a desk whose list still holds him after
    // another desk checked him out: he is checked out a second time, the
    // other desk's check-out row edited with this desk's copy.
    CheckOutTwice,
    // A local user's check-out at a desk books what that desk's list holds
    // of him, not his row as it is: a credit or sale another desk made
    // since the list's last pass is missing from his check-out row (paid
    // in 7.00 where his row holds 11.00).
    CheckOutFromListCopy,
    // A credit made again as the "not kept" box asks, after another desk
    // checked the member out, from a desk whose list still holds him: it
    // is booked (the credit row written, his row's update finding no row),
    // and the money is on no stay: his check-out row lacks it. (Seed 18,
    // three desks, twenty operations.)
    CreditAfterCheckOut,
    // A local user's next stay, checked out at the check-out window: the
    // last stay's check-out row, kept until the local users' upload, or
    // the last stay's key where the next start is not after the last
    // one's (the credit window's cancelled activation, 1970-01-01 08:00;
    // a terminal's clock behind the desk's; the same second) refuses it
    // as checked out already, and he leaves the list and his online row
    // goes with no check-out row of the stay: what he paid in and spent
    // leaves the books.
    NextStay,
    // A credit whose COMMIT was dropped or whose COMMIT's answer was lost
    // at a desk in a process of its own, beside the other desks: told
    // "being checked", it stays in that desk's journal, which does not
    // settle it (30 s of passes), and the credit is never booked nor told
    // failed. Not understood yet.
    DeskCommitCut,
    // Two desks' sales of one member at the same time (each booked into
    // its desk's list, whose worker writes his row): neither desk's worker
    // has written it 20 s later, and the desks' lists and his row part
    // (seeds 1 to 5 of three desks acting at once, thirty operations).
    SalesAtOnce,
};

// The faults this run sweeps (the mended ones and those named).
std::set<Fault> sweptFaults();
// Their names, comma separated ("" for none of the open ones).
const char* faultName(Fault f);
// Every fault's name, in order.
std::set<Fault> allFaults();

} // namespace bookstest
