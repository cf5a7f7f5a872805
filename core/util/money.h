#pragma once
// Money: an exact amount in cents (64-bit). The center's and the database's
// fields stay integers of cents; this type is what the program parses,
// formats, adds up and compares them with, so that no amount ever passes
// through floating point.

#include <QString>

#include <compare>
#include <cstdint>
#include <optional>

namespace nomi::core {

class Money {
public:
    constexpr Money() = default;
    static constexpr Money FromCents(std::int64_t cents) { return Money(cents); }

    // An amount the cashier typed: digits with at most two decimals and
    // blanks around, 0 or more, up to the largest int of cents (the
    // center's fields are int). Anything else gives no value and *error
    // says why (ParseMoneyText's rules).
    static std::optional<Money> Parse(const QString& text, QString* error = nullptr);

    constexpr std::int64_t Cents() const { return m_cents; }
    // The amount as the int of cents a record or a request field holds; no
    // value when it does not fit.
    std::optional<int> ToIntCents() const;

    // "12.34", "-0.50", "0.00": two decimals, a minus sign when negative.
    QString ToText() const;
    // The same with a sign also for 0 and more: "+12.34", "-0.50", "+0.00".
    QString ToSignedText() const;
    // With 0, 1 or 2 decimals, rounded half away from zero on the exact
    // amount: 145 cents with one decimal is "1.5" (printf of 1.45 as a
    // double gives "1.4").
    QString ToText(int decimals) const;
    // Without the decimals that are 0: "12", "1.5", "1.55", "-0.5".
    QString ToShortText() const;

    // Checked arithmetic: no value when the result leaves 64 bits.
    std::optional<Money> Plus(Money other) const;
    std::optional<Money> Minus(Money other) const;
    std::optional<Money> Times(std::int64_t count) const;
    constexpr Money Negated() const { return Money(-m_cents); }

    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(std::int64_t cents) : m_cents(cents) {}
    std::int64_t m_cents = 0;
};

// The sum of a range of amounts (anything with begin and end whose elements
// convert to Money through `cents(element)`); no value on overflow.
template <typename Range, typename CentsOf>
std::optional<Money> SumMoney(const Range& range, CentsOf cents)
{
    Money total;
    for (const auto& element : range) {
        const std::optional<Money> next = total.Plus(Money::FromCents(cents(element)));
        if (!next)
            return std::nullopt;
        total = *next;
    }
    return total;
}

} // namespace nomi::core
