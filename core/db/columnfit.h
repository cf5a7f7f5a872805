#pragma once
// Values fitted to the columns they are written to, so that a server in
// strict mode (MariaDB's default, and MySQL's, which also refuses the zero
// date) stores them, without altering what identifies or counts anything:
//
// - a text longer than its column is cut to the column's width (in
//   characters; a column of the TEXT family: its size in bytes) only where
//   it is free text (a name, a description, a reason, a remark, a message,
//   an operator's name), with a line in the database log for every cut;
//   the steps of a credit (activemember.creditProcess) keep their newest
//   steps that fit, whole;
// - a character of free text that the column's character set has no code
//   for (a gbk column, or the server's three-byte utf8: a terminal's
//   message, a name from the center, with an emoji, say) is replaced by
//   '?', with a line in the log: the row is stored, on a strict server as
//   on a lenient one (which would store the '?' without a word);
// - any other value that does not fit (an id, a key, a card number, a
//   terminal id, an amount, a class: a text too long, an integer outside
//   its column's range) is never cut or clamped: the row is refused as its
//   own fault (CNomiDAL::PermanentFailure, with the reason), so the caller
//   keeps and tells it;
// - an empty text or the zero date into a date or time column is NULL;
//   where the column takes no NULL it is the time now (a real value: no
//   zero date is ever written), with a log line;
// - an empty text into a number column is 0.
//
// Anything else (a date that does not exist, a character outside the
// column's character set in a value that is not free text, a key that
// clashes) is left to the server, which refuses the row: that row's own
// fault.
//
// The columns of a table are read from the server's catalogue on first
// need (one statement on the connection given) and kept for the database
// the connection opens. A value the kept columns would cut or refuse has
// them read again first: the administrator may have widened the column
// since (the refusal tells them to), and the row then fits. A value the
// server refuses as too long or out of range makes the desk forget what it
// kept (forgetColumnLayouts): the column was narrowed.
//
// The reason of a refusal (lastError()) is in the desk's language; the
// log has it in the program's words.

#include <QString>
#include <QStringList>

#include "core/db/dalsupport.h"

class CADODatabase;

namespace nomi::core::dal {

// Fits the values of `fields` to the columns of `table` of the connection's
// database. False when a value that is not free text does not fit: the row
// is refused (lastFailure() PermanentFailure, lastError() says which column
// and why, logged under `who`) and `fields` is left as far as it was
// fitted. A table whose columns cannot be read leaves the values as they
// are (the server then judges them).
[[nodiscard]] bool fitToColumns(CADODatabase* db, const QString& table, Fields& fields,
                                const char* who = "fitToColumns");

// The same for a row whose values are bound by position: `values[i]` is
// the value of the column `columns[i].name` (the values of `columns` are
// not read). The columns of each set of names are looked up once for a
// table's layout on each thread.
[[nodiscard]] bool fitToColumns(CADODatabase* db, const char* table, const Fields& columns, SqlParams& values,
                                const char* who);

// The same for a statement whose values are bound by position: `columns`
// names the column of each value of `values` (an empty name: a value that
// is no column's, left as it is).
[[nodiscard]] bool fitToColumns(CADODatabase* db, const QString& table, const QStringList& columns,
                                SqlParams& values, const char* who = "fitToColumns");

// Whether a column of that name holds free text (a name, a description, a
// reason, a remark, a message, an operator's name): the only columns whose
// values may be cut to fit.
bool isFreeTextColumn(const QString& column);

// The first `characters` characters of `text` (a character outside the
// Basic Multilingual Plane counts as one and is never split).
QString cutToCharacters(const QString& text, int characters);

// The column of the last value this thread's fitting refused (table and
// column as the statement names them), while the thread's last error is
// still that refusal: empty once another error or none has followed. The
// cashier is told which column keeps the row out.
struct RefusedColumn {
    QString table;
    QString column;
    bool isEmpty() const { return column.isEmpty(); }
};
RefusedColumn lastRefusedColumn();

// Forgets every table's columns read so far: after the program changed a
// table's layout (the start-up schema update widens columns), or the
// server refused a value that the kept columns let pass.
void forgetColumnLayouts();

}  // namespace nomi::core::dal
