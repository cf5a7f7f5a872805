// A local check-out that books what its window showed (cashierops_shown.h).

#include "center/cashier/cashierops_shown.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "core/util/textformat.h"

#include <optional>

namespace nomi::center {

namespace {

// Whether the money the window showed is still the member's: a local user's
// money paid in, a member's balance too.
bool sameMoney(const CActiveMemberRecord& shown, const CActiveMemberRecord& now)
{
    if (now.advancePayment != shown.advancePayment)
        return false;
    return shown.isLocal != 0 || now.lastRemainAmount == shown.lastRemainAmount;
}

void logChanged(const CActiveMemberRecord& shown, const CActiveMemberRecord& now, const char* when)
{
    centerLog(QStringLiteral("Local check-out: the money of MemberID=%1 (%2) changed %3 (shown %4/%5, now %6/%7); "
                             "nothing booked, the window shows the new amount")
                  .arg(shown.memberId)
                  .arg(shown.netId, QLatin1String(when))
                  .arg(shown.advancePayment)
                  .arg(shown.lastRemainAmount)
                  .arg(now.advancePayment)
                  .arg(now.lastRemainAmount));
}

} // namespace

bool TakeRowMoneyForShowing(int memberId)
{
    CActiveMemberRecord refreshed;
    std::optional<int> rowAdvance;
    CNomiDAL::ClearLastError();
    if (cashierNeighbours().members->RefreshFromStoredRow(memberId, refreshed, rowAdvance))
        return true;
    centerLog(QStringLiteral("Local check-out: the money of MemberID=%1 could not be taken from his row before it "
                             "was shown (%2); the list's copy is shown")
                  .arg(memberId)
                  .arg(CNomiDAL::LastError()));
    return false;
}

ShownCheckOutResult LocalCheckOutAsShown(const ShownCheckOut& shown)
{
    const auto members = cashierNeighbours().members;
    const CActiveMemberRecord& member = shown.member;
    const bool local = member.isLocal != 0;
    const auto result = [](int done) { return done != 0 ? ShownCheckOutResult::Booked : ShownCheckOutResult::NotBooked; };

    CActiveMemberRecord now;
    std::optional<int> rowAdvance;
    CNomiDAL::ClearLastError();
    if (!members->RefreshFromStoredRow(member.memberId, now, rowAdvance)) {
        // No longer listed, or his row unread: the check-out meets it and
        // says so itself.
        return result(local ? CCashierOps::LocalCheckOutLocalUser(member) : CCashierOps::LocalCheckOut(member));
    }
    if (!sameMoney(member, now)) {
        logChanged(member, now, "since it was shown");
        return ShownCheckOutResult::MoneyChanged;
    }
    // A member's balance is not paid out: his check-out books his row's
    // money as it is (the same as shown a moment ago). A user whose online
    // row was never written has no money but the list's.
    if (!local || !rowAdvance)
        return result(local ? CCashierOps::LocalCheckOutLocalUser(member) : CCashierOps::LocalCheckOut(member));

    // The refund row of the figures shown, held under his turn to the money
    // they were made of.
    CLocalConsumeInfo info;
    CCashierOps::FillLocalConsumeInfo(now, info);
    info.CreditAmount = now.advancePayment;
    info.ConsumeAmount = shown.consumed;
    info.ReturnAmount = shown.returned;
    info.MakeCheckData();

    CPendingRows::HeldNotices held;
    CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
    const int done =
        CCashierOps::LocalCheckOutLocalUser(now, &info, CCashierOps::CheckOutBy::Cashier, &refusal);
    if (refusal != CNomiDAL::StayRefusal::MoneyChanged)
        return result(done);
    // Credited (or sold to) between the look just now and the write: the
    // window says so in its own words, with the new amount.
    const QString refusedWords =
        nomi::util::formatText(cashierFormat(kTextRefundMoneyChanged), info.SerialNum);
    QList<CPendingRows::HeldNotices::Word> words = held.TakeWords();
    words.removeIf([&](const CPendingRows::HeldNotices::Word& w) { return w.text == refusedWords; });
    held.Hold(words);
    CActiveMemberRecord after;
    CNomiDAL::ClearLastError();
    if (!members->RefreshFromStoredRow(member.memberId, after, rowAdvance))
        centerLog(QStringLiteral("Local check-out: the new money of MemberID=%1 could not be taken in (%2)")
                      .arg(member.memberId)
                      .arg(CNomiDAL::LastError()));
    logChanged(member, after, "as it was booked");
    return ShownCheckOutResult::MoneyChanged;
}

QString ShownMoneyChangedWords(bool refund, const QString& account, int shownCents, int nowCents)
{
    const auto shownMoney = nomi::core::Money::FromCents(shownCents);
    const auto nowMoney = nomi::core::Money::FromCents(nowCents);
    if (refund)
        return nomi::util::formatText(
            LoadFormat(9921, QStringLiteral("%s 的预付金额已在其他收银台变动，退款金额由 %.2f 元变为 %.2f 元。本次没有结账，"
                                            "请勿按原金额付款：核对新的金额后再点结账退款。")),
            account, shownMoney, nowMoney);
    return nomi::util::formatText(
        LoadFormat(9922, QStringLiteral("%s 的余额已在其他收银台变动，由 %.2f 元变为 %.2f 元。本次没有结账：核对新的余额后"
                                        "再点结账。")),
        account, shownMoney, nowMoney);
}

} // namespace nomi::center
