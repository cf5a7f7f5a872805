#pragma once
// Result codes of the card-issuer library and their texts.

#include <cstddef>
#include <cstdint>

namespace nomi::tolvex {

enum Result : std::uint32_t {
    kOk = 1,
    kPartialAnswer = 2,
    kCustomBad = 3,
    kMemberBlockBad = 17,
    kValueBlockBad = 18,
    kNoCard = 19,
    kBusy = 33,
    kBadChecksum = 34,
    kNoAnswer = 35,
    kNotInitialised = 36,
    kNotIdCardIssuer = 37,
    kIdentityFailed = 32,
    kPortNotOpened = 49,
    kNotSupported = 51,
    kBadDateText = 64,
};

// Room every message text needs, with its terminating zero, for codes below
// 256 (larger codes show more hex digits in the "unknown" text).
inline constexpr std::size_t kMessageBufferSize = 50;

// Writes the GBK text of the code, with the code in hex where the text
// shows it, and a terminating zero into the buffer (at least
// kMessageBufferSize bytes for codes below 256; 64 bytes for any code).
void MessageText(std::uint32_t code, char* buffer);

} // namespace nomi::tolvex
