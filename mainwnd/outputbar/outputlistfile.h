#pragma once
// The list files of the output bar: one file per list and cashier,
// "<work folder>/NomiConfig/operateInfo/<cashier><suffix>", GBK text, one
// line per row in the order the rows were added, each cell followed by '|'.
//
// Cells hold texts typed at the terminals, so '\', '|', CR and LF in a cell
// are written as "\\", "\|", "\r" and "\n" and read back; a file written
// without backslashes reads as it always did. A reference of a cell to a
// text of the program (outputrows.h) is written "\{<reference>}", so the
// row reads in the language of the program that loads it. Cells beyond
// the list's columns are ignored.
//
// A cashier name that is not a plain file name (path separators, control
// characters, "." or "..", empty) gets no file.
//
// The files hold the rows of one shift: beside them "<cashier>_shift.dat"
// names it ("<duty id>|<on-duty time>|", the center's yyyyMMddHHmmss), so
// that files left by a shift that ended without this desk (handed over at
// another desk, or ended at the center while this desk was not running)
// are not taken for the shift now open.

#include "mainwnd/outputbar/outputrows.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nomi::mainwnd {

QString EscapeListCell(const QString& cell);
// The file line of a row: the first `columns` cells (missing ones empty),
// each escaped and followed by '|', then '\n'; GBK.
QByteArray ListFileLine(const QStringList& cells, int columns);
// The rows of a file's bytes in file order, at most `columns` cells each.
QList<QStringList> ParseListFile(const QByteArray& bytes, int columns);

bool IsUsableCashierName(const QString& name);
// The list file of that cashier; empty when the name is not usable.
QString ListFilePath(const QString& cashierName, OutputList list);

// Appends the line, creating the folder and the file when missing. False
// when it could not be written.
bool AppendListLine(const QString& path, const QByteArray& line);
// The rows of a list file (none when it is missing or unreadable).
QList<QStringList> ReadListFile(const QString& path, int columns);
// Deletes the cashier's five list files and the name of their shift.
void DeleteCashierListFiles(const QString& cashierName);

// The shift a cashier's list files belong to.
struct ListShift {
    int dutyId = 0;
    // The center's on-duty time; empty where the desk does not know it (a
    // login without the center).
    QString onDutyTime;
};
// The same shift: the same duty, begun at the same time where both times
// are known.
bool IsSameShift(const ListShift& a, const ListShift& b);
// The file that names the shift of the cashier's list files; empty when
// the name is not usable.
QString ShiftFilePath(const QString& cashierName);
// The shift named in that file; none when it is missing or unreadable.
std::optional<ListShift> ReadListShift(const QString& path);
// Names the shift in that file. False when it could not be written.
bool WriteListShift(const QString& path, const ListShift& shift);

} // namespace nomi::mainwnd
