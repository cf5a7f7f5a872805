/*
 * Plays the service side of a packet protocol over local TCP, with optional faults in its replies.
 * Bytes from a connection gather in its inbox until a whole packet is there; the request is then
 * recorded, announced and answered, and the answer leaves through Write, at once or byte by byte.
 * Lists, file replies and the signed manifest draw on m_files at the time of the request, so a
 * change there shows in the next answer unless a raw list is set. Inbox, outbox and packet count
 * are kept per socket and dropped when it disconnects.
 */
#include "sim/update/updatesimulator.h"

#include "core/crypto/crypto.h"
#include "zupro/updatesignature.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace nomi::sim {

namespace {

// Bytes before the payload: 1 and 2 hold the command, 3 to 6 the payload length, both low byte
// first. Bytes 7 to 10 stay zero in replies and are not looked at in requests.
constexpr int kHeader = 11;

// Each file command is its list command plus one, so Answer must map 3, 5 and 7 to the same
// locations as 2, 4 and 6 here.
int LocationOfList(quint16 command)
{
    return command == 6 ? 1 : command == 4 ? 2 : 0;
}

QByteArray Md5Of(const QByteArray& bytes)
{
    unsigned char digest[16];
    nomi::core::Md5Digest(bytes.constData(), std::size_t(bytes.size()), digest);
    return QByteArray(reinterpret_cast<const char*>(digest), 16).toHex();
}

} // namespace

UpdateSimulator::UpdateSimulator(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &UpdateSimulator::OnConnection);
}

UpdateSimulator::~UpdateSimulator() = default;

bool UpdateSimulator::Listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 UpdateSimulator::Port() const
{
    return m_server->serverPort();
}

// The length counts the payload without the header: 300 bytes (0x012C) put 2C 01 00 00 into bytes
// 3 to 6.
QByteArray UpdateSimulator::Packet(quint16 command, const QByteArray& payload)
{
    QByteArray packet(kHeader, '\0');
    packet[0] = 1;
    packet[1] = char(command & 0xff);
    packet[2] = char(command >> 8);
    const auto length = quint32(payload.size());
    for (int i = 0; i < 4; ++i)
        packet[3 + i] = char((length >> (8 * i)) & 0xff);
    return packet + payload;
}

// The key is tried before anything is stored, so a refused key leaves the earlier signing in
// force. An empty key passes and turns signing off, because ServedFiles takes an empty
// m_signingKey as off.
bool UpdateSimulator::SetSigning(const QByteArray& privateKeyPem, const QByteArray& version, QString* error)
{
    if (!privateKeyPem.isEmpty() && nomi::zupro::PublicKeyOf(privateKeyPem).isEmpty()) {
        if (error)
            *error = QStringLiteral("not an Ed25519 private key");
        return false;
    }
    m_signingKey = privateKeyPem;
    m_signingVersion = version;
    return true;
}

// A location without files gets no manifest, so its list stays empty. The manifest is built anew
// at each call and joins only the returned copy, never m_files.
QList<SimUpdateFile> UpdateSimulator::ServedFiles(int location) const
{
    QList<SimUpdateFile> files = m_files.value(location);
    if (m_signingKey.isEmpty() || files.isEmpty())
        return files;
    SimUpdateFile manifest;
    manifest.remotePath = QByteArray(nomi::zupro::kManifestName);
    manifest.bytes = Manifest(location);
    files.append(manifest);
    return files;
}

QByteArray UpdateSimulator::Manifest(int location, QString* error) const
{
    // Each file as the list writes it: remote path, target, action, level.
    QList<nomi::zupro::ManifestEntry> entries;
    // Reads m_files and not ServedFiles, which calls this method: the two would otherwise call
    // each other without end.
    for (const SimUpdateFile& f : m_files.value(location))
        if (f.sign)
            entries.append(nomi::zupro::EntryFor(f.bytes, f.action, f.level, f.remotePath, f.target));
    return nomi::zupro::SignManifest(m_signingVersion, location, entries, m_signingKey, error);
}

QByteArray UpdateSimulator::ListText(int location) const
{
    if (m_rawLists.contains(location))
        return m_rawLists.value(location);
    QByteArray text;
    for (const SimUpdateFile& f : ServedFiles(location)) {
        // A preset md5 is listed even when it does not match the bytes. An entry pub/a.txt with
        // action 0, level 0 and no target ends in ||0||0||pub/a.txt||||, the empty target lying
        // between the last two separators.
        const QByteArray md5 = f.md5.isEmpty() ? Md5Of(f.bytes) : f.md5;
        text += "||" + md5 + "||" + QByteArray::number(f.action) + "||" + QByteArray::number(f.level) + "||" +
                f.remotePath + "||" + f.target + "||\n";
    }
    return text;
}

// A location is stored once its entries have been read. A failure therefore leaves the locations
// before it already replaced, and locations the fixture does not name keep their files.
bool UpdateSimulator::LoadFixture(const QString& path, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(path));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject())
        return fail(parseError.errorString());
    const QDir base = QFileInfo(path).absoluteDir();
    const QJsonObject locations = doc.object().value(QStringLiteral("locations")).toObject();
    for (auto it = locations.begin(); it != locations.end(); ++it) {
        QList<SimUpdateFile> files;
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonObject e = v.toObject();
            SimUpdateFile entry;
            entry.action = e.value(QStringLiteral("action")).toInt();
            entry.level = e.value(QStringLiteral("level")).toInt();
            entry.target = e.value(QStringLiteral("target")).toString().toUtf8();
            entry.md5 = e.value(QStringLiteral("md5")).toString().toLatin1();
            entry.sign = e.value(QStringLiteral("sign")).toBool(true);
            const QByteArray remote = e.value(QStringLiteral("remote")).toString().toUtf8();
            if (e.contains(QStringLiteral("folder"))) {
                const QDir folder(base.filePath(e.value(QStringLiteral("folder")).toString()));
                for (const QFileInfo& fi : folder.entryInfoList(QDir::Files, QDir::Name)) {
                    QFile f(fi.absoluteFilePath());
                    if (!f.open(QIODevice::ReadOnly))
                        return fail(QStringLiteral("cannot read %1").arg(fi.absoluteFilePath()));
                    SimUpdateFile one = entry;
                    // One digest cannot fit several files, so ListText computes each file's own.
                    one.md5.clear();
                    one.bytes = f.readAll();
                    one.remotePath = remote + '/' + QFile::encodeName(fi.fileName());
                    files.append(one);
                }
                continue;
            }
            QFile f(base.filePath(e.value(QStringLiteral("file")).toString()));
            if (!f.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("cannot read %1").arg(f.fileName()));
            entry.bytes = f.readAll();
            entry.remotePath = remote;
            files.append(entry);
        }
        m_files[it.key().toInt()] = files;
    }
    return true;
}

void UpdateSimulator::OnConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_down) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        // Dropping the outbox entry is what stops a PumpOneByte still waiting on its timer. The
        // socket is deleted later because this runs inside its own signal.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_inbox.remove(socket);
            m_outbox.remove(socket);
            m_sent.remove(socket);
            socket->deleteLater();
        });
    }
}

void UpdateSimulator::OnData(QTcpSocket* socket)
{
    // TCP keeps no packet borders: a read can end inside a packet or hold several. An incomplete
    // rest waits here for the next readyRead.
    QByteArray& in = m_inbox[socket];
    in += socket->readAll();
    while (in.size() >= kHeader) {
        const auto* h = reinterpret_cast<const unsigned char*>(in.constData());
        const quint16 command = quint16(h[1] | (h[2] << 8));
        const quint32 length = quint32(h[3]) | (quint32(h[4]) << 8) | (quint32(h[5]) << 16) | (quint32(h[6]) << 24);
        // Above 1 MiB the connection ends instead of gathering the data. The disconnected handler
        // removes the inbox entry that the reference points to, so the loop must be left at once.
        if (length > 1024 * 1024) {
            socket->abort();
            return;
        }
        if (in.size() < kHeader + qsizetype(length))
            break;
        const QByteArray payload = in.mid(kHeader, length);
        in.remove(0, kHeader + length);
        SimUpdateRequest request;
        request.command = command;
        if (command == 3 || command == 5 || command == 7)
            request.path = QByteArray(payload.constData(), qsizetype(qstrnlen(payload.constData(), payload.size())));
        // Recorded before the signal, so that a slot already finds the request in Requests().
        m_requests.append(request);
        emit requestReceived(command);
        if (!m_silent)
            Answer(socket, command, request.path);
        // The answer may have closed the socket and so removed the inbox entry; another turn of
        // the loop would then use a dangling reference.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void UpdateSimulator::Answer(QTcpSocket* socket, quint16 command, const QByteArray& path)
{
    QByteArray reply;
    int packets = 0;
    if (command == 2 || command == 4 || command == 6) {
        if (m_command4) {
            reply += Packet(4, QByteArrayLiteral("ignored"));
            ++packets;
        }
        if (m_oversize > 0) {
            QByteArray header = Packet(2, {});
            for (int i = 0; i < 4; ++i)
                header[3 + i] = char((m_oversize >> (8 * i)) & 0xff);
            reply += header;
        } else {
            reply += Packet(2, ListText(LocationOfList(command)));
        }
        ++packets;
    } else if (command == 3 || command == 5 || command == 7) {
        const int location = command == 7 ? 1 : command == 5 ? 2 : 0;
        for (const SimUpdateFile& f : ServedFiles(location)) {
            if (f.remotePath != path)
                continue;
            // Cut to 259 bytes so that the 260-byte field ends in a NUL: pub/a.txt has 9 bytes and
            // gets 251 zeros.
            QByteArray field = path.left(259);
            field.append(QByteArray(260 - field.size(), '\0'));
            if (m_shortFile >= 0)
                reply += Packet(3, field.left(m_shortFile));
            else
                reply += Packet(3, field + f.bytes);
            ++packets;
            break;
        }
    } else {
        return;
    }
    // A path that is not served gets no reply, and no ping either.
    if (packets == 0)
        return;
    if (m_merged) {
        reply += Packet(1, {});
        ++packets;
    }
    Write(socket, reply, packets);
}

void UpdateSimulator::Write(QTcpSocket* socket, const QByteArray& bytes, int packets)
{
    if (m_oneByte) {
        // An empty outbox means that no pump is scheduled. With bytes left, the running pump
        // reaches the new ones too, and a second would double the pace.
        const bool idle = m_outbox.value(socket).isEmpty();
        m_outbox[socket] += bytes;
        if (idle)
            QTimer::singleShot(0, this, [this, socket] { PumpOneByte(socket); });
    } else {
        socket->write(bytes);
        socket->flush();
    }
    m_sent[socket] += packets;
    // Tested after a whole answer, so the limit can be passed: a command 4 packet, the list and a
    // ping make 3 packets even with a limit of 2. Bytes still buffered in the socket are sent
    // before it closes.
    if (m_closeAfter > 0 && m_sent.value(socket) >= m_closeAfter && !m_oneByte)
        socket->disconnectFromHost();
}

void UpdateSimulator::PumpOneByte(QTcpSocket* socket)
{
    // No entry means the socket has disconnected, and its pointer must not be used any more.
    if (!m_outbox.contains(socket))
        return;
    QByteArray& out = m_outbox[socket];
    if (out.isEmpty())
        return;
    socket->write(out.left(1));
    socket->flush();
    out.remove(0, 1);
    if (!out.isEmpty())
        QTimer::singleShot(0, this, [this, socket] { PumpOneByte(socket); });
}

} // namespace nomi::sim
