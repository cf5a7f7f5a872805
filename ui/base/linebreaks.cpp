#include "ui/base/linebreaks.h"

#include <QLabel>
#include <QRegularExpression>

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

QString keepTextWhole(const QStringList& pieces, bool chineseWords)
{
    QString chars;
    for (const QString& piece : pieces)
        chars += piece.size() == 1 ? piece.at(0) : kEntity;
    // The span each character is in (-1: none).
    QList<int> spanOf(chars.size(), -1);
    const auto spans = UnbreakableSpans(chars);
    for (int s = 0; s < spans.size(); ++s)
        for (qsizetype i = spans[s].first; i < spans[s].second; ++i)
            spanOf[i] = s;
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
            const bool joined =
                inSpan ? !(isLatinAlnum(a) && isLatinAlnum(b))
                       : chineseWords && (isHan(a) || isHan(b)) && !a.isSpace() && !b.isSpace() && a != kEntity && b != kEntity &&
                             !endsClause(a) && !opensClause(b);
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
        R"(\d{4}-\d{1,2}-\d{1,2}(?: \d{1,2}:\d{2}(?::\d{2})?)?|[A-Za-z0-9_%@#+\-.:/\\]+)"));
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

QString WithoutLineMarks(const QString& marked)
{
    QString out = marked;
    out.remove(kWordJoiner).remove(kBreakHere);
    out.replace(kNoBreakSpace, u' ');
    return out;
}

} // namespace nomi::ui
