#pragma once
// Test helpers: a database of the test's own on the private server, with
// the café's base tables loaded, dropped again at the end.

#include <QString>
#include <QStringList>

#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "platform/db/adodatabase.h"
#include "platform/db/sqlvalues.h"

namespace dbtest {

// The data source the tests use (NOMI_DB_DSN), empty when not set. Its
// user has rights on the café's database only, as a café's desk has.
QString dataSource();
// The same server as root over its socket (NOMI_DB_SOCKET), for what needs
// global rights: creating databases, granting, ending others' sessions.
QString rootConnectionString();

// The base tables of data/schema.
QStringList baseSchemaStatements();

class ScratchDatabase {
public:
    // Creates (anew) the database `name` on the data source; with
    // `baseTables` loads data/schema into it.
    ScratchDatabase(const QString& name, bool baseTables);
    ~ScratchDatabase();

    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    const QString& name() const { return m_name; }

    // Connection string that opens this database.
    QString connectionString() const;

    // A connection of the test's own, for setting up and checking rows.
    CADODatabase& admin() { return m_admin; }

    // Runs a statement on the admin connection; empty text on success,
    // else the error.
    QString exec(const QString& sql, const SqlParams& params = {});
    // First column of the first row as text ("<null>" for NULL, "<none>"
    // without rows, "<error: ...>" when the query fails).
    QString scalar(const QString& sql, const SqlParams& params = {});

private:
    QString m_name;
    CADODatabase m_admin;
    bool m_ok = false;
    QString m_error;
};

// Captures the database code's log lines as "<option>|<text>" while it
// lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    QStringList lines();

private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// Looks at the condition every 50 ms until it holds or the limit passes:
// for what a worker of the program does in its own time.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

}  // namespace dbtest

// A database test that cannot run here (no data source, no driver, no
// throw-away server): skipped when a test program is run by hand, but a
// failure under scripts/test, which sets NOMI_REQUIRE_DATABASE_TESTS: a run
// that was to check the database must not pass without having checked it.
#define SKIP_OR_FAIL_DATABASE_TEST(reason)                                                  \
    do {                                                                                    \
        if (!qEnvironmentVariableIsEmpty("NOMI_REQUIRE_DATABASE_TESTS"))                    \
            GTEST_FAIL() << (reason) << " (scripts/test requires the database tests to run)"; \
        else                                                                                \
            GTEST_SKIP() << (reason);                                                       \
    } while (0)

#define REQUIRE_DATABASE()                                                                  \
    do {                                                                                    \
        if (dbtest::dataSource().isEmpty())                                                 \
            SKIP_OR_FAIL_DATABASE_TEST("NOMI_DB_DSN is not set (run through scripts/test)"); \
    } while (0)

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
