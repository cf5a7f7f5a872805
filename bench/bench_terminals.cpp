// The terminal-server receive path: a full list of 1000 terminals followed
// by 10 000 status reports, through the frame reader, the dispatcher and
// the terminal list, as the GUI thread handles them.
//
// Counters: messages per second, and gui_time_per_s_1000: the GUI thread's
// time per second of wall clock for a café of 1000 terminals that each
// report once a second (the target is below 100 ms, 10% of one core).

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QRandomGenerator>

#include "terminals/bufferprocess.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;

namespace {

constexpr int kTerminals = 1000;
constexpr int kReports = 10000;

StatusRecordFields terminal(int i)
{
    StatusRecordFields r;
    r.termId = QString::asprintf("T%04d", i + 1);
    r.ip = QString::asprintf("10.0.%d.%d", i / 250, 1 + i % 250);
    r.terminalState = 2;
    r.clientVersion = QStringLiteral("2.1.0.8");
    if (i % 2 == 0) {
        r.memberId = 10000 + i;
        r.userName = QStringLiteral("用户%1").arg(i);
        r.netId = QString::asprintf("NET%06d", i);
        r.userClassName = QStringLiteral("会员");
        r.balance = 1000 + i;
        r.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(8, 0));
    }
    return r;
}

QByteArray stream()
{
    QByteArray list;
    for (int i = 0; i < kTerminals; ++i)
        list += terminal(i).Build();
    QByteArray all = buildPacket(cmd::TerminalList, list);
    QRandomGenerator random(7);
    for (int n = 0; n < kReports; ++n) {
        StatusRecordFields r = terminal(int(random.bounded(kTerminals)));
        r.terminalState = (n % 5 == 0) ? 4 : 2;
        r.amount = n;
        all += buildPacket(cmd::TerminalStatus, r.Build());
    }
    return all;
}

void BM_TerminalListAndStatusReports(benchmark::State& state)
{
    const QByteArray bytes = stream();
    const int chunk = int(state.range(0));
    CLocalServer server;
    CBufferProcess framer(&server.GetDispatcher());
    FrameReader reader(framer);
    for (auto _ : state) {
        for (qsizetype at = 0; at < bytes.size(); at += chunk)
            reader.Append(bytes.constData() + at, std::min<qsizetype>(chunk, bytes.size() - at));
        // the grid takes the changed rows after each pass
        while (server.GetComputerList().GetNextChanged() >= 0) {
        }
        benchmark::DoNotOptimize(server.GetComputerList().GetCount());
    }
    if (server.GetComputerList().GetCount() != kTerminals)
        state.SkipWithError("terminal list has the wrong size");
    const double messages = double(kReports + 1) * double(state.iterations());
    state.SetItemsProcessed(int64_t(messages));
    state.counters["messages_per_s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    // seconds of work per message x 1000 messages per second
    state.counters["gui_time_per_s_1000"] =
        benchmark::Counter(messages / double(kTerminals), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Receive sizes: a typical socket read and a large one.
BENCHMARK(BM_TerminalListAndStatusReports)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
