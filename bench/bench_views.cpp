// The terminal and online-member grids of a café of 1000 terminals and 1000
// online members, on the offscreen platform:
//   - a full reload of both grids;
//   - one second of traffic: one status report per terminal, through the
//     frame reader and the dispatcher into the terminal view (which takes
//     the changed rows into its grid), then the event loop's repaint.
// Counter gui_ms_per_s: the GUI thread's milliseconds per second of such
// traffic (the target is below 100 ms).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "terminals/views/activememberview.h"
#include "terminals/views/computergrid.h"
#include "terminals/views/computerlistview.h"

using namespace nomi::terminals;

namespace {

constexpr int kTerminals = 1000;

void ensureApp()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_views";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

StatusRecordFields terminal(int i, int amount)
{
    StatusRecordFields r;
    r.termId = QString::asprintf("T%04d", i + 1);
    r.ip = QString::asprintf("10.0.%d.%d", i / 250, 1 + i % 250);
    r.terminalState = 2;
    r.clientVersion = QStringLiteral("2.1.0.8");
    r.memberId = 10000 + i;
    r.userName = QStringLiteral("用户%1").arg(i);
    r.netId = QString::asprintf("NET%06d", i);
    r.userClassName = QStringLiteral("会员");
    r.balance = 100000 - amount;
    r.amount = amount;
    r.checkInTime = QDateTime(QDate(2024, 5, 17), QTime(8, 0));
    return r;
}

struct Cafe {
    Cafe()
    {
        ensureApp();
        view = std::make_unique<CComputerListView>(&server);
        view->resize(1200, 800);
        view->show();
        QByteArray list;
        for (int i = 0; i < kTerminals; ++i)
            list += terminal(i, 0).Build();
        reader.Append(buildPacket(cmd::TerminalList, list));
        CActiveMemberList& members = server.GetOnlineMembers();
        for (int i = 0; i < kTerminals; ++i) {
            CActiveMember m;
            m.memberId = 10000 + i;
            m.netId = QString::asprintf("NET%06d", i);
            m.termId = QString::asprintf("T%04d", i + 1);
            m.isOnline = m.isActive = 1;
            m.lastRemainAmount = 1000 + i;
            m.activationTime = m.checkinTime = QDateTime(QDate(2024, 5, 17), QTime(8, i % 60));
            members.AddOrUpdate(m, false);
        }
        memberView = std::make_unique<CActiveMemberView>(&server, nullptr, false);
        memberView->resize(1200, 800);
        memberView->show();
        QCoreApplication::processEvents();
    }
    CLocalServer server;
    CBufferProcess framer{&server.GetDispatcher()};
    FrameReader reader{framer};
    std::unique_ptr<CComputerListView> view;
    std::unique_ptr<CActiveMemberView> memberView;
};

Cafe& cafe()
{
    static Cafe c;
    return c;
}

void BM_FullReloadOfBothGrids(benchmark::State& state)
{
    Cafe& c = cafe();
    for (auto _ : state) {
        c.view->RefreshView(true);
        c.memberView->RefreshGrid(true);
        QCoreApplication::processEvents();
    }
    if (c.view->Grid()->Model()->Count() != kTerminals || c.memberView->Grid()->Model()->Count() != kTerminals)
        state.SkipWithError("grids have the wrong size");
}

void BM_OneStatusReportPerTerminal(benchmark::State& state)
{
    Cafe& c = cafe();
    c.view->RefreshView(true);
    int round = 0;
    std::vector<QByteArray> seconds;
    for (int s = 0; s < 4; ++s) {
        QByteArray bytes;
        for (int i = 0; i < kTerminals; ++i)
            bytes += buildPacket(cmd::TerminalStatus, terminal(i, s * 10 + i % 7).Build());
        seconds.push_back(bytes);
    }
    for (auto _ : state) {
        const QByteArray& bytes = seconds[size_t(round++ % 4)];
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            c.reader.Append(bytes.constData() + at, std::min<qsizetype>(4096, bytes.size() - at));
        QCoreApplication::processEvents();
    }
    state.counters["gui_ms_per_s"] =
        benchmark::Counter(double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_FullReloadOfBothGrids)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneStatusReportPerTerminal)->Unit(benchmark::kMillisecond);
