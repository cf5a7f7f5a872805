#include "core/log/logmask.h"

#include <QRegularExpression>

namespace nomi::core {
namespace {

const QStringList& explicitNames() {
    static const QStringList names = {
        QStringLiteral("credential"), QStringLiteral("loginCredential"), QStringLiteral("key"),
        QStringLiteral("memberKey"),  QStringLiteral("secret"),          QStringLiteral("MemberPasswordKey"),
    };
    return names;
}

bool isSettingAboutPasswords(const QString& name) {
    return name.endsWith(QLatin1String("Type"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("Allow"), Qt::CaseInsensitive) ||
           name.startsWith(QLatin1String("Reset"), Qt::CaseInsensitive);
}

QString mask() { return QString::fromUtf16(kSecretMask); }

} // namespace

QStringList secretParameterNames() { return explicitNames(); }

bool isSecretParameterName(const QString& rawName) {
    const QString name = rawName.trimmed();
    if (name.isEmpty())
        return false;
    for (const QString& listed : explicitNames())
        if (name.compare(listed, Qt::CaseInsensitive) == 0)
            return true;
    if (isSettingAboutPasswords(name))
        return false;
    static const char* const words[] = {"password", "passwd", "pwd", "psk"};
    for (const char* word : words)
        if (name.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

QString maskSecretValue(const QString& name, const QString& value) {
    if (value.isEmpty() || !isSecretParameterName(name))
        return value;
    return mask();
}

QString maskSecretsInText(const QString& line) {
    QString out = line;
    // Request parameter and response field lines.
    if (out.startsWith(QLatin1String("P-")) || out.startsWith(QLatin1String("R-"))) {
        const qsizetype colon = out.indexOf(QLatin1Char(':'), 2);
        if (colon > 2) {
            const QString name = out.mid(2, colon - 2);
            const QString value = out.mid(colon + 1);
            if (!value.isEmpty() && isSecretParameterName(name))
                return out.left(colon + 1) + mask();
            return out;
        }
    }
    // name=value pairs of URLs and parameter lists.
    if (!out.contains(QLatin1Char('=')))
        return out;
    static const QRegularExpression pair(QStringLiteral("(^|[?&;,\\s])([A-Za-z_][A-Za-z0-9_.\\-]*)=([^&;,\\s]*)"));
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = pair.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedLength(3) == 0 || !isSecretParameterName(m.captured(2)))
            continue;
        result += QStringView(out).mid(last, m.capturedStart(3) - last);
        result += mask();
        last = m.capturedEnd(3);
    }
    if (last == 0)
        return out;
    result += QStringView(out).mid(last);
    return result;
}

} // namespace nomi::core
