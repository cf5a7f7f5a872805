#include "platform/db/adodatabase.h"

#include "platform/db/adorecordset.h"
#include "platform/db/odbcsupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using namespace nomi::platform;

namespace {
thread_local unsigned t_connectAttempts = 0;
}  // namespace

unsigned CADODatabase::ConnectAttemptsOfThisThread()
{
    return t_connectAttempts;
}

CADODatabase::CADODatabase()
{
    // Make sure the environment outlives every connection.
    odbc::environment();
}

CADODatabase::~CADODatabase()
{
    Close();
}

bool CADODatabase::Open(const QString& connectionString, int loginTimeoutSeconds, int statementTimeoutSeconds)
{
    Close();
    m_connectionString = connectionString;
    m_session = {};
    setError({});
    {
        std::lock_guard lock(m_socketMutex);
        if (m_interrupted) {
            m_lastError = QStringLiteral("The connection was interrupted.");
            return false;
        }
    }
    SQLHENV env = odbc::environment();
    if (env == SQL_NULL_HENV) {
        m_lastError = QStringLiteral("The ODBC driver manager is not available.");
        return false;
    }
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        m_lastError = odbc::diagnostics(SQL_HANDLE_ENV, env);
        return false;
    }
    if (loginTimeoutSeconds > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    // Bound text is sent as UTF-8 (odbcsupport.cpp), so the connection
    // always uses utf8mb4; a later key of the string wins over the DSN's.
    QString driverString = connectionString;
    if (!driverString.isEmpty() && !driverString.endsWith(u';'))
        driverString += u';';
    driverString += QStringLiteral("CHARSET=utf8mb4;");
    // The MariaDB driver takes its connect time-out from the data source's
    // own key and, when that is not set, gives the attribute above up for
    // no bound at all: a server machine that is switched off then holds the
    // caller for the system's TCP connect time-out (over two minutes). The
    // key bounds the TCP connect and the server's greeting alike.
    if (loginTimeoutSeconds > 0)
        driverString += QStringLiteral("CONN_TIMEOUT=%1;").arg(loginTimeoutSeconds);
    // The driver's read and write time-outs bound each wait for the server
    // once connected. A read that times out is not tried again by the
    // client: the call fails after that long with "lost connection"
    // (08S01, 2013) and the connection is of no further use.
    if (statementTimeoutSeconds > 0)
        driverString += QStringLiteral("READ_TIMEOUT=%1;WRITE_TIMEOUT=%1;").arg(statementTimeoutSeconds);
    ++t_connectAttempts;
    const auto started = std::chrono::steady_clock::now();
    // The narrow call: the driver manager then passes the narrow calls of
    // this connection to the driver's narrow functions, so that column names
    // and messages come as UTF-8 (the connection's character set) as they
    // are. Through a wide connection each name went through a conversion in
    // the driver (some microseconds a column, the larger part of a short
    // query's time), and a name beyond ASCII came back garbled.
    QByteArray utf8 = driverString.toUtf8();
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(utf8.data()), SQLSMALLINT(utf8.size()),
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!odbc::succeeded(rc)) {
        m_lastError = odbc::diagnostics(SQL_HANDLE_DBC, dbc);
        // What the server (or the driver) refused, for a caller that tells
        // a refusal for how the desk is set up from a server away.
        m_lastSqlState = odbc::firstSqlState(SQL_HANDLE_DBC, dbc);
        m_lastErrorNumber = odbc::firstNativeError(SQL_HANDLE_DBC, dbc);
        m_lastMessage = odbc::firstMessage(SQL_HANDLE_DBC, dbc);
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("Cannot connect to the data source.");
        // A server that never answered: say so, with the driver's words.
        if (loginTimeoutSeconds > 0
            && std::chrono::steady_clock::now() - started >= std::chrono::seconds(loginTimeoutSeconds))
            m_lastError = QStringLiteral("The database server did not answer within %1 s (%2)")
                              .arg(loginTimeoutSeconds)
                              .arg(m_lastError);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return false;
    }
    m_dbc = dbc;
    m_statementTimeout = qMax(0, statementTimeoutSeconds);
    m_lastError.clear();
    // The link went during the set-up: its error stands.
    if (!setUpSession(m_statementTimeout))
        return false;
    if (m_interruptible) {
        // A socket that cannot be learnt leaves the connection as it is,
        // only not interruptible.
        learnSocket();
        bool interrupted = false;
        {
            std::lock_guard lock(m_socketMutex);
            interrupted = m_interrupted;
        }
        if (interrupted) {
            Close();
            m_lastError = QStringLiteral("The connection was interrupted.");
            return false;
        }
        // The link went while the socket was learnt: its error stands.
        if (!IsOpen())
            return false;
        m_lastError.clear();
    }
    return true;
}

bool CADODatabase::setUpSession(int statementTimeoutSeconds)
{
    // A connection without a bound of its own waits on the server as long
    // as it takes: nothing to set up, and nothing of it is given up on.
    if (statementTimeoutSeconds <= 0 && !m_interruptible)
        return true;
    if (statementTimeoutSeconds > 0) {
        // The server's answer must come before the client's read bound
        // closes the connection: a row behind another session's lock then
        // fails as that row's fault, with the connection (and every other
        // action) going on, and a statement the server ended is not left
        // running there after the desk gave up on it.
        const int lockWait = std::max(1, statementTimeoutSeconds - 2);
        const double statementTime = std::max(statementTimeoutSeconds - 1.0, statementTimeoutSeconds * 0.75);
        if (!Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?, "
                                    "max_statement_time = ?"),
                     {lockWait, lockWait, statementTime})) {
            if (!IsOpen())
                return false;
            // 1193 unknown system variable: a server without a statement
            // time of its own still gets the lock waits.
            if (m_lastErrorNumber == 1193
                && !Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?"),
                            {lockWait, lockWait})
                && !IsOpen())
                return false;
        }
    }
    {
        // The server's thread of this connection, and when the server
        // started, for ending a statement the desk gave up on (by a side
        // connection, once the server answers again).
        CADORecordset rs(this);
        QString thread;
        QString started;
        if (rs.Open(QStringLiteral("select connection_id(), cast(unix_timestamp() - variable_value as signed) "
                                   "from information_schema.global_status where variable_name = 'UPTIME'"))
            && !rs.IsEOF() && rs.GetFieldValue(0, thread) && rs.GetFieldValue(1, started)) {
            m_session.threadId = thread.toULongLong();
            m_session.serverStartedAt = started.toLongLong();
        }
    }
    if (!IsOpen())
        return false;
    // A set-up that the server refused leaves the connection as it is.
    setError({});
    return true;
}

QString CADODatabase::GetErrorReason() const
{
    if (m_lastErrorNumber != 0 && !m_lastMessage.isEmpty())
        return QStringLiteral("[%1] %2").arg(m_lastErrorNumber).arg(m_lastMessage);
    return m_lastError;
}

void CADODatabase::learnSocket()
{
    // The server names the client's end of this connection ("host:port"
    // for a TCP connection; nothing when its grant tables are skipped); the
    // socket of this process bound to that port is this connection's.
    int localPort = 0;
    {
        CADORecordset rs(this);
        if (!rs.Open(QStringLiteral("select cast(substring_index(host, ':', -1) as unsigned) "
                                    "from information_schema.processlist where id = connection_id()"))
            || rs.IsEOF() || !rs.GetFieldValue(0, localPort))
            return;
    }
    if (localPort <= 0)
        return;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0')
            continue;
        const int fd = int(value);
        sockaddr_storage local{};
        socklen_t length = sizeof(local);
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof(peer);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0
            || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        int port = 0;
        if (local.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
        if (port == localPort) {
            std::lock_guard lock(m_socketMutex);
            m_socket = fd;
            break;
        }
    }
    ::closedir(fds);
}

bool CADODatabase::Interrupt()
{
    std::lock_guard lock(m_socketMutex);
    m_interrupted = true;
    // Shut down, not closed: the descriptor stays the driver's until the
    // connection is closed, and the waiting call returns at once.
    return m_socket >= 0 && ::shutdown(m_socket, SHUT_RDWR) == 0;
}

void CADODatabase::Close()
{
    m_inTransaction = false;
    if (!m_dbc)
        return;
    {
        // Closing frees the socket's number for another use.
        std::lock_guard lock(m_socketMutex);
        m_socket = -1;
    }
    SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
    m_dbc = nullptr;
}

namespace {
long long steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void CADODatabase::startCall()
{
    m_callStartedNs = steadyNs();
}

bool CADODatabase::noteFailure(short handleType, void* handle, const QString& context)
{
    ++m_failures;
    QString text = odbc::diagnostics(handleType, handle);
    if (text.isEmpty())
        text = context;
    m_lastSqlState = odbc::firstSqlState(handleType, handle);
    m_lastErrorNumber = odbc::firstNativeError(handleType, handle);
    m_lastMessage = odbc::firstMessage(handleType, handle);
    const bool lost = odbc::isConnectionLost(handleType, handle);
    // The driver says "lost connection" both for a server that went away
    // and for one that did not answer in time: the time the call took
    // tells them apart (a little less than the bound, for the clocks'
    // granularity).
    if (lost && m_statementTimeout > 0 && m_callStartedNs != 0
        && steadyNs() - m_callStartedNs >= m_statementTimeout * 1000000000LL - 250000000LL) {
        ++m_timeouts;
        text = QStringLiteral("The database server did not answer within %1 s (%2)").arg(m_statementTimeout).arg(text);
    }
    m_callStartedNs = 0;
    m_lastError = text;
    return lost;
}

bool CADODatabase::Execute(const QString& sql, const SqlParams& params)
{
    m_affected = -1;
    // No call to the server under way yet: a failure before it is no time-out.
    m_callStartedNs = 0;
    if (!m_dbc) {
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!odbc::succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_dbc), &stmt))) {
        if (noteFailure(SQL_HANDLE_DBC, m_dbc, QStringLiteral("Cannot allocate a statement.")))
            Close();
        return false;
    }
    odbc::ParameterBinding binding;
    QString bindError;
    if (!binding.bind(stmt, params, &bindError)) {
        setError(bindError);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return false;
    }
    // Statement text goes as UTF-8 through the narrow call, as the
    // connection was made (see Open).
    const QByteArray text = sql.toUtf8();
    startCall();
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.constData())),
                                 SQLINTEGER(text.size()));
    bool lost = false;
    // A statement that changes nothing ends with SQL_NO_DATA.
    const bool ok = odbc::succeeded(rc) || rc == SQL_NO_DATA;
    if (ok) {
        SQLLEN count = -1;
        if (odbc::succeeded(SQLRowCount(stmt, &count)))
            m_affected = count;
        // Drain further results so the connection is free for the next one.
        while (odbc::succeeded(SQLMoreResults(stmt))) {
        }
        ++m_statements;
        m_lastError.clear();
    } else {
        lost = noteFailure(SQL_HANDLE_STMT, stmt, QStringLiteral("The statement failed."));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (lost)
        Close();
    return ok;
}

bool CADODatabase::BeginTrans()
{
    if (!m_dbc) {
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (m_inTransaction) {
        setError(QStringLiteral("A transaction is already open on this connection."));
        return false;
    }
    startCall();
    const SQLRETURN rc = SQLSetConnectAttr(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT,
                                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF)), 0);
    if (!odbc::succeeded(rc)) {
        if (noteFailure(SQL_HANDLE_DBC, m_dbc, QStringLiteral("Cannot begin a transaction.")))
            Close();
        return false;
    }
    m_inTransaction = true;
    return true;
}

bool CADODatabase::endTransaction(bool commit)
{
    if (!m_dbc) {
        m_inTransaction = false;
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (!m_inTransaction) {
        setError(QStringLiteral("No transaction is open on this connection."));
        return false;
    }
    SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
    startCall();
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQLSMALLINT(commit ? SQL_COMMIT : SQL_ROLLBACK));
    const bool ended = odbc::succeeded(rc);
    bool lost = false;
    if (!ended)
        lost = noteFailure(SQL_HANDLE_DBC, m_dbc,
                           commit ? QStringLiteral("The transaction could not be committed.")
                                  : QStringLiteral("The transaction could not be rolled back."));
    m_inTransaction = false;
    if (lost) {
        Close();
        return false;
    }
    // Back to one transaction per statement; a failed commit is rolled back
    // first so that nothing of it is left pending on the connection.
    if (!ended)
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    return ended;
}

bool CADODatabase::CommitTrans()
{
    return endTransaction(true);
}

bool CADODatabase::RollbackTrans()
{
    return endTransaction(false);
}
