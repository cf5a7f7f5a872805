// The statements of an SQL file (data/schema, data/demo): "--" comment lines
// dropped, statements ending in ';' at a line's end. Header-only, so a
// benchmark can use it without linking a test library.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace sqlfile {

// Empty when the file cannot be read.
inline QStringList statementsOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines << line;
    }
    QStringList out;
    for (const QString& s : lines.join(u'\n').split(QRegularExpression(QStringLiteral(";\\s*(\\n|$)")))) {
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    }
    return out;
}

} // namespace sqlfile
