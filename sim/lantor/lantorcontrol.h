#pragma once
// The simulated terminal server's control port (demo and tests, 127.0.0.1
// only): one UTF-8 line per command, answered with "ok" or "error <why>".
//   message <termId> <text>   the terminal sends <text> to the cash register
//                             as a client message (the rest of the line)

#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace nomi::sim {

class LantorSimulator;

class LantorControl : public QObject {
    Q_OBJECT
public:
    explicit LantorControl(LantorSimulator& sim, QObject* parent = nullptr);

    // Listens on 127.0.0.1 (port 0: any free port).
    bool Listen(quint16 port = 0);
    quint16 Port() const;

    // Runs one command line; the answer without its line end.
    QByteArray Run(const QByteArray& line);

private:
    LantorSimulator& m_sim;
    QTcpServer* m_server;
};

} // namespace nomi::sim
