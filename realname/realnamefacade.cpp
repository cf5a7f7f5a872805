/*
 * Keeps the process's one shared facade behind a mutex, creating the do-nothing one on first use,
 * and vets incoming text blocks. Callers hold their own shared_ptr, so a facade replaced meanwhile
 * lives until they release it.
 */
#include "realname/realnamefacade.h"

#include "platform/text/codepage.h"

#include <mutex>

namespace nomi::realname {

namespace {
std::mutex g_mutex;
std::shared_ptr<IRealNameFacade> g_facade;
} // namespace

std::shared_ptr<IRealNameFacade> realNameFacade()
{
    std::lock_guard lock(g_mutex);
    if (!g_facade)
        g_facade = std::make_shared<NoRealNameFacade>();
    return g_facade;
}

void setRealNameFacade(std::shared_ptr<IRealNameFacade> facade)
{
    std::lock_guard lock(g_mutex);
    g_facade = std::move(facade);
}

bool IsAcceptableRealNameBlock(const QByteArray& block)
{
    if (block.size() > 64 * 1024)
        return false;
    QByteArray text = block;
    if (text.endsWith('\0'))
        text.chop(1);
    for (const char c : text) {
        // As a signed char, a GBK lead byte such as 0xB0 would be negative and be refused as below
        // 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\r' && u != '\n')
            return false;
    }
    // Must read back as GBK without loss.
    return nomi::platform::toAnsi(nomi::platform::fromAnsi(text)) == text;
}

} // namespace nomi::realname
