/*
 * Keeps the newest received bytes in one flat array with the oldest at index 0; append and take
 * shift what stays instead of wrapping an index, so data() can show the content as one run.
 */
#include "devices/tolvex/receivering.h"

#include <cstring>

namespace nomi::tolvex {

void ReceiveRing::append(const std::uint8_t* data, std::size_t length) {
    if (length >= kCapacity) {
        std::memcpy(m_bytes, data + (length - kCapacity), kCapacity);
        m_count = kCapacity;
        return;
    }
    if (m_count + length > kCapacity) {
        // With 190 bytes held and 30 arriving, keep is 170, so the oldest 20 go.
        const std::size_t keep = kCapacity - length;
        std::memmove(m_bytes, m_bytes + (m_count - keep), keep);
        m_count = keep;
    }
    std::memcpy(m_bytes + m_count, data, length);
    m_count += length;
}

std::size_t ReceiveRing::take(std::uint8_t* buffer, std::size_t maximum) {
    const std::size_t n = maximum < m_count ? maximum : m_count;
    std::memcpy(buffer, m_bytes, n);
    std::memmove(m_bytes, m_bytes + n, m_count - n);
    m_count -= n;
    return n;
}

} // namespace nomi::tolvex
