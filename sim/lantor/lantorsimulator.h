#pragma once
// A terminal server of our own for tests and the demo: speaks the packet
// protocol of the cash register link from the server's side on 127.0.0.1.
//
// It answers the login (credential check), sends its version, the terminal
// list, the PC classes and the notice on request, answers capture and log
// requests with files, and records every packet it receives. Tests drive
// terminal events (status reports, check-ins, check-outs, messages) and
// faults (refused login, dropped link, oversize or truncated packets).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

#include "terminals/lantorrecords.h"

class QTcpServer;
class QTcpSocket;

namespace nomi::sim {

struct SimTerminal {
    nomi::terminals::StatusRecordFields record;
    int pcClass = 0;
};

class LantorSimulator : public QObject {
    Q_OBJECT
public:
    explicit LantorSimulator(QObject* parent = nullptr);
    ~LantorSimulator() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool Listen(quint16 port = 0);
    quint16 Port() const;

    // ---- state ----
    // The expected login credential; empty accepts any.
    void SetCredential(const QByteArray& credential) { m_credential = credential; }
    // The version text sent after the login reply; empty sends the version
    // packet without payload.
    void SetVersion(const QString& version) { m_version = version; }
    // The password that unlocks a terminal for maintenance (command 99).
    void SetMaintenancePassword(const QString& password) { m_maintenancePassword = password; }
    void SetRefuseLogin(bool refuse) { m_refuseLogin = refuse; }
    // Answer a login with nothing (no reply and no version).
    void SetSilent(bool silent) { m_silent = silent; }
    // What a terminal does on a check-in notice: it asks who was checked in
    // for it (the café database's lastuser row, read by the caller) and, when
    // someone was and the terminal waits at its lock screen, logs them in.
    // Without a look-up the notice is only recorded.
    using CheckInLookup = std::function<bool(const QString& termId, int& memberId, QString& netId)>;
    void SetCheckInLookup(CheckInLookup lookup) { m_checkInLookup = std::move(lookup); }
    // The billing center ("host:port" of the simulated center's service
    // port) at which the terminals log members in and out, as a café's
    // terminal clients do: a check-in shows the member's name, class and
    // balance as the center gives them, and a terminal the center does not
    // answer for stays at its lock screen. Empty (the default): the center
    // is not told, and a check-in shows the account and a balance of 0.
    void SetCenter(const QString& hostPort) { m_center = hostPort; }
    QString Center() const { return m_center; }
    void SetNotice(const nomi::terminals::NoticeRecord& notice) { m_notice = notice; m_hasNotice = true; }
    void SetTerminals(const QList<SimTerminal>& terminals) { m_terminals = terminals; }
    QList<SimTerminal>& Terminals() { return m_terminals; }
    // n terminals T0001..: off, locked, in use with a member, in turn.
    static QList<SimTerminal> Generate(int count);
    // A JSON fixture: {"credential", "version", "maintenancePassword",
    // "center", "terminals": [{"termId", "ip", "terminalState",
    // "userState", "clientVersion", "memberId", "userName", "netId",
    // "userClassName", "balance", "amount", "payType", "pcClass"}...]}.
    bool LoadFixture(const QString& path, QString* error = nullptr);

    // ---- what the server sends on its own ----
    void SendTerminalList();
    void SendPCClasses();
    void SendStatus(int index, quint8 command = 142);
    void CheckIn(int index, int memberId, const QString& userName, const QString& netId, int balance,
                 const QString& userClassName = QString());
    void CheckOut(int index, int kind);
    void TerminalOff(int index);
    void SendClientMessage(int index, const QString& text, int cashRegisterId = 0, int fromCashRegister = 0);
    void SendSuspiciousList(const QStringList& entries);
    void SendSuspiciousFlag(int index, bool suspicious);
    void SendRaw(const QByteArray& bytes);

    // ---- faults ----
    // Closes every client connection.
    void DropLink();
    // A header that declares a payload above the packet limit (or the
    // given length).
    void SendOversize(quint32 declaredLength = 0x50000);
    // A packet of the command whose payload is shorter than its record.
    void SendTruncated(quint8 command, int payloadBytes);

    // ---- recorded ----
    QList<QByteArray> Received() const { return m_received; }
    QList<QByteArray> ReceivedCommand(quint8 command) const;
    void ClearReceived() { m_received.clear(); }
    int Connections() const { return m_connectionCount; }
    bool HasClient() const { return !m_clients.isEmpty(); }

signals:
    void packetReceived(quint8 command);
    void clientConnected();
    void clientDisconnected();

private:
    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket);
    void Handle(QTcpSocket* socket, const QByteArray& packet);
    void Send(QTcpSocket* socket, quint8 command, const QByteArray& payload, quint16 param = 0,
              quint8 marker = 1);
    void Broadcast(quint8 command, const QByteArray& payload, quint16 param = 0);
    int FindTerminal(const QString& termId, const QString& ip) const;
    // What the center answers about a member a terminal logs in or out.
    struct CenterMember {
        int balance = 0;
        QString name, className;
    };
    // Tells the center; false when it does not answer or knows no such
    // member.
    bool TellCenter(bool login, int memberId, const QString& termId, CenterMember& member) const;
    void LogInAtTerminal(int index, int memberId, const QString& netId);

    QTcpServer* m_server;
    QList<QTcpSocket*> m_clients;
    QMap<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_received;
    QList<SimTerminal> m_terminals;
    QByteArray m_credential;
    QString m_version = QStringLiteral("3.1.1.4");
    QString m_maintenancePassword;
    nomi::terminals::NoticeRecord m_notice;
    bool m_hasNotice = false;
    bool m_refuseLogin = false;
    bool m_silent = false;
    CheckInLookup m_checkInLookup;
    QString m_center;
    int m_connectionCount = 0;
};

} // namespace nomi::sim
