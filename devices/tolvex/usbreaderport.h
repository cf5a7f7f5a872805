#pragma once
// The card issuer as a HID device (vendor 0x10C4, product 0x8427). Frames go
// out as output reports of 12-byte chunks; a reader thread gathers the data
// of input reports into the receive ring, from which Read takes.

#include "devices/tolvex/readerport.h"
#include "devices/tolvex/receivering.h"

#include "platform/hid/hid.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace nomi::tolvex {

inline constexpr std::uint16_t kIssuerVendorId = 0x10C4;
inline constexpr std::uint16_t kIssuerProductId = 0x8427;
// Output report: [0x02][command][frame length][offset][chunk length][12 bytes].
inline constexpr std::size_t kChunkBytes = 12;
// Matching devices beyond this many in the enumeration are not considered.
inline constexpr std::size_t kMaxIssuers = 64;
// The reader's report buffer.
inline constexpr std::size_t kInputReportBuffer = 256;

class CUsbReaderPort final : public CReaderPort {
public:
    explicit CUsbReaderPort(platform::hid::Backend& backend = platform::hid::Backend::system());
    ~CUsbReaderPort() override;

    int Write(const std::uint8_t* data, int length, std::uint32_t* count, void* reserved,
              std::uint32_t timeoutMs) override;
    int Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void* reserved,
             std::uint32_t timeoutMs) override;
    // Opens the last matching device of the enumeration; 0 when there is
    // none, the port is open already, or its report lengths are unusable
    // (an input length of 0 or over the report buffer, an output length that
    // cannot hold a chunk).
    int Open(int port) override;
    int Close() override;
    int IsOpen() override;

    platform::hid::ReportLengths Lengths() const { return m_lengths; }

private:
    void readerLoop();
    // Waits up to ms unless the port is closing; false when it is.
    bool waitRunning(int ms);

    platform::hid::Backend& m_backend;
    std::unique_ptr<platform::hid::Device> m_device;
    platform::hid::ReportLengths m_lengths;
    bool m_open = false;

    // The ring is process memory, so its lock is a process-local one.
    std::timed_mutex m_ringMutex;
    ReceiveRing m_ring;

    std::mutex m_runMutex;
    std::condition_variable m_runWake;
    bool m_running = false;
    std::thread m_reader;
};

} // namespace nomi::tolvex
