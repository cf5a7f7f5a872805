#pragma once
// Whether the café's own tables have the indexes that the desk's once-only
// checks and hand-over reads need.
//
// Before a credit, an opening, a card return or a sale is written, the desk
// counts the rows of the same key (`select count(*) from credited where
// ... memberId = ? and creditDate = ?`); the hand-over sums the cashier's
// sales since the duty's start. The tables are the café's, made before the
// desk ran, and whether they have indexes on those columns is not known.
// Without one, each such statement reads the whole table: after a few years,
// seconds per credit, close to the desk's statement bound.
//
// The desk does not change the café's tables for it: it reads what indexes
// there are, once at start-up, and tells the administrator in the log which
// are missing.

#include <QString>
#include <QStringList>

class CNomiDAL;

namespace nomi::core {

// One need: an index on `table` whose first column is one of `columns`
// serves `use`.
struct IndexNeed {
    QString table;
    QStringList columns;
    QString use;
};

// What the desk's checks need of the café's tables.
QList<IndexNeed> CafeIndexNeeds();

// The needs that no index of the database meets. False when the indexes
// could not be read (missing then empty; the error kept for
// CNomiDAL::LastError).
[[nodiscard]] bool FindMissingIndexes(CNomiDAL& dal, QList<IndexNeed>& missing);

// Reads them on the DAL's pool (one statement, within its bound) and writes
// one log line: which needs are missing, or that they could not be read.
// Nothing when every need is met. Changes nothing in the database.
void LogMissingCafeIndexes(CNomiDAL& dal);

} // namespace nomi::core
