#include "center/duty/shiftchoice.h"

#include "core/log/applog.h"

#include <QRegularExpression>

namespace nomi::center {

std::optional<std::pair<int, int>> ParseShiftHours(const QString& text)
{
    // Anchored at both ends of the whole text ("$" alone would let a final
    // line feed through) and ASCII digits only.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{1,2})-([0-9]{1,2})")));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int from = m.captured(1).toInt();
    const int to = m.captured(2).toInt();
    if (from > 24 || to > 24)
        return std::nullopt;
    return std::make_pair(from, to);
}

bool HourInShift(const QString& shiftText, int hour)
{
    const auto hours = ParseShiftHours(shiftText);
    if (!hours) {
        CAppLog::GetInstance()->Write(QStringLiteral("Shift text is not hour-hour: ") + shiftText);
        return false;
    }
    const auto [from, to] = *hours;
    if (from < to)
        return from <= hour && hour < to;
    return hour >= from || hour < to;
}

int CurrentShiftByClock(int shiftCount, const QString& shift1, const QString& shift2, int hour)
{
    if (shiftCount == 1)
        return 1;
    if (HourInShift(shift1, hour))
        return 1;
    if (shiftCount == 3 && HourInShift(shift2, hour))
        return 2;
    return 3;
}

} // namespace nomi::center
