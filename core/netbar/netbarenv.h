#pragma once
// Where the net-bar and client configuration write their log lines, the
// few texts they show, and how the program learns that the café
// configuration could not be read from the database. The program log, the
// built-in Chinese texts and a log line are the defaults; the application
// plugs in its text container and message box at start-up, tests capture
// the lines.

#include <QString>

#include <functional>

namespace nomi::core {

// Texts of the configuration by number.
inline constexpr int kTextDatabaseFailed = 246; // "数据库连接失败，部分功能无法正常使用！"
inline constexpr int kTextLocalUser = 336;      // "本地用户"

// One line of the program log (always written).
void netbarLog(const QString& text);
using NetBarLogSink = std::function<void(const QString& text)>;
// Replaces where the lines go; an empty function restores the program log.
void setNetBarLogSink(NetBarLogSink sink);

// A text by number: the installed source when it gives a text, else the
// built-in Chinese text (empty for numbers without one).
QString netbarText(int id);
using NetBarTextSource = std::function<QString(int id)>;
void setNetBarTextSource(NetBarTextSource source);

// Shown once when the configuration could not be loaded from the database
// (the program puts up its message box with the text). Default: a log line.
using DatabaseFailureNotice = std::function<void(const QString& text)>;
void setDatabaseFailureNotice(DatabaseFailureNotice notice);
void notifyDatabaseFailure();

// Reads a number the way the configuration always has: leading blanks and
// one sign allowed, then decimal digits up to the first other character;
// 0 when there are none. Values beyond int are clamped.
int leadingDecimal(const QString& text);

} // namespace nomi::core
