// The other process of the DataX tests.
//   datax_peer recv <channel>   receiver: prints "ready <create result>", then one
//                               line "msg <app> <nMsg> <p1> <p2> <payload>" per message;
//                               the handler returns p1 + payload length; ends when
//                               stdin closes
//   datax_peer send <channel> <nMsg> <p1> <payload>
//                               prints the result of SendData (application id 5)

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

#include "platform/datax/datax.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLatin1(argv[1]);
    const QString channel = QString::fromLatin1(argv[2]);
    if (mode == QLatin1String("send") && argc >= 6) {
        CDataXMSender sender;
        sender.Create(5, channel, 4096, 10000);
        const QByteArray payload(argv[5]);
        const int r = sender.SendData(atoi(argv[3]), atoi(argv[4]), 0, payload.constData(), quint32(payload.size()));
        std::printf("%d\n", r);
        return 0;
    }
    if (mode != QLatin1String("recv"))
        return 2;
    CDataXCallbackReceiver receiver([](int app, int msg, int p1, int p2, const char* data, quint32 length) {
        const QByteArray bytes(data, int(std::min<quint32>(length, 3840)));
        std::printf("msg %d %d %d %d %s\n", app, msg, p1, p2, bytes.constData());
        std::fflush(stdout);
        return p1 + int(length);
    });
    const int created = receiver.Create(channel, 4096, 10000);
    std::printf("ready %d\n", created);
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
