/*
 * Converts typed amounts, picker times and computer names into the values a bundle purchase needs.
 * Amounts are handled as digits and integers, without floating point, so cents stay exact.
 */
#include "members/bundletime/custombundle.h"

#include "members/bundletime/bundletimeitem.h"

namespace nomi::members {

std::optional<qint64> CustomAmountCents(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? t : t.left(point);
    const QString fraction = point < 0 ? QString() : t.mid(point + 1);
    // One side of the point may be missing, but not both, so a lone "." gives no value.
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    // Nine digits of yuan are far above any amount and stay exact.
    if (whole.size() > 9)
        return std::nullopt;
    // A second point ends up in the fraction and is refused here as a non-digit, like a minus
    // sign.
    for (const QChar c : whole + fraction) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    qint64 cents = whole.isEmpty() ? 0 : whole.toLongLong() * 100;
    // The zeros guarantee three decimals to read: ".5" becomes "500" and gives 50 cents. Rounding
    // carries into the yuan, so "1.999" gives 100 + 99 + 1 = 200.
    const QString decimals = (fraction + QStringLiteral("000")).left(3);
    cents += decimals.left(2).toLongLong();
    if (decimals.at(2) >= QLatin1Char('5'))
        ++cents;
    return cents;
}

qint64 CustomMinutes(const QDateTime& start, const QDateTime& end)
{
    return WholeMinutes(start.msecsTo(end));
}

void SplitDuration(const QDateTime& start, const QDateTime& end, qint64& hours, qint64& minutes)
{
    const qint64 total = CustomMinutes(start, end);
    hours = total / 60;
    minutes = total % 60;
}

QString PackageTermId(const QString& hostName)
{
    return hostName.left(8).rightJustified(8, QLatin1Char(' '));
}

} // namespace nomi::members
