#include "core/util/money.h"

#include "core/util/helpers.h"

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

QString Money::ToText() const
{
    // The magnitude as unsigned, so that the smallest value has one too.
    const bool negative = m_cents < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(m_cents) : std::uint64_t(m_cents);
    QString text = QString::number(magnitude / 100) + u'.' + QString::number(magnitude % 100).rightJustified(2, u'0');
    if (negative)
        text.prepend(u'-');
    return text;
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
