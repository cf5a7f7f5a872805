#pragma once
// Values fitted to the columns they are written to, so that a server in
// strict mode (the default of MariaDB: a value that does not fit is an
// error, not a warning) stores what a lax one stores:
//
// - a text longer than its text column is cut to the column's width in
//   characters (a text column of the TEXT family: to its size in bytes);
// - an empty text into a date or time column is NULL (the zero date where
//   the column takes no NULL), into an integer column 0;
// - an integer outside its integer column's range is the nearest end of
//   the range.
//
// Anything else (a date that does not exist, a character outside the
// column's character set, a key that clashes) is left to the server, which
// refuses the row: that row's own fault.
//
// The columns of a table are read from the server's catalogue on first
// need (one statement on the connection given) and kept for the database
// the connection opens. A value is cut at most once per column with a line
// in the database log.

#include <QString>
#include <QStringList>

#include "core/db/dalsupport.h"

class CADODatabase;

namespace nomi::core::dal {

// Fits the values of `fields` to the columns of `table` of the connection's
// database. A table whose columns cannot be read leaves the values as
// they are (the server then judges them).
void fitToColumns(CADODatabase* db, const QString& table, Fields& fields);

// The same for a statement whose values are bound by position: `columns`
// names the column of each value of `values` (an empty name: a value that
// is no column's, left as it is).
void fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns, SqlParams& values);

// The first `characters` characters of `text` (a character outside the
// Basic Multilingual Plane counts as one and is never split).
QString cutToCharacters(const QString& text, int characters);

// Forgets every table's columns read so far: after the program changed a
// table's layout (the start-up schema update widens columns).
void forgetColumnLayouts();

}  // namespace nomi::core::dal
