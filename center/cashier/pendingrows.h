#pragma once
// Rows of the café database for work the billing center has already done
// (a credit taken, an account closed, a member's balance answered). When
// the database cannot take such a row it must not be lost: it is kept in
// the journal NomiConfig/PendingRows/PendingRows.json (see pendingjournal.h)
// and written by a later pass, which runs on the online-member check's
// worker (every pass of the check) or wherever Complete is called, never in
// a Store function: a Store makes at most one attempt, its own row's, so
// that a cashier's action waits on the database no longer than that row's
// statements. A row of a member whose earlier rows wait is kept behind them
// without an attempt (the rows of a member land in the order the center did
// the work); the rows of other members go straight on. A row written again
// is recognised (a credit or card opening by its café, refNo, serial
// number, member and date; a refund by these and its cash register; an
// upgrade by its time, café and refNo;
// a shift by its cash register, cashier, start and end; a sale by its
// voucher number, refNo, kind and cash register; a stock-in by the key it
// is given when kept), so it lands exactly once. Every such key is the
// center's work's (its refNo, serial and time, its voucher number) or the
// desk's (cash register, cashier), never made anew when a row is written
// again: a row whose COMMIT's answer was lost is settled by it.
//
// The rows of a local check-out (localconsume, checkoutinfo) are written
// by the check-out itself (CCashierOps), not kept here while the database
// is away; one the database refuses for good is set aside here like the
// rows above (SetAsideLocalConsume, SetAsideCheckOut) and comes back the
// same way, written once by its key (its member, time and serial number or
// card and terminal).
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
//   the cashier is told for every such row, naming the row and the reason;
//   nothing else waits for it;
// - the database is not set up right (a right or the password of the
//   program's user, a table, column or function missing, a trigger whose
//   definer is missing): the entry stays, and so do the later entries of
//   its member; the cashier is told once for each fault what the
//   administrator must mend, and the rows land once it is mended;
// - any other refusal (a server set read-only, a full disk, a lock wait, a
//   statement the server cannot read, the database away): the entry stays,
//   and so do the later entries of its member, whose rows land in the
//   order the center did the work; the rows of other members go on. The
//   cashier is told once for each fault, with the first row stored while
//   it lasts (a member row tells nothing: the next balance query writes it
//   anyway; a row that only waits behind its member's earlier rows tells
//   nothing of its own either, also when those waited for an outage that
//   has passed: it is told by what holds them now, once a pass has met it,
//   never by the outage); a database that cannot be reached is, for a
//   short while (SetUnreachablePause), not tried again, unless the DAL
//   finds it answering before.
// - a COMMIT whose answer never came (CNomiDAL::LastOutcomeUnknown): not a
//   refusal but a row whose fate is not known yet. It is kept, marked as
//   being checked, and the cashier is told so for every such row (never
//   that it failed, and also while the outage notice speaks); the next
//   pass settles it by its key and tells the cashier once that it is
//   stored.
// While the database is away and its outage is told by a notice of its own
// (SetOutageNotice: the main window's), a row that only waits for it shows
// no box: one fault, one box. The cashier hears of a fault in the desk's
// words (DatabaseFaultWords), never in the driver's.
// A fault (the database's error) is known while rows wait for it: once the
// last of them has landed, been set aside or been replaced, it has passed,
// and should it come back the cashier is told again. The log has a line for
// every row stored that waits; a pass logs a fault once, when it meets it
// first, and once more when no row waits for it.
// Entries of a kind this build does not know stay in the journal for a
// build that knows them.
//
// A row whose COMMIT's answer never came is kept under its intent's key
// until a pass settles it (KeepUnsettledLocalCredit below).
//
// The side files stay in the journal's folder. A side file that the
// administrator moves into its Retry folder (once the row or the database
// is mended) is taken back into the journal at its next look; one that is
// not a list of entries stays there, and the cashier is told once. Side
// files that an earlier build set aside for a database that was not set up
// right come back by themselves at start. A journal and side files of the
// old place (NomiTemp) are taken over at start (an old journal that cannot
// be read is kept beside the journal, and the cashier told). The entries
// set aside are read from their files at start, so the same row is not set
// aside again after a restart.
//
// The journal's file is read and written under a mutex; the database is
// written, and the cashier's message box shown, without it.

#include "core/db/accountrecords.h"
#include "core/db/goodsrecords.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/moneyintent.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class CNomiDAL;

namespace nomi::center {

class CPendingRows {
public:
    // How a row given to a Store function ended, for a window that tells
    // the cashier how its work ended:
    // - Written: the row is in the database;
    // - Waiting: kept in the journal, it lands by itself once the database
    //   takes it (the fault may have been told before, with another row);
    // - SetAside: refused for good and moved to a file of its own (the
    //   cashier has been told);
    // - NotKept: neither written nor kept (the cashier has been told);
    // - Checking: its COMMIT was sent but the answer never came, so whether
    //   it is stored is not known yet: kept in the journal, marked, and the
    //   cashier told that it is being checked (not that it failed). The
    //   next pass finds it by its key: stored, it leaves the journal;
    //   not stored, it is written then, once. Either way the cashier is
    //   told once that it is stored.
    enum class Outcome { Written, Waiting, SetAside, NotKept, Checking };

    // Write the row, or keep it behind its member's pending ones. When the
    // write fails the row is kept,
    // the cashier is shown the database error once for each fault (not for
    // the member row, which the next balance query writes anyway) and the
    // result is false. A row refused for good is set aside as above (the
    // cashier told for every kind) and the result is false too. With
    // `outcome`, how it ended.
    static bool StoreCredited(const CCreditedInfo& row, Outcome* outcome = nullptr);
    static bool StoreCardCredited(const CCreditedInfo& row, Outcome* outcome = nullptr);
    static bool StoreReturned(const CReturnedInfo& row, Outcome* outcome = nullptr);
    // The member row of a balance answer; its answeredAt is the time it
    // replaces a stored row by (CNomiDAL::SaveMember).
    static bool StoreMember(const CMemberBalanceInfo& row, Outcome* outcome = nullptr);
    // The same for the other rows of work the center has done.
    static bool StoreShiftCash(const CShiftCashInfo& row, Outcome* outcome = nullptr);
    static bool StoreCardOpen(const CCardOpenInfo& row, Outcome* outcome = nullptr);
    static bool StoreMemberUpgrade(const CMemberUpgradeInfo& row, Outcome* outcome = nullptr);
    // A sale, return, exchange or present: the voucher with its lines.
    static bool StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details);
    // The same, where the caller words the refusal for good of this sale to
    // the cashier: refusedNotice gets the file the sale was set aside in and
    // gives the text of the box (empty: the database's reason as above).
    static bool StoreRetail(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details,
                            const std::function<QString(const QString& setAsideIn)>& refusedNotice,
                            Outcome* outcome = nullptr);
    // The stock of a stock-in; an empty key is given a new one here.
    static bool StoreStockIn(const CStoreStockIn& stockIn, Outcome* outcome = nullptr);

    // The rows of a local check-out that the database refuses for good (a
    // value its column cannot hold, ...): set aside in a file of their own
    // beside the journal, as a Store function sets aside its rows, with the
    // same way back (moved into the Retry folder, the row is taken into the
    // journal and written once by a pass). The file's path (the journal's
    // folder for a row set aside before); empty when no file could be
    // written. The caller tells the cashier.
    static QString SetAsideLocalConsume(const CLocalConsumeInfo& row, const QString& reason);
    static QString SetAsideCheckOut(const CCheckOutInfo& row, const QString& reason);
    // Such a row as the cashier is told of it: what it is, whose, when.
    static QString DescribeLocalConsume(const CLocalConsumeInfo& row);
    static QString DescribeCheckOut(const CCheckOutInfo& row);
    // A box for the cashier, held like the Store functions' boxes while a
    // HeldNotices of this thread lives.
    static void Tell(const QString& text);

    // Rows whose COMMIT's answer never came (CNomiDAL::LastOutcomeUnknown):
    // they may have landed. Such a row is kept without an attempt (the
    // server did not answer a moment ago) under its intent's key, and the
    // key is unsettled until a pass writes it: its once-only check finds
    // the row when the first try landed and writes nothing, or writes it
    // once when it did not. Then the key is settled, the desk does what
    // the row's success brings about (settle, pendingentries.cpp) and the
    // cashier is told once that it is booked. Meanwhile a try of the same
    // intent writes nothing (IsUnsettled). False when the journal could
    // not keep it.
    //
    // The local credit of a member: its credited row and the step of the
    // member's credit process (CNomiDAL::AddLocalCredit).
    static bool KeepUnsettledLocalCredit(const CCreditedInfo& credited, const QString& creditStep);
    // Whether a row of that key is kept unsettled in this run, and whether
    // a pass of this run has settled one.
    // Whether the journal keeps a row of that key unsettled (also one an
    // earlier run kept), and whether a pass of this run has settled one.
    static bool IsUnsettled(const nomi::core::db::MoneyIntentKey& key);
    static bool IsSettled(const nomi::core::db::MoneyIntentKey& key);

    // The credits of a member whose fate is not known yet, as the journal
    // holds them (a local credit kept unsettled, a credit row whose
    // COMMIT's answer never came), whichever window or run made them: while
    // one is held, no new credit of that member is made at this desk.
    static QList<CCreditedInfo> CreditsBeingChecked(int memberId);

    // The row of a local check-out whose write's answer never came: kept
    // in the journal under the check-out's key (CheckOutIntent) until a
    // pass, or a further try of the check-out, finds it stored or writes
    // it once; the pass then finishes the check-out
    // (CCashierOps::FinishCheckOut). False when the journal could not keep
    // it.
    static bool KeepUnsettledCheckOut(const CCheckOutInfo& row);
    static bool KeepUnsettledLocalConsume(const CLocalConsumeInfo& row);
    static QString CheckOutIntent(int memberId, const QString& time);
    // What names a check-out's row in its key: the cashier's action that
    // made it (a row kept by an older version: its time).
    static QString CheckOutKeyOf(const QString& actionKey, const QString& time);
    // The member's check-out row being checked, if the journal holds one.
    static std::optional<CCheckOutInfo> CheckOutBeingChecked(int memberId);
    static std::optional<CLocalConsumeInfo> LocalConsumeBeingChecked(int memberId);
    // A further try of a check-out wrote (or found) the row kept under
    // `intent`: the entry leaves the journal and the key is settled. True
    // when this is its first settling (the caller finishes the check-out).
    static bool SettleByTry(const QString& intent);
    // Whether the journal holds a local check-out row of the member
    // (localconsume or checkoutinfo, being checked or waiting): the
    // local-mode resume leaves the member's stored row alone until it is
    // settled.
    static bool HoldsCheckOutRowOf(int memberId);
    // How many check-out rows the journal keeps being checked.
    static int CheckOutsBeingChecked();
    // The local check-out rows that have not reached the table yet: kept
    // in the journal, or refused for good and set aside (also in the Retry
    // folder): each as the cashier is told of it, with where it waits. The
    // hand-over counts them as local consumption not uploaded.
    static QStringList CheckOutRowsNotStored();

    // Writes the kept rows in the order they were kept, as above; the ones
    // the database took leave the file. Does nothing while another thread's
    // pass runs. The number of rows still pending. A pass may take one
    // statement bound for every row it writes: the program runs it on the
    // online-member check's worker, not on the GUI thread.
    static int Complete();
    // Rows in the file (tests, the log).
    static int Count();
    static QString FilePath();
    // The DAL whose outages a notice of its own tells the cashier (null:
    // none, the default). While that DAL's state is unreachable a row that
    // only waits for the database shows no box.
    static void SetOutageNotice(const CNomiDAL* dal);
    // How long a database that could not be reached is not tried again
    // (20 seconds unless set; zero tries every time). Setting it forgets
    // the last failure.
    static void SetUnreachablePause(std::chrono::milliseconds pause);

    // While one lives, the boxes that the Store functions of its thread
    // would show are held for the window that made it, which says them in
    // its own box, with how its work ended: one box for one fault. What it
    // did not take is shown when it goes. (A pass on another thread shows
    // its boxes as always.) A held word of a row whose fate is being
    // checked keeps the row's key, so that the window's box is that row's
    // box (TellHeld): the row's outcome takes the place of those words.
    class HeldNotices {
    public:
        // A held word: its text, and for a row being checked the row's key
        // and whether the text tells how the row ended.
        struct Word {
            QString text;
            QString row;
            bool outcome = false;
        };
        HeldNotices();
        ~HeldNotices();
        HeldNotices(const HeldNotices&) = delete;
        HeldNotices& operator=(const HeldNotices&) = delete;
        // The words held so far, in order; they are not shown again.
        QList<Word> TakeWords();
        // Their texts (for a window that shows them where no row's outcome
        // can follow, a balloon: take only the words of no row, TakeUnkeyed,
        // and the words of rows are shown in their rows' boxes as the
        // holder goes).
        QStringList Take();
        QStringList TakeUnkeyed();
        void Hold(const QStringList& texts);
        void Hold(const QList<Word>& words) { m_words << words; }

    private:
        QList<Word> m_words;
        HeldNotices* m_outer = nullptr;
    };
    // A window's one box: its own words (`said`, none when empty) and the
    // words it held, apart by an empty line. The rows being checked among
    // them key the box (IDesktop::HeldBox): each one's outcome takes the
    // place of its words, while the box is open or where it came before.
    static void TellHeld(const QString& said, const QList<HeldNotices::Word>& words);
};

} // namespace nomi::center
