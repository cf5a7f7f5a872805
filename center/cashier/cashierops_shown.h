#pragma once
// A local check-out as a window shows it: the money the window shows is
// taken from the member's online row first (another desk's credit or sale
// since the list's last pass included), and the check-out books that
// money. Should his row hold other money when the cashier clicks, nothing
// is booked: the window shows the new amount and says why, and the
// cashier clicks again.
//
// UI thread (the windows' own actions).

#include "center/cashier/cashierneighbours.h"

#include <QString>

namespace nomi::center {

// Takes what the member's online row holds into the desk's list
// (IOnlineMembers::RefreshFromStoredRow), so that the list's copy a window
// then reads is the row's money. False when the member is not listed or
// his row's money could not be taken in (the window then shows the list's
// copy, and the check-out itself reads the row again before it books).
bool TakeRowMoneyForShowing(int memberId);

// What a window showed of a member's check-out from the desk's list.
struct ShownCheckOut {
    CActiveMemberRecord member; // as the window read him from the list
    // A local user's money shown as going back (without the deposit) and
    // as spent; for a member, his balance (`returned`).
    int returned = 0;
    int consumed = 0;
};

enum class ShownCheckOutResult {
    Booked,       // checked out with the money shown
    MoneyChanged, // his row holds other money now: nothing booked
    NotBooked,    // not checked out (told as the check-out tells it)
};

// The local check-out of the member the window showed (a local user's
// check-out and refund, or a member's check-out while the center is away).
// His row's money is taken in again first: other than shown, nothing is
// booked (MoneyChanged; the list holds the new money, the window reads it
// again). A local user's row is then written with the figures shown and
// held to the money shown under his turn, so that a credit landing in
// between is not booked without the cashier seeing it (MoneyChanged again).
// Whatever else the check-out meets (checked out at another desk, the
// database away, a write whose answer was lost) is told as
// CCashierOps::LocalCheckOut and LocalCheckOutLocalUser tell it.
ShownCheckOutResult LocalCheckOutAsShown(const ShownCheckOut& shown);

// The words that tell the cashier the amount shown is not the member's
// any more: his account, what was shown and what is due now (a refund, or
// a member's balance).
QString ShownMoneyChangedWords(bool refund, const QString& account, int shownCents, int nowCents);

} // namespace nomi::center
