// Frames of the card issuer's commands.

#include "devices/tolvex/protocol.h"

#include <algorithm>

namespace nomi::tolvex {

// There is no terminating zero, so it has to be compared by length, as Init does with memcmp.
const std::array<std::uint8_t, kIdentityTextLength> kIdentityText = {
    'N', 'O', 'M', 'I', '-', 'T', 'O', 'L', 'V', 'E', 'X', '-', 'I', 'S', 'S', 'U', 'E', 'R'};

// In each block of 32 bytes the running value is rotated left by one bit before the next byte is
// added, so the order of bytes counts; the block values are then summed, wrapping at 32 bits. For
// 04 09 the value is 4, then 8 + 9 = 17. No data gives 0.
std::uint32_t Checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t start = 0; start < length; start += 32) {
        std::uint32_t block = 0;
        const std::size_t end = std::min(length, start + 32);
        for (std::size_t i = start; i < end; ++i)
            block = ((block << 1) | (block >> 31)) + data[i];
        sum += block;
    }
    return sum;
}

std::uint32_t Scramble(std::uint32_t value, std::uint16_t /*keyWord*/) { return value; }

// Appends the low bytes of the value, highest first, and drops whatever lies above them: 0x12345
// in 2 bytes is sent as 23 45.
void PutBE(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t GetBE32(const std::uint8_t* p) {
    // Each shifted byte is widened to unsigned first, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

namespace {

// Appends the checksum of everything after the command byte.
Bytes& withChecksum(Bytes& frame) {
    // Has to be the last step of a frame, as bytes appended later would not be covered.
    PutBE(frame, Checksum(frame.data() + 1, frame.size() - 1), 4);
    return frame;
}

} // namespace

Bytes FrameVersion() { return {kCmdVersion}; }

Bytes FrameReadIdCard(std::uint8_t request, std::uint32_t scrambled) {
    Bytes f{kCmdReadIdCard, request};
    PutBE(f, scrambled, 4);
    return f;
}

Bytes FrameIssue(std::uint32_t memberId, std::uint8_t memberType, std::uint16_t netbarId, std::uint32_t expiry) {
    Bytes f{kCmdIssue};
    PutBE(f, memberId, 4);
    f.push_back(memberType);
    PutBE(f, netbarId, 2);
    PutBE(f, expiry, 4);
    return withChecksum(f);
}

Bytes FrameRead() { return {kCmdRead}; }

Bytes FrameNumber(std::uint8_t command, std::uint32_t number) {
    Bytes f{command};
    PutBE(f, number, 4);
    return withChecksum(f);
}

Bytes FrameFix(std::uint32_t number, std::int64_t value, bool longForm) {
    Bytes f{kCmdFix};
    PutBE(f, number, 4);
    if (longForm) {
        // Six bytes in two's complement: -1 goes out as six FF bytes. The short form leaves the
        // value out altogether.
        const auto low48 = static_cast<std::uint64_t>(value) & 0xFFFFFFFFFFFFull;
        PutBE(f, low48, 6);
        std::uint8_t x = 0;
        // Bytes 5 to 10 are the six value bytes, after the command byte and the 4-byte number. A
        // change to the fields before them must move these limits too.
        for (std::size_t i = 5; i < 11; ++i)
            x ^= f[i];
        f.push_back(x);
    }
    return withChecksum(f);
}

Bytes FrameReCalChecksum(std::uint32_t number, std::uint8_t value8, std::uint32_t value24, std::uint32_t time) {
    Bytes f{kCmdReCalChecksum};
    PutBE(f, number, 4);
    f.push_back(value8);
    PutBE(f, value24 & 0xFFFFFFu, 3);
    PutBE(f, time, 4);
    return withChecksum(f);
}

Bytes FrameRewriteBundle(const std::uint32_t a[12]) {
    // a[0] is argument 1; argument 10 (a[9]) is not sent.
    Bytes f{kCmdRewriteBundle};
    PutBE(f, a[0], 4);
    // Several arguments are sent narrower than their 32 bits, and the bits above the field are
    // dropped without an error.
    PutBE(f, a[1] & 0xFFFFu, 2);
    PutBE(f, a[2], 4);
    PutBE(f, a[3], 4);
    PutBE(f, a[4] & 0xFFFFu, 2);
    f.push_back(static_cast<std::uint8_t>(a[5]));
    f.push_back(static_cast<std::uint8_t>(a[6]));
    PutBE(f, a[7] & 0xFFFFFFu, 3);
    PutBE(f, a[8] & 0xFFFFFFu, 3);
    PutBE(f, a[10], 4);
    PutBE(f, a[11], 4);
    return withChecksum(f);
}

Bytes FrameRewritePsk(const std::uint8_t psk[8], std::uint32_t cardId) {
    Bytes f{kCmdRewritePsk};
    f.insert(f.end(), psk, psk + 8);
    PutBE(f, cardId, 4);
    return withChecksum(f);
}

Bytes FrameInsertMsg(std::uint8_t flag, std::uint32_t word) {
    Bytes f{kCmdInsertMsg, flag};
    PutBE(f, word, 4);
    return f;
}

Bytes FrameRead42(std::uint8_t position, std::uint8_t length, bool scramble, std::uint16_t keyWord) {
    Bytes f{kCmdRead42, position, length};
    // Covers position and length: 16 and 32 give 16, then 32 + 32 = 64.
    std::uint32_t c = Checksum(f.data() + 1, 2);
    if (scramble)
        c = Scramble(c, keyWord);
    PutBE(f, c, 4);
    return f;
}

Bytes FrameWrite42(std::uint8_t position, std::uint8_t length, const std::uint8_t* data, bool scramble,
                   std::uint16_t keyWord) {
    Bytes f{kCmdWrite42, position, length};
    // The data field has a fixed 32 bytes, filled up with zeros, and no more than length bytes are
    // read from data. The checksum below therefore covers 34 bytes: position, length and the whole
    // field, padding included.
    for (int i = 0; i < 32; ++i)
        f.push_back(i < length ? data[i] : 0);
    std::uint32_t c = Checksum(f.data() + 1, 34);
    if (scramble)
        c = Scramble(c, keyWord);
    PutBE(f, c, 4);
    return f;
}

} // namespace nomi::tolvex
