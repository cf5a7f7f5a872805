/*
 * Turns packet headers and single fields into bytes and back. Reading and writing go through the
 * same few byte helpers, which fix the byte order whatever the machine's own is. The field
 * functions check their range against the buffer first, while the header functions rely on the
 * caller to supply 24 bytes. Outgoing packets are put together in buildPacket from a finished
 * payload.
 */
#include "terminals/lantorpacket.h"

#include "platform/text/codepage.h"

#include <QDate>
#include <QTime>

#include <cstring>

namespace nomi::terminals {

namespace {

bool inside(int size, int offset, int width)
{
    // Compares width with the room left instead of adding offset and width, a sum that could
    // overflow. With size 24, offset 20 and width 4 pass, offset 21 does not.
    return offset >= 0 && width >= 0 && offset <= size && width <= size - offset;
}

quint32 le32(const char* p)
{
    // Plain char may be signed, and a byte from 0x80 up would then spread its sign over the higher
    // bits. The bytes 17 01 00 00 (hex) give 279.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

quint16 le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | (u[1] << 8));
}

void putLe32(char* p, quint32 v)
{
    p[0] = char(v & 0xff);
    p[1] = char((v >> 8) & 0xff);
    p[2] = char((v >> 16) & 0xff);
    p[3] = char((v >> 24) & 0xff);
}

void putLe16(char* p, quint16 v)
{
    p[0] = char(v & 0xff);
    p[1] = char((v >> 8) & 0xff);
}

} // namespace

PacketHeader PacketHeader::read(const char* data)
{
    PacketHeader h;
    h.marker = quint8(data[0]);
    // Counts the payload only; the whole packet is kHeaderSize longer.
    h.length = le32(data + 1);
    h.command = quint8(data[5]);
    h.parameter = le16(data + 6);
    return h;
}

void PacketHeader::write(char* out) const
{
    // Clears the reserved bytes too, so out need not be zeroed beforehand.
    std::memset(out, 0, kHeaderSize);
    out[0] = char(marker);
    putLe32(out + 1, length);
    out[5] = char(command);
    putLe16(out + 6, parameter);
}

quint32 readUInt32(const char* data, int size, int offset)
{
    // A field outside the buffer gives the same 0 as a stored zero; a caller that must tell them
    // apart checks the size first.
    return inside(size, offset, 4) ? le32(data + offset) : 0;
}

qint32 readInt32(const char* data, int size, int offset)
{
    return qint32(readUInt32(data, size, offset));
}

quint16 readUInt16(const char* data, int size, int offset)
{
    return inside(size, offset, 2) ? le16(data + offset) : 0;
}

quint8 readUInt8(const char* data, int size, int offset)
{
    return inside(size, offset, 1) ? quint8(data[offset]) : 0;
}

QString readTextRaw(const char* data, int size, int offset, int width)
{
    if (offset < 0 || offset >= size || width <= 0)
        return QString();
    // Unlike a number, a text that runs past the buffer is shortened, not dropped: offset 40 and
    // width 40 in 50 bytes read 10 bytes. Without a zero byte the whole width is text.
    width = std::min(width, size - offset);
    const char* start = data + offset;
    const void* zero = std::memchr(start, 0, size_t(width));
    const int len = zero ? int(static_cast<const char*>(zero) - start) : width;
    return nomi::platform::fromAnsi(std::string_view(start, size_t(len)));
}

QString readText(const char* data, int size, int offset, int width)
{
    return readTextRaw(data, size, offset, width).trimmed();
}

QDateTime readSystemTime(const char* data, int size, int offset)
{
    if (!inside(size, offset, 16))
        return QDateTime();
    const char* p = data + offset;
    // Bytes 4 and 5 hold the day of the week, which follows from the date and is not read.
    const int year = le16(p), month = le16(p + 2), day = le16(p + 6);
    const int hour = le16(p + 8), minute = le16(p + 10), second = le16(p + 12), ms = le16(p + 14);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // QDate accepts the years 1 to 99, so they need a test of their own.
    if (year < 100 || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

void writeInt32(QByteArray& out, int offset, qint32 value)
{
    if (inside(int(out.size()), offset, 4))
        putLe32(out.data() + offset, quint32(value));
}

void writeUInt16(QByteArray& out, int offset, quint16 value)
{
    if (inside(int(out.size()), offset, 2))
        putLe16(out.data() + offset, value);
}

void writeText(QByteArray& out, int offset, const QString& text, int maxBytes)
{
    const QByteArray bytes = nomi::platform::toAnsi(text);
    int n = std::min<int>(int(bytes.size()), maxBytes);
    // A negative offset would make this room larger, which is why the offset is tested before
    // anything is copied. No closing zero is written; a caller that wants one passes the field's
    // width less one.
    n = std::min(n, int(out.size()) - offset);
    if (offset < 0 || n <= 0)
        return;
    std::memcpy(out.data() + offset, bytes.constData(), size_t(n));
}

void writeSystemTime(QByteArray& out, int offset, const QDateTime& time)
{
    if (!inside(int(out.size()), offset, 16) || !time.isValid())
        return;
    char* p = out.data() + offset;
    const QDate d = time.date();
    const QTime t = time.time();
    putLe16(p, quint16(d.year()));
    putLe16(p + 2, quint16(d.month()));
    // Qt counts Monday as 1 to Sunday as 7, SYSTEMTIME has Sunday as 0; the remainder turns 7 into
    // 0 and keeps the rest.
    putLe16(p + 4, quint16(d.dayOfWeek() % 7));
    putLe16(p + 6, quint16(d.day()));
    putLe16(p + 8, quint16(t.hour()));
    putLe16(p + 10, quint16(t.minute()));
    putLe16(p + 12, quint16(t.second()));
    putLe16(p + 14, quint16(t.msec()));
}

QByteArray buildPacket(quint8 command, const QByteArray& payload, quint16 parameter, quint8 marker)
{
    QByteArray packet(kHeaderSize + payload.size(), '\0');
    PacketHeader h;
    h.marker = marker;
    h.length = quint32(payload.size());
    h.command = command;
    h.parameter = parameter;
    h.write(packet.data());
    // An empty payload leaves just the 24-byte header, with length 0.
    if (!payload.isEmpty())
        std::memcpy(packet.data() + kHeaderSize, payload.constData(), size_t(payload.size()));
    return packet;
}

} // namespace nomi::terminals
