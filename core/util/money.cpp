#include "core/util/money.h"

#include "core/util/helpers.h"

#include <algorithm>
#include <limits>

namespace nomi::core {

std::optional<Money> Money::Parse(const QString& text, QString* error)
{
    const std::optional<int> cents = ParseMoneyText(text, error);
    if (!cents)
        return std::nullopt;
    return Money(*cents);
}

std::optional<int> Money::ToIntCents() const
{
    if (m_cents < std::numeric_limits<int>::min() || m_cents > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(m_cents);
}

QString Money::ToText(int decimals) const
{
    decimals = std::clamp(decimals, 0, 2);
    if (decimals == 2)
        return ToText();
    const std::uint64_t unit = decimals == 1 ? 10 : 100;
    const bool negative = m_cents < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(m_cents) : std::uint64_t(m_cents);
    const std::uint64_t rounded = magnitude / unit + (magnitude % unit >= unit / 2 ? 1 : 0); // in units
    QString text = decimals == 1 ? QString::number(rounded / 10) + u'.' + QString::number(rounded % 10)
                                 : QString::number(rounded);
    if (negative && rounded != 0)
        text.prepend(u'-');
    return text;
}

QString Money::ToShortText() const
{
    if (m_cents % 100 == 0)
        return ToText(0);
    if (m_cents % 10 == 0)
        return ToText(1);
    return ToText();
}

QString Money::ToSignedText() const
{
    return m_cents < 0 ? ToText() : u'+' + ToText();
}

std::optional<Money> Money::Plus(Money other) const
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(m_cents, other.m_cents, &result))
        return std::nullopt;
    return Money(result);
}

std::optional<Money> Money::Minus(Money other) const
{
    std::int64_t result = 0;
    if (__builtin_sub_overflow(m_cents, other.m_cents, &result))
        return std::nullopt;
    return Money(result);
}

std::optional<Money> Money::Times(std::int64_t count) const
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(m_cents, count, &result))
        return std::nullopt;
    return Money(result);
}

} // namespace nomi::core
