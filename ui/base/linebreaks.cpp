#include "ui/base/linebreaks.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace nomi::ui {

namespace {

// No line break on either side of it, and nothing drawn.
constexpr QChar kWordJoiner(0x2060);
constexpr QChar kNoBreakSpace(0x00A0);
// A line may break here, and nothing is drawn.
constexpr QChar kBreakHere(0x200B);
// An entity of the html, as one character of the text.
constexpr QChar kEntity(0xFFFC);
// A line break of the rule's own (a last word taken down to the next line),
// not of the text.
constexpr QChar kLineBreak(0x2028);

bool isHan(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
           (u >= 0xF900 && u <= 0xFAFF);
}

// A clause of Chinese may end after these, and begin before the others.
bool endsClause(QChar c)
{
    return QStringView(u"，、。；：！？）》」』】…,;:!?)").contains(c);
}
bool opensClause(QChar c)
{
    return QStringView(u"（《「『【(").contains(c);
}

// The pieces of a run of text between tags: its characters, an entity
// ("&amp;") as one piece.
QStringList piecesOf(const QString& text)
{
    static const QRegularExpression entity(QStringLiteral(R"(^&(?:#\d+|#x[0-9A-Fa-f]+|[A-Za-z]+);)"));
    QStringList pieces;
    for (qsizetype i = 0; i < text.size();) {
        const QRegularExpressionMatch m =
            text.at(i) == u'&' ? entity.match(text, i, QRegularExpression::NormalMatch,
                                              QRegularExpression::AnchorAtOffsetMatchOption)
                               : QRegularExpressionMatch();
        const qsizetype length = m.hasMatch() ? m.capturedLength() : 1;
        pieces << text.mid(i, length);
        i += length;
    }
    return pieces;
}

// A letter or digit of the Latin script: no line breaks between two of them
// anyway.
bool isLatinAlnum(QChar c)
{
    return c.unicode() < 0x80 && c.isLetterOrNumber();
}

// The characters of the pieces, an entity as one.
QString charsOf(const QStringList& pieces)
{
    QString chars;
    for (const QString& piece : pieces)
        chars += piece.size() == 1 ? piece.at(0) : kEntity;
    return chars;
}

// The span of UnbreakableSpans each character is in (-1: none).
QList<int> spanIndexOf(const QString& chars)
{
    QList<int> spanOf(chars.size(), -1);
    const auto spans = UnbreakableSpans(chars);
    for (int s = 0; s < spans.size(); ++s)
        for (qsizetype i = spans[s].first; i < spans[s].second; ++i)
            spanOf[i] = s;
    return spanOf;
}

// Whether the rule joins the Chinese at i - 1 and i (a word's inside).
bool joinsChinese(const QString& chars, qsizetype i)
{
    const QChar a = chars[i - 1], b = chars[i];
    return (isHan(a) || isHan(b)) && !a.isSpace() && !b.isSpace() && a != kEntity && b != kEntity && !endsClause(a) &&
           !opensClause(b);
}

// `freed`: the characters whose Chinese may break before them all the same
// (empty: none).
QString keepTextWhole(const QStringList& pieces, bool chineseWords, const QList<bool>& freed = {})
{
    const QString chars = charsOf(pieces);
    const QList<int> spanOf = spanIndexOf(chars);
    QString out;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const bool inSpan = i > 0 && spanOf[i] >= 0 && spanOf[i] == spanOf[i - 1];
        if (inSpan && chars[i] == u' ') {
            out += kNoBreakSpace; // the space between a date and its time
            continue;
        }
        // A path may begin a line after the word before it ("另存于/tmp/…"),
        // which the separator it begins with would otherwise forbid.
        const bool pathStarts = i > 0 && spanOf[i] >= 0 && !inSpan && (chars[i] == u'/' || chars[i] == u'\\') &&
                                !chars[i - 1].isSpace();
        if (pathStarts) {
            out += kBreakHere;
        } else if (i > 0) {
            const QChar a = chars[i - 1], b = chars[i];
            // Inside a kept run every place is joined where a line could
            // break (Chinese inside a phrase in brackets too).
            const bool free = !freed.isEmpty() && freed[i];
            const bool joined = inSpan ? !(isLatinAlnum(a) && isLatinAlnum(b))
                                       : chineseWords && !free && joinsChinese(chars, i);
            if (joined)
                out += kWordJoiner;
        }
        out += pieces[i];
    }
    return out;
}

} // namespace

QList<std::pair<qsizetype, qsizetype>> UnbreakableSpans(const QString& line)
{
    static const QRegularExpression spans(QStringLiteral(
        R"(\d{4}-\d{1,2}-\d{1,2}(?: \d{1,2}:\d{2}(?::\d{2})?)?|[A-Za-z0-9_%@#+\-/\\][A-Za-z0-9_%@#+\-.:/\\]*)"));
    // A short phrase in brackets, the brackets with it (none inside it).
    static const QRegularExpression phrases(
        QStringLiteral(R"([（(][^（）()\n]{0,%1}[）)])").arg(kKeptPhraseLength - 2));
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const QRegularExpression* re : {&spans, &phrases}) {
        for (auto it = re->globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            found.append({m.capturedStart(), m.capturedEnd()});
        }
    }
    // In order, a run that overlaps another one with it.
    std::sort(found.begin(), found.end());
    QList<std::pair<qsizetype, qsizetype>> merged;
    for (const auto& span : std::as_const(found)) {
        if (!merged.isEmpty() && span.first < merged.last().second)
            merged.last().second = qMax(merged.last().second, span.second);
        else
            merged.append(span);
    }
    return merged;
}

namespace {

QString keepHtmlWhole(const QString& html, bool chineseWords)
{
    // Only the text between tags: a tag's name and attributes as they are.
    QString out;
    qsizetype at = 0;
    while (at < html.size()) {
        const qsizetype tag = html.indexOf(u'<', at);
        const qsizetype textEnd = tag < 0 ? html.size() : tag;
        out += keepTextWhole(piecesOf(html.mid(at, textEnd - at)), chineseWords);
        if (tag < 0)
            break;
        const qsizetype tagEnd = html.indexOf(u'>', tag);
        const qsizetype next = tagEnd < 0 ? html.size() : tagEnd + 1;
        out += html.mid(tag, next - tag);
        at = next;
    }
    return out;
}

QStringList charactersOf(const QString& text)
{
    QStringList pieces;
    pieces.reserve(text.size());
    for (const QChar c : text)
        pieces << QString(c);
    return pieces;
}

} // namespace

QString KeepWordsWhole(const QString& html)
{
    return keepHtmlWhole(html, true);
}

QString KeepRunsWhole(const QString& html)
{
    return keepHtmlWhole(html, false);
}

QString KeepPlainWordsWhole(const QString& text)
{
    return keepTextWhole(charactersOf(text), true);
}

QString KeepPlainRunsWhole(const QString& text)
{
    return keepTextWhole(charactersOf(text), false);
}

QString KeepPlainWordsWhole(const QString& text, const QFont& font, qreal width)
{
    const QStringList pieces = charactersOf(text);
    const QList<int> spanOf = spanIndexOf(text);
    // The units the rule keeps on one line: from one place a line may
    // break at (after a space or a line break, between two clauses, before
    // a path) to the next.
    QList<bool> freed(text.size(), false);
    const QFontMetricsF metrics(font);
    qsizetype start = 0;
    const auto endUnit = [&](qsizetype end) {
        if (end - start > 1 && metrics.horizontalAdvance(text.mid(start, end - start).trimmed()) > width)
            for (qsizetype i = start + 1; i < end; ++i)
                freed[i] = true;
        start = end;
    };
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar a = text[i - 1], b = text[i];
        const bool inSpan = spanOf[i] >= 0 && spanOf[i] == spanOf[i - 1];
        if (inSpan)
            continue;
        const bool pathStarts = spanOf[i] >= 0 && (b == u'/' || b == u'\\') && !a.isSpace();
        const bool clause = (isHan(a) || isHan(b)) && !joinsChinese(text, i);
        if ((a.isSpace() && !b.isSpace()) || pathStarts || clause)
            endUnit(i);
    }
    endUnit(text.size());
    return keepTextWhole(pieces, true, freed);
}

namespace {

// A character that is no part of a line's own words: punctuation, spaces
// (full-width ones too) and the rule's invisible marks.
bool isMark(QChar c)
{
    return c.isPunct() || c.isSpace() || c.isSymbol() || c.category() == QChar::Other_Format;
}

// Whether the last line of a paragraph is alone in a way a reader trips
// over: punctuation alone, one Chinese character, or one short word.
bool isLoneLine(const QString& line)
{
    int own = 0;
    bool han = false;
    bool spaceInside = false;
    const QString trimmed = WithoutLineMarks(line).trimmed();
    for (const QChar c : trimmed) {
        spaceInside = spaceInside || c.isSpace();
        if (isMark(c))
            continue;
        ++own;
        han = han || isHan(c);
    }
    if (own == 0)
        return !trimmed.isEmpty();
    if (spaceInside)
        return false;
    return han ? own == 1 : own <= kLoneWordLength;
}

// The lines of a paragraph laid out at the width: (start, length) each.
QList<std::pair<int, int>> linesOf(const QString& paragraph, const QFont& font, qreal width)
{
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    QList<std::pair<int, int>> lines;
    for (int i = 0; i < layout.lineCount(); ++i)
        lines.append({layout.lineAt(i).textStart(), layout.lineAt(i).textLength()});
    return lines;
}

QString takeDownLoneLastWord(const QString& paragraph, const QFont& font, qreal width)
{
    const auto lines = linesOf(paragraph, font, width);
    if (lines.size() < 2)
        return paragraph;
    const auto [lastStart, lastLength] = lines.last();
    if (!isLoneLine(paragraph.mid(lastStart, lastLength)))
        return paragraph;
    // The last place the line before may break at, as the layout breaks
    // lines: the word after it goes down to the lone one.
    const int previousStart = lines[lines.size() - 2].first;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    finder.setPosition(lastStart);
    for (qsizetype at = finder.toPreviousBoundary(); at > previousStart; at = finder.toPreviousBoundary()) {
        if (!finder.boundaryReasons().testFlag(QTextBoundaryFinder::BreakOpportunity))
            continue;
        QString broken = paragraph;
        broken.insert(at, kLineBreak);
        // Only where the last line then holds both, and the line before
        // keeps a word of its own.
        const auto after = linesOf(broken, font, width);
        const QString before = broken.mid(previousStart, at - previousStart);
        if (after.size() == lines.size() && !isLoneLine(before))
            return broken;
        return paragraph;
    }
    return paragraph;
}

} // namespace

QString TakeDownLoneLastWords(const QString& text, const QFont& font, qreal width)
{
    if (width <= 0)
        return text;
    QStringList paragraphs = QString(text).remove(kLineBreak).split(u'\n');
    for (QString& paragraph : paragraphs)
        paragraph = takeDownLoneLastWord(paragraph, font, width);
    return paragraphs.join(u'\n');
}

QString WrappedLines(const QString& text, const QFont& font, qreal width)
{
    QStringList lines;
    for (const QString& paragraph : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
        const QString marked = TakeDownLoneLastWords(KeepPlainWordsWhole(paragraph, font, width), font, width);
        for (const auto& [start, length] : linesOf(marked, font, width))
            lines << WithoutLineMarks(marked.mid(start, length)).trimmed();
    }
    return lines.join(u'\n');
}

QString LinesOfTheRule(const QString& marked, const QFont& font, qreal width)
{
    QStringList paragraphs;
    for (const QString& paragraph : QString(marked).remove(u'\r').split(u'\n')) {
        QStringList lines;
        for (const auto& [start, length] : linesOf(paragraph, font, width))
            lines << WithoutLineMarks(paragraph.mid(start, length));
        paragraphs << lines.join(kLineBreak);
    }
    return paragraphs.join(u'\n');
}

QString WrappedForMessageBox(const QString& text, const QFont& font)
{
    bool chinese = false;
    for (const QChar c : text)
        chinese = chinese || isHan(c);
    if (!chinese)
        return text;
    const QFontMetricsF metrics(font);
    QStringList lines;
    for (const QString& paragraph : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
        // Its clauses: each ends after a full-width clause mark outside the
        // runs kept whole.
        const QList<int> spanOf = spanIndexOf(paragraph);
        QStringList clauses;
        qsizetype start = 0;
        for (qsizetype i = 0; i < paragraph.size(); ++i) {
            const bool inRun = i + 1 < paragraph.size() && spanOf[i] >= 0 && spanOf[i] == spanOf[i + 1];
            // Latin words after it stay with it: the box breaks them at
            // their spaces where it must, as it breaks a text without
            // Chinese.
            const bool chineseNext = i + 1 == paragraph.size() || paragraph[i + 1].unicode() >= 0x3000;
            if (paragraph[i].unicode() >= 0x3000 && endsClause(paragraph[i]) && !inRun && chineseNext) {
                clauses << paragraph.mid(start, i + 1 - start);
                start = i + 1;
            }
        }
        if (start < paragraph.size() || clauses.isEmpty())
            clauses << paragraph.mid(start);
        // As many clauses a line as fit; a clause wider than a line is the
        // box's to wrap.
        QString line;
        for (const QString& clause : std::as_const(clauses)) {
            if (!line.isEmpty() && metrics.horizontalAdvance(line + clause) > kMessageBoxLineWidth) {
                lines << line;
                line.clear();
            }
            line += clause;
        }
        lines << line;
    }
    return lines.join(u'\n');
}

bool IsLoneLastLine(const QString& line)
{
    return isLoneLine(line);
}

QString FreePathSeparators(const QString& marked)
{
    QString out;
    out.reserve(marked.size());
    for (qsizetype i = 0; i < marked.size(); ++i) {
        const QChar c = marked.at(i);
        const bool afterSeparator = i > 0 && (marked.at(i - 1) == u'/' || marked.at(i - 1) == u'\\');
        out += afterSeparator && c == kWordJoiner ? kBreakHere : c;
    }
    return out;
}

void SetWrappedText(QLabel* label, const QString& text)
{
    label->setWordWrap(true);
    label->setText(KeepPlainWordsWhole(text));
}

bool HasLineMarks(const QString& text)
{
    for (const QChar c : text)
        if (c == kWordJoiner || c == kBreakHere || c == kNoBreakSpace || c == kLineBreak)
            return true;
    return false;
}

QString WithoutLineMarks(const QString& marked)
{
    QString out = marked;
    out.remove(kWordJoiner).remove(kBreakHere).remove(kLineBreak);
    out.replace(kNoBreakSpace, u' ');
    return out;
}

} // namespace nomi::ui
