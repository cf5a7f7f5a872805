/*
 * Puts the model's states into words for reports and moves a temporary user's check-out row on as
 * the center would.
 */
#include "model.h"

namespace bookstest {

const char* centerName(Center c)
{
    switch (c) {
    case Center::Away: return "is away";
    case Center::Answering: return "answers";
    case Center::Refusing: return "refuses";
    }
    return "?";
}

const char* uploadName(Account::Upload u)
{
    switch (u) {
    case Account::Upload::None: return "not checked out";
    case Account::Upload::Waiting: return "waiting for the center";
    case Account::Upload::Kept: return "taken by the center, kept for its refund";
    case Account::Upload::Done: return "card returned at the center, row gone";
    case Account::Upload::Refused: return "refused by the center, kept for the hand-over";
    }
    return "?";
}

// Called after the check-out and again after the refund's mark: with the center answering, Waiting
// becomes Kept, then Done once refundsMarked is 1.
void centerTakes(Center center, Account& a)
{
    if (center == Center::Away || a.upload == Account::Upload::None || a.upload == Account::Upload::Done
        || a.upload == Account::Upload::Refused)
        return;
    // A row Kept without a refund has nothing new to send, so a refusing center leaves it as it
    // is.
    if (center == Center::Refusing) {
        if (a.upload == Account::Upload::Waiting || a.refundsMarked > 0)
            a.upload = Account::Upload::Refused;
        return;
    }
    a.upload = a.refundsMarked > 0 ? Account::Upload::Done : Account::Upload::Kept;
}

} // namespace bookstest
