// Report lengths from a HID report descriptor: the sum of report size x
// report count of each main item, per report kind and report ID, in whole
// bytes plus the report-ID byte, the longest of each kind.

#include "platform/hid/hid.h"

#include <map>

namespace nomi::platform::hid {

ReportLengths ReportLengthsFromDescriptor(const std::uint8_t* d, std::size_t length) {
    std::map<std::pair<int, int>, std::uint32_t> bits;  // (kind, report id) -> bits
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    int reportId = 0;
    struct Globals {
        std::uint32_t size, count;
        int id;
    };
    std::vector<Globals> stack;
    std::size_t i = 0;
    while (i < length) {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: skip
            if (i + 2 >= length)
                break;
            i += 3 + d[i + 1];
            continue;
        }
        const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + dataSize > length)
            break;
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < dataSize; ++k)
            value |= std::uint32_t(d[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 0) {  // main
            int kind = -1;
            if (tag == 0x8)
                kind = 0;  // input
            else if (tag == 0x9)
                kind = 1;  // output
            else if (tag == 0xB)
                kind = 2;  // feature
            if (kind >= 0)
                bits[{kind, reportId}] += reportSize * reportCount;
        } else if (type == 1) {  // global
            if (tag == 0x7)
                reportSize = value;
            else if (tag == 0x9)
                reportCount = value;
            else if (tag == 0x8)
                reportId = static_cast<int>(value);
            else if (tag == 0xA)
                stack.push_back({reportSize, reportCount, reportId});
            else if (tag == 0xB && !stack.empty()) {
                reportSize = stack.back().size;
                reportCount = stack.back().count;
                reportId = stack.back().id;
                stack.pop_back();
            }
        }
        i += 1 + dataSize;
    }
    ReportLengths out;
    for (const auto& [key, count] : bits) {
        const std::uint32_t bytes = (count + 7) / 8 + 1;
        const auto clipped = static_cast<std::uint16_t>(bytes > 0xFFFF ? 0xFFFF : bytes);
        std::uint16_t& slot = key.first == 0 ? out.input : key.first == 1 ? out.output : out.feature;
        if (clipped > slot) {
            slot = clipped;
            if (key.first == 2)
                out.featureReportId = static_cast<std::uint8_t>(key.second);
        }
    }
    return out;
}

} // namespace nomi::platform::hid
