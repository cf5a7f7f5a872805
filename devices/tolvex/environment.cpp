/*
 * Carries out the machine services on the real clock, thread sleep and port classes; the methods
 * are virtual, so a derived class can replace each one.
 */
#include "devices/tolvex/environment.h"

#include "devices/tolvex/comreaderport.h"
#include "devices/tolvex/usbreaderport.h"

#include <chrono>
#include <thread>

namespace nomi::tolvex {

void Environment::pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::int64_t Environment::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Environment::setSystemClock(std::time_t value) {
    const timespec when{value, 0};
    return ::clock_settime(CLOCK_REALTIME, &when) == 0;
}

std::unique_ptr<CReaderPort> Environment::makePort(int port) {
    if (port == 0)
        return std::make_unique<CUsbReaderPort>();
    return std::make_unique<CComReaderPort>();
}

Environment& Environment::system() {
    // Built on the first call and shared by all callers, so the returned reference stays valid
    // until the process ends.
    static Environment environment;
    return environment;
}

} // namespace nomi::tolvex
