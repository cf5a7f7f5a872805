// The terminal-server status stream while the café's database host does not
// answer, against the same stream with the database up, in the same run.
//
// The away host is a loopback listener whose queue is full (a connect to it
// hangs, as to a switched-off server machine). The program's terminal list,
// dispatcher and online-member list take one second of traffic per
// iteration, every terminal reporting once, with the member names read
// through the program's local data on a CNomiDAL of that host (login
// time-out 10 s, as the program's) or of the private database (NOMI_DB_DSN,
// as scripts/test sets it; its member rows as bench_terminals has them).
// Each iteration also runs the bare baseline on the same bytes: the frame
// reader and a handler that decodes each report and keeps it in a hash.
//
// BM_ReadWhileDatabaseKnownAway: a cashier's read (GetSystemConfig) once
// the DAL knows the database is away, which fails at once, beside the bare
// baseline of the same refusal (a state read and false); counters
// us_per_call, bare_us_per_call and their ratio. Goal: microseconds, far
// from any wait on the server.
//
// Counters of the stream (wall time, since a wait on a connect costs no CPU):
// us_per_report and bare_us_per_report, their ratio, slowest_round_ms (the
// longest second of traffic) and gui_connects (connects the measuring
// thread, the GUI thread's stand-in, started: the goal is 0 for the away
// host). Goal: the away stream at the pace of the stream with the database
// up.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "../tests/platform_db/silenthost.h"
#include "benchcafe.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"

using namespace nomi::terminals;
using namespace benchcafe;

namespace {

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void runStream(benchmark::State& state, CNomiDAL& dal)
{
    const int terminals = int(state.range(0));
    DalLocalData data(&dal);
    Neighbours n;
    n.data = &data;
    SetNeighbours(n);

    const std::vector<QByteArray> seconds = statusSeconds(terminals);

    const unsigned connects = CADODatabase::ConnectAttemptsOfThisThread();
    double linkSeconds = 0, bareSeconds = 0, slowest = 0;
    {
        CLocalServer server;
        CActiveMemberList& members = server.GetOnlineMembers();
        members.SetDal(&dal);
        addMembersAtEveryOtherTerminal(members, terminals);
        CBufferProcess framer(&server.GetDispatcher());
        FrameReader reader(framer);
        takeTerminalList(server, reader, terminals);

        BareHandler bare;
        CBufferProcess bareFramer(&bare);
        FrameReader bareReader(bareFramer);

        int round = 0;
        for (auto _ : state) {
            const QByteArray& bytes = seconds[size_t(round++ % kSeconds)];
            const double t0 = wallSeconds();
            feed(reader, bytes);
            while (server.GetComputerList().GetNextChanged() >= 0) {
            }
            const double t1 = wallSeconds();
            feed(bareReader, bytes);
            const double t2 = wallSeconds();
            linkSeconds += t1 - t0;
            bareSeconds += t2 - t1;
            slowest = std::max(slowest, t1 - t0);
        }
        if (server.GetComputerList().GetCount() != terminals || bare.terminals.size() != terminals)
            state.SkipWithError("terminal list has the wrong size");
    }
    ResetNeighbours();

    const double reports = double(terminals) * double(state.iterations());
    state.counters["terminals"] = terminals;
    state.counters["us_per_report"] = linkSeconds / reports * 1e6;
    state.counters["bare_us_per_report"] = bareSeconds / reports * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? linkSeconds / bareSeconds : 0;
    state.counters["slowest_round_ms"] = slowest * 1e3;
    state.counters["gui_connects"] = double(CADODatabase::ConnectAttemptsOfThisThread() - connects);
}

void BM_StatusStreamDatabaseUp(benchmark::State& state)
{
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    CNomiDAL dal(QStringLiteral("DSN=%1;").arg(qEnvironmentVariable("NOMI_DB_DSN", QStringLiteral("NETBAR"))));
    // The program opens its connections at start-up (the schema update).
    CADODBConnInfo* info = nullptr;
    if (dal.GetDBConnInfo(info, true))
        info->Release();
    runStream(state, dal);
}

void BM_StatusStreamDatabaseAway(benchmark::State& state)
{
    silenthost::SilentHost host;
    if (!host.ok()) {
        state.SkipWithError("no loopback listener or no MariaDB driver");
        return;
    }
    CNomiDAL dal(host.connectionString());
    runStream(state, dal);
}

void BM_ReadWhileDatabaseKnownAway(benchmark::State& state)
{
    silenthost::SilentHost host;
    if (!host.ok()) {
        state.SkipWithError("no loopback listener or no MariaDB driver");
        return;
    }
    CNomiDAL dal(host.connectionString());
    dal.SetLoginTimeout(1);
    CSystemConfigItem item;
    item.SetKeyString(QStringLiteral("LastDutyInfo-1"));
    // The first read finds the host away (within the login time-out): it
    // fails, which the state below checks.
    benchmark::DoNotOptimize(dal.GetSystemConfig(item));
    if (dal.GetDBState() != CNomiDAL::DBUnreachable) {
        state.SkipWithError("the away host was not found away");
        return;
    }
    std::atomic<int> bareState{CNomiDAL::DBUnreachable};
    constexpr int kCalls = 1000;
    double dalSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        const double t0 = wallSeconds();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(dal.GetSystemConfig(item));
        const double t1 = wallSeconds();
        for (int i = 0; i < kCalls; ++i) {
            bool ok = bareState.load() != CNomiDAL::DBUnreachable;
            benchmark::DoNotOptimize(ok);
        }
        const double t2 = wallSeconds();
        dalSeconds += t1 - t0;
        bareSeconds += t2 - t1;
    }
    const double calls = double(kCalls) * double(state.iterations());
    state.counters["us_per_call"] = dalSeconds / calls * 1e6;
    state.counters["bare_us_per_call"] = bareSeconds / calls * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? dalSeconds / bareSeconds : 0;
}

} // namespace

BENCHMARK(BM_ReadWhileDatabaseKnownAway)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusStreamDatabaseUp)->Arg(100)->Arg(1000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusStreamDatabaseAway)->Arg(100)->Arg(1000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
