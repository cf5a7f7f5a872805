#pragma once
// Rows of the café database for work the billing center has already done
// (a credit taken, an account closed, a member's balance answered). When
// the database cannot take such a row it must not be lost: it is kept in
// NomiTemp/PendingRows.json (saved atomically) and written by a later pass,
// which runs before the next such row is stored and on every pass of the
// online-member check. A row written again is recognised by its café,
// refNo, serial number, member and date, so it lands exactly once.

#include "core/db/accountrecords.h"

#include <QString>

namespace nomi::center {

class CPendingRows {
public:
    // Write the row after the pending ones. When that fails the row is kept,
    // the cashier is shown the database error (not for the member row,
    // which the next balance query writes anyway) and the result is false.
    static bool StoreCredited(const CCreditedInfo& row);
    static bool StoreCardCredited(const CCreditedInfo& row);
    static bool StoreReturned(const CReturnedInfo& row);
    static bool StoreMember(const CMemberBalanceInfo& row);

    // Writes the kept rows in the order they were kept; the ones the
    // database took leave the file, the first refused one and those after
    // it stay. The number of rows still pending.
    static int Complete();
    // Rows in the file (tests, the log).
    static int Count();
    static QString FilePath();
};

} // namespace nomi::center
