// Hex text reading and writing and the XOR fold of the DES-MAC.

#include "core/crypto/blockcipher.h"

namespace nomi::crypto {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace {

// A missing or non-hex character counts as 255.
int digitOr255(std::string_view hex, std::size_t i) {
    const int v = i < hex.size() ? HexDigitValue(hex[i]) : -1;
    return v < 0 ? 255 : v;
}

} // namespace

void HexToBytes(std::string_view hex, unsigned char* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const int high = digitOr255(hex, 2 * i);
        const int low = digitOr255(hex, 2 * i + 1);
        out[i] = static_cast<unsigned char>((high * 16 + low) & 0xFF);
    }
}

void XorFold8(const unsigned char* data, std::size_t length, unsigned char out[8]) {
    for (int i = 0; i < 8; ++i)
        out[i] = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8)
        for (int k = 0; k < 8; ++k)
            out[k] ^= data[i + k];
    for (int k = 0; i < length; ++i, ++k)
        out[k] ^= data[i];
}

void BytesToHexText(const unsigned char* data, std::size_t length, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0xF];
    }
    out[2 * length] = '\0';
}

} // namespace nomi::crypto
