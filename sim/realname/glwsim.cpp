// nomi-sim-glw: the outside GLW real-name system as Nomi meets it.
//
//   nomi-sim-glw console [--prepare]
//       the console windows: "MessageForm" and "控制台6", or with --prepare
//       the pre-opening list (class TFrmPrepareOpenUser, title 预开户列表).
//       Each prints what it gets as "<title>: ...": message 3024 as
//       "command N", the bring-to-front request as "activate",
//       the show request as "show N" ("show 3 (maximised)"), anything else
//       as "message 0xNNNN (wParam, lParam)".
//       Prints "ready" once the windows are published; runs until ended.
//   nomi-sim-glw open <account> <name> [certificateNo] [password] [code]
//       writes the hand-off RealName\GLW\OpenUser (code 111 unless given)
//       and sends 0x464 with lParam 100 to Nomi's main window;
//   nomi-sim-glw close <account>
//       the same hand-off without a name (the user leaves);
//   nomi-sim-glw send101 <account> <certificateNo> <code> <password> <name>
//   nomi-sim-glw send102 <account> <terminalId> <ip> <flag>
//       sends the 314-byte record on Nomi's in channel (or, after
//       --channel NAME in front of the command, on that channel) and prints
//       the answer.
// Texts are UTF-8 here and 8-bit (GBK) in the records; the password is
// never printed.

#include "platform/process/newfiles.h"
#include "platform/datax/datax.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using namespace nomi::platform;

const QString kHandOff = QStringLiteral("RealName\\GLW\\OpenUser");
constexpr UINT kRealNameUser = 0x464;
constexpr LPARAM kGlwNotice = 100;
constexpr UINT kCommand = 3024;
// The message layer's show request (ShowWindow); wParam 3 asks for the
// window maximised, 1 for its normal size.
constexpr UINT kShowRequest = 0xC002;
constexpr int kRecordSize = 314;

int usage()
{
    std::fprintf(stderr, "usage: nomi-sim-glw console [--prepare]\n"
                         "       nomi-sim-glw open <account> <name> [certificateNo] [password] [code]\n"
                         "       nomi-sim-glw close <account>\n"
                         "       nomi-sim-glw [--channel NAME] send101 <account> <certificateNo> <code> <password> <name>\n"
                         "       nomi-sim-glw [--channel NAME] send102 <account> <terminalId> <ip> <flag>\n");
    return 2;
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A console window: prints every message it gets under its title.
HWND consoleWindow(QObject* owner, const QString& title, const QString& className)
{
    const HWND hwnd = RegisterWindow(owner, [title](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg == kCommand)
            say(QStringLiteral("%1: command %2").arg(title).arg(w));
        else if (msg == WM_ACTIVATE_REQUEST)
            say(QStringLiteral("%1: activate").arg(title));
        else if (msg == kShowRequest)
            say(QStringLiteral("%1: show %2%3").arg(title).arg(w).arg(w == 3 ? QStringLiteral(" (maximised)") : QString()));
        else
            say(QStringLiteral("%1: message 0x%2 (%3, %4)").arg(title).arg(msg, 4, 16, QLatin1Char('0')).arg(w).arg(l));
        return 1;
    });
    if (hwnd == 0 || !SetWindowTitle(hwnd, title) || (!className.isEmpty() && !RegisterWindowClass(hwnd, className))) {
        std::fprintf(stderr, "nomi-sim-glw: the window %s is taken or cannot be published\n", qPrintable(title));
        return 0;
    }
    return hwnd;
}

int console(QCoreApplication& app, bool prepare)
{
    QObject first, second;
    if (prepare) {
        if (!consoleWindow(&first, QStringLiteral("预开户列表"), QStringLiteral("TFrmPrepareOpenUser")))
            return 2;
    } else if (!consoleWindow(&first, QStringLiteral("控制台6"), QString()) ||
               !consoleWindow(&second, QStringLiteral("MessageForm"), QString())) {
        return 2;
    }
    say(QStringLiteral("ready"));
    return app.exec();
}

// Message 0x464 with lParam 100 (the GLW writer's mark) to Nomi's main window.
int notify()
{
    const HWND window = FindWindow(QStringLiteral("NOMI_MAINWINDOW_CLASS"));
    if (!window) {
        std::fprintf(stderr, "Nomi's main window was not found\n");
        return 1;
    }
    LRESULT result = 0;
    if (!SendMessageTimeout(window, kRealNameUser, 0, kGlwNotice, 60000, &result)) {
        std::fprintf(stderr, "message 0x464 not answered\n");
        return 1;
    }
    say(QStringLiteral("0x464 answered %1").arg(result));
    return 0;
}

int writeHandOff(const QString& account, const QString& name, const QString& certificate, const QString& password,
                 int code)
{
    Profile profile;
    profile.writeProfileString(kHandOff, QStringLiteral("IDNo"), account);
    profile.writeProfileString(kHandOff, QStringLiteral("Name"), name);
    profile.writeProfileString(kHandOff, QStringLiteral("CertificateID"), certificate);
    // An empty password is no password: the value goes.
    profile.writeProfileString(kHandOff, QStringLiteral("Password"),
                               password.isEmpty() ? std::nullopt : std::optional<QString>(password));
    profile.writeProfileInt(kHandOff, QStringLiteral("CertificateType"), code);
    say(QStringLiteral("GLW hand-off of %1 written%2").arg(account, name.isEmpty() ? QStringLiteral(" (leaving)") : QString()));
    return notify();
}

// The text in its field, 8-bit, cut to the field's width.
void put(QByteArray& record, int offset, int width, const QString& text)
{
    const QByteArray bytes = toAnsi(text).left(width);
    std::memcpy(record.data() + offset, bytes.constData(), size_t(bytes.size()));
}

void putInt(QByteArray& record, int offset, qint32 value)
{
    const quint32 v = quint32(value);
    for (int i = 0; i < 4; ++i)
        record[offset + i] = char((v >> (8 * i)) & 0xff);
}

bool toInt(const QString& text, qint32& out)
{
    bool ok = false;
    out = text.toInt(&ok);
    return ok;
}

QString g_channel = QStringLiteral("FC96DB2B-5188-4419-883F-DAB7D412555B");

int send(int msg, const QByteArray& record)
{
    CDataXMSender sender;
    sender.Create(2, g_channel, 4096, 10000);
    const int result = sender.SendData(msg, 0, 0, record.constData(), quint32(record.size()));
    say(QStringLiteral("message %1 answered %2").arg(msg).arg(result));
    return result < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments().mid(1);
    if (a.size() >= 2 && a[0] == QLatin1String("--channel")) {
        g_channel = a[1];
        a = a.mid(2);
    }
    if (a.isEmpty())
        return usage();
    const QString command = a.takeFirst();
    if (command == QLatin1String("console") && a.size() <= 1) {
        if (!a.isEmpty() && a[0] != QLatin1String("--prepare"))
            return usage();
        return console(app, !a.isEmpty());
    }
    if (command == QLatin1String("open") && a.size() >= 2 && a.size() <= 5) {
        qint32 code = 111;
        if (a.size() == 5 && !toInt(a[4], code))
            return usage();
        return writeHandOff(a[0], a[1], a.value(2), a.value(3), code);
    }
    if (command == QLatin1String("close") && a.size() == 1)
        return writeHandOff(a[0], QString(), QString(), QString(), 111);
    if (command == QLatin1String("send101") && a.size() == 5) {
        qint32 code = 0;
        if (!toInt(a[2], code))
            return usage();
        QByteArray record(kRecordSize, '\0');
        put(record, 9, 35, a[0]);
        put(record, 44, 31, a[1]);
        putInt(record, 75, code);
        put(record, 79, 35, a[3]);
        put(record, 114, kRecordSize - 114, a[4]);
        return send(101, record);
    }
    if (command == QLatin1String("send102") && a.size() == 4) {
        qint32 flag = 0;
        if (!toInt(a[3], flag))
            return usage();
        QByteArray record(kRecordSize, '\0');
        put(record, 9, 137, a[0]);
        put(record, 146, 16, a[1]);
        put(record, 162, 16, a[2]);
        putInt(record, 178, flag);
        return send(102, record);
    }
    return usage();
}
