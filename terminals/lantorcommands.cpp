/*
 * Builds the packets that go out to the terminal server. A builder either sends a bare command or
 * lays its fields at fixed offsets in a zero-filled payload, and buildPacket then puts the header
 * in front. Many commands for one terminal start from addressBlock, and the two message commands
 * share the body written by writeMessageBody. No state is kept between calls, so the order of
 * calls is left to the caller.
 */
#include "terminals/lantorcommands.h"

#include "terminals/lantorpacket.h"
#include "platform/text/codepage.h"
#include "core/util/helpers.h"

#include <algorithm>

namespace nomi::terminals {

namespace {

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// For commands whose whole payload is the address block; what varies beyond that travels in the
// header's 16-bit parameter.
QByteArray addressed(quint8 command, const TerminalAddress& address, quint16 parameter = 0)
{
    return buildPacket(command, addressBlock(address), parameter);
}

// The common body of 67 and 86 from byte 35 on.
void writeMessageBody(QByteArray& p, const QString& text, const QDateTime& now, int cashRegisterId)
{
    // The fields run up to byte 325, and the writers skip an integer that does not fit, so p must
    // have its full size before this is called.
    writeText(p, 35, nomi::core::GetDateTimeText(now, true), 20);
    writeText(p, 55, messageText(text), 255);
    writeInt32(p, 310, cashRegisterId);
    writeInt32(p, 322, 1);
}

} // namespace

QByteArray addressBlock(const TerminalAddress& address)
{
    // Each width less one keeps a zero after the text even when it is cut: a 10-byte term id
    // leaves 8 bytes, and byte 8 stays zero.
    QByteArray block = zeros(kAddressSize);
    writeText(block, 0, address.termId, kTermIdField - 1);
    writeText(block, kTermIdField, address.ip, kIpField - 1);
    return block;
}

QString messageText(const QString& text)
{
    QString t = text.trimmed();
    // Doubling comes before the text is cut to its field, so each added quote uses up one of the
    // 255 bytes.
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return t;
}

namespace lantor {

QByteArray Heartbeat() { return buildPacket(cmd::Heartbeat); }
QByteArray CaptureScreen(const TerminalAddress& a) { return addressed(cmd::CaptureScreen, a); }
QByteArray UploadLog(const TerminalAddress& a) { return addressed(cmd::UploadLog, a); }
QByteArray RequestTerminals() { return buildPacket(cmd::RequestTerminals); }
QByteArray ConfigChanged() { return buildPacket(cmd::ConfigChanged); }
QByteArray RequestPCClasses() { return buildPacket(cmd::RequestPCClasses); }
QByteArray PowerOn(const TerminalAddress& a) { return addressed(cmd::PowerOn, a); }
QByteArray RefreshUserTerminal(const TerminalAddress& a) { return addressed(cmd::RefreshUserTerminal, a); }
QByteArray CheckInNotice(const TerminalAddress& a) { return addressed(cmd::CheckInNotice, a); }

QByteArray Logoff(const TerminalAddress& address, int memberId, int mode)
{
    QByteArray p = addressBlock(address) + zeros(8);
    writeInt32(p, 25, memberId);
    writeInt32(p, 29, mode);
    return buildPacket(cmd::Logoff, p);
}

QByteArray Register()
{
    QByteArray p = zeros(95);
    writeText(p, 0, QStringLiteral("Nomi"), 20);
    writeText(p, 52, QStringLiteral("QVK"), 15);
    return buildPacket(cmd::Register, p);
}

QByteArray TerminalMessage(const TerminalAddress& address, int memberId, const QString& text,
                           const QDateTime& now, int cashRegisterId, quint16 parameter)
{
    QByteArray p = zeros(334);
    writeInt32(p, 0, 1);
    writeInt32(p, 4, -1);
    writeInt32(p, 8, memberId);
    // The IP comes before the term id here, the reverse of addressBlock. They take bytes 12 to 26
    // and 27 to 34, right up to the shared body at 35; ClientMessageRecord uses the same places.
    writeText(p, 12, address.ip, 15);
    writeText(p, 27, address.termId, 8);
    writeMessageBody(p, text, now, cashRegisterId);
    return buildPacket(cmd::TerminalMessage, p, parameter);
}

QByteArray Login(const QByteArray& credential, const QString& productVersion)
{
    QByteArray p = zeros(52);
    // The credential is copied as raw bytes, without text conversion. A longer one is cut at 32 so
    // that it cannot run into the version field, a shorter one is followed by zeros.
    const int n = std::min<int>(int(credential.size()), 32);
    std::copy_n(credential.constData(), n, p.data());
    writeText(p, 32, productVersion, 20);
    return buildPacket(cmd::Login, p);
}

QByteArray BundleTimeNotice(const TerminalAddress& address, int value)
{
    return addressed(cmd::BundleTimeNotice, address, quint16(value));
}

QByteArray Shutdown(const TerminalAddress& address, bool restart)
{
    return addressed(cmd::Shutdown, address, restart ? 99 : 0);
}

QByteArray BroadcastMessage(int pcClass, const QString& text, const QDateTime& now, int cashRegisterId)
{
    QByteArray p = zeros(338);
    writeInt32(p, 0, -1);
    writeMessageBody(p, text, now, cashRegisterId);
    writeInt32(p, 314, 1);
    writeInt32(p, 334, pcClass);
    return buildPacket(cmd::BroadcastMessage, p);
}

QByteArray RefreshTerminal(const QString& termId)
{
    // The term id is the whole payload, with no fixed width and no closing zero; the length in the
    // header marks its end.
    return buildPacket(cmd::RefreshTerminal, nomi::platform::toAnsi(termId));
}

QByteArray Unlock(const TerminalAddress& address, const QString& password)
{
    QByteArray p = addressBlock(address) + zeros(36);
    writeText(p, 29, password, 32);
    return buildPacket(cmd::Unlock, p);
}

QByteArray NoticeRequest(int value)
{
    QByteArray p = zeros(4);
    writeInt32(p, 0, value);
    return buildPacket(cmd::NoticeRequest, p);
}

QByteArray RealNameLogout(const QString& termId, const QString& ip, int memberId)
{
    QByteArray p = addressBlock({termId, ip}) + zeros(4);
    writeInt32(p, 25, memberId);
    return buildPacket(cmd::RealNameLogout, p);
}

QByteArray Volume(const TerminalAddress* address, int volume)
{
    QByteArray p = zeros(28);
    if (address) {
        // Byte 0 is the flag for all terminals, so the address fields sit one byte later than in
        // addressBlock.
        writeText(p, 1, address->termId, kTermIdField - 1);
        writeText(p, 10, address->ip, kIpField - 1);
    } else {
        p[0] = 1;
    }
    // Clamped before it is narrowed to a byte: 300 becomes 100, where the bare cast would give 44.
    p[27] = char(quint8(std::clamp(volume, 0, 100)));
    return buildPacket(cmd::Volume, p);
}

} // namespace lantor
} // namespace nomi::terminals
