#pragma once
// Internal helpers of the database kit around MariaDB's client library:
// the rows of a result as the record sets keep them, the binding of
// statement parameters and which errors mean the link is gone.

#include <mysql.h>

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include "platform/db/resultrows.h"
#include "platform/db/sqlvalues.h"

namespace nomi::platform::mariadb {

// The columns of a result from its fields.
ResultColumns columnsOf(const MYSQL_FIELD* fields, unsigned count);

// The columns of the results of one statement: made once and given again
// while the server describes the result's fields alike (names, tables,
// types), made anew when it does not (the table altered).
class ColumnCache {
public:
    const ResultColumns& columnsOf(const MYSQL_FIELD* fields, unsigned count);

private:
    std::string m_description;
    std::string m_described;  // the fields of the result now
    ResultColumns m_columns;
};

// A value of a text-protocol row added to `rows` as a cell of its column.
void addTextProtocolCell(ResultRows& rows, const ResultColumn& column, const char* value, unsigned long length);

// Reads the rows of a prepared statement whose result is stored into
// `rows` (its columns set already). Its buffers are kept for the next
// statement of the connection. False when the library failed: the error is
// the statement's.
class StatementRowReader {
public:
    bool read(MYSQL_STMT* stmt, const MYSQL_FIELD* fields, ResultRows* rows);

private:
    struct Slot {
        long long number = 0;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
    };
    std::vector<MYSQL_BIND> m_binds;
    std::vector<Slot> m_slots;
    std::vector<char> m_buffer;
};

// The values bound to a prepared statement's placeholders; the buffers
// live in this object, which must outlive the statement's execution. One
// object serves the statements of a connection one after another.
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
    std::vector<Slot> m_slots;
};

// True for the library's errors that mean the link to the server is gone
// (2006 gone away, 2013 lost during a query, 2055 lost at reading, 1927
// connection killed, 4031 disconnected for inactivity, 2026 TLS, 2002 /
// 2003 cannot reach the server, 5013 / 5014 a read / write on the socket
// failed).
bool isConnectionLost(unsigned errorNumber);

}  // namespace nomi::platform::mariadb
