// The books checker's own model of the café's money: each member's
// account as the operations leave it by the checker's arithmetic, never a
// figure read back from the program.
#pragma once

#include <QDateTime>
#include <QString>

namespace bookstest {

// The billing center as the café sees it: answering, refusing (each
// check-out, card return and credit answered with a refusal), or away (the
// desks in local mode).
enum class Center { Away, Answering, Refusing };
const char* centerName(Center c);

// A member's money in the model and in the books.
struct Account {
    int id = 0;
    QString netId;
    QString termId;
    qint64 advance = 0;
    qint64 remain = 0;
    qint64 credited = 0; // sum of his credit rows
    int creditRows = 0;
    // Checked out (or his check-out being checked, settled by the journal's
    // pass): what his check-out row must hold as paid in.
    bool checkedOut = false;
    qint64 checkOutPaidIn = 0;
    // His check-out told done (not only being checked).
    bool checkOutDone = false;
    // His stays before this one, each checked out once: how many and
    // what their check-out rows hold as paid in; the start of this one.
    int staysBefore = 0;
    qint64 paidInBefore = 0;
    QDateTime stayStart;
    // Online (the arriving member: once his check-in has been reported).
    bool online = true;
    // A local user of the seed (the arriving member and the temporary user
    // are center members).
    bool local = true;
    // The temporary user: checked out by the all-checkout only, his
    // check-out row refunded by the window's click (marked once).
    bool temporary = false;
    int refundsMarked = 0;
    // Where his check-out row stands with the center: not checked out;
    // waiting for the center; taken by the center and kept for his refund
    // (or, refunded, for his card return); card returned and the row gone;
    // refused by the center and kept for the hand-over.
    enum class Upload { None, Waiting, Kept, Done, Refused };
    Upload upload = Upload::None;
    QDateTime checkInTime;
    // The arriving member: his cash at the center.
    qint64 centerCash = 0;
    // A local user registered during the seed: his deposit and card fee.
    bool registered = false;
    qint64 deposit = 0;
    qint64 cardFee = 0;

    // A payment into his account (a credit): in his row and his credits.
    void credit(qint64 amount)
    {
        advance += amount;
        remain += amount;
        credited += amount;
        ++creditRows;
    }
    // Checked out now (or being checked): his row as it stands is what his
    // check-out row holds.
    void checkOut()
    {
        if (checkedOut)
            return;
        checkedOut = true;
        checkOutPaidIn = advance;
    }
};

const char* uploadName(Account::Upload u);

// The upload of a temporary user's check-out row with the center as it is
// now. Taken, it is kept for his refund, or, refunded, its card is
// returned and the row goes; refused (the check-out, or the card return
// once he is refunded), it is kept for the hand-over.
void centerTakes(Center center, Account& a);

} // namespace bookstest
