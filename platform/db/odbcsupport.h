#pragma once
// Internal helpers of the database kit around unixODBC's C API: the one
// environment handle of the process, error texts, text conversion and the
// binding of statement parameters.

#include <sql.h>
#include <sqlext.h>

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

#include "platform/db/sqlvalues.h"

namespace nomi::platform::odbc {

// The process-wide ODBC environment (ODBC 3), created on first use and kept
// until the program ends. Null when the driver manager cannot give one.
SQLHENV environment();

// "[SQLSTATE] message" of every diagnostic record of the handle, joined by
// "; ". Empty when there is none.
QString diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// SQLSTATE of the first diagnostic record, or an empty text.
QString firstSqlState(SQLSMALLINT handleType, SQLHANDLE handle);
// The native (server's) error number of the first diagnostic record, or 0.
int firstNativeError(SQLSMALLINT handleType, SQLHANDLE handle);
// The words of the first diagnostic record without the tags the driver
// puts before them ("[ma-3.1.15][10.11.19-MariaDB]Access denied ..." gives
// "Access denied ..."), or an empty text.
QString firstMessage(SQLSMALLINT handleType, SQLHANDLE handle);

// True for states that mean the link to the server is gone (class 08, and
// the "server has gone away" / "lost connection" errors the driver reports
// as HY000).
bool isConnectionLost(SQLSMALLINT handleType, SQLHANDLE handle);

inline bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// SQLWCHAR is 16 bits in unixODBC, the same units as QString.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 16-bit SQLWCHAR");

inline SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())));
}

inline QString fromWide(const SQLWCHAR* text, qsizetype units)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text), units);
}

// Binds the values to the statement's placeholders 1..n. The buffers live in
// this object, which must outlive the statement's execution. On failure
// `error` holds the reason and the statement must not run.
class ParameterBinding {
public:
    bool bind(SQLHSTMT stmt, const SqlParams& params, QString* error);

private:
    struct Slot {
        QByteArray text;   // UTF-8
        QByteArray bytes;
        SQLBIGINT integer = 0;
        SQLUBIGINT uinteger = 0;
        double real = 0.0;
        SQLLEN indicator = 0;
    };
    std::vector<std::unique_ptr<Slot>> m_slots;
};

}  // namespace nomi::platform::odbc
