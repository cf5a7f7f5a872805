#include "zupro/clientsocket.h"

#include "zupro/packet.h"
#include "zupro/packetparser.h"
#include "zupro/zuprolog.h"

namespace nomi::zupro {

CClientSocket::CClientSocket(CPacketParser& parser, CZuproLog& log, QObject* parent)
    : QObject(parent), m_parser(parser), m_log(log), m_buffer(new char[kMaxPacketSize])
{
    connect(&m_socket, &QTcpSocket::connected, this, &CClientSocket::OnConnect);
    connect(&m_socket, &QTcpSocket::readyRead, this, &CClientSocket::OnReceive);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &CClientSocket::OnError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &CClientSocket::OnClose);
}

CClientSocket::~CClientSocket()
{
    m_closing = true;
    m_socket.abort();
}

void CClientSocket::Connect(const QString& host, quint16 port)
{
    m_socket.connectToHost(host, port);
}

void CClientSocket::OnConnect()
{
    m_log.Write(QStringLiteral("Connect Success."));
    m_connected = true;
    m_parser.OnConnectionEstablished();
}

void CClientSocket::OnReceive()
{
    while (m_socket.bytesAvailable() > 0 && m_fill < kMaxPacketSize) {
        const qint64 n = m_socket.read(m_buffer.get() + m_fill, qint64(kMaxPacketSize - m_fill));
        if (n <= 0)
            break;
        m_fill += std::size_t(n);
        if (m_fill >= kHeaderSize && !m_parser.Test(m_buffer.get(), m_fill)) {
            m_fill = 0;
            Close();
            return;
        }
    }
}

void CClientSocket::OnError(QAbstractSocket::SocketError error)
{
    if (m_closing)
        return;
    if (!m_connected) {
        m_log.Write(QStringLiteral("Connect Failed - %1").arg(int(error)));
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError) {
        // Whatever arrived before the end is still taken.
        OnReceive();
        m_log.Write(QStringLiteral("OnReceive - Server Disconnected."));
    } else {
        m_log.Write(QStringLiteral("OnReceive Error - %1").arg(int(error)));
    }
    Close();
}

void CClientSocket::OnClose()
{
    if (!m_connected)
        return;
    m_log.Write(QStringLiteral("CClientSocket::OnClose"));
    m_connected = false;
    emit closed();
}

bool CClientSocket::Send(const QByteArray& packet)
{
    if (!m_connected)
        return false;
    if (m_socket.write(packet) != packet.size()) {
        m_log.Write(QStringLiteral("Send Failed. Error - %1").arg(int(m_socket.error())));
        Close();
        return false;
    }
    return true;
}

void CClientSocket::Close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_fill = 0;
    m_socket.abort();
    if (m_connected) {
        m_connected = false;
        m_log.Write(QStringLiteral("CClientSocket::OnClose"));
        emit closed();
    }
    m_closing = false;
}

} // namespace nomi::zupro
