#pragma once
// The key store that stands in for the system registry: a tree of keys
// under a root (the current user, or the local machine), each key holding
// named string and DWORD values. Key paths are written like registry paths,
// "Software\\Corvanne\\Nomi\\NetBarInfo"; empty parts are ignored. Key and
// value names are compared without regard to case and keep the spelling
// they were created with. A key implies all its parents.
//
// Storage: one file per root in the store folder, "HKEY_CURRENT_USER.reg"
// and "HKEY_LOCAL_MACHINE.reg", UTF-8 text:
//
//     ; comment
//     [Software\Corvanne\Nomi\NetBarInfo]
//     "LastOperator"="text with \"escapes\""
//     "LocalSerialNo"=dword:0000002a
//
// Every key has its own "[path]" line, parents before children. In a path
// '%' and control characters are written %XX, a lone half of a surrogate
// pair %uXXXX. In quoted names and texts '\\', '"', control characters and
// lone halves of surrogate pairs are escaped (\\ \" \n \r \t \uXXXX).
// Lines that cannot be read are skipped.
//
// The folder is the one given to setDefaultFolder(), else $NOMI_REGISTRY_DIR,
// else $XDG_CONFIG_HOME/nomi-registry, else ~/.config/nomi-registry; it is
// created with mode 0700 and the files with 0600 (hand-off keys may carry
// passwords). Every change locks the file (flock), re-reads it, and replaces
// it atomically, so threads and processes sharing the store never lose each
// other's changes; readers take no lock and always see a whole file.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace nomi::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

enum class RegistryValueType { String, Dword };

struct RegistryValue {
    QString name;
    RegistryValueType type = RegistryValueType::String;
    QString text;            // for String
    std::uint32_t dword = 0; // for Dword

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

class KeyStore {
public:
    // A store in the default folder, looked up at each call.
    KeyStore() = default;
    explicit KeyStore(const QString& folder) : folder_(folder) {}

    static QString defaultFolder();
    // Overrides the environment for the whole process; empty restores it.
    static void setDefaultFolder(const QString& folder);

    QString folder() const;
    QString storeFile(RegistryRoot root) const;

    // Failing operations return false (or nullopt) and, when `error` is
    // given, a message; the store is then unchanged.
    bool createKey(RegistryRoot root, const QString& path, QString* error = nullptr);
    bool keyExists(RegistryRoot root, const QString& path) const;

    // The value, if the key and the value exist.
    std::optional<RegistryValue> readValue(RegistryRoot root, const QString& path, const QString& name) const;
    // Only a value of that type; a value of the other type reads as missing.
    std::optional<QString> readString(RegistryRoot root, const QString& path, const QString& name) const;
    std::optional<std::uint32_t> readDword(RegistryRoot root, const QString& path, const QString& name) const;

    // Write a value, creating the key; an existing value changes its type.
    bool writeString(RegistryRoot root, const QString& path, const QString& name, const QString& value,
                     QString* error = nullptr);
    bool writeDword(RegistryRoot root, const QString& path, const QString& name, std::uint32_t value,
                    QString* error = nullptr);

    // Deleting what does not exist succeeds.
    bool deleteValue(RegistryRoot root, const QString& path, const QString& name, QString* error = nullptr);
    // Deletes the key with all its sub-keys and values. The root itself
    // (an empty path) cannot be deleted.
    bool deleteKey(RegistryRoot root, const QString& path, QString* error = nullptr);

    // Names of the direct sub-keys / the values of a key, in store order.
    QStringList subKeys(RegistryRoot root, const QString& path) const;
    QList<RegistryValue> values(RegistryRoot root, const QString& path) const;

    // Atomically: reads the DWORD (nullopt when missing or not a DWORD),
    // computes the new value, writes it and returns it. No other thread or
    // process can change the value in between.
    std::optional<std::uint32_t> updateDword(RegistryRoot root, const QString& path, const QString& name,
                                             const std::function<std::uint32_t(std::optional<std::uint32_t>)>& next,
                                             QString* error = nullptr);
    // updateDword with "add 1" (a missing value counts as 0).
    std::optional<std::uint32_t> incrementDword(RegistryRoot root, const QString& path, const QString& name,
                                                QString* error = nullptr);

private:
    QString folder_;
};

// The program's profile in the store, as an application object keeps it:
// section S of application A by company C is the key
// "Software\\C\\A\\S" under the current user. A section may itself be a
// path ("NetBarInfo\\LastTran").
class Profile {
public:
    explicit Profile(const QString& company = QStringLiteral("Corvanne"),
                     const QString& application = QStringLiteral("Nomi"), const KeyStore& store = KeyStore());

    QString applicationKey() const;
    QString sectionKey(const QString& section) const;
    const KeyStore& store() const { return store_; }

    // A string value; the default when it is missing or not a string.
    QString getProfileString(const QString& section, const QString& entry, const QString& defaultValue = {}) const;
    // A DWORD value as int; the default when it is missing or not a DWORD.
    int getProfileInt(const QString& section, const QString& entry, int defaultValue) const;

    // Writes a string value. `value` nullopt deletes the entry; `entry`
    // nullopt deletes the whole section key.
    bool writeProfileString(const QString& section, const std::optional<QString>& entry,
                            const std::optional<QString>& value);
    bool writeProfileInt(const QString& section, const QString& entry, int value);

    // Atomic read-modify-write of a DWORD entry: `next` gets the current
    // value (the default when missing or not a DWORD) and returns the new
    // one, which is written and returned; nullopt when it cannot be written.
    std::optional<int> updateProfileInt(const QString& section, const QString& entry, int defaultValue,
                                        const std::function<int(int)>& next);

private:
    QString company_;
    QString application_;
    KeyStore store_;
};

} // namespace nomi::platform
