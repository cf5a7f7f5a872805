#pragma once
// The card issuer on a serial line: COMn is the device named by the
// environment variable NOMI_COMn, else /dev/ttyS<n-1>. Raw 9600 baud 8N1
// without flow control; a read returns at once with what is queued. A port
// that another process holds (flock) does not open.

#include "devices/tolvex/readerport.h"

#include <string>

namespace nomi::tolvex {

class CComReaderPort final : public CReaderPort {
public:
    ~CComReaderPort() override;

    int Write(const std::uint8_t* data, int length, std::uint32_t* count, void* reserved,
              std::uint32_t timeoutMs) override;
    int Read(std::uint8_t* buffer, int maximum, std::uint32_t* count, void* reserved,
             std::uint32_t timeoutMs) override;
    int Open(int port) override;
    int Close() override;
    int IsOpen() override { return m_fd >= 0 ? 1 : 0; }

    // The device path of COMn.
    static std::string DevicePath(int port);

private:
    int m_fd = -1;
};

} // namespace nomi::tolvex
