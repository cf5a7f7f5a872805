// The hand-over of work from a worker to the thread that owns an object:
// it runs there and the caller gets the result; a caller whose time is up
// or whose worker is asked to stop returns, and work it gave up on before
// it started never runs; work already running ends alone.

#include "platform/toolkit/handover.h"
#include "platform/toolkit/thread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

using namespace std::chrono_literals;
using nomi::platform::HandOverLimits;
using nomi::platform::HandOverResult;

namespace {

int argc = 1;
char arg0[] = "platform_toolkit_test_handover";
char* argv[] = {arg0, nullptr};

QCoreApplication& app()
{
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

HandOverLimits waitFor(std::chrono::milliseconds wait, std::function<bool()> stop = {})
{
    HandOverLimits limits;
    limits.wait = wait;
    limits.stopRequested = std::move(stop);
    return limits;
}

// A CThread whose body is a function (the workers of the program).
class Worker : public CThread {
public:
    explicit Worker(std::function<void()> body) : m_body(std::move(body)) {}
    ~Worker() override { Terminate(kInfinite); }

protected:
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Processes events of this thread until the future is ready.
template <typename T>
T pumpUntil(std::future<T>& f)
{
    while (f.wait_for(0ms) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return f.get();
}

} // namespace

TEST(HandOver, RunsOnTheOwningThreadAndGivesTheResult)
{
    app();
    // On the owning thread: at once.
    bool ran = false;
    EXPECT_EQ(nomi::platform::RunOnGuiThread([&] { ran = true; }, waitFor(1ms)), HandOverResult::Ran);
    EXPECT_TRUE(ran);
    EXPECT_EQ(nomi::platform::RunOnThreadOf(nullptr, [] {}, waitFor(1ms)), HandOverResult::NoTarget);

    // From a worker: on the GUI thread, with the result.
    const auto gui = QThread::currentThread();
    std::promise<std::optional<bool>> answer;
    auto future = answer.get_future();
    Worker worker([&] {
        answer.set_value(nomi::platform::CallOnGuiThread([gui] { return QThread::currentThread() == gui; },
                                                         waitFor(std::chrono::minutes(5))));
    });
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(pumpUntil(future), std::optional<bool>(true));
}

// The GUI thread is busy (here: waiting for the worker, as the exit does):
// the worker's wait ends by its time limit or by its stop request, and the
// work it gave up on never runs later.
TEST(HandOver, GivesUpOnTimeOrStopAndTheWorkNeverRunsLater)
{
    app();
    std::atomic<int> late{0};
    struct Case {
        const char* name;
        std::chrono::milliseconds wait;
        bool stopByWorker;   // the CThread's own stop request
        bool stopByPredicate; // the caller's predicate
        HandOverResult expected;
    } cases[] = {
        {"time", 20ms, false, false, HandOverResult::TimedOut},
        {"worker stop", std::chrono::minutes(5), true, false, HandOverResult::Stopped},
        {"predicate", std::chrono::minutes(5), false, true, HandOverResult::Stopped},
    };
    for (const Case& c : cases) {
        std::atomic<bool> stopFlag{false};
        std::latch waiting(1);
        std::atomic<HandOverResult> result{HandOverResult::Ran};
        Worker worker([&] {
            waiting.count_down();
            result = nomi::platform::RunOnGuiThread([&late] { ++late; },
                                                    waitFor(c.wait, [&] { return stopFlag.load(); }));
        });
        ASSERT_TRUE(worker.Start());
        waiting.wait();
        if (c.stopByWorker)
            worker.RequestStop();
        if (c.stopByPredicate)
            stopFlag = true;
        worker.Wait(); // the GUI thread never takes the work meanwhile
        EXPECT_EQ(result.load(), c.expected) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(late.load(), 0) << c.name;
    }
}

// Work already running when its caller stops waiting runs to its end with
// what it owns; the caller does not wait for it.
TEST(HandOver, WorkAlreadyRunningEndsAloneWhenTheCallerStops)
{
    app();
    QThread target;
    target.start();
    QObject onTarget;
    onTarget.moveToThread(&target);

    std::latch started(1);
    std::latch release(1);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::atomic<HandOverResult> result{HandOverResult::Ran};
    Worker worker([&] {
        result = nomi::platform::RunOnThreadOf(
            &onTarget,
            [&started, &release, done] {
                started.count_down();
                release.wait();
                *done = true;
            },
            waitFor(std::chrono::minutes(5)));
    });
    ASSERT_TRUE(worker.Start());
    started.wait();
    worker.RequestStop();
    worker.Wait();
    EXPECT_EQ(result.load(), HandOverResult::Stopped);
    EXPECT_FALSE(done->load());
    release.count_down();
    target.quit();
    target.wait();
    EXPECT_TRUE(done->load());
}
