#pragma once
// What the card-issuer library needs of the machine besides the port: the
// pauses between polls of the port, the current time, the system clock to
// set, and the ports themselves. Tests replace it with a fake that records
// the pauses and returns at once.

#include <cstdint>
#include <ctime>
#include <memory>

namespace nomi::tolvex {

class CReaderPort;

class Environment {
public:
    virtual ~Environment() = default;
    // Waits the given milliseconds.
    virtual void pause(int ms);
    // Seconds since 1970-01-01 00:00 UTC.
    virtual std::int64_t now();
    // Sets the system clock to the given time value; false when the system
    // refused (the caller lacks the right to change the time).
    virtual bool setSystemClock(std::time_t value);
    // A new, unopened port: USB HID for 0, the serial port COMn otherwise.
    virtual std::unique_ptr<CReaderPort> makePort(int port);

    // The machine's environment, used by the exported functions.
    static Environment& system();
};

} // namespace nomi::tolvex
