// The database kit's overhead against MariaDB's client library used bare
// (prepared statements written plainly) doing the same work on the same
// server and connection, each pair run alternately in one benchmark (the
// counter x_bare is kit time / bare time):
//   - a systemconfig read and a one-row member read through CADORecordset
//     on a held connection; target: under 10 % above the bare library;
//   - the same config read through CNomiDAL (pooled connection included);
//   - a goods sale of 50 lines (the read of its once-only key, whether the
//     voucher is stored already; the voucher row; per line the detail row
//     and the store's stock update) in one transaction on a pooled
//     connection of CNomiDAL, with the DAL's row writers; target: within
//     1.1x of the same statements, in the same order, in one bare
//     transaction. For reference also the sale as 51 separate DAL calls,
//     each on its own connection take and autocommitted.
//
// Needs the private server (NOMI_DB_DSN, ODBCINI as scripts/test sets them);
// works in a database of its own, dropped at the end.

#include <benchmark/benchmark.h>

#include <mysql.h>

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>
#include <vector>
#include <memory>

#include "bench/benchdb.h"
#include "core/db/dalsupport.h"
#include "core/db/goodsrecords.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "platform/db/adorecordset.h"

namespace {

const QString kDatabase = QStringLiteral("nomi_bench_db");

constexpr int kSaleLines = 50;
constexpr int kStore = 1;

// The tables, created afresh in the benchmark's own database.
const QStringList kTables = {
    QStringLiteral("CREATE TABLE systemconfig (keyId INT NOT NULL PRIMARY KEY, keyType VARCHAR(50), "
                   "keyName VARCHAR(100), keyString VARCHAR(100) NOT NULL, keyValue1 INT, keyValue2 INT, "
                   "keyValue3 VARCHAR(500), description VARCHAR(250), KEY (keyString))"),
    QStringLiteral("CREATE TABLE storetotal (storeId INT NOT NULL, commodityCode VARCHAR(16) NOT NULL, "
                   "remainQuantity INT DEFAULT 0, accountYear CHAR(4), accountMonth CHAR(2), "
                   "netBarId INT DEFAULT 0, PRIMARY KEY (storeId, commodityCode))"),
    QStringLiteral("CREATE TABLE retailvoucher (voucherNo VARCHAR(20) NOT NULL PRIMARY KEY, "
                   "oldVoucherNo VARCHAR(20), netBarId INT DEFAULT 0, storeId INT DEFAULT 0, refNo INT "
                   "DEFAULT 0, serialNo INT DEFAULT 0, payType INT DEFAULT 0, retailType INT DEFAULT 0, "
                   "memberId INT DEFAULT 0, week INT DEFAULT 0, classId INT DEFAULT 0, userId VARCHAR(30), "
                   "voucherTime DATETIME, description VARCHAR(200), cashRegisterID INT DEFAULT 0, "
                   "point INT DEFAULT 0, accountYear CHAR(4), accountMonth CHAR(2), voucherStatus "
                   "VARCHAR(10), KEY (voucherTime))"),
    QStringLiteral("CREATE TABLE retaildetail (voucherNo VARCHAR(20) NOT NULL, commodityCode VARCHAR(16) "
                   "NOT NULL, quantity INT DEFAULT 0, price INT DEFAULT 0, amount INT DEFAULT 0, cost INT "
                   "DEFAULT 0, Point INT DEFAULT 0, returnQuantity INT DEFAULT 0, KEY (voucherNo), "
                   "KEY (commodityCode))"),
    QStringLiteral("CREATE TABLE member (memberId INT NOT NULL PRIMARY KEY, netBarId INT, accountNetBarId INT, "
                   "serialNum VARCHAR(50), name VARCHAR(100), membername VARCHAR(50), sex INT, idType INT, "
                   "idNumber VARCHAR(50), classId INT, cardId INT, deposit INT, costExpense INT, "
                   "available INT, isMember INT, allowReturn INT, disallowLogout INT, operator VARCHAR(30), "
                   "CashRegisterID INT, operationDateTime DATETIME, startTime DATETIME, expireTime DATETIME)"),
};

void fillRows(CADODatabase& db)
{
    for (int i = 1; i <= 200; ++i) {
        db.Execute(QStringLiteral("INSERT INTO systemconfig VALUES (?, 'net', ?, ?, ?, 2, '网吧设置值', 'd')"),
                   {i, QStringLiteral("key%1").arg(i), QStringLiteral("key%1").arg(i), i});
        db.Execute(QStringLiteral("INSERT INTO member VALUES (?, 1001, 1001, ?, '张三', '张三', 0, 12, "
                                  "'110101199001011234', 1, 0, 1000, 500, 0, 1, 1, 0, 'boss', 1, now(), "
                                  "now(), '3000-01-01 00:00:00')"),
                   {i, QStringLiteral("0000%1").arg(i)});
    }
    for (int i = 1; i <= kSaleLines; ++i)
        db.Execute(QStringLiteral("INSERT INTO storetotal (storeId, commodityCode, remainQuantity) VALUES (?, ?, ?)"),
                   {kStore, QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')), 1000000});
}

// The DAL has one connection: its statements all run on one server session.
benchdb::Database& setup()
{
    static benchdb::Database s(kDatabase, kTables, fillRows, 1);
    return s;
}

const QString kConfigQuery = QStringLiteral("select * from systemconfig where KeyString = ?");
const QString kMemberQuery = QStringLiteral("select * from member where memberId = ?");

// One bound value of a bare statement: an integer or UTF-8 text (as the
// kit binds them).
struct BareValue {
    bool text = false;
    long long number = 0;
    QByteArray bytes;
    unsigned long length = 0;
};

// The connection's prepared statement for `sql`, prepared at its first use
// and kept, as a program using the library well keeps them (the kit keeps
// its own the same way); null when it cannot be prepared.
MYSQL_STMT* barePrepared(MYSQL* mysql, const QString& sql)
{
    static std::map<std::pair<MYSQL*, QString>, MYSQL_STMT*> prepared;
    MYSQL_STMT*& stmt = prepared[{mysql, sql}];
    if (stmt)
        return stmt;
    stmt = mysql_stmt_init(mysql);
    const QByteArray text = sql.toUtf8();
    if (stmt && mysql_stmt_prepare(stmt, text.constData(), text.size()) != 0) {
        mysql_stmt_close(stmt);
        stmt = nullptr;
    }
    return stmt;
}

// Runs the connection's prepared statement with its values bound; the
// statement stays open for its rows (the caller frees them).
MYSQL_STMT* bareRun(MYSQL* mysql, const QString& sql, std::vector<BareValue>& values)
{
    MYSQL_STMT* stmt = barePrepared(mysql, sql);
    if (!stmt)
        return nullptr;
    std::vector<MYSQL_BIND> binds(values.size(), MYSQL_BIND{});
    for (size_t i = 0; i < values.size(); ++i) {
        BareValue& v = values[i];
        if (v.text) {
            v.length = static_cast<unsigned long>(v.bytes.size());
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].buffer = v.bytes.data();
            binds[i].buffer_length = v.length;
            binds[i].length = &v.length;
        } else {
            binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
            binds[i].buffer = &v.number;
        }
    }
    if (mysql_stmt_bind_param(stmt, binds.data()) != 0 || mysql_stmt_execute(stmt) != 0)
        return nullptr;
    return stmt;
}

BareValue bareText(const QString& text)
{
    BareValue v;
    v.text = true;
    v.bytes = text.toUtf8();
    return v;
}

BareValue bareInt(long long number)
{
    BareValue v;
    v.number = number;
    return v;
}

// The same work through the bare library: bind the value, run, store and
// fetch the row and read each column (as text, or as an integer where the
// kit's caller reads an integer).
bool bareQuery(MYSQL* mysql, const QString& sql, const QString* textParam, long long intParam, int intColumns[],
               int intColumnCount)
{
    std::vector<BareValue> values{textParam ? bareText(*textParam) : bareInt(intParam)};
    MYSQL_STMT* stmt = bareRun(mysql, sql, values);
    if (!stmt)
        return false;
    bool ok = mysql_stmt_store_result(stmt) == 0;
    MYSQL_RES* meta = ok ? mysql_stmt_result_metadata(stmt) : nullptr;
    if (meta) {
        const unsigned columns = mysql_num_fields(meta);
        std::vector<MYSQL_BIND> binds(columns, MYSQL_BIND{});
        std::vector<long long> numbers(columns);
        std::vector<QByteArray> texts(columns);
        std::vector<unsigned long> lengths(columns);
        std::vector<my_bool> nulls(columns);
        for (unsigned c = 0; c < columns; ++c) {
            bool asInt = false;
            for (int i = 0; i < intColumnCount; ++i)
                asInt = asInt || intColumns[i] == int(c + 1);
            if (asInt) {
                binds[c].buffer_type = MYSQL_TYPE_LONGLONG;
                binds[c].buffer = &numbers[c];
            } else {
                texts[c].resize(256);
                binds[c].buffer_type = MYSQL_TYPE_STRING;
                binds[c].buffer = texts[c].data();
                binds[c].buffer_length = 256;
            }
            binds[c].length = &lengths[c];
            binds[c].is_null = &nulls[c];
        }
        ok = mysql_stmt_bind_result(stmt, binds.data()) == 0;
        while (ok) {
            const int rc = mysql_stmt_fetch(stmt);
            if (rc == MYSQL_NO_DATA)
                break;
            for (unsigned c = 0; c < columns; ++c) {
                if (binds[c].buffer_type == MYSQL_TYPE_LONGLONG) {
                    benchmark::DoNotOptimize(numbers[c]);
                } else {
                    QString text = nulls[c] ? QString() : QString::fromUtf8(texts[c].constData(), qsizetype(qMin(lengths[c], 256UL)));
                    benchmark::DoNotOptimize(text);
                }
            }
        }
        mysql_free_result(meta);
    }
    mysql_stmt_free_result(stmt);
    return ok;
}

// This thread's processor time (user and system) in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs kit() and bare() alternately, each timed on its own, and reports
// the mean time of each and their ratio (x_bare), and the processor time
// of each (kit_cpu_us, bare_cpu_us: this thread's, the server's not
// counted; read outside the timed spans).
template <typename Kit, typename Bare>
void compareAlternately(benchmark::State& state, Kit kit, Bare bare)
{
    if (!setup().ok) {
        state.SkipWithError("database not available (NOMI_DB_DSN)");
        return;
    }
    QElapsedTimer timer;
    qint64 kitNs = 0;
    qint64 bareNs = 0;
    qint64 kitCpuNs = 0;
    qint64 bareCpuNs = 0;
    for (auto _ : state) {
        qint64 cpu = threadCpuNs();
        timer.start();
        if (!kit()) {
            state.SkipWithError("the kit's work failed");
            return;
        }
        kitNs += timer.nsecsElapsed();
        qint64 cpuAfter = threadCpuNs();
        kitCpuNs += cpuAfter - cpu;
        cpu = cpuAfter;
        timer.start();
        if (!bare()) {
            state.SkipWithError("the bare work failed");
            return;
        }
        bareNs += timer.nsecsElapsed();
        bareCpuNs += threadCpuNs() - cpu;
    }
    const double n = double(state.iterations());
    state.counters["kit_us"] = double(kitNs) / n / 1000.0;
    state.counters["bare_us"] = double(bareNs) / n / 1000.0;
    state.counters["x_bare"] = bareNs > 0 ? double(kitNs) / double(bareNs) : 0.0;
    state.counters["kit_cpu_us"] = double(kitCpuNs) / n / 1000.0;
    state.counters["bare_cpu_us"] = double(bareCpuNs) / n / 1000.0;
}

MYSQL* bareConnection()
{
    return setup().db.GetNativeHandle();
}

// The library's connection of the DAL's one pooled connection: the bare
// work compared with a DAL call runs there, between the DAL's calls, so
// that both meet the same server session (the same server thread, which a
// busy machine schedules alike for both). Looked up at each use: the DAL
// opens its connection anew after a lost link.
MYSQL* dalSession()
{
    static CADODBConnInfo* const pooled = [] {
        CADODBConnInfo* taken = nullptr;
        if (setup().dal && setup().dal->GetDBConnInfo(taken, true))
            taken->Release();
        return taken;
    }();
    return pooled ? pooled->GetConn()->GetNativeHandle() : nullptr;
}

void BM_SystemConfigRead(benchmark::State& state)
{
    int n = 0;
    int intColumns[] = {1, 5, 6};
    compareAlternately(
        state,
        [&] {
            CADORecordset rs(&setup().db);
            if (!rs.Open(kConfigQuery, {QStringLiteral("key%1").arg(n % 200 + 1)}) || rs.IsEOF())
                return false;
            CSystemConfigItem item;
            nomi::core::dal::readSystemConfigRow(rs, item);
            benchmark::DoNotOptimize(item);
            return true;
        },
        [&] {
            const QString key = QStringLiteral("key%1").arg(n++ % 200 + 1);
            return bareQuery(bareConnection(), kConfigQuery, &key, 0, intColumns, 3);
        });
}

void BM_MemberRead(benchmark::State& state)
{
    int n = 0;
    const char* textColumns[] = {"serialNum", "name", "membername", "idNumber", "operator", "operationDateTime",
                                 "startTime", "expireTime"};
    const char* intNames[] = {"memberId", "netBarId", "accountNetBarId", "sex", "idType", "classId", "cardId",
                              "deposit", "costExpense", "available", "isMember", "allowReturn", "disallowLogout",
                              "CashRegisterID"};
    int intColumns[] = {1, 2, 3, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 19};
    compareAlternately(
        state,
        [&] {
            CADORecordset rs(&setup().db);
            if (!rs.Open(kMemberQuery, {n % 200 + 1}) || rs.IsEOF())
                return false;
            for (const char* c : textColumns) {
                QString v;
                rs.GetFieldValue(c, v);
                benchmark::DoNotOptimize(v);
            }
            for (const char* c : intNames) {
                int v = 0;
                rs.GetFieldValue(c, v);
                benchmark::DoNotOptimize(v);
            }
            return true;
        },
        [&] { return bareQuery(bareConnection(), kMemberQuery, nullptr, n++ % 200 + 1, intColumns, 14); });
}

// A whole CNomiDAL::GetSystemConfig: a pooled connection, the query and the
// row read; the bare read on the DAL's server session.
void BM_SystemConfigRead_NomiDAL(benchmark::State& state)
{
    int n = 0;
    int intColumns[] = {1, 5, 6};
    compareAlternately(
        state,
        [&] {
            CSystemConfigItem item;
            item.SetKeyString(QStringLiteral("key%1").arg(n % 200 + 1));
            return setup().dal->GetSystemConfig(item);
        },
        [&] {
            const QString key = QStringLiteral("key%1").arg(n++ % 200 + 1);
            return bareQuery(dalSession(), kConfigQuery, &key, 0, intColumns, 3);
        });
}

// ---- A goods sale of 50 lines -----------------------------------------------------

struct Sale {
    CRetailVoucherInfo voucher;
    QList<CRetailDetailInfo> lines;
};

Sale makeSale(int number)
{
    Sale sale;
    CRetailVoucherInfo& v = sale.voucher;
    v.voucherNo = QStringLiteral("V%1").arg(number, 12, 10, QLatin1Char('0'));
    v.netBarId = 1001;
    v.storeId = kStore;
    v.refNo = number;
    v.serialNo = number % 999999;
    v.payType = 1;
    v.retailType = 1;
    v.memberId = 1;
    v.week = 2;
    v.classId = 1;
    v.userId = QStringLiteral("boss");
    v.voucherTime = QStringLiteral("2024-01-01 12:00:00");
    v.description = QStringLiteral("商品销售");
    v.cashRegisterID = 1;
    v.accountYear = QStringLiteral("2024");
    v.accountMonth = QStringLiteral("01");
    v.voucherStatus = QStringLiteral("1");
    for (int i = 1; i <= kSaleLines; ++i) {
        CRetailDetailInfo d;
        d.voucherNo = v.voucherNo;
        d.commodityCode = QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0'));
        d.quantity = 1;
        d.price = 350;
        d.amount = 350;
        d.cost = 200;
        sale.lines << d;
    }
    return sale;
}

const QString kStockUpdate = QStringLiteral(
    "update storetotal set remainQuantity = remainQuantity - ? where commodityCode = ? and storeId = ?");

// The sale as the goods booking stores it: the voucher, its lines and their
// stock in one transaction (after the check that the voucher is not stored
// yet), as the pending rows write it.
bool kitSale(const Sale& sale)
{
    return setup().dal->AddRetailOnce(sale.voucher, sale.lines);
}

// The sale as 51 DAL calls, each on a connection of its own, autocommitted.
bool dalCallsSale(const Sale& sale)
{
    CNomiDAL& dal = *setup().dal;
    bool ok = dal.AddRetailVoucher(sale.voucher);
    for (const CRetailDetailInfo& d : sale.lines)
        ok = dal.AddRetailDetail(d) && ok;
    return ok;
}

bool bareExecute(MYSQL* mysql, const QString& sql, std::vector<BareValue>& values)
{
    return bareRun(mysql, sql, values) != nullptr;
}

const QString kBareVoucherInsert = QStringLiteral(
    "insert into retailvoucher (voucherNo, oldVoucherNo, netBarId, storeId, refNo, serialNo, payType, retailType, "
    "memberId, week, classId, userId, voucherTime, description, cashRegisterID, point, accountYear, accountMonth, "
    "voucherStatus) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kBareDetailInsert = QStringLiteral(
    "insert into retaildetail (voucherNo, commodityCode, quantity, price, amount, cost, Point, returnQuantity) "
    "values (?, ?, ?, ?, ?, ?, ?, ?)");

const QString kBareVoucherStored =
    QStringLiteral("select refNo, retailType, cashRegisterID from retailvoucher where voucherNo = ?");

// The same statements in one transaction through the bare library, on the
// DAL's server session, in the DAL's order: the read of the sale's once-only key (whether its voucher
// is stored already), the voucher, its lines, then the stock of each line
// (by commodity code, as the lines come here).
bool bareSale(const Sale& sale)
{
    MYSQL* dbc = dalSession();
    if (!dbc || mysql_query(dbc, "start transaction") != 0)
        return false;
    const CRetailVoucherInfo& v = sale.voucher;
    int keyColumns[] = {1, 2, 3};
    if (!bareQuery(dbc, kBareVoucherStored, &v.voucherNo, 0, keyColumns, 3)) {
        mysql_rollback(dbc);
        return false;
    }
    std::vector<BareValue> voucher{bareText(v.voucherNo),     bareText(v.oldVoucherNo), bareInt(v.netBarId),
                                   bareInt(v.storeId),        bareInt(v.refNo),         bareInt(v.serialNo),
                                   bareInt(v.payType),        bareInt(v.retailType),    bareInt(v.memberId),
                                   bareInt(v.week),           bareInt(v.classId),       bareText(v.userId),
                                   bareText(v.voucherTime),   bareText(v.description),  bareInt(v.cashRegisterID),
                                   bareInt(v.point),          bareText(v.accountYear),  bareText(v.accountMonth),
                                   bareText(v.voucherStatus)};
    bool ok = bareExecute(dbc, kBareVoucherInsert, voucher);
    for (const CRetailDetailInfo& d : sale.lines) {
        if (!ok)
            break;
        std::vector<BareValue> detail{bareText(d.voucherNo), bareText(d.commodityCode), bareInt(d.quantity),
                                      bareInt(d.price),      bareInt(d.amount),         bareInt(d.cost),
                                      bareInt(d.Point),      bareInt(d.returnQuantity)};
        ok = bareExecute(dbc, kBareDetailInsert, detail);
    }
    for (const CRetailDetailInfo& d : sale.lines) {
        if (!ok)
            break;
        std::vector<BareValue> stock{bareInt(d.quantity), bareText(d.commodityCode), bareInt(kStore)};
        ok = bareExecute(dbc, kStockUpdate, stock);
    }
    ok = (ok ? mysql_commit(dbc) == 0 : (mysql_rollback(dbc), false));
    return ok;
}

int g_saleNumber = 0;

void BM_GoodsSale50(benchmark::State& state)
{
    compareAlternately(state, [] { return kitSale(makeSale(++g_saleNumber)); },
                       [] { return bareSale(makeSale(++g_saleNumber)); });
}

void BM_GoodsSale50_SeparateDalCalls(benchmark::State& state)
{
    compareAlternately(state, [] { return dalCallsSale(makeSale(++g_saleNumber)); },
                       [] { return bareSale(makeSale(++g_saleNumber)); });
}

BENCHMARK(BM_SystemConfigRead);
BENCHMARK(BM_MemberRead);
BENCHMARK(BM_SystemConfigRead_NomiDAL);
BENCHMARK(BM_GoodsSale50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsSale50_SeparateDalCalls)->Unit(benchmark::kMillisecond);

}  // namespace
