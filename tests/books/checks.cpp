#include "books.h"

#include "core/db/localconsumeinfo.h"

namespace bookstest {

// The books at the end of a seed against the model: each member's row,
// credit rows, check-out rows and output-bar rows, every desk's list, the
// temporary user's rows here and at the center, the registrations and the
// shift's cash of them. Empty: the books are right; else what is wrong.
QStringList Books::checkBooks(quint32 seed, const std::vector<Account>& accounts,
                              const CCashierOps::LocalShiftCash& cashBefore)
{
    QStringList wrong;

    for (const Account& a : accounts) {
        const QString credits = creditRows(a.id);
        const QString expectedCredits = QStringLiteral("%1|%2").arg(a.creditRows).arg(a.credited);
        if (credits != expectedCredits)
            wrong << QStringLiteral("member %1: credit rows (count|sum) %2, the model %3")
                         .arg(a.id)
                         .arg(credits, expectedCredits);
        if (a.temporary) {
            // Checked out once by an all-checkout (his online row gone,
            // one check-out row of his stay), its refund marked once.
            // The center answering at the end: his row went up once;
            // taken, his card was returned once (its returned row
            // written once, of what he had left) and his row went;
            // refused, the row is kept for the hand-over with no card
            // returned.
            using Upload = Account::Upload;
            const QString rows = db().scalar(
                QStringLiteral("select concat(count(*), '|', ifnull(sum(returnState), 0), '|', ifnull(sum(BalanceMoney), 0), "
                               "'|', ifnull(max(uploadState), '-')) from checkoutinfo where MemberId = ?"),
                {a.id});
            const bool rowKept = a.upload == Upload::Kept || a.upload == Upload::Refused;
            const QString expectedRows =
                rowKept ? QStringLiteral("1|%1|%2|%3")
                              .arg(a.refundsMarked > 0 ? 1 : 0)
                              .arg(a.checkOutPaidIn)
                              .arg(a.upload == Upload::Kept ? int(kCheckOutAccepted) : int(kCheckOutRejected))
                        : QStringLiteral("0|0|0|-");
            if (rows != expectedRows)
                wrong << QStringLiteral("temporary user %1 (%2): check-out rows (count|refunded|balance|upload) %3, "
                                        "the model %4")
                             .arg(a.id)
                             .arg(QLatin1String(uploadName(a.upload)), rows, expectedRows);
            const QString returned = db().scalar(
                QStringLiteral("select concat(count(*), '|', ifnull(sum(returnAmount), 0), '|', ifnull(sum(pending), 0)) "
                               "from returned where memberId = ?"),
                {a.id});
            const QString expectedReturned =
                a.upload == Upload::Done ? QStringLiteral("1|%1|0").arg(a.checkOutPaidIn) : QStringLiteral("0|0|0");
            if (returned != expectedReturned)
                wrong << QStringLiteral("temporary user %1 (%2): card returns (count|amount|pending) %3, the model %4")
                             .arg(a.id)
                             .arg(QLatin1String(uploadName(a.upload)), returned, expectedReturned);
            const int checkOutsTaken = m_sim->acceptedCount(QStringLiteral("Checkout2"), QString::number(a.id));
            const int returnsTaken = m_sim->acceptedCount(QStringLiteral("IDDeregister"), QString::number(a.id));
            const bool wentUp = a.upload == Upload::Kept || a.upload == Upload::Done;
            if (checkOutsTaken > 1 || (wentUp && checkOutsTaken != 1))
                wrong << QStringLiteral("temporary user %1 (%2): his check-out taken by the center %3 times")
                             .arg(a.id)
                             .arg(QLatin1String(uploadName(a.upload)))
                             .arg(checkOutsTaken);
            if (returnsTaken != (a.upload == Upload::Done ? 1 : 0))
                wrong << QStringLiteral("temporary user %1 (%2): his card return taken by the center %3 times")
                             .arg(a.id)
                             .arg(QLatin1String(uploadName(a.upload)))
                             .arg(returnsTaken);
            if (a.checkedOut && a.refundsMarked != 1)
                wrong << QStringLiteral("temporary user %1: his refund marked %2 times").arg(a.id).arg(a.refundsMarked);
            if (a.checkedOut) {
                const QString row = rowMoney(a.id);
                if (row != QLatin1String("<none>"))
                    wrong << QStringLiteral("temporary user %1: checked out, his online row %2").arg(a.id).arg(row);
                continue;
            }
        }
        if (a.registered) {
            // Registered once: one member row and one opening, of his
            // deposit and card fee.
            const QString opened = db().scalar(
                QStringLiteral("select concat((select count(*) from member where memberId = ?), '|', count(*), '|', "
                               "ifnull(sum(deposit), 0), '|', ifnull(sum(costExpense), 0)) from cardopen where memberId = ?"),
                {a.id, a.id});
            const QString expectedOpened = QStringLiteral("1|1|%1|%2").arg(a.deposit).arg(a.cardFee);
            if (opened != expectedOpened)
                wrong << QStringLiteral("registered user %1: member rows|openings|deposit|card fee %2, the model %3")
                             .arg(a.id)
                             .arg(opened, expectedOpened);
        }
        if (!a.local && !a.temporary && a.id == arrivingMemberId(seed)) {
            const qint64 cash = m_sim->stateValue(QStringLiteral("member:%1:cash").arg(a.id));
            if (cash != a.centerCash)
                wrong << QStringLiteral("member %1: his cash at the center %2, the model %3").arg(a.id).arg(cash).arg(a.centerCash);
        }
        const QString stays = checkOutRows(a.id);
        const int told = checkOutsTold(a.id);
        if (a.checkedOut) {
            // Checked out once: his row gone, one check-out row of what
            // his row held then (spent and returned adding up to it),
            // one check-out in the output bar.
            const QString row = rowMoney(a.id);
            if (row != QLatin1String("<none>"))
                wrong << QStringLiteral("member %1: checked out, his online row %2").arg(a.id).arg(row);
            const QString expectedStay =
                QStringLiteral("%1|%2|%2").arg(a.staysBefore + 1).arg(a.paidInBefore + a.checkOutPaidIn);
            if (stays != expectedStay)
                wrong << QStringLiteral("member %1: check-out rows (count|paid in|spent+returned) %2, the model %3")
                             .arg(a.id)
                             .arg(stays, expectedStay);
            if (told != a.staysBefore + 1)
                wrong << QStringLiteral("member %1: checked out %2 times in the output bar").arg(a.id).arg(told);
            continue;
        }
        if (!a.online) {
            const QString row = rowMoney(a.id);
            if (row != QLatin1String("<none>"))
                wrong << QStringLiteral("member %1: not checked in, his online row %2").arg(a.id).arg(row);
            continue;
        }
        const QString staysBefore = QStringLiteral("%1|%2|%2").arg(a.staysBefore).arg(a.paidInBefore);
        if (stays != staysBefore || told != a.staysBefore)
            wrong << QStringLiteral("member %1: not checked out, check-out rows %2, told %3").arg(a.id).arg(stays).arg(told);
        const QString expected = QStringLiteral("%1|%2").arg(a.advance).arg(a.remain);
        const QString row = rowMoney(a.id);
        if (row != expected)
            wrong << QStringLiteral("member %1: row %2, the model %3").arg(a.id).arg(row, expected);
        for (size_t d = 0; d < desks.size(); ++d) {
            const QString listed = listMoney(*desks[d]->list, a.id);
            // A user registered at another desk is listed here once
            // his terminal reports him (the registrations seat nobody).
            // So is a user whose next stay began at another desk.
            if ((a.registered || a.staysBefore > 0) && listed == QLatin1String("not listed"))
                continue;
            if (listed != row)
                wrong << QStringLiteral("member %1: desk %2's list %3 after its pass, the row %4")
                             .arg(a.id)
                             .arg(d)
                             .arg(listed, row);
        }
    }
    // The openings told failed are kept nowhere.
    for (int id : refusedOpenings) {
        const QString kept = db().scalar(
            QStringLiteral("select concat((select count(*) from member where memberId = ?), '|', count(*)) "
                           "from cardopen where memberId = ?"),
            {id, id});
        if (kept != QLatin1String("0|0"))
            wrong << QStringLiteral("a registration told failed (%1): member rows|openings %2").arg(id).arg(kept);
    }
    // The shift's cash of the local registrations: the deposits and card
    // fees of the registrations kept. (The deposits paid back are told
    // by the desk's list, which lets a user go when his terminal reports
    // him gone: the desks of the checker seat nobody.)
    qint64 deposits = 0, fees = 0;
    for (const Account& a : accounts) {
        if (!a.registered)
            continue;
        deposits += a.deposit;
        fees += a.cardFee;
    }
    const auto cashAfter = CCashierOps::LocalCashOfShift();
    if (!cashAfter) {
        wrong << QStringLiteral("the local registrations could not be read");
    } else {
        const QString cash = QStringLiteral("%1|%2")
                                 .arg(cashAfter->depositsTaken - cashBefore.depositsTaken)
                                 .arg(cashAfter->cardFees - cashBefore.cardFees);
        const QString expectedCash = QStringLiteral("%1|%2").arg(deposits).arg(fees);
        if (cash != expectedCash)
            wrong << QStringLiteral("the shift's local registrations (deposits|card fees) %1, the model %2")
                         .arg(cash, expectedCash);
    }
    return wrong;
}

} // namespace bookstest
