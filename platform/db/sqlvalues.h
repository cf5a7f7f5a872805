#pragma once
// Values bound to the placeholders (?) of a statement, and the escaping of
// typed text that goes into a LIKE pattern.
//
// A bound value may be: an empty QVariant (SQL NULL), bool, int, uint,
// qlonglong, qulonglong, double, QString, QByteArray (binary), QDate or
// QDateTime (sent as "yyyy-MM-dd HH:mm:ss" text in local time).

#include <QList>
#include <QString>
#include <QVariant>

using SqlParams = QList<QVariant>;

namespace nomi::platform {

// Escapes the LIKE wildcards % and _ and the escape character \ itself, so
// that the text matches only literally inside a pattern.
QString escapeLike(const QString& text);

// Patterns for "ends with", "begins with" and "contains" the typed text.
QString likeEndsWith(const QString& text);
QString likeBeginsWith(const QString& text);
QString likeContains(const QString& text);

}  // namespace nomi::platform
