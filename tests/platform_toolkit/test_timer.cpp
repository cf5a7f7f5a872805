/*
 * Checks that CTimer calls OnTimer on the main thread, whichever thread started the timer, and no
 * longer calls it after a stop or the object's destruction. Calls arrive only while a test
 * processes events: pump does so until a condition holds, pumpFor for a fixed time, to expose
 * calls that must not come. RecordingTimer notes each call and then runs an optional function, so
 * a test can act from inside OnTimer.
 */
#include "platform/toolkit/timer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <thread>
#include <vector>

namespace {

QCoreApplication& app()
{
    // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "timer_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Fired {
    std::uint32_t id;
    bool onMainThread;
};

class RecordingTimer : public CTimer {
public:
    std::vector<Fired> fired;
    std::function<void(RecordingTimer&, std::uint32_t)> then;

protected:
    void OnTimer(std::uint32_t id) override
    {
        // Recorded before then runs, since then may delete this object.
        fired.push_back({id, QThread::currentThread() == app().thread()});
        if (then)
            then(*this, id);
    }
};

// Runs the event loop until `done` or a generous limit (only a failing
// test waits that long).
template <typename Done>
void pump(Done done, int limitMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

void pumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class TimerTest : public ::testing::Test {
protected:
    // Creates the application on the test's own thread before a worker exists; onMainThread
    // compares against the thread that created it.
    void SetUp() override { app(); }
};

TEST_F(TimerTest, OneShotFiresOnceOnTheMainThread)
{
    RecordingTimer timer;
    ASSERT_TRUE(timer.StartTimer(7, 5, 1));
    pump([&] { return !timer.fired.empty(); });
    // Eight times the 5 ms delay, so a second call would show.
    pumpFor(40);
    ASSERT_EQ(timer.fired.size(), 1u);
    EXPECT_EQ(timer.fired[0].id, 7u);
    EXPECT_TRUE(timer.fired[0].onMainThread);
}

TEST_F(TimerTest, StartedFromAWorkerStillFiresOnTheMainThread)
{
    RecordingTimer timer;
    bool started = false;
    std::thread worker([&] { started = timer.StartTimer(3, 1, 1); });
    // The worker has ended before events are processed, so the call cannot depend on that thread.
    worker.join();
    EXPECT_TRUE(started);
    pump([&] { return !timer.fired.empty(); });
    ASSERT_EQ(timer.fired.size(), 1u);
    EXPECT_TRUE(timer.fired[0].onMainThread);
}

TEST_F(TimerTest, StopBeforeFiringAndRestartReplaces)
{
    RecordingTimer timer;
    timer.StartTimer(1, 10, 1);
    timer.StartTimer(2, 10, 1);
    timer.StopTimer(1);
    timer.StartTimer(2, 20, 1); // replaces the pending one: fires once
    pump([&] { return !timer.fired.empty(); });
    // Outlasts both the 10 ms of the stopped timer and the 20 ms of the restarted one, so a
    // leftover call would be counted.
    pumpFor(50);
    ASSERT_EQ(timer.fired.size(), 1u);
    EXPECT_EQ(timer.fired[0].id, 2u);
}

TEST_F(TimerTest, PeriodicUntilStoppedAndOneShotMayRestartItself)
{
    RecordingTimer periodic;
    periodic.then = [](RecordingTimer& t, std::uint32_t id) {
        if (t.fired.size() == 3)
            t.StopTimer(id);
    };
    periodic.StartTimer(9, 1, 0);

    RecordingTimer again;
    again.then = [](RecordingTimer& t, std::uint32_t id) {
        // The first call sees a size of 1 and restarts the timer; the second sees 2 and does not,
        // which gives two calls in all.
        if (t.fired.size() < 2)
            t.StartTimer(id, 1, 1);
    };
    again.StartTimer(4, 1, 1);

    pump([&] { return periodic.fired.size() >= 3 && again.fired.size() >= 2; });
    pumpFor(30);
    EXPECT_EQ(periodic.fired.size(), 3u);
    EXPECT_EQ(again.fired.size(), 2u);
}

TEST_F(TimerTest, DestroyedWhilePendingNeverCallsBack)
{
    bool called = false;
    {
        RecordingTimer timer;
        timer.then = [&](RecordingTimer&, std::uint32_t) { called = true; };
        // With a delay of 0 the timer is due at the first event processing, which comes only after
        // the object is gone.
        timer.StartTimer(1, 0, 1);
    }
    // Destroyed on a worker while a timer started there is pending.
    auto* other = new RecordingTimer;
    other->then = [&](RecordingTimer&, std::uint32_t) { called = true; };
    std::thread worker([other] {
        other->StartTimer(5, 0, 1);
        delete other;
    });
    worker.join();
    pumpFor(40);
    EXPECT_FALSE(called);
}

TEST_F(TimerTest, ObjectMayDeleteItselfInOnTimer)
{
    bool ran = false;
    auto* timer = new RecordingTimer;
    timer->then = [&](RecordingTimer& t, std::uint32_t) {
        ran = true;
        delete &t;
    };
    timer->StartTimer(1, 0, 1);
    // Both timers are due together; after the first call deletes the object, the other must not
    // reach it.
    timer->StartTimer(2, 0, 1);
    pump([&] { return ran; });
    pumpFor(30);
    EXPECT_TRUE(ran);
}

} // namespace
