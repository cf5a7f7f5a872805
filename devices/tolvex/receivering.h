#pragma once
// The USB port's receive ring: 200 bytes, oldest first. When more arrives
// than fits, the oldest bytes are dropped so that the newest 200 stay.

#include <cstddef>
#include <cstdint>

namespace nomi::tolvex {

class ReceiveRing {
public:
    static constexpr std::size_t kCapacity = 200;

    void append(const std::uint8_t* data, std::size_t length);
    // Takes the oldest min(maximum, count) bytes; returns their number.
    std::size_t take(std::uint8_t* buffer, std::size_t maximum);
    std::size_t count() const { return m_count; }
    const std::uint8_t* data() const { return m_bytes; }
    void clear() { m_count = 0; }

private:
    std::uint8_t m_bytes[kCapacity] = {};
    std::size_t m_count = 0;
};

} // namespace nomi::tolvex
