#pragma once
// The cash drawer at the hand-over: how much of it the desk proposes to
// leave for the next shift, and the edges the cashier confirms before the
// shift is printed or handed over. No widgets; the duty dialog asks.

#include "core/util/money.h"

#include <optional>

namespace nomi::center {

// The amount the desk proposes to leave for the next shift (the dynamic
// reserve: the prepayments of this desk's temporary users), never more than
// the drawer holds: nothing from an empty or negative drawer.
nomi::core::Money ProposedReserve(nomi::core::Money prepayments, nomi::core::Money drawer);

// What the cashier confirms before the shift leaves the desk (the drawer:
// the cash total less the other payout).
struct DrawerEdges {
    // The cash total, when it is below zero: the shift paid out more cash
    // than it took in and was left.
    std::optional<nomi::core::Money> negativeCash;
    // The money to put into the drawer, when more is left for the next
    // shift than the drawer holds (the amount handed in is then negative
    // by as much, as when the owner tops up the float).
    std::optional<nomi::core::Money> putIn;

    bool Any() const { return negativeCash.has_value() || putIn.has_value(); }
};

DrawerEdges DrawerEdgesOf(nomi::core::Money drawer, nomi::core::Money nextRemain);

} // namespace nomi::center
