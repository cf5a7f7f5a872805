// The database kit's overhead: a systemconfig read and a one-row member read
// through CADORecordset, against the same query through the bare ODBC API on
// the same connection. Target: the kit within 20% of the bare API.
//
// Needs the private server (NOMI_DB_DSN, ODBCINI as scripts/test sets them);
// works in a database of its own, dropped at the end.

#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/db/dalsupport.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"

namespace {

const QString kDatabase = QStringLiteral("nomi_bench_db");

struct Setup {
    CADODatabase db;
    bool ok = false;

    Setup()
    {
        const QString dsn = qEnvironmentVariable("NOMI_DB_DSN");
        if (dsn.isEmpty() || !db.Open(QStringLiteral("DSN=%1;").arg(dsn)))
            return;
        const QString statements[] = {
            QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kDatabase),
            QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4").arg(kDatabase),
            QStringLiteral("USE %1").arg(kDatabase),
            QStringLiteral("CREATE TABLE systemconfig (keyId INT NOT NULL PRIMARY KEY, keyType VARCHAR(50), "
                           "keyName VARCHAR(100), keyString VARCHAR(100) NOT NULL, keyValue1 INT, keyValue2 INT, "
                           "keyValue3 VARCHAR(500), description VARCHAR(250), KEY (keyString))"),
            QStringLiteral("CREATE TABLE member (memberId INT NOT NULL PRIMARY KEY, netBarId INT, accountNetBarId INT, "
                           "serialNum VARCHAR(50), name VARCHAR(100), membername VARCHAR(50), sex INT, idType INT, "
                           "idNumber VARCHAR(50), classId INT, cardId INT, deposit INT, costExpense INT, "
                           "available INT, isMember INT, allowReturn INT, disallowLogout INT, operator VARCHAR(30), "
                           "CashRegisterID INT, operationDateTime DATETIME, startTime DATETIME, expireTime DATETIME)"),
        };
        for (const QString& sql : statements) {
            if (!db.Execute(sql))
                return;
        }
        for (int i = 1; i <= 200; ++i) {
            db.Execute(QStringLiteral("INSERT INTO systemconfig VALUES (?, 'net', ?, ?, ?, 2, '网吧设置值', 'd')"),
                       {i, QStringLiteral("key%1").arg(i), QStringLiteral("key%1").arg(i), i});
            db.Execute(QStringLiteral("INSERT INTO member VALUES (?, 1001, 1001, ?, '张三', '张三', 0, 12, "
                                      "'110101199001011234', 1, 0, 1000, 500, 0, 1, 1, 0, 'boss', 1, now(), "
                                      "now(), '3000-01-01 00:00:00')"),
                       {i, QStringLiteral("0000%1").arg(i)});
        }
        ok = true;
    }
    ~Setup()
    {
        if (ok)
            db.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kDatabase));
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

const QString kConfigQuery = QStringLiteral("select * from systemconfig where KeyString = ?");
const QString kMemberQuery = QStringLiteral("select * from member where memberId = ?");

// The same work through the bare ODBC API: bind the value, run, fetch the
// row and read each column (as text, or as an integer where the kit's
// caller reads an integer).
bool bareQuery(SQLHDBC dbc, const QString& sql, const QString* textParam, SQLBIGINT intParam, int intColumns[],
               int intColumnCount)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return false;
    SQLLEN indicator = 0;
    if (textParam) {
        indicator = SQLLEN(textParam->size() * 2);
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, SQLULEN(textParam->size()), 0,
                         const_cast<ushort*>(textParam->utf16()), indicator, &indicator);
    } else {
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &intParam, 0, &indicator);
    }
    bool ok = SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(sql.utf16())),
                                           SQLINTEGER(sql.size())));
    if (ok) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                bool asInt = false;
                for (int i = 0; i < intColumnCount; ++i)
                    asInt = asInt || intColumns[i] == c;
                SQLLEN len = 0;
                if (asInt) {
                    SQLINTEGER v = 0;
                    SQLGetData(stmt, SQLUSMALLINT(c), SQL_C_SLONG, &v, 0, &len);
                    benchmark::DoNotOptimize(v);
                } else {
                    SQLWCHAR buffer[256];
                    SQLGetData(stmt, SQLUSMALLINT(c), SQL_C_WCHAR, buffer, sizeof(buffer), &len);
                    QString text = len > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), len / 2)
                                           : QString();
                    benchmark::DoNotOptimize(text);
                }
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return ok;
}

void BM_SystemConfigRead_Kit(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        CADORecordset rs(&setup().db);
        rs.Open(kConfigQuery, {QStringLiteral("key%1").arg(n++ % 200 + 1)});
        CSystemConfigItem item;
        nomi::core::dal::readSystemConfigRow(rs, item);
        benchmark::DoNotOptimize(item);
    }
}

void BM_SystemConfigRead_BareOdbc(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    auto dbc = static_cast<SQLHDBC>(setup().db.GetNativeHandle());
    int intColumns[] = {1, 5, 6};
    int n = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("key%1").arg(n++ % 200 + 1);
        bareQuery(dbc, kConfigQuery, &key, 0, intColumns, 3);
    }
}

void BM_MemberRead_Kit(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    int n = 0;
    const char* textColumns[] = {"serialNum", "name", "membername", "idNumber", "operator", "operationDateTime",
                                 "startTime", "expireTime"};
    const char* intColumns[] = {"memberId", "netBarId", "accountNetBarId", "sex", "idType", "classId", "cardId",
                                "deposit", "costExpense", "available", "isMember", "allowReturn", "disallowLogout",
                                "CashRegisterID"};
    for (auto _ : state) {
        CADORecordset rs(&setup().db);
        rs.Open(kMemberQuery, {n++ % 200 + 1});
        for (const char* c : textColumns) {
            QString v;
            rs.GetFieldValue(c, v);
            benchmark::DoNotOptimize(v);
        }
        for (const char* c : intColumns) {
            int v = 0;
            rs.GetFieldValue(c, v);
            benchmark::DoNotOptimize(v);
        }
    }
}

void BM_MemberRead_BareOdbc(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    auto dbc = static_cast<SQLHDBC>(setup().db.GetNativeHandle());
    int intColumns[] = {1, 2, 3, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19};
    int n = 0;
    for (auto _ : state)
        bareQuery(dbc, kMemberQuery, nullptr, n++ % 200 + 1, intColumns, 14);
}

// For reference: a whole CNomiDAL::GetSystemConfig, which also takes a
// pooled connection and probes it.
void BM_SystemConfigRead_NomiDAL(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    static CNomiDAL dal(QStringLiteral("DSN=%1;DATABASE=%2;").arg(qEnvironmentVariable("NOMI_DB_DSN"), kDatabase));
    int n = 0;
    for (auto _ : state) {
        CSystemConfigItem item;
        item.SetKeyString(QStringLiteral("key%1").arg(n++ % 200 + 1));
        benchmark::DoNotOptimize(dal.GetSystemConfig(item));
    }
}

BENCHMARK(BM_SystemConfigRead_Kit);
BENCHMARK(BM_SystemConfigRead_BareOdbc);
BENCHMARK(BM_MemberRead_Kit);
BENCHMARK(BM_MemberRead_BareOdbc);
BENCHMARK(BM_SystemConfigRead_NomiDAL);

}  // namespace
