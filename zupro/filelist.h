#pragma once
// The file list of the update service and where its files go.
//
// A list is 8-bit text, one line per file, each field introduced by "||":
//     ||md5||action||level||remote path||target[||]
// Text before the first "||" and after the fifth field's closing "||" is
// ignored; a line with fewer than five fields is skipped. So is a line whose
// md5 is not 32 hexadecimal digits, whose remote path or target is longer
// than 259 bytes (what a file request can carry), or whose file name (the remote path after its last '/') is not a
// plain file name.
//
// A list is bounded: one of more than kMaxListLines lines is refused whole
// (nothing of it is taken) before a line is read.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace nomi::zupro {

struct ListLine {
    QByteArray md5;         // lower case
    int action = 0;         // 1 run, 2 register, else nothing
    int level = 0;          // 0 first group, else second
    QByteArray remotePath;  // as in the list (GBK)
    QByteArray target;      // as in the list (GBK)
    QByteArray fileName;    // remote path after its last '/'
    int position = 0;       // line number in the list, from 0
};

// The most lines an update's list may have.
inline constexpr int kMaxListLines = 4000;
// How many refused lines are logged (or named in a box) one by one; the
// rest are counted.
inline constexpr int kShownRefusals = 5;

struct ParsedList {
    QList<ListLine> lines;
    // Why the first kShownRefusals skipped lines (that had five fields)
    // were skipped, and how many were skipped in all.
    QStringList rejected;
    int rejectedCount = 0;
    // The number of lines of a list refused whole for its length (0: taken).
    qsizetype tooManyLines = 0;
};

ParsedList ParseFileList(const QByteArray& text);

// True for a name that can stand as one file in a folder: not empty, not
// "." or "..", no '/', '\\', ':' or NUL.
bool IsPlainFileName(const QByteArray& name);

// The leading whole number of a field as the C library reads it (blanks,
// a sign, digits); 0 when there is none.
int LeadingInt(const QByteArray& field);

// The folders a file may be written to.
struct TargetRoots {
    QString workFolder;           // the parent of the program's folder
    QMap<QChar, QString> drives;  // upper-case drive letter -> folder
    QString serviceFolder;        // location 1: the service's program folder
};

// Whether a [DRIVES] mapping may stand: a folder strictly inside the work
// folder (its real path, links followed), never "/", the home folder or a
// folder outside. nullopt when refused (*error says why), else the folder.
std::optional<QString> DriveFolder(const QString& folder, const QString& workFolder, QString* error = nullptr);

// Why a local path is never a list's target, signed or not; empty when it
// may be one: the upgrader's own files beside its program (its settings,
// version and manifest records, its logs: every "Zupro.*"; the program
// Zupro itself may be updated when the maker signs it), a "qt.conf"
// anywhere, and
// the settings files ("*.ini", "*.conf") of the programs' folder NomiBin
// and of NomiConfig in the work folder.
QString ProtectedTarget(const QString& localPath, const QString& workFolder);

// The local path of a list line: the target with '\\' read as '/' and a
// drive letter "X:" replaced by its mapped folder; an empty target gives
// defaultFolder and the file name, a target ending in a separator that
// folder and the file name, any other target is the file's full path.
// The result must be absolute, hold no ".." and lie inside the work folder,
// a mapped drive or the service folder; else nullopt and *error says why.
std::optional<QString> ResolveTarget(const QString& target, const QString& fileName, const QString& defaultFolder,
                                     const TargetRoots& roots, QString* error = nullptr);

// The folder of a program path (its part up to the last separator, with
// double quotes removed), ending in '/'. Empty when there is no separator.
QString ProgramFolder(const QString& programPath);

// The MD5 digest of a byte string as 32 lower-case hex digits.
QByteArray Md5Hex(const QByteArray& bytes);
// Of a file; nullopt when it cannot be read.
std::optional<QByteArray> FileMd5Hex(const QString& path);

} // namespace nomi::zupro
