#pragma once
// CCashierOps: operations that several dialogs and workers share: the
// check-outs that the desk performs while the billing center cannot be
// reached (a center member gets a CheckOutInfo row that the resume worker
// uploads later, a local user a LocalConsume row), the local credit of a
// local user, and the pay-card platform calls.

#include "center/cashier/cashierneighbours.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/moneyintent.h"

#include <QString>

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
    // (a LocalConsume row); 1 or 0. The row is made once, when the member's
    // check-out is first tried (info null: built from the member; else the
    // caller's), and every further try of it while the member is in the
    // same stay writes that row again, found stored by its key: it lands
    // once. A row the database refuses for good (a column too narrow for
    // it) is set aside with the journal's way back and the check-out goes
    // on, the cashier told which column and what to do. Any other failure
    // leaves the member checked in and is told with its cause; a row whose
    // COMMIT's answer was lost is told as being checked, and the member
    // stays until SettleCheckOuts or a further try finds it by its key.
    static int LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* info = nullptr,
                             CheckOutBy by = CheckOutBy::Cashier);
    static int LocalCheckOutLocalUser(const CActiveMemberRecord& member, const CLocalConsumeInfo* info = nullptr,
                                      CheckOutBy by = CheckOutBy::Cashier);
    // Whether the member's check-out is being checked (its row's fate not
    // known yet).
    static bool IsCheckOutBeingChecked(int memberId);
    // Tries the check-outs being checked once more, by their rows' keys
    // (landed: done; not landed: written once); the cashier is told of each
    // that ends. The number still being checked. Run by the online-member
    // check's pass.
    static int SettleCheckOuts();
    // Forgets the check-outs begun and not done (tests, a new cashier).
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
    // The key of a local credit of `amount` to the member, held by
    // `intent` (the window's) until its success is shown.
    static nomi::core::db::MoneyIntentKey CreditKey(nomi::core::db::MoneyIntent& intent, int memberId, int amount);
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
