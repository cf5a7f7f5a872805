// What the books checker reached: every statement that changes money or a
// stay (as docs/being-checked.md lists them), how often an operation ran
// it and how often it was cut at each point. The long run prints the table
// and fails on a statement it never reached.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <mutex>

namespace bookstest {

enum class Statement {
    ListMoneyChange,   // the list's write that changes the desks' money
    ListFigures,       // the list's write without such a change
    RowInsert,         // the insert of a member's online row
    RowDelete,         // the delete of a member's online row
    LocalCredit,       // a local credit (its row, its key, his row's change)
    CenterCreditRow,   // a credit row of the center's work
    LocalCheckOut,     // a local user's check-out and refund (with its stay key)
    LocalConsumeMarks, // the upload's marks and deletes of local stays
    CheckOutRow,       // a check-out row (with its stay key)
    RefundMark,        // a temporary user's refund mark
    CheckOutUpload,    // the upload's marks of check-out rows
    ReturnedRow,       // a card return's returned row
    CardOpen,          // an opening (cardopen)
    MemberUpgrade,     // a member's upgrade
    RetailVoucher,     // a goods voucher with its stock rows
    ShiftCash,         // the hand-over's shift row
    StockIn,           // a stock-in's stock change and its key
    Registration,      // a local registration (member row and opening)
    SaveMember,        // a member's row from the center's answer
    CardReturnMember,  // the card return's mark of the member row
    CheckInLastUser,   // a check-in's row of the terminal's last user
    LastUserOfCard,    // the registration's last-user row, a card return's delete
    ShortMessage,      // a client message
    JournalPass,       // the journal's pass over its rows
    Count
};
constexpr int kStatements = int(Statement::Count);
constexpr int kCutColumns = 6; // Cut::None .. Cut::CommitLostAndAway

class Coverage {
public:
    static Coverage& instance();
    // An operation's run of the statement, cut at `cut` (0: not cut),
    // `made`: the cut's bytes came.
    void ran(Statement s, int cut, bool made);
    // The table: each statement, how often it ran, and per cut kind how
    // often a cut was aimed at it and made.
    QString table() const;
    // The statements never reached.
    QStringList unreached() const;
    // Each statement's name and its cut kinds that apply (a single
    // statement has no COMMIT of its own).
    static const char* name(Statement s);
    static bool transactional(Statement s);

private:
    mutable std::mutex m_mutex;
    struct Row {
        int ran = 0;
        std::array<int, kCutColumns> aimed{};
        std::array<int, kCutColumns> made{};
    };
    std::array<Row, kStatements> m_rows{};
};

} // namespace bookstest
