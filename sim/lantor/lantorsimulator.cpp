/*
 * Plays the terminal server that a cash register connects to, keeping a list of terminals in
 * memory and speaking the packet protocol over local TCP. Bytes from a client are gathered per
 * socket, cut into packets, recorded and passed to Handle, which answers that client or changes a
 * terminal. Changes of state update the terminal's record first and then go to all connected
 * clients, since the packets are built from the record. Check-ins and check-outs can also be
 * reported to a center over HTTP, which blocks the calling thread meanwhile. The last methods send
 * broken data or cut the link on purpose.
 */
#include "sim/lantor/lantorsimulator.h"

#include "terminals/lantorcommands.h"
#include "terminals/lantorpacket.h"

#include "core/util/helpers.h"
#include "platform/text/codepage.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace nomi::terminals;

namespace nomi::sim {

LantorSimulator::LantorSimulator(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LantorSimulator::OnNewConnection);
}

LantorSimulator::~LantorSimulator()
{
    // Cuts the sockets' signals first, so that no disconnected handler works on m_clients or
    // m_pending while the object is being torn down.
    for (QTcpSocket* s : std::as_const(m_clients))
        s->disconnect(this);
}

bool LantorSimulator::Listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 LantorSimulator::Port() const
{
    return m_server->serverPort();
}

// Builds the same list for the same count: the index modulo 3 picks both the PC class and the
// state, so class 1 is off, class 2 is on without a member and class 3 is in use. Index 2, for
// example, is T0003 with member 10002 and balance 502.
QList<SimTerminal> LantorSimulator::Generate(int count)
{
    QList<SimTerminal> list;
    list.reserve(count);
    const QDateTime checkIn(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < count; ++i) {
        SimTerminal t;
        StatusRecordFields& r = t.record;
        r.termId = QString::asprintf("T%04d", i + 1);
        // Each third number holds 250 terminals, so the last one runs from 1 to 250: index 249
        // ends in 1.250 and index 250 in 2.1.
        r.ip = QString::asprintf("192.168.%d.%d", 1 + i / 250, 1 + i % 250);
        t.pcClass = 1 + i % 3;
        switch (i % 3) {
        case 0: // off
            break;
        case 1: // locked, client running
            r.terminalState = 2;
            r.clientVersion = QStringLiteral("2.1.0.8");
            break;
        default: // in use
            r.terminalState = 2;
            r.clientVersion = QStringLiteral("2.1.0.8");
            r.memberId = 10000 + i;
            r.userName = QString::asprintf("User%d", i + 1);
            r.netId = QString::asprintf("NET%06d", i + 1);
            r.userClassName = QStringLiteral("Member");
            r.balance = 500 + i;
            r.amount = 100;
            r.checkInTime = checkIn;
            break;
        }
        list << t;
    }
    return list;
}

// A file that cannot be opened or holds no JSON object returns false before anything is changed.
// Otherwise the settings are replaced only where their key is present, while the terminal list is
// always replaced and becomes empty when the fixture has none.
bool LantorSimulator::LoadFixture(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!doc.isObject()) {
        if (error)
            *error = pe.errorString();
        return false;
    }
    const QJsonObject o = doc.object();
    if (o.contains(QLatin1String("credential")))
        m_credential = o.value(QLatin1String("credential")).toString().toLatin1();
    if (o.contains(QLatin1String("version")))
        m_version = o.value(QLatin1String("version")).toString();
    if (o.contains(QLatin1String("center")))
        m_center = o.value(QLatin1String("center")).toString();
    if (o.contains(QLatin1String("maintenancePassword")))
        m_maintenancePassword = o.value(QLatin1String("maintenancePassword")).toString();
    m_terminals.clear();
    for (const QJsonValue& v : o.value(QLatin1String("terminals")).toArray()) {
        const QJsonObject t = v.toObject();
        SimTerminal s;
        StatusRecordFields& r = s.record;
        // A missing key, or a value of another type, reads as empty text or 0, so a fixture need
        // only give the fields that matter to it.
        auto str = [&t](const char* key) { return t.value(QLatin1String(key)).toString(); };
        auto num = [&t](const char* key) { return t.value(QLatin1String(key)).toInt(); };
        r.termId = str("termId");
        r.ip = str("ip");
        r.terminalState = num("terminalState");
        r.userState = num("userState");
        r.clientVersion = str("clientVersion");
        r.memberId = num("memberId");
        r.userName = str("userName");
        r.netId = str("netId");
        r.userClassName = str("userClassName");
        r.balance = num("balance");
        r.amount = num("amount");
        r.payType = quint16(num("payType"));
        s.pcClass = num("pcClass");
        // A member checked in that many minutes before the simulator
        // started (an hour when not given): the demo's rows of the online
        // members give the same minutes, so both lists show one check-in.
        if (r.memberId != 0) {
            const int minutes = t.contains(QLatin1String("checkedInMinutesAgo")) ? num("checkedInMinutesAgo") : 60;
            r.checkInTime = QDateTime::currentDateTime().addSecs(-60 * qint64(minutes));
        }
        m_terminals << s;
    }
    return true;
}

// ---- connection ----

void LantorSimulator::OnNewConnection()
{
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        m_clients << s;
        ++m_connectionCount;
        connect(s, &QTcpSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        // The pointer must leave both containers before the socket goes, or a later Broadcast
        // would write to a deleted object. The deletion is deferred because the signal comes from
        // the socket itself.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            m_clients.removeAll(s);
            m_pending.remove(s);
            s->deleteLater();
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

// TCP keeps no packet borders, so the bytes wait in the socket's own buffer until a header and its
// declared payload are complete. One call may handle several packets or none.
void LantorSimulator::OnReadyRead(QTcpSocket* socket)
{
    QByteArray& buf = m_pending[socket];
    buf += socket->readAll();
    while (buf.size() >= kHeaderSize) {
        const PacketHeader h = PacketHeader::read(buf.constData());
        // Checked before the length is converted to int and waited for, so a wild length can
        // neither overflow the size nor make the buffer grow without end.
        if (h.length > quint32(kMaxPacketSize - kHeaderSize)) {
            // abort() runs the disconnected handler at once, which removes this buffer from
            // m_pending; buf must not be used after it.
            socket->abort();
            return;
        }
        const int size = kHeaderSize + int(h.length);
        if (buf.size() < size)
            break;
        const QByteArray packet = buf.left(size);
        buf.remove(0, size);
        // Recorded before it is handled and announced afterwards, so a slot of packetReceived
        // finds both the packet in the record and its effects done.
        m_received << packet;
        Handle(socket, packet);
        emit packetReceived(h.command);
    }
}

void LantorSimulator::Send(QTcpSocket* socket, quint8 command, const QByteArray& payload, quint16 param,
                           quint8 marker)
{
    socket->write(buildPacket(command, payload, param, marker));
}

void LantorSimulator::Broadcast(quint8 command, const QByteArray& payload, quint16 param)
{
    for (QTcpSocket* s : std::as_const(m_clients))
        Send(s, command, payload, param);
}

// Writes the bytes without building a header, which lets a caller send a header that does not fit
// its data.
void LantorSimulator::SendRaw(const QByteArray& bytes)
{
    for (QTcpSocket* s : std::as_const(m_clients))
        s->write(bytes);
}

// The comparison is exact, and an empty ip matches any address. The first match wins; -1 means
// none.
int LantorSimulator::FindTerminal(const QString& termId, const QString& ip) const
{
    for (int i = 0; i < m_terminals.size(); ++i)
        if (m_terminals[i].record.termId == termId && (ip.isEmpty() || m_terminals[i].record.ip == ip))
            return i;
    return -1;
}

void LantorSimulator::Handle(QTcpSocket* socket, const QByteArray& packet)
{
    const PacketHeader h = PacketHeader::read(packet.constData());
    const QByteArray payload = packet.mid(kHeaderSize);
    const char* p = payload.constData();
    const int n = int(payload.size());
    // The addressed packets begin with the terminal's id, followed by its ip. An unknown terminal
    // gives -1, and the cases below then send nothing.
    auto addressed = [&]() {
        return FindTerminal(readText(p, n, 0, kTermIdField), readText(p, n, kTermIdField, kIpField));
    };

    switch (h.command) {
    case cmd::Login: {
        // A silent server still records the login but leaves the client waiting for its reply.
        if (m_silent)
            break;
        // The first 32 bytes of the payload must equal the credential padded with zero bytes, or
        // cut, to 32; one of 8 characters is thus followed by 24 zeros. With no credential set,
        // every login passes unless refusal is switched on.
        const bool ok = !m_refuseLogin && (m_credential.isEmpty() || payload.left(32) == m_credential.leftJustified(32, '\0', true));
        Send(socket, cmd::LoginReply, QByteArray(1, ok ? '\1' : '\0'));
        // The version follows only an accepted login, in 20 bytes padded with zeros, or with an
        // empty payload when none is set.
        if (ok)
            Send(socket, cmd::ServerVersion, m_version.isEmpty() ? QByteArray() : nomi::platform::toAnsi(m_version).leftJustified(20, '\0', true));
        break;
    }
    case cmd::RequestTerminals:
        // The list goes to all clients, not just to the one that asked.
        SendTerminalList();
        break;
    case cmd::RequestPCClasses:
        SendPCClasses();
        break;
    case cmd::NoticeRequest:
        if (readInt32(p, n, 0) == 0 && m_hasNotice)
            Send(socket, cmd::Notice, m_notice.Build());
        break;
    case cmd::CaptureScreen: {
        const int i = addressed();
        // The space after \xD8 ends the hex escape; without it the c of "capture" would be read as
        // another hex digit.
        if (i >= 0)
            Send(socket, cmd::ScreenCapture, addressBlock({m_terminals[i].record.termId, m_terminals[i].record.ip})
                                                 + QByteArray("\xFF\xD8 capture of ") + m_terminals[i].record.termId.toLatin1());
        break;
    }
    case cmd::UploadLog: {
        const int i = addressed();
        if (i >= 0)
            Send(socket, cmd::TerminalLog, addressBlock({m_terminals[i].record.termId, m_terminals[i].record.ip})
                                               + QByteArray("log of ") + m_terminals[i].record.termId.toLatin1(), 0, 0);
        break;
    }
    case cmd::Unlock: {
        const int i = addressed();
        // An empty maintenance password turns unlocking off, and a wrong one gets no reply.
        if (i >= 0 && !m_maintenancePassword.isEmpty() && readTextRaw(p, n, 29, 32) == m_maintenancePassword) {
            StatusRecordFields& r = m_terminals[i].record;
            r.terminalState = 48;
            r.userState = 7;
            SendStatus(i, cmd::TerminalLockEvent);
        }
        break;
    }
    case cmd::CheckInNotice: {
        const int i = addressed();
        if (i < 0 || !m_checkInLookup)
            break;
        const StatusRecordFields& r = m_terminals[i].record;
        int memberId = 0;
        QString netId;
        // The order matters: the lookup is asked only for a terminal that is on and has no member,
        // and its result counts only with a member id other than 0.
        if (r.terminalState != 0 && r.memberId == 0 && m_checkInLookup(r.termId, memberId, netId) && memberId != 0)
            LogInAtTerminal(i, memberId, netId);
        break;
    }
    case cmd::Shutdown:
        if (const int i = addressed(); i >= 0)
            TerminalOff(i);
        break;
    case cmd::PowerOn:
        if (const int i = addressed(); i >= 0) {
            m_terminals[i].record.terminalState = 2;
            m_terminals[i].record.clientVersion = QStringLiteral("2.1.0.8");
            SendStatus(i);
        }
        break;
    case cmd::Logoff:
        if (const int i = addressed(); i >= 0)
            CheckOut(i, 0);
        break;
    default:
        break; // heartbeat, register, messages, volume ...: recorded only
    }
}

// ---- events ----

void LantorSimulator::SendTerminalList()
{
    // The records have a fixed size and are joined without separators in one packet, so 3
    // terminals give 3 * kStatusRecordSize bytes.
    QByteArray all;
    all.reserve(int(m_terminals.size()) * kStatusRecordSize);
    for (const SimTerminal& t : std::as_const(m_terminals))
        all += t.record.Build();
    Broadcast(cmd::TerminalList, all);
}

void LantorSimulator::SendPCClasses()
{
    QString text;
    // Gives one line per terminal, such as "T0001=1", and the whole text is closed by a single
    // zero byte.
    for (const SimTerminal& t : std::as_const(m_terminals))
        text += t.record.termId + QLatin1Char('=') + QString::number(t.pcClass) + QLatin1Char('\n');
    Broadcast(cmd::PCClasses, nomi::platform::toAnsi(text) + QByteArray(1, '\0'));
}

void LantorSimulator::SendStatus(int index, quint8 command)
{
    if (index >= 0 && index < m_terminals.size())
        Broadcast(command, m_terminals[index].record.Build());
}

// Without a center the member is checked in directly, with the net id as the name and a balance of
// 0. With one, the center must accept first and supplies name, balance and class; a refusal leaves
// the terminal as it was. The index must be valid, since the record is read here before CheckIn
// tests the range.
void LantorSimulator::LogInAtTerminal(int index, int memberId, const QString& netId)
{
    if (m_center.isEmpty()) {
        CheckIn(index, memberId, netId, netId, 0);
        return;
    }
    CenterMember member;
    if (!TellCenter(true, memberId, m_terminals[index].record.termId, member)) {
        std::fprintf(stderr, "nomi-sim-lantor: %s: the center refused or did not answer the login of member %d\n",
                     qPrintable(m_terminals[index].record.termId), memberId);
        return;
    }
    CheckIn(index, memberId, member.name.isEmpty() ? netId : member.name, netId, member.balance, member.className);
}

// Makes one blocking HTTP request and returns true only when the center answers with status 0;
// member is written only then. It can hold up the thread for about 2 seconds while connecting and
// 3 while reading, during which the simulator serves no client.
bool LantorSimulator::TellCenter(bool login, int memberId, const QString& termId, CenterMember& member) const
{
    // "host:8080" is split at the last colon; without a colon the port is 80.
    const qsizetype colon = m_center.lastIndexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? m_center : m_center.left(colon);
    const quint16 port = colon < 0 ? 80 : quint16(m_center.mid(colon + 1).toUInt());
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(2000))
        return false;
    const QByteArray target = QByteArray(login ? "/netbar/terminal/login.jsp" : "/netbar/terminal/logout.jsp") +
                              "?memberId=" + QByteArray::number(memberId) +
                              "&termId=" + nomi::platform::toAnsi(termId.trimmed()).toPercentEncoding();
    socket.write("GET " + target + " HTTP/1.0\r\nHost: " + host.toLatin1() + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        // The answer's length is not parsed: the request asks for the connection to be closed, and
        // that close, or the timeout, makes the wait fail and ends the loop. qMax keeps the wait
        // at 1 ms or more if the deadline passes just after the loop's test.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            answer += socket.readAll();
            break;
        }
        answer += socket.readAll();
    }
    const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.") || !answer.contains(" 200 ") || bodyAt < 0)
        return false;
    QMap<QByteArray, QByteArray> fields;
    // The body is a line like status=0&balance=500&name=Ann. It is split before the values are
    // decoded, so an escaped & or = inside a value survives; a part without a name or without = is
    // skipped.
    for (const QByteArray& pair : answer.mid(bodyAt + 4).trimmed().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            fields.insert(pair.left(eq), QByteArray::fromPercentEncoding(pair.mid(eq + 1)));
    }
    // A missing status reads as empty and so counts as a refusal.
    if (fields.value("status") != "0")
        return false;
    member.balance = fields.value("balance").toInt();
    member.name = nomi::platform::fromAnsi(fields.value("name"));
    member.className = nomi::platform::fromAnsi(fields.value("className"));
    return true;
}

void LantorSimulator::CheckIn(int index, int memberId, const QString& userName, const QString& netId, int balance,
                              const QString& userClassName)
{
    if (index < 0 || index >= m_terminals.size())
        return;
    StatusRecordFields& r = m_terminals[index].record;
    r.terminalState = 2;
    r.userState = 0;
    r.memberId = memberId;
    r.userName = userName;
    r.netId = netId;
    r.balance = balance;
    // An empty class keeps the one already in the record.
    if (!userClassName.isEmpty())
        r.userClassName = userClassName;
    r.checkInTime = QDateTime::currentDateTime();
    if (r.clientVersion.isEmpty())
        r.clientVersion = QStringLiteral("2.1.0.8");
    // Sent last, because the packet is built from the fields set above.
    SendStatus(index, cmd::MemberCheckIn);
}

// Ends the member's session on the terminal and tells all clients, passing kind on in the packet.
// The terminal stays on: its state and client version are not touched.
void LantorSimulator::CheckOut(int index, int kind)
{
    if (index < 0 || index >= m_terminals.size())
        return;
    StatusRecordFields& r = m_terminals[index].record;
    ShortTerminalRecord s{r.termId, r.ip, kind};
    // The terminal logs its member out at the center too.
    CenterMember gone;
    // Must come before the fields are cleared, as the center needs the member id. A failed logout
    // is only reported on stderr; the terminal is freed all the same.
    if (!m_center.isEmpty() && r.memberId != 0 && !TellCenter(false, r.memberId, r.termId, gone))
        std::fprintf(stderr, "nomi-sim-lantor: %s: the center did not take the logout of member %d\n",
                     qPrintable(r.termId), r.memberId);
    r.memberId = 0;
    r.userName.clear();
    r.netId.clear();
    r.balance = 0;
    // The member's class leaves with the member: a terminal that has not
    // learnt the next account yet reports none.
    r.userClassName.clear();
    Broadcast(cmd::TerminalCheckOut, s.Build());
}

// Clears only the state and the client version; the member fields stay in the record. The short
// packet carries just id, ip and a 0.
void LantorSimulator::TerminalOff(int index)
{
    if (index < 0 || index >= m_terminals.size())
        return;
    StatusRecordFields& r = m_terminals[index].record;
    r.terminalState = 0;
    r.clientVersion.clear();
    ShortTerminalRecord s{r.termId, r.ip, 0};
    Broadcast(cmd::TerminalOff, s.Build());
}

void LantorSimulator::SendClientMessage(int index, const QString& text, int cashRegisterId, int fromCashRegister)
{
    if (index < 0 || index >= m_terminals.size())
        return;
    ClientMessageRecord m;
    // Member, ip and id come from the record at the time of sending, so a terminal without a
    // member sends member id 0.
    m.memberId = m_terminals[index].record.memberId;
    m.ip = m_terminals[index].record.ip;
    m.termId = m_terminals[index].record.termId;
    m.time = nomi::core::GetNowText(true);
    m.text = text;
    m.cashRegisterId = cashRegisterId;
    m.fromCashRegister = fromCashRegister;
    Broadcast(cmd::ClientMessage, m.Build());
}

void LantorSimulator::SendSuspiciousList(const QStringList& entries)
{
    Broadcast(cmd::SuspiciousList, buildSuspiciousList(entries));
}

void LantorSimulator::SendSuspiciousFlag(int index, bool suspicious)
{
    if (index < 0 || index >= m_terminals.size())
        return;
    SuspiciousFlagRecord r{m_terminals[index].record.termId, m_terminals[index].record.ip, quint8(suspicious ? 1 : 0)};
    Broadcast(cmd::SuspiciousFlag, r.Build());
}

// ---- faults ----

void LantorSimulator::DropLink()
{
    // Works on a copy because disconnecting can run the disconnected handler at once, and that
    // removes the socket from m_clients in the middle of the loop.
    const QList<QTcpSocket*> clients = m_clients;
    for (QTcpSocket* s : clients) {
        s->flush();
        s->disconnectFromHost();
    }
}

// Sends a header that announces declaredLength bytes, followed by just 64, to show how a client
// treats a length that does not fit. It uses SendRaw since Send takes no length from its caller.
void LantorSimulator::SendOversize(quint32 declaredLength)
{
    QByteArray header(kHeaderSize, '\0');
    PacketHeader h;
    h.length = declaredLength;
    h.command = cmd::TerminalStatus;
    h.write(header.data());
    SendRaw(header + QByteArray(64, 'x'));
}

// The packet is framed as usual, but its payload is just payloadBytes zeros. With 4, for instance,
// a client expecting a full record gets only 4 bytes of it.
void LantorSimulator::SendTruncated(quint8 command, int payloadBytes)
{
    Broadcast(command, QByteArray(payloadBytes, '\0'));
}

// Returns the recorded packets with that command, header included, in the order they arrived from
// all clients.
QList<QByteArray> LantorSimulator::ReceivedCommand(quint8 command) const
{
    QList<QByteArray> list;
    for (const QByteArray& p : m_received)
        if (quint8(p[5]) == command)
            list << p;
    return list;
}

} // namespace nomi::sim
