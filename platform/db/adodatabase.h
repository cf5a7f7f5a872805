#pragma once
// CADODatabase: one connection to an ODBC data source.
//
// A connection is used by one thread at a time (the pool hands it to one
// user until it is released); the underlying ODBC handles may move between
// threads. Statements take their values as bound parameters (SqlParams);
// nothing a user typed is ever pasted into statement text.

#include <QString>

#include <chrono>
#include <optional>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/db/connsocket.h"
#include "platform/db/sqlvalues.h"

class CADORecordset;
namespace nomi::platform {
struct GuardedCall;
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

    // Connects with an ODBC connection string ("DSN=NETBAR;"). An open
    // connection is closed first. `loginTimeoutSeconds` bounds the attempt,
    // the TCP connect and the server's greeting included (0: the driver's
    // default, which may be the system's TCP connect time-out). A server
    // that did not answer in time gives an error that says so.
    //
    // `statementTimeoutSeconds` bounds every later wait of the connection
    // for the server (the driver's read and write time-outs): a statement,
    // a fetch or a transaction's end on a server that stopped answering
    // with its connection still open fails after that long, instead of
    // waiting until the system gives the TCP link up (a quarter of an
    // hour). Such a failure closes the connection (the server may still
    // answer the old statement later) and counts in GetTimeoutCount. 0: no
    // bound of the program's own.
    //
    // With a statement time-out the session is set up, in one statement
    // right after the connect, so that a statement ends, with an answer,
    // before the client gives up on it: its lock waits
    // (innodb_lock_wait_timeout, lock_wait_timeout) end two seconds before
    // the bound (at least after one), failing that statement with 1205, and
    // any statement still running a second before the bound (at three
    // quarters of a bound under four seconds) is ended then: by the server
    // itself where it can (MariaDB's max_statement_time for every
    // statement, 1969; MySQL 5.7.8+'s max_execution_time for a SELECT,
    // 3024), else by the desk (KILL QUERY of the connection's id from a
    // short side connection, 1317; see StatementGuard in the .cpp). The
    // connection stays open after any of these: a slow statement on a live
    // server is that statement's fault, and the statement does not land
    // after the caller was told it failed. On a server that does not
    // answer the side connection either, the client's own bound ends the
    // call (a lost link). What the server lacks is said once in the log
    // (SetNoticeHandler). Every connection also learns its server session
    // (GetServerSession: CONNECTION_ID(), and the server's start from
    // SHOW GLOBAL STATUS LIKE 'Uptime', which every server version gives).
    //
    // A connect that fails keeps the driver's SQLSTATE, number and words of
    // the refusal (GetErrorSqlState, GetErrorNumber, GetErrorReason).
    bool Open(const QString& connectionString, int loginTimeoutSeconds = 10, int statementTimeoutSeconds = 0);
    void Close();

    // A connection made interruptible before it opens learns at Open how
    // to cut its calls (one more round trip): its own socket, and the id
    // the server gave it. Interrupt, from any thread, then ends a call of
    // the connection's user that waits on the server, as a lost link: a
    // long read that nobody waits for any more, on a server that may not
    // answer, ends without waiting its bound. An interrupted connection
    // stays so: it opens no more (an Open that comes after, or is under
    // way, fails) and starts no statement.
    //
    // The socket is the one that appeared during this Open and whose far
    // end is the server's: over TCP the server's address and port (and the
    // client port the server names for the connection), over a Unix socket
    // (SERVER=localhost, SOCKET=...) the server's socket path
    // (platform/db/connsocket.h). Interrupt shuts it down at once. A socket
    // of another connection, of the billing center's or the terminal
    // server's link is never taken for it, also when it shares the local
    // port or the server: when more than one socket fits (another
    // connection to the server was opened at the same moment), the socket
    // is not known. The socket is shut only while the server sends nothing
    // on it: the driver crashes on a link cut in the middle of a result's
    // columns. Where the socket is not known or the server is answering,
    // Interrupt asks the server instead to end the statement by the
    // connection's id, over a short connection of its own (a few seconds at
    // most: kSideConnectSeconds to connect and kSideStatementSeconds for
    // the answer). A server that does not answer that either leaves the
    // call as it is.
    //
    // True when the call was cut (the socket shut down, or the server ended
    // the statement); false when it could not be (not interruptible, not
    // open, or neither the socket known nor the server answering).
    void SetInterruptible(bool interruptible) { m_interruptible = interruptible; }
    bool Interrupt();
    // From any thread: asks the server, over a short side connection, to
    // end the statement this connection runs now (KILL QUERY of its id,
    // checked against the server's start). The call then fails with the
    // server's answer and the connection stays open. False when the
    // connection's id is not known or the server did not answer.
    bool EndStatementOnServer();
    static constexpr int kSideConnectSeconds = 2;
    static constexpr int kSideStatementSeconds = 2;

    // The kind of server at the other end: MariaDB where the driver says so
    // (from the server's greeting, no round trip), else learnt from what
    // the session set-up finds the server takes (max_statement_time:
    // MariaDB; max_execution_time: MySQL 5.7.8+); Unknown when neither.
    enum class ServerFlavour { Unknown, MariaDB, MySQL };
    ServerFlavour GetServerFlavour() const { return m_flavour; }
    // Tests: connections opened after the call take their server for the
    // one given (Unknown: as the server says), so that the MySQL path runs
    // against a MariaDB server.
    static void SetServerFlavourOverride(ServerFlavour flavour);
    // True when the server itself ends every statement of this connection
    // at its limit (MariaDB's max_statement_time); false where the desk
    // ends some itself (see Open).
    bool ServerEndsEveryStatement() const { return m_serverLimit == ServerLimit::Every; }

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
    // The same over a short side connection of its own to the server of
    // `connectionString` (kSideConnectSeconds to connect and
    // kSideStatementSeconds for the answer); Failed when it cannot be made.
    static EndOutcome EndFromSideConnection(const QString& connectionString, const ServerSession& session,
                                            bool statementOnly);

    // How many connects (Open calls that reached the driver) the calling
    // thread has started so far: lets a caller that must never wait on a
    // connect check that it did not.
    static unsigned ConnectAttemptsOfThisThread();

    // True while connected. A statement that fails because the link to the
    // server is gone closes the connection, so this then turns false.
    bool IsOpen() const { return m_dbc != nullptr; }

    // Runs a statement that returns no rows. True when it ran.
    bool Execute(const QString& sql, const SqlParams& params = {});

    // Transactions. BeginTrans turns auto-commit off until CommitTrans or
    // RollbackTrans ends the transaction (both turn it back on). A lost
    // connection ends it too: the server rolls back what was not committed.
    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    bool InTransaction() const { return m_inTransaction; }

    // Rows changed by the last successful Execute (-1 when unknown).
    long long GetRecordsAffected() const { return m_affected; }

    // Text of the last error of this connection or of a record set on it.
    QString GetErrorDescription() const { return m_lastError; }
    // SQLSTATE and the server's error number of that error (the first
    // diagnostic record); empty and 0 for an error found before anything
    // reached the server (a closed connection, a value that cannot be
    // bound).
    QString GetErrorSqlState() const { return m_lastSqlState; }
    int GetErrorNumber() const { return m_lastErrorNumber; }
    // "[number] words" of that error as the server (or the driver) gave it,
    // without the driver's tags ("[1045] Access denied for user ..."); the
    // whole description when it has no number.
    QString GetErrorReason() const;

    ServerSession GetServerSession() const { return m_session; }

    // The deadline of the action the connection is used for now (the
    // pool's user sets it when it hands the connection out; the default
    // time point: none). A statement started while less than the statement
    // time-out is left of it gets what is left, at least kMinStatementSeconds:
    // for a change, the server's limits of that statement (its lock waits
    // and its running time, see Open) shrink to it, as one SET STATEMENT ...
    // FOR prefix on a server that takes one (MariaDB 10.1.2 and later); a
    // SELECT is ended there by the desk (the driver cannot read rows behind
    // that prefix); elsewhere the session's own limits stand. Cleared by the
    // pool at the release.
    void SetStatementDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
    static constexpr int kMinStatementSeconds = 1;

    // How many calls to the server failed on this connection since it was
    // made (statements, reads, transaction ends; not values refused before
    // sending). The pool compares it to learn whether a user met an error.
    unsigned GetFailureCount() const { return m_failures; }
    // How many calls failed on this connection because the server did not
    // answer within the statement time-out (each also closed it).
    unsigned GetTimeoutCount() const { return m_timeouts; }
    int GetStatementTimeout() const { return m_statementTimeout; }
    // How many statements ran on this connection since it was made
    // (Execute and the queries of record sets; not transaction ends).
    unsigned GetStatementCount() const { return m_statements; }

    const QString& GetConnectionString() const { return m_connectionString; }

    // The ODBC connection handle (SQLHDBC), null when closed. For code that
    // must talk to the driver directly.
    void* GetNativeHandle() const { return m_dbc; }

private:
    friend class CADORecordset;
    void setError(const QString& text)
    {
        m_lastError = text;
        m_lastSqlState.clear();
        m_lastErrorNumber = 0;
        m_lastMessage.clear();
    }
    void noteStatement() { ++m_statements; }
    // Called right before a call that waits for the server: a failure that
    // comes after the statement time-out counts as a time-out. A statement
    // (`sql`) that the server does not end at its limit by itself, or a
    // SELECT started late in its action (which takes no shortened limits
    // from the server), is watched (see StatementGuard), until callReturned.
    void startCall(const QString* sql = nullptr);
    // True (with the error set) once the connection is interrupted: no
    // statement starts on it any more.
    bool refuseIfInterrupted();
    // The call returned (`answered`: with the link still there, in which
    // case an end of the statement under way is waited for, so that it
    // cannot reach the next one).
    void callReturned(bool answered);
    QString m_serverVersion;
    // Called after a failed call on a handle of this connection: keeps the
    // error text; true when the link to the server is gone, in which case
    // the caller frees its statement and then calls Close.
    bool noteFailure(short handleType, void* handle, const QString& context);

    void* m_dbc = nullptr;
    QString m_connectionString;
    QString m_lastError;
    QString m_lastSqlState;
    int m_lastErrorNumber = 0;
    QString m_lastMessage;
    ServerSession m_session;
    long long m_affected = -1;
    unsigned m_failures = 0;
    unsigned m_statements = 0;
    unsigned m_timeouts = 0;
    int m_statementTimeout = 0;
    long long m_callStartedNs = 0;
    bool m_inTransaction = false;
    bool m_interruptible = false;
    // The connection's socket while it is open and known (-1 otherwise),
    // with what was open on it when it was found, and the server's id of
    // the connection (0: not known) with the connection string to reach
    // the server by; guarded, as Interrupt comes from another thread.
    std::mutex m_socketMutex;
    int m_socket = -1;
    nomi::platform::OpenSocket m_socketIdentity;
    unsigned long long m_connectionId = 0;
    long long m_connectionServerStart = 0;
    QString m_sideConnectionString;
    bool m_interrupted = false;
    ServerFlavour m_flavour = ServerFlavour::Unknown;
    // Which statements the server ends itself at the session's limit.
    enum class ServerLimit { None, Reads, Every };
    ServerLimit m_serverLimit = ServerLimit::None;
    // When a statement is ended by the desk (see Open), after the call
    // started; 0: the desk does not end statements of this connection (no
    // bound, the session unknown, or a side connection of the kit).
    long long m_ownEndAfterNs = 0;
    bool m_sideConnection = false;
    std::shared_ptr<nomi::platform::GuardedCall> m_guarded;

    // The text of a statement as sent: UTF-8, behind the limits of what is
    // left of the deadline (SetStatementDeadline).
    QByteArray statementText(const QString& sql);
    // What is left of the action's deadline, for a statement started late
    // in it (less than the statement time-out left); none otherwise.
    std::optional<double> lateSecondsLeft(std::chrono::steady_clock::time_point now) const;
    // Whether the server takes SET STATEMENT ... FOR (from the driver's
    // version of it, learnt once per connection).
    bool takesStatementLimits();
    std::chrono::steady_clock::time_point m_deadline{};
    int m_statementLimits = -1; // -1 not known yet, 0 no, 1 yes

    bool endTransaction(bool commit);
    // Right after the connect: the server's own bounds and the session's
    // identity (see Open). False when the link went meanwhile.
    bool setUpSession(int statementTimeoutSeconds);
    // Finds the socket of this connection among the sockets that appeared
    // during its connect, and the server's id of it (see SetInterruptible).
    void learnSocket(const std::vector<nomi::platform::OpenSocket>& appeared);
};
