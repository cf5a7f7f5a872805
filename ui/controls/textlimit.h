#pragma once
// Edits whose text is stored in a database column of limited width keep
// the text within that width while it is typed, pasted or set, so that the
// database never refuses the row for its length. The width counts
// characters (code points), as a column of a Unicode table counts them.
//
//     limitText(m_remark, 250);     // varchar(250)
//
// What is already in the edit is never given up for what comes: typing
// into a full edit is refused, and a paste takes only as much of itself as
// there is room for.

#include <QString>

class QLineEdit;
class QTextEdit;

namespace nomi::ui {

// The longest start of the text of at most `limit` characters; a surrogate
// pair is never split.
QString fitText(const QString& text, int limit);

// The text an edit keeps when its text changed from `before` to `after`
// with the cursor (after the change) at `cursor`: the change is taken as
// the text inserted just before the cursor (replacing what it took out of
// `before`), and of that insertion only as many characters as fit within
// `limit` are kept. `cursorAfter` gets the place after what was kept.
QString fitEdit(const QString& before, const QString& after, int cursor, int limit, int* cursorAfter);

// Keeps the edit's text within `limit` characters whenever it changes; a
// text longer already when the limit is set keeps its start.
void limitText(QLineEdit* edit, int limit);
void limitText(QTextEdit* edit, int limit);

} // namespace nomi::ui
