/*
 * Carries issuer frames over HID reports. Write cuts a frame into chunks on the caller's thread,
 * while readerLoop, on a thread that Open starts and Close joins, appends the data of input
 * reports to the ring that Read empties. One mutex guards the ring and another the running flag,
 * so a reader that is pausing can be woken without touching the ring. The device and its report
 * lengths change only while no reader thread runs.
 */
#include "devices/tolvex/usbreaderport.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace nomi::tolvex {

CUsbReaderPort::CUsbReaderPort(platform::hid::Backend& backend) : m_backend(backend) {}

CUsbReaderPort::~CUsbReaderPort() { Close(); }

int CUsbReaderPort::Open(int /*port*/) {
    if (m_open)
        return 0;
    auto devices = m_backend.enumerate(kIssuerVendorId, kIssuerProductId);
    if (devices.size() > kMaxIssuers)
        devices.resize(kMaxIssuers);
    if (devices.empty())
        return 0;
    // The last one of the enumeration is the issuer we use.
    std::unique_ptr<platform::hid::Device> device = m_backend.open(devices.back().path);
    if (!device)
        return 0;
    const platform::hid::ReportLengths lengths = device->lengths();
    // An input report needs its id, a count and at least one data byte, hence 3. An output report
    // needs the 5 header bytes and a full chunk, hence 17.
    if (lengths.input < 3 || lengths.input > kInputReportBuffer || lengths.output < 5 + kChunkBytes)
        return 0;
    m_device = std::move(device);
    m_lengths = lengths;
    {
        std::lock_guard lock(m_ringMutex);
        // Bytes left from an earlier opening must not pass for an answer in this one.
        m_ring.clear();
    }
    {
        std::lock_guard lock(m_runMutex);
        m_running = true;
    }
    m_open = true;
    m_reader = std::thread([this] { readerLoop(); });
    return 1;
}

int CUsbReaderPort::Close() {
    {
        std::lock_guard lock(m_runMutex);
        m_running = false;
    }
    m_runWake.notify_all();
    // The reader uses the device without a lock, so the device may be released only after this
    // join.
    if (m_reader.joinable())
        m_reader.join();
    if (!m_open)
        return 0;
    m_device.reset();
    m_open = false;
    m_lengths = {};
    return 1;
}

int CUsbReaderPort::IsOpen() { return m_open && m_device ? 1 : 0; }

int CUsbReaderPort::Write(const std::uint8_t* data, int length, std::uint32_t* count, void*, std::uint32_t) {
    if (count != nullptr)
        *count = 0;
    // Frame length and offset each travel in one byte, which limits a frame to 255 bytes.
    if (!m_open || length <= 0 || length > 255)
        return 0;
    std::uint8_t report[512] = {};
    const std::size_t reportLength = std::min<std::size_t>(m_lengths.output, sizeof report);
    // A 30-byte frame goes out as chunks of 12, 12 and 6 bytes at offsets 0, 12 and 24.
    for (int offset = 0; offset < length; offset += static_cast<int>(kChunkBytes)) {
        const int chunk = std::min<int>(static_cast<int>(kChunkBytes), length - offset);
        // Clearing the report pads a short last chunk with zeros instead of bytes of the chunk
        // before.
        std::memset(report, 0, reportLength);
        report[0] = 0x02;
        // The frame's command byte is repeated in each report, so this is data[0] and not
        // data[offset].
        report[1] = data[0];
        report[2] = static_cast<std::uint8_t>(length);
        report[3] = static_cast<std::uint8_t>(offset);
        report[4] = static_cast<std::uint8_t>(chunk);
        std::memcpy(report + 5, data + offset, static_cast<std::size_t>(chunk));
        // A report that fails is not repeated; the transaction's time-outs
        // take care of a frame that did not arrive.
        m_device->writeOutput(report, reportLength);
    }
    if (count != nullptr)
        *count = static_cast<std::uint32_t>(length);
    return 1;
}

int CUsbReaderPort::Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void*, std::uint32_t) {
    if (count != nullptr)
        *count = 0;
    if (!m_open || maximum <= 0)
        return 0;
    std::unique_lock lock(m_ringMutex, std::chrono::milliseconds(200));
    if (!lock.owns_lock())
        return 0;
    const std::size_t taken = m_ring.take(buffer, static_cast<std::size_t>(maximum));
    if (count != nullptr)
        *count = static_cast<std::uint32_t>(taken);
    return 1;
}

bool CUsbReaderPort::waitRunning(int ms) {
    std::unique_lock lock(m_runMutex);
    // The predicate ends the wait early on closing and keeps a spurious wake-up from cutting the
    // pause short.
    m_runWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running; });
    return m_running;
}

void CUsbReaderPort::readerLoop() {
    std::uint8_t report[kInputReportBuffer];
    while (true) {
        {
            std::lock_guard lock(m_runMutex);
            if (!m_running)
                return;
        }
        std::memset(report, 0, sizeof report);
        report[0] = 0x01;
        // Waiting for a report is the reader's 10 ms poll period.
        const int got = m_device->readInput(report, m_lengths.input, 10);
        if (got < 0) {
            // The device failed or is gone: poll again in a second.
            if (!waitRunning(1000))
                return;
            continue;
        }
        if (got >= 2 && report[1] > 0) {
            // The count in the report is limited to what arrived behind the two header bytes: a
            // count of 20 in a report of 10 bytes gives 8.
            const std::size_t n = std::min<std::size_t>(report[1], static_cast<std::size_t>(got) - 2);
            std::lock_guard lock(m_ringMutex);
            m_ring.append(report + 2, n);
        }
    }
}

} // namespace nomi::tolvex
