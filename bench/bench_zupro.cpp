// The upgrader's packet parser on one 5 MB receive of header-only packets,
// against a single pass that only reads the headers: the parser moves the
// unconsumed rest once per receive, so it stays a small multiple of the pass.

#include <benchmark/benchmark.h>

#include "zupro/packet.h"
#include "zupro/packetparser.h"
#include "zupro/zuprolog.h"

#include <cstring>
#include <memory>

using namespace nomi::zupro;

namespace {

std::unique_ptr<char[]> HeaderOnlyReceive(std::size_t& fill)
{
    const QByteArray ping = MakePacket(7);  // no handler: counted, not logged
    std::unique_ptr<char[]> buffer(new char[kMaxPacketSize]);
    fill = (kMaxPacketSize / kHeaderSize) * kHeaderSize - 5;  // ends in a partial header
    for (std::size_t at = 0; at + kHeaderSize <= kMaxPacketSize; at += kHeaderSize)
        std::memcpy(buffer.get() + at, ping.constData(), kHeaderSize);
    return buffer;
}

class CountingProcessor final : public CCommandProcessor {
public:
    using CCommandProcessor::CCommandProcessor;
    bool Process(const char*, std::size_t) override
    {
        ++count;
        return true;
    }
    std::size_t count = 0;
};

void BM_ParserHeaderOnlyReceive(benchmark::State& state)
{
    std::size_t full = 0;
    auto source = HeaderOnlyReceive(full);
    std::unique_ptr<char[]> buffer(new char[kMaxPacketSize]);
    CZuproLog log;
    CountingProcessor processor(log);
    CPacketParser parser(processor);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(buffer.get(), source.get(), full);
        std::size_t fill = full;
        state.ResumeTiming();
        parser.Test(buffer.get(), fill);
        benchmark::DoNotOptimize(fill);
    }
    state.counters["packets"] = double(processor.count) / double(state.iterations());
}
BENCHMARK(BM_ParserHeaderOnlyReceive)->Unit(benchmark::kMillisecond);

void BM_OnePassOverHeaders(benchmark::State& state)
{
    std::size_t full = 0;
    auto source = HeaderOnlyReceive(full);
    for (auto _ : state) {
        std::size_t count = 0;
        for (std::size_t at = 0; full - at >= kHeaderSize;) {
            at += kHeaderSize + PacketPayloadLength(source.get() + at);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_OnePassOverHeaders)->Unit(benchmark::kMillisecond);

} // namespace
