// The center link's own cost beside a loopback round trip: building,
// signing and cutting one Balance/Credit exchange without network, the
// whole Execute path against a canned answer (the client's CPU per
// request), and one full request against the simulated center on
// 127.0.0.1. The client's cost should stay under 5 % of the round trip.
//
// Against bare baselines doing the same work in the same run (counter
// x_bare, ours / bare):
//   - a consumption list of 1000 records cut and read (business name and
//     description of each) against slicing the same answer by the record's
//     widths;
//   - a Balance request through the link's real transport to a keep-alive
//     HTTP server on 127.0.0.1, against a bare libcurl GET of the same URL
//     on one reused handle: the client's CPU time per request (the
//     server's thread is not counted).

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "platform/text/codepage.h"
#include "sim/center/simcenter.h"
#include "tests/support/loopbackhttp.h"

#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

namespace {

std::int64_t threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- A consumption list of 1000 records -------------------------------------------

constexpr int kListRecords = 1000;

// Header (MAC, serial, Status), recordCount and the records: netBarId 5,
// consumeType 2, beginTime 10, endTime 10, Amount 6, businessName 10,
// Description with a 3-digit length.
QString consumeListAnswer()
{
    QString answer = QString(16, QLatin1Char('0')) + QStringLiteral("    42 0")
                     + QStringLiteral("%1").arg(kListRecords, 4, 10, QLatin1Char('0'));
    for (int i = 0; i < kListRecords; ++i) {
        const QString description = i % 2 ? QStringLiteral("普通消费") : QStringLiteral("充值%1赠送5").arg(i % 100);
        answer += QStringLiteral("12345 1%1%2%3")
                      .arg(QStringLiteral("0101%1").arg(i % 10000, 6, 10, QLatin1Char('0')))
                      .arg(QStringLiteral("0101%1").arg((i + 1) % 10000, 6, 10, QLatin1Char('0')))
                      .arg(i % 1000000, 6, 10, QLatin1Char('0'))
                  + QStringLiteral("收银台%1").arg(i % 10000, 4, 10, QLatin1Char(' ')).leftJustified(10, QLatin1Char(' '))
                  + QStringLiteral("%1").arg(description.size(), 3, 10, QLatin1Char('0')) + description;
    }
    return answer;
}

// The bare cut: the same fields as text, by the record's widths.
qsizetype bareCutList(const QString& answer)
{
    static const int widths[] = {5, 2, 10, 10, 6, 10};
    const QStringView view(answer);
    qsizetype offset = 16 + 6 + 2;
    const int count = view.mid(offset, 4).toInt();
    offset += 4;
    qsizetype total = 0;
    for (int r = 0; r < count; ++r) {
        for (int w : widths) {
            const QString field = view.mid(offset, w).trimmed().toString();
            total += field.size();
            offset += w;
        }
        const int length = view.mid(offset, 3).toInt();
        offset += 3;
        QString description = view.mid(offset, length).trimmed().toString();
        offset += length;
        total += description.size();
    }
    return total;
}

} // namespace

static void BM_ConsumeList1000(benchmark::State& state)
{
    setUp(std::make_shared<CenterConfigValues>());
    const QString answer = consumeListAnswer();
    std::int64_t oursNs = 0;
    std::int64_t bareNs = 0;
    for (auto _ : state) {
        std::int64_t start = threadCpuNs();
        CConsumeListMethod list;
        list.DecodeResp(answer);
        qsizetype total = 0;
        for (int i = 0; i < list.GetRecordCount(); ++i)
            total += list.GetBusinessName(i).size() + list.GetDescription(i).size();
        benchmark::DoNotOptimize(total);
        const std::int64_t middle = threadCpuNs();
        benchmark::DoNotOptimize(bareCutList(answer));
        const std::int64_t end = threadCpuNs();
        if (list.GetRecordCount() != kListRecords) {
            state.SkipWithError("the list was not cut");
            return;
        }
        oursNs += middle - start;
        bareNs += end - middle;
    }
    state.counters["ours_us"] = double(oursNs) / double(state.iterations()) / 1000.0;
    state.counters["bare_us"] = double(bareNs) / double(state.iterations()) / 1000.0;
    state.counters["x_bare"] = bareNs > 0 ? double(oursNs) / double(bareNs) : 0.0;
}
BENCHMARK(BM_ConsumeList1000)->Unit(benchmark::kMillisecond);

namespace {

// ---- A keep-alive HTTP server on loopback -----------------------------------------

// Answers every request on a connection with the same body, keeping the
// connection open (as the center's servlet container does).
class KeepAliveServer {
public:
    explicit KeepAliveServer(QByteArray body) : body_(std::move(body))
    {
        thread_ = std::thread([this] { serve(); });
    }
    ~KeepAliveServer()
    {
        stop_ = true;
        listener_.close();
        thread_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : connectionThreads_)
            t.join();
    }
    int port() const { return listener_.port(); }
    int connections() const { return connections_.load(); }

private:
    void serve()
    {
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=GBK\r\nContent-Length: "
                                  + QByteArray::number(body_.size()) + "\r\n\r\n" + body_;
        while (!stop_) {
            const int fd = listener_.accept();
            if (fd < 0)
                return;
            ++connections_;
            std::lock_guard lock(mutex_);
            open_.push_back(fd);
            // Each connection on a thread of its own: the link's and the bare
            // client's connections stay open side by side.
            connectionThreads_.emplace_back([this, fd, answer] { serveConnection(fd, answer); });
        }
    }

    void serveConnection(int fd, const QByteArray& answer)
    {
        nomitest::ForEachRequestHead(fd, [fd, &answer](const QByteArray&) {
            ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        });
        std::lock_guard lock(mutex_);
        open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
        ::close(fd);
    }

    QByteArray body_;
    nomitest::LoopbackListener listener_{16};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> connectionThreads_;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

} // namespace

static void BM_BalanceKeepAliveLoopback(benchmark::State& state)
{
    auto config = std::make_shared<CenterConfigValues>();
    config->netBarId = 12345;
    config->psk = QStringLiteral("3A7F1C9E5B2D8046");
    CenterLink::instance().setConfig(config);
    KeepAliveServer server(nomi::platform::toAnsi(signedAnswer(kBalanceBody)));
    config->mainHost = QStringLiteral("127.0.0.1");
    config->mainPort = server.port();
    config->mainPath = QStringLiteral("netbar");
    setUp(config);
    CenterLink::instance().setTransport(nullptr); // the real transport
    CenterLink::instance().resetState();

    // The bare client: the URL of one Balance request, on one handle.
    CBalanceNewMethod sample;
    sample.SetMemberId(1001);
    const QByteArray url = nomi::platform::toAnsi(sample.MakeUrl(1))
                           + nomi::platform::toAnsi(sample.BuildParams()).toPercentEncoding();
    CURL* curl = curl_easy_init();
    QByteArray body;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    std::int64_t oursNs = 0;
    std::int64_t bareNs = 0;
    for (auto _ : state) {
        const std::int64_t start = threadCpuNs();
        CBalanceNewMethod balance;
        balance.SetMemberId(1001);
        const bool ok = balance.Execute() && balance.GetStatus() == 0;
        const std::int64_t middle = threadCpuNs();
        body.clear();
        const bool bareOk = curl_easy_perform(curl) == CURLE_OK && !body.isEmpty();
        const std::int64_t end = threadCpuNs();
        if (!ok || !bareOk) {
            state.SkipWithError("request failed");
            break;
        }
        oursNs += middle - start;
        bareNs += end - middle;
    }
    curl_easy_cleanup(curl);
    state.counters["ours_cpu_us"] = double(oursNs) / double(state.iterations()) / 1000.0;
    state.counters["bare_cpu_us"] = double(bareNs) / double(state.iterations()) / 1000.0;
    state.counters["x_bare"] = bareNs > 0 ? double(oursNs) / double(bareNs) : 0.0;
    // Two: one connection for the link's thread, one for the bare handle.
    state.counters["connections"] = server.connections();
    CenterLink::instance().setTransport(nullptr);
}
BENCHMARK(BM_BalanceKeepAliveLoopback)->UseRealTime();
