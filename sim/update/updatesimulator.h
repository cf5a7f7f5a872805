#pragma once
// An update service of our own for tests and the demo: speaks the packet
// protocol of the upgrader from the service's side on 127.0.0.1.
//
// It answers a list request (2, 4 or 6 for the locations 0, 2 and 1) with
// the list of that location (command 2) and a file request (3, 5 or 7) with
// the file (command 3: the 260-byte path field, then the bytes), records
// every request, and has switches for faults. It signs its lists as the
// maker does when given the private key (the build's own, never the
// program's folder).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace nomi::sim {

struct SimUpdateFile {
    QByteArray remotePath;  // as listed and requested
    QByteArray bytes;       // what a file reply carries
    QByteArray md5;         // listed digest; empty: computed from bytes
    int action = 0;
    int level = 0;
    QByteArray target;
    bool sign = true;  // named in the signed manifest (with signing on)
};

struct SimUpdateRequest {
    quint16 command = 0;
    QByteArray path;  // file requests: the path field up to its NUL
};

class UpdateSimulator : public QObject {
    Q_OBJECT
public:
    explicit UpdateSimulator(QObject* parent = nullptr);
    ~UpdateSimulator() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool Listen(quint16 port = 0);
    quint16 Port() const;

    // ---- state ----
    void SetFiles(int location, const QList<SimUpdateFile>& files) { m_files[location] = files; }
    QList<SimUpdateFile>& Files(int location) { return m_files[location]; }
    // Replaces the list text of a location as sent (for malformed lists).
    void SetRawList(int location, const QByteArray& text) { m_rawLists[location] = text; }
    // The list text of a location.
    QByteArray ListText(int location) const;
    // A JSON fixture, paths relative to its folder:
    // {"locations": {"0": [{"file": "files/a.txt", "remote": "pub/a.txt",
    //   "md5": "...", "action": 0, "level": 0, "target": ""}...], "2": [...]}}
    // A "folder" entry in place of "file" lists every file of that folder
    // (remote path "<remote>/<name>").
    bool LoadFixture(const QString& path, QString* error = nullptr);

    // Signing: every location's list gets one more file, the manifest
    // (zupro/updatesignature.h) of this version naming its files, signed
    // with the PEM private key. Off (the default): no manifest.
    bool SetSigning(const QByteArray& privateKeyPem, const QByteArray& version, QString* error = nullptr);
    // The signed manifest of a location: one entry per file marked `sign`
    // (its remote path, target, action, level, SHA-256 and size); empty,
    // with *error set, when it cannot be signed.
    QByteArray Manifest(int location, QString* error = nullptr) const;
    // The files a location serves: its files and, with signing on, the
    // manifest.
    QList<SimUpdateFile> ServedFiles(int location) const;

    // ---- faults ----
    // Down: every connection is closed as soon as it is made.
    void SetDown(bool down) { m_down = down; }
    // Silent: requests are recorded and never answered.
    void SetSilent(bool silent) { m_silent = silent; }
    // Replies go out one byte per write.
    void SetOneByteWrites(bool on) { m_oneByte = on; }
    // Every reply goes out in one write together with a header-only ping
    // packet after it.
    void SetMergedPackets(bool on) { m_merged = on; }
    // The list reply is a header announcing `payloadLength` bytes (and
    // nothing more).
    void SetOversizeHeader(quint32 payloadLength) { m_oversize = payloadLength; }
    // File replies carry only the first `bytes` of the path field (< 260).
    void SetShortFileReply(int bytes) { m_shortFile = bytes; }
    // A packet of command 4 goes out before the list reply.
    void SetCommand4(bool on) { m_command4 = on; }
    // The connection is closed after this many packets were sent (0: never).
    void SetCloseAfter(int packets) { m_closeAfter = packets; }

    const QList<SimUpdateRequest>& Requests() const { return m_requests; }
    void ClearRequests() { m_requests.clear(); }

    static QByteArray Packet(quint16 command, const QByteArray& payload);

signals:
    void requestReceived(quint16 command);

private:
    void OnConnection();
    void OnData(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, quint16 command, const QByteArray& payload);
    void Write(QTcpSocket* socket, const QByteArray& bytes, int packets);
    void PumpOneByte(QTcpSocket* socket);

    QTcpServer* m_server;
    QMap<int, QList<SimUpdateFile>> m_files;
    QMap<int, QByteArray> m_rawLists;
    QByteArray m_signingKey;
    QByteArray m_signingVersion;
    QMap<QTcpSocket*, QByteArray> m_inbox;
    QMap<QTcpSocket*, QByteArray> m_outbox;  // one-byte writes still to go
    QMap<QTcpSocket*, int> m_sent;
    QList<SimUpdateRequest> m_requests;
    bool m_down = false;
    bool m_silent = false;
    bool m_oneByte = false;
    bool m_merged = false;
    quint32 m_oversize = 0;
    int m_shortFile = -1;
    bool m_command4 = false;
    int m_closeAfter = 0;
};

} // namespace nomi::sim
