/*
 * Reads the server entries of an ini file into a list, lets the list be edited, and writes it
 * back. Index 0 is the "Common" section and index n is "Server<n>", while the positions taken by
 * Item, Remove and the moves start at 1, so position 1 is Common and position 2 is Server1.
 * ServerConfigs holds items and keys in two parallel lists, and a change to one must be made to
 * the other at the same index. Section names are not stored: they follow from the place in the
 * list when it is saved.
 */
#include "drosk/serverconfig.h"

#include "drosk/settings.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QSaveFile>

namespace nomi::drosk {

namespace {

// The decimal number at the start of a value (0 when there is none), as a
// 64-bit value so that a long number is seen as out of range.
qint64 leadingNumber(const QString& value)
{
    qint64 n = 0;
    int i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == QLatin1Char('-') || value[i] == QLatin1Char('+')))
        negative = value[i++] == QLatin1Char('-');
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense; hence the limit to ASCII.
    for (; i < value.size() && value[i].isDigit() && value[i].unicode() < 128; ++i) {
        n = n * 10 + (value[i].unicode() - '0');
        // Stops before a long number can overflow; the value is already far above the highest
        // port.
        if (n > 1000000)
            break;
    }
    return negative ? -n : n;
}

} // namespace

QString ServerConfig::SectionName(int index)
{
    return index <= 0 ? QStringLiteral("Common") : QStringLiteral("Server%1").arg(index);
}

bool ServerConfig::LoadConfig(int index, const QString& file)
{
    const QStringList lines = platform::getPrivateProfileSection(SectionName(index), file);
    for (const QString& line : lines) {
        // Only the first "=" divides the line, so a value may contain more of them. A line without
        // one gets an empty key and is kept with the other lines.
        const int eq = line.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        const QString value = eq < 0 ? line.trimmed() : line.mid(eq + 1).trimmed();
        const QString upper = key.toUpper();
        if (upper == QLatin1String("SERVERNAME")) {
            m_name = value;
        } else if (upper == QLatin1String("SERVERADDRESS")) {
            m_address = value;
        } else if (upper == QLatin1String("SERVERPATH")) {
            m_path = value;
        } else if (upper == QLatin1String("SERVERDOMAIN")) {
            m_domain = value;
        } else if (upper == QLatin1String("SERVERPORT")) {
            const qint64 port = leadingNumber(value);
            if (port >= 1 && port <= 65535) {
                m_port = static_cast<int>(port);
                m_portText.clear();
            } else {
                // A port out of range is kept as text, so that saving writes back what was read.
                // Only one of m_port and m_portText is filled after this key.
                m_port.reset();
                m_portText = value;
            }
        } else if (!line.trimmed().isEmpty()) {
            // Unknown lines are kept for SectionLines to write back, so settings this class does
            // not know survive a save.
            m_otherLines.append(line);
        }
    }
    // Common counts even when it is missing. A numbered section without an address reports the end
    // of the list to ServerConfigs::LoadConfig.
    return index == 0 || !m_address.isEmpty();
}

QStringList ServerConfig::SectionLines(int index) const
{
    QStringList lines;
    // Common is written without these three, even when they hold values.
    if (index > 0) {
        lines << QStringLiteral("ServerName=") + m_name << QStringLiteral("ServerAddress=") + m_address
              << QStringLiteral("ServerDomain=") + m_domain;
    }
    if (m_path)
        lines << QStringLiteral("ServerPath=") + *m_path;
    if (m_port)
        lines << QStringLiteral("ServerPort=") + QString::number(*m_port);
    else if (!m_portText.isEmpty())
        lines << QStringLiteral("ServerPort=") + m_portText;
    for (const QString& line : m_otherLines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            lines << line.trimmed();
        else
            lines << line.left(eq).trimmed() + QLatin1Char('=') + line.mid(eq + 1).trimmed();
    }
    return lines;
}

ServerConfig& ServerConfigs::Add(const ServerConfig& item, const QString& key)
{
    m_items.append(item);
    m_keys.append(key);
    // The reference holds only until the list is next changed.
    return m_items.last();
}

ServerConfig* ServerConfigs::Item(int position)
{
    if (position < 1 || position > Count())
        return nullptr;
    return &m_items[position - 1];
}

ServerConfig* ServerConfigs::Item(const QString& key)
{
    // An empty key finds nothing; a plain search would return the first entry that has no key.
    const int at = key.isEmpty() ? -1 : static_cast<int>(m_keys.indexOf(key));
    return at < 0 ? nullptr : &m_items[at];
}

void ServerConfigs::Remove(int position)
{
    if (position < 1 || position > Count())
        return;
    m_items.removeAt(position - 1);
    m_keys.removeAt(position - 1);
}

void ServerConfigs::Remove(const QString& key)
{
    const int at = key.isEmpty() ? -1 : static_cast<int>(m_keys.indexOf(key));
    if (at >= 0)
        Remove(at + 1);
}

void ServerConfigs::MoveUp(int position)
{
    // Common stays first, so position 2 cannot move up; position 3 is the first that can.
    if (position > Count() || position < 3)
        return;
    m_items.move(position - 1, position - 2);
    m_keys.move(position - 1, position - 2);
}

void ServerConfigs::MoveDown(int position)
{
    // Position 1 is Common and stays, and the last entry has nothing below it.
    if (position >= Count() || position <= 1)
        return;
    m_items.move(position - 1, position);
    m_keys.move(position - 1, position);
}

void ServerConfigs::LoadConfig(const QString& file)
{
    m_items.clear();
    m_keys.clear();
    for (int index = 0;; ++index) {
        // A fresh entry for each section, since loading does not clear fields left from an earlier
        // one.
        ServerConfig entry;
        // The first gap ends the list: with Server1 and Server3 but no Server2, only Server1 is
        // loaded.
        if (!entry.LoadConfig(index, file))
            break;
        Add(entry);
    }
}

bool ServerConfigs::SaveConfig(const QString& file, QString* error) const
{
    QString text;
    // Numbering by place closes the gaps left by Remove, which would otherwise end the next load
    // early.
    for (int k = 0; k < Count(); ++k) {
        text += QLatin1Char('[') + ServerConfig::SectionName(k) + QStringLiteral("]\r\n");
        for (const QString& line : m_items[k].SectionLines(k))
            text += line + QStringLiteral("\r\n");
    }
    QSaveFile out(file);
    // QSaveFile replaces the old file only on commit, so a failure before that leaves the old
    // settings in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(platform::toAnsi(text)) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace nomi::drosk
