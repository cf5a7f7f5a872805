#pragma once
// CBlockingSocket: a TCP client socket with a connect time-out and a send
// that writes the whole buffer.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace nomi::realname::wd {

class CBlockingSocket {
public:
    CBlockingSocket() = default;
    ~CBlockingSocket() { Close(); }
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    bool Create();
    // Connects to the host (a name, else a dotted IPv4 address of at most 15
    // characters), waiting up to `timeout`; the socket is blocking again
    // afterwards.
    bool ConnectTimeout(const QString& host, quint16 port, std::chrono::milliseconds timeout);
    // Sends until every byte is written; false when the connection fails
    // before that.
    bool Send(const QByteArray& data);
    // False when there was nothing to close or closing failed.
    bool Close();

private:
    int m_fd = -1;
};

} // namespace nomi::realname::wd
