// A second process for the cross-process tests. It reports on stdout, one
// line per event, and is steered by its arguments and by window messages.
//
//   window <class>            a window of that class; see handle() below
//   titled <title>            a window of that title (prints "title-taken"
//                             and exits with 2 when another process has it)
//   classtitled <class> <title>
//                             a window of that class and title; prints
//                             "shown <n>" for a show request
//   find-title <title>        prints "found <hwnd>" for that title and exits
//   instance <name> publish|wait
//                             the single-instance object: as first copy it
//                             prints "first", publishes its window (or not)
//                             and prints "activated" when asked to come
//                             forward; as a later copy it prints "second",
//                             asks the first copy's window forward, prints
//                             "asked 1|0" and exits with 3
//   mutex <name> unlock|die   locks the named mutex, prints "locked", waits
//                             for a line on stdin, then unlocks and exits, or
//                             exits holding it
//   semaphore <name>          takes the semaphore (created 1 of 1), prints
//                             "taken", waits for a line, gives it back
//   shm <name> <text>         creates 4096 bytes of shared memory, writes the
//                             text, prints "written", waits for a line
//   event <name> <ms>         waits for the named auto-reset event, prints
//                             "set" or "timeout"

#include "platform/sysobj/namedsync.h"
#include "platform/sysobj/qelinstance.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

using namespace nomi::platform;

namespace {

void say(const std::string& line)
{
    std::cout << line << std::endl;
}

void waitForLine()
{
    std::string line;
    std::getline(std::cin, line);
}

// Messages the test window understands:
//   WM_APP+1 (w, l)     -> w * 2 + l
//   WM_APP+2 (hwnd, x)  -> sends WM_APP+3 (x) to hwnd and returns its result + 1
//   WM_COPYDATA         -> prints "copy <dwData> <bytes as hex>", returns the byte count
//   WM_APP+4 (ms)       -> stays busy that long, returns 4
//   WM_APP+5            -> withdraws the window's title, returns 1 when done
//   WM_APP+10 (w)       -> answers w * 3 at once (ReplyMessage), then waits
//                          for a line on stdin, prints "handler-end", returns 0
//   WM_APP+11           -> the process id of the sender
//   WM_APP+9            -> quits
HWND g_window = 0;

LRESULT handle(UINT msg, WPARAM w, LPARAM l)
{
    switch (msg) {
    case WM_APP + 1:
        return LRESULT(w) * 2 + l;
    case WM_APP + 2:
        return SendMessage(HWND(w), WM_APP + 3, WPARAM(l), 0) + 1;
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        const QByteArray bytes(static_cast<const char*>(cds->lpData), qsizetype(cds->cbData));
        say("copy " + std::to_string(cds->dwData) + " " + bytes.toHex().toStdString());
        return LRESULT(cds->cbData);
    }
    case WM_APP + 4:
        QThread::msleep(static_cast<unsigned long>(w));
        return 4;
    case WM_APP + 5:
        return SetWindowTitle(g_window, QString()) ? 1 : 0;
    case WM_APP + 10:
        ReplyMessage(LRESULT(w) * 3);
        waitForLine();
        say("handler-end");
        return 0;
    case WM_APP + 11:
        return LRESULT(MessageSenderProcess());
    case WM_APP + 9:
        QCoreApplication::quit();
        return 0;
    default:
        return -1;
    }
}

int runWindow(const QString& className)
{
    QObject window;
    const HWND hwnd = RegisterWindow(&window, handle);
    if (!RegisterWindowClass(hwnd, className)) {
        say("class-taken");
        return 2;
    }
    SetActivateHandler(hwnd, [] { say("activated"); });
    say("ready " + std::to_string(hwnd));
    return QCoreApplication::exec();
}

int runTitled(const QString& title)
{
    QObject window;
    g_window = RegisterWindow(&window, handle);
    if (!SetWindowTitle(g_window, title)) {
        say("title-taken");
        return 2;
    }
    say("ready " + std::to_string(g_window));
    return QCoreApplication::exec();
}

int runClassTitled(const QString& className, const QString& title)
{
    QObject window;
    g_window = RegisterWindow(&window, handle);
    if (!RegisterWindowClass(g_window, className) || !SetWindowTitle(g_window, title))
        return 2;
    SetShowHandler(g_window, [](int command) { say("shown " + std::to_string(command)); });
    say("ready " + std::to_string(g_window));
    return QCoreApplication::exec();
}

int runInstance(const QString& name, bool publish)
{
    CQelInstance instance(name, 4096);
    if (!instance.CreateInstance()) {
        say("second");
        say(std::string("asked ") + (instance.ActiveMainWnd() ? "1" : "0"));
        return 3;
    }
    QObject window;
    const HWND hwnd = RegisterWindow(&window, handle);
    SetActivateHandler(hwnd, [] { say("activated"); });
    if (publish) {
        instance.SetMainWnd(hwnd);
        instance.UpdateInstanceData(true);
    }
    say("first");
    // Ends when the test closes stdin.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    const QString name = args.value(2);

    if (mode == QLatin1String("window"))
        return runWindow(name);
    if (mode == QLatin1String("titled"))
        return runTitled(name);
    if (mode == QLatin1String("classtitled"))
        return runClassTitled(name, args.value(3));
    if (mode == QLatin1String("find-title")) {
        say("found " + std::to_string(FindWindowByTitle(name)));
        return 0;
    }
    if (mode == QLatin1String("instance"))
        return runInstance(name, args.value(3) == QLatin1String("publish"));
    if (mode == QLatin1String("mutex")) {
        NamedMutex mutex;
        if (!mutex.create(name) || !NamedMutex::owns(mutex.lock()))
            return 2;
        say("locked");
        waitForLine();
        if (args.value(3) == QLatin1String("die"))
            _exit(0);  // ends holding the mutex
        mutex.unlock();
        return 0;
    }
    if (mode == QLatin1String("semaphore")) {
        NamedSemaphore semaphore;
        if (!semaphore.create(name, 1, 1) || !semaphore.acquire())
            return 2;
        say("taken");
        waitForLine();
        semaphore.release();
        return 0;
    }
    if (mode == QLatin1String("shm")) {
        SharedMemory shared;
        if (!shared.create(name, 4096))
            return 2;
        const QByteArray text = args.value(3).toUtf8();
        std::memcpy(shared.data(), text.constData(), size_t(text.size()));
        say("written");
        waitForLine();
        return 0;
    }
    if (mode == QLatin1String("event")) {
        NamedEvent event;
        if (!event.create(name, false, false))
            return 2;
        say("waiting");
        say(event.wait(args.value(3).toInt()) ? "set" : "timeout");
        return 0;
    }
    return 1;
}
