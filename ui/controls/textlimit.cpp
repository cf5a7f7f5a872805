#include "ui/controls/textlimit.h"

#include "platform/text/codepage.h"

#include <QLineEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace nomi::ui {

namespace {

// Bytes of one character in GBK; 0 when GBK cannot write it (the
// conversion gives the fallback '?' for it).
int gbkBytes(const QString& character)
{
    const QByteArray bytes = nomi::platform::toAnsi(character);
    if (bytes == "?" && character != QLatin1String("?"))
        return 0;
    return int(bytes.size());
}

} // namespace

QString fitText(const QString& text, int limit, TextMeasure measure)
{
    if (limit < 0)
        limit = 0;
    // Quick answer for the usual short text.
    if (measure == TextMeasure::Characters && text.size() <= limit)
        return text;
    QString fitted;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString character = text.mid(i, units);
        i += units;
        const int size = measure == TextMeasure::Characters ? 1 : gbkBytes(character);
        if (size == 0)
            continue;
        if (used + size > limit)
            break;
        used += size;
        fitted += character;
    }
    return fitted;
}

void limitText(QLineEdit* edit, int limit, TextMeasure measure)
{
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, limit, measure](const QString& text) {
        const QString fitted = fitText(text, limit, measure);
        if (fitted == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(fitted);
        edit->setCursorPosition(qMin(cursor, int(fitted.size())));
    });
    // A text set before the limit is fitted too.
    const QString fitted = fitText(edit->text(), limit, measure);
    if (fitted != edit->text())
        edit->setText(fitted);
}

void limitText(QTextEdit* edit, int limit, TextMeasure measure)
{
    QObject::connect(edit, &QTextEdit::textChanged, edit, [edit, limit, measure] {
        const QString text = edit->toPlainText();
        const QString fitted = fitText(text, limit, measure);
        if (fitted == text)
            return;
        const int position = edit->textCursor().position();
        edit->setPlainText(fitted);
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(qMin(position, int(fitted.size())));
        edit->setTextCursor(cursor);
    });
    const QString fitted = fitText(edit->toPlainText(), limit, measure);
    if (fitted != edit->toPlainText())
        edit->setPlainText(fitted);
}

} // namespace nomi::ui
