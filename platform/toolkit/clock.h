#pragma once
// Time as the program sees it. Code that reads "now" or measures a period
// takes a Clock, so that tests can move time by hand instead of waiting.

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <mutex>

namespace nomi::platform {

class Clock {
public:
    virtual ~Clock() = default;

    // The local wall-clock date and time.
    virtual QDateTime now() const = 0;

    // A monotonic time for measuring periods (never jumps with the wall clock).
    virtual std::chrono::steady_clock::time_point steadyNow() const = 0;

    // The process-wide system clock.
    static Clock& system();
};

// The real clock.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::steady_clock::time_point steadyNow() const override;
};

// A clock that only moves when told to. Thread-safe.
class ManualClock final : public Clock {
public:
    // Starts at the given local time (the current time when null).
    explicit ManualClock(const QDateTime& start = QDateTime());

    QDateTime now() const override;
    std::chrono::steady_clock::time_point steadyNow() const override;

    // Moves both the wall clock and the monotonic clock forward.
    void advance(std::chrono::milliseconds step);
    // Sets the wall clock only (like a user changing the system time).
    void setNow(const QDateTime& wall);

private:
    mutable std::mutex m_mutex;
    QDateTime m_wall;
    std::chrono::steady_clock::time_point m_steady;
};

} // namespace nomi::platform
