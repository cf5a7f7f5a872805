// The application object of the pay-card platform's window tests: one
// QApplication for the whole program, made on first use, that stays up
// when its last window closes. Header-only, one copy per test program.
#pragma once

#include "../support/eventwait.h"

#include <QApplication>
#include <QByteArray>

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

// The waits that run each of the web engine's events as it comes
// (eventwait.h).
using testwait::settle;
using testwait::waitFor;

} // namespace vekpcptest
