#pragma once
// The server list as the server list editor loads and saves it: the common
// section and the server sections, each with its known values and every
// other line kept in order.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nomi::drosk {

class ServerConfig {
public:
    QString ServerName() const { return m_name; }
    void setServerName(const QString& v) { m_name = v; }
    QString ServerAddress() const { return m_address; }
    void setServerAddress(const QString& v) { m_address = v; }
    // Empty / 0 when the section has none of its own.
    QString ServerPath() const { return m_path.value_or(QString()); }
    void setServerPath(const QString& v) { m_path = v; }
    int ServerPort() const { return m_port.value_or(0); }
    void setServerPort(int v) { m_port = v; m_portText.clear(); }
    QString ServerDomain() const { return m_domain; }
    const QStringList& OtherLines() const { return m_otherLines; }
    QStringList& OtherLines() { return m_otherLines; }

    bool hasServerPath() const { return m_path.has_value(); }
    bool hasServerPort() const { return m_port.has_value(); }

    // Section "Common" for index 0, else "Server<index>". False for a server
    // section without an address (the end of the list).
    bool LoadConfig(int index, const QString& file);
    // Appends the section's lines ("key=value") for SaveConfig of the list.
    QStringList SectionLines(int index) const;
    static QString SectionName(int index);

private:
    QString m_name;
    QString m_address;
    // A section without its own path or port keeps them missing when saved
    // unless they are set, so the common defaults go on applying to it.
    std::optional<QString> m_path;
    std::optional<int> m_port;
    QString m_portText; // a port value that is not 1..65535, written back as it was
    QString m_domain;
    QStringList m_otherLines;
};

// A 1-based list; item 1 is the common section, items 2, 3 .. the servers.
class ServerConfigs {
public:
    ServerConfig& Add(const ServerConfig& item, const QString& key = QString());
    ServerConfig* Item(int position);
    ServerConfig* Item(const QString& key);
    int Count() const { return static_cast<int>(m_items.size()); }
    void Remove(int position);
    void Remove(const QString& key);
    const QList<ServerConfig>& items() const { return m_items; }
    void MoveUp(int position);
    void MoveDown(int position);

    void LoadConfig(const QString& file);
    // Rewrites the file from the list in one go (a temporary file renamed
    // over it); false when it cannot be written, the old file then stays.
    bool SaveConfig(const QString& file, QString* error = nullptr) const;

private:
    QList<ServerConfig> m_items;
    QStringList m_keys;
};

} // namespace nomi::drosk
