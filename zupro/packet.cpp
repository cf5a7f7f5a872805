/*
 * Writes and reads the packet header one byte at a time, so the host's byte order and alignment
 * play no part. MakePacket and the two readers must keep the same offsets: command at 1 and 2,
 * payload length at 3 to 6.
 */
#include "zupro/packet.h"

namespace nomi::zupro {

std::uint16_t ListRequestCommand(int location)
{
    return location == 1 ? 6 : location == 2 ? 4 : 2;
}

std::uint16_t FileRequestCommand(int location)
{
    return location == 1 ? 7 : location == 2 ? 5 : 3;
}

QByteArray MakePacket(std::uint16_t command, const QByteArray& payload)
{
    QByteArray packet(int(kHeaderSize), '\0');
    const auto length = std::uint32_t(payload.size());
    packet[0] = 1;
    packet[1] = char(command & 0xff);
    packet[2] = char(command >> 8);
    // Lowest byte first: a length of 300 goes out as 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
        packet[3 + i] = char((length >> (8 * i)) & 0xff);
    return packet + payload;
}

QByteArray MakePathField(const QByteArray& path)
{
    QByteArray field = path.left(int(kPathFieldSize) - 1);
    field.append(QByteArray(int(kPathFieldSize) - field.size(), '\0'));
    return field;
}

std::uint16_t PacketCommand(const char* header)
{
    // Plain char may be signed; a byte of 0x80 would then widen to a negative number and spoil the
    // OR.
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    return std::uint16_t(h[1] | (h[2] << 8));
}

std::uint32_t PacketPayloadLength(const char* header)
{
    const auto* h = reinterpret_cast<const unsigned char*>(header);
    return std::uint32_t(h[3]) | (std::uint32_t(h[4]) << 8) | (std::uint32_t(h[5]) << 16) | (std::uint32_t(h[6]) << 24);
}

} // namespace nomi::zupro
