// nomi-sim-realname: the outside real-name programs as Nomi meets them.
//
//   nomi-sim-realname handoff <account> [name] [idNumber] [password] [type]
//       writes the new-user hand-off RealName\Base\NewUser and sends message
//       0x464 (wParam 999) to Nomi's main window;
//   nomi-sim-realname qdhx <account> [--copydata]
//       writes RealName\HX\OpenUser and notifies the main window with 0x464
//       (wParam 1), or with WM_COPYDATA of dwData 0;
//   nomi-sim-realname listen
//       prints every message of Nomi's out channel until ended;
//   nomi-sim-realname send <101|102|103> [bytes]
//       sends a record (314 bytes unless given) on Nomi's in channel and
//       prints the answer.
// The hand-off password is never printed.

#include "platform/process/newfiles.h"
#include "platform/datax/datax.h"
#include "platform/registry/keystore.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

const QString kWindowClass = QStringLiteral("NOMI_MAINWINDOW_CLASS");
constexpr nomi::platform::UINT kRealNameUser = 0x464;

int usage()
{
    std::fprintf(stderr, "usage: nomi-sim-realname handoff <account> [name] [idNumber] [password] [type]\n"
                         "       nomi-sim-realname qdhx <account> [--copydata]\n"
                         "       nomi-sim-realname listen\n"
                         "       nomi-sim-realname send <101|102|103> [bytes]\n");
    return 2;
}

nomi::platform::HWND mainWindow()
{
    const nomi::platform::HWND window = nomi::platform::FindWindow(kWindowClass);
    if (!window)
        std::fprintf(stderr, "Nomi's main window was not found\n");
    return window;
}

int notify(nomi::platform::WPARAM wParam)
{
    const nomi::platform::HWND window = mainWindow();
    if (!window)
        return 1;
    nomi::platform::LRESULT result = 0;
    if (!nomi::platform::SendMessageTimeout(window, kRealNameUser, wParam, 0, 60000, &result)) {
        std::fprintf(stderr, "message 0x464 not answered\n");
        return 1;
    }
    std::printf("0x464 (%d) answered %ld\n", int(wParam), long(result));
    return 0;
}

int handOff(const QStringList& a)
{
    const QString section = QStringLiteral("RealName\\Base\\NewUser");
    nomi::platform::Profile profile;
    profile.writeProfileString(section, QStringLiteral("IDNo"), a.value(0));
    profile.writeProfileString(section, QStringLiteral("Name"), a.value(1));
    profile.writeProfileString(section, QStringLiteral("CertificateID"), a.value(2));
    profile.writeProfileString(section, QStringLiteral("Password"), a.value(3));
    profile.writeProfileInt(section, QStringLiteral("CertificateType"), a.value(4, QStringLiteral("11")).toInt());
    std::printf("hand-off of %s written\n", qPrintable(a.value(0)));
    return notify(999);
}

int qdhx(const QStringList& a)
{
    nomi::platform::Profile profile;
    profile.writeProfileString(QStringLiteral("RealName\\HX\\OpenUser"), QStringLiteral("IDNo"), a.value(0));
    std::printf("QDHX account %s written\n", qPrintable(a.value(0)));
    if (!a.contains(QStringLiteral("--copydata")))
        return notify(1);
    const nomi::platform::HWND window = mainWindow();
    if (!window)
        return 1;
    const QByteArray block = a.value(0).toLatin1();
    nomi::platform::COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = quint32(block.size());
    data.lpData = block.constData();
    nomi::platform::LRESULT result = 0;
    if (!nomi::platform::SendMessageTimeout(window, nomi::platform::WM_COPYDATA, 0,
                                            nomi::platform::LPARAM(&data), 60000, &result)) {
        std::fprintf(stderr, "WM_COPYDATA not answered\n");
        return 1;
    }
    std::printf("WM_COPYDATA answered %ld\n", long(result));
    return 0;
}

int listen(QCoreApplication& app)
{
    CDataXCallbackReceiver receiver([](int appId, int msg, int p1, int p2, const char*, quint32 length) {
        std::printf("out channel: message %d from application %d (%d, %d), %u bytes\n", msg, appId, p1, p2,
                    unsigned(length));
        std::fflush(stdout);
        return 1;
    });
    if (!receiver.Create(QStringLiteral("3EA34B24-A23C-4c78-9B68-F66545913299"), 4096, 10000)) {
        std::fprintf(stderr, "the out channel is held elsewhere\n");
        return 1;
    }
    std::printf("listening on the out channel\n");
    std::fflush(stdout);
    return app.exec();
}

int send(const QStringList& a)
{
    bool ok = false;
    const int msg = a.value(0).toInt(&ok);
    if (!ok)
        return usage();
    const int bytes = a.value(1, QStringLiteral("314")).toInt();
    QByteArray record(qMax(0, bytes), '\0');
    CDataXMSender sender;
    sender.Create(2, QStringLiteral("FC96DB2B-5188-4419-883F-DAB7D412555B"), 4096, 10000);
    const int result = sender.SendData(msg, 0, 0, record.constData(), quint32(record.size()));
    std::printf("message %d (%d bytes) answered %d\n", msg, int(record.size()), result);
    return result < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments();
    a.removeFirst();
    if (a.isEmpty())
        return usage();
    const QString command = a.takeFirst();
    if (command == QLatin1String("handoff") && !a.isEmpty())
        return handOff(a);
    if (command == QLatin1String("qdhx") && !a.isEmpty())
        return qdhx(a);
    if (command == QLatin1String("listen"))
        return listen(app);
    if (command == QLatin1String("send") && !a.isEmpty())
        return send(a);
    return usage();
}
