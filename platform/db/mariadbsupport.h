#pragma once
// Internal helpers of the database kit around MariaDB's client library:
// the rows of a result as the record sets keep them, the binding of
// statement parameters and which errors mean the link is gone.

#include <mysql.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

#include "platform/db/resultrows.h"
#include "platform/db/sqlvalues.h"

namespace nomi::platform::mariadb {

// The columns of a result from its fields.
std::vector<ResultColumn> columnsOf(const MYSQL_FIELD* fields, unsigned count);

// A value of a text-protocol row as a cell of its column.
ResultCell cellOf(const ResultColumn& column, const char* value, unsigned long length);

// The values bound to a prepared statement's placeholders; the buffers
// live in this object, which must outlive the statement's execution.
class ParameterBinding {
public:
    // False with `error` set when a value cannot be bound.
    bool prepare(const SqlParams& params, QString* error);
    MYSQL_BIND* binds() { return m_binds.empty() ? nullptr : m_binds.data(); }

private:
    struct Slot {
        QByteArray bytes;
        long long integer = 0;
        double real = 0.0;
        my_bool isNull = 0;
        unsigned long length = 0;
    };
    std::vector<MYSQL_BIND> m_binds;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

// True for the library's errors that mean the link to the server is gone
// (2006 gone away, 2013 lost during a query, 2055 lost at reading, 1927
// connection killed, 4031 disconnected for inactivity, 2026 TLS, 2002 /
// 2003 cannot reach the server, 5013 / 5014 a read / write on the socket
// failed).
bool isConnectionLost(unsigned errorNumber);

}  // namespace nomi::platform::mariadb
