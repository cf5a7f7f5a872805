// YB2Nomi: a stand-in of the YBWW bridge program, which Nomi keeps running
// from NomiRealName/YB2Nomi under its work folder.
//
//   YB2Nomi YBWW
//       the bridge: holds the single-instance name NOMIREALNAME_YB2NOMI and a
//       window titled "YB2Nomi" for the commands below, and ends with the
//       program that started it. Each step goes to YB2Nomi.log beside it as
//       "<pid> <what>": "started YBWW", "hand-off <Hc1>", "0x464 answered N".
//   YB2Nomi handoff <Hc1> <Hc2> <Hc3>
//       asks the running bridge to write the hand-off RealName\YBWW (Hc1 the
//       ID number, Hc2 the name, Hc3 the sex, 男 or 女) and then to send
//       message 0x464 to Nomi's main window; prints "handed over by <pid>".
//   YB2Nomi quit
//       asks the running bridge to end (Nomi's watchdog starts it again).

#include "platform/process/newfiles.h"
#include "platform/registry/keystore.h"
#include "platform/sysobj/namedsync.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace nomi::platform;

const QString kTitle = QStringLiteral("YB2Nomi");
const QString kSection = QStringLiteral("RealName\\YBWW");
constexpr UINT kRealNameUser = 0x464;
constexpr quintptr kHandOffData = 1;
constexpr UINT kQuit = WM_USER + 1;

int usage()
{
    std::fprintf(stderr, "usage: YB2Nomi YBWW | YB2Nomi handoff <Hc1> <Hc2> <Hc3> | YB2Nomi quit\n");
    return 2;
}

void record(const QString& what)
{
    QFile log(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/YB2Nomi.log"));
    if (log.open(QIODevice::Append | QIODevice::Text))
        QTextStream(&log) << getpid() << ' ' << what << '\n';
}

// Sends 0x464 to Nomi's main window after the command that asked for it has
// been answered, and records the answer.
void notifyNomi()
{
    const HWND window = FindWindow(QStringLiteral("NOMI_MAINWINDOW_CLASS"));
    LRESULT result = 0;
    if (!window)
        record(QStringLiteral("Nomi's main window was not found"));
    else if (!SendMessageTimeout(window, kRealNameUser, 0, 0, 600000, &result))
        record(QStringLiteral("0x464 not answered"));
    else
        record(QStringLiteral("0x464 answered %1").arg(result));
}

int bridge(QCoreApplication& app, const QStringList& arguments)
{
    NamedMutex name;
    bool existed = false;
    if (!name.create(QStringLiteral("NOMIREALNAME_YB2NOMI"), &existed) || existed) {
        std::fprintf(stderr, "YB2Nomi: already running\n");
        return 1;
    }
    name.tryLock();
    QObject window;
    const HWND hwnd = RegisterWindow(&window, [&app](UINT msg, WPARAM, LPARAM l) -> LRESULT {
        if (msg == kQuit) {
            record(QStringLiteral("quit"));
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
            return 1;
        }
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (msg != WM_COPYDATA || !copy || copy->dwData != kHandOffData)
            return 0;
        const QStringList values =
            QString::fromUtf8(static_cast<const char*>(copy->lpData), qsizetype(copy->cbData)).split(QLatin1Char('\n'));
        if (values.size() != 3)
            return 0;
        Profile profile;
        profile.writeProfileString(kSection, QStringLiteral("Hc1"), values[0]);
        profile.writeProfileString(kSection, QStringLiteral("Hc2"), values[1]);
        profile.writeProfileString(kSection, QStringLiteral("Hc3"), values[2]);
        record(QStringLiteral("hand-off %1").arg(values[0]));
        QTimer::singleShot(0, &app, notifyNomi);
        return LRESULT(getpid());
    });
    if (hwnd == 0 || !SetWindowTitle(hwnd, kTitle)) {
        std::fprintf(stderr, "YB2Nomi: the window title is taken\n");
        return 1;
    }
    record(QStringLiteral("started %1").arg(arguments.join(QLatin1Char(' '))));
    // Ends with the program that started it.
    const pid_t parent = getppid();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&app, parent] {
        if (getppid() != parent)
            app.quit();
    });
    watch.start(1000);
    return app.exec();
}

HWND runningBridge()
{
    const HWND window = FindWindowByTitle(kTitle);
    if (!window)
        std::fprintf(stderr, "YB2Nomi: no bridge runs\n");
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments().mid(1);
    if (a.isEmpty())
        return usage();
    if (a[0] == QLatin1String("handoff") && a.size() == 4) {
        const HWND window = runningBridge();
        if (!window)
            return 1;
        const QByteArray block = a.mid(1).join(QLatin1Char('\n')).toUtf8();
        COPYDATASTRUCT copy;
        copy.dwData = kHandOffData;
        copy.cbData = quint32(block.size());
        copy.lpData = block.constData();
        LRESULT bridgePid = 0;
        if (!SendMessageTimeout(window, WM_COPYDATA, 0, LPARAM(&copy), 10000, &bridgePid) || bridgePid == 0) {
            std::fprintf(stderr, "YB2Nomi: the bridge did not take the hand-off\n");
            return 1;
        }
        std::printf("handed over by %ld\n", long(bridgePid));
        return 0;
    }
    if (a[0] == QLatin1String("quit") && a.size() == 1) {
        const HWND window = runningBridge();
        return window && SendMessageTimeout(window, kQuit, 0, 0, 10000) ? 0 : 1;
    }
    if (a[0] == QLatin1String("handoff") || a[0] == QLatin1String("quit"))
        return usage();
    return bridge(app, a);
}
