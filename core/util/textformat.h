#pragma once
// The program's one formatter for texts with printf-style conversions.
//
// Texts come from the text containers, which a café may edit, so a text is
// never handed to printf. The formatter reads the text's conversions itself
// and accepts only %[flags][width][.precision]conversion with the flags
// "-+ #0", a width and precision of at most three digits, and the
// conversions d i u x X c s f and %% ("%%" gives one "%"). Length
// modifiers, "*", positional forms ("%1$s") and %n are refused. Each
// conversion takes the next argument, whose kind must match it:
//
//     d i u x X   an integer
//     c           a character or an integer (the character's code)
//     s           a text
//     f           a floating-point number, or an amount of Money (shown
//                 exactly from its cents: "%.2f" of 1234 cents is "12.34")
//
// and the number of conversions must equal the number of arguments.
//
// formatText names the text's number and the program's built-in text: when
// the text looked up does not fit the arguments of its call, the built-in
// text is used instead and the number is logged, once per number.

#include "core/util/money.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>

namespace nomi::util {

// One argument of a format text.
class FormatArg {
public:
    enum class Kind { Integer, Unsigned, Real, Text, Char, Money };

    template <std::integral T>
        requires(!std::same_as<T, bool>)
    FormatArg(T value) { // NOLINT(google-explicit-constructor)
        if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Integer;
            m_integer = static_cast<long long>(value);
            m_narrow = sizeof(T) <= sizeof(int);
        } else {
            m_kind = Kind::Unsigned;
            m_unsigned = static_cast<unsigned long long>(value);
        }
    }
    template <std::floating_point T>
    FormatArg(T value) : m_kind(Kind::Real), m_real(static_cast<double>(value)) {} // NOLINT
    FormatArg(const QString& text) : m_kind(Kind::Text), m_text(text) {}           // NOLINT
    FormatArg(QStringView text) : m_kind(Kind::Text), m_text(text.toString()) {}   // NOLINT
    // 8-bit text is taken as UTF-8.
    FormatArg(const char* text) : m_kind(Kind::Text), m_text(QString::fromUtf8(text)) {} // NOLINT
    FormatArg(QChar c) : m_kind(Kind::Char), m_unsigned(c.unicode()) {}                   // NOLINT
    FormatArg(nomi::core::Money amount) : m_kind(Kind::Money), m_integer(amount.Cents()) {} // NOLINT

    Kind kind() const { return m_kind; }
    long long integer() const { return m_integer; }
    // The cents of a Money argument.
    long long cents() const { return m_integer; }
    unsigned long long unsignedValue() const { return m_unsigned; }
    double real() const { return m_real; }
    const QString& text() const { return m_text; }
    // A signed argument of int's size or less (how %u and %x show a
    // negative value: as the 32-bit pattern, like printf).
    bool isNarrow() const { return m_narrow; }

private:
    Kind m_kind = Kind::Integer;
    long long m_integer = 0;
    unsigned long long m_unsigned = 0;
    double m_real = 0;
    QString m_text;
    bool m_narrow = false;
};

// The conversion letters of a format text in order ("%%" not counted), or
// none when the text holds a conversion that is malformed or not allowed.
std::optional<QString> formatConversions(QStringView format);

// Whether a format text takes exactly arguments of these kinds, given as
// conversion letters ("sdf": a text, an integer, a floating-point number).
bool formatTakes(QStringView format, QStringView kinds);

// The formatted text, or none when the format does not fit the arguments.
std::optional<QString> formatChecked(QStringView format, std::span<const FormatArg> args);

// A template the café edits (spoken sentences), formatted the way printf
// would take it: its conversions take the leading arguments, and arguments
// beyond them are left unused. A template that does not fit (a malformed or
// refused conversion, a conversion of the wrong kind, or more conversions
// than arguments) comes back as it stands, unformatted, so the fault shows
// in what is said rather than in a wrong number.
QString formatTemplate(QStringView format, std::span<const FormatArg> args);

template <typename... Args>
QString formatTemplate(QStringView format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return formatTemplate(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// A text of the program used as a format: its number, the text as looked up
// (the container's, or the built-in one when the container has none) and
// the program's built-in text of that number.
struct TextFormat {
    int id = 0;
    QString text;
    QString builtIn;
};

// The text formatted with the arguments; when it does not fit them, the
// built-in text formatted instead, and "text <id>" logged once.
QString formatText(const TextFormat& format, std::span<const FormatArg> args);

template <typename... Args>
QString formatText(const TextFormat& format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)}; // the extra one keeps the array non-empty
    return formatText(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// Where the misfit lines go (the program log unless set); an empty function
// restores the program log. For tests.
void setTextFormatLog(std::function<void(const QString&)> log);

} // namespace nomi::util
