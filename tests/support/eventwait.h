// Waits of the tests whose windows hold web pages. Header-only.
//
// The web engine runs its work on the GUI thread as tasks it posts there,
// and a page load or a script's answer is a chain of such tasks. A wait
// that sleeps a fixed slice between its passes of the event loop (as
// QTest::qWaitFor and QTest::qWait do, 10 ms) holds up every link of that
// chain by the slice: a page load takes seconds instead of a tenth of one.
// These waits sleep in the event dispatcher instead and wake for each event,
// so every posted task runs as it comes.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace testwait {

// Runs the event loop until `predicate` holds or `timeoutMs` passed, and
// says whether it holds. Objects deleted later are deleted between passes,
// as the test library's waits do.
inline bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then when nothing else comes, so that a
    // predicate that no event changes is looked at again.
    QTimer wake;
    wake.start(5);
    for (;;) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (predicate())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Lets the program run for `ms` (a check that something does not happen).
inline void settle(int ms)
{
    waitFor([] { return false; }, ms);
}

} // namespace testwait
