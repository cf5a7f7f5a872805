#pragma once
// What the source files of the registration dialog share and nothing else
// needs: the cashier's context, the local-mode state and the package
// combo's entry for the custom package.

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "members/dialogs/memberlookup.h"

namespace nomi::members::reg {

// Item data of the package combo for the custom package.
inline constexpr int kCustomBundleId = 9999;

inline const nomi::center::CashierContext& ctx()
{
    return nomi::members::CurrentCashierContext();
}

// 1 while the program works without the center (emergency mode).
inline int localModeState()
{
    const auto link = nomi::center::cashierNeighbours().localMode;
    return link ? link->GetLocalModeState() : 0;
}

} // namespace nomi::members::reg
