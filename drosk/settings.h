#pragma once
// Drosk's settings: the file beside the program (Drosk.ini, GBK), the
// values start-up reads from its common section, the record of the current
// connection, and the program path in the key store.

#include <QString>

#include <optional>

namespace nomi::platform {
class KeyStore;
}

namespace nomi::drosk {

struct AppSettings {
    QString IniFile;
    QString Title;
    QString DefaultProtocol;
    QString DefaultServerPath;
    int DefaultServerPort = 80;
    std::optional<QString> ProxyUserId;   // nullopt when empty
    std::optional<QString> ProxyPassword; // nullopt when ProxyUserId is
    QString ForumUrl;
    bool ConfigSaved = false;
};

struct CurrentConnection {
    QString Protocol;
    QString Address;
    int Port = 0;
    QString Path;
    QString HomeUrl;
    QString ServerText;
    QString UserName;
};

// The process's records.
AppSettings& appSettings();
CurrentConnection& currentConnection();

// The settings file of a program: its folder, the program's name without
// extension, ".ini".
QString SettingsFileFor(const QString& programPath);

// A value of the settings file (the default when the file, section or key
// is missing).
QString GetIniString(const QString& section, const QString& key, const QString& defaultValue, const QString& file);
int GetIniInt(const QString& section, const QString& key, int defaultValue, const QString& file);

// The port a protocol uses when none is given: 80 for "http" in any case,
// else 443.
int DefaultPortFor(const QString& protocol);
// A port read from the file: a value outside 1..65535 gives `fallback`.
int PortOrDefault(int port, int fallback);

// Reads the common section as start-up does.
AppSettings LoadAppSettings(const QString& iniFile);

// Writes the program's path under the local machine's
// "SOFTWARE\Corvanne\Vust" as "PATH"; a store that cannot be written is
// skipped silently.
void RegisterProgramPath(const nomi::platform::KeyStore& store, const QString& programPath);

} // namespace nomi::drosk
