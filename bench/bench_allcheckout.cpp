// The all check-out of 500 online members (members and temporary users, so
// that every kind of row is written) against the bare writes of the same
// CheckOutInfo rows (CNomiDAL::AddCheckOutInfo) on the same database, both
// in the same iteration. Target: the check-out within 2x of the bare writes
// (counter x_bare); the views are refreshed once per run, not once per
// member.
//
// Needs the private server (NOMI_DB_DSN, ODBCINI as scripts/test sets them);
// works in a database of its own, dropped at the end. The terminal side is
// the built-in one that sends nothing.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <memory>

#include "center/cashier/cashierops.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "bench/benchdb.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "members/checkout/allcheckout.h"
#include "platform/db/adodatabase.h"
#include "platform/toolkit/clock.h"

namespace {

constexpr int kMembers = 500;
const QString kDatabase = QStringLiteral("nomi_bench_allcheckout");

struct Setup {
    CADODatabase admin;
    std::unique_ptr<CNomiDAL> dal;
    std::unique_ptr<CNetBarConfig> netBar;
    std::unique_ptr<CCashierConfig> settings;
    std::unique_ptr<COperatorRights> rights;
    std::unique_ptr<nomi::platform::ManualClock> clock;
    QList<CActiveMember> online;
    bool ok = false;

    Setup()
    {
        const QString dsn = qEnvironmentVariable("NOMI_DB_DSN");
        if (dsn.isEmpty() || !benchdb::createOwnDatabase(kDatabase))
            return;
        if (!admin.Open(QStringLiteral("DSN=%1;DATABASE=%2;").arg(dsn, kDatabase)))
            return;
        const QString statements[] = {
            QStringLiteral("CREATE TABLE checkoutinfo (terminalId varchar(30) NOT NULL, checkOutTime datetime, "
                           "serialNum varchar(30) NOT NULL, className varchar(30) NOT NULL, memberId int, "
                           "classState int NOT NULL default 0, classId int NOT NULL default 0, balancemoney int NOT "
                           "NULL default 0, guarantyMoney int NOT NULL default 0, userName varchar(10) NOT NULL, "
                           "personalId varchar(20) NOT NULL, returnState int NOT NULL default 0, uploadState int "
                           "default 0, uploadStatus int default 0, uploadTime datetime, PRIMARY KEY (serialNum, "
                           "terminalId))"),
            QStringLiteral("CREATE TABLE lastuser (termId varchar(30) NOT NULL DEFAULT '', netId varchar(50), "
                           "password varchar(50), memberId int DEFAULT 0, UpdateTime datetime, suspend int DEFAULT "
                           "0, loginStyle int DEFAULT 0, KEY (termId), KEY (memberId))"),
        };
        for (const QString& sql : statements)
            if (!admin.Execute(sql))
                return;
        dal = std::make_unique<CNomiDAL>(QStringLiteral("DSN=%1;DATABASE=%2;").arg(dsn, kDatabase));
        netBar = std::make_unique<CNetBarConfig>(dal.get(), QString());
        settings = std::make_unique<CCashierConfig>();
        rights = std::make_unique<COperatorRights>();
        clock = std::make_unique<nomi::platform::ManualClock>(QDateTime(QDate(2024, 1, 1), QTime(12, 30)));
        nomi::center::CashierContext ctx;
        ctx.netBar = netBar.get();
        ctx.settings = settings.get();
        ctx.dal = dal.get();
        ctx.rights = rights.get();
        ctx.clock = clock.get();
        ctx.productVersion = QStringLiteral("3.0.0.1");
        nomi::center::setCurrentCashier(std::make_shared<CCurrentCashier>(ctx));
        for (int i = 1; i <= kMembers; ++i) {
            CActiveMember m;
            m.memberId = 100000 + i;
            m.netId = QStringLiteral("B%1").arg(m.memberId);
            m.name = QStringLiteral("用户");
            m.userClassId = 2;
            m.termId = QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0'));
            m.lastRemainAmount = 1000 + i;
            online << m;
        }
        ok = true;
    }
    ~Setup()
    {
        nomi::center::setCurrentCashier(nullptr);
        dal.reset();
        if (admin.IsOpen())
            admin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kDatabase));
    }
    void clear() { admin.Execute(QStringLiteral("TRUNCATE %1.CheckOutInfo").arg(kDatabase)); }
};

Setup& setup()
{
    static int argc = 1;
    static char name[] = "bench_allcheckout";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Setup s;
    return s;
}

// The check-out of every member and, alternately in the same iteration, the
// bare writes of the same rows; each timed on its own (wall time: the work
// is the database's as much as ours). Counters: checkout_ms, bare_ms and
// x_bare (their ratio; goal 2).
void BM_AllCheckOut(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no database (run with NOMI_DB_DSN)");
        return;
    }
    QList<CCheckOutInfo> records;
    for (const CActiveMember& m : s.online) {
        CCheckOutInfo info;
        info.SerialNum = m.netId;
        info.TerminalId = m.termId;
        info.MemberId = m.memberId;
        info.UserName = m.name;
        info.BalanceMoney = m.lastRemainAmount;
        records << info;
    }
    int refreshes = 0;
    nomi::members::AllCheckOutTerminals terminals;
    terminals.logoffAll = [] {};
    terminals.refreshViews = [&refreshes] { ++refreshes; };
    QElapsedTimer timer;
    qint64 checkoutNs = 0, bareNs = 0;
    for (auto _ : state) {
        s.clear();
        QList<nomi::members::CAllCheckOutRow> rows;
        timer.start();
        nomi::members::RunAllCheckOut(s.online, rows, terminals);
        checkoutNs += timer.nsecsElapsed();
        benchmark::DoNotOptimize(rows);

        s.clear();
        timer.start();
        for (const CCheckOutInfo& info : records)
            s.dal->AddCheckOutInfo(info);
        bareNs += timer.nsecsElapsed();
    }
    const double n = double(state.iterations());
    state.counters["checkout_ms"] = double(checkoutNs) / n / 1e6;
    state.counters["bare_ms"] = double(bareNs) / n / 1e6;
    state.counters["x_bare"] = bareNs > 0 ? double(checkoutNs) / double(bareNs) : 0.0;
    state.counters["goal_x"] = 2;
    state.counters["refreshes_per_run"] = double(refreshes) / n;
}

} // namespace

BENCHMARK(BM_AllCheckOut)->Unit(benchmark::kMillisecond)->Iterations(5);
