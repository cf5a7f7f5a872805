// Which work of a thread is one action with one deadline: a scope, an event
// handled on the application's thread (the innermost frame that opened the
// action), the code after a nested event loop (a modal dialog's) and a
// thread without frames, where each connection taken is an action of its
// own. No database: the deadlines are read as the keeper reads them.

#include "core/db/actiondeadline.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using nomi::core::db::ActionDeadline;
using nomi::core::db::ActionFramedApplication;
using nomi::core::db::ActionScope;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kBound = 5000ms;

Clock::time_point deadline()
{
    return ActionDeadline::ForConnection(kBound);
}

// A short pause, so that a deadline stamped after it differs.
void pause()
{
    std::this_thread::sleep_for(5ms);
}

// An object whose handler of a user event runs `work`: an event sent from
// inside another handler.
class Receiver : public QObject {
public:
    std::function<void()> work;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        work();
        return true;
    }
};

void sendNested(const std::function<void()>& work)
{
    Receiver receiver;
    receiver.work = work;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&receiver, &event);
}

// Runs `work` as the handler of one event on the application's thread, in
// a running event loop, and returns once it ran.
void handleEvent(const std::function<void()>& work)
{
    QEventLoop loop;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        work();
        loop.quit();
    });
    loop.exec();
}

class ActionFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_actionframes";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            s_app = new ActionFramedApplication<QCoreApplication>(argc, argv);
    }
    void TearDown() override { ASSERT_FALSE(ActionDeadline::IsOpen()); }

    static inline QCoreApplication* s_app = nullptr;
};

TEST_F(ActionFrames, OutsideFramesAndScopesEachConnectionIsAnActionOfItsOwn)
{
    const Clock::time_point first = deadline();
    EXPECT_GE(first, Clock::now() + kBound - 100ms);
    pause();
    EXPECT_GT(deadline(), first);
    EXPECT_FALSE(ActionDeadline::IsOpen());
}

TEST_F(ActionFrames, AScopeStampsItsDeadlineAtTheFirstUseAndANestedScopeJoinsIt)
{
    Clock::time_point first;
    {
        const ActionScope action;
        EXPECT_TRUE(ActionDeadline::IsOpen());
        pause();
        const Clock::time_point opened = Clock::now();
        first = deadline();
        EXPECT_GE(first, opened + kBound);
        pause();
        {
            const ActionScope inner;
            EXPECT_EQ(deadline(), first);
        }
        // The inner scope did not own it: the action goes on.
        EXPECT_TRUE(ActionDeadline::IsOpen());
        EXPECT_EQ(deadline(), first);
        // A bound of another pool does not move a stamped deadline.
        EXPECT_EQ(ActionDeadline::ForConnection(60s), first);
    }
    EXPECT_FALSE(ActionDeadline::IsOpen());
    pause();
    EXPECT_GT(deadline(), first);
}

TEST_F(ActionFrames, AnEventIsOneActionAndANestedEventJoinsItUnlessItOpenedItsOwn)
{
    Clock::time_point outer;
    Clock::time_point nested;
    Clock::time_point afterNested;
    handleEvent([&] {
        EXPECT_FALSE(ActionDeadline::IsOpen());
        outer = deadline();
        EXPECT_TRUE(ActionDeadline::IsOpen());
        pause();
        // An event sent from inside the handler is part of its action.
        sendNested([&] { nested = deadline(); });
        afterNested = deadline();
    });
    EXPECT_EQ(nested, outer);
    EXPECT_EQ(afterNested, outer);

    // A scope inside the handler (a DAL call that may run once more) is
    // part of the event's action, also when it is the first use.
    Clock::time_point inScope;
    Clock::time_point afterScope;
    handleEvent([&] {
        {
            const ActionScope call;
            inScope = deadline();
        }
        EXPECT_TRUE(ActionDeadline::IsOpen());
        pause();
        afterScope = deadline();
    });
    EXPECT_EQ(afterScope, inScope);

    // A nested event that opens the action (none was open) ends it when it
    // returns; the handler's next use opens a new one.
    Clock::time_point inner;
    Clock::time_point later;
    handleEvent([&] {
        sendNested([&] { inner = deadline(); });
        EXPECT_FALSE(ActionDeadline::IsOpen());
        pause();
        later = deadline();
    });
    EXPECT_GT(later, inner);
}

TEST_F(ActionFrames, AWaitOfANestedLoopEndsTheActionAndTheCodeAfterItOpensAFreshOne)
{
    Clock::time_point before;
    Clock::time_point button;
    Clock::time_point after;
    handleEvent([&] {
        before = deadline();
        pause();
        // A modal dialog's loop: it waits for the user, whose click is an
        // action of its own.
        QEventLoop dialog;
        QTimer::singleShot(20, QCoreApplication::instance(), [&] {
            button = deadline();
            dialog.quit();
        });
        dialog.exec();
        EXPECT_FALSE(ActionDeadline::IsOpen());
        pause();
        after = deadline();
    });
    EXPECT_GT(button, before);
    EXPECT_GT(after, button);

    // The same for an explicit scope: the wait ends its action, and its
    // next use stamps a new deadline.
    handleEvent([&] {
        const ActionScope action;
        before = deadline();
        QEventLoop dialog;
        QTimer::singleShot(20, QCoreApplication::instance(), [&] { dialog.quit(); });
        dialog.exec();
        pause();
        after = deadline();
        EXPECT_TRUE(ActionDeadline::IsOpen());
    });
    EXPECT_GT(after, before);
}

TEST_F(ActionFrames, EventsOfAnotherThreadAreNoFrames)
{
    QThread worker;
    worker.start();
    QObject there;
    there.moveToThread(&worker);
    Clock::time_point first;
    Clock::time_point second;
    bool open = true;
    // Posted to the worker, which ends its loop after it; waited for with
    // a bound.
    QMetaObject::invokeMethod(
        &there,
        [&] {
            first = deadline();
            pause();
            second = deadline();
            open = ActionDeadline::IsOpen();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(worker.wait(30000));
    EXPECT_GT(second, first);
    EXPECT_FALSE(open);
}

}  // namespace
