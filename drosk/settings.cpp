#include "drosk/settings.h"

#include "platform/registry/keystore.h"
#include "platform/text/ini.h"

#include <QFileInfo>

namespace nomi::drosk {

AppSettings& appSettings()
{
    static AppSettings settings;
    return settings;
}

CurrentConnection& currentConnection()
{
    static CurrentConnection connection;
    return connection;
}

QString SettingsFileFor(const QString& programPath)
{
    const QFileInfo info(programPath);
    QString folder = info.absolutePath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + info.completeBaseName() + QStringLiteral(".ini");
}

QString GetIniString(const QString& section, const QString& key, const QString& defaultValue, const QString& file)
{
    return platform::getPrivateProfileString(section, key, defaultValue, file);
}

int GetIniInt(const QString& section, const QString& key, int defaultValue, const QString& file)
{
    return platform::getPrivateProfileInt(section, key, defaultValue, file);
}

int DefaultPortFor(const QString& protocol)
{
    return protocol.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443;
}

int PortOrDefault(int port, int fallback)
{
    return port >= 1 && port <= 65535 ? port : fallback;
}

AppSettings LoadAppSettings(const QString& iniFile)
{
    const QString common = QStringLiteral("common");
    AppSettings s;
    s.IniFile = iniFile;
    s.Title = GetIniString(common, QStringLiteral("title"), QStringLiteral("Drosk"), iniFile);
    s.DefaultProtocol = GetIniString(common, QStringLiteral("protocol"), QStringLiteral("http"), iniFile);
    s.DefaultServerPath = GetIniString(common, QStringLiteral("serverpath"), QStringLiteral("/opc"), iniFile);
    const int protocolPort = DefaultPortFor(s.DefaultProtocol);
    s.DefaultServerPort = PortOrDefault(GetIniInt(common, QStringLiteral("serverport"), protocolPort, iniFile),
                                        protocolPort);
    const QString proxyUser = GetIniString(common, QStringLiteral("ProxyUserId"), QString(), iniFile);
    if (!proxyUser.isEmpty()) {
        s.ProxyUserId = proxyUser;
        s.ProxyPassword = GetIniString(common, QStringLiteral("ProxyPassword"), QString(), iniFile);
    }
    // The maker's forum has no address we know of: none unless configured.
    s.ForumUrl = GetIniString(common, QStringLiteral("ForumURL"), QString(), iniFile);
    return s;
}

void RegisterProgramPath(const platform::KeyStore& store, const QString& programPath)
{
    platform::KeyStore writable = store;
    writable.writeString(platform::RegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\Corvanne\\Vust"),
                         QStringLiteral("PATH"), QFileInfo(programPath).absoluteFilePath());
}

} // namespace nomi::drosk
