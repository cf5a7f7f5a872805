#pragma once
// The program log as the database code uses it: one place that the database
// access writes its lines through.

#include <QString>

#include <functional>

namespace nomi::core {

// Log option bit of the SQL statement lines.
inline constexpr quint32 kLogOptionSql = 16;

// Writes a line; option 0 is always written, any other only when that log
// option is on.
void dbLog(const QString& text, quint32 option = 0);

// Replaces where the lines go (tests capture them); an empty function
// restores the program log.
using DbLogSink = std::function<void(const QString& text, quint32 option)>;
void setDbLogSink(DbLogSink sink);

}  // namespace nomi::core
