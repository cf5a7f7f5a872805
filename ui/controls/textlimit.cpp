/*
 * Cuts text to a limit counted in code points and holds a line or text edit to it as its content
 * changes. limitText trims what the edit has, then listens to textChanged; the handler passes the
 * last accepted text, the new text and the cursor to fitEdit, which works out what was inserted
 * and shortens that through fitText. The accepted text lives with the connection and must be
 * updated before the edit is written to, because that write raises the signal again.
 */
#include "ui/controls/textlimit.h"

#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <memory>

namespace nomi::ui {

namespace {

bool isPairAt(const QString& text, qsizetype i)
{
    return i >= 0 && i + 1 < text.size() && text.at(i).isHighSurrogate() && text.at(i + 1).isLowSurrogate();
}

// Characters (code points) of the text.
int characters(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); i += isPairAt(text, i) ? 2 : 1)
        ++count;
    return count;
}

} // namespace

QString fitText(const QString& text, int limit)
{
    limit = std::max(limit, 0);
    // A text never has more characters than UTF-16 units, so this shortcut lets nothing too long
    // through. A text with more units may still fit: three surrogate pairs are 6 units, and with
    // limit 5 the loop below takes all three.
    if (text.size() <= limit)
        return text;
    qsizetype end = 0;
    for (int used = 0; end < text.size() && used < limit; ++used)
        end += isPairAt(text, end) ? 2 : 1;
    return text.left(end);
}

// With limit 5, before "abcd", after "abXYZcd" and the cursor at 5, the suffix is "cd", the prefix
// "ab" and the room 1: the result is "abXcd" with the cursor at 3.
QString fitEdit(const QString& before, const QString& after, int cursor, int limit, int* cursorAfter)
{
    limit = std::max(limit, 0);
    cursor = std::clamp(cursor, 0, int(after.size()));
    if (characters(after) <= limit) {
        *cursorAfter = cursor;
        return after;
    }
    // What the change left of `before` at the end: it lies after the
    // cursor, which stands behind what was typed or pasted.
    qsizetype suffix = 0;
    const qsizetype maxSuffix = std::min(after.size() - cursor, before.size());
    while (suffix < maxSuffix && after.at(after.size() - 1 - suffix) == before.at(before.size() - 1 - suffix))
        ++suffix;
    // ... and at the start.
    qsizetype prefix = 0;
    // The suffix is taken off so that the two kept parts cannot overlap in either text, which
    // repeated letters would otherwise allow.
    const qsizetype maxPrefix = std::min(after.size(), before.size()) - suffix;
    while (prefix < maxPrefix && after.at(prefix) == before.at(prefix))
        ++prefix;
    // A character is kept or inserted whole.
    if (prefix > 0 && isPairAt(after, prefix - 1))
        --prefix;
    if (suffix > 0 && isPairAt(after, after.size() - suffix - 1))
        --suffix;

    const QString start = after.left(prefix);
    const QString end = after.right(suffix);
    const int room = limit - characters(start) - characters(end);
    if (room < 0) {
        // Too long before the change already (a text set from elsewhere):
        // its start is kept.
        const QString fitted = fitText(after, limit);
        *cursorAfter = std::min(cursor, int(fitted.size()));
        return fitted;
    }
    const QString inserted = fitText(after.mid(prefix, after.size() - suffix - prefix), room);
    *cursorAfter = int(prefix + inserted.size());
    return start + inserted + end;
}

void limitText(QLineEdit* edit, int limit)
{
    auto kept = std::make_shared<QString>(fitText(edit->text(), limit));
    if (*kept != edit->text())
        edit->setText(*kept);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit, kept](const QString& text) {
        int cursor = 0;
        const QString fitted = fitEdit(*kept, text, edit->cursorPosition(), limit, &cursor);
        *kept = fitted;
        if (fitted == text)
            return;
        // The nested textChanged finds this text within the limit and returns at once. setText
        // puts the cursor at the end, so the cursor is set after it.
        edit->setText(fitted);
        edit->setCursorPosition(cursor);
    });
}

void limitText(QTextEdit* edit, int limit)
{
    auto kept = std::make_shared<QString>(fitText(edit->toPlainText(), limit));
    if (*kept != edit->toPlainText())
        edit->setPlainText(*kept);
    QObject::connect(edit, &QTextEdit::textChanged, edit, [edit, limit, kept] {
        const QString text = edit->toPlainText();
        int position = 0;
        const QString fitted = fitEdit(*kept, text, edit->textCursor().position(), limit, &position);
        *kept = fitted;
        if (fitted == text)
            return;
        edit->setPlainText(fitted);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(position);
        // textCursor() returned a copy; the new position counts only once it is handed back.
        edit->setTextCursor(cursor);
    });
}

} // namespace nomi::ui
