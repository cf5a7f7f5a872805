#pragma once
// Shared by the database benchmarks: a database of the benchmark's own on
// the private server (NOMI_DB_DSN, ODBCINI as scripts/test sets them),
// created afresh with its tables and rows, reached through a held
// connection and through CNomiDAL, and dropped at the end.

#include <QString>

#include <functional>
#include <QStringList>
#include <memory>

#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"

namespace benchdb {

// Makes `name` afresh on the private server and grants it to the data
// source's user, whose rights are on the café's database only: root does
// it, over the server's socket (NOMI_DB_SOCKET). False when there is no
// server.
inline bool createOwnDatabase(const QString& name)
{
    const QString dsn = qEnvironmentVariable("NOMI_DB_DSN");
    CADODatabase root;
    if (dsn.isEmpty()
        || !root.Open(QStringLiteral("DSN=%1;SERVER=localhost;SOCKET=%2;UID=root;PWD=;")
                          .arg(dsn, qEnvironmentVariable("NOMI_DB_SOCKET"))))
        return false;
    for (const QString& sql :
         {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name),
          QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(name),
          QStringLiteral("GRANT ALL PRIVILEGES ON %1.* TO 'nomi'@'127.0.0.1', 'nomi'@'localhost'").arg(name)}) {
        if (!root.Execute(sql))
            return false;
    }
    return true;
}

struct Database {
    CADODatabase db;
    std::unique_ptr<CNomiDAL> dal;
    bool ok = false; // false when there is no server or a table could not be made

    // Creates `name` with the CREATE TABLE statements in `tables`, lets
    // `fill` add the rows through the held connection, then opens the DAL
    // (with `dalConnections` connections).
    Database(const QString& name, const QStringList& tables, const std::function<void(CADODatabase&)>& fill,
             unsigned dalConnections = 2)
        : m_name(name)
    {
        const QString dsn = qEnvironmentVariable("NOMI_DB_DSN");
        // The user's connection is then held, as the desk's would be.
        if (!createOwnDatabase(name))
            return;
        if (!db.Open(QStringLiteral("DSN=%1;DATABASE=%2;").arg(dsn, name)))
            return;
        for (const QString& sql : tables) {
            if (!db.Execute(sql))
                return;
        }
        fill(db);
        dal = std::make_unique<CNomiDAL>(QStringLiteral("DSN=%1;DATABASE=%2;").arg(dsn, name), dalConnections);
        ok = true;
    }
    ~Database()
    {
        dal.reset();
        if (ok)
            db.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_name));
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

private:
    QString m_name;
};

} // namespace benchdb
