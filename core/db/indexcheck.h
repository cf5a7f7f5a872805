#pragma once
// Whether the café's own tables have the indexes that the desk's locks,
// once-only checks and hand-over reads rely on.
//
// Before a credit, an opening, a card return or a sale is written, the desk
// counts the rows of the same key (`select count(*) from credited where
// ... memberId = ? and creditDate = ?`); a credit first locks its member's
// online row (`activemember ... for update`), a card return deletes the
// member's `lastuser` rows; the hand-over sums the cashier's sales since
// the duty's start. The tables are the café's, made before the desk ran,
// and whether they have indexes on those columns is not known. Without
// one, a count reads the whole table (after a few years, seconds per
// credit, close to the desk's statement bound), and a lock or a delete
// locks every row of the table, so that the café's other desks wait
// behind it.
//
// The desk does not change the café's tables for it: it reads what indexes
// there are, once at start-up, and tells the administrator in the log which
// are missing, with the statement that makes each and what the café meets
// without it.

#include <QString>
#include <QStringList>

class CNomiDAL;

namespace nomi::core {

// One need: an index on `table` whose first column is one of `columns`
// serves `use`; `create` makes one (on the first of the columns), and
// `without` says what the café meets while there is none.
struct IndexNeed {
    QString table;
    QStringList columns;
    QString use;
    QString create;
    QString without;
};

// What the desk's checks need of the café's tables.
QList<IndexNeed> CafeIndexNeeds();

// The needs that no index of the database meets. False when the indexes
// could not be read (missing then empty; the error kept for
// CNomiDAL::LastError).
[[nodiscard]] bool FindMissingIndexes(CNomiDAL& dal, QList<IndexNeed>& missing);

// Reads them on the DAL's pool (one statement, within its bound) and writes
// one log line: which needs are missing, each with the statement that
// makes its index and what the café meets without it, or that they could
// not be read. Nothing when every need is met. Changes nothing in the
// database.
void LogMissingCafeIndexes(CNomiDAL& dal);

// How the server compares table names: a server with
// lower_case_table_names = 0 (MySQL's default on Linux) finds a table only
// by its exact name. The desk names every table in lower case, as a café's
// database that began on a Windows server stores them; on such a server a
// table named otherwise is not found.
struct TableNameCase {
    bool caseSensitive = false;
    // The database's tables whose names are not all lower case.
    QStringList notLowerCase;
};

// Reads it on the DAL's pool (one statement, within its bound). False when
// it could not be read (the error kept for CNomiDAL::LastError).
[[nodiscard]] bool ReadTableNameCase(CNomiDAL& dal, TableNameCase& found);

// Once at start-up: on a case-sensitive server, one log line saying that
// the café's tables must be named in lower case (and which are not).
// Nothing on a server that compares names in lower case, nor when it could
// not be read (the index check's line just before says so).
void LogTableNameCase(CNomiDAL& dal);

} // namespace nomi::core
