#include "platform/db/adodatabase.h"

#include "platform/db/adorecordset.h"
#include "platform/db/connectionsettings.h"
#include "platform/db/mariadbsupport.h"
#include "platform/db/preparedstatements.h"
#include "platform/db/sideconnections.h"

#include <mysql.h>
#include <errmsg.h>

#include <QSet>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

using namespace nomi::platform;
using Clock = std::chrono::steady_clock;

namespace {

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

// The library's process-wide set-up, once, before the first connection
// of any thread.
void initLibrary()
{
    static const bool done = (mysql_library_init(0, nullptr, nullptr), true);
    (void)done;
}

// The server's errors the kit tells apart.
constexpr int kUnknownSystemVariable = 1193;
constexpr int kQueryInterrupted = 1317;

constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

Clock::time_point after(std::chrono::milliseconds span)
{
    return Clock::now() + span;
}

}  // namespace

std::chrono::milliseconds CADODatabase::EndReserve(std::chrono::milliseconds span)
{
    return std::clamp(span / 4, std::chrono::milliseconds(0), std::chrono::milliseconds(kEndAnswerMs));
}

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

CADODatabase::CADODatabase() : m_statementKit(std::make_unique<mariadb::StatementKit>())
{
    initLibrary();
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The steady clock is the monotonic one.
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

CADODatabase::~CADODatabase()
{
    Close();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_timerFd >= 0)
        ::close(m_timerFd);
}

bool CADODatabase::ringBy(Clock::time_point limit)
{
    if (m_timerFd < 0)
        return false;
    // (A ring due already, not yet taken, ends the wait at once; it is
    // taken and the timer set again.)
    if (m_timerAt <= limit)
        return true;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(limit.time_since_epoch());
    itimerspec ring{};
    ring.it_value.tv_sec = time_t(sinceEpoch.count() / 1000000000);
    ring.it_value.tv_nsec = long(sinceEpoch.count() % 1000000000);
    if (ring.it_value.tv_sec == 0 && ring.it_value.tv_nsec == 0)
        ring.it_value.tv_nsec = 1;  // zero would clear the timer
    if (::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &ring, nullptr) != 0)
        return false;
    m_timerAt = limit;
    return true;
}

Clock::time_point CADODatabase::callDeadline(Clock::time_point now) const
{
    if (m_deadline != Clock::time_point{})
        return m_deadline;
    if (m_statementTimeout > 0)
        return now + std::chrono::seconds(m_statementTimeout);
    return kNoDeadline;
}

bool CADODatabase::refuseIfInterrupted()
{
    // Set once, never cleared: seen without the lock.
    if (!m_interruptedSeen.load(std::memory_order_acquire))
        return false;
    setError(QStringLiteral("The connection was interrupted."));
    return true;
}

bool CADODatabase::Open(const QString& connectionString, int loginTimeoutSeconds, int statementTimeoutSeconds)
{
    Close();
    m_connectionString = connectionString;
    m_session = {};
    m_commitOutcomeUnknown = false;
    m_flavour = ServerFlavour::Unknown;
    setError({});
    {
        std::lock_guard lock(m_shared);
        if (m_interrupted) {
            m_lastError = QStringLiteral("The connection was interrupted.");
            return false;
        }
    }
    QString settingsError;
    const ConnectionSettings settings = parseConnectionString(connectionString, &settingsError);
    if (!settingsError.isEmpty()) {
        m_lastError = settingsError;
        m_lastSqlState = QStringLiteral("IM002");
        m_lastMessage = settingsError;
        return false;
    }
    m_serverKey = settings.serverKey();
    ++t_connectAttempts;
    const Clock::time_point started = Clock::now();
    Clock::time_point connectDeadline = loginTimeoutSeconds > 0 ? started + std::chrono::seconds(loginTimeoutSeconds)
                                                                : kNoDeadline;
    if (m_connectDeadline != Clock::time_point{})
        connectDeadline = std::min(connectDeadline, m_connectDeadline);

    MYSQL* mysql = mysql_init(nullptr);
    if (!mysql) {
        m_lastError = QStringLiteral("The database client library cannot make a connection.");
        return false;
    }
    mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // The library's own default character set for the log-in: utf8mb4 too.
    if (loginTimeoutSeconds > 0) {
        const unsigned seconds = unsigned(loginTimeoutSeconds);
        mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    }
    m_mysql = mysql;
    {
        std::lock_guard lock(m_shared);
        m_opening = true;
    }
    const QByteArray host = settings.host.toUtf8();
    const QByteArray user = settings.user.toUtf8();
    const QByteArray password = settings.password.toUtf8();
    const QByteArray database = settings.database.toUtf8();
    const QByteArray socket = settings.socket.toUtf8();
    MYSQL* connected = nullptr;
    const int status = mysql_real_connect_start(
        &connected, mysql, host.isEmpty() ? nullptr : host.constData(), user.constData(), password.constData(),
        database.isEmpty() ? nullptr : database.constData(), unsigned(settings.port),
        socket.isEmpty() ? nullptr : socket.constData(), 0);
    const Wait wait = drive(
        status, [this, &connected](int ready) { return mysql_real_connect_cont(&connected, m_mysql, ready); },
        connectDeadline);
    if (wait != Wait::Done || !connected) {
        if (wait == Wait::Done) {
            // The server's (or the library's) refusal, for a caller that
            // tells a refusal for how the desk is set up from a server away.
            m_lastErrorNumber = int(mysql_errno(mysql));
            m_lastSqlState = QString::fromLatin1(mysql_sqlstate(mysql));
            m_lastMessage = QString::fromUtf8(mysql_error(mysql));
            m_lastError = QStringLiteral("[%1] %2").arg(m_lastSqlState, m_lastMessage);
            closeNow(false);
        } else if (wait == Wait::Interrupted) {
            m_lastError = QStringLiteral("The connection was interrupted.");
        } else {
            m_lastErrorNumber = CR_SERVER_LOST;
            m_lastSqlState = QStringLiteral("HY000");
            m_lastMessage = QStringLiteral("The database server did not answer within %1 s")
                                .arg(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count());
            m_lastError = m_lastMessage;
            m_noAnswer = true;
        }
        // A server that never answered: say so.
        if (wait == Wait::Done && loginTimeoutSeconds > 0 && Clock::now() - started >= std::chrono::seconds(loginTimeoutSeconds))
            m_lastError = QStringLiteral("The database server did not answer within %1 s (%2)")
                              .arg(loginTimeoutSeconds)
                              .arg(m_lastError);
        std::lock_guard lock(m_shared);
        m_opening = false;
        return false;
    }
    m_statementTimeout = qMax(0, statementTimeoutSeconds);
    m_flavour = ServerFlavour(g_flavourOverride.load());
    if (m_flavour == ServerFlavour::Unknown)
        m_flavour = QString::fromUtf8(mysql_get_server_info(mysql)).contains(QLatin1String("MariaDB"), Qt::CaseInsensitive)
            ? ServerFlavour::MariaDB
            : ServerFlavour::MySQL;
    m_session.threadId = mysql_thread_id(mysql);
    {
        std::lock_guard lock(m_shared);
        m_liveSession = m_session;
        m_liveConnectionString = m_connectionString;
        m_liveServerKey = m_serverKey;
    }
    // The set-up is part of the connect: the login time-out bounds it too.
    const Clock::time_point actionDeadline = m_deadline;
    if (connectDeadline != kNoDeadline && (m_deadline == Clock::time_point{} || connectDeadline < m_deadline))
        m_deadline = connectDeadline;
    const bool setUp = setUpSession();
    m_deadline = actionDeadline;
    {
        std::lock_guard lock(m_shared);
        m_opening = false;
    }
    if (!setUp) {
        // The link went, or the connect was interrupted: its error stands.
        if (IsOpen())
            Close();
        return false;
    }
    // The first connection to a server opens the side connection that ends
    // the statements of the desk's sessions there at their deadline.
    // (And again by the next connection made after it was lost: the
    // connects are the worker's, never a cashier's.)
    if (!m_sideConnection)
        keepSideConnection(m_serverKey, m_connectionString,
                           connectDeadline == kNoDeadline
                               ? after(std::chrono::seconds(kSideConnectSeconds))
                               : std::max(connectDeadline, after(std::chrono::milliseconds(kEndAnswerMs))));
    m_lastError.clear();
    return true;
}

bool CADODatabase::setUpSession()
{
    const QString server = QString::fromUtf8(mysql_get_server_info(m_mysql));
    auto failedForGood = [this] { return !IsOpen() || refuseIfInterrupted(); };
    if (!m_sideConnection && m_statementTimeout > 0) {
        // A row behind another session's lock fails as that row's fault
        // (1205) before the desk's bound, with the connection going on;
        // never later than the program's own row lock wait. A table's lock
        // (a statement behind a change of the table) is waited for within
        // this connection's bound.
        const int lockWait = std::max(1, m_statementTimeout - 2);
        const int rowLockWait = m_rowLockWait > 0 ? std::min(m_rowLockWait, lockWait) : lockWait;
        // A set-up that did not end (its deadline, the session ended on
        // the server) leaves the session with the server's own waits:
        // the connect fails. Only the server's refusal of a variable lets
        // the session go on, logged.
        const auto unfinished = [this] {
            const int number = GetErrorNumber();
            const bool serverRefused = number >= 1000 && number < 2000 && number != kQueryInterrupted;
            return !serverRefused || LastErrorWasNoAnswer();
        };
        const auto giveUp = [this] {
            notice(QStringLiteral("CADODatabase - the session's set-up did not end (%1): the connection is closed.")
                       .arg(GetErrorReason()));
            if (IsOpen())
                closeNow(true);
            return false;
        };
        if (!Execute(QStringLiteral("set session innodb_lock_wait_timeout = ?, lock_wait_timeout = ?"),
                     {rowLockWait, lockWait})) {
            if (failedForGood())
                return false;
            if (unfinished())
                return giveUp();
            if (GetErrorNumber() == kUnknownSystemVariable) {
                // Only the server's "unknown system variable" says that it
                // lacks one: each is set alone, to learn which.
                for (const auto& [variable, seconds] :
                     {std::pair{"innodb_lock_wait_timeout", rowLockWait}, std::pair{"lock_wait_timeout", lockWait}}) {
                    if (Execute(QStringLiteral("set session %1 = ?").arg(QLatin1String(variable)), {seconds}))
                        continue;
                    if (failedForGood())
                        return false;
                    if (unfinished())
                        return giveUp();
                    if (GetErrorNumber() == kUnknownSystemVariable)
                        notice(QStringLiteral("CADODatabase - the database server (%1) lacks %2: a row behind another "
                                              "session's lock waits until the desk ends its statement at the deadline.")
                                   .arg(server, QLatin1String(variable)));
                }
            } else {
                notice(QStringLiteral("CADODatabase - the database server (%1) refused the lock waits of the "
                                      "session (%2).")
                           .arg(server, GetErrorReason()));
            }
        }
    }
    // When the server started, for ending a statement of this session by
    // its id (ids start again with a restarted server). SHOW GLOBAL STATUS
    // gives the uptime on every server version.
    QString now;
    QString uptime;
    {
        // A side connection also learns how long its session may idle
        // before the server drops it (see sideconnections.h).
        CADORecordset rs(this);
        if (rs.Open(m_sideConnection ? QStringLiteral("select unix_timestamp(), @@session.wait_timeout")
                                     : QStringLiteral("select unix_timestamp()"))
            && !rs.IsEOF()) {
            rs.GetFieldValue(0, now);
            if (m_sideConnection)
                rs.GetFieldValue(1, m_idleLimitSeconds);
        }
    }
    if (failedForGood())
        return false;
    if (!now.isEmpty()) {
        CADORecordset rs(this);
        if (rs.Open(QStringLiteral("show global status like 'Uptime'")) && !rs.IsEOF())
            rs.GetFieldValue(1, uptime);
        if (failedForGood())
            return false;
    }
    bool haveNow = false;
    bool haveUptime = false;
    const long long nowSeconds = now.section(u'.', 0, 0).toLongLong(&haveNow);
    const long long uptimeSeconds = uptime.toLongLong(&haveUptime);
    if (haveNow && haveUptime) {
        m_session.serverStartedAt = nowSeconds - uptimeSeconds;
        std::lock_guard lock(m_shared);
        m_liveSession = m_session;
    } else {
        notice(QStringLiteral("CADODatabase - the database server (%1) did not tell when it started (%2): a "
                              "statement of the desk cannot be ended there at its deadline.")
                   .arg(server, GetErrorReason()));
    }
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

bool CADODatabase::Interrupt()
{
    ServerSession session;
    QString connectionString;
    QString serverKey;
    bool live = false;
    {
        std::lock_guard lock(m_shared);
        m_interrupted = true;
        m_interruptedSeen.store(true, std::memory_order_release);
        session = m_liveSession;
        connectionString = m_liveConnectionString;
        serverKey = m_liveServerKey;
        live = m_opening || session.threadId != 0;
    }
    // The waiting call wakes up and breaks the connection off.
    const uint64_t one = 1;
    if (m_wakeFd >= 0)
        (void)!::write(m_wakeFd, &one, sizeof one);
    // The statement it ran ends on the server too, rather than running on
    // there after nobody waits for it. (A side connection's own round
    // trip is never ended over another.)
    if (!m_sideConnection && session.threadId != 0 && session.serverStartedAt != 0)
        endOnSide(QString(), serverKey, session, true, after(std::chrono::milliseconds(kEndAnswerMs)));
    return live;
}

namespace {

// Whether the server sent something, or ended the link, while no statement
// runs: it sends nothing between statements.
bool linkStirredWhileIdle(MYSQL* mysql)
{
    if (!mysql)
        return false;
    pollfd link{};
    link.fd = int(mysql_get_socket(mysql));
    link.events = POLLIN | POLLRDHUP;
    return link.fd >= 0 && ::poll(&link, 1, 0) > 0;
}

}  // namespace

bool CADODatabase::LinkEndedWhileIdle()
{
    if (!linkStirredWhileIdle(m_mysql))
        return false;
    // Between statements the server sends nothing: what came is the end of
    // the session (the server restarted, or dropped it for its idle time
    // and said so), or bytes that would put the next statement out of step.
    closeNow(true);
    setError(QStringLiteral("The database server ended the connection while it was not in use."));
    return true;
}

bool CADODatabase::linkEndedBeforeCommit()
{
    if (!linkStirredWhileIdle(m_mysql))
        return false;
    // Inside a transaction the server sends nothing between statements:
    // what came is the end of the link (cut, or the session ended on the
    // server), which rolled the transaction back. The COMMIT is not sent:
    // nothing of the transaction is stored, and that is known.
    ++m_failures;
    m_inTransaction = false;
    closeNow(true);
    m_lastErrorNumber = CR_SERVER_LOST;
    m_lastSqlState = QStringLiteral("HY000");
    m_lastMessage = QStringLiteral("The link to the database server ended before the COMMIT was sent: nothing of "
                                   "the transaction is stored.");
    m_lastError = m_lastMessage;
    m_noAnswer = false;
    return true;
}

void CADODatabase::Close()
{
    m_inTransaction = false;
    if (!m_mysql)
        return;
    closeNow(false);
}

void CADODatabase::closeNow(bool abrupt)
{
    {
        std::lock_guard lock(m_shared);
        m_liveSession = {};
    }
    if (!m_mysql)
        return;
    if (abrupt)
        shutSocket();
    // The close detaches the kept statements from the connection (the
    // session's end frees them on the server); then they are only freed.
    mysql_close(m_mysql);
    m_mysql = nullptr;
    m_inTransaction = false;
    closeKeptStatements();
}

void CADODatabase::closeKeptStatements()
{
    m_statementKit->closeAll();
}

void CADODatabase::shutSocket()
{
    const int fd = int(mysql_get_socket(m_mysql));
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CADODatabase::breakOff(int status, const std::function<int(int)>& cont)
{
    // With the socket shut, the library's call finds the link gone at its
    // next read or write and ends.
    shutSocket();
    for (int i = 0; status != 0 && i < 1000; ++i)
        status = cont(MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | (status & MYSQL_WAIT_TIMEOUT));
    closeNow(false);
}

CADODatabase::Wait CADODatabase::drive(int status, const std::function<int(int)>& cont, Clock::time_point deadline,
                                       Clock::time_point startedAt)
{
    Clock::time_point now = startedAt != Clock::time_point{} ? startedAt : Clock::now();
    // A statement of a known session is ended on the server a little
    // before its deadline, so that the end (the KILL's answer, then the
    // ended statement's own) is done by the deadline too.
    const bool endable = !m_sideConnection && m_session.threadId != 0 && m_session.serverStartedAt != 0
        && deadline != kNoDeadline;
    Clock::time_point limit = deadline;
    if (endable)
        limit = deadline - EndReserve(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    bool ending = false;
    for (bool first = true; status != 0; first = false) {
        if (!first)
            now = Clock::now();
        // Checked before every wait, whether the server is silent or still
        // sending: an answer that keeps coming past the deadline is cut as
        // one that never comes.
        if (limit != kNoDeadline && now >= limit) {
            // The server ends the statement, and its answer to that end
            // is read, so that the connection stays in step. Waited for
            // before the call returns, so that the end can never reach
            // a later statement of the session.
            if (endable && !ending) {
                ending = true;
                // (Never a connect of its own here: the caller may be
                // one that must not wait on a connect.)
                bool silent = false;
                const EndOutcome outcome = endOnSide(QString(), m_serverKey, m_session, true, deadline, &silent);
                if (outcome == EndOutcome::Ended || outcome == EndOutcome::AlreadyGone) {
                    limit = deadline;
                    continue;
                }
                // The server answered neither link: it does not answer.
                // Else the end failed for the side connection's sake,
                // which costs this connection, not the server.
                breakOff(status, cont);
                return silent ? Wait::NoAnswer : Wait::NotEnded;
            }
            breakOff(status, cont);
            return ending ? Wait::EndedLate : Wait::NoAnswer;
        }
        pollfd fds[3] = {};
        fds[0].fd = int(mysql_get_socket(m_mysql));
        if (status & MYSQL_WAIT_READ)
            fds[0].events |= POLLIN;
        if (status & MYSQL_WAIT_WRITE)
            fds[0].events |= POLLOUT;
        if (status & MYSQL_WAIT_EXCEPT)
            fds[0].events |= POLLPRI;
        fds[1].fd = m_wakeFd;
        fds[1].events = POLLIN;
        nfds_t watched = 2;
        long long waitMs = -1;
        const bool libraryTimeout = (status & MYSQL_WAIT_TIMEOUT) != 0;
        if (limit != kNoDeadline) {
            if (!libraryTimeout && ringBy(limit)) {
                // The limit comes as the timer's ring: no time-out here.
                fds[2].fd = m_timerFd;
                fds[2].events = POLLIN;
                watched = 3;
            } else {
                waitMs = std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(limit - now + std::chrono::microseconds(999))
                           .count());
            }
        }
        long long libraryMs = -1;
        if (libraryTimeout) {
            libraryMs = mysql_get_timeout_value_ms(m_mysql);
            waitMs = waitMs < 0 ? libraryMs : std::min(waitMs, libraryMs);
        }
        const int n = ::poll(fds, watched, int(std::min<long long>(waitMs, 24LL * 3600 * 1000)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            breakOff(status, cont);
            return Wait::Interrupted;
        }
        if (watched == 3 && (fds[2].revents & POLLIN)) {
            // The timer rang: taken, and set again by the next wait unless
            // the limit has come.
            uint64_t rings = 0;
            (void)!::read(m_timerFd, &rings, sizeof rings);
            m_timerAt = Clock::time_point::max();
        }
        if (fds[1].revents & POLLIN) {
            bool interrupted = false;
            {
                std::lock_guard lock(m_shared);
                interrupted = m_interrupted;
            }
            if (interrupted) {
                breakOff(status, cont);
                return Wait::Interrupted;
            }
        }
        int ready = 0;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            ready |= MYSQL_WAIT_READ;
        if (fds[0].revents & (POLLOUT | POLLHUP | POLLERR))
            ready |= MYSQL_WAIT_WRITE;
        if (fds[0].revents & POLLPRI)
            ready |= MYSQL_WAIT_EXCEPT;
        if (ready == 0) {
            // The deadline before the library's own time-out.
            if (!libraryTimeout || (limit != kNoDeadline && Clock::now() >= limit))
                continue;
            ready = MYSQL_WAIT_TIMEOUT;
        }
        status = cont(ready);
    }
    // The statement's answer came after the desk had ended it: an error
    // of the call (1317, in this answer or a later read of its result) is
    // the desk's own end at the deadline.
    if (ending)
        m_endedAtDeadline = true;
    return Wait::Done;
}

bool CADODatabase::noteGivenUp(Wait how, Clock::time_point started)
{
    ++m_failures;
    if (how == Wait::Interrupted) {
        setError(QStringLiteral("The connection was interrupted."));
        return false;
    }
    ++m_givenUp;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    m_lastErrorNumber = CR_SERVER_LOST;
    m_lastSqlState = QStringLiteral("HY000");
    m_lastMessage = QStringLiteral("The database server did not answer within %1 s").arg(seconds, 0, 'f', 1);
    switch (how) {
    case Wait::NoAnswer:
        ++m_timeouts;
        break;
    case Wait::EndedLate:
        m_lastMessage += QStringLiteral("; it ended the statement, whose answer did not come in time either");
        break;
    default:
        m_lastMessage += QStringLiteral("; the statement could not be ended on the server (no side connection at hand)");
        break;
    }
    m_lastError = m_lastMessage;
    m_noAnswer = true;
    return false;
}

bool CADODatabase::noteLibraryError(unsigned errorNumber, const char* sqlState, const char* message)
{
    ++m_failures;
    m_noAnswer = false;
    m_lastErrorNumber = int(errorNumber);
    m_lastSqlState = QString::fromLatin1(sqlState);
    m_lastMessage = QString::fromUtf8(message);
    m_lastError = QStringLiteral("[%1] %2").arg(m_lastSqlState, m_lastMessage);
    if (mariadb::isConnectionLost(errorNumber))
        closeNow(true);
    return false;
}

bool CADODatabase::noteConnectionError()
{
    return noteLibraryError(mysql_errno(m_mysql), mysql_sqlstate(m_mysql), mysql_error(m_mysql));
}

bool CADODatabase::noteStatementError(MYSQL_STMT* stmt)
{
    return noteLibraryError(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
}

bool CADODatabase::simpleQuery(const QByteArray& sql)
{
    if (!m_mysql) {
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (refuseIfInterrupted())
        return false;
    const Clock::time_point now = Clock::now();
    const Clock::time_point deadline = callDeadline(now);
    if (refuseIfTimeIsUp(deadline, now))
        return false;
    return sendQuery(sql, now, deadline);
}

bool CADODatabase::refuseIfTimeIsUp(Clock::time_point deadline, Clock::time_point now)
{
    // A new call: no end of the desk's is part of it yet.
    m_endedAtDeadline = false;
    if (deadline == kNoDeadline || (now != Clock::time_point{} ? now : Clock::now()) < deadline)
        return false;
    setError(QStringLiteral("The time for the database is used up: the statement was not sent."));
    return true;
}

bool CADODatabase::sendQuery(const QByteArray& sql, Clock::time_point started, Clock::time_point deadline)
{
    int rc = 0;
    const Wait wait = drive(mysql_real_query_start(&rc, m_mysql, sql.constData(), static_cast<unsigned long>(sql.size())),
                            [this, &rc](int ready) { return mysql_real_query_cont(&rc, m_mysql, ready); }, deadline,
                            started);
    if (wait != Wait::Done)
        return noteGivenUp(wait, started);
    if (rc != 0)
        return noteConnectionError();
    return true;
}

bool CADODatabase::BeginTrans()
{
    if (!m_mysql) {
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (m_inTransaction) {
        setError(QStringLiteral("A transaction is already open on this connection."));
        return false;
    }
    if (!simpleQuery(QByteArrayLiteral("start transaction")))
        return false;
    m_inTransaction = true;
    return true;
}

bool CADODatabase::endTransaction(bool commit)
{
    if (commit)
        m_commitOutcomeUnknown = false;
    if (!m_mysql) {
        m_inTransaction = false;
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (!m_inTransaction) {
        setError(QStringLiteral("No transaction is open on this connection."));
        return false;
    }
    if (refuseIfInterrupted()) {
        m_inTransaction = false;
        closeNow(true);
        return false;
    }
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = callDeadline(started);
    if (refuseIfTimeIsUp(deadline, started)) {
        // No time left to send the end: the connection goes, and with it
        // the transaction, which the server rolls back. Not committed, and
        // known to be so.
        ++m_failures;
        m_inTransaction = false;
        closeNow(true);
        return false;
    }
    if (commit && linkEndedBeforeCommit())
        return false;
    my_bool failed = 0;
    const Wait wait = commit
        ? drive(mysql_commit_start(&failed, m_mysql),
                [this, &failed](int ready) { return mysql_commit_cont(&failed, m_mysql, ready); }, deadline, started)
        : drive(mysql_rollback_start(&failed, m_mysql),
                [this, &failed](int ready) { return mysql_rollback_cont(&failed, m_mysql, ready); }, deadline, started);
    m_inTransaction = false;
    if (wait != Wait::Done) {
        // Sent, and no answer: committed or not, the server knows.
        m_commitOutcomeUnknown = commit;
        return noteGivenUp(wait, started);
    }
    if (failed) {
        const bool lost = mariadb::isConnectionLost(mysql_errno(m_mysql));
        m_commitOutcomeUnknown = commit && lost;
        noteConnectionError();
        // A refused commit is rolled back, so that nothing of it is left
        // pending on the connection.
        // Within the call's deadline (and kEndAnswerMs at most): with no
        // time left the connection goes instead, which rolls back as well.
        if (IsOpen() && commit) {
            const Clock::time_point limit = std::min(deadline, after(std::chrono::milliseconds(kEndAnswerMs)));
            if (Clock::now() >= limit) {
                closeNow(true);
            } else {
                my_bool ignored = 0;
                if (drive(mysql_rollback_start(&ignored, m_mysql),
                          [this, &ignored](int ready) { return mysql_rollback_cont(&ignored, m_mysql, ready); }, limit)
                    != Wait::Done)
                    ++m_failures;
            }
        }
        return false;
    }
    return true;
}

bool CADODatabase::CommitTrans()
{
    return endTransaction(true);
}

bool CADODatabase::RollbackTrans()
{
    return endTransaction(false);
}
