#pragma once
// Packets of the update-service link: an 11-byte header (marker, command,
// payload length, reserved; numbers little-endian) and the payload. A whole
// packet is at most 5,242,880 bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace nomi::zupro {

inline constexpr std::size_t kHeaderSize = 11;
inline constexpr std::size_t kMaxPacketSize = 5242880;
inline constexpr std::size_t kMaxPayloadSize = kMaxPacketSize - kHeaderSize;
// The remote-path field of file requests and replies.
inline constexpr std::size_t kPathFieldSize = 260;

enum Command : std::uint16_t {
    kPing = 1,
    kListReply = 2,
    kFileReply = 3,
};

// The list and file request commands of a location (0 and any other value
// than 1 and 2 ask as a client machine).
std::uint16_t ListRequestCommand(int location);
std::uint16_t FileRequestCommand(int location);

QByteArray MakePacket(std::uint16_t command, const QByteArray& payload = {});
// The 260-byte path field: the path, NUL-terminated and NUL-padded (cut to
// 259 bytes).
QByteArray MakePathField(const QByteArray& path);

std::uint16_t PacketCommand(const char* header);
std::uint32_t PacketPayloadLength(const char* header);

} // namespace nomi::zupro
