#pragma once
// The time texts of the terminal and online-member rows, made without a
// locale or a format string (a grid makes thousands of them), and the use
// time at a given moment, so that a grid takes the time once for all its
// rows.

#include <QDateTime>
#include <QString>

class CActiveMember;
class CComputerInfo;

namespace nomi::terminals {

// "HH:mm" of a local time, as QDateTime::toString gives it.
QString HourMinuteText(const QDateTime& when);
// What "%.2lld:%.2lld" prints for the hours and the minutes.
QString HoursMinutesText(qint64 hours, qint64 minutes);
// Whether a time is set (valid and not the zero date-time 1899-12-30
// 00:00), without converting a local time to UTC.
bool IsTimeSet(const QDateTime& when);

// Whole seconds from `from` to `to`, rounded to the nearest second; an
// unset `from` counts as very long ago.
qint64 RoundedSecondsBetween(const QDateTime& from, const QDateTime& to);

// GetUseTimeText of the member and of the terminal at `now`.
QString UseTimeText(const CActiveMember& member, const QDateTime& now);
QString UseTimeText(const CComputerInfo& terminal, const QDateTime& now);

} // namespace nomi::terminals
