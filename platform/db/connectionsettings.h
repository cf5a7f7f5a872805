#pragma once
// Where a connection goes: the server, its port or socket, the database,
// the user and the character set, from a connection string of the kit's
// callers ("DSN=NETBAR;", "DRIVER=...;SERVER=...;PORT=...;DATABASE=...;
// UID=...;PWD=...;").
//
// A data source named by DSN is read from the system's data source files
// through unixODBC's own reading of them (ODBCINI, ~/.odbc.ini, then the
// system's odbc.ini): Server, Port, Database, User or UID, Password or
// PWD, Socket, CharacterSet or Charset. A key of the string itself wins
// over the data source's, wherever it stands. Keys are read without regard
// to case; a value may be wrapped in braces ({a;b}) to hold a semicolon.
// Other keys (the driver's name, its own options) are ignored.

#include <QString>

namespace nomi::platform {

struct ConnectionSettings {
    QString host;
    int port = 0;          // 0: the library's default
    QString socket;        // Unix socket path, used with host "localhost"
    QString database;
    QString user;
    QString password;
    QString dataSource;    // the DSN named, if any
    bool dataSourceFound = false;

    // The same server, database and user: its side connections are shared.
    QString serverKey() const;
};

// Parses the string and reads the data source it names. `error` (when not
// null) says what is wrong: a data source that does not exist.
ConnectionSettings parseConnectionString(const QString& connectionString, QString* error = nullptr);

}  // namespace nomi::platform
