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
    // Defined here, so that the report components, which carry no copy of
    // the core library, show amounts with the same text.
    QString ToText() const
    {
        // The magnitude as unsigned, so that the smallest value has one too.
        const bool negative = m_cents < 0;
        const std::uint64_t magnitude =
            negative ? std::uint64_t(0) - std::uint64_t(m_cents) : std::uint64_t(m_cents);
        QString text = QString::number(magnitude / 100) + u'.' + QString::number(magnitude % 100).rightJustified(2, u'0');
        if (negative)
            text.prepend(u'-');
        return text;
    }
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

// The program's one money text: an amount of cents with two decimals
// ("12.34", "-0.50"), as shown on screen, on receipts and in reports.
inline QString MoneyText(std::int64_t cents)
{
    return Money::FromCents(cents).ToText();
}

// A member's total balance from the parts the center's balance answer gives:
// cash, the usable present, the credit present and the online amount.
constexpr Money TotalBalance(std::int64_t cashBalance, std::int64_t usePresent, std::int64_t creditPresent,
                             std::int64_t onlineAmount)
{
    return Money::FromCents(cashBalance + usePresent + creditPresent + onlineAmount);
}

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
