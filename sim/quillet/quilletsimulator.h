#pragma once
// The simulated USB key, written from the key's side: it answers its ID, the
// block function (TEA, 32 rounds, with a 128-bit key from its fixture that
// never leaves it) and reads and writes of its 2048 bytes behind the memory
// password, on a HID report socket (see platform/hid/hid.h) whose feature
// report carries every exchange. Every feature report sent to it is
// recorded. A control socket (or control() in-process) sets faults.
//
// Control lines, one per request, each answered by lines ending in "end":
//   fault none|refuse|silent  refuse: memory commands get a non-zero status;
//                             silent: no answer to any report
//   unplug                    the device goes away
//   reports                   the recorded feature reports in hex
//   clear                     forgets the records

#include "sim/hidserver/hidserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nomi::sim {

// The fixture is JSON: {"id": "0x...", "teaKey": "32 hex digits", "memory": "hex"};
// the HID folder is required.
struct QuilletSimOptions : HidSimOptions {};

class QuilletSimulator {
public:
    QuilletSimulator();
    ~QuilletSimulator();
    QuilletSimulator(const QuilletSimulator&) = delete;
    QuilletSimulator& operator=(const QuilletSimulator&) = delete;

    bool start(const QuilletSimOptions& options, std::string* error);
    void stop();

    std::string hidSocketPath() const;
    std::uint32_t keyId() const;
    // The feature reports received so far, each with its report ID in byte 0.
    std::vector<std::vector<std::uint8_t>> reports() const;
    std::vector<std::uint8_t> memory() const;

    std::vector<std::string> control(const std::string& line);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace nomi::sim
