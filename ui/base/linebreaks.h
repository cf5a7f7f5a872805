#pragma once
// Where a text may end a line: never inside a date with its time, an
// account, a number, a time, a file path, an address or a short phrase in
// brackets, nor inside a Chinese word. Every label of the desk that wraps
// (balloons, message boxes, the wrapped notes of windows) wraps by this
// one rule.

#include <QList>
#include <QString>

#include <utility>

class QFont;
class QLabel;

namespace nomi::ui {

// The runs of `line` a line must not break: a date with its time; a run of
// letters, digits and the marks inside an account, a number, a time, a file
// path or an address (never beginning with a point or a colon); a phrase in brackets of at most kKeptPhraseLength
// characters ("（中心拒绝，状态 5）"). The (start, end) of each, in order,
// overlapping runs made one.
QList<std::pair<qsizetype, qsizetype>> UnbreakableSpans(const QString& line);

// The longest phrase in brackets kept on one line (a longer one is a
// sentence of its own and wraps at its words).
inline constexpr qsizetype kKeptPhraseLength = 40;

// The html with its lines free to wrap only between clauses and words: a
// Chinese text after its clause marks (，、。；：！？ and closing brackets),
// before an opening bracket and at a space; any text at its spaces and
// before a path that begins with a folder's separator, the runs of
// UnbreakableSpans whole. Invisible joiners and no-break spaces mark the
// rest; tags and entities stay as they are.
QString KeepWordsWhole(const QString& html);

// The same for a plain text ("&" and "<" are characters like any other).
QString KeepPlainWordsWhole(const QString& text);

// The plain text marked as KeepPlainWordsWhole marks it for lines `width`
// px wide in `font`, but a Chinese clause wider than such a line free to
// break between its characters (its dates, accounts, numbers and paths
// still whole): the other clauses stay whole.
QString KeepPlainWordsWhole(const QString& text, const QFont& font, qreal width);

// The plain text (marked or not) wrapped at `width` in `font` with no
// paragraph ending in a lone line: a line of punctuation alone, of one
// Chinese character or of one short word ("checking.") takes the word
// before it down with it, where the line before keeps words of its own and
// the paragraph keeps its number of lines. The break is a mark of the rule
// (WithoutLineMarks takes it out again).
QString TakeDownLoneLastWords(const QString& text, const QFont& font, qreal width);

// The text broken into lines of at most `width` px in `font` where the rule
// breaks them (KeepPlainWordsWhole, TakeDownLoneLastWords), each line plain
// and trimmed, joined by "\n": for a widget that takes its lines as given.
QString WrappedLines(const QString& text, const QFont& font, qreal width);

// The lines of a text for a box of the toolkit's own that wraps its label
// itself (where Chinese breaks between any two characters): a text with
// Chinese broken after its full-width clause marks only, as many clauses a
// line as fit in kMessageBoxLineWidth (narrower than such a box's lines, so
// that it breaks none of them again; only a clause wider than that is the
// box's to wrap); a text without Chinese as it is (the box breaks it at its
// spaces). Nothing but "\n" is added: the words stay searchable.
inline constexpr int kMessageBoxLineWidth = 420;
QString WrappedForMessageBox(const QString& text, const QFont& font);

// The marked text as plain text broken into the lines it takes at `width`
// px in `font`, each break a line break of the rule's own (no invisible
// marks left): a label shows it as those lines, its words read as they
// are, and WithoutLineMarks gives the text back.
QString LinesOfTheRule(const QString& marked, const QFont& font, qreal width);

// The longest word a last line may not hold alone.
inline constexpr int kLoneWordLength = 12;

// Whether a paragraph's last line, as drawn, stands alone: punctuation
// alone, one Chinese character (with its punctuation), or one word of at
// most kLoneWordLength letters.
bool IsLoneLastLine(const QString& line);

// The html, or the plain text, with only the runs of UnbreakableSpans kept
// whole, Chinese free to break between any two characters: for a Chinese
// clause wider than any line can be.
QString KeepRunsWhole(const QString& html);
QString KeepPlainRunsWhole(const QString& text);

// A text marked by KeepWordsWhole or KeepPlainWordsWhole with its paths free
// to break again after each folder's separator: for a path wider than any
// line can be.
QString FreePathSeparators(const QString& marked);

// Shows the plain text in a label that wraps (word wrap set), by the rule
// above. GetWindowText gives the text back as it was.
void SetWrappedText(QLabel* label, const QString& text);

// A word-wrapped plain-text label's text wrapped by the rule at the label's
// width: no Chinese word split (a clause wider than the label breaks
// between its characters), dates, accounts, amounts and paths whole, no
// lone last line (TakeDownLoneLastWords). A text marked already keeps its
// marks. For a label whose text is written after its window's fitting
// (fitControlTexts does it for the others). GetWindowText gives the words
// back.
void WrapByTheRule(QLabel* label);

// The marked text as it was: without the joiners and the rule's own line
// breaks, its no-break spaces plain spaces again (what a label marked so
// says, as words).
QString WithoutLineMarks(const QString& marked);

// Whether the text carries marks of the rule (it was marked already).
bool HasLineMarks(const QString& text);

} // namespace nomi::ui
