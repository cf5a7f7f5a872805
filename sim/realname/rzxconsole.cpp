// nomi-sim-rzxconsole: the RZX console window as Nomi meets it, a window
// titled 任子行实名登记管理系统 that prints what Nomi sends it:
//   message 3024 (posted; wParam the card command) -> "command N (text)";
//   WM_COPYDATA with dwData 2034 (de-register a temporary card; the 8-bit
//   account without a terminating zero) -> "deregister ACCOUNT (N bytes)",
//   answered 1;
//   anything else -> "message 0xNNNN (wParam, lParam)".
// Prints "ready <handle>" once the title is published; runs until ended.

#include "platform/process/newfiles.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>

namespace {

using namespace nomi::platform;

constexpr UINT kCommand = 3024;
constexpr quintptr kDeregister = 2034;

const char* commandText(WPARAM code)
{
    switch (code) {
    case 1: return "issue a card";
    case 2: return "report a card lost";
    case 3: return "change the password";
    case 4: return "join as member";
    default: return "unknown";
    }
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QObject window;
    const HWND hwnd = RegisterWindow(&window, [](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kCommand) {
            say(QStringLiteral("command %1 (%2)").arg(w).arg(QLatin1String(commandText(w))));
            return 1;
        }
        if (msg == WM_COPYDATA) {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l);
            if (!copy || copy->dwData != kDeregister) {
                say(QStringLiteral("copydata %1 ignored").arg(copy ? copy->dwData : 0));
                return 0;
            }
            const QByteArray account(static_cast<const char*>(copy->lpData), qsizetype(copy->cbData));
            say(QStringLiteral("deregister %1 (%2 bytes)").arg(fromAnsi(account)).arg(copy->cbData));
            return 1;
        }
        say(QStringLiteral("message 0x%1 (%2, %3)").arg(msg, 4, 16, QLatin1Char('0')).arg(w).arg(l));
        return 0;
    });
    const QString title = QStringLiteral("任子行实名登记管理系统");
    if (hwnd == 0 || !SetWindowTitle(hwnd, title)) {
        std::fprintf(stderr, "nomi-sim-rzxconsole: the title is taken or cannot be published\n");
        return 2;
    }
    say(QStringLiteral("ready %1").arg(hwnd));
    return app.exec();
}
