#pragma once
// CNomiDAL: every statement that the cashier program sends to the café's
// local database goes through this object. It is the pool of two
// connections on the data source "NETBAR", keeps the DB state (0 not probed
// yet, 1 reachable, 2 unreachable) and holds the operations on the tables.
//
// Each operation takes one pooled connection, gives it back on every path
// and never holds two at once; every value is a bound parameter; failures
// are returned as false and logged.
//
// No wait on the server is without a bound, and a cashier's action has
// one bound: the statement time-out (SetStatementTimeout, 5 s by default).
// Connecting is the job of a worker of this object alone (each connect
// bounded by the login time-out, SetLoginTimeout, and by the statement
// time-out): a caller takes an open connection, or waits for one to be
// released or opened by the worker, and never connects on its own thread.
// A cashier's action has one deadline (core/db/actiondeadline.h), the
// statement time-out from its first use of the database: the wait for a
// connection, the check of a suspect one, every statement, run once more,
// re-read and COMMIT, on every connection the action takes, share it (an
// event handled on the program's window thread is an action, as is an
// ActionScope; elsewhere each connection taken is an action of its own),
// and an action whose time is used up fails its next call at once. At the
// deadline the desk ends the statement on a server that answers (KILL
// QUERY over a side connection: 1317, the connection stays open), so that
// a statement longer than the bound fails as that statement's fault
// (TransientFailure) while the database goes on. The session is set up,
// once at its connect, to end a lock wait itself a little before the whole
// bound (see CADODatabase::Open), so that a row behind another session's lock fails
// the same way with 1205.
//
// A server that does not answer within the bound, a connection that
// cannot be made and a check that times out turn the state unreachable:
// from then on every getter (GetDBConnInfo forced or not,
// GetOpenDBConnInfo, and so every operation) fails at once, without a
// wait, while the worker tries a connect every few seconds until the
// server answers. The state and the worker are a CDBStateKeeper
// (core/db/dbstatekeeper.h), where every change of the state is made:
// whichever path finds the server answering again (a connect of the
// worker, for a waiting caller or while the state is unreachable, or its
// check of a connection), the way back is one: the statements the desk
// gave up on during the outage are ended on the server, the state turns
// reachable and every connection the pool closed is opened again. The
// state's changes are told to the hook of SetStateHook.
//
// A read that may rightly take longer than the statement time-out (a
// query over a long period) runs on a DAL of its own with a longer bound,
// so that it neither waits on nor blocks the program's pool:
//
//     std::shared_ptr<CNomiDAL> reads = dal.NewLongReadDAL(std::chrono::seconds(120));
//     // on a worker thread:
//     QList<CRetailInfo> rows;
//     reads->GetRetailInfo(rows, filter);
//
// It has one connection on the data source of the DAL it was made from
// (the same login time-out), opened by its own worker at its first use
// and closed when the last copy of the pointer goes (keep one in the
// worker's task, so that the object outlives a read still running). Its
// state is its own: a long read that times out does not tell the cashier
// that the database is away.
// Its connection carries no action's deadline: held for a long work (the
// schema update's), each of its statements has its own bound.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/db/accountrecords.h"
#include "core/db/dbstatekeeper.h"
#include "core/db/goodsrecords.h"
#include "core/db/localconsumeinfo.h"
#include "core/db/lookuprecords.h"
#include "core/db/systemconfigitem.h"
#include "platform/db/adoconnpool.h"
#include "platform/db/adorecordset.h"
#include "platform/db/sqlvalues.h"

class CLeftSchemaChanges;

class CNomiDAL : public CADODBConnPool {
public:
    enum DBState { DBNotProbed = 0, DBReachable = 1, DBUnreachable = 2 };

    // How the last failed operation of a thread failed, for a caller that
    // keeps work for a later attempt:
    // - TransientFailure: the same statement may succeed later (a lock wait
    //   or deadlock, a full disk, an error of unknown kind);
    // - PermanentFailure: the server refuses the row itself and will refuse
    //   it again (a value too long, of the wrong type or outside the
    //   column's character set, a null or missing value, a check or the
    //   row's own key clashing: SQLSTATE classes 22 and 23 and the MariaDB
    //   errors of that kind), or the operation refused it (an empty or
    //   clashing key);
    // - MisSet: the database is not set up for the statement (a right of
    //   the program's user missing, a user limit reached, a table or column
    //   missing): the row is sound and lands once the administrator mends
    //   the database;
    // - LinkLost: the connection's link to the server broke during the
    //   call (the library found it cut: 2013, 2006 ...);
    // - Unreachable: no connection to the server could be made, or the
    //   server did not answer the call in time.
    enum Failure { NoFailure = 0, TransientFailure, PermanentFailure, LinkLost, Unreachable, MisSet };

    // The one object of the program, on "DSN=NETBAR;", created on first use
    // and deleted when the program ends.
    static CNomiDAL* GetInstance();

    // A separate object (tests, tools) on its own connection string.
    explicit CNomiDAL(const QString& connectionString = QStringLiteral("DSN=NETBAR;"), unsigned count = 2);
    ~CNomiDAL() override;

    // A DAL of its own for long reads on this DAL's data source (see the
    // class comment): one connection, statements bounded by
    // `statementTimeout` (whole seconds, at least one).
    std::shared_ptr<CNomiDAL> NewLongReadDAL(std::chrono::seconds statementTimeout) const;

    int GetDBState() const { return m_keeper.GetState(); }

    // While the state is unreachable, why (Failure): Unreachable when the
    // server did not answer or could not be reached, MisSet when it answered
    // and refused the connection for how the desk is set up (a wrong user or
    // password, a database that does not exist, an unknown host); NoFailure
    // while the state is not unreachable.
    int GetOutageKind() const;
    // The server's number and words of a MisSet outage ("[1045] Access
    // denied for user ..."); empty otherwise.
    QString GetOutageReason() const;

    // Called on every change of the DB state with the state before and the
    // new one (DBReachable -> DBUnreachable when the database goes away,
    // DBUnreachable -> DBReachable when it answers again, and from
    // DBNotProbed to either at the first use; DBUnreachable -> DBUnreachable
    // when the outage's kind or reason changes). It runs on the thread that
    // found the change (any thread, the worker of this object among them),
    // with no lock of this object held, and must not wait: a window is told
    // by a queued call. Null removes it.
    using StateHook = std::function<void(int oldState, int newState)>;
    void SetStateHook(StateHook hook);

    // How long the worker waits between two connects while the state is
    // unreachable (default two seconds).
    void SetReconnectInterval(std::chrono::milliseconds interval);

    // Tests: called on the worker of this object right before each of its
    // connects, with no lock held. Null removes it.
    void SetConnectHook(std::function<void()> hook) { m_keeper.SetConnectHook(std::move(hook)); }

    // The database error of the last failed operation of this thread, its
    // kind (Failure) and the server's error number (0 when it has none:
    // no connection, a value refused before sending).
    static QString LastError();
    static int LastFailure();
    static int LastErrorNumber();
    // The last failure of this thread was a COMMIT whose answer never came
    // (the link went, or the deadline passed, after it was sent): whether
    // its rows are stored is not known; they are read again by their key.
    static bool LastOutcomeUnknown();
    // Forgets them, before an operation whose failure is to be told apart.
    static void ClearLastError();

    // A connection of this pool lost its link to the server: every other
    // open connection is checked with a round trip before its next use.
    // (A connection given back closed after a use notes it by itself.)
    void NoteLinkLost() { m_keeper.NoteLinkLost(); }

    // Waits, `timeout` at most, until this object's worker holds none of
    // the pool's connections (see CDBStateKeeper::WaitUntilWorkerRests):
    // GetInUseCount then counts the callers' alone.
    bool WaitUntilWorkerRests(std::chrono::milliseconds timeout) { return m_keeper.WaitUntilWorkerRests(timeout); }

    // An open connection that the caller must Release (checked with a
    // round trip first only after an error on it, a long idle time or a
    // link lost on another connection, see CADODBConnPool). It never
    // connects: while no open connection is free it wakes the worker,
    // which opens one, and waits at most the statement time-out for one
    // (opened, or released by another user); a connection whose check finds
    // its link gone (a restarted server) is given to the worker to reopen
    // and the wait goes on. While the DB state is unreachable it fails at
    // once, forced or not, without touching the pool (the worker looks for
    // the server meanwhile). The first failure of an outage costs at most
    // the statement time-out (the wait, or a check that found no answer).
    // The connection carries the deadline of the caller's action until it
    // is released, and the wait and the check share it (see the class
    // comment); an action with no time left fails at once.
    bool GetDBConnInfo(CADODBConnInfo*& connInfo, bool force = true);

    // For a caller that must never wait on the database (the GUI thread's
    // reads for every terminal report): a connection that is open, free
    // and known good now (used without an error moments ago), or false at
    // once. It never connects, never checks a connection with a round trip
    // and never waits for a release. When the DB state is unreachable, or
    // no open connection is free, or the one found is due for a check, it
    // fails and leaves the check or a connect to the worker of this object
    // (bounded), so that a later call finds a good connection once the
    // server answers. The connection carries the deadline of the caller's
    // action, as GetDBConnInfo's.
    bool GetOpenDBConnInfo(CADODBConnInfo*& connInfo);

    // How many connections were handed out so far after the server
    // answered: a caller that gave up on the database may look whether it
    // has answered since.
    unsigned long long GetAnswerCount() const { return m_keeper.GetAnswerCount(); }

    // A change of the desk's own schema (an index its row locks need) that
    // the start-up update left because another session held its table:
    // tried again while this object lives, every LeftChangeInterval, its
    // table's lock waited for `lockWait` at most (core/db/leftschemachanges.h).
    void RetryLeftChange(const QString& sql, const QString& what, std::chrono::seconds lockWait);
    // What still waits to be tried again.
    QStringList LeftChanges() const;
    // One minute unless set (tests); before the first RetryLeftChange.
    void SetLeftChangeInterval(std::chrono::milliseconds interval) { m_leftChangeInterval = interval; }

    // Runs one statement that returns no rows, with its values bound.
    bool ExecuteSQL(const QString& sql, const SqlParams& params = {});
    // The same, each value first fitted to the column of `table` that
    // `columns` names for it (an empty name: a value that is no column's),
    // as a row is (core/db/columnfit.h): free text cut or mended to fit.
    bool ExecuteSQL(const QString& sql, const SqlParams& params, const QString& table, const QStringList& columns);

    // ---- systemconfig ----
    // The row of the item's KeyString. False when there is none or it could
    // not be read (see CheckedRead).
    [[nodiscard]] bool GetSystemConfig(CSystemConfigItem& item);
    // mode 1: KeyValue1, 2: KeyValue2, 3: KeyValue3, 9: the three values and
    // the description, any other: the three values. A missing row is added.
    bool SetSystemConfig(CSystemConfigItem& item, int mode);
    bool AddSystemConfig(CSystemConfigItem& item);
    [[nodiscard]] bool GetNextSystemConfigId(int& nextId);
    [[nodiscard]] bool GetOtherConfigs(QList<CSystemConfigItem>& items);

    // ---- lookup tables ----
    [[nodiscard]] bool GetIdTypes(QList<CIdNameInfo>& items);
    [[nodiscard]] bool GetPCClasses(QList<CIdNameInfo>& items);
    [[nodiscard]] bool GetNetBarInfos(QList<CNetBarInfo>& items);
    [[nodiscard]] bool GetMemberClasses(QList<CMemberClassInfo>& items);
    // Rounding rule of the café into roundType (0, no rounding, when the
    // café has no row). False when it could not be read (roundType 0; the
    // error kept for LastError).
    [[nodiscard]] bool GetRoundType(int netBarId, int& roundType);
    // Number of terminals of a PC class (a private room) into machineCount;
    // untouched when it cannot be read.
    [[nodiscard]] bool GetRoomTermCount(int pcClass, int& machineCount);

    // ---- member table ----
    // Edits the member row of the answer's member id or appends it.
    //
    // This and the other writes of work the center has done (the ...Once
    // operations, AddReturned, AddLocalCredit, AddRetailOnce,
    // RaiseStoreStock) run once more on a reopened connection when the link
    // to the server was found lost before any of their statements ran.
    bool SaveMember(const CMemberBalanceInfo& member);
    // Appends the member row of a user registered locally, with its
    // opening row (table cardopen, under the local id, without the center's
    // numbers: the deposit and card fee taken in cash), in one transaction.
    // The upload of the user's consumption renumbers both
    // (CompleteLocalConsume). A COMMIT whose answer was lost is settled by
    // the member's row, read again by its id: stored, true; else false
    // (lastOutcomeUnknown while it could not be read).
    bool AddMember(const CLocalMemberInfo& member);
    // The local registrations (opening rows the center never numbered) of
    // a cashier at a cash register since `since` ("yyyy-MM-dd HH:mm:ss";
    // empty: all of them), uploaded or not. False when the read failed
    // (rows then empty).
    [[nodiscard]] bool GetLocalOpenings(const QString& operatorName, int cashRegisterId, const QString& since,
                                        QList<CLocalOpeningInfo>& rows);
    // The deposit a local user (negative id) paid at registration (its
    // latest opening row, should a local id ever be drawn again): 0 when no
    // opening row holds it. False when the read failed.
    [[nodiscard]] bool GetLocalDeposit(int memberId, int& deposit);
    // Moves the member rows of the record's member id to the new id (the
    // center's id replaces a local one). False for a new id of 0.
    bool UpdateMemberId(const CLocalConsumeInfo& info, int newMemberId);
    [[nodiscard]] bool GetMemberIdentity(int memberId, CIdentityInfo& identity);
    // out.id is set to the member id first; out.name from the row.
    [[nodiscard]] bool GetMemberName(int memberId, CIdNameInfo& out);
    // The member rows whose serialNum ends with the text (taken literally,
    // wildcards too), changed after 2011-01-01 00:00:00, newest first; with
    // availableOnly only the rows whose available is 0 or 1. False when the
    // read failed (rows then empty).
    [[nodiscard]] bool FindInfoFromLocal(const QString& serialTail, bool availableOnly, QList<CMemberSearchRow>& rows);

    // ---- history tables ----
    bool AddMemberUpgrade(const CMemberUpgradeInfo& info);
    // The same, unless the upgrade of that time, café and refNo is stored
    // (a pending row written again); true then.
    bool AddMemberUpgradeOnce(const CMemberUpgradeInfo& info);
    bool AddCredited(const CCreditedInfo& info);
    // The same, unless a row of that café, refNo, serialNo, member and date
    // is already stored (a pending row written again); true then.
    bool AddCreditedOnce(const CCreditedInfo& info);
    // A credit at the desk: raises the member's activemember row by the
    // amount (advancePayment, lastRemainAmount, the step appended to
    // creditProcess) and appends the credited row, in one transaction,
    // unless the credited row of its key (café, refNo, serialNo, member,
    // date, cash register) is stored already: then nothing is written, the
    // result is true and `storedBefore` (when given) is set. False with
    // LastOutcomeUnknown() when the COMMIT's answer never came and the key
    // could not be read again within the action's deadline: the credit may
    // have landed. With `memberGone` given, a credit not stored yet of a
    // local user whose stay has ended (no online row, his refund row
    // stored: checked out meanwhile at another desk or his terminal)
    // writes nothing: the result is false and `memberGone` is set, since
    // the money would belong to no stay.
    bool AddLocalCredit(int memberId, int amount, const QString& creditStep, const CCreditedInfo& credited,
                        bool* storedBefore = nullptr, bool* memberGone = nullptr);
    bool AddCardCredited(const CCreditedInfo& info);
    // The same row only when it is not stored yet (see AddCreditedOnce).
    bool AddCardCreditedOnce(const CCreditedInfo& info);
    // Appends the correction of the credit of the record's member id,
    // operator and refNo: amount and present negated, points as stored.
    bool AddCreditReverse(CCreditedInfo& info);
    bool AddCardOpen(const CCardOpenInfo& info);
    // The cardopen row and the member row in one transaction; the cardopen
    // row only when none of that café, refNo, serialNo, member and time is
    // stored yet (the member row is edited either way).
    bool AddCardOpenOnce(const CCardOpenInfo& info);
    // In one transaction: deletes the member's lastuser row, appends the
    // returned row and marks the member's row closed (available 2); false,
    // with nothing changed, when any of them fails.
    bool AddReturned(const CReturnedInfo& info);
    // The same, without a second returned row when one of that café,
    // refNo, serialNo, member and date is already stored.
    bool AddReturnedOnce(const CReturnedInfo& info);

    // ---- last user of a terminal ----
    bool AddLastUserInfo(const CLastUserInfo& info);
    // By member id (when not 0) or terminal id (when not empty).
    [[nodiscard]] bool GetLastUserInfo(CLastUserInfo& info, int memberId, const QString& termId);
    bool DeleteLastUserInfo(int memberId);
    // Refuses an empty terminal id.
    bool DeleteLastUserInfoByTermId(const QString& termId);
    // The row of one check-in, by its key (terminal, member, time): taken
    // out again when the answer to its insert was lost.
    bool DeleteLastUserInfoRow(const CLastUserInfo& info);

    // ---- shift cash ----
    // The remainAmount of this cash register's latest shift row. False
    // when there is none or it could not be read (see CheckedRead).
    [[nodiscard]] bool GetLastRemainAmount(int& remainAmount);
    bool AddShiftCash(const CShiftCashInfo& info);
    // The same, unless the shift of that cash register, cashier, start and
    // end is stored already (a pending row written again); true then.
    bool AddShiftCashOnce(const CShiftCashInfo& info);
    // The local registrations' cash of a cashier's shifts that began at
    // `since` ("yyyy-MM-dd HH:mm:ss") or later, at any cash register: the
    // shifts whose row holds some (none where the database lacks the
    // columns: the row then holds it in Deposit and CostExpense). False when
    // the read failed (rows then empty).
    [[nodiscard]] bool GetShiftLocalCash(const QString& operatorName, const QString& since,
                                         QList<CShiftLocalCashRow>& rows);

    // ---- cashiers and cash register ----
    [[nodiscard]] bool GetOperatorRecord(QStringList& userIds);
    bool UpdateCashRegister();

    // ---- temporary net ids and client messages ----
    // The café id followed by the next value of the counter (1 ... 99999,
    // then 1 again) as five digits; drawn atomically, so two cash registers
    // never get the same number. Empty when the database cannot be used.
    QString GetNextTempNetId();
    // The next local member id (row "LocalModeConfig_1" keyValue1 minus
    // one: -1, -2, ...), read with a lock and written back in one
    // transaction, so two desks never draw the same id. False (id 0) when
    // the database cannot be used or the value cannot be stored.
    [[nodiscard]] bool DrawLocalMemberId(int& memberId);
    bool AddClientShortMsg(const CClientShortMsgInfo& message);
    [[nodiscard]] bool GetClientShortMsg(QList<CClientShortMsgInfo>& messages, const QString& startTime,
                                         const QString& endTime);

    // ---- accounts opened and never used ----
    // The accounts of the temporary-user classes opened between start and
    // end (both included), newest first, that were not refunded since their
    // opening, have no consumption from their opening to end and are not
    // online (operationDateTime, memberId, classId, operatorName, serialNum,
    // idNumber, name). False, with no rows, when the openings or a refund
    // check cannot be read; a consumption or online check that cannot be
    // read counts as none.
    [[nodiscard]] bool QueryNeverUsedAccounts(const QDateTime& start, const QDateTime& end,
                                              const QList<int>& tempClassIds, QList<CCardOpenInfo>& rows);

    // ---- a stay's check-out against the member's rows as they are ----
    // What a check-out or refund found under the member's turn that keeps
    // it from booking: his stay closed already (by another desk, the
    // terminal or another window: his online row gone, or the stay's
    // record in memberstay closed by another action), or his money changed
    // since the figures were taken.
    enum class StayRefusal { None, CheckedOut, MoneyChanged };
    // What a check-out or refund books against: the member's rows as they
    // are now, read under his turn in the write's own transaction.
    //
    // A stay has an identity of its own (memberstay.stayId), made once when
    // it begins; a check-out or refund row names the stay it closes and the
    // cashier's action that made it (the row's StayId and ActionKey), and
    // closes the stay's record in the same transaction (closedBy = the
    // action). A row whose action is found (in its table or as the closer
    // of a stay) was written before: nothing more is written. A stay closed
    // by another action is never closed again: the check-out is refused,
    // whatever the times say; a later stay has an identity of its own, so
    // the last stay's closing never refuses it. A local user's
    // LocalConsume row is refused too while any LocalConsume row of his is
    // stored (a local user has one stay).
    //
    // Without `fromList` the caller read the member from his online row
    // (the all check-out): that row gone is his stay checked out, and a
    // LocalConsume row is held to the money it was made from
    // (advancePayment = CreditAmount). With it the member is the desk's
    // list's copy, whose online row may never have been written (he
    // checked in while the database was away, its insert still waiting on
    // the list's worker): only a closed record of his stay refuses it.
    static QString NewStayId();
    // A cashier action's identity: made once when the cashier acts, naming
    // the desk (its cash register), never a time.
    static QString NewActionKey();
    struct StayCheck {
        bool fromList = false;
        // The stay the caller closes, as it knows it (the list's record, or
        // the journal's row); empty: the stay his rows hold now. Set by the
        // write to the stay it closed or found closed.
        QString stayId;
        // No longer decides anything (a time is not a stay's identity):
        // kept for the callers that still fill it.
        QString listedStayStart;
        // From the list: the money (advancePayment) his online row held
        // when the list took it in to make this row (the row's money with
        // the desk's own change not written yet on top): the row holding
        // anything else now (another desk's credit or sale since, or the
        // desk's own change written meanwhile), or gone, is MoneyChanged,
        // and the caller takes the row in again. Empty: the list had no
        // row of his to hold it to.
        std::optional<int> listedRowAdvance;
        // Set by the write: what keeps it from booking (None: written, or
        // found written before).
        StayRefusal refusal = StayRefusal::None;
    };

    // ---- LocalConsume ----
    // The row's key (member, submit time, café, serial number) found stored
    // is this row written before: true, nothing written. A new row whose key
    // (submitTime, netBarId, refNo) is taken by another row gets the next
    // free refNo of its second. Without `stay` the member's first row is
    // edited (its key too), or the row appended; with `stay` the row is a
    // local user's check-out and refund, written against his rows as they
    // are (see StayCheck): true with stay->refusal set means nothing was
    // written.
    bool SaveLocalConsume(const CLocalConsumeInfo& info, StayCheck* stay = nullptr);
    // Rows without CheckData are left out; DataStatus tells whether the
    // stored check value matched. False when the table could not be read
    // (items then empty).
    [[nodiscard]] bool GetLocalConsume(QList<CLocalConsumeInfo>& items);
    bool DeleteLocalConsume(int memberId);
    // Deletes the member's row only while it is marked refused by the center.
    bool DeleteRefusedLocalConsume(int memberId);
    // Sets the upload marks of the member's row: state, the center's status
    // and the time now; centerMemberId is kept for an accepted row.
    bool MarkLocalConsume(int memberId, int state, int status, int centerMemberId = 0);
    // The end of an accepted upload, in one transaction: the local member's
    // rows move to the center's id (when it is not 0 and differs) and the
    // LocalConsume row goes.
    bool CompleteLocalConsume(int memberId, int centerMemberId);

    // ---- CheckOutInfo ----
    // Replaces the member's rows, under his turn: his earlier rows are
    // deleted by their key and this one inserted. The row of the same key
    // (member, card, terminal, check-out time) found stored is this
    // check-out written before: true, nothing more written. With `stay` the
    // row is written against his rows as they are (see StayCheck): true
    // with stay->refusal set means nothing was written.
    bool AddCheckOutInfo(const CCheckOutInfo& info, StayCheck* stay = nullptr);
    [[nodiscard]] bool GetCheckOutInfo(QList<CCheckOutInfo>& items);
    // Sets returnState on the CheckOutInfo rows of that serial number.
    bool UpdateLastUserInfo(const QString& serialNum, int returnState);
    // Sets returnState on the one row of that serial number and terminal
    // (the table's key); false when no such row was changed.
    bool UpdateLastUserInfo(const QString& serialNum, const QString& terminalId, int returnState);
    // Deletes NomiConfig/UploadInfo.dat, then empties the table.
    bool ClearCheckOutInfo();
    // All rows as GetCheckOutInfo, but true whenever the table was read (also
    // for no rows).
    [[nodiscard]] bool ReadCheckOutInfo(QList<CCheckOutInfo>& items);
    // Upload marks of one row (by serial number and terminal).
    bool MarkCheckOutInfo(const CCheckOutInfo& row, int state, int status);
    bool DeleteCheckOutInfo(const CCheckOutInfo& row);
    // Deletes the row only while it is marked refused by the center.
    bool DeleteRefusedCheckOutInfo(const CCheckOutInfo& row);

    // ---- card returns of local mode ----
    // Appends the card return as pending (returned.pending 1) unless the
    // member already has a pending row.
    bool AddPendingReturned(const CReturnedInfo& info);
    // Completes the member's pending row from the center's answer and marks
    // the check-out row, in one transaction; then the member's last-user
    // row goes and its member row turns unavailable, as for any return.
    bool CompleteReturned(const CReturnedInfo& info, const CCheckOutInfo& row, int state);
    // A refused card return: the check-out row is marked and, with
    // dropPending, the member's pending row goes, in one transaction.
    bool RejectReturned(const CCheckOutInfo& row, int status, bool dropPending);

    // ---- goods ----
    [[nodiscard]] bool GetCommodityUint(const QString& unitCode, QString& unitName);
    // The store's goods ordered by group name, then price.
    [[nodiscard]] bool GetSortPriceCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter);
    // Goods with a stock row in the store and a price, by price.
    [[nodiscard]] bool GetPriceCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter);
    // The same, by group id.
    [[nodiscard]] bool GetStoreCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter);
    // Also goods without a stock row in the store (stock 0), by group id.
    [[nodiscard]] bool GetCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter);
    bool AddRetailVoucher(const CRetailVoucherInfo& info);
    // Stores the line and lowers the store's stock by its quantity in one
    // relative update; the result is that of the line.
    bool AddRetailDetail(const CRetailDetailInfo& info);
    // A whole sale in one transaction: the voucher, its lines and the
    // lowering of the store's stock by each line (the voucher's store; no
    // stock row: nothing). Nothing is written when any of it fails. The
    // voucher number is the once-only key: a stored voucher of that number
    // with this sale's refNo and retail type is this sale written before
    // (nothing again, true); any other stored voucher of that number, or
    // an empty number, is refused as a permanent failure.
    bool AddRetailOnce(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details);
    // Raises the store's stock of each line's code by its quantity, making
    // the store row when it is missing, all lines in one transaction. With
    // a key the stock-in is marked done in the same transaction (table
    // PendingRowsDone) and a stock-in of a key marked already raises
    // nothing (true).
    bool RaiseStoreStock(const CStoreStockIn& stockIn);
    // Sets the store's stock of the commodity to the quantity.
    bool UpdateStoreQuantity(const QString& commodityCode, int quantity);
    // What the cashier on duty sold in this duty, per pay type, retail type
    // and commodity. True once the query ran.
    [[nodiscard]] bool GetCommoditySoldInfo(QList<CCommoditySoldInfo>& items);
    [[nodiscard]] bool GetRetailInfo(QList<CRetailInfo>& items, const CRetailQueryFilter& filter);

    // ---- a local user's stay and a temporary user's refund ----
    // Whether a local user's stay may still be checked out: his online row
    // there and no LocalConsume row of his (read under his turn).
    [[nodiscard]] bool ReadLocalStayOpen(int memberId, bool& open);
    // The refund of a temporary user's check-out row marked (returnState
    // 1) by the table's key, under his turn; a row the upload has taken to
    // the center (its check-out accepted, kept for its refund) gets its
    // card return due with it. `marked` 1: marked now; 2: the row was
    // marked refunded already; 0: no such row.
    bool MarkCheckOutRefunded(const CCheckOutInfo& row, int& marked);

private:
    enum class CommodityQuery { SortPrice, Price, Store, All };
    bool readCommodities(CommodityQuery query, QList<CCommodityInfo>& items, const CCommodityFilter& filter);
    bool drawTempNetCounter(int& counter);
    bool readIdNames(const QString& sql, QList<CIdNameInfo>& items);
    bool addReturned(const CReturnedInfo& info, bool once);

    void OnConnectionLost(bool timedOut) override;
    void OnOpenConnectionWanted() override;

    // The state of the database and the worker that makes the pool's
    // connects (see core/db/dbstatekeeper.h).
    CDBStateKeeper m_keeper;
    // The schema changes left at start-up, made when the first is handed in.
    mutable std::mutex m_leftChangesMutex;
    std::unique_ptr<CLeftSchemaChanges> m_leftChanges;
    std::chrono::milliseconds m_leftChangeInterval{60000};
};
