#pragma once
// Edits whose text is stored in a database column of limited width keep
// the text within that width while it is typed, pasted or set, so that the
// database never refuses the row for its length.
//
//     limitText(m_remark, 250, TextMeasure::Characters);     // varchar(250)
//     limitText(m_reason, 120, TextMeasure::GbkBytes);       // a gbk table

#include <QString>

class QLineEdit;
class QTextEdit;

namespace nomi::ui {

enum class TextMeasure {
    // Characters (code points), as a column of a Unicode table counts them.
    Characters,
    // Bytes of the text in GBK. A character that GBK cannot write is left
    // out: a GBK column could not store it.
    GbkBytes,
};

// The longest start of the text that fits within `limit` by the measure
// (characters outside GBK left out first for GbkBytes). A surrogate pair is
// never split.
QString fitText(const QString& text, int limit, TextMeasure measure);

// Keeps the edit's text fitted whenever it changes; the cursor stays where
// it was, or moves to the end when that is gone.
void limitText(QLineEdit* edit, int limit, TextMeasure measure);
void limitText(QTextEdit* edit, int limit, TextMeasure measure);

} // namespace nomi::ui
