#pragma once
// A throw-away MariaDB server with the café's base tables, for the status
// stream while the database server hangs with its connections open: the
// server is stopped with SIGSTOP (as a hung server or a machine switched
// off under its open connections) and let go again with SIGCONT. Used by
// the stream test and its benchmark.

#include <QDir>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/types.h>

#include "platform/db/adodatabase.h"
#include "tests/support/sqlfile.h"
#include "throwawayserver.h"

namespace streamdb {

constexpr const char* kDatabase = "nomi_stream";

class StreamDbServer {
public:
    // dataDir: the server's folder (kept between runs); tag: its socket's.
    StreamDbServer(const QString& dataDir, const QString& tag) : m_dir(dataDir), m_server(dataDir, tag) {}
    ~StreamDbServer() { Resume(); }

    // Starts the server and loads the base tables (schemaDir/*.sql) into a
    // fresh database; the error, empty when it is ready.
    QString Start(const QString& schemaDir)
    {
        if (dbtest::driverPath().isEmpty())
            return QStringLiteral("MariaDB ODBC driver not found");
        QString problem = m_server.prepare();
        if (!problem.isEmpty())
            return problem;
        if (!m_server.start())
            return QStringLiteral("the throw-away server did not start");
        CADODatabase admin;
        if (!admin.Open(m_server.connectionString(), 10))
            return QStringLiteral("no connection to the throw-away server");
        // The server's default (strict) sql_mode, as a café's server runs.
        for (const QString& sql : {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QLatin1String(kDatabase)),
                                   QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(QLatin1String(kDatabase)),
                                   QStringLiteral("USE %1").arg(QLatin1String(kDatabase))}) {
            if (!admin.Execute(sql))
                return sql + QStringLiteral(": ") + admin.GetErrorDescription();
        }
        QDir dir(schemaDir);
        for (const QString& f : dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            for (const QString& sql : sqlfile::statementsOfFile(dir.filePath(f))) {
                if (sql.startsWith(QLatin1String("SET NAMES"), Qt::CaseInsensitive))
                    continue;
                if (!admin.Execute(sql))
                    return sql.left(60) + QStringLiteral(": ") + admin.GetErrorDescription();
            }
        }
        // The program's own columns of the online-member table (the schema
        // update's, spelt in lower case: this server keeps the case of
        // table names).
        for (const char* column : {"remark varchar(200) default NULL", "registerBT int(1) default '0'",
                                   "dynamicMaxAmount int(11) default '0'", "isLocal int(1) default '0'",
                                   "password varchar(32) default NULL", "netIdAlias varchar(8) default ''",
                                   "roomMemberId int(11) default '0'"}) {
            const QString sql = QStringLiteral("alter table activemember add %1").arg(QLatin1String(column));
            if (!admin.Execute(sql))
                return sql + QStringLiteral(": ") + admin.GetErrorDescription();
        }
        m_ready = true;
        return QString();
    }

    // The connection string of the database with the tables.
    QString ConnectionString() const
    {
        QString s = m_server.connectionString();
        s.replace(QStringLiteral("DATABASE=mysql;"), QStringLiteral("DATABASE=%1;").arg(QLatin1String(kDatabase)));
        return s;
    }

    // The server stops answering; its connections stay open.
    bool Hang() { return Signal(SIGSTOP, true); }
    // It answers again (also when it was not stopped).
    bool Resume() { return Signal(SIGCONT, false); }
    bool IsHung() const { return m_hung; }

private:
    bool Signal(int signal, bool hung)
    {
        if (!m_ready)
            return false;
        QFile pidFile(m_dir + QStringLiteral("/mariadbd.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const pid_t pid = pid_t(QString::fromLatin1(pidFile.readAll()).trimmed().toLongLong());
        if (signal == SIGSTOP ? !dbtest::stopProcess(pid) : (pid <= 0 || ::kill(pid, signal) != 0))
            return false;
        m_hung = hung;
        return true;
    }

    QString m_dir;
    dbtest::ThrowAwayServer m_server;
    bool m_ready = false;
    bool m_hung = false;
};

} // namespace streamdb
