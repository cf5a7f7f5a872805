// MD5 message digest (RFC 1321).

#include "core/crypto/blockcipher.h"

#include <bit>
#include <cstring>

namespace nomi::crypto {
namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t load32le(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

inline void store32le(std::uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Each step adds the message word and the constant to `a` first, away
// from the chain of dependent operations, and then the round function of
// the word computed last. The round functions are written so that the
// operations on the newest word come last:
//   F(b,c,d) = d ^ (b & (c ^ d))          c ^ d is ready before b
//   G(b,c,d) = (b & d) + (c & ~d)         the two terms share no bit, so
//                                         they may be added one by one
//   H(b,c,d) = (b ^ c) ^ d                b ^ c is shared by two steps
//   I(b,c,d) = c ^ (b | ~d)               ~d is ready before b
#define NOMI_MD5_F(a, b, c, d, x, t, s)                                                            \
    (a) += (x) + (t);                                                                              \
    (a) += (d) ^ ((b) & ((c) ^ (d)));                                                              \
    (a) = rotl((a), (s)) + (b)

#define NOMI_MD5_G(a, b, c, d, x, t, s)                                                            \
    (a) += (x) + (t);                                                                              \
    (a) += (c) & ~(d);                                                                             \
    (a) += (b) & (d);                                                                              \
    (a) = rotl((a), (s)) + (b)

// Two H steps: the second takes the new `a` of the first as its `b`; both
// use the same b ^ c of the first.
#define NOMI_MD5_HH(a, b, c, d, x1, t1, s1, x2, t2, s2)                                            \
    do {                                                                                           \
        (a) += (x1) + (t1);                                                                        \
        const std::uint32_t bc = (b) ^ (c);                                                        \
        (a) += bc ^ (d);                                                                           \
        (a) = rotl((a), (s1)) + (b);                                                               \
        (d) += (x2) + (t2);                                                                        \
        (d) += bc ^ (a);                                                                           \
        (d) = rotl((d), (s2)) + (a);                                                               \
    } while (0)

#define NOMI_MD5_I(a, b, c, d, x, t, s)                                                            \
    (a) += (x) + (t);                                                                              \
    (a) += (c) ^ ((b) | ~(d));                                                                     \
    (a) = rotl((a), (s)) + (b)

inline std::uint32_t word(const unsigned char* p, int i) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        return v;
    } else {
        return load32le(p + 4 * i);
    }
}

// Runs the compression function over `blocks` blocks of 64 bytes, keeping
// the state in registers from one block to the next.
void md5Blocks(std::uint32_t state[4], const unsigned char* p, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks != 0; --blocks, p += 64) {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

        NOMI_MD5_F(a, b, c, d, word(p, 0), 0xd76aa478, 7);
        NOMI_MD5_F(d, a, b, c, word(p, 1), 0xe8c7b756, 12);
        NOMI_MD5_F(c, d, a, b, word(p, 2), 0x242070db, 17);
        NOMI_MD5_F(b, c, d, a, word(p, 3), 0xc1bdceee, 22);
        NOMI_MD5_F(a, b, c, d, word(p, 4), 0xf57c0faf, 7);
        NOMI_MD5_F(d, a, b, c, word(p, 5), 0x4787c62a, 12);
        NOMI_MD5_F(c, d, a, b, word(p, 6), 0xa8304613, 17);
        NOMI_MD5_F(b, c, d, a, word(p, 7), 0xfd469501, 22);
        NOMI_MD5_F(a, b, c, d, word(p, 8), 0x698098d8, 7);
        NOMI_MD5_F(d, a, b, c, word(p, 9), 0x8b44f7af, 12);
        NOMI_MD5_F(c, d, a, b, word(p, 10), 0xffff5bb1, 17);
        NOMI_MD5_F(b, c, d, a, word(p, 11), 0x895cd7be, 22);
        NOMI_MD5_F(a, b, c, d, word(p, 12), 0x6b901122, 7);
        NOMI_MD5_F(d, a, b, c, word(p, 13), 0xfd987193, 12);
        NOMI_MD5_F(c, d, a, b, word(p, 14), 0xa679438e, 17);
        NOMI_MD5_F(b, c, d, a, word(p, 15), 0x49b40821, 22);

        NOMI_MD5_G(a, b, c, d, word(p, 1), 0xf61e2562, 5);
        NOMI_MD5_G(d, a, b, c, word(p, 6), 0xc040b340, 9);
        NOMI_MD5_G(c, d, a, b, word(p, 11), 0x265e5a51, 14);
        NOMI_MD5_G(b, c, d, a, word(p, 0), 0xe9b6c7aa, 20);
        NOMI_MD5_G(a, b, c, d, word(p, 5), 0xd62f105d, 5);
        NOMI_MD5_G(d, a, b, c, word(p, 10), 0x02441453, 9);
        NOMI_MD5_G(c, d, a, b, word(p, 15), 0xd8a1e681, 14);
        NOMI_MD5_G(b, c, d, a, word(p, 4), 0xe7d3fbc8, 20);
        NOMI_MD5_G(a, b, c, d, word(p, 9), 0x21e1cde6, 5);
        NOMI_MD5_G(d, a, b, c, word(p, 14), 0xc33707d6, 9);
        NOMI_MD5_G(c, d, a, b, word(p, 3), 0xf4d50d87, 14);
        NOMI_MD5_G(b, c, d, a, word(p, 8), 0x455a14ed, 20);
        NOMI_MD5_G(a, b, c, d, word(p, 13), 0xa9e3e905, 5);
        NOMI_MD5_G(d, a, b, c, word(p, 2), 0xfcefa3f8, 9);
        NOMI_MD5_G(c, d, a, b, word(p, 7), 0x676f02d9, 14);
        NOMI_MD5_G(b, c, d, a, word(p, 12), 0x8d2a4c8a, 20);

        NOMI_MD5_HH(a, b, c, d, word(p, 5), 0xfffa3942, 4, word(p, 8), 0x8771f681, 11);
        NOMI_MD5_HH(c, d, a, b, word(p, 11), 0x6d9d6122, 16, word(p, 14), 0xfde5380c, 23);
        NOMI_MD5_HH(a, b, c, d, word(p, 1), 0xa4beea44, 4, word(p, 4), 0x4bdecfa9, 11);
        NOMI_MD5_HH(c, d, a, b, word(p, 7), 0xf6bb4b60, 16, word(p, 10), 0xbebfbc70, 23);
        NOMI_MD5_HH(a, b, c, d, word(p, 13), 0x289b7ec6, 4, word(p, 0), 0xeaa127fa, 11);
        NOMI_MD5_HH(c, d, a, b, word(p, 3), 0xd4ef3085, 16, word(p, 6), 0x04881d05, 23);
        NOMI_MD5_HH(a, b, c, d, word(p, 9), 0xd9d4d039, 4, word(p, 12), 0xe6db99e5, 11);
        NOMI_MD5_HH(c, d, a, b, word(p, 15), 0x1fa27cf8, 16, word(p, 2), 0xc4ac5665, 23);

        NOMI_MD5_I(a, b, c, d, word(p, 0), 0xf4292244, 6);
        NOMI_MD5_I(d, a, b, c, word(p, 7), 0x432aff97, 10);
        NOMI_MD5_I(c, d, a, b, word(p, 14), 0xab9423a7, 15);
        NOMI_MD5_I(b, c, d, a, word(p, 5), 0xfc93a039, 21);
        NOMI_MD5_I(a, b, c, d, word(p, 12), 0x655b59c3, 6);
        NOMI_MD5_I(d, a, b, c, word(p, 3), 0x8f0ccc92, 10);
        NOMI_MD5_I(c, d, a, b, word(p, 10), 0xffeff47d, 15);
        NOMI_MD5_I(b, c, d, a, word(p, 1), 0x85845dd1, 21);
        NOMI_MD5_I(a, b, c, d, word(p, 8), 0x6fa87e4f, 6);
        NOMI_MD5_I(d, a, b, c, word(p, 15), 0xfe2ce6e0, 10);
        NOMI_MD5_I(c, d, a, b, word(p, 6), 0xa3014314, 15);
        NOMI_MD5_I(b, c, d, a, word(p, 13), 0x4e0811a1, 21);
        NOMI_MD5_I(a, b, c, d, word(p, 4), 0xf7537e82, 6);
        NOMI_MD5_I(d, a, b, c, word(p, 11), 0xbd3af235, 10);
        NOMI_MD5_I(c, d, a, b, word(p, 2), 0x2ad7d2bb, 15);
        NOMI_MD5_I(b, c, d, a, word(p, 9), 0xeb86d391, 21);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef NOMI_MD5_F
#undef NOMI_MD5_G
#undef NOMI_MD5_HH
#undef NOMI_MD5_I

constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

} // namespace

void Md5::reset() {
    std::memcpy(state_, kInit, sizeof state_);
    length_ = 0;
}

void Md5::transform(const unsigned char block[64]) {
    md5Blocks(state_, block, 1);
}

void Md5::update(const void* data, std::size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t used = static_cast<std::size_t>(length_ & 63);
    length_ += length;
    if (used != 0) {
        const std::size_t take = std::min<std::size_t>(64 - used, length);
        std::memcpy(buffer_ + used, p, take);
        p += take;
        length -= take;
        if (used + take < 64)
            return;
        transform(buffer_);
    }
    if (length >= 64) {
        const std::size_t blocks = length / 64;
        md5Blocks(state_, p, blocks);
        p += blocks * 64;
        length -= blocks * 64;
    }
    if (length != 0)
        std::memcpy(buffer_, p, length);
}

void Md5::final(unsigned char digest[16]) {
    const std::uint64_t bits = length_ * 8;
    static const unsigned char padding[64] = {0x80};
    const std::size_t used = static_cast<std::size_t>(length_ & 63);
    update(padding, used < 56 ? 56 - used : 120 - used);
    unsigned char lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    update(lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        store32le(state_[i], digest + 4 * i);
    reset();
}

void Md5Digest(const void* data, std::size_t length, unsigned char digest[16]) {
    // The whole blocks straight from the buffer, then the rest with the
    // padding and the bit length in one or two blocks of a local buffer.
    std::uint32_t state[4] = {kInit[0], kInit[1], kInit[2], kInit[3]};
    const auto* p = static_cast<const unsigned char*>(data);
    const std::size_t whole = length / 64;
    md5Blocks(state, p, whole);
    const std::size_t rest = length - whole * 64;
    unsigned char tail[128];
    if (rest != 0)
        std::memcpy(tail, p + whole * 64, rest);
    tail[rest] = 0x80;
    const std::size_t tailLength = rest < 56 ? 64 : 128;
    std::memset(tail + rest + 1, 0, tailLength - 8 - rest - 1);
    const std::uint64_t bits = std::uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLength - 8 + std::size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    md5Blocks(state, tail, tailLength / 64);
    for (int i = 0; i < 4; ++i)
        store32le(state[i], digest + 4 * i);
}

} // namespace nomi::crypto
