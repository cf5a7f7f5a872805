// The application object of the pay-card platform's window tests: one
// QApplication for the whole program, made on first use, that stays up
// when its last window closes. Header-only, one copy per test program.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

#include <unistd.h>

namespace vekpcptest {

// What the page views need before the application exists: contexts shared
// between views, and WebEngine's sandbox off when running as root. A test
// with page views runs it from a namespace-scope initializer.
inline bool prepareWebEngine()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}

// The program's application, named `name` (its argv[0]).
inline QApplication& app(const char* name)
{
    static int argc = 1;
    static QByteArray stored(name);
    static char* argv[] = {stored.data(), nullptr};
    static QApplication* a = [] {
        auto* created = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return created;
    }();
    return *a;
}

// Runs the event loop until `predicate` holds or `timeoutMs` passed, and
// says whether it holds. The loop sleeps in the event dispatcher and wakes
// for each event, so the web engine's tasks posted to this thread run as
// they come: a loop that sleeps a fixed slice between its passes (as
// QTest::qWaitFor does) holds up every round trip of the engine by that
// slice, and a page load takes seconds instead of a tenth of one.
inline bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait now and then when nothing else comes.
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

} // namespace vekpcptest
