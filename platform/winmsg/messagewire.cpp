/*
 * Turns requests and replies into byte frames and back, field by field through put and get, so
 * that neither struct padding nor the machine's byte order reaches the wire. The decoders are run
 * on a growing buffer: Incomplete asks for more bytes, Bad ends the exchange, and the output
 * struct is written only on Ok.
 */
#include "platform/winmsg/messagewire.h"

#include <QtEndian>

#include <cstring>

namespace nomi::platform::winmsg_detail {

namespace {

// Stored low byte first, 0x31574D4E goes out as 4E 4D 57 31, which reads "NMW1".
constexpr quint32 kRequestMagic = 0x31574D4E;  // "NMW1"
constexpr quint32 kReplyMagic = 0x31524D4E;    // "NMR1"

template <typename T>
void put(QByteArray& out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

// Does not check the size: the caller must know that offset + sizeof(T) bytes are there.
template <typename T>
T get(const QByteArray& in, qsizetype offset)
{
    return qFromLittleEndian<T>(in.constData() + offset);
}

} // namespace

// The order of the puts fixes the offsets decodeRequest reads: kind 4, flags 5, zero 6, hwnd 8,
// msg 12, wParam 16, lParam 24, dwData 32, length 40, payload 44.
QByteArray encodeRequest(const WireRequest& request)
{
    QByteArray out;
    out.reserve(kRequestHeaderSize + request.payload.size());
    put<quint32>(out, kRequestMagic);
    put<quint8>(out, quint8(request.kind));
    put<quint8>(out, request.hasCopy ? 1 : 0);
    put<quint16>(out, 0);
    put<quint32>(out, request.hwnd);
    put<quint32>(out, request.msg);
    put<quint64>(out, request.wParam);
    put<qint64>(out, request.lParam);
    put<quint64>(out, request.dwData);
    put<quint32>(out, quint32(request.payload.size()));
    out.append(request.payload);
    return out;
}

WireDecode decodeRequest(const QByteArray& buffer, WireRequest& request)
{
    // Tested as soon as four bytes are in, so a foreign stream is refused without waiting for a
    // whole header.
    if (buffer.size() >= 4 && get<quint32>(buffer, 0) != kRequestMagic)
        return WireDecode::Bad;
    if (buffer.size() < kRequestHeaderSize)
        return WireDecode::Incomplete;
    const auto kind = get<quint8>(buffer, 4);
    const auto flags = get<quint8>(buffer, 5);
    const quint32 length = get<quint32>(buffer, 40);
    if (kind < quint8(WireKind::Find) || kind > quint8(WireKind::FindClassTitle) || (flags & ~1u) != 0
        || get<quint16>(buffer, 6) != 0)
        return WireDecode::Bad;
    const auto k = WireKind(kind);
    const bool hasCopy = flags & 1u;
    const UINT msg = get<quint32>(buffer, 12);
    // Stays 0 for Post, IsWindow and a Send without a block, so any payload there is Bad. A class
    // and title may take 2 * 1024 + 1 = 2049 bytes, the one being the separator.
    quint32 limit = 0;
    if (k == WireKind::Find || k == WireKind::FindTitle)
        limit = kMaxClassNameBytes;
    else if (k == WireKind::FindClassTitle)
        limit = 2 * kMaxClassNameBytes + 1;
    else if (k == WireKind::Send && hasCopy)
        limit = kMaxCopyDataBytes;
    // Comes before the wait for the payload, so a too large length is refused from the header
    // alone.
    if (length > limit || (hasCopy && (k != WireKind::Send || msg != WM_COPYDATA)))
        return WireDecode::Bad;
    // A copy-data message names its block by an address in the sender's
    // process; over the wire the block travels in the payload, so one that
    // comes without it may not carry an address the handler would read.
    if (msg == WM_COPYDATA && !hasCopy && get<qint64>(buffer, 24) != 0)
        return WireDecode::Bad;
    // With a length of 10 the frame is 54 bytes: 50 are Incomplete, 55 are Bad, since a connection
    // carries one request.
    if (buffer.size() < kRequestHeaderSize + qsizetype(length))
        return WireDecode::Incomplete;
    if (buffer.size() > kRequestHeaderSize + qsizetype(length))
        return WireDecode::Bad;
    request.kind = k;
    request.hasCopy = hasCopy;
    request.hwnd = get<quint32>(buffer, 8);
    request.msg = msg;
    request.wParam = get<quint64>(buffer, 16);
    request.lParam = get<qint64>(buffer, 24);
    request.dwData = get<quint64>(buffer, 32);
    request.payload = buffer.mid(kRequestHeaderSize);
    return WireDecode::Ok;
}

QByteArray encodeReply(const WireReply& reply)
{
    QByteArray out;
    out.reserve(kReplySize);
    put<quint32>(out, kReplyMagic);
    put<quint8>(out, quint8(reply.status));
    put<quint8>(out, 0);
    put<quint16>(out, 0);
    put<qint64>(out, reply.value);
    return out;
}

WireDecode decodeReply(const QByteArray& buffer, WireReply& reply)
{
    if (buffer.size() >= 4 && get<quint32>(buffer, 0) != kReplyMagic)
        return WireDecode::Bad;
    if (buffer.size() < kReplySize)
        return WireDecode::Incomplete;
    const auto status = get<quint8>(buffer, 4);
    // The status is checked before the cast, so only the enum's values 0 to 2 get through.
    if (buffer.size() > kReplySize || status > quint8(WireStatus::BadRequest))
        return WireDecode::Bad;
    reply.status = WireStatus(status);
    reply.value = get<qint64>(buffer, 8);
    return WireDecode::Ok;
}

} // namespace nomi::platform::winmsg_detail
