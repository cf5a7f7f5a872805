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

bool listed(const QString& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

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

PersonalField personalFieldOf(const QString& rawName) {
    const QString name = rawName.trimmed();
    if (listed(name, {"personalId", "oldPersonalId", "idNumber", "idNo", "idCardNo", "certificateId",
                      "certificateNo", "certificateNumber", "certNo", "certNumber", "identityNo", "auditId"}))
        return PersonalField::IdNumber;
    if (listed(name, {"name", "userName", "memberName", "realName", "cardRealName", "foreRealName", "agentName",
                      "personName", "trueName"}))
        return PersonalField::Name;
    if (listed(name, {"address", "addr", "tel", "telephone", "phone", "mobile", "mobilePhone", "agentMobilePhone",
                      "agentRegularTel", "email"}))
        return PersonalField::Dropped;
    return PersonalField::None;
}

QString maskLoggedValue(const QString& name, const QString& value) {
    if (value.isEmpty())
        return value;
    if (isSecretParameterName(name))
        return mask();
    switch (personalFieldOf(name)) {
    case PersonalField::IdNumber: {
        const QString trimmed = value.trimmed();
        return trimmed.size() > 4 ? QStringLiteral("****") + trimmed.right(4) : QStringLiteral("****");
    }
    case PersonalField::Name: {
        const QString trimmed = value.trimmed();
        if (trimmed.isEmpty())
            return value;
        // One character, whole: a character outside the BMP is two units.
        const qsizetype first = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
        return trimmed.left(first) + QLatin1Char('*');
    }
    case PersonalField::Dropped:
        return QStringLiteral("(dropped)");
    case PersonalField::None:
        break;
    }
    return value;
}

QString maskIdNumbers(const QString& text) {
    // Quick way out for the many lines without 15 digits in a row.
    int run = 0, longest = 0;
    for (const QChar c : text) {
        run = c.isDigit() ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    if (longest < 15)
        return text;
    static const QRegularExpression idNumber(QStringLiteral(
        "(?<![0-9A-Za-z])(?:\\d{6}(?:18|19|20)\\d\\d(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\\d|3[01])\\d{3}[0-9Xx]"
        "|\\d{6}\\d\\d(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\\d|3[01])\\d{3})(?![0-9A-Za-z])"));
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = idNumber.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QStringLiteral("****") + m.captured().right(4);
        last = m.capturedEnd();
    }
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

namespace {

// The secrets and personal data of a line's "P-"/"R-" value and its
// name=value pairs.
QString maskNamedValues(const QString& line) {
    QString out = line;
    // Request parameter and response field lines.
    if (out.startsWith(QLatin1String("P-")) || out.startsWith(QLatin1String("R-"))) {
        const qsizetype colon = out.indexOf(QLatin1Char(':'), 2);
        if (colon > 2) {
            const QString name = out.mid(2, colon - 2);
            return out.left(colon + 1) + maskLoggedValue(name, out.mid(colon + 1));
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
        // "name=?" is a statement's placeholder, not a value.
        if (m.capturedLength(3) == 0 || m.captured(3) == QLatin1String("?"))
            continue;
        const QString value = m.captured(3);
        const QString masked = maskLoggedValue(m.captured(2), value);
        if (masked == value)
            continue;
        result += QStringView(out).mid(last, m.capturedStart(3) - last);
        result += masked;
        last = m.capturedEnd(3);
    }
    if (last == 0)
        return out;
    result += QStringView(out).mid(last);
    return result;
}

} // namespace

QString maskSecretsInText(const QString& line) {
    return maskIdNumbers(maskNamedValues(line));
}

} // namespace nomi::core
