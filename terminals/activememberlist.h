#pragma once
// CActiveMemberList: the members who are online at the café, keyed by
// member id, mirrored in the table `activemember` so that a restart finds
// them again. It also owns the online-member check thread and the pending
// bundle-time notices that are repeated to the terminals.
//
// Every operation works on copies: a caller gets a copy of a member and
// hands a whole record back. One re-entrant lock guards the map, the changed
// ids and the enumeration; it is never held across a center request, a
// database statement or a window message. The list's rows are written by
// its database worker (CMemberDbWorker), never on the caller's thread: in
// the order they were asked for, each from the record as the map holds it
// when it is written, and only while the member is still in the map, so
// that a late write never brings back a removed member or older values.
// While the database is away the rows wait on the worker and land once it
// answers. The worker also reads the members' names for MemberName and
// stores the messages typed at the terminals.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "center/localmode/localmode.h"
#include "platform/toolkit/thread.h"
#include "platform/winmsg/winmsg.h"
#include "terminals/activemember.h"
#include "terminals/membercheck.h"
#include "terminals/memberdbworker.h"
#include "terminals/neighbours.h"

class CLocalServer;
class CNomiDAL;
class CBalanceNewMethod;

// One private room (a PC class that a member opens for a group), one row
// of the room dialog: the center gives the class, name, owner and opening
// time, the local database the machines, the online-member list the users
// and the owner's account.
struct CRoomInfo {
    int pcClass = 0;        // the room's PC class id; 0 = none
    QString areaName;       // the room's name
    unsigned memberId = 0;  // the owner who opened the room; 0 = not opened
    QString ownerNetId;     // the owner's account
    int userCount = 0;      // online members of the room sitting at a terminal
    int machineCount = 0;   // terminals of the room
    QDateTime roomBeginTime; // when the room was opened
};

// A member registered while the program is in local mode.
struct CLocalRegisterInfo {
    int netBarId = 0;
    int memberId = 0; // negative local id
    int userClassId = 0;
    QString serialNum;
    QString netId;
    int idType = 0;
    QString idNumber;
    int sex = 0;
    QString name;
    int balance = 0; // cents
    QString password; // as typed
    int deposit = 0;     // cents taken in cash: paid back at the local check-out
    int costExpense = 0; // the card fee in cents: taken in cash and kept
};

// A bundle-time notice waiting to be confirmed by the terminal.
struct PendingBundleNotice {
    int memberId = 0;
    int refNo = 0;        // the member's refNo when the notice was first sent
    int resendCount = 0;
    quint32 tick = 0;     // milliseconds when the entry was made
};

// Every row of table activemember, read to the end of the set (a local
// user keeps its own class), or the one row of `memberId`; false when the
// table could not be read.
bool ReadActiveMemberTable(CNomiDAL& dal, QList<CActiveMember>& rows, int memberId = 0);

class CActiveMemberList : public CThread,
                          public nomi::terminals::IActiveMemberList,
                          public nomi::terminals::IMemberNameReader,
                          public ILocalUserCheck {
public:
    using MemberMap = QHash<int, CActiveMember>;

    // `dal` null: the program's database (CNomiDAL::GetInstance), taken at
    // first use.
    explicit CActiveMemberList(CNomiDAL* dal = nullptr);
    // Stops and joins the check thread, then the database worker (which
    // writes what is queued while the database takes it, for a few seconds
    // at most).
    ~CActiveMemberList() override;

    // ---- wiring ----
    // The link that embeds the list: its terminal list, commands and views.
    void SetLocalServer(CLocalServer* server) { m_server = server; }
    CLocalServer* GetLocalServer() const { return m_server; }
    void SetDal(CNomiDAL* dal) { m_dal = dal; }
    // The online-member grid: receives WM_TIMER 1001 after changes.
    void SetGridWindow(nomi::platform::HWND grid) { m_grid = grid; }
    nomi::platform::HWND GetGridWindow() const { return m_grid; }
    void SetCheckCashier(std::shared_ptr<nomi::terminals::IMemberCheckCashier> cashier);
    std::shared_ptr<nomi::terminals::IMemberCheckCashier> CheckCashier() const;
    // The cashier operations of the checks; null: the program's
    // (MemberCheckOps, the default).
    void SetCheckOps(std::shared_ptr<nomi::terminals::IMemberCheckOps> ops);
    std::shared_ptr<nomi::terminals::IMemberCheckOps> CheckOps() const;
    // Time between passes (30 s) and the pause after each member that was
    // checked at the center (50 ms).
    void SetCheckPeriods(std::chrono::milliseconds period, std::chrono::milliseconds pause);
    // Milliseconds of a monotonic clock (the pending notices' ticks).
    void SetTickSource(std::function<quint32()> ticks);
    // The tick source's current value.
    quint32 Ticks() const { return m_ticks(); }

    // ---- lookups (copies; false / 0 when nothing matches) ----
    bool FindByMemberId(int memberId, CActiveMember& out) const override;
    bool FindByNetId(const QString& netId, CActiveMember& out, bool exact) const;
    bool FindByTermId(const QString& termId, CActiveMember& out, bool exact) const override;
    // Under the lock, on the list's own record; with a note, the member
    // found the last time while no member was added or removed and no
    // terminal changed hands since.
    bool ReadByTermId(const QString& termId, const std::function<void(const CActiveMember&)>& read,
                      nomi::terminals::MemberNote* note) const override;
    bool Search(const QString& text, CActiveMember& out, bool exact) const;
    // 0 not found, 1 a center member, 2 a local user.
    int GetNetIdState(const QString& netId) const;
    bool HasLocalUser() const override;
    int GetTempUserDeposit(int cashRegisterId) const;
    int GetLocalUserDeposit(int cashRegisterId) const;
    int GetCount() const;

    // Enumeration. A caller that needs a consistent picture holds the lock
    // (Lock / Unlock) across it.
    void BeginEnum();
    bool GetNext(CActiveMember& out);
    void Lock() const { m_lock.lock(); }
    void Unlock() const { m_lock.unlock(); }
    void CopyTo(MemberMap& out) const;
    int PopChangedId();
    // False after the message box when the member's terminal is suspended.
    bool IsCreditAllowed(int memberId);

    // ---- changes ----
    void AddOrUpdate(const CActiveMember& member, bool save) override;
    // The member as his terminal reported him, with the balance the
    // terminal holds: saved, the balance written as that figure.
    void AddReported(const CActiveMember& member) override;
    // Tests: the members whose write of their money is unsettled (its
    // answer lost, its key not looked up yet).
    int UnsettledWrites() const;
    bool RemoveMember(int memberId) override;
    // Applies `change` to the member as the map holds it now, under the
    // lock; nothing when the member is no longer there. With save the row
    // is written afterwards. Returns whether the member was there.
    bool UpdateIfPresent(int memberId, const std::function<void(CActiveMember&)>& change, bool save);
    // A money operation on the member as the list holds it now (under the
    // lock), saved; false (and logged) when the member is no longer there.
    bool UpdateBalance(int memberId, unsigned credit, unsigned present, unsigned spend);
    void AddFromBalance(const CBalanceNewMethod& answer, bool withPayment, int payment, int kind);
    // A user registered in local mode: its member row (with the deposit and
    // card fee taken in cash) is written first; only then does the user
    // join the list. False, and nothing added, when that row could not be
    // written (the database's error is the DAL's last).
    bool AddLocalMember(const CLocalRegisterInfo& info);
    void RemoveAll();
    bool LoadFromDb();
    void CheckRoomCheckout(int ownerId);
    void PostGridRefresh();

    // ---- rooms ----
    bool FillRoomInfo(CRoomInfo& room) const;
    bool GetRoomOwnerOfArea(int pcClass, int& ownerId) const override;
    bool GetRoomMembers(int ownerId, QList<int>& ids) const;

    // ---- pending bundle-time notices (GUI thread) ----
    void AddPendingBundleNotice(const PendingBundleNotice& entry);
    void ResendPendingBundleNotices();
    QList<PendingBundleNotice> PendingBundleNotices() const { return m_pending; }

    // ---- the database worker ----
    // Stores the message typed at (or sent to) a terminal through the local
    // data of the neighbours, on the worker; never waits.
    void QueueClientShortMsg(const CClientShortMsgInfo& message);
    CMemberDbWorker& DbWorker() { return *m_worker; }
    // Tests and benchmarks: waits until the worker has nothing left to do
    // and the names it read have reached the lists (the caller runs the
    // event loop meanwhile when the list has a link). Not for the program's
    // GUI thread.
    bool WaitForDbWork(std::chrono::milliseconds timeout);
    // Ends the worker (as the destructor does).
    void StopDbWorker();
    // IMemberNameReader (MemberName's reads).
    void RequestMemberName(int memberId, nomi::terminals::ILocalData* data) override;
    void DropMemberNameReads() override;

    // ---- table activemember (on the caller's thread) ----
    // Writes the member's row; inserts it when there is none yet.
    bool UpdateDbRow(const CActiveMember& member);
    // `insertSent` (when given) is set once the insert itself was sent.
    bool InsertDbRow(const CActiveMember& member, bool* insertSent = nullptr);
    bool DeleteDbRow(int memberId);
    // Whether the last insert of the member's row found the list's stay of
    // him closed or another begun (the list's record stale); cleared.
    bool TakeStayOver(int memberId);
    // The member leaves the list without his row being deleted (it is
    // another stay's, or another desk's to delete).
    void DropListed(int memberId);
    bool Unlist(int memberId, bool evenUnlisted);
    // Whether the member's stay `stayId` is over: closed by a check-out, or
    // another stay of his begun since. False when it could not be read.
    bool IsStayClosed(int memberId, const QString& stayId);
    // PolicyInfo and NextCheckInTime of the member's row; false when the
    // query fails or finds no row.
    bool ReadPolicyInfo(int memberId, QString& policyInfo, quint32* nextCheckinTime);

    // ---- money another desk changed ----
    // The money columns of a member's row as this desk last knew them
    // (wrote, or read).
    struct StoredMoney {
        int advancePayment = 0;
        int lastRemainAmount = 0;
        QString creditProcess;
        bool operator==(const StoredMoney&) const = default;
    };
    // The member's money as his row stores it now, read from the row: the
    // list takes the change the row holds that it lacks (the row's money
    // less what this desk last knew of it; the whole row when it knew
    // nothing), and writes nothing. For a write of the desk's own made
    // outside the list (a local credit). False when the member is not
    // listed or the row could not be read (or was being written all the
    // while): the list is unchanged.
    bool RaiseFromStoredRow(int memberId);
    // The same for a check-out made from the list, which books the member
    // as `raised` holds him (his row's money with this desk's change not
    // written yet) and writes only while his row still holds `rowHolds`.
    // Without a row of his (never written: he checked in while the
    // database was away; or gone with a check-out of his stay, which the
    // check-out's write meets) `rowHolds` is empty and `raised` the list's
    // copy. False when the member is not listed, his row could not be read,
    // or a write of it by this desk is under way or not settled.
    bool RaiseForCheckOut(int memberId, CActiveMember& raised, std::optional<StoredMoney>& rowHolds);
    // A change the desk stored in the member's row itself, where the row
    // could not be read back: made in the list and in what the desk knows
    // of the row; nothing is written. False when the member is not listed.
    bool TakeStoredChange(int memberId, const std::function<void(CActiveMember&)>& change);
    // The online-member pass's look at the rows: a member whose money
    // another desk changed (his row no longer holds what this desk last
    // knew) gets that change in the list. Money the desk makes (a local
    // user's, or anyone's in local mode) is taken from the row; a center
    // member's balance is the center's, so such a member is returned to be
    // asked about now. Members whose row this desk writes meanwhile are
    // left to the next pass.
    QList<int> FollowStoredMoney();

    // ---- the check thread ----
    void CheckAll();
    void CheckCenterMember(CActiveMember& member, bool roomOwner = false);
    void CheckMember(int cardId, int memberId, CActiveMember& member);
    void CheckRoomOwner(CActiveMember& owner);
    void CheckLocalUser(CActiveMember& member);
    void CheckBrokenCenterUser(CActiveMember& member);
    // Passes finished (for tests and the benchmark).
    int PassCount() const { return m_passes.load(); }

protected:
    void Run() override;

private:
    friend class CMemberDbWorker;
    enum class RowWrite { Save, Insert, Delete };

    CNomiDAL* dal();
    // Queue the member's row write (from the map's record when it runs).
    void SaveRow(int memberId);
    void InsertRow(int memberId);
    // On the worker: the write itself; true when done or nothing to do.
    bool WriteRowNow(RowWrite kind, int memberId);
    // On the worker: a name read; kept and shown unless the member was
    // forgotten since `stamp`.
    void TakeMemberName(int memberId, const QString& name, quint64 stamp);
    // The row write's log line, once for each change of what it shows.
    void LogRowWrite(const CActiveMember& m);
    // A state of a member that the check finds pass after pass (a refund
    // that fails, a row it cannot read) is logged when it begins or changes,
    // not again on every pass; EndLoggedState logs `ended` when the state
    // was logged and ends (nothing when `ended` is empty or it was not).
    enum class LoggedState { Run, RoomRefund, PolicyRead, MoneyRead };
    void LogState(LoggedState what, int memberId, const QString& line);
    void EndLoggedState(LoggedState what, int memberId, const QString& ended);
    void ForgetLoggedStates(int memberId);
    void PauseAfterCenterCheck();
    // Runs `work` on the GUI thread of the link (queued from other threads).
    void RunOnUi(std::function<void()> work) const;
    // The status of the member's terminal in the terminal list; -1 when no
    // terminal carries the member.
    int TerminalStatusOf(int memberId);
    void RefreshTerminalView();
    void RefreshMemberView();
    // The member's terminal in the terminal list takes the balance.
    void ShowBalanceOnTerminal(int memberId, int balance);

    // Whether the member's money is made at the desks (a local user's, or
    // anyone's in local mode): written as this desk's change on top of what
    // the row holds, and taken from the row as another desk changed it.
    // Otherwise (a center member's balance while the center answers) the
    // list's figure is written, and a change of another desk is asked of
    // the center.
    bool IsDeskMoney(const CActiveMember& m);
    // The money of the rows (one member's, or every member's with 0);
    // false when they could not be read.
    bool ReadStoredMoney(int memberId, QHash<int, StoredMoney>& rows);
    // A write of the member's row by this desk: begun (what the desk knew
    // of the row then; none when nothing), and ended with the money it
    // wrote (as the change since `known` when `asChange`, the balance too
    // with `balanceAsChange`), or failed (null).
    std::optional<StoredMoney> BeginRowWrite(int memberId);
    void EndRowWrite(int memberId, const std::optional<StoredMoney>& known, const StoredMoney* written, bool asChange,
                     bool balanceAsChange);
    // Under m_lock: what a write that landed adds to what the desk knows of
    // the row (EndRowWrite's part of it).
    void TakeWrittenLocked(int memberId, const std::optional<StoredMoney>& known, const StoredMoney& written,
                           bool asChange, bool balanceAsChange);

    // A write of a member's money as this desk's change (a sale, a refund,
    // a credit step) is made under the member's turn: in one transaction
    // that locks his row, reads its money, writes the figures (the row's
    // money and this desk's change) and stores a once-only key in the
    // desk's table pendingrowsdone. When its COMMIT went out and no answer
    // came, the write is unsettled: the desk does not know whether its
    // change is in the row, so it neither takes the row's money as another
    // desk's change nor writes the change again until the key is looked up
    // under the member's turn (found: the change is in the row; not found:
    // it is not, and is written). A key whose outcome is known is removed
    // by its exact value.
    struct UnsettledWrite {
        QString key;
        std::optional<StoredMoney> known;
        StoredMoney written;
        bool balanceAsChange = false;
    };
    // How a write's money went in: as the change since what the desk knew
    // (the balance too, or as a figure).
    struct MoneyWrite {
        bool asChange = false;
        bool balanceAsChange = false;
    };
    // The keyed write (the member's row exists, or existed a moment ago);
    // `missing` is set when the locked read finds no row (nothing written).
    // `known` takes an earlier write found landed.
    bool WriteMoneyUnderTurn(const CActiveMember& m, std::optional<StoredMoney>& known, bool balanceFigure,
                             bool* missing, MoneyWrite* how);
    // Whether the list's record changes the money the desks make since
    // `known` (the payment taken, the credit steps appended, and the
    // balance where it is the desks' and not a terminal's figure).
    bool ChangesDeskMoney(const CActiveMember& m, const StoredMoney& known, bool balanceFigure);
    // `base` with what a write that landed added (as EndRowWrite counts it).
    static void AddWritten(StoredMoney& base, const std::optional<StoredMoney>& known, const StoredMoney& written,
                           bool asChange, bool balanceAsChange);
    // An insert of the member's row whose answer was lost, looked for by
    // member and account: `landed` when it is in the table (the desk then
    // knows the row as that insert wrote it). False when it could not be
    // looked for.
    bool SettleInsert(int memberId, const QString& netId, bool* landed);
    // Keeps a failed insert as unsettled when its answer was lost.
    void NoteLostInsert(int memberId, const StoredMoney& written);
    // The row write with the report count of the record (0: its balance is
    // no terminal's figure).
    bool UpdateDbRow(const CActiveMember& member, quint64 report);
    // Drops the member's unsettled write where the row is written or
    // removed whole (an insert, a delete): its key is looked up and
    // removed when found.
    void ForgetUnsettled(int memberId);
    // Removes the keys whose outcome is known (one statement each, by the
    // exact key); those that could not be removed are tried at the next
    // write.
    void RemoveSettledKeys();
    // A balance that is the member's terminal's own figure (its report) is
    // written as that figure, not as a change: two desks given the same
    // report write the same balance. Until written the desk takes no
    // other desk's change of the balance into its list.
    quint64 ReportedBalance(int memberId);
    void EndReportedBalance(int memberId, quint64 report);
    static StoredMoney MoneyOf(const CActiveMember& m);
    // Adds the row's change since `known` to the member (under m_lock).
    static void TakeChange(CActiveMember& m, const StoredMoney& known, const StoredMoney& row, bool balance);
    // Under m_lock: what this desk last knew of each member's row, the
    // writes of it under way, and a count that moves with each of them.
    QHash<int, StoredMoney> m_stored;
    QHash<int, int> m_rowWrites;
    QHash<int, quint64> m_moneyGeneration;
    // Under m_lock: the unsettled writes, the keys to remove, and the
    // members whose balance is a terminal's figure not written yet (a count
    // that moves with each report).
    QHash<int, UnsettledWrite> m_unsettled;
    // Members whose row insert went out without an answer, with the money
    // it wrote: looked for (by member and account) before it is tried again.
    QHash<int, StoredMoney> m_unsettledInserts;
    // Members whose stay the list holds was found closed at an insert.
    QSet<int> m_staysOver;
    QStringList m_settledKeys;
    QHash<int, quint64> m_reportedBalance;
    quint64 m_reports = 0;

    CNomiDAL* m_dal;
    CLocalServer* m_server = nullptr;
    std::atomic<nomi::platform::HWND> m_grid{0};

    // The index of the members by terminal (under m_lock, kept with every
    // change of the map): the terminal id upper-cased -> the members on it
    // in the order they took it; the last one is the terminal's member.
    static QString TermKey(const QString& termId) { return termId.toUpper(); }
    // The terminal's member as the map holds it (under m_lock); null for none.
    const CActiveMember* MemberAt(const QString& termId) const;
    // Changes with every change that moves a member in the map or changes
    // a terminal's member (under m_lock): a record's place in the map and
    // the answer of MemberAt hold while it stays (the map is never shared,
    // see CopyTo, so no other change moves a record). Drawn from one count
    // for all lists, so that a note of one list is never taken by another.
    void NewTermGeneration();
    quint64 m_termGeneration = 0;
    void IndexTerm(int memberId, const QString& termId);
    void UnindexTerm(int memberId, const QString& termId);
    // Inserts or replaces the record in the map and the index.
    void Store(const CActiveMember& record);
    // AddOrUpdate's part under the lock (the name kept, the record stored;
    // with `reportedBalance`, its balance marked as a terminal's figure).
    void StoreRecord(const CActiveMember& member, bool reportedBalance);

    mutable std::recursive_mutex m_lock;
    MemberMap m_members;
    // (Mostly one member a terminal: kept in the hash's own entry.)
    QHash<QString, QVarLengthArray<int, 2>> m_byTerm;
    QList<int> m_changed;
    QList<int> m_enumKeys;
    int m_enumPos = 0;

    std::mutex m_rowLogMutex;
    QHash<int, QPair<int, int>> m_loggedRows; // advancePayment, refNo last logged
    QHash<QPair<int, int>, QString> m_loggedStates; // (state, member) -> the line logged

    QList<PendingBundleNotice> m_pending;
    std::function<quint32()> m_ticks;

    mutable std::mutex m_checkMutex;
    std::shared_ptr<nomi::terminals::IMemberCheckCashier> m_cashier;
    std::shared_ptr<nomi::terminals::IMemberCheckOps> m_ops;
    std::atomic<long long> m_periodMs{30000};
    std::atomic<long long> m_pauseMs{50};
    std::atomic<int> m_passes{0};

    // Set false when the list goes, for the work handed to the GUI thread.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<CMemberDbWorker> m_worker;
};
