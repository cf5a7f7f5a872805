#pragma once
// The packet format of the terminal-server link (Lantor).
//
// Every packet, in both directions, is a 24-byte header followed by a
// payload. Integers are little-endian; texts are 8-bit GBK, zero-filled
// within fixed-width fields.
//
//   byte 0      marker (1 on every packet we send)
//   bytes 1-4   payload length, unsigned 32-bit
//   byte 5      command number
//   bytes 6-7   16-bit parameter
//   bytes 8-23  reserved, zero

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace nomi::terminals {

constexpr int kHeaderSize = 24;
// The largest whole packet (header included) the link accepts.
constexpr int kMaxPacketSize = 0x50000;
// The 25-byte block that names a terminal: term id (9) + IP (16).
constexpr int kAddressSize = 25;
constexpr int kTermIdField = 9;
constexpr int kIpField = 16;
// A terminal status record (commands 96, 138, 142, 145).
constexpr int kStatusRecordSize = 279;

// Command numbers.
namespace cmd {
// sent
constexpr quint8 Heartbeat = 7;
constexpr quint8 CaptureScreen = 13;
constexpr quint8 UploadLog = 14;
constexpr quint8 Logoff = 36;
constexpr quint8 Register = 64;
constexpr quint8 RequestTerminals = 65;
constexpr quint8 TerminalMessage = 67;
constexpr quint8 Login = 71;
constexpr quint8 ConfigChanged = 74;
constexpr quint8 BundleTimeNotice = 75;
constexpr quint8 RequestPCClasses = 81;
constexpr quint8 Shutdown = 85;
constexpr quint8 BroadcastMessage = 86;
constexpr quint8 RefreshTerminal = 93;
constexpr quint8 PowerOn = 94;
constexpr quint8 RefreshUserTerminal = 97;
constexpr quint8 CheckInNotice = 98;
constexpr quint8 Unlock = 99;
constexpr quint8 NoticeRequest = 101;
constexpr quint8 RealNameLogout = 102;
constexpr quint8 Volume = 112;
// received
constexpr quint8 Ignored80 = 80;
constexpr quint8 PCClasses = 81;
constexpr quint8 TerminalLockEvent = 96;
constexpr quint8 ServerVersion = 136;
constexpr quint8 TerminalList = 138;
constexpr quint8 TerminalStatus = 142;
constexpr quint8 TerminalOff = 144;
constexpr quint8 MemberCheckIn = 145;
constexpr quint8 TerminalCheckOut = 146;
constexpr quint8 ClientMessage = 148;
constexpr quint8 Ignored150 = 150;
constexpr quint8 SuspiciousList = 151;
constexpr quint8 LoginReply = 154;
constexpr quint8 ScreenCapture = 155;
constexpr quint8 TerminalLog = 156;
constexpr quint8 SuspiciousFlag = 163;
constexpr quint8 ServerReturn = 177;
constexpr quint8 Notice = 178;
} // namespace cmd

struct PacketHeader {
    quint8 marker = 1;
    quint32 length = 0; // payload bytes
    quint8 command = 0;
    quint16 parameter = 0;

    // Reads the first 24 bytes of data (which must hold at least 24).
    static PacketHeader read(const char* data);
    void write(char* out) const;
};

// Little-endian field access on byte buffers. The readers never go past
// the buffer: a field outside it reads as zero / empty.
quint32 readUInt32(const char* data, int size, int offset);
qint32 readInt32(const char* data, int size, int offset);
quint16 readUInt16(const char* data, int size, int offset);
quint8 readUInt8(const char* data, int size, int offset);
// A GBK text field: up to the first zero byte or the field's end, converted
// to UTF-16 and trimmed of white space at both ends.
QString readText(const char* data, int size, int offset, int width);
// The same, without trimming.
QString readTextRaw(const char* data, int size, int offset, int width);
// A Windows SYSTEMTIME (16 bytes, local time). Invalid when the value is
// not a real date and time (an all-zero value included).
QDateTime readSystemTime(const char* data, int size, int offset);

void writeInt32(QByteArray& out, int offset, qint32 value);
void writeUInt16(QByteArray& out, int offset, quint16 value);
// Converts the text to GBK and copies at most maxBytes bytes of it at
// offset; the rest of the field is left as it is (zero in a new payload).
void writeText(QByteArray& out, int offset, const QString& text, int maxBytes);
void writeSystemTime(QByteArray& out, int offset, const QDateTime& time);

// A whole packet: the header with marker 1 (unless given), the payload's
// length, the command and parameter, then the payload.
QByteArray buildPacket(quint8 command, const QByteArray& payload = QByteArray(),
                       quint16 parameter = 0, quint8 marker = 1);

} // namespace nomi::terminals
