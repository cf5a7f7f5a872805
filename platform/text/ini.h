#pragma once
// Private-profile ini files with the behaviour the program was written
// against:
//
// - "[section]" lines open a section; "key=value" lines inside it are keys;
//   lines starting with ';' and any other lines are kept but never read.
// - Section and key names are compared without regard to case and trimmed of
//   white space; values are trimmed, and a value enclosed in a matching pair
//   of double (or single) quotes is returned without them.
// - When a section occurs twice, only the first one is seen; within a section
//   the first of two equal keys wins.
// - A missing file, section or key gives the default.
// - The file content is 8-bit text in the ANSI code page (GBK, see
//   codepage.h); CRLF and LF line ends are both read. Lines that are not
//   changed are written back byte for byte; new lines take the line end the
//   file already uses (CRLF for a new file).
// - Writing creates the file and the section but never the folder. A new key
//   is added after the last key of its section, a new section at the end.
// - A write re-reads the file under an exclusive file lock and replaces it
//   atomically, so writers in several threads or processes never lose each
//   other's changes and readers never see a half-written file.
//
// A write is refused (false, file untouched) when a name or value would
// break the line structure: a line break or NUL anywhere, ']' in a section
// name, '=' in a key name, a key name starting with '[' or ';', or an empty
// name.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nomi::platform {

// The value of `key` in `section`, or `defaultValue` (with trailing blanks
// removed) when the file, section or key is missing.
QString getPrivateProfileString(const QString& section, const QString& key, const QString& defaultValue,
                                const QString& file);

// The value read as an integer: leading blanks and a sign are allowed, a
// "0x" prefix reads hexadecimal ("0o" octal, "0b" binary), digits are read
// up to the first other character and the result wraps like a 32-bit
// number. A value that does not begin with a number reads as 0; a missing or
// empty value gives `defaultValue`.
int getPrivateProfileInt(const QString& section, const QString& key, int defaultValue, const QString& file);

// Writes `value` to `key` in `section`. With `value` nullopt the key is
// deleted; with `key` nullopt the whole section is deleted (deleting what
// does not exist succeeds and creates no file). Returns false when the
// file cannot be written or the input is refused (see above).
bool writePrivateProfileString(const QString& section, const std::optional<QString>& key,
                               const std::optional<QString>& value, const QString& file);

// The section names of the file, in file order, each once.
QStringList getPrivateProfileSectionNames(const QString& file);
// The key names of a section, in file order.
QStringList getPrivateProfileKeys(const QString& section, const QString& file);
// The keys of a section as "key=value" lines (names and values trimmed,
// quotes kept), in file order.
QStringList getPrivateProfileSection(const QString& section, const QString& file);

// 8-bit entry points: every text, the file name included, is GBK. A null
// section lists the section names and a null key the key names of the
// section, each followed by a NUL byte, the list ended by one more NUL.
// For the write, null pointers delete as above.
std::string getPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                     const char* file);
int getPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file);
bool writePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);

// Reads a Windows integer text as described for getPrivateProfileInt
// (without the default rule).
int parseProfileInt(const QString& text);

// An ini file loaded once and read many times (settings classes), with
// changes buffered in memory. save() replays the changes on the current
// content of the file under the lock, so keys changed meanwhile by someone
// else survive unless this object changed them too.
class IniFile {
public:
    explicit IniFile(const QString& path);
    ~IniFile();
    IniFile(const IniFile& other);
    IniFile& operator=(const IniFile& other);
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;

    const QString& path() const { return path_; }

    // (Re)reads the file and drops unsaved changes. False when the file is
    // missing or unreadable; the object is then empty.
    bool load();

    bool contains(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    int readInt(const QString& section, const QString& key, int defaultValue) const;
    QStringList sectionNames() const;
    QStringList keys(const QString& section) const;

    // Changes in memory; false when the input is refused (see above).
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInt(const QString& section, const QString& key, int value);
    bool removeKey(const QString& section, const QString& key);
    bool removeSection(const QString& section);

    bool hasUnsavedChanges() const { return !pending_.empty(); }
    // Writes the buffered changes; they are kept for a retry when it fails.
    bool save(QString* error = nullptr);

    struct Edit {
        QString section;
        std::optional<QString> key;
        std::optional<QString> value;
    };
    class Document;

private:
    // Applies a validated change in memory and keeps it for save().
    bool record(Edit edit);

    QString path_;
    std::unique_ptr<Document> doc_;
    std::vector<Edit> pending_;
};

} // namespace nomi::platform
