/*
 * Holds the process-wide cashier state behind a mutex. Readers get a shared pointer, so the object
 * they hold stays alive if setCashierState replaces it meanwhile.
 */
#include "core/rights/cashierstate.h"

#include <mutex>

namespace nomi::core {

namespace {

class NobodyLoggedIn final : public ICashierState {
public:
    QString GetUserId() const override { return QString(); }
    bool IsLoggedInAndOnDuty() const override { return false; }
    int GetLocalModeState() const override { return 0; }
};

std::mutex g_mutex;
std::shared_ptr<const ICashierState> g_state;

} // namespace

void setCashierState(std::shared_ptr<const ICashierState> state)
{
    std::lock_guard lock(g_mutex);
    g_state = std::move(state);
}

std::shared_ptr<const ICashierState> cashierState()
{
    // Stands in while nothing is set, so callers need no null check.
    static const auto nobody = std::make_shared<const NobodyLoggedIn>();
    std::lock_guard lock(g_mutex);
    return g_state ? g_state : nobody;
}

} // namespace nomi::core
