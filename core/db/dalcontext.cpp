/*
 * Answers the default context from the cashier settings and helpers, and shares one context whose
 * mutex guards the pointer, not calls made on the context.
 */
#include "core/db/dalcontext.h"

#include <mutex>

#include "core/config/cashierconfig.h"
#include "core/util/helpers.h"

namespace nomi::core {

namespace {
std::mutex g_contextMutex;
std::shared_ptr<IDalContext> g_context;
}  // namespace

int DefaultDalContext::GetStoreId() const
{
    return CCashierConfig::GetInstance()->GetStoreID();
}

int DefaultDalContext::GetCashRegisterId() const
{
    return CCashierConfig::GetInstance()->GetCashRegisterID();
}

int DefaultDalContext::GetNextLocalSerialNo()
{
    return CCashierConfig::GetInstance()->GetNextLocalSerialNo();
}

QString DefaultDalContext::GetLocalIp() const
{
    QString ip;
    QString mac;
    if (!GetLocalIpAndMac(ip, mac))
        return {};
    return ip;
}

QString DefaultDalContext::GetNowText() const
{
    // Qualified because this method's own name hides the free function.
    return nomi::core::GetNowText(true);
}

void setDalContext(std::shared_ptr<IDalContext> context)
{
    std::lock_guard lock(g_contextMutex);
    g_context = std::move(context);
}

std::shared_ptr<IDalContext> dalContext()
{
    std::lock_guard lock(g_contextMutex);
    // Null at first use or after a reset; the lock keeps two threads from each making a default.
    if (!g_context)
        g_context = std::make_shared<DefaultDalContext>();
    // The caller's copy keeps the context alive if another replaces it.
    return g_context;
}

}  // namespace nomi::core
