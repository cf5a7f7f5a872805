// A window of Nomi's main-window class in a process of its own, for the
// bridge's process tests.
//
//   pendra_nomi_window ANSWER   answers message 0x464 with ANSWER
//   pendra_nomi_window vanish   ends without answering when 0x464 comes
//
// Prints "ready <handle>", then for each 0x464 "realname <wParam> <values>"
// with the values of the hand-off key as the message finds them, in store
// order: "Name=text" for texts, "Name=#number" for numbers, ';' between.

#include "platform/registry/keystore.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>

#include <iostream>
#include <string>
#include <unistd.h>

using namespace nomi::platform;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString mode = app.arguments().value(1);
    const bool vanish = mode == QLatin1String("vanish");
    const LRESULT answer = mode.toLongLong();
    QObject window;
    const HWND hwnd = RegisterWindow(&window, [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg != 0x464)
            return 0;
        const QString key = w == 1 ? QStringLiteral("Software\\Corvanne\\Nomi\\RealName\\RZX\\IDUser")
                                   : QStringLiteral("Software\\Corvanne\\Nomi\\RealName\\RZX\\AddToMemberRZX");
        QStringList values;
        for (const RegistryValue& v : KeyStore().values(RegistryRoot::CurrentUser, key))
            values << v.name + QLatin1Char('=')
                    + (v.type == RegistryValueType::Dword ? QLatin1Char('#') + QString::number(v.dword) : v.text);
        std::cout << "realname " << w << ' ' << values.join(QLatin1Char(';')).toStdString() << std::endl;
        if (vanish)
            ::_exit(0);
        return answer;
    });
    if (hwnd == 0 || !RegisterWindowClass(hwnd, QStringLiteral("NOMI_MAINWINDOW_CLASS")))
        return 2;
    std::cout << "ready " << hwnd << std::endl;
    return QCoreApplication::exec();
}
