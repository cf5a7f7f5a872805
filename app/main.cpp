// Nomi: the cashier desk of the internet café.

#include "platform/process/newfiles.h"
#include "platform/process/sessionbus.h"
#include "app/cashierapp.h"
#include "core/db/actiondeadline.h"
#include "core/log/applog.h"

#include <QApplication>

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    // Every row of the terminal and member lists shows local times; with TZ
    // unset the C library reads the zone file again for each conversion.
    // Naming the system's zone file reads it once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // The pay-card platform shows its pages in WebEngine views, which share
    // their graphics contexts: set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // On X11 the windows' graphics go through EGL rather than GLX: through
    // GLX on a server without a graphics card (Xvfb) the pay-card window's
    // page was drawn black while any other window of the program was open.
    // Qt falls back to GLX where EGL cannot start; a value set by the user
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "xcb_egl");
    // Without a session bus named, the toolkit (its accessibility bridge)
    // and the web engine look for one to start (dbus-launch, forked with
    // the engine's threads running), and a call on a bus that does not
    // answer waits the bus's 25 s time-out on the GUI thread: the whole
    // desk stands still. Of the buses named (a list is tried in its order)
    // or the one at its usual place, the first that answers within a second
    // is used; where none does, a bus that refuses at once is named for the
    // run, so that each such call fails at once, and the log says so.
    const QString sessionBusNote = nomi::platform::NameAnsweringSessionBus(1000);
    // Each event the windows handle is one action of the cashier's, with
    // one deadline for all its database work (core/db/actiondeadline.h).
    nomi::core::db::ActionFramedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nomi"));
    QApplication::setQuitOnLastWindowClosed(true);
    int result = 0;
    {
        CCashierApp app(CCashierApp::Edges::program(QApplication::applicationFilePath()));
        if (app.InitInstance()) {
            if (!sessionBusNote.isEmpty())
                CAppLog::GetInstance()->Write(sessionBusNote);
            CCashierApp::ReportMainWindowForMeasurement();
            result = application.exec();
        }
        app.ExitInstance();
    }
    return result;
}
