#pragma once
// Dotted version numbers ("3.1.1.10") compared number by number, so that
// 3.1.1.10 is newer than 3.1.1.4 and 10.0.0.0 newer than 3.2.

#include <QString>

namespace nomi::terminals {

// <0, 0 or >0 as a is older than, the same as or newer than b. Missing
// parts count as 0; a part's value is its leading digits (0 when none).
int CompareVersions(const QString& a, const QString& b);

// The oldest terminal-server version Nomi works with.
inline QString MinimumServerVersion()
{
    return QStringLiteral("3.1.1.4");
}

} // namespace nomi::terminals
