#pragma once
// "Now" for the report components, replaceable in tests, and the general
// local date-time form in which the reports show it.

#include <QDateTime>

#include <functional>

namespace nomi::reports {

QDateTime reportNow();
// An empty function restores the system clock.
void setReportClock(std::function<QDateTime()> clock);
QString generalDateTime(const QDateTime& when);

} // namespace nomi::reports
