/*
 * Keeps one tally for the whole process of how often each statement ran and how often each kind of
 * cut was aimed at it and made. ArmedCut::disarm() feeds it through ran(); table() and unreached()
 * turn it into text. One mutex guards the counts for writer and readers, while name() and
 * transactional() touch no shared state and so can be called with the lock held.
 */
#include "coverage.h"

#include "cuts.h"

namespace bookstest {

Coverage& Coverage::instance()
{
    static Coverage coverage;
    return coverage;
}

const char* Coverage::name(Statement s)
{
    switch (s) {
    case Statement::ListMoneyChange: return "activemember: the list's money change";
    case Statement::ListFigures: return "activemember: the list's figures";
    case Statement::RowInsert: return "activemember: a member's row inserted";
    case Statement::RowDelete: return "activemember: a member's row deleted";
    case Statement::LocalCredit: return "credited: a local credit";
    case Statement::CenterCreditRow: return "credited: a credit row of the center's work";
    case Statement::LocalCheckOut: return "localconsume: a check-out or refund";
    case Statement::LocalConsumeMarks: return "localconsume: the upload's marks";
    case Statement::CheckOutRow: return "checkoutinfo: a check-out row";
    case Statement::RefundMark: return "checkoutinfo: a refund mark";
    case Statement::CheckOutUpload: return "checkoutinfo: the upload's marks";
    case Statement::ReturnedRow: return "returned: a card return";
    case Statement::CardOpen: return "cardopen: an opening";
    case Statement::MemberUpgrade: return "memberupgrade: an upgrade";
    case Statement::RetailVoucher: return "retailvoucher: a goods voucher";
    case Statement::ShiftCash: return "shiftcash: the hand-over";
    case Statement::StockIn: return "pendingrowsdone: a stock-in";
    case Statement::Registration: return "member: a local registration";
    case Statement::SaveMember: return "member: the center's answer";
    case Statement::CardReturnMember: return "member: a card return's mark";
    case Statement::CheckInLastUser: return "lastuser: a check-in's row";
    case Statement::LastUserOfCard: return "lastuser: a registration's or card return's row";
    case Statement::ShortMessage: return "shortmessage: a client message";
    case Statement::JournalPass: return "the journal's pass";
    // Count is the enum's size, not a statement. With no default here, a compiler can warn of a
    // new statement left without a name.
    case Statement::Count: break;
    }
    return "?";
}

bool Coverage::transactional(Statement s)
{
    switch (s) {
    case Statement::ListMoneyChange:
    case Statement::LocalCredit:
    case Statement::CenterCreditRow:
    case Statement::LocalCheckOut:
    case Statement::CheckOutRow:
    case Statement::RefundMark:
    case Statement::ReturnedRow:
    case Statement::CardOpen:
    case Statement::MemberUpgrade:
    case Statement::RetailVoucher:
    case Statement::ShiftCash:
    case Statement::StockIn:
    case Statement::Registration: return true;
    // A statement added to the enum is taken for a single one until it is listed above, and its
    // COMMIT columns show a dash.
    default: return false;
    }
}

void Coverage::ran(Statement s, int cut, bool made)
{
    std::lock_guard lock(m_mutex);
    Row& row = m_rows[size_t(s)];
    ++row.ran;
    // An uncut run (0) raises the total alone; the upper bound keeps the index inside the arrays.
    if (cut > 0 && cut < kCutColumns) {
        ++row.aimed[size_t(cut)];
        row.made[size_t(cut)] += made ? 1 : 0;
    }
}

QString Coverage::table() const
{
    std::lock_guard lock(m_mutex);
    // A negative width pads on the right, so names stand left and figures right; 48, 6 and 15 must
    // match the widths of the rows below.
    QString text = QStringLiteral("%1 %2").arg(QStringLiteral("statement"), -48).arg(QStringLiteral("ran"), 6);
    for (int c = 1; c < kCutColumns; ++c)
        text += QStringLiteral(" %1").arg(QLatin1String(cutColumn(Cut(c))), 15);
    text += QStringLiteral("\n");
    for (int s = 0; s < kStatements; ++s) {
        const Row& row = m_rows[size_t(s)];
        text += QStringLiteral("%1 %2").arg(QLatin1String(name(Statement(s))), -48).arg(row.ran, 6);
        for (int c = 1; c < kCutColumns; ++c) {
            // Cuts 1 and 2 (before, answer lost) apply to every statement, the COMMIT cuts 3 to 5
            // to transactional ones only.
            const bool applies = transactional(Statement(s)) || c <= int(Cut::AnswerLost);
            // Made over aimed: 3/4 means four cuts armed, three of which saw their bytes come.
            text += QStringLiteral(" %1")
                        .arg(applies ? QStringLiteral("%1/%2").arg(row.made[size_t(c)]).arg(row.aimed[size_t(c)])
                                     : QStringLiteral("-"),
                             15);
        }
        text += QStringLiteral("\n");
    }
    return text;
}

QStringList Coverage::unreached() const
{
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (int s = 0; s < kStatements; ++s) {
        // A single run is enough, cut or not.
        if (m_rows[size_t(s)].ran == 0)
            names << QLatin1String(name(Statement(s)));
    }
    return names;
}

} // namespace bookstest
