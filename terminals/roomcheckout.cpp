/*
 * Turns the center's answer to a closed room account into what the desk keeps: the sum paid out,
 * the returned row and, when that sum is not zero, a refund record. ClosedRoomAccountOf reads the
 * answer and has RefundRecordOf fill the record from the member. RoomCheckoutNotice works apart
 * from both, on payouts and failures its caller has gathered. Amounts stay whole cents until the
 * notice turns them into text.
 */
#include "terminals/roomcheckout.h"

#include "center/cashier/cashierhelpers.h"
#include "center/commands/commands.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "terminals/neighbours.h"

namespace nomi::terminals {

COperationRecord RefundRecordOf(const QString& userName, const QString& netId, int memberId, int balance, int deposit,
                                const CActiveMember* online)
{
    COperationRecord record;
    record.operationType = 2;
    record.SetUserName(userName);
    record.SetNetId(netId);
    record.memberId = memberId;
    record.amount = balance;
    record.deposit = deposit;
    record.refundTotal = balance + deposit;
    if (online != nullptr) {
        record.checkinTime = online->checkinTime;
        // Needs refundTotal from above. With 5000 paid in advance, a balance of 1200 and a deposit
        // of 1000, the refund is 2200 and 2800 was spent.
        record.checkOutAmount = online->advancePayment - record.refundTotal;
        record.userClassId = online->userClassId;
        record.idNumber = online->idNumber;
        record.termId = online->termId;
    }
    return record;
}

ClosedRoomAccount ClosedRoomAccountOf(const CActiveMember& member, const CDeregisterMethod& deregister)
{
    const int balance = deregister.GetInt(QStringLiteral("balance"));
    const int deposit = deregister.GetInt(QStringLiteral("guarantyMoney"));
    ClosedRoomAccount closed;
    closed.paidOut = balance + deposit;
    closed.row = nomi::center::ReturnedRowOf(deregister, member.memberId, closed.paidOut, deposit, member.userClassId);
    // The row above is filled even for a zero payout; then the refund record keeps its default
    // values.
    if (closed.paidOut != 0) {
        closed.refund =
            RefundRecordOf(member.GetDisplayName(false), member.netId, member.memberId, balance, deposit, &member);
        // RefundRecordOf sets neither the remark nor the start time, so they are added here.
        closed.refund.SetRemark(member.termId);
        closed.refund.startTime = member.activationTime;
    }
    return closed;
}

QString RoomCheckoutNotice(const QList<RoomPayout>& payouts, const QStringList& failures)
{
    const BuiltInTexts builtIn;
    QStringList parts;
    if (!payouts.isEmpty()) {
        const nomi::util::TextFormat line{9074, text(9074), builtIn.Text(9074)};
        QStringList lines{text(9073)};
        for (const RoomPayout& p : payouts)
            lines << nomi::util::formatText(line, p.netId, nomi::core::Money::FromCents(p.amount).ToText());
        parts << lines.join(QLatin1Char('\n'));
    }
    if (!failures.isEmpty())
        parts << text(9051) + QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace nomi::terminals
