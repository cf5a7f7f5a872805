#include "platform/db/adodatabase.h"

#include "platform/db/adorecordset.h"
#include "platform/db/odbcsupport.h"

#include <QStringList>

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
    // The sockets this connect opens: the connection's own is among them
    // (see learnSocket).
    NewSocketWatch newSockets(m_interruptible);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(utf8.data()), SQLSMALLINT(utf8.size()),
                                    nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    newSockets.finish();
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
        learnSocket(newSockets.appeared());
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

void CADODatabase::learnSocket(const std::vector<OpenSocket>& appeared)
{
    // What the server says of this connection: its id, the port and the
    // socket path it listens on, and the client's end of the connection
    // ("host:port" over TCP, "localhost" over its Unix socket, nothing
    // when it skips its grant tables).
    QString id;
    QString socketPath;
    QString host;
    int port = 0;
    {
        CADORecordset rs(this);
        if (!rs.Open(QStringLiteral("select cast(connection_id() as char), @@port, @@socket, "
                                    "(select host from information_schema.processlist where id = connection_id())"))
            || rs.IsEOF() || !rs.GetFieldValue(0, id))
            return;
        rs.GetFieldValue(1, port);
        rs.GetFieldValue(2, socketPath);
        rs.GetFieldValue(3, host);
    }
    ServerEnd server;
    server.port = port;
    server.socketPath = socketPath;
    const qsizetype colon = host.lastIndexOf(u':');
    if (colon >= 0)
        server.clientPort = host.mid(colon + 1).toInt();
    // The host the driver connected to, as the connection string (or its
    // data source) names it: the far end of a TCP socket must be one of
    // its addresses.
    if (anyTcpSocket(appeared)) {
        char name[256] = {};
        SQLSMALLINT length = 0;
        if (odbc::succeeded(SQLGetInfo(static_cast<SQLHDBC>(m_dbc), SQL_SERVER_NAME, name, sizeof(name), &length)))
            server.addresses = addressesOfHost(QString::fromUtf8(name));
    }
    const std::optional<OpenSocket> socket = pickServerSocket(appeared, server);
    std::lock_guard lock(m_socketMutex);
    m_connectionId = id.toULongLong();
    m_sideConnectionString = m_connectionString;
    if (socket) {
        m_socket = socket->fd;
        m_socketIdentity = *socket;
    }
}

namespace {
// Asks the server to end the connection `id` (a call of it waiting on the
// server then fails as a lost link), over a short connection of its own.
bool endConnectionOnServer(const QString& connectionString, unsigned long long id)
{
    CADODatabase side;
    return side.Open(connectionString, CADODatabase::kSideConnectSeconds, CADODatabase::kSideStatementSeconds)
        && side.Execute(QStringLiteral("kill connection ?"), {QVariant(qulonglong(id))});
}
}  // namespace

bool CADODatabase::Interrupt()
{
    unsigned long long connectionId = 0;
    QString connectionString;
    {
        std::lock_guard lock(m_socketMutex);
        m_interrupted = true;
        // Shut down, not closed: the descriptor stays the driver's until the
        // connection is closed, and the waiting call returns at once. The
        // descriptor still holds the socket found at Open (Close forgets it
        // before the driver closes it; this checks the driver did not open
        // another in its place).
        if (m_socket >= 0 && isStillOpen(m_socketIdentity))
            return ::shutdown(m_socket, SHUT_RDWR) == 0;
        connectionId = m_connectionId;
        connectionString = m_sideConnectionString;
    }
    // Not sure of the socket: the server ends the connection, if it answers.
    return connectionId != 0 && endConnectionOnServer(connectionString, connectionId);
}

void CADODatabase::Close()
{
    m_inTransaction = false;
    m_statementLimits = -1;
    if (!m_dbc)
        return;
    {
        // Closing frees the socket's number for another use, and the server
        // forgets the connection's id.
        std::lock_guard lock(m_socketMutex);
        m_socket = -1;
        m_connectionId = 0;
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
    const QByteArray text = statementText(sql);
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

bool CADODatabase::takesStatementLimits()
{
    if (m_statementLimits >= 0)
        return m_statementLimits == 1;
    m_statementLimits = 0;
    // The driver's name of the server ("MariaDB", "MySQL") and its version
    // ("10.11.000019"), known since the connect: no round trip.
    char name[64] = {};
    char version[64] = {};
    SQLSMALLINT length = 0;
    SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
    if (!dbc || !odbc::succeeded(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof(name) - 1, &length))
        || !odbc::succeeded(SQLGetInfo(dbc, SQL_DBMS_VER, version, sizeof(version) - 1, &length))
        || !QString::fromLatin1(name).contains(QLatin1String("mariadb"), Qt::CaseInsensitive))
        return false;
    const QStringList parts = QString::fromLatin1(version).section(u'-', 0, 0).split(u'.');
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    const int patch = parts.value(2).toInt();
    m_statementLimits = major > 10 || (major == 10 && (minor > 1 || (minor == 1 && patch >= 2))) ? 1 : 0;
    return m_statementLimits == 1;
}

QByteArray CADODatabase::statementText(const QString& sql)
{
    using std::chrono::steady_clock;
    if (m_deadline == steady_clock::time_point{} || m_statementTimeout <= 0)
        return sql.toUtf8();
    const double left = std::chrono::duration<double>(m_deadline - steady_clock::now()).count();
    // Started in time: the session's own limits (set at Open) hold.
    if (left >= m_statementTimeout - 0.25)
        return sql.toUtf8();
    // Only the statements that read or change rows take the prefix (a SET
    // or a KILL of the desk's own is left as it is).
    const QString head = sql.trimmed().left(8).toLower();
    static const char* const kRowStatements[] = {"select", "insert", "update", "delete", "replace", "(select"};
    bool rowStatement = false;
    for (const char* word : kRowStatements)
        rowStatement = rowStatement || head.startsWith(QLatin1String(word));
    if (!rowStatement || !takesStatementLimits())
        return sql.toUtf8();
    // The limits the session gets at Open for a bound of that length.
    const double bound = std::max<double>(kMinStatementSeconds, left);
    const int lockWait = std::max(1, int(bound) - 2);
    const double statementTime = std::max(bound - 1.0, bound * 0.75);
    return QStringLiteral("SET STATEMENT innodb_lock_wait_timeout=%1, lock_wait_timeout=%1, max_statement_time=%2 FOR ")
               .arg(lockWait)
               .arg(statementTime, 0, 'f', 3)
               .toUtf8()
        + sql.toUtf8();
}
