// The books checker's operations: each a money path of the cashier's desk,
// drawn into a seed's sequence (makeSequence) and run along the desk's own
// path (the fixture's operation of the same name, operations.cpp). A new
// money path is a new kind here, its draw in makeSequence, and its run.
#pragma once

#include "cuts.h"
#include "faults.h"
#include "model.h"

#include <QString>

#include <set>
#include <vector>

namespace bookstest {

enum class Kind {
    Credit,
    CreditAgain,
    Sale,
    Report,
    CheckOut,
    AllCheckOut,
    CheckIn,
    Pass,
    Register,
    CenterCredit,
    CenterSwitch,
    NextStay
};
const char* kindName(Kind k);

struct Op {
    Kind kind = Kind::Pass;
    int desk = 0;
    int member = 0; // index into the seed's members
    int amount = 0; // cents; a report: what the terminal uses up
    Cut cut = Cut::None;
    bool journalWritable = true;
    // The all-checkout: another desk (-1: none) checks out member
    // `otherMember` before the run (`otherAfterRun` false) or after it,
    // before the cashier clicks the refunds.
    int otherDesk = -1;
    int otherMember = 0;
    bool otherAfterRun = false;
    // The all-checkout: the temporary user's refund mark's COMMIT perhaps
    // cut (in the first window's first try).
    Cut markCut = Cut::None;
    // The center's switch: what it does from now on.
    Center center = Center::Away;
    // A next stay: how its start stands to the last stay's.
    enum class Start { Later, CancelledActivation, ClockBehind, SameSecond };
    Start start = Start::Later;
    QString outcome; // filled as it runs
    QString Text() const;
};

// The seed's sequence: a few members, random operations at random desks,
// after the center's state at the start.
std::vector<Op> makeSequence(quint32 seed, int desks, int members, int length, const std::set<Fault>& swept);

} // namespace bookstest
