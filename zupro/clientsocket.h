#pragma once
// The upgrader's end of the update-service link: a TCP connection on the
// event loop of the thread that made it, with a receive buffer of the
// largest packet (allocated once) that the parser consumes in place.
//
// Sends are queued in order: a packet the socket takes only in part goes
// out whole before any later one (QTcpSocket keeps the unsent bytes in its
// write buffer, first in first out).

#include <QObject>
#include <QTcpSocket>

#include <memory>

namespace nomi::zupro {

class CPacketParser;
class CZuproLog;

class CClientSocket : public QObject {
    Q_OBJECT
public:
    CClientSocket(CPacketParser& parser, CZuproLog& log, QObject* parent = nullptr);
    ~CClientSocket() override;

    void Connect(const QString& host, quint16 port);
    bool Send(const QByteArray& packet);
    void Close();
    bool IsConnected() const { return m_connected; }

signals:
    // The link was closed (by either side or after an error).
    void closed();

private:
    void OnConnect();
    void OnReceive();
    void OnError(QAbstractSocket::SocketError error);
    void OnClose();

    CPacketParser& m_parser;
    CZuproLog& m_log;
    QTcpSocket m_socket;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_fill = 0;
    bool m_connected = false;
    bool m_closing = false;
};

} // namespace nomi::zupro
