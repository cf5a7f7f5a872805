/*
 * Keeps the rows of each list as text lines, one file per cashier and list, with a small file
 * beside them that names the shift they belong to. ListFileLine escapes the cells and ends each
 * with '|'; ParseListFile undoes this, so a change to one needs the matching change to the other.
 * Paths are built only from names that IsUsableCashierName accepts. An empty path stands for a
 * refused name, and the functions for reading and writing give up on it.
 */
#include "mainwnd/outputbar/outputlistfile.h"

#include "core/util/workfolder.h"
#include "platform/text/codepage.h"
#include "platform/text/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace nomi::mainwnd {

// Separators and line breaks inside a cell are escaped so that they cannot end it: a|b is written
// as a\|b. The opening mark of a reference becomes \{ while a typed brace stays plain, which is
// how the parser tells them apart.
QString EscapeListCell(const QString& cell)
{
    QString out;
    out.reserve(cell.size());
    for (const QChar c : cell) {
        switch (c.unicode()) {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'|': out += QStringLiteral("\\|"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case kReferenceOpen: out += QStringLiteral("\\{"); break;
        case kReferenceClose: out += u'}'; break;
        default: out += c; break;
        }
    }
    return out;
}

QByteArray ListFileLine(const QStringList& cells, int columns)
{
    QString line;
    // The line has exactly the given number of cells, with missing ones empty: a and b in three
    // columns give "a|b||".
    for (int i = 0; i < columns; ++i) {
        line += EscapeListCell(cells.value(i));
        line += u'|';
    }
    line += u'\n';
    return nomi::platform::toAnsi(line);
}

QList<QStringList> ParseListFile(const QByteArray& bytes, int columns)
{
    // Trimming removes the last line break, which would otherwise add an empty row at the end.
    // Breaks inside cells are still escaped here and are not touched.
    const QString text = nomi::platform::fromAnsi(bytes).trimmed();
    QList<QStringList> rows;
    if (text.isEmpty())
        return rows;
    QStringList row;
    QString cell;
    bool cellOpen = false; // something since the last '|' (or the line start)
    // Cells beyond the column count are read but dropped; a line with fewer gives a shorter row.
    auto endCell = [&] {
        if (row.size() < columns)
            row << cell;
        cell.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < n) {
            const QChar next = text.at(i + 1);
            cellOpen = true;
            switch (next.unicode()) {
            // The extra step skips the escaped character, and continue goes on with the loop over
            // the text. A backslash before any other character is kept alone, and that character
            // is read on the next pass.
            case u'\\': cell += u'\\'; ++i; continue;
            case u'|': cell += u'|'; ++i; continue;
            case u'r': cell += u'\r'; ++i; continue;
            case u'n': cell += u'\n'; ++i; continue;
            case u'{': {
                // A reference to a text of the program, "\{529.1}".
                const qsizetype close = text.indexOf(u'}', i + 2);
                if (close > 0 && IsReference(QStringView(text).mid(i + 2, close - i - 2))) {
                    cell += QChar(kReferenceOpen) + text.mid(i + 2, close - i - 2) + QChar(kReferenceClose);
                    i = close;
                    continue;
                }
                cell += c;
                continue;
            }
            default: cell += c; continue; // not ours: kept as it stands
            }
        }
        if (c == u'|') {
            endCell();
            cellOpen = false;
        } else if (c == u'\n') {
            // A final '|' gives no empty cell.
            if (cellOpen)
                endCell();
            rows << row;
            row.clear();
            cellOpen = false;
        } else {
            cell += c;
            cellOpen = true;
        }
    }
    // The last line has no break left after trimming, so its open cell and its row are closed
    // here.
    if (cellOpen)
        endCell();
    rows << row;
    return rows;
}

// The name becomes part of a file name, so path separators, control characters and the two
// directory names are refused.
bool IsUsableCashierName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString ListFilePath(const QString& cashierName, OutputList list)
{
    if (!IsUsableCashierName(cashierName))
        return {};
    return nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/") + cashierName + ListFileSuffix(list));
}

bool AppendListLine(const QString& path, const QByteArray& line)
{
    if (path.isEmpty())
        return false;
    // The folder may not exist yet on the first write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The operations of a shift are what the hand-over is checked against:
    // each line is on the disk before the operation is reported done.
    return nomi::platform::appendFileDurably(path, line);
}

// A file that cannot be opened counts as an empty list.
QList<QStringList> ReadListFile(const QString& path, int columns)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseListFile(file.readAll(), columns);
}

void DeleteCashierListFiles(const QString& cashierName)
{
    for (int i = 0; i < kOutputListCount; ++i) {
        const QString path = ListFilePath(cashierName, OutputList(i));
        if (!path.isEmpty() && QFile::exists(path))
            QFile::remove(path);
    }
    // The name of the shift last: files left by a failed removal stay
    // marked as the ended shift's, and the next load drops them.
    const QString shift = ShiftFilePath(cashierName);
    if (!shift.isEmpty() && QFile::exists(shift))
        QFile::remove(shift);
}

bool IsSameShift(const ListShift& a, const ListShift& b)
{
    if (a.dutyId != b.dutyId)
        return false;
    // An empty time on either side counts as unknown, and the id alone decides: 7 without a time
    // matches 7 with one, but two different times do not match.
    return a.onDutyTime.isEmpty() || b.onDutyTime.isEmpty() || a.onDutyTime == b.onDutyTime;
}

QString ShiftFilePath(const QString& cashierName)
{
    if (!IsUsableCashierName(cashierName))
        return {};
    return nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/") + cashierName + QStringLiteral("_shift.dat"));
}

std::optional<ListShift> ReadListShift(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads the form that WriteListShift writes: "12|08:00|" gives id 12 and time 08:00. An id
    // that is no number or not above 0 counts as no shift, and LoadAllLists then drops the rows.
    const QStringList parts = QString::fromLatin1(file.read(256)).trimmed().split(u'|');
    bool ok = false;
    ListShift shift;
    shift.dutyId = parts.value(0).toInt(&ok);
    if (!ok || shift.dutyId <= 0)
        return std::nullopt;
    shift.onDutyTime = parts.value(1).trimmed();
    return shift;
}

bool WriteListShift(const QString& path, const ListShift& shift)
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString line = QStringLiteral("%1|%2|\n").arg(shift.dutyId).arg(shift.onDutyTime);
    return nomi::platform::saveFileDurably(path, line.toLatin1());
}

} // namespace nomi::mainwnd
