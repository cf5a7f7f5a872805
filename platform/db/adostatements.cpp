// CADODatabase: running a statement and reading its rows (the rest of the
// connection is in adodatabase.cpp).

#include "platform/db/adodatabase.h"

#include "platform/db/mariadbsupport.h"
#include "platform/db/preparedstatements.h"

#include <mysql.h>

#include <utility>

using namespace nomi::platform;
using Clock = std::chrono::steady_clock;

namespace {

// Holds a prepared statement while it runs: closed at the end of its use
// unless it was kept (a statement whose connection went is only freed).
struct HeldStatement {
    mariadb::PreparedStatement statement;
    ~HeldStatement()
    {
        if (statement.stmt)
            mysql_stmt_close(statement.stmt);
    }
};

struct ResultFreer {
    MYSQL_RES* result = nullptr;
    ~ResultFreer()
    {
        if (result)
            mysql_free_result(result);
    }
};

}  // namespace

bool CADODatabase::run(const QString& sql, const SqlParams& params, mariadb::ResultRows* rows)
{
    m_affected = -1;
    m_statementOutcomeUnknown = false;
    // The statement was handed to the server and no answer came (the
    // deadline, an interruption, the link lost while the answer was
    // awaited, the session killed): outside a transaction a write may have
    // been carried out. A statement that could not be sent (the server
    // gone away before it, 2006) was not. Inside a transaction nothing is
    // stored before its COMMIT: a link lost there (which closes the
    // connection, and with it the transaction, before this is told) is a
    // plain failure, so whether the statement ran in one is taken before
    // it is sent.
    const bool inTransaction = m_inTransaction;
    const auto sentWithoutAnswer = [this, inTransaction](bool givenUp) {
        const int n = m_lastErrorNumber;
        const bool answerLost = n == 2013 || n == 2055 || n == 5013 || n == 1927;
        m_statementOutcomeUnknown = !inTransaction && (givenUp || answerLost);
        return false;
    };
    if (!m_mysql) {
        setError(QStringLiteral("The connection is not open."));
        return false;
    }
    if (refuseIfInterrupted())
        return false;
    const Clock::time_point started = Clock::now();
    const Clock::time_point deadline = callDeadline(started);
    if (refuseIfTimeIsUp(deadline, started))
        return false;
    if (params.isEmpty()) {
        // No values: a plain query, one round trip.
        if (!sendQuery(sql.toUtf8(), started, deadline))
            return sentWithoutAnswer(false);
        if (mysql_field_count(m_mysql) > 0) {
            ResultFreer result;
            const Wait wait = drive(mysql_store_result_start(&result.result, m_mysql),
                         [this, &result](int ready) { return mysql_store_result_cont(&result.result, m_mysql, ready); },
                         deadline);
            if (wait != Wait::Done)
                return noteGivenUp(wait, started);
            if (!result.result)
                return noteConnectionError();
            if (rows) {
                const unsigned count = mysql_num_fields(result.result);
                rows->columns = mariadb::columnsOf(mysql_fetch_fields(result.result), count);
                const std::vector<mariadb::ResultColumn>& columns = rows->columns->columns;
                rows->cells.reserve(size_t(mysql_num_rows(result.result)) * count);
                while (MYSQL_ROW row = mysql_fetch_row(result.result)) {
                    const unsigned long* lengths = mysql_fetch_lengths(result.result);
                    for (unsigned i = 0; i < count; ++i)
                        mariadb::addTextProtocolCell(*rows, columns[i], row[i], lengths[i]);
                    ++rows->rows;
                }
            }
        } else {
            m_affected = static_cast<long long>(mysql_affected_rows(m_mysql));
        }
    } else {
        mariadb::ParameterBinding& binding = m_statementKit->binding;
        QString bindError;
        if (!binding.prepare(params, &bindError)) {
            setError(bindError);
            return false;
        }
        // The statement as prepared by an earlier run on this connection,
        // else prepared now; held (and closed unless kept) until the run
        // succeeded.
        HeldStatement held{m_statementKit->take(sql)};
        mariadb::PreparedStatement& prepared = held.statement;
        const bool kept = prepared.stmt != nullptr;
        int rc = 0;
        Wait wait = Wait::Done;
        if (!prepared.stmt) {
            prepared.text = sql;
            prepared.stmt = mysql_stmt_init(m_mysql);
            MYSQL_STMT* fresh = prepared.stmt;
            if (!fresh)
                return noteConnectionError();
            const my_bool maxLength = 1;
            mysql_stmt_attr_set(fresh, STMT_ATTR_UPDATE_MAX_LENGTH, &maxLength);
            const QByteArray text = sql.toUtf8();
            wait = drive(mysql_stmt_prepare_start(&rc, fresh, text.constData(), static_cast<unsigned long>(text.size())),
                         [fresh, &rc](int ready) { return mysql_stmt_prepare_cont(&rc, fresh, ready); }, deadline);
            if (wait != Wait::Done)
                return noteGivenUp(wait, started);
            if (rc != 0)
                return noteStatementError(fresh);
        }
        MYSQL_STMT* stmt = prepared.stmt;
        if (mysql_stmt_param_count(stmt) != static_cast<unsigned long>(params.size())) {
            setError(QStringLiteral("The statement takes %1 values; %2 were given.")
                         .arg(mysql_stmt_param_count(stmt))
                         .arg(params.size()));
            return false;
        }
        if (mysql_stmt_bind_param(stmt, binding.binds()))
            return noteStatementError(stmt);
        const unsigned failures = m_failures;
        // A kept statement whose result's columns changed since its
        // prepare (the table altered) is refused by the library as it
        // stores or binds the rows: read once more, prepared anew (the
        // stale one closed first). Only a read has rows to store.
        auto readAgain = [&] {
            const unsigned number = unsigned(m_lastErrorNumber);
            if (!kept || !m_mysql || mysql_stmt_field_count(stmt) == 0 || number < 2000 || number >= 3000)
                return false;
            m_failures = failures;
            mysql_stmt_close(std::exchange(prepared.stmt, nullptr));
            if (rows)
                *rows = {};
            return run(sql, params, rows);
        };
        // The prepare may have used the last of the time: then the
        // statement is not run at all. (A statement kept from before was
        // sent nothing yet: the time read at the start still stands.)
        if (!kept && refuseIfTimeIsUp(deadline))
            return false;
        wait = drive(mysql_stmt_execute_start(&rc, stmt),
                     [stmt, &rc](int ready) { return mysql_stmt_execute_cont(&rc, stmt, ready); }, deadline,
                     kept ? started : Clock::time_point{});
        if (wait != Wait::Done) {
            noteGivenUp(wait, started);
            return sentWithoutAnswer(true);
        }
        if (rc != 0) {
            noteStatementError(stmt);
            sentWithoutAnswer(false);
            return readAgain();
        }
        if (mysql_stmt_field_count(stmt) > 0) {
            wait = drive(mysql_stmt_store_result_start(&rc, stmt),
                         [stmt, &rc](int ready) { return mysql_stmt_store_result_cont(&rc, stmt, ready); }, deadline);
            if (wait != Wait::Done)
                return noteGivenUp(wait, started);
            if (rc != 0) {
                noteStatementError(stmt);
                return readAgain();
            }
            if (rows) {
                ResultFreer meta{mysql_stmt_result_metadata(stmt)};
                if (!meta.result) {
                    noteStatementError(stmt);
                    return readAgain();
                }
                const unsigned count = mysql_num_fields(meta.result);
                const MYSQL_FIELD* fields = mysql_fetch_fields(meta.result);
                // The columns of the statement's last result while the
                // server describes them alike.
                rows->columns = prepared.columns.columnsOf(fields, count);
                if (!m_statementKit->rowReader.read(stmt, fields, rows)) {
                    noteStatementError(stmt);
                    return readAgain();
                }
            }
            mysql_stmt_free_result(stmt);
        } else {
            m_affected = static_cast<long long>(mysql_stmt_affected_rows(stmt));
        }
        if (m_mysql)
            m_statementKit->keep(std::exchange(prepared, {}), kPreparedStatementsKept);
    }
    ++m_statements;
    m_lastError.clear();
    m_noAnswer = false;
    return true;
}

bool CADODatabase::Execute(const QString& sql, const SqlParams& params)
{
    return run(sql, params, nullptr);
}
