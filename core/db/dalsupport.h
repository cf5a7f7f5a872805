#pragma once
// Helpers of the CNomiDAL table operations: a pooled connection that goes
// back to the pool on every path, rows written from a list of named values,
// and the statement lines of the log.

#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/db/adoconnpool.h"
#include "platform/db/adorecordset.h"
#include "platform/db/sqlvalues.h"

class CNomiDAL;
class CSystemConfigItem;
struct CReturnedInfo;

namespace nomi::core::dal {

// The condition (on table cardopen) of a local registration's opening row:
// one the center never numbered (no refNo of its answer, no serial number
// of a request). Its member id is the local one until the upload of the
// user's consumption renumbers it with the member row.
inline constexpr char kLocalOpening[] = "(coalesce(cardopen.refNo, 0) = 0 and coalesce(cardopen.serialNo, 0) = 0)";

// The database error of the last failed operation on this thread ("no
// database connection" when none could be had); what the cashier is shown.
QString lastError();

// What kind of failure that error is (see CNomiDAL::Failure).
int lastFailure();

// The server's error number of that error; 0 when it has none.
int lastErrorNumber();

// Forgets the last error of this thread, so that an operation that fails
// without a database error reads as one without a reason.
void clearLastError();
// Whether the last failure was a write whose answer was lost (the link
// went or the deadline passed after it was sent): a COMMIT, or a single
// statement outside a transaction. Its work may be stored: "not known
// yet", never a plain failure.
bool lastOutcomeUnknown();

// This thread's last error as a whole, and giving it back: an operation
// whose later statement (a re-read that could not tell) would replace the
// error that decides how it ended keeps that error so.
struct LastErrorState {
    QString error;
    int failure = 0;
    int errorNumber = 0;
    bool outcomeUnknown = false;
};
LastErrorState lastErrorState();
void restoreLastError(const LastErrorState& state);

// Keeps the connection's error of a failed statement as this thread's last
// error, for a read that returns false for no row too (CheckedRead).
void noteReadError(CADODatabase* db);

// An operation that refuses its own input (a row it must not write): logs
// "<who> - <reason>" and keeps the reason as a permanent failure.
void refuse(const char* who, const QString& reason);

// The kind of failure of a database error: its SQLSTATE, the server's error
// number and whether the connection was still open after it.
int classifyFailure(const QString& sqlState, int errorNumber, bool connectionOpen);

// The kind of outage of a connect that failed: MisSet when the server (or
// the driver) refused it for how the desk is set up (a wrong user or
// password, no right on the database, a database or host that does not
// exist), Unreachable otherwise (no answer, refused, too many
// connections).
int classifyConnectFailure(const QString& sqlState, int errorNumber);

// Runs one operation of the DAL. When it failed because the link to the
// server was lost before any of its statements had run, the connection is
// opened anew and the operation runs once more: after a restart of the
// server, the first statement on a connection opened before it finds the
// link gone. (An operation whose commit landed but whose answer was lost is
// not run again by this; the once-only keys of the kept rows cover that.
// Nor is one whose single write went out without an answer: it is "not
// known yet", lastOutcomeUnknown, and checked by its key before any second
// try.)
//
// Running once more is safe only because every operation wrapped in this
// starts with a read (the count of a once-only key, the select of the row
// it edits), runs its writes in one transaction, or is one write that
// leaves the same row when it runs twice (the member row's insert or
// update by its key): whether or not its first statement reached the
// server before the link went, a read changed nothing, a transaction
// whose link went is rolled back by the server, and the write twice is
// the write once. Any other operation whose first statement writes must
// not be wrapped. A link lost after a statement ran is never run again
// here.
//
// A deadlock (1213) the server chose one of its statements for runs it once
// more too: the server has rolled the whole transaction back (or the one
// statement that ran alone), so nothing of it is stored. A second deadlock
// is logged and kept as the operation's error, told as a deadlock.
//
// Both runs are one action (ActionScope): the second takes its connection
// within the deadline of the first.
//
// A single write whose answer was lost is run once more only by an
// operation that checks it by its key first (`checkedByKey`: its insert
// finds the row of its key stored, or it reads it first), never blindly.
bool runOnceMoreIfLinkLost(const std::function<bool()>& operation, bool checkedByKey = false);

// One open connection of the pool (GetDBConnInfo with force), released
// when the object goes or release() is called. Declare it before the record
// sets that use it, so that they close first. Without one the failure kept
// for lastError() says why: the server's reason of a MisSet outage, or "no
// database connection" (Unreachable during an outage, TransientFailure
// when every connection stayed in use).
class PooledConnection {
public:
    explicit PooledConnection(CNomiDAL& dal);
    ~PooledConnection() { release(); }
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    explicit operator bool() const { return m_info != nullptr; }
    CADODatabase* db() { return m_info->GetConn(); }
    void release();

private:
    CNomiDAL* m_dal;
    CADODBConnInfo* m_info = nullptr;
    unsigned m_statementsAtTake = 0;
};

// A transaction on a held connection: begun by the constructor, rolled
// back by the destructor unless commit() succeeded. Statements that must
// land together (a member's row and its history row) run between the two.
//
//     Transaction tx(conn.db(), "CNomiDAL::AddCredited");
//     if (!tx || !execute(...) || !insertRow(...) || !tx.commit()) return false;
class Transaction {
public:
    Transaction(CADODatabase* db, const char* who);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when the transaction could not be begun.
    explicit operator bool() const { return m_active; }
    // True when everything since the constructor is stored; logs
    // "<who> - <error>" otherwise (the work is then rolled back).
    bool commit();

private:
    CADODatabase* m_db;
    const char* m_who;
    bool m_active = false;
};

// A column name and its value: int or text (anything else is stored as its
// text).
struct Field {
    const char* name;
    QVariant value;
};
using Fields = std::vector<Field>;

// The value of the named field; none (NULL) when it is not among them.
QVariant fieldValue(const Fields& fields, const char* name);

// Sets the columns of the row begun with AddNew or Edit.
void setFields(CADORecordset& rs, const Fields& fields);

// INSERT of one row with every value bound. With a log tag the statement
// is logged under the SQL option first. On failure logs
// "<who> - <database error>" and gives false.
bool insertRow(CADODatabase* db, const char* table, const Fields& fields, const char* who,
               const char* logTag = nullptr);
// The same on a pooled connection of the DAL (false when none can be had).
bool insertRow(CNomiDAL& dal, const char* table, const Fields& fields, const char* who,
               const char* logTag = nullptr);

// INSERT of one row, or, when it clashes with a row of the table's primary
// or a unique key, UPDATE of that row's other columns (the first field is
// the key and is not set again), in one statement with every value bound.
// On failure logs "<who> - <database error>" and gives false.
//
// With `updateWhen`, a condition on the stored row and the new values
// (values(column)), each column of a clashing row is set only where it
// holds; MariaDB sets the columns from left to right, each assignment
// seeing those set before it, so a condition on a column is safe only when
// that column comes last in `fields`. With `keepStored` a clashing row is
// left as it is (the row is only added when missing).
//
// With `stampColumn`, one more column comes after every field: its value is
// the SQL expression `stampValue` (with `stampParams` bound), set on a
// clashing row under `updateWhen` as the others, last, so that every
// column's condition still sees the stored stamp.
struct UpsertRule {
    QString updateWhen;
    bool keepStored = false;
    const char* stampColumn = nullptr;
    QString stampValue;
    SqlParams stampParams;
};
bool insertOrUpdateRow(CADODatabase* db, const char* table, const Fields& fields, const char* who,
                       const UpsertRule& rule = {});

// Inside the caller's transaction: the row, unless `countSql` with `key`
// counts one stored already (a pending row written again). False when the
// count or the insert failed.
bool insertRowUnlessStored(CADODatabase* db, const QString& countSql, const SqlParams& key, const char* table,
                           const Fields& fields, const char* who);

// Runs a query and hands each of its rows, in order, to `row`. False when
// the query did not run (its error then kept for lastError()); true
// otherwise, also for no rows.
using RowReader = std::function<void(const CADORecordset&)>;
bool readRows(CADODatabase* db, const QString& sql, const SqlParams& params, const RowReader& row);
// The same on a pooled connection of the DAL (false when none can be had).
bool readRows(CNomiDAL& dal, const QString& sql, const SqlParams& params, const RowReader& row);

// One int read by a query: 0 without a row. False when the query did not
// run or its value could not be read; the database error is then kept for
// lastError().
bool readInt(CADODatabase* db, const QString& sql, const SqlParams& params, int& value);

// Inside the caller's transaction: the lock that puts two writes of one
// member's money or check-out (two desks, or a try again after a lost
// answer) in turn, held until the transaction ends. The member's online row
// (`activemember`), which a credit changes anyway; a member without one (a
// credit settled after the check-out) has its `member` row locked by its
// primary key instead, which no work of another member touches. Both are
// row locks of the member alone where the tables have their indexes (the
// start-up's index check names a missing one); a row lock, unlike a named
// lock of the server, ends with the transaction on every path, the
// connection's loss included, and needs no right of its own. Reads after
// it that are plain (not locking) see what an earlier turn stored: a
// transaction's view of the data begins at its first plain read.
bool takeMemberTurn(CADODatabase* db, int memberId);

// The columns of a returned row (a card return), in the order they are
// written.
Fields returnedFields(const CReturnedInfo& info);

// How many returned rows hold the refund's once-only key: the center's work
// (café, refNo, serial number, member, time) and the cash register that
// wrote it, compared as the row is stored (fitted to the columns: an empty
// time is NULL). `fields` are the refund's columns fitted so, for the
// caller's insert. False when the count did not run or a value does not
// fit its column (the error kept for lastError()).
bool countStoredReturned(CADODatabase* db, const CReturnedInfo& info, const char* who, Fields& fields, int& count);

// Copies the columns of a systemconfig row, each only when it can be read.
void readSystemConfigRow(const CADORecordset& rs, CSystemConfigItem& item);

// Opens the rows of a key; edits the first or appends one with the key
// fields; sets the fields and stores. `opened` tells whether the query ran.
bool saveRow(CADODatabase* db, const QString& select, const SqlParams& key, const Fields& keyFields,
             const Fields& fields, const char* who, bool* opened = nullptr);

// Runs a statement on a held connection; logs "<who> - <error>" on failure.
bool execute(CADODatabase* db, const QString& sql, const SqlParams& params, const char* who);

// The "<tag>:<statement>" line under the SQL log option.
void logSql(const char* tag, const QString& sql);

}  // namespace nomi::core::dal
