/*
 * Queues a call to the thread that owns an object and lets the caller wait on a shared state until
 * the call ends, the time runs out or a stop is asked. The stage in that state changes only under
 * its mutex and settles the race between both sides: the queued call either finds Abandoned and
 * returns, or sets Running first and can no longer be called off.
 */
#include "platform/toolkit/handover.h"

#include "platform/toolkit/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace nomi::platform {

namespace {

// How often a waiting caller looks at its stop predicate.
constexpr std::chrono::milliseconds kStopPoll{20};

// What the queued work and the waiting caller share; the caller may be gone
// when the work finally comes up.
struct HandOverState {
    enum Stage { Queued, Running, Done, Abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Queued;
};

// Looks at the CThread of the calling thread, so it has to run on the waiting side, not inside the
// queued work.
bool stopAsked(const HandOverLimits& limits)
{
    if (limits.stopRequested && limits.stopRequested())
        return true;
    const CThread* worker = CThread::Current();
    return worker && worker->IsStopRequested();
}

} // namespace

HandOverResult RunOnThreadOf(QObject* target, std::function<void()> work, const HandOverLimits& limits)
{
    if (!target)
        return HandOverResult::NoTarget;
    // Queuing and waiting here would block the very event loop that has to deliver the call, so
    // the wait could only end by its limits.
    if (QThread::currentThread() == target->thread()) {
        work();
        return HandOverResult::Ran;
    }
    auto state = std::make_shared<HandOverState>();
    // If `target` is destroyed while the call is still queued, Qt discards the call, and the
    // caller's wait then ends by stop or by time.
    QMetaObject::invokeMethod(
        target,
        [state, work = std::move(work)] {
            {
                std::lock_guard lock(state->mutex);
                if (state->stage == HandOverState::Abandoned)
                    return;
                state->stage = HandOverState::Running;
            }
            // Whatever happens in the work, the caller must learn it ended.
            struct Finish {
                HandOverState& s;
                ~Finish()
                {
                    std::lock_guard lock(s.mutex);
                    s.stage = HandOverState::Done;
                    s.changed.notify_all();
                }
            } finish{*state};
            work();
        },
        Qt::QueuedConnection);

    const auto deadline = std::chrono::steady_clock::now() + limits.wait;
    std::unique_lock lock(state->mutex);
    for (;;) {
        // Tested before the limits, so finished work is reported as Ran even when the time is up
        // or a stop was asked.
        if (state->stage == HandOverState::Done)
            return HandOverResult::Ran;
        HandOverResult giveUp = HandOverResult::Ran;
        // The predicate runs with the state's mutex held, so a slow one delays both the start and
        // the end of the work on the other thread.
        if (stopAsked(limits))
            giveUp = HandOverResult::Stopped;
        else if (std::chrono::steady_clock::now() >= deadline)
            giveUp = HandOverResult::TimedOut;
        if (giveUp != HandOverResult::Ran) {
            // Not started yet: it never will be. Running: it ends alone.
            if (state->stage == HandOverState::Queued)
                state->stage = HandOverState::Abandoned;
            return giveUp;
        }
        // A stop request does not notify `changed`, hence the short steps; the end of the work
        // does and wakes the caller early. With 5 ms left the step is 5 ms instead of 20, and a
        // deadline already passed gives a negative step, which returns at once.
        const auto step = std::min<std::chrono::steady_clock::duration>(
            kStopPoll, deadline - std::chrono::steady_clock::now());
        state->changed.wait_for(lock, step);
    }
}

bool PostToThreadOf(QObject* target, std::function<void()> work)
{
    if (!target)
        return false;
    if (QThread::currentThread() == target->thread())
        work();
    else
        QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
    // True means there was a target; queued work may not have run yet.
    return true;
}

HandOverResult RunOnGuiThread(std::function<void()> work, const HandOverLimits& limits)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return HandOverResult::Ran;
    }
    return RunOnThreadOf(app, std::move(work), limits);
}

} // namespace nomi::platform
