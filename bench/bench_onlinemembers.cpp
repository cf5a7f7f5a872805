// One check pass over 1000 online members against the simulated center on
// loopback (pause after each member 0): the pass's own cost per member, the
// center's answers excluded, and the pass against a bare baseline in the
// same run (counter "x_baseline": the same card check and balance request
// per member sent straight to the center, no list, lock or member update);
// and list lookups per second from another thread while passes run.
//
// The list writes no rows here (the members are stored without saving and
// every center answer leaves them unchanged), so the figures are those of
// the pass and the lock, not of the database.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "sim/center/simcenter.h"
#include "terminals/activememberlist.h"

using namespace nomi::terminals;
using nomi::center::CenterLink;

namespace {

constexpr int kMembers = 1000;

// Runs every request as it is and adds up the time spent inside Execute
// (the round trip to the center).
class TimingCashier final : public IMemberCheckCashier {
public:
    std::atomic<long long> centerNs{0};
    bool IsOnDuty() const override { return true; }
    bool IDCheckCard(CCheckCardMethod& m) override { return timed(m); }
    bool BalanceNew(CBalanceNewMethod& m) override { return timed(m); }
    bool RoomCheckout(CRoomCheckoutMethod& m) override { return timed(m); }
    bool Deregister(CDeregisterMethod& m) override { return timed(m); }

private:
    bool timed(CServletMethod& m)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = m.Execute();
        centerNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        return ok;
    }
};

struct Setup {
    std::unique_ptr<nomi::sim::SimCenter> center;
    std::shared_ptr<TimingCashier> cashier = std::make_shared<TimingCashier>();
    std::unique_ptr<CActiveMemberList> list;

    Setup()
    {
        center = nomi::sim::SimCenter::fromFile(QStringLiteral(NOMI_SIM_FIXTURE));
        center->start();
        // The card check finds the fixture's member; BalanceNew then answers
        // with an error, which leaves every member as it is and due again.
        center->setStatus(QStringLiteral("IDBalanceNew"), 7);
        auto config = std::make_shared<nomi::center::CenterConfigValues>();
        config->netBarId = 12345;
        config->psk = QStringLiteral("3A7F1C9E5B2D8046");
        config->mainHost = config->backupHost = QStringLiteral("127.0.0.1");
        config->mainPort = config->backupPort = center->port();
        config->mainPath = config->backupPath = QStringLiteral("netbar");
        auto& link = CenterLink::instance();
        link.setConfig(config);
        link.setHooks(std::make_shared<nomi::center::RecordingCenterHooks>());
        static std::atomic<int> serial{0};
        link.setSerialSource([] { return ++serial % 999999 + 1; });
        nomi::center::setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
        SimpleNetBarConfig* netBar = new SimpleNetBarConfig;
        netBar->userClasses = {{1, QStringLiteral("会员"), true}};
        static MemoryLog log;
        Neighbours n;
        n.netBar = netBar;
        n.log = &log;
        SetNeighbours(n);

        list = std::make_unique<CActiveMemberList>();
        list->SetCheckCashier(cashier);
        list->SetCheckPeriods(std::chrono::milliseconds(1), std::chrono::milliseconds(0));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kMembers; ++i) {
            CActiveMember m;
            m.memberId = 100000 + i;
            m.netId = QStringLiteral("A1000001");
            m.SetUserClassId(1);
            m.SetTermId(QStringLiteral("PC%1").arg(i, 4, 10, QLatin1Char('0')));
            m.checkinTime = now.addSecs(-3600);
            m.updateTime = now.addSecs(-1000);
            m.status = 1;
            m.lastRemainAmount = 1000;
            list->AddOrUpdate(m, false);
        }
    }
    ~Setup()
    {
        list->Terminate(CThread::kInfinite);
        center->stop();
        auto& link = CenterLink::instance();
        link.setSerialSource({});
        link.setConfig(nullptr);
        link.setHooks(nullptr);
        nomi::center::setCenterLogSink({});
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// The baseline: the requests of one pass over the same members, each sent
// as it stands (the fixture's member answers the card check; the balance
// request is refused, as in the pass).
void baselinePass()
{
    for (int i = 0; i < kMembers; ++i) {
        CCheckCardMethod card;
        card.SetSerialNum(QStringLiteral("A1000001"));
        if (!card.Execute() || card.GetStatus() != 0 || card.GetMemberId() == 0)
            continue;
        CBalanceNewMethod balance;
        balance.SetCardid(quint32(card.GetCardId()));
        balance.SetMemberId(quint32(card.GetMemberId()));
        benchmark::DoNotOptimize(balance.Execute());
    }
}

long long nsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// One pass over 1000 due members; "own_us_per_member" is the pass's time
// without the center's answers; the baseline runs beside each pass
// (outside the benchmark's own timing).
void BM_CheckPass(benchmark::State& state)
{
    Setup& s = setup();
    long long ownNs = 0;
    long long totalNs = 0;
    long long baselineNs = 0;
    long long passes = 0;
    for (auto _ : state) {
        s.cashier->centerNs = 0;
        auto start = std::chrono::steady_clock::now();
        s.list->CheckAll();
        const long long total = nsSince(start);
        ownNs += total - s.cashier->centerNs.load();
        totalNs += total;
        ++passes;
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        baselinePass();
        baselineNs += nsSince(start);
        state.ResumeTiming();
    }
    state.counters["own_us_per_member"] = double(ownNs) / 1000.0 / double(passes * kMembers);
    state.counters["x_baseline"] = baselineNs > 0 ? double(totalNs) / double(baselineNs) : 0.0;
    state.counters["members"] = kMembers;
}
BENCHMARK(BM_CheckPass)->Unit(benchmark::kMillisecond)->Iterations(3);

// Lookups by member id and by terminal from this thread while the check
// thread runs its passes.
void BM_LookupsDuringPasses(benchmark::State& state)
{
    Setup& s = setup();
    s.list->Start();
    CActiveMember m;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.list->FindByMemberId(100000 + (i % kMembers), m));
        if ((i & 15) == 0)
            benchmark::DoNotOptimize(s.list->FindByTermId(QStringLiteral("PC0500"), m, true));
        ++i;
    }
    s.list->Terminate(CThread::kInfinite);
    state.counters["lookups_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LookupsDuringPasses)->UseRealTime();

} // namespace
