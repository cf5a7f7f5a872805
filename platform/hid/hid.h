#pragma once
// HID devices: enumeration by vendor and product in a stable order, opening
// by path, output, input and feature reports and the report lengths.
//
// Two backends: hidapi on the hidraw driver for real devices, and a report
// pipe over Unix-domain sockets for simulated ones. When NOMI_HID_SOCKET_DIR
// names a folder, each socket "<vid>_<pid>_<n>" there (four lower-case hex
// digits each, n a number) is one plugged device, enumerated in name order;
// the device side sends its report descriptor first and then one input
// report per packet, and takes output and feature reports as packets.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nomi::platform::hid {

struct DeviceInfo {
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Report lengths as the device's capabilities give them: the longest report
// of each kind in bytes, with the report-ID byte in front.
struct ReportLengths {
    std::uint16_t input = 0;
    std::uint16_t output = 0;
    std::uint16_t feature = 0;
    // The report ID of the longest feature report (0 when the device
    // numbers no reports).
    std::uint8_t featureReportId = 0;
};

// The lengths read from a HID report descriptor.
ReportLengths ReportLengthsFromDescriptor(const std::uint8_t* descriptor, std::size_t length);

class Device {
public:
    virtual ~Device() = default;
    virtual ReportLengths lengths() const = 0;
    // A report with its ID in byte 0. Bytes sent, or -1 on failure.
    virtual int writeOutput(const std::uint8_t* report, std::size_t length) = 0;
    // Waits up to timeoutMs for one input report (ID in byte 0). Bytes read,
    // 0 when none came in time, -1 when the device failed or is gone.
    virtual int readInput(std::uint8_t* report, std::size_t length, int timeoutMs) = 0;
    virtual int sendFeature(const std::uint8_t* report, std::size_t length) = 0;
    // report[0] holds the wanted report ID. Bytes read or -1.
    virtual int getFeature(std::uint8_t* report, std::size_t length) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::vector<DeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
    virtual std::unique_ptr<Device> open(const std::string& path) = 0;

    // The socket pipe when NOMI_HID_SOCKET_DIR is set, hidapi otherwise.
    static Backend& system();
};

// The backends themselves, for tests that choose one.
std::unique_ptr<Backend> MakeHidapiBackend();
std::unique_ptr<Backend> MakeSocketBackend(const std::string& folder);

// Packet kinds of the socket pipe (first byte of each packet).
enum SocketPacket : std::uint8_t {
    kPacketDescriptor = 'D',  // device -> host, first: the report descriptor
    kPacketInput = 'I',       // device -> host: an input report
    kPacketOutput = 'O',      // host -> device: an output report
    kPacketSetFeature = 'F',  // host -> device: a feature report
    kPacketGetFeature = 'G',  // host -> device: report ID; device answers with 'G' + report
};

// The socket name of a simulated device.
std::string SocketDeviceName(std::uint16_t vendorId, std::uint16_t productId, int number);

} // namespace nomi::platform::hid
