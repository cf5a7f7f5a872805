#pragma once
// Where a text may end a line: never inside a date with its time, an
// account, a number, a time, a file path or an address, nor inside a
// Chinese word.

#include <QList>
#include <QString>

#include <utility>

namespace nomi::ui {

// The runs of `line` a line must not break: a date with its time, and a
// run of letters, digits and the marks inside an account, a number, a time,
// a file path or an address. The (start, end) of each.
QList<std::pair<qsizetype, qsizetype>> UnbreakableSpans(const QString& line);

// The html with its lines free to wrap only between clauses and words: a
// Chinese text after its clause marks (，、。；：！？ and closing brackets),
// before an opening bracket and at a space; any text at its spaces, the runs
// of UnbreakableSpans whole. Invisible joiners and no-break spaces mark the
// rest; tags and entities stay as they are.
QString KeepWordsWhole(const QString& html);

} // namespace nomi::ui
