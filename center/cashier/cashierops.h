#pragma once
// CCashierOps: operations that several dialogs and workers share: the
// check-outs that the desk performs while the billing center cannot be
// reached (a center member gets a CheckOutInfo row that the resume worker
// uploads later, a local user a LocalConsume row), the local credit of a
// local user, and the pay-card platform calls.

#include "center/cashier/cashierneighbours.h"
#include "core/db/localconsumeinfo.h"

#include <QString>

namespace nomi::center {

class CCashierOps {
public:
    static void FillCheckOutInfo(const CActiveMemberRecord& member, CCheckOutInfo& out);
    static void FillLocalConsumeInfo(const CActiveMemberRecord& member, CLocalConsumeInfo& out);
    // info null: built from the member.
    static int LocalCheckOut(const CActiveMemberRecord& member, const CCheckOutInfo* info = nullptr);
    static int LocalCheckOutLocalUser(const CActiveMemberRecord& member, const CLocalConsumeInfo* info = nullptr);
    static int ApplyCredit(CActiveMemberRecord& member, int amount);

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
