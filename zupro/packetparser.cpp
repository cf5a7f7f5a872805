/*
 * Test walks the receive buffer, cuts it by the length in each header and passes whole packets to
 * Process, which finds the handler by command. The buffer belongs to the caller and carries a
 * partial packet from one call to the next, so new bytes must go in after the lowered fill. The
 * answer of Process is not looked at, so an unknown command or a throwing handler costs that
 * packet and not the stream.
 */
#include "zupro/packetparser.h"

#include "zupro/packet.h"
#include "zupro/zuprolog.h"

#include <cstring>

namespace nomi::zupro {

CCommandProcessor::CCommandProcessor(CZuproLog& log) : m_log(log)
{
    m_handlers[kPing] = [this](const char* p, std::size_t n) { OnPing(p, n); };
}

bool CCommandProcessor::Process(const char* packet, std::size_t size)
{
    if (!packet || size == 0 || size < kHeaderSize)
        return false;
    const auto it = m_handlers.find(PacketCommand(packet));
    // An entry may hold an empty function, which would throw if called, so it counts as an unknown
    // command.
    if (it == m_handlers.end() || !it->second) {
        DefaultHandle(packet, size);
        return false;
    }
    try {
        it->second(packet, size);
        return true;
    } catch (...) {
        m_log.Write(QStringLiteral("CommandProcessor::Process - Unknown Exception."));
        return false;
    }
}

void CCommandProcessor::OnPing(const char*, std::size_t)
{
    m_log.Write(QStringLiteral("CCommandProcessor - OnPing"));
}

void CCommandProcessor::DefaultHandle(const char*, std::size_t)
{
    m_log.Write(QStringLiteral("CCommandProcessor::DefaultHandle.\n"));
}

bool CPacketParser::Test(char* buffer, std::size_t& fill)
{
    std::size_t taken = 0;
    while (fill - taken >= kHeaderSize) {
        // The length is checked before the header size is added to it, so
        // that a length near 4 GiB cannot wrap round to a small packet.
        const std::uint32_t payload = PacketPayloadLength(buffer + taken);
        // Packets ahead of the oversized one have already been handled by now.
        if (payload > kMaxPayloadSize) {
            fill = 0;
            return false;
        }
        const std::size_t size = kHeaderSize + payload;
        if (fill - taken < size)
            break;
        m_processor.Process(buffer + taken, size);
        taken += size;
    }
    // One move per receive, however many packets it held.
    if (taken > 0) {
        std::memmove(buffer, buffer + taken, fill - taken);
        fill -= taken;
    }
    return true;
}

std::size_t CPacketParser::HeaderSize() const
{
    return kHeaderSize;
}

void CPacketParser::OnConnectionEstablished()
{
    if (m_onConnected)
        m_onConnected();
}

} // namespace nomi::zupro
