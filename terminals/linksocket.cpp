/*
 * Keeps one TCP connection at a time and passes its traffic both ways: received bytes go through
 * the frame reader to the framer, and packets handed to Send wait in a queue that Drain empties
 * into the socket. The framer hears of a connection's start and of its end, but not of a local
 * Close. Each Connect replaces the socket, so the slots check m_socket before they use it.
 */
#include "terminals/linksocket.h"

#include "terminals/neighbours.h"

#include <QTcpSocket>

using namespace nomi::terminals;

CLinkSocket::CLinkSocket(CBufferProcess* framer, QObject* parent)
    : QObject(parent), m_framer(framer), m_reader(*framer)
{
}

CLinkSocket::~CLinkSocket()
{
    Close();
}

bool CLinkSocket::Connect(const QString& host, quint16 port)
{
    Close();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &CLinkSocket::OnConnect);
    connect(m_socket, &QTcpSocket::disconnected, this, &CLinkSocket::OnClose);
    connect(m_socket, &QTcpSocket::readyRead, this, &CLinkSocket::OnReceive);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &CLinkSocket::OnConnectError);
    m_socket->connectToHost(host, port);
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void CLinkSocket::Close()
{
    m_connected = false;
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    s->disconnect(this); // a local close sends no close notification
    s->abort();
    s->deleteLater();
}

void CLinkSocket::OnConnect()
{
    // Packets queued while there was no connection are never sent.
    m_queue.clear();
    m_reader.Reset();
    m_connected = true;
    m_framer->OnConnected();
}

void CLinkSocket::OnConnectError()
{
    if (!m_socket)
        return;
    if (!m_connected) {
        writeLog(QStringLiteral("Connect failed. GetLastError:%1 (%2)")
                     .arg(int(m_socket->error()))
                     .arg(m_socket->errorString()));
        m_queue.clear();
        Close();
    }
    // An error on an established link ends in disconnected (OnClose).
}

void CLinkSocket::OnClose()
{
    if (m_socket && m_socket->bytesAvailable() > 0)
        OnReceive(); // what the server sent before it closed
    // Read after the last bytes were handled: if handling them closed the link, the flag is
    // already false and OnClosed is not called.
    const bool wasConnected = m_connected;
    m_connected = false;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (wasConnected)
        m_framer->OnClosed();
}

void CLinkSocket::OnReceive()
{
    QTcpSocket* s = m_socket;
    if (!s)
        return;
    // Handling a packet may close or replace the connection through Close or Connect; the
    // comparison keeps a failed read of the old socket from closing its successor.
    if (!m_reader.ReadFrom(*s) && m_socket == s)
        Close();
}

void CLinkSocket::Send(const QByteArray& packet)
{
    m_queue.append(packet);
    Drain();
}

void CLinkSocket::Drain()
{
    if (!m_connected || !m_socket)
        return;
    while (!m_queue.isEmpty()) {
        const QByteArray& front = m_queue.front();
        const qint64 n = m_socket->write(front);
        if (n < 0) {
            writeLog(QStringLiteral("Send failed: %1").arg(m_socket->errorString()));
            Close();
            return;
        }
        if (n < front.size()) {
            // If 4 bytes of a 10-byte packet are taken, the other 6 stay at the front and go out
            // before the next packet.
            m_queue.front().remove(0, n);
            continue;
        }
        m_queue.removeFirst();
    }
}
