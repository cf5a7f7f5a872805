/*
 * Works out the daily window of a bundle offer around the current moment, and the time that
 * remains in it. TodaysWindow is the core: it parses two times of day and places them on dates
 * next to now, and both the availability test and the time left build on it. Spans are kept in
 * milliseconds and rounded to seconds before they are shown or cut to minutes.
 */
#include "members/bundletime/bundletimeitem.h"

#include "core/text/stringcontainer.h"

#include <cmath>

namespace {

constexpr auto kTimeFormat = "HH:mm:ss";

QString timeFormat()
{
    return QString::fromLatin1(kTimeFormat);
}

QTime parseTimeOfDay(const QString& text)
{
    // The strict form is tried first, then a one-digit hour, then a time without seconds, so
    // "8:00" is read too. If none fits, the invalid QTime goes back to the caller, which must test
    // it.
    QTime time = QTime::fromString(text.trimmed(), timeFormat());
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(text.trimmed(), QStringLiteral("H:mm"));
    return time;
}

} // namespace

QString CBundleTimeItem::GetStartTimeText(bool nowWhenEmpty, const nomi::platform::Clock& clock) const
{
    if (nowWhenEmpty && startTime.isEmpty())
        return clock.now().time().toString(timeFormat());
    return startTime;
}

QString CBundleTimeItem::GetEndTimeText(bool nowWhenEmpty, const nomi::platform::Clock& clock) const
{
    // Only the time of day is kept: 8 hours from 20:00:00 gives "04:00:00", which TodaysWindow
    // then reads as a window over midnight.
    if (nowWhenEmpty && endTime.isEmpty())
        return clock.now().addSecs(qint64(timePass) * 3600).time().toString(timeFormat());
    return endTime;
}

QString CBundleTimeItem::GetBundleTypeText() const
{
    return nomi::members::BundleTypeText(bundleType);
}

bool CBundleTimeItem::IsAvailableNow(const nomi::platform::Clock& clock) const
{
    if (endTime.isEmpty())
        return true;
    const QDateTime now = clock.now();
    QDateTime from, to;
    // An empty start counts from now, as the start text is filled.
    if (!nomi::members::TodaysWindow(GetStartTimeText(true, clock), endTime, now, from, to))
        return false;
    return from <= now && now <= to;
}

namespace nomi::members {

QString BundleTypeText(int bundleType)
{
    // value() gives an empty string when the text has fewer parts than expected, where plain
    // indexing would be out of range.
    const QStringList parts = LoadText(205).split(QLatin1Char('|'));
    if (bundleType == 1)
        return parts.value(0);
    return parts.value(1);
}

bool TodaysWindow(const QString& start, const QString& end, const QDateTime& now, QDateTime& from, QDateTime& to)
{
    const QTime startTime = parseTimeOfDay(start);
    const QTime endTime = parseTimeOfDay(end);
    if (!startTime.isValid() || !endTime.isValid())
        return false;
    from = now;
    from.setTime(startTime);
    to = now;
    to.setTime(endTime);
    // For 22:00 to 06:00, at 02:00 the start moves to yesterday and now lies inside; at 12:00 the
    // end moves to tomorrow and now lies before the start. Equal times are not moved and give a
    // window of no length.
    if (from > to) {
        // A window over midnight: the part that began yesterday, or the one
        // that ends tomorrow.
        if (now < to)
            from = from.addDays(-1);
        else
            to = to.addDays(1);
    }
    return true;
}

qint64 BundleTimeLeftMs(const CBundleTimeItem& item, const nomi::platform::Clock& clock)
{
    // Widened before multiplying, because 600 hours are already 2160000000 ms, more than a 32-bit
    // int holds.
    const qint64 full = qint64(item.timePass) * 3600 * 1000;
    if (item.startTime.isEmpty())
        return full;
    const QDateTime now = clock.now();
    QDateTime from, to;
    if (!TodaysWindow(item.GetStartTimeText(true, clock), item.GetEndTimeText(true, clock), now, from, to))
        return full;
    if (now < from)
        return full;
    if (now > to)
        return 0;
    return now.msecsTo(to);
}

namespace {
qint64 roundToSeconds(qint64 ms)
{
    // Integer division cuts toward zero, so a negative span is rounded as its positive value and
    // negated again: -1500 gives -2, as 1500 gives 2.
    return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}
} // namespace

QString TimeLeftText(qint64 ms)
{
    const qint64 seconds = roundToSeconds(ms);
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    // The sign is written apart from the digits, so -90 seconds read "-00:01:30"; the width of 2
    // is a minimum, so 100 hours read "100:00:00".
    return QStringLiteral("%1%2:%3:%4")
        .arg(seconds < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg((magnitude / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

qint64 WholeMinutes(qint64 ms)
{
    // Rounding comes before the cut, so 59600 ms become 60 seconds and count as 1 minute.
    return roundToSeconds(ms) / 60;
}


} // namespace nomi::members
