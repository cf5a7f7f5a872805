#pragma once
// Rows of the café database for work the billing center has already done
// (a credit taken, an account closed, a member's balance answered). When
// the database cannot take such a row it must not be lost: it is kept in
// the journal NomiConfig/PendingRows/PendingRows.json (see pendingjournal.h)
// and written by a later pass, which runs before the next such row is
// stored and on every pass of the online-member check. A row written again
// is recognised (a credit, card opening or refund by its café, refNo,
// serial number, member and date; an upgrade by its time, café and refNo;
// a shift by its cash register, cashier, start and end; a sale by its
// voucher number, refNo and kind; a stock-in by the key it is given when
// kept), so it lands exactly once.
//
// Rows that belong together (a voucher with its lines and their stock, the
// stock rows of one stock-in) are kept as one entry and written in one
// transaction: all of them or none.
//
// How a refusal is met depends on its kind (CNomiDAL::Failure):
// - refused for good (what the row itself carries: a value too long or
//   outside the column's character set, a null, a check, its own key
//   clashing; or the operation's own refusal, a clashing voucher number):
//   the entry moves to a file of its own beside the journal, kept for good;
//   the cashier is told once, naming the row and the reason; nothing else
//   waits for it;
// - the database is not set up right (a right of the program's user, a
//   table or a column missing): the entry stays, and so do the later
//   entries of its member; the cashier is told once for each fault what
//   the administrator must mend, and the rows land once it is mended;
// - any other refusal: the entry stays, and so do the later entries of its
//   member, whose rows land in the order the center did the work; the rows
//   of other members go on;
// - the database cannot be reached: everything stays, and for a short
//   while (SetUnreachablePause) rows are kept without a new attempt.
// Entries of a kind this build does not know stay in the journal for a
// build that knows them.
//
// The side files stay in the journal's folder. A side file that the
// administrator moves into its Retry folder (once the row or the database
// is mended) is taken back into the journal at its next look; side files
// that an earlier build set aside for a database that was not set up right
// come back by themselves at start. A journal and side files of the old
// place (NomiTemp) are taken over at start. The entries set aside are read
// from their files at start, so the same row is not set aside again after
// a restart.
//
// The journal's file is read and written under a mutex; the database is
// written, and the cashier's message box shown, without it.

#include "core/db/accountrecords.h"
#include "core/db/goodsrecords.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace nomi::center {

class CPendingRows {
public:
    // Write the row after the pending ones. When that fails the row is kept,
    // the cashier is shown the database error (not for the member row,
    // which the next balance query writes anyway) and the result is false.
    // A row refused for good is set aside as above (the cashier told for
    // every kind) and the result is false too.
    static bool StoreCredited(const CCreditedInfo& row);
    static bool StoreCardCredited(const CCreditedInfo& row);
    static bool StoreReturned(const CReturnedInfo& row);
    static bool StoreMember(const CMemberBalanceInfo& row);
    // The same for the other rows of work the center has done; each shows
    // the cashier a failure.
    static bool StoreShiftCash(const CShiftCashInfo& row);
    static bool StoreCardOpen(const CCardOpenInfo& row);
    static bool StoreMemberUpgrade(const CMemberUpgradeInfo& row);
    // A sale, return, exchange or present: the voucher with its lines.
    static bool StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details);
    // The same, where the caller words the refusal for good of this sale to
    // the cashier: refusedNotice gets the file the sale was set aside in and
    // gives the text of the box (empty: the database's reason as above).
    static bool StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details,
                            const std::function<QString(const QString& setAsideIn)>& refusedNotice);
    // The stock of a stock-in; an empty key is given a new one here.
    static bool StoreStockIn(const CStoreStockIn& stockIn);

    // Writes the kept rows in the order they were kept, as above; the ones
    // the database took leave the file. Does nothing while another thread's
    // pass runs. The number of rows still pending.
    static int Complete();
    // Rows in the file (tests, the log).
    static int Count();
    static QString FilePath();
    // How long a database that could not be reached is not tried again
    // (20 seconds unless set; zero tries every time). Setting it forgets
    // the last failure.
    static void SetUnreachablePause(std::chrono::milliseconds pause);
};

} // namespace nomi::center
