/*
 * Lets a test or demo drive the simulated terminal server with text lines over a local TCP
 * connection. Each complete line goes through Run, whose answer is written back on the same
 * socket, while the simulator itself sends the message to its own clients.
 */
#include "sim/lantor/lantorcontrol.h"

#include "sim/lantor/lantorsimulator.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace nomi::sim {

LantorControl::LantorControl(LantorSimulator& sim, QObject* parent)
    : QObject(parent), m_sim(sim), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                // One readyRead can bring half a line or several; an unfinished line stays in the
                // socket's buffer until its end arrives.
                while (socket->canReadLine())
                    socket->write(Run(socket->readLine()) + '\n');
            });
        }
    });
}

bool LantorControl::Listen(quint16 port)
{
    return m_server->listen(QHostAddress::LocalHost, port);
}

quint16 LantorControl::Port() const
{
    return m_server->serverPort();
}

QByteArray LantorControl::Run(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    const QString command = text.section(QLatin1Char(' '), 0, 0);
    if (command != QLatin1String("message"))
        return "error unknown command";
    const QString termId = text.section(QLatin1Char(' '), 1, 1);
    // Takes everything from the third word on, so "message T0001 hello there" gives "hello there".
    const QString body = text.section(QLatin1Char(' '), 2);
    if (termId.isEmpty() || body.isEmpty())
        return "error usage: message <termId> <text>";
    const QList<SimTerminal>& terminals = m_sim.Terminals();
    for (int i = 0; i < terminals.size(); ++i) {
        // The first match wins, ignoring case and padding: t0001 finds T0001.
        if (terminals[i].record.termId.trimmed().compare(termId, Qt::CaseInsensitive) == 0) {
            m_sim.SendClientMessage(i, body);
            return "ok";
        }
    }
    return "error no terminal " + termId.toUtf8();
}

} // namespace nomi::sim
