// DES-MAC of a typical center request record and MD5, ours beside
// OpenSSL's DES and MD5 on the same input. Targets: our DES-MAC within 3x
// of OpenSSL's; our MD5 no slower than OpenSSL's (1x). BM_Md5AgainstOpenSsl
// runs both alternately and reports ours / OpenSSL's as x_openssl.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include "core/crypto/crypto.h"
#include "platform/text/codepage.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <cstring>

namespace {

// About 300 bytes of GBK, like a member-registration request record.
const QByteArray& requestRecord() {
    static const QByteArray record = nomi::platform::toAnsi(
        QStringLiteral("     42000120000000000012") + QString::fromUtf8("张三丰") + QStringLiteral("     ") +
        QStringLiteral("110105194912310021") + QString(16, QLatin1Char(' ')) + QStringLiteral("ABCDEF0123456789") +
        QStringLiteral("00100000050000000000000201106110930001") + QString::fromUtf8("北京市朝阳区某某路一号") +
        QString(120, QLatin1Char('0')) + QStringLiteral("13800138000") + QString(40, QLatin1Char(' ')));
    return record;
}

const char kKeyHex[] = "A3B7F2D94E61C085";

void BM_OurDesMac(benchmark::State& state) {
    const QByteArray& record = requestRecord();
    for (auto _ : state) {
        QByteArray mac = nomi::core::CalcMacHexAnsi(record, kKeyHex, nomi::core::kDesEncrypt);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * record.size());
}
BENCHMARK(BM_OurDesMac);

// The same MAC with OpenSSL's DES: same hex key reading, fold and hex output.
void BM_OpenSslDesMac(benchmark::State& state) {
    const QByteArray& record = requestRecord();
    for (auto _ : state) {
        unsigned char key[8];
        nomi::core::HexToBytes(kKeyHex, key, 8);
        DES_cblock k;
        std::memcpy(k, key, 8);
        DES_key_schedule ks;
        DES_set_key_unchecked(&k, &ks);
        DES_cblock block;
        nomi::core::XorFold8(reinterpret_cast<const unsigned char*>(record.constData()),
                             static_cast<std::size_t>(record.size()), block);
        DES_cblock out;
        DES_ecb_encrypt(&block, &out, &ks, DES_ENCRYPT);
        QByteArray mac = nomi::core::bytesToHex(out, 8, true);
        benchmark::DoNotOptimize(mac);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * record.size());
}
BENCHMARK(BM_OpenSslDesMac);

// DES of one block with a new key each time (no schedule reuse on our side).
void BM_OurDesBlockNewKey(benchmark::State& state) {
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char in[8] = {};
    unsigned char out[8];
    for (auto _ : state) {
        ++key[0];
        nomi::core::DesBlock(in, out, key, nomi::core::kDesEncrypt);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OurDesBlockNewKey);

void BM_OpenSslDesBlockNewKey(benchmark::State& state) {
    DES_cblock key = {1, 2, 3, 4, 5, 6, 7, 8};
    DES_cblock in = {};
    DES_cblock out;
    for (auto _ : state) {
        ++key[0];
        DES_key_schedule ks;
        DES_set_key_unchecked(&key, &ks);
        DES_ecb_encrypt(&in, &out, &ks, DES_ENCRYPT);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_OpenSslDesBlockNewKey);

void BM_OurMd5(benchmark::State& state) {
    const QByteArray& record = requestRecord();
    for (auto _ : state) {
        unsigned char digest[16];
        nomi::core::Md5Digest(record.constData(), static_cast<std::size_t>(record.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * record.size());
}
BENCHMARK(BM_OurMd5);

void BM_OpenSslMd5(benchmark::State& state) {
    const QByteArray& record = requestRecord();
    for (auto _ : state) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(reinterpret_cast<const unsigned char*>(record.constData()), static_cast<size_t>(record.size()), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * record.size());
}
BENCHMARK(BM_OpenSslMd5);

std::int64_t threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Both digests of the record in turn, many times each round, each timed on
// its own in CPU time of this thread (a busy machine does not tilt it).
void BM_Md5AgainstOpenSsl(benchmark::State& state) {
    const QByteArray& record = requestRecord();
    const auto* bytes = reinterpret_cast<const unsigned char*>(record.constData());
    const auto length = static_cast<std::size_t>(record.size());
    constexpr int kRound = 2000;
    std::int64_t oursNs = 0;
    std::int64_t theirsNs = 0;
    for (auto _ : state) {
        unsigned char digest[16];
        const std::int64_t start = threadCpuNs();
        for (int i = 0; i < kRound; ++i) {
            nomi::core::Md5Digest(bytes, length, digest);
            benchmark::DoNotOptimize(digest);
        }
        const std::int64_t middle = threadCpuNs();
        for (int i = 0; i < kRound; ++i) {
            MD5(bytes, length, digest);
            benchmark::DoNotOptimize(digest);
        }
        const std::int64_t end = threadCpuNs();
        oursNs += middle - start;
        theirsNs += end - middle;
    }
    state.counters["x_openssl"] = theirsNs > 0 ? double(oursNs) / double(theirsNs) : 0.0;
}
BENCHMARK(BM_Md5AgainstOpenSsl);

// The text-level functions as callers use them (GBK conversion included).
void BM_CalcMacHexText(benchmark::State& state) {
    const QString text = nomi::platform::fromAnsi(requestRecord());
    const QString key = QString::fromLatin1(kKeyHex);
    for (auto _ : state) {
        QString mac = nomi::core::CalcMacHex(text, key, nomi::core::kDesEncrypt);
        benchmark::DoNotOptimize(mac);
    }
}
BENCHMARK(BM_CalcMacHexText);

} // namespace
