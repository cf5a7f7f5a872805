#include "core/log/logmask.h"

#include <QRegularExpression>

#include <vector>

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
    if (listed(name, {"personalId", "oldPersonalId", "idNumber", "idNo", "idCardNo", "idCard", "idCardNumber",
                      "certificateId", "certificateNo", "certificateNumber", "certNo", "certNumber", "identityNo",
                      "passport", "passportNo", "passportNumber", "permitNo", "permitNumber", "auditId",
                      // An account: a card's number or the holder's document
                      // number, which the field cannot tell apart.
                      "serialNum", "serailNum", "netId", "memberNo",
                      // The real-name systems' own ids of the holder.
                      "rzxId", "glwId", "MgId", "otherId"}))
        return PersonalField::IdNumber;
    if (listed(name, {"name", "userName", "memberName", "realName", "cardRealName", "foreRealName", "agentName",
                      "personName", "trueName"}))
        return PersonalField::Name;
    if (listed(name, {"address", "addr", "tel", "telephone", "phone", "mobile", "mobilePhone", "agentMobilePhone",
                      "agentRegularTel", "email"}))
        return PersonalField::Dropped;
    return PersonalField::None;
}

namespace {

// A character with its full-width form (U+FF01..U+FF5E) read as ASCII, and
// the ideographic blank as a blank.
char16_t folded(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        return char16_t(u - 0xFF01 + 0x21);
    if (u == 0x3000)
        return u' ';
    return u;
}

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool isAsciiLetterOrDigit(char16_t c) {
    return isAsciiDigit(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; }

// What may stand between the groups of one number: a blank or a dash
// (after folding; the typographic dashes and the minus sign as well).
bool isJoiner(char16_t c) {
    return c == u' ' || c == u'-' || (c >= 0x2010 && c <= 0x2015) || c == 0x2212;
}

// The letters and digits of a number, upper case, without its blanks and
// dashes and with full-width forms read as ASCII.
QString normalised(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const char16_t f = folded(c);
        if (isJoiner(f) || QChar(f).isSpace())
            continue;
        out += QChar(upper(f));
    }
    return out;
}

QString cutText(const QString& number) {
    return number.size() > 4 ? QStringLiteral("****") + number.right(4) : QStringLiteral("****");
}

bool isDate(const QString& s, qsizetype month, qsizetype day) {
    const int m = s.mid(month, 2).toInt(), d = s.mid(day, 2).toInt();
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// An ID number by its shape (the digits as ASCII, the check character
// upper case): 18 characters with a birth date of 18xx, 19xx or 20xx, or
// 15 digits with a two-digit year.
bool hasIdNumberShape(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!isAsciiDigit(s[i].unicode()) && !(i == 17 && s[i] == QLatin1Char('X')))
            return false;
    if (s.size() == 18) {
        const QStringView century = QStringView(s).mid(6, 2);
        return (century == u"18" || century == u"19" || century == u"20") && isDate(s, 10, 12);
    }
    return s.size() == 15 && isDate(s, 8, 10);
}

struct Span {
    qsizetype begin, end;
    QString number; // what the span reads as
};

// The spans of the text that are ID numbers by their shape.
std::vector<Span> shapedNumbers(const QString& text) {
    // The runs of digits (full-width ones too).
    struct Run {
        qsizetype begin, end;
    };
    std::vector<Run> runs;
    for (qsizetype i = 0; i < text.size();) {
        if (!isAsciiDigit(folded(text[i]))) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        while (i < text.size() && isAsciiDigit(folded(text[i])))
            ++i;
        runs.push_back({begin, i});
    }
    const auto joined = [&](size_t r) {
        return r + 1 < runs.size() && runs[r + 1].begin == runs[r].end + 1 && isJoiner(folded(text[runs[r].end]));
    };
    // Quick way out for the many lines without 15 digits in one number.
    qsizetype chain = 0, longest = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
        chain += runs[r].end - runs[r].begin;
        longest = qMax(longest, chain);
        if (!joined(r))
            chain = 0;
    }
    std::vector<Span> spans;
    if (longest < 15)
        return spans;
    for (size_t first = 0; first < runs.size(); ++first) {
        QString digits;
        for (size_t last = first; last < runs.size(); ++last) {
            for (qsizetype i = runs[last].begin; i < runs[last].end; ++i)
                digits += QChar(folded(text[i]));
            if (digits.size() > 18)
                break;
            qsizetype end = runs[last].end;
            QString candidate;
            if (digits.size() == 17 && end < text.size() && upper(folded(text[end])) == u'X') {
                candidate = digits + QLatin1Char('X');
                ++end;
            } else if (digits.size() == 18 || digits.size() == 15) {
                candidate = digits;
            }
            if (!candidate.isEmpty() && hasIdNumberShape(candidate)) {
                spans.push_back({runs[first].begin, end, candidate});
                first = last;
                break;
            }
            if (!joined(last))
                break;
        }
    }
    return spans;
}

// The text with each span (in order, not overlapping) cut.
QString cutSpans(const QString& text, const std::vector<Span>& spans) {
    if (spans.empty())
        return text;
    QString out;
    qsizetype last = 0;
    for (const Span& s : spans) {
        out += QStringView(text).mid(last, s.begin - last);
        out += cutText(s.number);
        last = s.end;
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

bool isIdNumberHead(const QString& name) {
    return name.trimmed().compare(QLatin1String("auditId"), Qt::CaseInsensitive) == 0;
}

QString cutIdNumber(const QString& value) {
    const QString number = normalised(value);
    return number.isEmpty() ? value : cutText(number);
}

QString cutIdNumberIn(const QString& text, const QString& number) {
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty())
        return text;
    QString out = text;
    out.replace(trimmed, cutIdNumber(trimmed), Qt::CaseInsensitive);
    return out;
}

QString cutIdNumberInPlace(QStringView value) {
    QString out = value.toString();
    qsizetype characters = 0;
    for (const QChar c : out)
        characters += isAsciiLetterOrDigit(upper(folded(c))) ? 1 : 0;
    // The last four stay where there are more than four, as cutIdNumber.
    qsizetype keep = characters > 4 ? 4 : 0;
    for (qsizetype i = out.size() - 1; i >= 0; --i) {
        if (!isAsciiLetterOrDigit(upper(folded(out[i]))))
            continue;
        if (keep > 0)
            --keep;
        else
            out[i] = QLatin1Char('*');
    }
    return out;
}

QString maskLoggedValue(const QString& name, const QString& value) {
    if (value.isEmpty())
        return value;
    if (isSecretParameterName(name))
        return mask();
    switch (personalFieldOf(name)) {
    case PersonalField::IdNumber:
        if (isIdNumberHead(name))
            return normalised(value).isEmpty() ? value : QStringLiteral("****");
        return cutIdNumber(value);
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

QString maskIdNumbers(const QString& text) { return cutSpans(text, shapedNumbers(text)); }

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
