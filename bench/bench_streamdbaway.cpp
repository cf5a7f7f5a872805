// The terminal server's status stream of a café's terminals while the
// café's database server hangs with its connections open (a throw-away
// MariaDB server of this program's own, stopped with SIGSTOP after the desk
// has warmed up), beside the same stream with the server up, in the same
// run.
//
// One iteration is one second of traffic: every terminal reports its status
// once, and 10 free terminals report a member who has just checked in, each
// a member whose name the desk has not read yet and whose online-member row
// is written (a check-in stores it). The program's link, terminal list and
// online-member list (with its database worker on a CNomiDAL of that
// server) take it on the measuring thread, the GUI thread's stand-in. Each
// iteration also runs the bare baseline on the same bytes: the frame reader
// and a handler that decodes each report and keeps it in a hash.
//
// Counters (wall time, since a wait on the database costs no CPU):
// us_per_report and bare_us_per_report, their ratio, slowest_round_ms (the
// longest second of traffic) and gui_connects (connects the measuring
// thread started). Goal: the hung stream at the cost per report of the
// stream with the server up, and no connect on the measuring thread.

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "benchcafe.h"
#include "core/db/nomidal.h"
#include "platform/db/adodatabase.h"
#include "streamdbserver.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"
#include "terminals/neighbours.h"

using namespace nomi::terminals;
using namespace benchcafe;

namespace {

constexpr int kCheckInsPerSecond = 10;
constexpr int kFirstNewMember = 200000;

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The throw-away server, started once for the program, with the member
// rows of the reporting members.
struct Server {
    streamdb::StreamDbServer db{QStringLiteral(NOMI_BENCH_BINARY_DIR "/streamdbaway-db"), QStringLiteral("benchstream")};
    QString problem;
    Server()
    {
        problem = db.Start(QStringLiteral(NOMI_SCHEMA_DIR));
        if (!problem.isEmpty())
            return;
        CADODatabase admin;
        if (!admin.Open(db.ConnectionString(), 10)) {
            problem = QStringLiteral("no connection to the throw-away server");
            return;
        }
        for (int i = 0; i < kMaxTerminals; i += 2) {
            if (!admin.Execute(QStringLiteral("insert into member (memberId, serialNum, name, classId) values (?, ?, ?, 1)"),
                               {kFirstMember + i, QString::asprintf("NET%06d", i), QStringLiteral("会员%1").arg(i)})) {
                problem = admin.GetErrorDescription();
                return;
            }
        }
    }
};

Server& server()
{
    static Server s;
    return s;
}

// A member who has just checked in at free terminal `i` (an odd one).
QByteArray checkInPacket(int i, int memberId)
{
    StatusRecordFields r = terminal(i, 0);
    r.memberId = memberId;
    r.userName = QStringLiteral("新%1").arg(memberId);
    r.netId = QString::asprintf("NEW%06d", memberId);
    r.userClassName = QStringLiteral("会员");
    r.balance = 5000;
    r.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(9, 0));
    return nomi::terminals::buildPacket(nomi::terminals::cmd::MemberCheckIn, r.Build());
}

void runStream(benchmark::State& state, bool hung)
{
    Server& s = server();
    if (!s.problem.isEmpty()) {
        state.SkipWithError(qPrintable(s.problem));
        return;
    }
    const int terminals = int(state.range(0));
    CNomiDAL dal(s.db.ConnectionString());
    dal.SetLoginTimeout(10);
    DalLocalData data(&dal);
    MemoryLog log;
    Neighbours n;
    n.data = &data;
    n.log = &log;
    SetNeighbours(n);

    const std::vector<QByteArray> seconds = statusSeconds(terminals);
    double linkSeconds = 0, bareSeconds = 0, slowest = 0;
    unsigned connects = 0;
    {
        CLocalServer link;
        CActiveMemberList& members = link.GetOnlineMembers();
        members.SetDal(&dal);
        addMembersAtEveryOtherTerminal(members, terminals);
        CBufferProcess framer(&link.GetDispatcher());
        FrameReader reader(framer);
        takeTerminalList(link, reader, terminals);
        // Warm: the names of the members online read, the pool's
        // connections open.
        members.WaitForDbWork(std::chrono::seconds(60));
        CADODBConnInfo* a = nullptr;
        CADODBConnInfo* b = nullptr;
        if (dal.GetDBConnInfo(a, true) && dal.GetDBConnInfo(b, true)) {
            a->Release();
            b->Release();
        }
        const bool stopped = !hung || s.db.Hang();
        if (!stopped)
            state.SkipWithError("the throw-away server could not be stopped");

        BareHandler bare;
        CBufferProcess bareFramer(&bare);
        FrameReader bareReader(bareFramer);

        connects = CADODatabase::ConnectAttemptsOfThisThread();
        int round = 0;
        int nextMember = kFirstNewMember + (hung ? 500000 : 0);
        for (auto _ : state) {
            if (!stopped)
                break;
            state.PauseTiming();
            QByteArray bytes;
            for (int k = 0; k < kCheckInsPerSecond; ++k)
                bytes += checkInPacket((2 * (round * kCheckInsPerSecond + k) + 1) % terminals, nextMember++);
            bytes += seconds[size_t(round++ % kSeconds)];
            state.ResumeTiming();

            const double t0 = wallSeconds();
            feed(reader, bytes);
            while (link.GetComputerList().GetNextChanged() >= 0) {
            }
            const double t1 = wallSeconds();
            feed(bareReader, bytes);
            const double t2 = wallSeconds();
            linkSeconds += t1 - t0;
            bareSeconds += t2 - t1;
            slowest = std::max(slowest, t1 - t0);
        }
        connects = CADODatabase::ConnectAttemptsOfThisThread() - connects;
        if (link.GetComputerList().GetCount() != terminals)
            state.SkipWithError("terminal list has the wrong size");
        // The server answers again before the link goes: its worker writes
        // what waits for a few seconds at most.
        s.db.Resume();
    }
    ResetNeighbours();

    const double reports = double(terminals + kCheckInsPerSecond) * double(state.iterations());
    state.counters["terminals"] = terminals;
    state.counters["us_per_report"] = linkSeconds / reports * 1e6;
    state.counters["bare_us_per_report"] = bareSeconds / reports * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? linkSeconds / bareSeconds : 0;
    state.counters["slowest_round_ms"] = slowest * 1e3;
    state.counters["gui_connects"] = double(connects);
}

void BM_StatusStreamServerUp(benchmark::State& state)
{
    runStream(state, false);
}

void BM_StatusStreamServerHung(benchmark::State& state)
{
    runStream(state, true);
}

} // namespace

BENCHMARK(BM_StatusStreamServerUp)->Arg(1000)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StatusStreamServerHung)->Arg(1000)->MinTime(2.0)->Unit(benchmark::kMillisecond)->UseRealTime();
