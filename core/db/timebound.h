#pragma once
// The value bound for a date or time that a statement compares a column
// with (`voucherTime > ?`, `sendtime between ? and ?`).
//
// An empty text or an invalid QDateTime is bound as NULL, so that the
// comparison matches no row. Bound as it stands, the empty text '' would be
// taken by the server for the smallest time there is, and `> ''` would
// match every row of the table: years of rows read where a period was
// meant.
//
//     readRows(*this, "... where voucherTime between ? and ?",
//              {timeOrNull(filter.startTime), timeOrNull(filter.endTime)}, ...);

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace nomi::core::dal {

inline QVariant timeOrNull(const QString& text)
{
    return text.trimmed().isEmpty() ? QVariant() : QVariant(text);
}

inline QVariant timeOrNull(const QDateTime& time)
{
    return time.isValid() ? QVariant(time) : QVariant();
}

}  // namespace nomi::core::dal
