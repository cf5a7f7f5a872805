/*
 * Turns an ODBC-style connection string into ConnectionSettings. The string is split into
 * upper-cased keys and their values, the data source it names is read through the odbcinst
 * library, and the string's own pairs are applied last so that they overwrite what the data source
 * gave. Both sources pass through the same mapping from key to field.
 */
#include "platform/db/connectionsettings.h"

#include <odbcinst.h>

#include <QByteArray>
#include <QList>
#include <QPair>

#include <mutex>

namespace nomi::platform {

namespace {

// key=value pairs in the order they stand.
QList<QPair<QString, QString>> splitPairs(const QString& text)
{
    QList<QPair<QString, QString>> pairs;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semi = text.indexOf(u';', i);
        // Both positions are searched from i, so a semicolon before the equals sign ends a part
        // that has no value: in "A;B=1" semi is 1 and eq is 3, and reading goes on at 2.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A part without a value.
            i = semi < 0 ? n : semi + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed().toUpper();
        qsizetype v = eq + 1;
        while (v < n && text.at(v).isSpace())
            ++v;
        QString value;
        if (v < n && text.at(v) == u'{') {
            // A braced value may hold semicolons, so the pair's end is looked for after the brace:
            // "PWD={a;b};UID=x" gives "a;b" and goes on at 10. Without a closing brace the rest of
            // the string is the value.
            const qsizetype close = text.indexOf(u'}', v + 1);
            if (close < 0) {
                value = text.mid(v + 1);
                i = n;
            } else {
                value = text.mid(v + 1, close - v - 1);
                const qsizetype after = text.indexOf(u';', close);
                i = after < 0 ? n : after + 1;
            }
        } else {
            const qsizetype end = semi < 0 ? n : semi;
            value = text.mid(v, end - v).trimmed();
            i = end + 1;
        }
        if (!key.isEmpty())
            pairs.append({key, value});
    }
    return pairs;
}

// One key of a data source, as unixODBC reads its files; empty when unset.
QString dataSourceValue(const QString& dsn, const char* key)
{
    // unixODBC's reading of its files is not known to be safe from several
    // threads at once.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    char buffer[1024] = {};
    const QByteArray section = dsn.toUtf8();
    const int n = SQLGetPrivateProfileString(section.constData(), key, "", buffer, int(sizeof(buffer)), "odbc.ini");
    if (n <= 0)
        return {};
    // The length is capped at 1023, the text the buffer can hold before its terminator.
    return QString::fromUtf8(buffer, qMin<qsizetype>(n, qsizetype(sizeof(buffer)) - 1)).trimmed();
}

// Applies one key; false when the key is not one of the kit's.
bool apply(ConnectionSettings& s, const QString& key, const QString& value)
{
    // The comparison is exact, so keys must arrive in upper case. A port that is no number becomes
    // 0.
    if (key == QLatin1String("SERVER") || key == QLatin1String("HOST"))
        s.host = value;
    else if (key == QLatin1String("PORT"))
        s.port = value.toInt();
    else if (key == QLatin1String("DATABASE") || key == QLatin1String("DB"))
        s.database = value;
    else if (key == QLatin1String("UID") || key == QLatin1String("USER"))
        s.user = value;
    else if (key == QLatin1String("PWD") || key == QLatin1String("PASSWORD"))
        s.password = value;
    else if (key == QLatin1String("SOCKET"))
        s.socket = value;
    else
        return false;
    return true;
}

}  // namespace

QString ConnectionSettings::serverKey() const
{
    // The separator keeps neighbouring fields apart: user "ab" with password "c" differs from "a"
    // with "bc". The key contains the password in plain text.
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5\x1f%6").arg(host).arg(port).arg(socket, database, user, password);
}

ConnectionSettings parseConnectionString(const QString& connectionString, QString* error)
{
    ConnectionSettings s;
    const QList<QPair<QString, QString>> pairs = splitPairs(connectionString);
    for (const auto& [key, value] : pairs) {
        if (key == QLatin1String("DSN"))
            s.dataSource = value;
    }
    if (!s.dataSource.isEmpty()) {
        static const char* const kKeys[][2] = {{"SERVER", "Server"},   {"PORT", "Port"},
                                               {"DATABASE", "Database"}, {"UID", "UID"},
                                               {"USER", "User"},       {"PWD", "PWD"},
                                               {"PASSWORD", "Password"}, {"SOCKET", "Socket"}};
        // Aliases follow one another, so when a data source sets both UID and User, the later User
        // wins.
        for (const auto& [key, iniKey] : kKeys) {
            const QString value = dataSourceValue(s.dataSource, iniKey);
            if (!value.isEmpty()) {
                apply(s, QLatin1String(key), value);
                s.dataSourceFound = true;
            }
        }
        // A data source is there when its section names a driver or a
        // server.
        if (!s.dataSourceFound && !dataSourceValue(s.dataSource, "Driver").isEmpty())
            s.dataSourceFound = true;
        if (!s.dataSourceFound && error)
            *error = QStringLiteral("The data source \"%1\" is not defined.").arg(s.dataSource);
    }
    // An empty value in the string, as in "PWD=;", also overwrites the data source's. Unknown keys
    // are dropped because the result of apply is ignored.
    for (const auto& [key, value] : pairs)
        apply(s, key, value);
    return s;
}

}  // namespace nomi::platform
