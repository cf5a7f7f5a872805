// MD5 message digest (RFC 1321).

#include "core/crypto/blockcipher.h"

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

#define NOMI_MD5_STEP(f, a, b, c, d, x, t, s)                                                      \
    (a) += f((b), (c), (d)) + (x) + (t);                                                           \
    (a) = rotl((a), (s)) + (b)

inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

} // namespace

void Md5::reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    length_ = 0;
}

void Md5::transform(const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = load32le(block + 4 * i);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    NOMI_MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    NOMI_MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    NOMI_MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    NOMI_MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    NOMI_MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    NOMI_MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    NOMI_MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    NOMI_MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    NOMI_MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    NOMI_MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    NOMI_MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    NOMI_MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    NOMI_MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    NOMI_MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    NOMI_MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    NOMI_MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    NOMI_MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
    NOMI_MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
    NOMI_MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
    NOMI_MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    NOMI_MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
    NOMI_MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
    NOMI_MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
    NOMI_MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    NOMI_MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
    NOMI_MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
    NOMI_MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
    NOMI_MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
    NOMI_MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
    NOMI_MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    NOMI_MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
    NOMI_MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    NOMI_MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    NOMI_MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    NOMI_MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    NOMI_MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    NOMI_MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    NOMI_MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    NOMI_MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    NOMI_MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    NOMI_MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    NOMI_MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    NOMI_MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    NOMI_MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    NOMI_MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    NOMI_MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    NOMI_MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    NOMI_MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    NOMI_MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    NOMI_MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    NOMI_MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    NOMI_MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    NOMI_MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    NOMI_MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    NOMI_MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    NOMI_MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    NOMI_MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    NOMI_MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    NOMI_MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    NOMI_MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    NOMI_MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    NOMI_MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    NOMI_MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    NOMI_MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

#undef NOMI_MD5_STEP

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
    while (length >= 64) {
        transform(p);
        p += 64;
        length -= 64;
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
    Md5 md5;
    md5.update(data, length);
    md5.final(digest);
}

} // namespace nomi::crypto
