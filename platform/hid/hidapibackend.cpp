// Real HID devices through hidapi on the hidraw driver. The report lengths
// come from the report descriptor, read through the hidraw node (hidapi of
// this version does not give it).

#include "platform/hid/hid.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace nomi::platform::hid {
namespace {

bool initHidapi() {
    static const bool ok = hid_init() == 0;
    return ok;
}

ReportLengths lengthsOfNode(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    ReportLengths out;
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0) {
        hidraw_report_descriptor descriptor{};
        descriptor.size = static_cast<std::uint32_t>(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
        if (::ioctl(fd, HIDIOCGRDESC, &descriptor) == 0)
            out = ReportLengthsFromDescriptor(descriptor.value, descriptor.size);
    }
    ::close(fd);
    return out;
}

class HidapiDevice final : public Device {
public:
    HidapiDevice(hid_device* handle, ReportLengths lengths) : m_handle(handle), m_lengths(lengths) {}
    ~HidapiDevice() override { hid_close(m_handle); }

    ReportLengths lengths() const override { return m_lengths; }
    int writeOutput(const std::uint8_t* report, std::size_t length) override {
        return hid_write(m_handle, report, length);
    }
    int readInput(std::uint8_t* report, std::size_t length, int timeoutMs) override {
        // hidraw hands over the report ID in front when the device uses IDs.
        return hid_read_timeout(m_handle, report, length, timeoutMs);
    }
    int sendFeature(const std::uint8_t* report, std::size_t length) override {
        return hid_send_feature_report(m_handle, report, length);
    }
    int getFeature(std::uint8_t* report, std::size_t length) override {
        return hid_get_feature_report(m_handle, report, length);
    }

private:
    hid_device* m_handle;
    ReportLengths m_lengths;
};

class HidapiBackend final : public Backend {
public:
    std::vector<DeviceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override {
        std::vector<DeviceInfo> found;
        if (!initHidapi())
            return found;
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (hid_device_info* p = list; p != nullptr; p = p->next)
            found.push_back({p->path, p->vendor_id, p->product_id});
        hid_free_enumeration(list);
        // The driver's order is that of the nodes; sorting by path keeps it
        // stable between calls.
        std::sort(found.begin(), found.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
        return found;
    }

    std::unique_ptr<Device> open(const std::string& path) override {
        if (!initHidapi())
            return nullptr;
        hid_device* handle = hid_open_path(path.c_str());
        if (handle == nullptr)
            return nullptr;
        return std::make_unique<HidapiDevice>(handle, lengthsOfNode(path));
    }
};

} // namespace

std::unique_ptr<Backend> MakeHidapiBackend() { return std::make_unique<HidapiBackend>(); }

} // namespace nomi::platform::hid
