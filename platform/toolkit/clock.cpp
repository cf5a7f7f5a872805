/*
 * Supplies wall-clock and monotonic time, either from the system or from two stored values that
 * are moved by hand under one mutex.
 */
#include "platform/toolkit/clock.h"

namespace nomi::platform {

Clock& Clock::system()
{
    // Built on the first call; the language makes this initialisation thread-safe, so several
    // threads may ask at once.
    static SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

std::chrono::steady_clock::time_point SystemClock::steadyNow() const
{
    return std::chrono::steady_clock::now();
}

// The monotonic time starts one hour after its zero point, so a first reading differs from a
// default-constructed time_point.
ManualClock::ManualClock(const QDateTime& start)
    : m_wall(start.isValid() ? start : QDateTime::currentDateTime())
    , m_steady(std::chrono::steady_clock::time_point{} + std::chrono::hours(1))
{
}

QDateTime ManualClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

std::chrono::steady_clock::time_point ManualClock::steadyNow() const
{
    std::lock_guard lock(m_mutex);
    return m_steady;
}

void ManualClock::advance(std::chrono::milliseconds step)
{
    std::lock_guard lock(m_mutex);
    m_wall = m_wall.addMSecs(step.count());
    m_steady += step;
}

void ManualClock::setNow(const QDateTime& wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

} // namespace nomi::platform
