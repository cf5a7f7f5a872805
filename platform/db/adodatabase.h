#pragma once
// CADODatabase: one connection to the café's MariaDB or MySQL server,
// through MariaDB's client library.
//
// A connection is used by one thread at a time (the pool hands it to one
// user until it is released); it may move between threads. Statements take
// their values as bound parameters (SqlParams, the library's prepared
// statements); nothing a user typed is ever pasted into statement text.
//
// Every wait for the server is the library's non-blocking call polled on
// the connection's socket against a deadline (see SetStatementDeadline), so
// the desk stops waiting when it chooses, not when the system gives a TCP
// link up. The end of a late statement is budgeted inside its deadline: a
// little before it (EndReserve) the desk asks the server to end the
// statement (KILL QUERY of the connection's id) over a side connection kept
// open per server (platform/db/sideconnections.h), waits for that answer,
// and then reads what the ended statement answers, so that the connection
// stays in step: the statement fails with the server's reason (1317) and
// the connection stays open, all by the deadline. A server that answers
// neither loses the connection (closed, counted as a time-out). An end that
// fails for the side connection's sake (none at hand, its link lost), or
// whose statement does not answer in time after the server ended it, costs
// the connection only (closed, not a time-out: the server answers). A link
// cut at any byte of any answer is a failed call with the library's reason
// (2013, 2006 ...) and a closed connection.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/db/sqlvalues.h"

class CADORecordset;
namespace nomi::platform::mariadb {
class SideConnections;
}
struct st_mysql;
struct st_mysql_stmt;
namespace nomi::platform::mariadb {
struct ResultRows;
struct StatementKit;
}

class CADODatabase {
public:
    CADODatabase();
    virtual ~CADODatabase();

    CADODatabase(const CADODatabase&) = delete;
    CADODatabase& operator=(const CADODatabase&) = delete;

    // The server's side of the connection: its thread (CONNECTION_ID()) and
    // when the server started (seconds since the epoch), which tells the
    // thread numbers of a restarted server apart from those before. Learnt
    // at Open and kept after Close, until the next Open; zero when unknown.
    struct ServerSession {
        unsigned long long threadId = 0;
        long long serverStartedAt = 0;
    };

    // Connects with a connection string ("DSN=NETBAR;", or the server's keys
    // themselves: platform/db/connectionsettings.h). An open connection is
    // closed first. `loginTimeoutSeconds` bounds the attempt, the TCP
    // connect, the server's greeting and the session's set-up included (0:
    // no bound of the program's own). A server that did not answer in time
    // gives an error that says so.
    //
    // `statementTimeoutSeconds` bounds each later wait of the connection for
    // the server where no deadline is set (SetStatementDeadline); 0: no
    // bound of the program's own.
    //
    // With a statement time-out the session is set up, in one statement
    // right after the connect, so that a row behind another session's lock
    // fails as that row's fault (1205) before the bound: its lock waits
    // (innodb_lock_wait_timeout, lock_wait_timeout) end two seconds before
    // the bound (at least after one). A server that lacks one of them (1193)
    // is said once in the log (SetNoticeHandler); a set-up that fails
    // otherwise (the link went, the connect was interrupted) fails the
    // Open. Every connection also learns its server session
    // (GetServerSession: its id, and the server's start from SHOW GLOBAL
    // STATUS LIKE 'Uptime', which every server version gives), and the
    // first connection to a server opens the side connection that ends
    // its statements at their deadline (so that it exists before the server
    // reaches max_connections).
    //
    // Text is utf8mb4 on the wire. A connect that fails keeps the server's
    // (or the library's) SQLSTATE, number and words of the refusal
    // (GetErrorSqlState, GetErrorNumber, GetErrorReason).
    bool Open(const QString& connectionString, int loginTimeoutSeconds = 10, int statementTimeoutSeconds = 0);
    void Close();
    // The longest a statement of the sessions opened from now on waits for
    // another session's row lock (seconds; 0: the statement bound less two
    // seconds, at least one). A connection with a longer bound (a long
    // read, the schema update's) takes the program's row lock wait, so
    // that no session of the desk holds a row's turn longer than its
    // cashier's actions may wait for it. The set-up of a session that does
    // not end (its deadline, a lost link) fails the connect: no session
    // goes on without it.
    void SetRowLockWait(int seconds) { m_rowLockWait = std::max(0, seconds); }

    // From any thread: the call of the connection's user that waits on the
    // server now returns at once with an error (the connection is closed),
    // and the statement it ran is ended on the server too (KILL QUERY over
    // the side connection, bounded by kEndAnswerMs). An interrupted
    // connection stays so: it opens no more (an Open that comes after, or is
    // under way, fails) and starts no statement. True when the connection
    // was open or opening. Every connection can be interrupted; the call is
    // kept for the callers that ask for it before the connection opens.
    void SetInterruptible(bool interruptible) { (void)interruptible; }
    bool Interrupt();
    // From any thread: asks the server, over the side connection, to end
    // the statement this connection runs now (KILL QUERY of its id, checked
    // against the server's start). The call then fails with the server's
    // answer and the connection stays open. False when the connection's id
    // is not known or the server did not answer.
    bool EndStatementOnServer();
    static constexpr int kSideConnectSeconds = 2;
    static constexpr int kSideStatementSeconds = 2;
    // The most time a call keeps, before its deadline, for the end of its
    // statement: the server's answer to the KILL and then the ended
    // statement's own answer.
    static constexpr int kEndAnswerMs = 500;
    // How much of a call's time (`span`, from its start to its deadline) is
    // kept for that end: a quarter, at most kEndAnswerMs.
    static std::chrono::milliseconds EndReserve(std::chrono::milliseconds span);

    // The longest the warm side connection of a server idles without a
    // round trip, before the server's wait_timeout could drop it (default
    // a minute, less on a server whose wait_timeout is shorter than two).
    // Tests shorten it.
    static void SetSideKeepAliveInterval(std::chrono::milliseconds interval);
    // Tests: the session of the warm side connection to the server of
    // `connectionString`; empty when there is none now.
    static ServerSession WarmSideSession(const QString& connectionString);

    // The kind of server at the other end, from its greeting (no round
    // trip); Unknown while not open.
    enum class ServerFlavour { Unknown, MariaDB, MySQL };
    ServerFlavour GetServerFlavour() const { return m_flavour; }
    // Tests: connections opened after the call take their server for the
    // one given (Unknown: as the server says).
    static void SetServerFlavourOverride(ServerFlavour flavour);

    // Where the kit's notes on a server go (what a server cannot do), each
    // note once per process; default: nowhere. Any thread.
    static void SetNoticeHandler(std::function<void(const QString&)> handler);

    // Ends, from this open connection, a session of the same server: its
    // statement (`statementOnly`, KILL QUERY) or the whole session (KILL
    // CONNECTION). Never a session of another start of the server: thread
    // numbers start again when the server restarts, so a session is ended
    // only when the server's start this connection learnt is within two
    // seconds of the one the session was learnt with, and never this
    // connection's own.
    enum class EndOutcome { Ended, AlreadyGone, NotThisServer, Failed };
    EndOutcome EndServerSession(const ServerSession& session, bool statementOnly);
    // The same over a side connection to the server of `connectionString`
    // (the warm one when it is free, else one of its own:
    // kSideConnectSeconds to connect and kSideStatementSeconds for the
    // answer); Failed when it cannot be made.
    static EndOutcome EndFromSideConnection(const QString& connectionString, const ServerSession& session,
                                            bool statementOnly);

    // How many connects (Open calls that reached the library) the calling
    // thread has started so far: lets a caller that must never wait on a
    // connect check that it did not.
    static unsigned ConnectAttemptsOfThisThread();

    // True while connected. A call that fails because the link to the
    // server is gone closes the connection, so this then turns false.
    bool IsOpen() const { return m_mysql != nullptr; }

    // For a connection that lies unused between statements: true when the
    // server has ended its link (or sent it what an idle session is never
    // sent), seen on its socket without a round trip; the connection is
    // then closed. False while the link looks as it was: a link cut
    // without a word from the server is found only by a round trip.
    bool LinkEndedWhileIdle();

    // Runs a statement that returns no rows. True when it ran.
    bool Execute(const QString& sql, const SqlParams& params = {});

    // Transactions: BeginTrans starts one (START TRANSACTION), CommitTrans
    // or RollbackTrans ends it. A lost connection ends it too: the server
    // rolls back what was not committed.
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }
    // True when the last CommitTrans failed without an answer from the
    // server (the deadline came, or the link went, after the COMMIT was
    // sent): it may have been committed or not.
    bool LastCommitOutcomeUnknown() const { return m_commitOutcomeUnknown; }
    // True when the last Execute or Open of a statement outside a
    // transaction was sent to the server and its answer never came (the
    // deadline, an interruption, or the link lost): a write may have been
    // carried out or not. Inside a transaction the server rolls back what
    // a lost link leaves, so only the COMMIT can be unknown there.
    bool LastStatementOutcomeUnknown() const { return m_statementOutcomeUnknown; }

    // Rows changed by the last successful Execute (-1 when unknown).
    long long GetRecordsAffected() const { return m_affected; }

    // Text of the last error of this connection or of a record set on it.
    QString GetErrorDescription() const { return m_lastError; }
    // SQLSTATE and the server's (or the library's) error number of that
    // error; empty and 0 for an error found before anything reached the
    // server (a closed connection, a value that cannot be bound).
    QString GetErrorSqlState() const { return m_lastSqlState; }
    int GetErrorNumber() const { return m_lastErrorNumber; }
    // "[number] words" of that error as the server (or the library) gave
    // it ("[1045] Access denied for user ..."); the whole description when
    // it has no number.
    QString GetErrorReason() const;

    ServerSession GetServerSession() const { return m_session; }

    // The deadline of the action the connection is used for now (the
    // pool's user sets it when it hands the connection out; the default
    // time point: none). With a deadline, every wait of the connection for
    // the server (a statement, a prepare, a fetch, a transaction's start or
    // end, a probe) ends at it; without one, each gets the statement
    // time-out from its own start. Cleared by the pool at the release.
    void SetStatementDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }

    // How many calls to the server failed on this connection since it was
    // made (statements, reads, transaction ends; not values refused before
    // sending). The pool compares it to learn whether a user met an error.
    unsigned GetFailureCount() const { return m_failures; }
    // How many calls failed on this connection because the server did not
    // answer by their deadline, nor answered the desk's end of them (each
    // also closed it).
    unsigned GetTimeoutCount() const { return m_timeouts; }
    // How many calls were given up on at their deadline with the connection
    // closed, their statement possibly still running on the server: the
    // time-outs above, and those whose end failed or came too late while
    // the server answered.
    unsigned GetGivenUpCount() const { return m_givenUp; }
    // True when the last error was a wait for the server given up at its
    // deadline (no answer in time), as opposed to an answer of the server
    // or a link the library found broken (2013, 2006 ...).
    bool LastErrorWasNoAnswer() const { return m_noAnswer; }
    // True when the last error is the server's answer to the end the desk
    // sent at the call's deadline (the statement interrupted, 1317): the
    // call ran out of its time, the server answering.
    bool LastErrorWasEndedAtDeadline() const { return m_endedAtDeadline && m_lastErrorNumber == 1317; }
    int GetStatementTimeout() const { return m_statementTimeout; }
    // How many statements ran on this connection since it was made
    // (Execute and the queries of record sets; not transaction ends).
    unsigned GetStatementCount() const { return m_statements; }

    const QString& GetConnectionString() const { return m_connectionString; }

    // The library's connection (MYSQL*), null when closed. For code that
    // must talk to the library directly.
    st_mysql* GetNativeHandle() const { return m_mysql; }

    // How many prepared statements a connection keeps for their next run
    // (by their text, the least recently used going first).
    static constexpr size_t kPreparedStatementsKept = 32;

private:
    friend class CADORecordset;
    friend class nomi::platform::mariadb::SideConnections;
    using Clock = std::chrono::steady_clock;

    // Ends a session's statement (or the session) over a side connection
    // to its server, all within `deadline`: the warm one (waited for while
    // another caller uses it or the keeper opens it), else one opened now
    // with `connectionString` (empty: the caller must not connect, and
    // none is opened). `silent` turns true when the server answered
    // neither the statement nor the end.
    static EndOutcome endOnSide(const QString& connectionString, const QString& serverKey,
                                const ServerSession& session, bool statementOnly, Clock::time_point deadline,
                                bool* silent = nullptr);
    // A side connection opened within `deadline`, or null.
    static std::unique_ptr<CADODatabase> openSide(const QString& connectionString, Clock::time_point deadline);
    static bool openSideInto(CADODatabase& side, const QString& connectionString, Clock::time_point deadline);
    // With the first connection to a server: its warm side connection.
    static void keepSideConnection(const QString& serverKey, const QString& connectionString,
                                   Clock::time_point connectDeadline);

    void setError(const QString& text)
    {
        m_lastError = text;
        m_lastSqlState.clear();
        m_lastErrorNumber = 0;
        m_lastMessage.clear();
        m_noAnswer = false;
    }
    // True (with the error set) when the call's deadline has passed before
    // anything was sent: nothing reaches the server.
    // `now`: the time read by the caller just before (else read here).
    bool refuseIfTimeIsUp(Clock::time_point deadline, Clock::time_point now = {});
    // True (with the error set, the connection closed) when the link has
    // ended before a COMMIT is sent on it.
    bool linkEndedBeforeCommit();
    void noteStatement() { ++m_statements; }
    // True (with the error set) once the connection is interrupted.
    bool refuseIfInterrupted();

    // Runs a statement: a plain query without parameters, else a prepared
    // one; the rows (when `rows` is given) are read whole.
    bool run(const QString& sql, const SqlParams& params, nomi::platform::mariadb::ResultRows* rows);

    // How a call of the library ended: done; interrupted; no answer from
    // the server (neither to the call nor to its end); ended on the server
    // but its own answer not in time; not ended (no side connection at
    // hand, or its link lost).
    enum class Wait { Done, Interrupted, NoAnswer, EndedLate, NotEnded };
    // Drives one non-blocking call (its start gave `status`) to its end,
    // continuing it with `cont` as the socket gets ready, until `deadline`.
    // A statement of a known session is ended on the server (KILL QUERY
    // over the side connection) EndReserve before the deadline; a call that
    // does not end by the deadline is given up on. Unless Done the
    // connection has been broken off (breakOff); the caller notes it
    // (noteGivenUp).
    // `startedAt`: when the call was started, read by the caller (else the
    // clock is read here), so that a statement reads the clock once before
    // its first wait.
    Wait drive(int status, const std::function<int(int)>& cont, Clock::time_point deadline,
               Clock::time_point startedAt = {});
    // The deadline of a call starting now.
    Clock::time_point callDeadline(Clock::time_point now) const;
    Clock::time_point callDeadline() const { return callDeadline(Clock::now()); }
    // After a call of the library failed: keeps its error; closes the
    // connection when the link is gone. Returns false.
    bool noteLibraryError(unsigned errorNumber, const char* sqlState, const char* message);
    bool noteConnectionError();
    bool noteStatementError(st_mysql_stmt* stmt);
    // After drive gave up: the error and the counts, and the connection
    // closed.
    bool noteGivenUp(Wait how, Clock::time_point started);
    // Runs a call with no rows that needs no parameters (transactions).
    bool simpleQuery(const QByteArray& sql);
    // Sends a plain query and waits for its answer until `deadline` (the
    // rows, if any, are left to be stored); false with the error noted.
    bool sendQuery(const QByteArray& sql, Clock::time_point started, Clock::time_point deadline);
    bool endTransaction(bool commit);
    // Right after the connect: the server's lock waits and the session's
    // identity (see Open). False when the set-up failed for a reason other
    // than what the server lacks.
    bool setUpSession();
    // Breaks the connection off in the middle of a call: the socket is shut
    // so that the library's call ends at once, and the connection closed.
    void breakOff(int status, const std::function<int(int)>& cont);
    // Closes the connection; `abrupt`: its socket shut first.
    void closeNow(bool abrupt);
    // Sees that the connection's timer rings by `limit` (at it, or before:
    // a ring before the limit is only looked at and the timer set again),
    // so that a wait for the server needs no time-out of its own: a wait
    // with a time-out costs the system a timer set and cleared each time,
    // the timer is set once for a whole action. False without a timer.
    bool ringBy(Clock::time_point limit);
    // Shuts the connection's socket, so that the library finds the link
    // gone at its next read or write.
    void shutSocket();

    // The statements prepared on this connection, kept for their next run
    // by their text (the most recently used last), at most
    // kPreparedStatementsKept, each with the columns of its result; emptied
    // when the connection closes. A statement is taken out while it runs
    // and put back only after a run that succeeded, so one that failed is
    // closed and prepared anew. With them the buffers that bind the values
    // of a statement and read its rows, kept from one statement to the
    // next (platform/db/preparedstatements.h).
    std::unique_ptr<nomi::platform::mariadb::StatementKit> m_statementKit;
    // Closes the statements kept (their connection closing or closed).
    void closeKeptStatements();

    st_mysql* m_mysql = nullptr;
    int m_wakeFd = -1;
    // The timer of the waits (see ringBy) and when it rings; max: not set,
    // or its ring taken.
    int m_timerFd = -1;
    Clock::time_point m_timerAt = Clock::time_point::max();
    QString m_connectionString;
    QString m_serverKey;
    QString m_lastError;
    QString m_lastSqlState;
    int m_lastErrorNumber = 0;
    QString m_lastMessage;
    ServerSession m_session;
    long long m_affected = -1;
    unsigned m_failures = 0;
    unsigned m_statements = 0;
    unsigned m_timeouts = 0;
    unsigned m_givenUp = 0;
    bool m_noAnswer = false;
    bool m_endedAtDeadline = false;
    int m_statementTimeout = 0;
    int m_rowLockWait = 0;
    // A side connection: the server's wait_timeout for its session
    // (seconds; 0 when unknown).
    int m_idleLimitSeconds = 0;
    bool m_inTransaction = false;
    bool m_commitOutcomeUnknown = false;
    bool m_statementOutcomeUnknown = false;
    bool m_sideConnection = false;
    // A side connection's connect ends by this time as well.
    Clock::time_point m_connectDeadline{};
    ServerFlavour m_flavour = ServerFlavour::Unknown;
    Clock::time_point m_deadline{};

    // Shared with Interrupt and EndStatementOnServer, which come from
    // other threads: whether the connection is interrupted, and the
    // session to end with the connection string of its server.
    mutable std::mutex m_shared;
    bool m_interrupted = false;
    // The same, read without the lock before each call.
    std::atomic<bool> m_interruptedSeen{false};
    bool m_opening = false;
    ServerSession m_liveSession;
    QString m_liveConnectionString;
    QString m_liveServerKey;
};
