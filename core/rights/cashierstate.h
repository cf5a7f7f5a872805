#pragma once
// What the core services read of the current cashier and of the program's
// local-mode state. The cashier (who is logged in, whether on duty) is
// owned by the center link and LocalModeState by the local-mode code; both
// sit above core, so they reach core through this small interface, which
// the program plugs in at start-up. Until then nobody is logged in and the
// program is online.

#include <QString>

#include <memory>

namespace nomi::core {

class ICashierState {
public:
    virtual ~ICashierState() = default;
    // The cashier's login name (empty when nobody is logged in).
    virtual QString GetUserId() const = 0;
    // Logged in and on duty (an open duty).
    virtual bool IsLoggedInAndOnDuty() const = 0;
    // LocalModeState: 0 online, 1 local mode, 2 recovery.
    virtual int GetLocalModeState() const = 0;
};

// The process-wide cashier state; null restores "nobody, online".
void setCashierState(std::shared_ptr<const ICashierState> state);
std::shared_ptr<const ICashierState> cashierState();

} // namespace nomi::core
