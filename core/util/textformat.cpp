#include "core/util/textformat.h"

#include "core/log/applog.h"
#include "core/util/money.h"

#include <QSet>

#include <algorithm>

#include <cstdio>
#include <mutex>
#include <string>

namespace nomi::util {

namespace {

constexpr int kMaxDigits = 3; // width and precision: at most 999

// One conversion of a format text.
struct Directive {
    QString flags;
    int width = -1;
    int precision = -1;
    char16_t conversion = 0;
};

// One piece of a parsed format: literal text, or a conversion.
struct Piece {
    QString literal;
    std::optional<Directive> directive;
};

bool isFlag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }

bool isConversion(char16_t c) {
    return c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X' || c == u'c' || c == u's' || c == u'f';
}

// Reads up to three digits at pos; -1 when there are none, nullopt when
// there are more.
std::optional<int> readNumber(QStringView format, qsizetype& pos) {
    int value = -1;
    int digits = 0;
    while (pos < format.size() && format[pos].isDigit() && format[pos].unicode() < 0x80) {
        if (++digits > kMaxDigits)
            return std::nullopt;
        value = (value < 0 ? 0 : value * 10) + (format[pos].unicode() - u'0');
        ++pos;
    }
    return value;
}

std::optional<QList<Piece>> parse(QStringView format) {
    QList<Piece> pieces;
    QString literal;
    qsizetype pos = 0;
    while (pos < format.size()) {
        const QChar c = format[pos++];
        if (c != u'%') {
            literal.append(c);
            continue;
        }
        if (pos < format.size() && format[pos] == u'%') {
            literal.append(u'%');
            ++pos;
            continue;
        }
        Directive directive;
        while (pos < format.size() && isFlag(format[pos].unicode()))
            directive.flags.append(format[pos++]);
        const std::optional<int> width = readNumber(format, pos);
        if (!width)
            return std::nullopt;
        directive.width = *width;
        if (pos < format.size() && format[pos] == u'.') {
            ++pos;
            const std::optional<int> precision = readNumber(format, pos);
            if (!precision)
                return std::nullopt;
            directive.precision = *precision < 0 ? 0 : *precision; // "%.f" is precision 0
        }
        // Anything else here ("$", "*", "l", "n", the end of the text) is refused.
        if (pos >= format.size() || !isConversion(format[pos].unicode()))
            return std::nullopt;
        directive.conversion = format[pos++].unicode();
        pieces.append(Piece{literal, std::nullopt});
        literal.clear();
        pieces.append(Piece{QString(), directive});
    }
    pieces.append(Piece{literal, std::nullopt});
    return pieces;
}

bool accepts(char16_t conversion, FormatArg::Kind kind) {
    using Kind = FormatArg::Kind;
    switch (conversion) {
    case u's': return kind == Kind::Text;
    case u'f': return kind == Kind::Real || kind == Kind::Money;
    case u'c': return kind == Kind::Char || kind == Kind::Integer || kind == Kind::Unsigned;
    default: return kind == Kind::Integer || kind == Kind::Unsigned;
    }
}

// The C format of one numeric conversion, built only from a parsed directive.
std::string cFormat(const Directive& directive, const char* length, char conversion) {
    std::string out = "%";
    out += directive.flags.toStdString();
    if (directive.width >= 0)
        out += std::to_string(directive.width);
    if (directive.precision >= 0)
        out += "." + std::to_string(directive.precision);
    out += length;
    out += conversion;
    return out;
}

template <typename T>
QString printNumber(const std::string& format, T value) {
    const int size = std::snprintf(nullptr, 0, format.c_str(), value);
    if (size <= 0)
        return QString();
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), value);
    buffer.resize(static_cast<size_t>(size));
    return QString::fromLatin1(buffer.data(), size);
}

// Pads a text to the width with spaces, on the left unless the flags hold "-".
QString padded(QString text, const Directive& directive) {
    if (directive.width > text.size()) {
        const QString fill(directive.width - text.size(), u' ');
        text = directive.flags.contains(u'-') ? text + fill : fill + text;
    }
    return text;
}

// An amount under %f, exact from its cents: at least the precision's
// decimals (two when none is given; more than two are zeros), and never
// fewer than its cents need, so that a precision below two never rounds
// money away ("%.1f" of 10.05 is "10.05", of 10.50 "10.5"); the sign
// flags, and the width padded with blanks or, with "0", with zeros after
// the sign.
QString renderMoney(const Directive& directive, long long cents) {
    const nomi::core::Money amount = nomi::core::Money::FromCents(cents);
    const int precision = directive.precision < 0 ? 2 : directive.precision;
    const int needed = cents % 100 == 0 ? 0 : (cents % 10 == 0 ? 1 : 2);
    QString digits = amount.ToText(std::max(std::min(precision, 2), needed));
    if (precision > 2)
        digits += QString(precision - 2, u'0');
    if (directive.flags.contains(u'#') && !digits.contains(u'.'))
        digits += u'.';
    QString sign;
    if (digits.startsWith(u'-')) {
        sign = QStringLiteral("-");
        digits.remove(0, 1);
    } else if (directive.flags.contains(u'+')) {
        sign = QStringLiteral("+");
    } else if (directive.flags.contains(u' ')) {
        sign = QStringLiteral(" ");
    }
    if (directive.flags.contains(u'0') && !directive.flags.contains(u'-') && directive.width > sign.size() + digits.size())
        digits = QString(directive.width - sign.size() - digits.size(), u'0') + digits;
    return padded(sign + digits, directive);
}

QString render(const Directive& directive, const FormatArg& arg) {
    using Kind = FormatArg::Kind;
    switch (directive.conversion) {
    case u's': {
        const QString& text = arg.text();
        return padded(directive.precision >= 0 ? text.left(directive.precision) : text, directive);
    }
    case u'c': {
        const unsigned long long code = arg.kind() == Kind::Integer ? static_cast<unsigned long long>(arg.integer())
                                                                    : arg.unsignedValue();
        const char32_t ucs4 = code <= 0x10FFFF ? static_cast<char32_t>(code) : char32_t(0xFFFD);
        return padded(QString::fromUcs4(&ucs4, 1), directive);
    }
    case u'f':
        if (arg.kind() == Kind::Money)
            return renderMoney(directive, arg.cents());
        return printNumber(cFormat(directive, "", 'f'), arg.real());
    case u'd':
    case u'i':
        if (arg.kind() == Kind::Unsigned)
            return printNumber(cFormat(directive, "ll", 'u'), arg.unsignedValue());
        return printNumber(cFormat(directive, "ll", 'd'), arg.integer());
    default: { // u x X
        unsigned long long value = arg.unsignedValue();
        if (arg.kind() == Kind::Integer)
            value = arg.isNarrow() ? static_cast<unsigned int>(arg.integer())
                                   : static_cast<unsigned long long>(arg.integer());
        return printNumber(cFormat(directive, "ll", static_cast<char>(directive.conversion)), value);
    }
    }
}

std::mutex g_logMutex;
std::function<void(const QString&)> g_log;
QSet<int> g_reported;

void reportOnce(int id, const QString& what) {
    std::function<void(const QString&)> log;
    {
        std::lock_guard lock(g_logMutex);
        if (g_reported.contains(id))
            return;
        g_reported.insert(id);
        log = g_log;
    }
    const QString line = QStringLiteral("Text %1 %2").arg(id).arg(what);
    if (log)
        log(line);
    else
        CAppLog::GetInstance()->Write(line);
}

} // namespace

std::optional<QString> formatConversions(QStringView format) {
    const std::optional<QList<Piece>> pieces = parse(format);
    if (!pieces)
        return std::nullopt;
    QString letters;
    for (const Piece& piece : *pieces)
        if (piece.directive)
            letters.append(QChar(piece.directive->conversion));
    return letters;
}

bool formatTakes(QStringView format, QStringView kinds) {
    const std::optional<QString> letters = formatConversions(format);
    if (!letters || letters->size() != kinds.size())
        return false;
    auto kindOf = [](char16_t c) {
        using Kind = FormatArg::Kind;
        switch (c) {
        case u's': return Kind::Text;
        case u'f': return Kind::Real;
        case u'c': return Kind::Char;
        default: return Kind::Integer;
        }
    };
    for (qsizetype i = 0; i < kinds.size(); ++i)
        if (!accepts(letters->at(i).unicode(), kindOf(kinds[i].unicode())))
            return false;
    return true;
}

namespace {
// The formatted text; with `leadingOnly` the conversions may take fewer
// arguments than given (the rest unused), otherwise exactly as many.
std::optional<QString> formatWith(QStringView format, std::span<const FormatArg> args, bool leadingOnly) {
    const std::optional<QList<Piece>> pieces = parse(format);
    if (!pieces)
        return std::nullopt;
    size_t next = 0;
    for (const Piece& piece : *pieces) {
        if (!piece.directive)
            continue;
        if (next >= args.size() || !accepts(piece.directive->conversion, args[next].kind()))
            return std::nullopt;
        ++next;
    }
    if (next != args.size() && !leadingOnly)
        return std::nullopt;

    QString out;
    next = 0;
    for (const Piece& piece : *pieces)
        out += piece.directive ? render(*piece.directive, args[next++]) : piece.literal;
    return out;
}
} // namespace

std::optional<QString> formatChecked(QStringView format, std::span<const FormatArg> args) {
    return formatWith(format, args, false);
}

QString formatTemplate(QStringView format, std::span<const FormatArg> args) {
    if (std::optional<QString> text = formatWith(format, args, true))
        return *text;
    return format.toString();
}

QString formatText(const TextFormat& format, std::span<const FormatArg> args) {
    if (std::optional<QString> text = formatChecked(format.text, args))
        return *text;
    if (std::optional<QString> text = formatChecked(format.builtIn, args)) {
        if (format.text != format.builtIn)
            reportOnce(format.id, QStringLiteral("does not fit its use as a format; the built-in text is shown"));
        return *text;
    }
    reportOnce(format.id, QStringLiteral("does not fit its use as a format, nor does its built-in text"));
    return format.builtIn;
}

void setTextFormatLog(std::function<void(const QString&)> log) {
    std::lock_guard lock(g_logMutex);
    g_log = std::move(log);
}

} // namespace nomi::util
