/*
 * Keeps one replaceable clock in a function-local static, built on first use; reportNow() calls
 * it, or reads the system time while it is empty.
 */
#include "reports/viewer/reportclock.h"

#include <QLocale>

namespace nomi::reports {

namespace {
std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> c;
    return c;
}
} // namespace

QDateTime reportNow()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setReportClock(std::function<QDateTime()> c)
{
    clock() = std::move(c);
}

QString generalDateTime(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace nomi::reports
