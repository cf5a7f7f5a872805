// The never-used accounts query over 5 000 openings of the temporary class
// (half of them used or refunded), against the opening SELECT alone. Off
// duty the query starts at 1899 and runs up to three statements per account
// on the GUI thread; above ten times the opening SELECT, the per-account
// checks are to be batched.
//
// Needs the private server (NOMI_DB_DSN, ODBCINI as scripts/test sets them);
// works in a database of its own, dropped at the end.

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QString>

#include "bench/benchdb.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"

namespace {

const QString kDatabase = QStringLiteral("nomi_bench_neverused");
constexpr int kOpenings = 5000;

// The tables, created afresh in the benchmark's own database.
const QStringList kTables = {
    QStringLiteral("CREATE TABLE member (memberId INT NOT NULL PRIMARY KEY, serialNum VARCHAR(50), "
                   "name VARCHAR(50), idNumber VARCHAR(50), classId INT)"),
    QStringLiteral("CREATE TABLE cardopen (operationDateTime DATETIME, memberId INT, classId INT, "
                   "operator VARCHAR(30), KEY (memberId), KEY (operationDateTime))"),
    QStringLiteral("CREATE TABLE returned (returnDate DATETIME, memberId INT, classId INT, KEY (memberId))"),
    QStringLiteral("CREATE TABLE consume (memberId INT, checkinTime DATETIME, KEY (memberId), "
                   "KEY (checkinTime))"),
    QStringLiteral("CREATE TABLE activemember (memberId INT, refNo INT, updateTime DATETIME, "
                   "KEY (memberId))"),
};

void fillRows(CADODatabase& db)
{
    // Every fourth refunded, every fourth consumed: half used or refunded.
    for (int i = 1; i <= kOpenings; ++i) {
        db.Execute(QStringLiteral("INSERT INTO member VALUES (?, ?, '临时', '110101199001011234', 2)"),
                   {i, QStringLiteral("T%1").arg(i)});
        db.Execute(QStringLiteral("INSERT INTO cardopen VALUES (NOW() - INTERVAL ? MINUTE, ?, 2, 'demo')"),
                   {i, i});
        if (i % 4 == 1)
            db.Execute(QStringLiteral("INSERT INTO returned VALUES (NOW(), ?, 2)"), {i});
        else if (i % 4 == 2)
            db.Execute(QStringLiteral("INSERT INTO consume VALUES (?, NOW())"), {i});
    }
}

benchdb::Database& setup()
{
    static benchdb::Database s(kDatabase, kTables, fillRows);
    return s;
}

const QDateTime kZeroDate(QDate(1899, 12, 30), QTime(0, 0));

void BM_OpeningSelectAlone(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    const QString sql = QStringLiteral(
        "SELECT cardopen.*, member.classId, member.memberId, member.name, member.serialNum, member.idNumber "
        "FROM cardopen JOIN member ON cardopen.memberId = member.memberId AND cardopen.classId = member.classId "
        "WHERE member.classId IN (?) AND cardopen.operationDateTime BETWEEN ? AND ? "
        "ORDER BY cardopen.operationDateTime DESC");
    for (auto _ : state) {
        int rows = 0;
        nomi::core::dal::readRows(*setup().dal, sql, {2, kZeroDate, QDateTime::currentDateTime().addDays(1)},
                                  [&rows](const CADORecordset&) { ++rows; });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_OpeningSelectAlone)->Unit(benchmark::kMillisecond);

void BM_NeverUsedQuery(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    for (auto _ : state) {
        QList<CCardOpenInfo> rows;
        if (!setup().dal->QueryNeverUsedAccounts(kZeroDate, QDateTime::currentDateTime().addDays(1), {2}, rows)) {
            state.SkipWithError("the accounts could not be read");
            break;
        }
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_NeverUsedQuery)->Unit(benchmark::kMillisecond);

} // namespace
