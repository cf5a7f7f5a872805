#pragma once
// CTimer: timers that call OnTimer(id) on the GUI (main) thread.
//
// StartTimer may be called from any thread; the timer itself lives on the
// thread of the QCoreApplication. Starting an id that is already running
// restarts it with the new time. Destroying the object stops its timers: a
// timer that was due never calls into a destroyed object. Destroy it on
// the GUI thread (or stop its timers in the subclass destructor), so that
// OnTimer cannot run while the subclass is being torn down.

#include <cstdint>
#include <memory>

class CTimer {
public:
    CTimer();
    virtual ~CTimer();

    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Calls OnTimer(id) after `milliseconds`: once when oneShot is non-zero,
    // every `milliseconds` until StopTimer when it is 0. False when there is
    // no QCoreApplication to run timers on.
    bool StartTimer(std::uint32_t id, std::uint32_t milliseconds, int oneShot = 1);
    void StopTimer(std::uint32_t id);
    void StopAllTimers();

protected:
    virtual void OnTimer(std::uint32_t id) = 0;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
