#pragma once
// Byte-level crypto without Qt: single-block DES, MD5, reading hex text into
// bytes and the XOR fold of the DES-MAC. Shared by the cashier program's core
// and by the device libraries, which must not pull in Qt for these.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nomi::crypto {

// Modes of DesBlock.
inline constexpr int kDesDecrypt = 0;
inline constexpr int kDesEncrypt = 1;

// The value of one hex digit (0-9, A-F, a-f), or -1 for any other character.
int HexDigitValue(char c);

// Reads 2 x count characters of hex text into count bytes, high digit first.
// 0-9, A-F and a-f are digits; any other character (also a character missing
// at the end of a short text) counts as the value 255, and each byte is
// (high x 16 + low) modulo 256, so "G1" gives 0xF1.
void HexToBytes(std::string_view hex, unsigned char* out, std::size_t count);

// out[i mod 8] ^= data[i] for every byte, starting from eight zero bytes.
void XorFold8(const unsigned char* data, std::size_t length, unsigned char out[8]);

// One block of DES (FIPS 46) in electronic code book mode: mode
// kDesEncrypt (1) encrypts, kDesDecrypt (0) decrypts.
void DesBlock(const unsigned char in[8], unsigned char out[8], const unsigned char key[8], int mode);

// MD5 (RFC 1321), streaming (the MD5Init / MD5Update / MD5Final triple).
class Md5 {
public:
    Md5() { reset(); }
    void reset();
    void update(const void* data, std::size_t length);
    void final(unsigned char digest[16]);

private:
    void transform(const unsigned char block[64]);

    std::uint32_t state_[4];
    std::uint64_t length_;
    unsigned char buffer_[64];
};

// MD5 of one buffer.
void Md5Digest(const void* data, std::size_t length, unsigned char digest[16]);

// Writes the bytes as upper-case hex digits ("%02X" each) and a terminating
// zero: out must hold 2 x length + 1 bytes.
void BytesToHexText(const unsigned char* data, std::size_t length, char* out);

} // namespace nomi::crypto
