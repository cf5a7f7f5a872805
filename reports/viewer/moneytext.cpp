#include "reports/viewer/moneytext.h"

#include "core/util/money.h"

#include <limits>

namespace nomi::reports {

NumberResult parseWholeNumber(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype intStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    const QString intDigits = text.mid(intStart, i - intStart);
    QString fraction;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        fraction = text.mid(fracStart, i - fracStart);
    }
    if (i != text.size() || (intDigits.isEmpty() && fraction.isEmpty()))
        return {std::nullopt, kErrorTypeMismatch};

    // The magnitude, stopping early once it is certainly too large.
    constexpr qint64 limit = qint64(std::numeric_limits<std::int32_t>::max()) + 2;
    qint64 magnitude = 0;
    for (QChar c : intDigits) {
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > limit)
            return {std::nullopt, kErrorOverflow};
    }
    // Round the fraction half to even.
    if (!fraction.isEmpty()) {
        const int first = fraction[0].unicode() - u'0';
        bool restNonZero = false;
        for (qsizetype k = 1; k < fraction.size(); ++k)
            restNonZero = restNonZero || fraction[k] != u'0';
        const bool up = first > 5 || (first == 5 && (restNonZero || magnitude % 2 == 1));
        if (up)
            ++magnitude;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return {std::nullopt, kErrorOverflow};
    return {static_cast<std::int32_t>(value), 0};
}

QString moneyText(std::int32_t cents)
{
    return nomi::core::MoneyText(cents);
}

} // namespace nomi::reports
