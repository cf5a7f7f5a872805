#pragma once
// What the member dialogs look up besides the center: the café's
// configuration, the online-member list they read in local mode, and where
// a member's photo lies.

#include "core/util/money.h"
#include <QString>

class CActiveMember;
class CActiveMemberList;
class CNetBarConfig;
class COperationRecord;

namespace nomi::center {
struct CashierContext;
}

namespace nomi::members {

// The logged-in cashier's context (operator, duty, rights).
const nomi::center::CashierContext& CurrentCashierContext();

// Amounts are shown with the program's one money text (signed, since an
// account may be in debt).
using nomi::core::MoneyText;

// A line in the program's log.
void WriteDialogLog(const QString& text);

// The café's configuration the current cashier works with.
CNetBarConfig& CurrentNetBar();

// The online-member list of the terminal-server link; a test may put its
// own in place (null gives the link's back).
CActiveMemberList& OnlineMemberList();
void SetOnlineMemberList(CActiveMemberList* list);

// The member's photo: the account padded with "0" in front to 10
// characters (a longer account is kept whole), ".jpg", in the folder
// (which ends with a separator). An account that may not be part of a file
// name, or a path too long, has no photo: empty (realname/photo/photofiles.h).
QString MemberPhotoFileName(const QString& account);
QString MemberPhotoPath(const QString& folder, const QString& account);

// The output bar's record of a refund (kind 2): the account, what the
// center paid out (balance and deposit, in cents) and, when the member is
// online, its session (check-in, terminal, class, ID number and what it
// spent).
COperationRecord RefundRecordOf(const QString& userName, const QString& netId, int memberId, int balance, int deposit,
                                const CActiveMember* online);

} // namespace nomi::members
