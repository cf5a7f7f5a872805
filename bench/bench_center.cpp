// The center link's own cost beside a loopback round trip: building,
// signing and cutting one Balance/Credit exchange without network, the
// whole Execute path against a canned answer (the client's CPU per
// request), and one full request against the simulated center on
// 127.0.0.1. The client's cost should stay under 5 % of the round trip.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "platform/text/codepage.h"
#include "sim/center/simcenter.h"

#include <benchmark/benchmark.h>

using namespace nomi::center;

namespace {

void setUp(std::shared_ptr<CenterConfigValues> config)
{
    config->netBarId = 12345;
    config->psk = QStringLiteral("3A7F1C9E5B2D8046");
    auto& link = CenterLink::instance();
    link.setConfig(config);
    link.setSerialSource([] { return 42; });
    setCenterLogSink([](quint32, const QString&) {}, [](quint32) { return false; });
}

QString signedAnswer(const QString& body)
{
    CCreditMethod keyed; // MakeMac: the DES-MAC with the café key
    return keyed.MakeMac(body) + body;
}

const QString kCreditBody = QStringLiteral("00004200000017012845000000012895000050202401011200000000005");
const QString kBalanceBody = QStringLiteral(
    "00000900101234500000000000000200000123450001000000500100200012345王小明                 wangxm        "
    "                                    1110101199001011234120A1000001            000300012000000000"
    "0A-01                0000001020231231220000F3C6A51E8A1B0C2D00                            000000123451"
    "00000000000000003008E9F1A2B3C4D5E6F020240101120000");

struct CannedTransport : IHttpTransport {
    QByteArray body;
    HttpResult Get(const QByteArray&, const HttpTimeouts&) override
    {
        HttpResult r;
        r.answered = true;
        r.httpStatus = 200;
        r.body = body;
        return r;
    }
};

} // namespace

static void BM_BalanceCreditExchangeNoNetwork(benchmark::State& state)
{
    setUp(std::make_shared<CenterConfigValues>());
    const QString creditAnswer = signedAnswer(kCreditBody);
    const QString balanceAnswer = signedAnswer(kBalanceBody);
    for (auto _ : state) {
        CBalanceNewMethod balance;
        balance.SetMemberId(1001);
        balance.SetCardid(2001);
        benchmark::DoNotOptimize(balance.BuildParams());
        balance.DecodeResp(balanceAnswer);
        benchmark::DoNotOptimize(balance.VerifyResp(balanceAnswer));

        CCreditMethod credit;
        credit.SetMemberId(1001);
        credit.SetAmount(500);
        credit.SetOperator(QStringLiteral("alice"));
        credit.SetText(QStringLiteral("termTime"), QStringLiteral("20240101120000"));
        credit.SetCashRegisterId(3);
        credit.SetDutyId(7);
        benchmark::DoNotOptimize(credit.BuildParams());
        credit.DecodeResp(creditAnswer);
        benchmark::DoNotOptimize(credit.VerifyResp(creditAnswer));
    }
}
BENCHMARK(BM_BalanceCreditExchangeNoNetwork);

// Everything Execute does for one Credit except the network: URL and
// percent-encoding, GBK, the answer's checks, cut and MAC.
static void BM_CreditExecuteClientCpu(benchmark::State& state)
{
    setUp(std::make_shared<CenterConfigValues>());
    auto transport = std::make_shared<CannedTransport>();
    transport->body = nomi::platform::toAnsi(signedAnswer(kCreditBody));
    CenterLink::instance().setTransport(transport);
    for (auto _ : state) {
        CCreditMethod credit;
        credit.SetMemberId(1001);
        credit.SetAmount(500);
        credit.SetOperator(QStringLiteral("alice"));
        credit.SetCashRegisterId(3);
        credit.SetDutyId(7);
        benchmark::DoNotOptimize(credit.Execute());
    }
    CenterLink::instance().setTransport(nullptr);
}
BENCHMARK(BM_CreditExecuteClientCpu);

// One full request against the simulated center on loopback.
static void BM_BalanceRoundTripLoopback(benchmark::State& state)
{
    auto center = nomi::sim::SimCenter::fromFile(QStringLiteral(NOMI_SIM_FIXTURE));
    if (!center || !center->start()) {
        state.SkipWithError("simulated center did not start");
        return;
    }
    auto config = std::make_shared<CenterConfigValues>();
    config->mainHost = QStringLiteral("127.0.0.1");
    config->mainPort = center->port();
    config->mainPath = QStringLiteral("netbar");
    setUp(config);
    int serial = 0;
    CenterLink::instance().setSerialSource([&serial] { return serial = serial % 999999 + 1; });
    CenterLink::instance().resetState();
    for (auto _ : state) {
        CBalanceNewMethod balance;
        balance.SetMemberId(1001);
        if (!balance.Execute() || balance.GetStatus() != 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
    center->stop();
}
BENCHMARK(BM_BalanceRoundTripLoopback)->UseRealTime();
