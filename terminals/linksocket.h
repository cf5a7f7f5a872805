#pragma once
// CLinkSocket: the TCP connection to the terminal server, on a QTcpSocket
// of the GUI thread. Feeds what it receives to the framer and sends whole
// packets in order.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "terminals/bufferprocess.h"

class QTcpSocket;

class CLinkSocket : public QObject {
    Q_OBJECT
public:
    explicit CLinkSocket(CBufferProcess* framer, QObject* parent = nullptr);
    ~CLinkSocket() override;

    // Closes any connection and starts connecting. Returns false while the
    // connect is under way (the outcome arrives later).
    bool Connect(const QString& host, quint16 port);
    // Local close: clears the connected flag; no close notification.
    void Close();
    // Queues one whole packet and sends what the connection takes.
    void Send(const QByteArray& packet);
    bool IsConnected() const { return m_connected; }
    int QueuedPackets() const { return int(m_queue.size()); }

private slots:
    void OnConnect();
    void OnConnectError();
    void OnClose();
    void OnReceive();

private:
    void Drain();

    CBufferProcess* m_framer;
    nomi::terminals::FrameReader m_reader;
    QTcpSocket* m_socket = nullptr;
    QList<QByteArray> m_queue;
    bool m_connected = false;
};
