#pragma once
// CUpdateDBThread: brings Nomi's own tables in the café database up to the
// layout this version needs. Start-up starts it and waits for it before it
// loads the settings; nothing else uses the database meanwhile.
//
// It creates Nomi's tables when they are missing, adds columns that older
// databases lack, widens two columns and clears stale online-member rows.
// Every step stands alone: a failing statement is logged and the next runs.
// A second run changes nothing but the clean-ups: a column already of its
// wider type is left alone (widening it again rebuilds the whole table).
//
// It runs on connections of its own (DALs made from the program's with
// NewLongReadDAL): its reads and its clean-ups with the program's statement
// bound, and its ALTERs and CREATEs on another, opened when the first is
// due, with a bound that suits an ALTER of a big table (kStatementSeconds;
// the server ends a statement past it too): the first start after an
// upgrade may rebuild a table for minutes. A clean-up that meets another
// session's lock thus fails within the normal bound. Neither such a wait
// nor a failure of it tells the program's DAL anything: its state stays
// its own, so that the desk never takes the database for away because of
// the update. Stop (the cashier's "start now") ends it early.
//
// The café's other programs (other desks, the billing server) share its
// base tables, and the other desks write Nomi's own tables all day (a
// check-out row at every check-out). Every ALTER waits kSharedTableLockWait
// at most for its table's lock: a session with an open transaction on the
// table (a desk whose link died inside a check-out holds one until the
// server ends its session) would otherwise hold it up to its long bound,
// and every other session's reads and writes of the table would queue
// behind the waiting ALTER. A table it cannot have within its wait is left
// alone for this start (its other changes too) and changed at the next;
// an index the desk's locks need (kOwnIndexes) is handed to the program's
// DAL, which tries it again during this run (CNomiDAL::RetryLeftChange).
//
// What it could not do (a change refused, a table in use, a statement that
// failed) is named in one line of the log when it ends.
//
// A database user without the ALTER or CREATE right: what the update could
// not add, and why, is said once in the log (RefusedChanges), and the desk
// works without it: the writes that use one of Nomi's own columns on the
// café's base tables leave it out where the database lacks it
// (nomi::core::dal::ownColumnsOf).

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/toolkit/thread.h"

class CADODatabase;
class CADODBConnInfo;
class CNomiDAL;

namespace nomi::core::dal {

// Nomi's own columns on the café's base tables that a write uses where the
// database has them (the start-up update adds them; a user without the
// ALTER right leaves them out).
struct OwnColumns {
    // member.changedAt: the clock guard of CNomiDAL::SaveMember.
    bool memberChangedAt = true;
    // shortmessage.MsgKey: the once-only key of CNomiDAL::AddClientShortMsg.
    bool shortMessageKey = true;
    // shiftcash.LocalDeposit and LocalCostExpense: the cash of the shift's
    // local registrations in figures of its own (CNomiDAL::AddShiftCash).
    bool shiftCashLocal = true;
};

// What the database of `db` has: read from the catalogue once per data
// source (one statement) and kept until forgetOwnColumns (the start-up
// update calls it when it ends). A catalogue that cannot be read counts
// both as there, and is asked again next time: the statement then says.
OwnColumns ownColumnsOf(CADODatabase* db);
void forgetOwnColumns();

// The local ports of this process's TCP connections (read from /proc): the
// client ports the database server shows for the desk's own sessions.
QSet<int> ownClientPorts();

}  // namespace nomi::core::dal

class CUpdateDBThread : public CThread {
public:
    // `dal` null: the program's CNomiDAL. `databaseName`: the database whose
    // tables are listed.
    explicit CUpdateDBThread(CNomiDAL* dal = nullptr, const QString& databaseName = QStringLiteral("NETBAR"));
    ~CUpdateDBThread() override;

    // The bound of each of its statements.
    static constexpr std::chrono::seconds kStatementSeconds{1800};
    // Another bound (tests); before Start.
    void SetStatementBound(std::chrono::seconds bound) { m_statementBound = bound; }

    // How long an ALTER waits for its table's lock: below the lock wait of
    // another desk's statements (its bound less two seconds, three by
    // default), so that a write queued behind the waiting ALTER still
    // lands.
    static constexpr std::chrono::seconds kSharedTableLockWait{2};
    // Another lock wait (tests); before Start.
    void SetTableLockWait(std::chrono::seconds wait) { m_tableLockWait = wait; }

    // Ends the update early, from any thread, and returns at once: the
    // statement under way is ended on the server (an ALTER is rolled back,
    // its table left as it was) and its connections are cut, on threads of
    // their own (on a server that does not answer that takes the side
    // connection's bound), and nothing more runs. The update has ended once
    // they are done. What it had not done yet is done at the next start.
    void Stop();
    bool WasStopped() const { return m_stopping.load(); }

    // What the update could not add because the database user lacks the
    // right ("member.changedAt", "table memberupgrade", ...), after Run.
    QStringList RefusedChanges() const;
    // Every change it could not make for another reason (the table in use
    // by another session, a statement that failed), named as in the log
    // ("member.name as varchar(100)"), after Run. A stopped update names
    // only what failed before the stop.
    QStringList UndoneChanges() const;

    bool TableExists(const QString& table);
    bool ColumnExists(const QString& table, const QString& column);
    bool ExecuteSQL(const QString& sql);
    void UpdateSchema();
    // The marks of the local-mode uploads (and a transactional LocalConsume).
    void UpdateLocalModeSchema();

protected:
    void Run() override;

private:
    CNomiDAL* m_dal;
    QString m_databaseName;
    std::chrono::seconds m_statementBound = kStatementSeconds;
    std::chrono::seconds m_tableLockWait = kSharedTableLockWait;
    // Reads and clean-ups (the program's bound).
    CADODBConnInfo* m_connInfo = nullptr;
    // ALTERs and CREATEs (the long bound), made when the first is due.
    std::shared_ptr<CNomiDAL> m_longDal;
    CADODBConnInfo* m_longConnInfo = nullptr;
    bool m_longConnFailed = false;
    // The connections Stop cuts (guarded: Stop comes from another thread).
    mutable std::mutex m_connMutex;
    std::vector<std::shared_ptr<CNomiDAL>> m_dals;
    // Stop's threads that end the statements and cut the connections, one
    // per DAL; joined when Run ends (or by the destructor).
    std::vector<std::thread> m_enders;
    std::atomic<bool> m_stopping{false};
    QStringList m_refused;
    QString m_refusedReason;
    // What could not be done otherwise, with why ("what", "why").
    QList<QPair<QString, QString>> m_undone;
    // The tables found in use this run (lower case): their other changes
    // wait for the next start.
    QSet<QString> m_busyTables;
    // Runs an ALTER or CREATE of `table` on the long connection; a refusal
    // for want of a right is kept as `what` (RefusedChanges), any other
    // failure too (UndoneChanges). Its table's lock is waited for
    // m_tableLockWait at most; `retryInThisRun`: a change left for that
    // goes to the program's DAL, which tries it again later in this run.
    bool executeChange(const QString& sql, const QString& what, const QString& table, bool retryInThisRun = false);
    void noteUndone(const QString& what, const QString& why);
    void noteDal(const std::shared_ptr<CNomiDAL>& dal);
    // Ends the statement of `dal` and cuts its connection on a thread of
    // its own (m_connMutex held).
    void endOffThisThread(const std::shared_ptr<CNomiDAL>& dal);
    void joinEnders();
    // The tables and columns of the database ("table" and "table.column",
    // lower case), read in one go when UpdateSchema starts and kept up to
    // date by its own statements, so that its many questions do not each
    // cost a round trip at start-up; unset outside it (or when the read
    // failed), where every question asks the database.
    struct Layout {
        QSet<QString> tables;
        QSet<QString> columns;
        // "table" -> engine; "table.column" -> its type, with " not null"
        // where it takes no nulls.
        QHash<QString, QString> engines;
        QHash<QString, QString> columnTypes;
        // "table.column" of the first column of each index.
        QSet<QString> leadingIndexColumns;
    };
    std::optional<Layout> m_layout;
    bool readLayout();
    // ExecuteSQL for an added table or column: the layout learns it.
    void executeAdding(const QString& sql, const QString& table, const QString& column = QString());
    // The one line of what the update could not do.
    void reportUndone();
    // Runs `sql` (a "modify" to a nullable column of `type`) unless the
    // column is missing or already is of that type.
    void widenColumn(const QString& table, const QString& column, const QString& type, const QString& sql);
    // member.name to varchar(100): in place where the server can without
    // holding other sessions' writes; otherwise by a copy of the table:
    // at once where the table is empty, else only while no other session
    // (another desk, another program of the café) is on the database (else
    // left for a later start), the copy and its time logged. A database
    // user that sees its own sessions alone cannot tell: the copy is left
    // to the café's administrator, the statement logged.
    void widenMemberName();
    // Runs a change of `member` on the long connection without noting its
    // failure (`error`: the server's number); its lock waited for as a
    // shared table's.
    // The update's connection with the long bound, opened at its first use
    // (once: a failed open is not tried again in this run).
    bool openLongConnection();
    bool tryChange(const QString& sql, int& error);
    // The sessions on this database, of any user, that are not this desk's
    // own (a session over the server's local socket counts as the desk's
    // own when the desk's too comes over it: they cannot be told apart).
    // A database user without the PROCESS right sees its own sessions
    // alone: only those are counted then (m_sessionsOfOwnUserOnly). False
    // when they could not be counted.
    bool countOtherDeskSessions(int& others);
    bool m_sessionsOfOwnUserOnly = false;
};
