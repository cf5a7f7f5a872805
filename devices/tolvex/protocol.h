#pragma once
// The card issuer's wire format: big-endian numbers, the block checksum,
// the checksum scramble and the request frame of every command.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace nomi::tolvex {

using Bytes = std::vector<std::uint8_t>;

// Command bytes.
enum Command : std::uint8_t {
    kCmdReadIdCard = 0xAA,
    kCmdVersion = 0xAB,
    kCmdIssue = 0xC1,
    kCmdRead = 0xC2,
    kCmdEmpty = 0xC3,
    kCmdFix = 0xC5,
    kCmdReCalChecksum = 0xC6,
    kCmdEmptyTemp = 0xC7,
    kCmdRewriteBundle = 0xC8,
    kCmdRewritePsk = 0xC9,
    kCmdInsertMsg = 0xCF,
    kCmdRead42 = 0xD4,
    kCmdWrite42 = 0xD5,
};

// Acknowledgement [0xFA][command][status][0xAB].
inline constexpr std::uint8_t kAckHead = 0xFA;
inline constexpr std::uint8_t kAckTail = 0xAB;

// Length of the identity answer and of its fixed text.
inline constexpr std::size_t kIdentityAnswerLength = 20;
inline constexpr std::size_t kIdentityTextLength = 18;
// Our issuer family's identity text.
extern const std::array<std::uint8_t, kIdentityTextLength> kIdentityText;

// The checksum: the bytes cut into blocks of 32; per block a 32-bit value
// that starts at 0 and, for each byte, is rotated left by one bit and has
// the byte added; the sum of the block values.
std::uint32_t Checksum(const std::uint8_t* data, std::size_t length);

// The keyed mixing of 32-bit values that issuers from version 0x0600 expect
// in some places. Our issuer family uses the identity function; the key word
// of the identity answer is kept for it.
std::uint32_t Scramble(std::uint32_t value, std::uint16_t keyWord);

void PutBE(Bytes& out, std::uint64_t value, int bytes);
std::uint32_t GetBE32(const std::uint8_t* p);

// Request frames, as the issuer of the given version expects them.
Bytes FrameVersion();
Bytes FrameReadIdCard(std::uint8_t request, std::uint32_t scrambled);
Bytes FrameIssue(std::uint32_t memberId, std::uint8_t memberType, std::uint16_t netbarId, std::uint32_t expiry);
Bytes FrameRead();
// 0xC3 and 0xC7: [command] number BE32, cks.
Bytes FrameNumber(std::uint8_t command, std::uint32_t number);
Bytes FrameFix(std::uint32_t number, std::int64_t value, bool longForm);
Bytes FrameReCalChecksum(std::uint32_t number, std::uint8_t value8, std::uint32_t value24, std::uint32_t time);
Bytes FrameRewriteBundle(const std::uint32_t args[12]);
Bytes FrameRewritePsk(const std::uint8_t psk[8], std::uint32_t cardId);
Bytes FrameInsertMsg(std::uint8_t flag, std::uint32_t word);
Bytes FrameRead42(std::uint8_t position, std::uint8_t length, bool scramble, std::uint16_t keyWord);
Bytes FrameWrite42(std::uint8_t position, std::uint8_t length, const std::uint8_t* data, bool scramble,
                   std::uint16_t keyWord);

} // namespace nomi::tolvex
