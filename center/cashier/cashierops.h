#pragma once
// CCashierOps: operations that several dialogs and workers share: the
// check-outs that the desk performs while the billing center cannot be
// reached (a center member gets a CheckOutInfo row that the resume worker
// uploads later, a local user a LocalConsume row), the local credit of a
// local user, and the pay-card platform calls.

#include "center/cashier/cashierneighbours.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/moneyintent.h"
#include "core/db/nomidal.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace nomi::center {

class CCashierOps {
public:
    static void FillCheckOutInfo(const CActiveMemberRecord& member, CCheckOutInfo& out);
    static void FillLocalConsumeInfo(const CActiveMemberRecord& member, CLocalConsumeInfo& out);

    // Who tries a local check-out: the cashier (every failure is told), the
    // online-member check's pass (each fault of a member told once, not on
    // every pass), or a settling pass (SettleCheckOuts: only how it ended
    // is told).
    enum class CheckOutBy { Cashier, AutomaticCheck, Settling };
    // The local check-out of a member (a CheckOutInfo row) or a local user
    // (a LocalConsume row); 1 or 0. Each try makes its own row (info null:
    // built from the member now; else the caller's), unless the journal
    // holds the member's row of an earlier try whose fate is not known:
    // that row is tried again, found stored by its key or written once.
    // A row the database refuses for good (a column too narrow for it) is
    // set aside with the journal's way back and the check-out goes on, the
    // cashier told which column and what to do. A plain failure (the row
    // certainly not stored) leaves the member checked in and is told with
    // its cause; the next try makes its row anew, with its own time and
    // amounts. A row whose write's answer was lost is kept in the journal
    // under the check-out's key and told as being checked: the member
    // stays until the journal's pass (which then finishes the check-out,
    // FinishCheckOut) or a further try settles it.
    //
    // A row of this try's own is written against the member's rows as they
    // are, under his turn (CNomiDAL::AddCheckOutInfo with a stay check): a
    // stay another desk or the terminal has checked out already (a
    // check-out row of it stored) is not checked out again and that row is
    // not replaced: 0, logged, the member leaves this desk's list, his
    // terminal is not told again and no operation is recorded. Without
    // `refusal` the member is the desk's list's copy, whose online row may
    // never have been written (so that row gone is no sign of a check-out),
    // and the cashier is told
    // (text 9996; the automatic check only logs it). With `refusal` the
    // caller read the member from his online row (the all check-out): that
    // row gone is his stay checked out too; *refusal says so and the caller
    // tells the cashier.
    //
    // Made from the desk's list (no `info`, no `refusal`), the row books
    // the member's money as his online row holds it now: the list takes in
    // what his row holds that it lacks (another desk's credit or sale since
    // the list's last pass), this desk's change not written yet kept
    // (IOnlineMembers::RefreshFromStoredRow), and the write holds his row
    // to the money it held then. Another desk changing it in between makes
    // the check-out take it in again, a few times in all, then tell the
    // cashier (text 9993). Money that cannot be taken in (the row unread, a
    // write of it under way or not settled) leaves him checked in, told
    // (text 9992). The automatic check only logs both. A member the list
    // no longer holds is checked out from the caller's copy, as before.
    // `checkOutTime` (valid) is the check-out's time in a row made here, in
    // place of now (the automatic check's, timed at the last report of a
    // member whose terminal went quiet); the row is made and written as
    // any other made from the list.
    static int LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* info = nullptr,
                             CheckOutBy by = CheckOutBy::Cashier, CNomiDAL::StayRefusal* refusal = nullptr,
                             const QDateTime& checkOutTime = {});
    // A local user's check-out pays back the deposit taken in cash at the
    // registration with what is left of the money paid in: the output bar
    // shows both and their sum. The LocalConsume row keeps the account's
    // money only (paid in, spent, returned), as the center takes it. A
    // deposit that cannot be read stops the check-out (told, 0).
    // With `refusal` the row is written against the member's rows as they
    // are (CNomiDAL::SaveLocalConsume with a stay check): a user checked out
    // and refunded already by another desk or the terminal, or whose money
    // changed since the record was made, is refused, told in his account's
    // words, and nothing is paid (0, *refusal says which). Made from the
    // desk's list, the row books his money as his row holds it now, as
    // LocalCheckOut's does.
    static int LocalCheckOutLocalUser(const CActiveMemberRecord& member, const CLocalConsumeInfo* info = nullptr,
                                      CheckOutBy by = CheckOutBy::Cashier, CNomiDAL::StayRefusal* refusal = nullptr);
    // The deposit a local user paid at registration (kept under its local
    // id): 0 for a center member or a registration that took none;
    // nullopt when it could not be read (the DAL's last error says why).
    static std::optional<int> LocalUserDeposit(int memberId);
    // The cash of the current shift's local registrations (this cashier at
    // this cash register since going on duty) that the center never learns:
    // the deposits taken, the deposits paid back (those of users no longer
    // online: a local user leaves the list only through its check-out,
    // which pays the deposit back) and the card fees kept. Nullopt when the
    // registrations could not be read (the DAL's last error says why).
    struct LocalShiftCash {
        qint64 depositsTaken = 0;
        qint64 depositsPaidBack = 0;
        qint64 cardFees = 0;
        bool IsEmpty() const { return depositsTaken == 0 && depositsPaidBack == 0 && cardFees == 0; }
    };
    static std::optional<LocalShiftCash> LocalCashOfShift();
    // Whether the member's check-out is being checked (the journal holds
    // its row, whose fate is not known yet).
    static bool IsCheckOutBeingChecked(int memberId);
    // The check-outs still being checked; the journal's pass
    // (CPendingRows::Complete) settles them.
    static int SettleCheckOuts();
    // A check-out whose row the journal's pass found stored (or wrote
    // once): the member leaves the list as the check-out would have done.
    // The cashier's notice. May run on the online-member check's worker.
    static QString FinishCheckOut(const CCheckOutInfo& info);
    static QString FinishCheckOut(const CLocalConsumeInfo& info);
    // A check-out whose row the journal's pass did not write: its stay was
    // closed by another action (another desk's check-out) meanwhile. The
    // member leaves the list, nothing is logged off or recorded here, and
    // the cashier is told not to pay (`row`: the row in the cashier's
    // words). The cashier's notice.
    static QString CheckOutClosedElsewhere(int memberId, const QString& row);
    // Forgets which faults the automatic check has told (tests, a new
    // cashier).
    static void ForgetOpenCheckOuts();

    // The local credit of a local user. The key is its intent's
    // (CreditKey): a retry of the same intent writes nothing more when an
    // earlier try landed. Booked: the member (and the list) hold the
    // credit. BeingChecked: the database did not answer whether the credit
    // landed, or an earlier try of this intent is still being checked: the
    // cashier has been told, nothing more is written, and the desk settles
    // it by its key once the server answers. Failed: not booked (the
    // cashier has been told why).
    enum class CreditResult { Failed, Booked, BeingChecked };
    static CreditResult ApplyCredit(CActiveMemberRecord& member, int amount,
                                    const nomi::core::db::MoneyIntentKey& key);
    // The key of a new money intent of this desk: now, the next local
    // serial number, the cash register.
    static nomi::core::db::MoneyIntentKey NewIntentKey();
    // The key of a local credit of `amount` to the member: held by the
    // desk (and given to the window's `intent`) until its success is shown,
    // so that the same credit asked for again from any window carries it.
    // Each credit of the member keeps its own key until it ends, whatever
    // credits of other amounts come in between.
    static nomi::core::db::MoneyIntentKey CreditKey(nomi::core::db::MoneyIntent& intent, int memberId, int amount);
    // The words that refuse a new credit of the member while one of his
    // credits is being checked (the journal holds it, whichever window or
    // run made it), naming its amount; empty when none is.
    static QString CreditBeingCheckedWords(int memberId);
    // Windows that show a member's balance or a row's state being checked
    // follow its settling: the listener is called (on any thread) with the
    // member whose row was settled and the cashier's notice of it. The id
    // removes it.
    using SettledListener = std::function<void(int memberId, const QString& notice)>;
    static int AddSettledListener(SettledListener listener);
    static void RemoveSettledListener(int id);
    // A local credit whose outcome was not known is booked (the journal's
    // pass settled it): with `toList` the member's list row gets the credit
    // and its row is written again; the operation is added to the output
    // bar. The cashier's notice. May run on the online-member check's
    // worker.
    static QString SettleLocalCredit(const CCreditedInfo& credited, const QString& creditStep, bool toList);

    // The VekPayCard element of the current cashier (values escaped as XML
    // attribute values and text; the password as its lower-case MD5).
    static QString BuildPayCardElement();
    static int InitPayCardPlatform();
    static int ShowPayCardPlatform();
    static int TerminatePayCardPlatform();
    static bool ForwardPointCardRequest(const QString& text);

    // "+%d", "+%.1f" or "+%.2f" of an amount in cents.
    static QString CreditStepText(int amount);
};

} // namespace nomi::center
