#pragma once
// The drivers' environment without the waits: pauses are counted and an
// event wait looks at the event once.

#include "devices/scandock/scanbase.h"
#include "platform/sysobj/namedsync.h"

#include <vector>

namespace scandocktest {

class NoWaitEnvironment : public nomi::scandock::ScanEnvironment {
public:
    void pause(int ms) override { pauses.push_back(ms); }
    bool waitEvent(nomi::platform::NamedEvent& event, int ms) override {
        waits.push_back(ms);
        return event.wait(0);
    }
    std::vector<int> pauses;
    std::vector<int> waits;
};

} // namespace scandocktest
