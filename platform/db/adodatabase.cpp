#include "platform/db/adodatabase.h"

#include "platform/db/adorecordset.h"
#include "platform/db/odbcsupport.h"

#include <QStringList>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QSet>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <system_error>
#include <thread>

using namespace nomi::platform;

namespace nomi::platform {

// A statement that the desk ends itself when it runs past its time (the
// server has no limit of its own for it): when, and how to reach its
// session. The flags are the guard's (under its lock).
struct GuardedCall {
    std::chrono::steady_clock::time_point endAt;
    CADODatabase::ServerSession session;
    QString connectionString;
    bool returned = false;
    bool ending = false;
    bool ended = false;
};

}  // namespace nomi::platform

namespace {

// What the server is told for a statement bound of `bound` seconds: its lock
// waits end two seconds before it, a statement a second before it (a
// quarter before it for a short bound), so that the answer comes before the
// client gives up.
struct ServerLimits {
    int lockWait;
    double statementTime;
};
ServerLimits serverLimitsFor(double bound)
{
    return {std::max(1, int(bound) - 2), std::max(bound - 1.0, bound * 0.75)};
}

thread_local unsigned t_connectAttempts = 0;

std::atomic<int> g_flavourOverride{int(CADODatabase::ServerFlavour::Unknown)};

struct Notices {
    std::mutex mutex;
    std::function<void(const QString&)> handler;
    QSet<QString> said;
};

Notices& notices()
{
    static Notices* const n = new Notices;
    return *n;
}

// A note on what a server cannot do, said once per process.
void notice(const QString& text)
{
    Notices& n = notices();
    std::function<void(const QString&)> handler;
    {
        std::lock_guard lock(n.mutex);
        if (!n.handler || n.said.contains(text))
            return;
        n.said.insert(text);
        handler = n.handler;
    }
    handler(text);
}

// The statements the desk ends itself: one thread for the process, which
// sleeps until the first of them is due and, if its call has not returned
// by then, asks the server over a side connection to end it (KILL QUERY).
// Ends run one at a time; each is bounded by the side connection's bounds.
class StatementGuard {
public:
    // Lives to the end of the process (a connection may still run a
    // statement while static objects go): its thread sleeps while nothing
    // is watched.
    static StatementGuard& instance()
    {
        static StatementGuard* const guard = new StatementGuard;
        return *guard;
    }

    void watch(const std::shared_ptr<GuardedCall>& call)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return;  // no guard: the client's bound ends the call
            }
        }
        m_calls.push_back(call);
        m_wake.notify_all();
    }

    void returned(const std::shared_ptr<GuardedCall>& call, bool waitForEnd)
    {
        std::unique_lock lock(m_mutex);
        call->returned = true;
        m_calls.remove(call);
        if (waitForEnd)
            m_ended.wait(lock, [&call] { return !call->ending || call->ended; });
    }

private:
    StatementGuard() = default;

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto first = m_calls.end();
            for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
                if (first == m_calls.end() || (*it)->endAt < (*first)->endAt)
                    first = it;
            }
            if (first == m_calls.end()) {
                m_wake.wait(lock);
                continue;
            }
            if (std::chrono::steady_clock::now() < (*first)->endAt) {
                m_wake.wait_until(lock, (*first)->endAt);
                continue;
            }
            const std::shared_ptr<GuardedCall> call = *first;
            m_calls.erase(first);
            call->ending = true;
            lock.unlock();
            CADODatabase::EndFromSideConnection(call->connectionString, call->session, true);
            lock.lock();
            call->ended = true;
            m_ended.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::list<std::shared_ptr<GuardedCall>> m_calls;
    std::thread m_thread;
};

// True for a statement that a server's limit for reads covers (a SELECT).
bool isRead(const QString& sql)
{
    const QString text = sql.trimmed();
    return text.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
        && !text.contains(QLatin1String(" for update"), Qt::CaseInsensitive);
}

// True for a statement that answers with rows (a SELECT, also one that
// locks what it reads).
bool returnsRows(const QString& sql)
{
    const QString text = sql.trimmed();
    return text.startsWith(QLatin1String("select"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("(select"), Qt::CaseInsensitive);
}

// What the driver tells of the server from its greeting (SQL_DBMS_NAME:
// "MariaDB" or "MySQL"; SQL_DBMS_VER: "10.11.000019").
QString serverInfo(SQLHDBC dbc, SQLUSMALLINT what)
{
    char text[256] = {};
    SQLSMALLINT length = 0;
    if (!odbc::succeeded(SQLGetInfo(dbc, what, text, sizeof(text), &length)))
        return {};
    return QString::fromUtf8(text, qBound(qsizetype(0), qsizetype(length), qsizetype(sizeof(text)) - 1));
}
}  // namespace

void CADODatabase::SetServerFlavourOverride(ServerFlavour flavour)
{
    g_flavourOverride = int(flavour);
}

void CADODatabase::SetNoticeHandler(std::function<void(const QString&)> handler)
{
    Notices& n = notices();
    std::lock_guard lock(n.mutex);
    n.handler = std::move(handler);
}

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
    // Where the driver does not say MariaDB, the set-up tries what each
    // kind of server knows (see setUpSession) and learns the kind from it.
    const QString dbmsName = serverInfo(dbc, SQL_DBMS_NAME);
    m_serverVersion = (dbmsName + u' ' + serverInfo(dbc, SQL_DBMS_VER)).trimmed();
    m_flavour = ServerFlavour(g_flavourOverride.load());
    if (m_flavour == ServerFlavour::Unknown && m_serverVersion.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        m_flavour = ServerFlavour::MariaDB;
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
    m_serverLimit = ServerLimit::None;
    m_ownEndAfterNs = 0;
    // A connection without a bound of its own waits on the server as long
    // as it takes: nothing to set up, and nothing of it is given up on.
    if (statementTimeoutSeconds <= 0 && !m_interruptible)
        return true;
    const QString server = m_serverVersion.isEmpty() ? QStringLiteral("version unknown") : m_serverVersion;
    if (statementTimeoutSeconds > 0) {
        // The server's answer must come before the client's read bound
        // closes the connection: a row behind another session's lock then
        // fails as that row's fault, with the connection (and every other
        // action) going on, and a statement ended then is not left running
        // there after the desk gave up on it.
        const auto [lockWait, statementTime] = serverLimitsFor(statementTimeoutSeconds);
        // MariaDB ends every statement at max_statement_time (seconds);
        // MySQL 5.7.8+ a SELECT at max_execution_time (milliseconds). A
        // server that knows neither (1193, unknown variable) gets the lock
        // waits alone.
        if (m_flavour != ServerFlavour::MySQL) {
            if (Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?, "
                                       "max_statement_time = ?"),
                        {lockWait, lockWait, statementTime}))
                m_serverLimit = ServerLimit::Every;
            else if (!IsOpen())
                return false;
        }
        if (m_serverLimit == ServerLimit::None && m_flavour != ServerFlavour::MariaDB) {
            if (Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?, "
                                       "max_execution_time = ?"),
                        {lockWait, lockWait, qlonglong(statementTime * 1000)}))
                m_serverLimit = ServerLimit::Reads;
            else if (!IsOpen())
                return false;
        }
        if (m_flavour == ServerFlavour::Unknown && m_serverLimit != ServerLimit::None)
            m_flavour = m_serverLimit == ServerLimit::Every ? ServerFlavour::MariaDB : ServerFlavour::MySQL;
        if (m_serverLimit == ServerLimit::None
            && !Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?"),
                        {lockWait, lockWait})
            && !IsOpen())
            return false;
        // What the server does not end itself, the desk does, a second
        // before the bound (not for its own side connections).
        if (m_serverLimit != ServerLimit::Every && !m_sideConnection) {
            m_ownEndAfterNs = static_cast<long long>(statementTime * 1e9);
            if (m_serverLimit == ServerLimit::Reads)
                notice(QStringLiteral("CADODatabase - the database server (%1) ends only reads at their time limit "
                                      "(max_execution_time); a write still running a second before its bound is "
                                      "ended by the desk (KILL QUERY from a side connection).")
                           .arg(server));
            else
                notice(QStringLiteral("CADODatabase - the database server (%1) has no time limit of its own for a "
                                      "statement (neither max_statement_time nor max_execution_time); a statement "
                                      "still running a second before its bound is ended by the desk (KILL QUERY "
                                      "from a side connection).")
                           .arg(server));
        }
    }
    {
        // The server's thread of this connection, and when the server
        // started, for ending a statement the desk gave up on (by a side
        // connection). SHOW GLOBAL STATUS gives the uptime on every server
        // (information_schema.global_status is gone from MySQL 8.0 and
        // refused by 5.7's default settings).
        QString thread;
        QString now;
        QString uptime;
        {
            CADORecordset rs(this);
            if (rs.Open(QStringLiteral("select connection_id(), unix_timestamp()")) && !rs.IsEOF()) {
                rs.GetFieldValue(0, thread);
                rs.GetFieldValue(1, now);
            }
        }
        if (IsOpen() && !thread.isEmpty()) {
            CADORecordset rs(this);
            if (rs.Open(QStringLiteral("show global status like 'Uptime'")) && !rs.IsEOF())
                rs.GetFieldValue(1, uptime);
        }
        if (!IsOpen())
            return false;
        bool numbers = false;
        const unsigned long long threadId = thread.toULongLong(&numbers);
        bool haveNow = false;
        bool haveUptime = false;
        const long long nowSeconds = now.section(u'.', 0, 0).toLongLong(&haveNow);
        const long long uptimeSeconds = uptime.toLongLong(&haveUptime);
        if (numbers && haveNow && haveUptime) {
            m_session.threadId = threadId;
            m_session.serverStartedAt = nowSeconds - uptimeSeconds;
            std::lock_guard lock(m_socketMutex);
            m_connectionId = threadId;
            m_connectionServerStart = m_session.serverStartedAt;
            m_sideConnectionString = m_connectionString;
        } else {
            m_ownEndAfterNs = 0;
            notice(QStringLiteral("CADODatabase - the database server (%1) did not tell the session's id or its "
                                  "start (%2): a statement the desk gives up on cannot be ended there.")
                       .arg(server, GetErrorReason()));
        }
    }
    // A set-up that the server refused leaves the connection as it is.
    setError({});
    return true;
}

CADODatabase::EndOutcome CADODatabase::EndServerSession(const ServerSession& session, bool statementOnly)
{
    if (!IsOpen())
        return EndOutcome::Failed;
    // Thread numbers start again with a restarted server: a number of the
    // old one may name another desk's session of the new one.
    const ServerSession now = m_session;
    if (session.threadId == 0 || session.serverStartedAt == 0 || now.serverStartedAt == 0
        || std::llabs(session.serverStartedAt - now.serverStartedAt) > 2 || session.threadId == now.threadId)
        return EndOutcome::NotThisServer;
    if (Execute(statementOnly ? QStringLiteral("kill query ?") : QStringLiteral("kill connection ?"),
                {QVariant(qulonglong(session.threadId))}))
        return EndOutcome::Ended;
    // 1094: no such session (it has ended by itself).
    return GetErrorNumber() == 1094 ? EndOutcome::AlreadyGone : EndOutcome::Failed;
}

CADODatabase::EndOutcome CADODatabase::EndFromSideConnection(const QString& connectionString,
                                                             const ServerSession& session, bool statementOnly)
{
    CADODatabase side;
    side.m_sideConnection = true;
    if (!side.Open(connectionString, kSideConnectSeconds, kSideStatementSeconds))
        return EndOutcome::Failed;
    return side.EndServerSession(session, statementOnly);
}

bool CADODatabase::EndStatementOnServer()
{
    ServerSession session;
    QString connectionString;
    {
        std::lock_guard lock(m_socketMutex);
        session.threadId = m_connectionId;
        session.serverStartedAt = m_connectionServerStart;
        connectionString = m_sideConnectionString;
    }
    if (session.threadId == 0)
        return false;
    const EndOutcome outcome = EndFromSideConnection(connectionString, session, true);
    return outcome == EndOutcome::Ended || outcome == EndOutcome::AlreadyGone;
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

bool CADODatabase::Interrupt()
{
    {
        std::lock_guard lock(m_socketMutex);
        m_interrupted = true;
        // Shut down, not closed: the descriptor stays the driver's until the
        // connection is closed, and the waiting call returns at once. The
        // descriptor still holds the socket found at Open (Close forgets it
        // before the driver closes it; this checks the driver did not open
        // another in its place).
        //
        // Only while the server sends nothing (a server that hangs): the
        // driver cannot take its link cut in the middle of an answer (it
        // crashes when the link goes between a result's column count and
        // its columns). A server that is answering ends the statement
        // itself, below, with an answer of its own.
        if (m_socket >= 0 && isStillOpen(m_socketIdentity) && !isReceiving(m_socket))
            return ::shutdown(m_socket, SHUT_RDWR) == 0;
    }
    // Not sure of the socket, or the server is answering: the server ends
    // the statement, if it answers and is still the one the connection was
    // made to (a restarted server may have given its number to another
    // session). The statement, not the connection: a server ending a
    // connection cuts it wherever its answer stands, which the driver
    // cannot take either. No further statement runs on the connection (the
    // statements refuse once it is interrupted).
    return EndStatementOnServer();
}

bool CADODatabase::refuseIfInterrupted()
{
    {
        std::lock_guard lock(m_socketMutex);
        if (!m_interrupted)
            return false;
    }
    setError(QStringLiteral("The connection was interrupted."));
    return true;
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
        m_connectionServerStart = 0;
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

void CADODatabase::startCall(const QString* sql)
{
    m_callStartedNs = steadyNs();
    if (sql == nullptr || m_session.threadId == 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    // What the server does not end by itself at the connection's bound.
    const bool ownEnd = m_ownEndAfterNs > 0 && !(m_serverLimit == ServerLimit::Reads && isRead(*sql));
    // A statement with rows started late in its action: the server's limits
    // cannot be shortened for it by a prefix (statementText), so the desk
    // ends it where the action's deadline puts it.
    const bool lateRows = !ownEnd && m_serverLimit == ServerLimit::Every && returnsRows(*sql)
        && lateSecondsLeft(now).has_value();
    if (!ownEnd && !lateRows)
        return;
    auto call = std::make_shared<GuardedCall>();
    call->endAt = ownEnd ? now + std::chrono::nanoseconds(m_ownEndAfterNs) : std::chrono::steady_clock::time_point::max();
    // A statement started late in its action ends where the action's
    // deadline puts it, as the server's own limits do (statementText).
    if (m_deadline != std::chrono::steady_clock::time_point{}) {
        const double left = std::chrono::duration<double>(m_deadline - now).count();
        const double statementTime = serverLimitsFor(std::max<double>(kMinStatementSeconds, left)).statementTime;
        call->endAt = std::min(call->endAt, now + std::chrono::nanoseconds(static_cast<long long>(statementTime * 1e9)));
    }
    call->session = m_session;
    call->connectionString = m_connectionString;
    m_guarded = call;
    StatementGuard::instance().watch(call);
}

void CADODatabase::callReturned(bool answered)
{
    if (!m_guarded)
        return;
    StatementGuard::instance().returned(m_guarded, answered);
    m_guarded.reset();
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
    callReturned(!lost);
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
    if (refuseIfInterrupted())
        return false;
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
    startCall(&sql);
    SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.constData())),
                                 SQLINTEGER(text.size()));
    bool lost = false;
    // A statement that changes nothing ends with SQL_NO_DATA.
    const bool ok = odbc::succeeded(rc) || rc == SQL_NO_DATA;
    if (ok) {
        callReturned(true);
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

std::optional<double> CADODatabase::lateSecondsLeft(std::chrono::steady_clock::time_point now) const
{
    if (m_deadline == std::chrono::steady_clock::time_point{} || m_statementTimeout <= 0)
        return std::nullopt;
    const double left = std::chrono::duration<double>(m_deadline - now).count();
    if (left >= m_statementTimeout - 0.25)
        return std::nullopt;
    return left;
}

QByteArray CADODatabase::statementText(const QString& sql)
{
    using std::chrono::steady_clock;
    // Started in time: the session's own limits (set at Open) hold.
    const std::optional<double> late = lateSecondsLeft(steady_clock::now());
    if (!late)
        return sql.toUtf8();
    const double left = *late;
    // Only the statements that change rows take the prefix (a SET or a KILL
    // of the desk's own is left as it is). Not a SELECT: the driver takes a
    // statement that begins with SET for one without rows, and would leave
    // the SELECT's rows unread on the link (the statement then answers with
    // no rows, and the next one on the connection fails or brings the
    // driver down). A late SELECT is ended by the desk instead (startCall).
    const QString head = sql.trimmed().left(8).toLower();
    static const char* const kRowStatements[] = {"insert", "update", "delete", "replace"};
    bool rowStatement = false;
    for (const char* word : kRowStatements)
        rowStatement = rowStatement || head.startsWith(QLatin1String(word));
    if (!rowStatement || !takesStatementLimits())
        return sql.toUtf8();
    // The limits the session gets at Open for a bound of that length.
    const auto [lockWait, statementTime] = serverLimitsFor(std::max<double>(kMinStatementSeconds, left));
    return QStringLiteral("SET STATEMENT innodb_lock_wait_timeout=%1, lock_wait_timeout=%1, max_statement_time=%2 FOR ")
               .arg(lockWait)
               .arg(statementTime, 0, 'f', 3)
               .toUtf8()
        + sql.toUtf8();
}
