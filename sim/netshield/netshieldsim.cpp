// nomi-sim-netshield: the Netshield side of real-name type 5 for the demo.
//   serve <record folder> [port]  holds the mutex "T.C. for Server" and is the
//                                 audit proxy on 127.0.0.1 (7834): every packet
//                                 is checked and stored as <n>.bin, with a line
//                                 in proxy.log ("ok" or what is wrong)
//   install <folder>              the installation as Nomi finds it: MyName
//                                 (<folder>/Upgrade.exe) and OpenPort in the key
//                                 store, the stand-in libraries in
//                                 <folder>/Drv/IDReader with a demo person's
//                                 record (record.bin) and document (scan.bmp)
//   swipe <library folder> <account>  sends the account to the event window
//                                 that the stand-in reader library noted
//                                 (WM_COPYDATA, dwData 0)
//   wdstate <value> [text]        writes the systemconfig row WDSTATE (data
//                                 source NETBAR: ODBCINI as for Nomi), which
//                                 Nomi reads every 10 s (1 no opening, 2 end
//                                 Nomi, 3 notice; the text is shown)

#include "platform/process/newfiles.h"
#include "core/db/nomidal.h"
#include "core/db/systemconfigitem.h"
#include "platform/registry/keystore.h"
#include "platform/sysobj/namedsync.h"
#include "platform/text/codepage.h"
#include "platform/winmsg/winmsg.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Returns a text that starts with "ok" for a well-formed packet, otherwise the first fault found.
// The size is tested first because the later checks index fixed offsets up to 108 without a bound
// of their own.
QString checkPacket(const QByteArray& p)
{
    // 61549 is 109 bytes ahead of the image plus an image area of 61440 bytes.
    if (p.size() != 61549)
        return QStringLiteral("size %1").arg(p.size());
    // The casts to quint8 matter where char is signed: there a plain p[2] holding F0 would compare
    // as -16 and not match.
    if (p[0] != 1 || quint8(p[1]) != 0x57 || quint8(p[2]) != 0xF0)
        return QStringLiteral("bad header");
    if (p[3] != 7 && p[3] != 8)
        return QStringLiteral("type %1").arg(int(p[3]));
    // Little-endian length: the bytes 00 10 00 00 give 4096. The top byte is widened to quint32
    // before the shift, since as an int a value of 80 or more would run into the sign bit.
    const quint32 length = quint8(p[105]) | quint8(p[106]) << 8 | quint8(p[107]) << 16 | quint32(quint8(p[108])) << 24;
    if (length >= 61440)
        return QStringLiteral("image length %1").arg(length);
    // The rest of the image area has 61440 - length bytes, so an equal count of zeros means that
    // all of them are zero. With a length of 61000 the last 440 bytes must be zero.
    if (p.mid(109 + int(length)).count('\0') != 61440 - int(length))
        return QStringLiteral("not zero-filled");
    // The id field is 30 bytes wide; the copy made by mid() ends in a zero, so the text stops at
    // the first zero or after 30 characters.
    return QStringLiteral("ok type %1 id %2 image %3").arg(int(p[3])).arg(QString::fromLatin1(p.mid(23, 30).constData())).arg(length);
}

// Runs until accept fails and handles one connection at a time. The sender gets no reply; it has
// to close its side, as the end of the stream is what marks the end of the packet.
int serve(const QString& folder, quint16 port)
{
    QDir().mkpath(folder);
    nomi::platform::NamedMutex mutex;
    // The mutex belongs to this local object, so it is held for as long as the loop below runs. A
    // second instance fails here before it touches the port.
    if (!mutex.create(QStringLiteral("T.C. for Server")) || !mutex.tryLock()) {
        std::fprintf(stderr, "cannot hold the mutex\n");
        return 1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Allows a restart to bind the port again while connections of the previous run are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    // Numbering starts at 1 on every run, so a new run overwrites the earlier <n>.bin files, while
    // proxy.log is appended to and keeps the earlier lines.
    for (int n = 1;; ++n) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            return 1;
        QByteArray data;
        char buffer[8192];
        // A receive error (-1) ends the loop like a normal close; what came so far is stored and
        // then reported by checkPacket, mostly as a wrong size.
        for (ssize_t r; (r = ::recv(c, buffer, sizeof buffer, 0)) > 0;)
            data.append(buffer, r);
        ::close(c);
        QFile bin(folder + QStringLiteral("/%1.bin").arg(n));
        if (bin.open(QIODevice::WriteOnly))
            bin.write(data);
        // Opened anew for every packet, so that the line is on disk as soon as the packet is
        // handled and a reader can follow the log.
        QFile log(folder + QStringLiteral("/proxy.log"));
        if (log.open(QIODevice::Append | QIODevice::Text))
            QTextStream(&log) << n << ' ' << checkPacket(data) << '\n';
    }
}

// Returns 0 when the libraries, the record and the image are in place, else 1. Upgrade.exe itself
// is not created; just its path is stored.
int install(const QString& folder)
{
    using nomi::platform::RegistryRoot;
    const QString libraries = folder + QStringLiteral("/Drv/IDReader");
    QDir().mkpath(libraries);
    nomi::platform::KeyStore store;
    store.writeString(RegistryRoot::LocalMachine, QStringLiteral("SOFTWARE\\BARNAME"), QStringLiteral("MyName"),
                      folder + QStringLiteral("/Upgrade.exe"));
    store.writeDword(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\Netshield5\\IDReader"),
                     QStringLiteral("OpenPort"), 1);
    const QString here = QCoreApplication::applicationDirPath();
    for (const char* name : {"libIDReader.so", "libIDRSUCore.so"}) {
        // QFile::copy does not overwrite, so a library left by an earlier install is removed
        // first.
        QFile::remove(libraries + QLatin1Char('/') + QLatin1String(name));
        if (!QFile::copy(here + QLatin1Char('/') + QLatin1String(name), libraries + QLatin1Char('/') + QLatin1String(name)))
            return 1;
    }
    // Zero-filled, so each text below is followed by zeros up to the next field. put() checks no
    // bounds: the offset plus the encoded text has to stay within 860 bytes.
    QByteArray record(860, '\0');
    auto put = [&](int offset, const QString& text) {
        const QByteArray bytes = nomi::platform::toAnsi(text);
        std::memcpy(record.data() + offset, bytes.constData(), size_t(bytes.size()));
    };
    // In order: name, sex, ethnic group, address, identity number and issuing authority of the
    // demo person.
    put(0, QStringLiteral("演示用户"));
    put(40, QStringLiteral("男"));
    put(50, QStringLiteral("汉"));
    put(120, QStringLiteral("北京市东城区"));
    put(320, QStringLiteral("110101199003071234"));
    put(360, QStringLiteral("北京市公安局东城分局"));
    QFile file(libraries + QStringLiteral("/record.bin"));
    if (!file.open(QIODevice::WriteOnly) || file.write(record) != record.size())
        return 1;
    QImage document(320, 200, QImage::Format_RGB32);
    document.fill(QColor(210, 225, 240));
    return document.save(libraries + QStringLiteral("/scan.bmp"), "BMP") ? 0 : 1;
}

int swipe(const QString& folder, const QByteArray& account)
{
    QFile file(folder + QStringLiteral("/eventwnd.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const auto window = nomi::platform::HWND(file.readAll().trimmed().toUInt());
    nomi::platform::COPYDATASTRUCT copy;
    // The length counts the account's bytes without a terminating zero.
    copy.cbData = quint32(account.size());
    copy.lpData = account.constData();
    // The call waits for the receiver, up to the limit of 5000, so the pointers to the local
    // structure and to the account's bytes stay valid while it runs.
    return nomi::platform::SendMessageTimeout(window, nomi::platform::WM_COPYDATA, 0,
                                              reinterpret_cast<nomi::platform::LPARAM>(&copy), 5000)
               ? 0
               : 1;
}

// The number goes into value 1 and the text into value 3 of the row; an empty text is written as
// such.
int writeState(int value, const QString& text)
{
    CNomiDAL dal(QStringLiteral("DSN=NETBAR;"), 1);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("WDSTATE"));
    item.SetKeyName(QStringLiteral("WDSTATE"));
    item.SetKeyType(QStringLiteral("others"));
    item.SetKeyValue1(value);
    item.SetKeyValue3(text);
    if (dal.SetSystemConfig(item, 9))
        return 0;
    std::fprintf(stderr, "cannot write WDSTATE: %s\n", qPrintable(CNomiDAL::LastError()));
    return 1;
}

} // namespace

// Exit codes: 0 done, 1 the command failed, 2 wrong usage, which includes a known command with too
// few arguments.
int main(int argc, char** argv)
{
    // Comes before any command, as serve and install create files.
    nomi::platform::keepNewFilesPrivate();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("serve"))
        return serve(args[2], args.size() > 3 ? quint16(args[3].toUInt()) : quint16(7834));
    if (args.size() >= 3 && args[1] == QLatin1String("install"))
        return install(args[2]);
    if (args.size() >= 4 && args[1] == QLatin1String("swipe"))
        return swipe(args[2], args[3].toLocal8Bit());
    // The words after the value are joined again, so "wdstate 3 closing soon" needs no quotes to
    // store "closing soon".
    if (args.size() >= 3 && args[1] == QLatin1String("wdstate"))
        return writeState(args[2].toInt(), args.mid(3).join(QLatin1Char(' ')));
    std::fprintf(stderr, "usage: nomi-sim-netshield serve <folder> [port] | install <folder> | swipe <library folder> <account>"
                         " | wdstate <value> [text]\n");
    return 2;
}
