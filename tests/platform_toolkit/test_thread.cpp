/*
 * Checks how CThread starts, waits and stops, with bodies given either as a callback with a
 * context pointer or as an override of Run. Tests steer the body with latches and stop requests,
 * and read its results through atomics, usually after a join. A body that cooperates polls
 * WaitForStop; one that does not shows what a timed Terminate does when its limit runs out.
 */
#include "platform/toolkit/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

using namespace std::chrono_literals;

namespace {

// A body that works until it is asked to stop (like the workers of the
// program: a loop around an interruptible wait).
class PollingThread : public CThread {
public:
    // The join has to happen in this destructor: once it has finished, rounds and sawStop are
    // gone, and a body still running would use destroyed members.
    ~PollingThread() override { Terminate(kInfinite); }

    std::atomic<int> rounds{0};
    std::atomic<bool> sawStop{false};

protected:
    void Run() override
    {
        // Serves as both pause and exit test: false after 1 ms without a request, true once a stop
        // is requested.
        while (!WaitForStop(1ms))
            ++rounds;
        sawStop = IsStopRequested();
    }
};

// A body that ignores stop requests until released.
class StubbornThread : public CThread {
public:
    ~StubbornThread() override
    {
        release.count_down();
        Wait();
    }
    std::latch release{1};

protected:
    // Waits on the latch alone and never looks at the stop request, so Terminate(10) can only run
    // out of time.
    void Run() override { release.wait(); }
};

void addOne(void* context)
{
    ++*static_cast<std::atomic<int>*>(context);
}

TEST(CThread, CallbackRunsOncePerStartAndWaitIsSafeAnytime)
{
    std::atomic<int> count{0};
    CThread thread(&addOne, &count);
    thread.Wait(); // never started
    EXPECT_FALSE(thread.IsRunning());

    ASSERT_TRUE(thread.Start(0));
    thread.Wait();
    thread.Wait(); // already waited
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(thread.IsRunning());

    ASSERT_TRUE(thread.Start(0)); // runs again after the body ended
    thread.Wait();
    EXPECT_EQ(count, 2);
}

TEST(CThread, TerminateStopsACooperativeBody)
{
    PollingThread thread;
    ASSERT_TRUE(thread.Start(0));
    EXPECT_FALSE(thread.Start(0)); // still running
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Terminate(CThread::kInfinite));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.sawStop);

    // A new start clears the stop request.
    ASSERT_TRUE(thread.Start(0));
    // Asked from the test's thread with no waiting: a request left over from the first Terminate
    // would give true here and end the new body at once.
    EXPECT_FALSE(thread.WaitForStop(0ms));
    EXPECT_TRUE(thread.Terminate(CThread::kInfinite));
}

TEST(CThread, TerminateGivesUpOnABodyThatDoesNotEnd)
{
    StubbornThread thread;
    ASSERT_TRUE(thread.Start(0));
    EXPECT_FALSE(thread.Terminate(10));
    EXPECT_TRUE(thread.IsRunning()); // never killed
    EXPECT_TRUE(thread.IsStopRequested());
    thread.release.count_down();
    thread.Wait();
    EXPECT_FALSE(thread.IsRunning());
}

TEST(CThread, WaitForStopWakesAtOnceOnRequest)
{
    std::latch entered{1};
    std::atomic<bool> result{false};
    struct Waiter : CThread {
        std::latch* entered;
        std::atomic<bool>* result;
        ~Waiter() override { Terminate(kInfinite); }
        void Run() override
        {
            entered->count_down();
            *result = WaitForStop(std::chrono::hours(1));
        }
    } thread;
    // Both pointers are set before Start, because the body uses them as soon as it runs.
    thread.entered = &entered;
    thread.result = &result;
    ASSERT_TRUE(thread.Start(0));
    entered.wait();
    EXPECT_TRUE(thread.Terminate(CThread::kInfinite)); // would hang for an hour otherwise
    EXPECT_TRUE(result);
}

struct LoopContext {
    CThread* thread = nullptr;
    std::atomic<int> finished{0};
};

void loopUntilStopped(void* context)
{
    auto* loop = static_cast<LoopContext*>(context);
    while (!loop->thread->WaitForStop(1ms)) {
    }
    ++loop->finished;
}

TEST(CThread, DestructorStopsAndJoins)
{
    // Declared outside the inner block so that it outlives the thread, whose body still writes to
    // it during the destructor.
    LoopContext loop;
    {
        CThread thread(&loopUntilStopped, &loop);
        loop.thread = &thread;
        ASSERT_TRUE(thread.Start(0));
    }
    EXPECT_EQ(loop.finished, 1);
}

TEST(CThread, WaitAndTerminateFromTheBodyDoNotDeadlock)
{
    struct Self : CThread {
        // Starts as true, so the check below passes only if Terminate really returned false inside
        // the body.
        std::atomic<bool> terminated{true};
        void Run() override
        {
            Wait();
            terminated = Terminate(10);
        }
    } thread;
    ASSERT_TRUE(thread.Start(0));
    thread.Wait();
    EXPECT_FALSE(thread.terminated);
}

TEST(CThread, NonZeroFlagsAreRefused)
{
    std::atomic<int> count{0};
    CThread thread(&addOne, &count);
    EXPECT_FALSE(thread.Start(4));
    EXPECT_FALSE(thread.IsRunning());
}

} // namespace
