/*
 * Builds clock and duration texts digit by digit and works out how long a member or terminal has
 * been in use. Both UseTimeText overloads take the moment from the caller, turn a negative span
 * into 00:00 and leave the formatting to HoursMinutesText. They differ on an unset start: the
 * terminal's text is empty, while an online member's span becomes the largest 32-bit number of
 * seconds.
 */
#include "terminals/timetexts.h"

#include "terminals/activemember.h"
#include "terminals/computerinfo.h"

#include "core/util/helpers.h"

#include <limits>

namespace nomi::terminals {

QString HourMinuteText(const QDateTime& when)
{
    const QTime t = when.time();
    // An invalid time has hour and minute -1, which would not give digits, so Qt makes the text.
    if (!t.isValid())
        return when.toString(QStringLiteral("HH:mm"));
    const char16_t text[] = {char16_t(u'0' + t.hour() / 10), char16_t(u'0' + t.hour() % 10), u':',
                             char16_t(u'0' + t.minute() / 10), char16_t(u'0' + t.minute() % 10)};
    return QString(reinterpret_cast<const QChar*>(text), 5);
}

QString HoursMinutesText(qint64 hours, qint64 minutes)
{
    char16_t text[48];
    int at = 0;
    const auto put = [&](qint64 n) {
        char16_t digits[21];
        int count = 0;
        const bool negative = n < 0;
        // Negating as unsigned keeps the lowest qint64 from overflowing.
        quint64 v = negative ? quint64(0) - quint64(n) : quint64(n);
        do {
            digits[count++] = char16_t(u'0' + v % 10);
            v /= 10;
        } while (v != 0);
        // Digits are stored last first, so padding here puts the zero in front: 5 becomes 05, and
        // -5 becomes -05.
        while (count < 2)
            digits[count++] = u'0';
        if (negative)
            text[at++] = u'-';
        while (count > 0)
            text[at++] = digits[--count];
    };
    put(hours);
    text[at++] = u':';
    put(minutes);
    return QString(reinterpret_cast<const QChar*>(text), at);
}

bool IsTimeSet(const QDateTime& when)
{
    if (when.timeSpec() != Qt::LocalTime)
        return nomi::core::IsDateTimeSet(when);
    // A local time is the zero date-time exactly when it reads so.
    static const QDate kZeroDate(1899, 12, 30);
    return when.isValid() && !(when.date() == kZeroDate && when.time() == QTime(0, 0));
}

qint64 RoundedSecondsBetween(const QDateTime& from, const QDateTime& to)
{
    if (!IsTimeSet(from))
        return std::numeric_limits<qint32>::max();
    const qint64 ms = from.msecsTo(to);
    // Division drops the fraction, so half a second is added to the magnitude: 1500 ms gives 2,
    // -1500 ms gives -2.
    return ms >= 0 ? (ms + 500) / 1000 : -((-ms + 500) / 1000);
}

QString UseTimeText(const CActiveMember& m, const QDateTime& now)
{
    if (!m.isOnline)
        return QString();
    const qint64 span = RoundedSecondsBetween(m.checkinTime, now);
    if (span < 0)
        return QStringLiteral("00:00");
    return HoursMinutesText(span / 3600, (span % 3600) / 60);
}

QString UseTimeText(const CComputerInfo& t, const QDateTime& now)
{
    // The zero date-time (1899-12-30 00:00) is "no time" too.
    if (!IsTimeSet(t.GetCheckInTime()) || !(t.HasMember() || t.GetStatus() == CComputerInfo::Maintenance))
        return QString();
    const qint64 seconds = t.GetCheckInTime().secsTo(now);
    if (seconds < 0)
        return QStringLiteral("00:00");
    // 3725 seconds give 1 hour and 125 / 60 = 2 minutes, so 01:02.
    return HoursMinutesText(int(seconds / 3600), int(seconds % 3600 / 60));
}

} // namespace nomi::terminals
