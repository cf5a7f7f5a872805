#pragma once
// A database host that never answers, on loopback: a TCP listener on
// 127.0.0.1 with a backlog of 0 whose queue is filled with a connection
// nobody accepts. The system then drops every further connection request,
// so a connect to it hangs as one to a switched-off server machine does.
//
// Header-only: the database kit's tests, the terminal tests and the
// benchmark use it.

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace silenthost {

class SilentHost {
public:
    SilentHost()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Connections go into the queue until one is left waiting: from
        // then on the queue is full.
        for (int i = 0; i < 16; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            if (s < 0)
                return;
            m_fillers.push_back(s);
            ::fcntl(s, F_SETFL, O_NONBLOCK);
            ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
            pollfd p{s, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                m_ok = true;
                return;
            }
        }
    }
    ~SilentHost()
    {
        for (int s : m_fillers)
            ::close(s);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    bool ok() const { return m_ok && !driver().isEmpty(); }
    quint16 port() const { return m_port; }

    // The MariaDB driver's library: the one the data source of the tests
    // names (ODBCINI, as scripts/test writes it), else the system's.
    static QString driver()
    {
        QFile ini(qEnvironmentVariable("ODBCINI"));
        if (ini.open(QIODevice::ReadOnly)) {
            const QRegularExpression line(QStringLiteral("^\\s*Driver\\s*=\\s*(\\S+)\\s*$"),
                                          QRegularExpression::MultilineOption);
            const auto match = line.match(QString::fromUtf8(ini.readAll()));
            if (match.hasMatch())
                return match.captured(1);
        }
        const QString system = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so");
        return QFile::exists(system) ? system : QString();
    }

    // A connection string to this host, naming the driver itself.
    QString connectionString() const
    {
        return QStringLiteral("DRIVER=%1;SERVER=127.0.0.1;PORT=%2;DATABASE=netbar;UID=nomi;PWD=none;")
            .arg(driver())
            .arg(m_port);
    }

    // Adds a data source `name` on this host to a copy of the process's
    // odbc.ini, which the process uses from then on (ODBCINI): the café's
    // way, "DSN=NETBAR;" with the server in the data source.
    bool AddDataSource(const QString& name, const QString& folder)
    {
        QByteArray text;
        QFile current(qEnvironmentVariable("ODBCINI"));
        if (current.open(QIODevice::ReadOnly))
            text = current.readAll() + '\n';
        text += QStringLiteral("[%1]\nDriver = %2\nServer = 127.0.0.1\nPort = %3\nDatabase = netbar\n"
                               "User = nomi\nPassword = none\n")
                    .arg(name, driver())
                    .arg(m_port)
                    .toUtf8();
        const QString path = folder + QStringLiteral("/odbc.ini");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size())
            return false;
        out.close();
        return ::setenv("ODBCINI", QFile::encodeName(path).constData(), 1) == 0;
    }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
    bool m_ok = false;
};

}  // namespace silenthost
