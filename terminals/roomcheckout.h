#pragma once
// What the closing of a temporary user's account leaves at the desk when a
// private room is checked out, shared by the room dialog's check-out and
// the check thread's automatic one: the output bar's refund record, the
// `returned` row and the cashier's notice of the money to pay out.

#include "center/cashier/cashierneighbours.h"
#include "core/db/accountrecords.h"
#include "terminals/activemember.h"

#include <QList>
#include <QString>
#include <QStringList>

class CDeregisterMethod;

namespace nomi::terminals {

// The output bar's record of a refund (kind 2): the account, what the
// center paid out (balance and deposit, in cents) and, when the member is
// online, its session (check-in, terminal, class, ID number and what it
// spent).
COperationRecord RefundRecordOf(const QString& userName, const QString& netId, int memberId, int balance, int deposit,
                                const CActiveMember* online);

// A room user's account the center has closed, from its Deregister answer.
// The amount is what the center paid out (its balance and deposit), not the
// list's balance, which may be old (a credit at another desk). Every closing
// has its `returned` row, a closing that paid nothing out too: it closes the
// account in the café's database as well. Only a payout has a refund record.
struct ClosedRoomAccount {
    int paidOut = 0;        // cents, balance and deposit
    CReturnedInfo row;      // by the logged-in cashier at this desk
    COperationRecord refund; // kind 2, remark the terminal; when paidOut != 0
};
ClosedRoomAccount ClosedRoomAccountOf(const CActiveMember& member, const CDeregisterMethod& deregister);

// One account of a room check-out that paid money out.
struct RoomPayout {
    QString netId;
    int amount = 0; // cents
};

// The cashier's notice after an automatic room check-out, in the terminal
// parts' texts: the accounts to pay out (text 9073, one line 9074 each) and
// the accounts the center would not close (text 9051, "account: reason"
// lines). Empty when there is nothing to tell.
QString RoomCheckoutNotice(const QList<RoomPayout>& payouts, const QStringList& failures);

} // namespace nomi::terminals
