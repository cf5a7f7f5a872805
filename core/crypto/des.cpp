// DES (FIPS 46-3), one block at a time.
//
// The permutations are table driven: the standard's bit tables below are
// turned once into byte-indexed lookup tables (initial and final
// permutation, PC-1, PC-2) and into eight combined S-box + P tables, so a
// block costs 16 rounds of eight lookups and the key schedule 16 x 7
// lookups. The last key schedule of each thread is kept, since the MAC key
// rarely changes between calls.

#include "core/crypto/blockcipher.h"

#include <array>
#include <cstring>

namespace nomi::crypto {
namespace {

// Bit numbers are those of the standard: 1 is the most significant bit.
constexpr unsigned char kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr unsigned char kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr unsigned char kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Applies a bit table: output bit i (1 = most significant of outBits) is
// input bit table[i] (1 = most significant of inBits).
std::uint64_t permute(std::uint64_t in, int inBits, const unsigned char* table, int outBits) {
    std::uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) {
        const int from = table[i];
        if ((in >> (inBits - from)) & 1u)
            out |= std::uint64_t{1} << (outBits - 1 - i);
    }
    return out;
}

struct Tables {
    std::uint64_t ip[8][256];
    std::uint64_t fp[8][256];
    std::uint64_t pc1[8][256];
    std::uint64_t pc2[7][256];
    std::uint32_t sp[8][64];

    Tables() {
        unsigned char fpTable[64];
        for (int i = 0; i < 64; ++i)
            fpTable[kIp[i] - 1] = static_cast<unsigned char>(i + 1);
        for (int b = 0; b < 8; ++b) {
            for (int v = 0; v < 256; ++v) {
                const std::uint64_t in = std::uint64_t(v) << (56 - 8 * b);
                ip[b][v] = permute(in, 64, kIp, 64);
                fp[b][v] = permute(in, 64, fpTable, 64);
                pc1[b][v] = permute(in, 64, kPc1, 56);
            }
        }
        for (int b = 0; b < 7; ++b)
            for (int v = 0; v < 256; ++v)
                pc2[b][v] = permute(std::uint64_t(v) << (48 - 8 * b), 56, kPc2, 48);
        for (int j = 0; j < 8; ++j) {
            for (int v = 0; v < 64; ++v) {
                const int row = ((v >> 4) & 2) | (v & 1);
                const int col = (v >> 1) & 0xF;
                const std::uint64_t s = std::uint64_t(kSBox[j][row * 16 + col]) << (28 - 4 * j);
                sp[j][v] = static_cast<std::uint32_t>(permute(s, 32, kP, 32));
            }
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

struct KeySchedule {
    unsigned char sub[16][8]; // per round, eight 6-bit groups
};

void store64(std::uint64_t v, unsigned char* p) {
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;
    }
}

void makeSchedule(const unsigned char key[8], KeySchedule& ks) {
    const Tables& t = tables();
    std::uint64_t cd = 0;
    for (int b = 0; b < 8; ++b)
        cd |= t.pc1[b][key[b]];
    std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0x0FFFFFFF;
    std::uint32_t d = static_cast<std::uint32_t>(cd) & 0x0FFFFFFF;
    for (int r = 0; r < 16; ++r) {
        const int s = kShifts[r];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const std::uint64_t joined = (std::uint64_t(c) << 28) | d;
        std::uint64_t sub = 0;
        for (int b = 0; b < 7; ++b)
            sub |= t.pc2[b][(joined >> (48 - 8 * b)) & 0xFF];
        for (int j = 0; j < 8; ++j)
            ks.sub[r][j] = static_cast<unsigned char>((sub >> (42 - 6 * j)) & 0x3F);
    }
}

inline std::uint32_t rotr32(std::uint32_t v, int n) {
    n &= 31;
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

inline std::uint32_t feistel(std::uint32_t r, const unsigned char* k, const Tables& t) {
    // Expansion group j covers bits 4j .. 4j+5 of R (bit 0 being bit 32).
    return t.sp[0][(rotr32(r, 27) & 0x3F) ^ k[0]] ^ t.sp[1][(rotr32(r, 23) & 0x3F) ^ k[1]] ^
           t.sp[2][(rotr32(r, 19) & 0x3F) ^ k[2]] ^ t.sp[3][(rotr32(r, 15) & 0x3F) ^ k[3]] ^
           t.sp[4][(rotr32(r, 11) & 0x3F) ^ k[4]] ^ t.sp[5][(rotr32(r, 7) & 0x3F) ^ k[5]] ^
           t.sp[6][(rotr32(r, 3) & 0x3F) ^ k[6]] ^ t.sp[7][(rotr32(r, 31) & 0x3F) ^ k[7]];
}

const KeySchedule& scheduleFor(const unsigned char key[8]) {
    thread_local unsigned char lastKey[8];
    thread_local bool haveKey = false;
    thread_local KeySchedule schedule;
    if (!haveKey || std::memcmp(lastKey, key, 8) != 0) {
        makeSchedule(key, schedule);
        std::memcpy(lastKey, key, 8);
        haveKey = true;
    }
    return schedule;
}

} // namespace

void DesBlock(const unsigned char in[8], unsigned char out[8], const unsigned char key[8], int mode) {
    const Tables& t = tables();
    const KeySchedule& ks = scheduleFor(key);
    std::uint64_t block = 0;
    for (int b = 0; b < 8; ++b)
        block |= t.ip[b][in[b]];
    std::uint32_t l = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(block);
    const bool encrypt = mode != kDesDecrypt;
    for (int round = 0; round < 16; ++round) {
        const unsigned char* k = ks.sub[encrypt ? round : 15 - round];
        const std::uint32_t next = l ^ feistel(r, k, t);
        l = r;
        r = next;
    }
    // The halves are swapped once more before the final permutation.
    const std::uint64_t pre = (std::uint64_t(r) << 32) | l;
    std::uint64_t result = 0;
    for (int b = 0; b < 8; ++b)
        result |= t.fp[b][(pre >> (56 - 8 * b)) & 0xFF];
    store64(result, out);
}

} // namespace nomi::crypto
