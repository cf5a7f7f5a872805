// The USB port's choice of device and its report lengths, on a fake HID
// backend; the report descriptor reader on known descriptors.

#include "devices/tolvex/usbreaderport.h"

#include "platform/hid/hid.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace nomi::platform::hid;
using nomi::tolvex::CUsbReaderPort;

namespace {

// Stands in for an opened reader that never sends anything. Writes succeed, feature reports fail,
// and a read blocks for its timeout unless the destructor sets m_closed and wakes it. m_mutex
// guards that flag.
class QuietDevice final : public Device {
public:
    explicit QuietDevice(ReportLengths lengths) : m_lengths(lengths) {}
    ~QuietDevice() override {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_wake.notify_all();
    }
    ReportLengths lengths() const override { return m_lengths; }
    // Reports the full length as written and drops the data.
    int writeOutput(const std::uint8_t*, std::size_t length) override { return static_cast<int>(length); }
    // No report ever comes: waits out the poll period as a device would.
    int readInput(std::uint8_t*, std::size_t, int timeoutMs) override {
        std::unique_lock lock(m_mutex);
        // The predicate keeps a spurious wake-up from ending the wait early, and returns at once
        // if m_closed is already set. Timeout and close both give 0, meaning no bytes.
        m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_closed; });
        return 0;
    }
    int sendFeature(const std::uint8_t*, std::size_t) override { return -1; }
    int getFeature(std::uint8_t*, std::size_t) override { return -1; }

private:
    ReportLengths m_lengths;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_closed = false;
};

class FakeBackend final : public Backend {
public:
    // Echoes the requested ids, so each entry matches whatever the port looks for. The map
    // iterates in path order, which makes "b" come after "a".
    std::vector<DeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        std::vector<DeviceInfo> out;
        for (const auto& [path, lengths] : devices)
            out.push_back({path, vendorId, productId});
        return out;
    }
    // The path is recorded before the lookup, so an attempt on an unknown path, which returns
    // null, is recorded too.
    std::unique_ptr<Device> open(const std::string& path) override {
        opened.push_back(path);
        const auto it = devices.find(path);
        return it == devices.end() ? nullptr : std::make_unique<QuietDevice>(it->second);
    }
    std::map<std::string, ReportLengths> devices;
    std::vector<std::string> opened;
};

} // namespace

TEST(TolvexUsbPort, OpensTheLastIssuerWithUsableReportLengths) {
    // Lengths are input, output, feature. An input of 256 is the largest accepted; 257 and zero
    // lengths are refused.
    const struct {
        const char* name;
        ReportLengths lengths;
        int opens;
    } cases[] = {
        {"usual", {64, 17, 0}, 1},
        {"input of 256", {256, 17, 0}, 1},
        {"input over the report buffer", {257, 17, 0}, 0},
        {"input length 0", {0, 17, 0}, 0},
        {"output length 0", {64, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        // "a" is always usable, so a refused "b" also shows that the port does not fall back to an
        // earlier device.
        backend.devices = {{"a", {64, 17, 0}}, {"b", c.lengths}};
        CUsbReaderPort port(backend);
        EXPECT_EQ(port.Open(0), c.opens) << c.name;
        EXPECT_EQ(backend.opened, std::vector<std::string>{"b"}) << c.name;
        EXPECT_EQ(port.IsOpen(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(port.Open(0), 0) << "already open";
            EXPECT_EQ(port.Close(), 1);
            EXPECT_EQ(port.IsOpen(), 0);
        }
    }
    FakeBackend none;
    CUsbReaderPort port(none);
    EXPECT_EQ(port.Open(0), 0);
    // Starts nonzero so that the 0 expected below must have been written by Read, even though no
    // device is open.
    std::uint32_t count = 7;
    std::uint8_t byte = 0;
    port.Read(&byte, 1, &count, nullptr, 0);
    EXPECT_EQ(count, 0u);
}

TEST(TolvexUsbPort, ReportLengthsFromTheDescriptor) {
    // Vendor page; input ID 1 of 63 bytes, output ID 2 of 16 bytes, feature
    // ID 3 of 2 x 12 bits.
    const std::uint8_t withIds[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
                                    0x3F, 0x09, 0x01, 0x81, 0x02, 0x85, 0x02, 0x95, 0x10, 0x09, 0x01, 0x91,
                                    0x02, 0x85, 0x03, 0x75, 0x0C, 0x95, 0x02, 0xB1, 0x02, 0xC0};
    // Each length includes one byte for the report ID: 1 + 63 = 64, 1 + 16 = 17, and 2 x 12 bits =
    // 3 bytes, + 1 = 4. The output item sets only a new count; its 8-bit size carries over from
    // the input.
    const ReportLengths a = ReportLengthsFromDescriptor(withIds, sizeof withIds);
    EXPECT_EQ(a.input, 64);
    EXPECT_EQ(a.output, 17);
    EXPECT_EQ(a.feature, 4);
    // Without report IDs two input items add up; a cut-off item is ignored.
    const std::uint8_t plain[] = {0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x95, 0x04, 0x81, 0x02, 0x96, 0x00};
    // 8 + 4 bytes of input plus the ID byte, counted even without IDs, give 13. The final 0x96
    // announces two data bytes but has one.
    const ReportLengths b = ReportLengthsFromDescriptor(plain, sizeof plain);
    EXPECT_EQ(b.input, 13);
    // With no output item the length stays 0; the ID byte is not added.
    EXPECT_EQ(b.output, 0);
    EXPECT_EQ(ReportLengthsFromDescriptor(nullptr, 0).input, 0);
}
