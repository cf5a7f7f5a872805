#pragma once
// The byte stream to the card issuer: a frame goes out with Write, and Read
// takes whatever bytes have arrived so far (never waits for more). The
// transaction and the card-event listener use only the count Read stores.

#include <cstdint>

namespace nomi::tolvex {

class CReaderPort {
public:
    virtual ~CReaderPort() = default;
    // Sends the bytes; the time-out is advisory (both ports ignore it).
    virtual int Write(const std::uint8_t* data, int length, std::uint32_t* count, void* reserved,
                      std::uint32_t timeoutMs) = 0;
    // Takes up to `maximum` of the bytes received so far into the buffer and
    // stores their number in *count (0 when none or the port is not open).
    virtual int Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void* reserved,
                     std::uint32_t timeoutMs) = 0;
    // Nonzero on success.
    virtual int Open(int port) = 0;
    virtual int Close() = 0;
    virtual int IsOpen() = 0;
};

} // namespace nomi::tolvex
