/*
 * Translates between the fixed byte layouts of the Netshield system and the program's identity
 * type. Reading cuts a record into text fields at set offsets; writing puts an identity and an
 * image into a packet of constant size. Texts are 8-bit on the outside, so lengths and limits
 * count bytes, not characters.
 */
#include "realname/wd/wdformats.h"

#include "platform/text/codepage.h"

#include <cstring>

namespace nomi::realname::wd {

namespace {

// The text of [offset, end) up to its first zero byte.
QString fieldText(const QByteArray& record, int offset, int end)
{
    if (offset >= record.size())
        return QString();
    // A record shorter than the layout gives shortened or null texts instead of a read past its
    // end.
    end = std::min(end, int(record.size()));
    QByteArray bytes = record.mid(offset, end - offset);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return nomi::platform::fromAnsi(bytes);
}

// Lowest byte first: 61527 is 0xF057, so a width of 2 writes 0x57 and then 0xF0.
void putLe(QByteArray& packet, int offset, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        packet[offset + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

void ReadIdentityRecord(const QByteArray& record, CIdentityInfo* out)
{
    out->SetName(fieldText(record, 0, 40));
    // Anything other than this one text, an empty field included, gives 1.
    out->m_nSex = fieldText(record, 40, 50) == QStringLiteral("男") ? 0 : 1;
    out->SetNation(fieldText(record, 50, 120));
    out->SetExtra(fieldText(record, 120, 320));
    const QString idNumber = fieldText(record, 320, 360);
    out->SetIdNumber(idNumber);
    out->SetSerialNum(idNumber);
    out->SetIdDepart(fieldText(record, 360, kRecordSize));
}

// Walks from the start, because a trailing byte cannot be told from a lead byte on its own. With
// "A" and two double-byte characters, a limit of 3 keeps 3 bytes and a limit of 2 keeps only the
// "A".
QByteArray TruncateGbk(const QByteArray& text, int limit)
{
    int end = 0;
    while (end < text.size()) {
        const auto lead = static_cast<unsigned char>(text[end]);
        const int step = (lead >= 0x81 && lead != 0xff && end + 1 < text.size()) ? 2 : 1;
        if (end + step > limit)
            break;
        end += step;
    }
    return text.left(end);
}

QByteArray BuildImagePacket(int typeByte, const CIdentityInfo& identity, const QByteArray& image)
{
    if (image.size() >= kMaxImageSize)
        return QByteArray();
    // The packet has its full size whatever the image holds, and the zeros fill all that is not
    // written. The image starts at 109, and 109 + 61440 is exactly 61549, so the size check above
    // keeps the last copy inside.
    QByteArray packet(kPacketSize, '\0');
    packet[0] = 1;
    putLe(packet, 1, kPacketRestLength, 2);
    packet[3] = char(typeByte);
    packet[22] = char(identity.m_nIdType & 0xff);
    // With at most 29 bytes from offset 23, the number ends before offset 52, so a zero follows it
    // ahead of the name at 54. The name's 49 bytes likewise end before the image size at 105.
    const QByteArray idNumber = TruncateGbk(nomi::platform::toAnsi(identity.GetIdNumber()), 29);
    std::memcpy(packet.data() + 23, idNumber.constData(), size_t(idNumber.size()));
    const QByteArray name = TruncateGbk(nomi::platform::toAnsi(identity.GetName()), 49);
    std::memcpy(packet.data() + 54, name.constData(), size_t(name.size()));
    putLe(packet, 105, quint32(image.size()), 4);
    std::memcpy(packet.data() + 109, image.constData(), size_t(image.size()));
    return packet;
}

// "C:\Bar\Upgrade.exe" becomes "C:/Bar/Drv/IDReader". A path with another ending is returned as it
// is, apart from blanks and slashes.
QString LibraryFolderFromMyName(const QString& myName)
{
    QString path = myName.trimmed();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QString exe = QStringLiteral("upgrade.exe");
    if (path.endsWith(exe, Qt::CaseInsensitive))
        path = path.left(path.size() - exe.size()) + QStringLiteral("Drv/IDReader");
    return path;
}

} // namespace nomi::realname::wd
