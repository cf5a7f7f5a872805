// The Netshield layouts: the identity record, the audit proxy's packet and
// the library folder.

#include "platform/text/codepage.h"
#include "realname/wd/wdformats.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nomi::realname::wd;

namespace {

// Adds no terminator: the zero that ends a text is the record's own fill, so the record must be
// zeroed first and must hold offset plus the text's length.
void put(QByteArray& record, int offset, const QByteArray& text)
{
    std::memcpy(record.data() + offset, text.constData(), size_t(text.size()));
}

} // namespace

TEST(WdFormats, RecordFieldsEndAtTheirZeroAndNeverRunIntoTheNext)
{
    QByteArray record(kRecordSize, '\0');
    put(record, 0, QByteArray(40, 'N'));      // no zero: stops at the sex field
    put(record, 40, nomi::platform::toAnsi(QStringLiteral("女")));
    put(record, 50, nomi::platform::toAnsi(QStringLiteral("汉")));
    put(record, 120, nomi::platform::toAnsi(QStringLiteral("北京市东城区")));
    put(record, 320, "110101199001014323");
    put(record, 360, nomi::platform::toAnsi(QStringLiteral("北京市公安局")));
    CIdentityInfo out;
    ReadIdentityRecord(record, &out);
    EXPECT_EQ(out.GetName(), QString(40, QLatin1Char('N')));
    EXPECT_EQ(out.m_nSex, 1);
    EXPECT_EQ(out.GetNation(), QStringLiteral("汉"));
    EXPECT_EQ(out.GetExtra(), QStringLiteral("北京市东城区"));
    EXPECT_EQ(out.GetIdNumber(), QStringLiteral("110101199001014323"));
    // One field at offset 320 fills both the ID number and the serial number.
    EXPECT_EQ(out.GetSerialNum(), QStringLiteral("110101199001014323"));
    EXPECT_EQ(out.GetIdDepart(), QStringLiteral("北京市公安局"));

    put(record, 40, nomi::platform::toAnsi(QStringLiteral("男")) + QByteArray(1, '\0'));
    // The same object is read into again: it held 1 for the sex, so the 0 below proves the field
    // is rewritten.
    ReadIdentityRecord(record, &out);
    EXPECT_EQ(out.m_nSex, 0);
}

TEST(WdFormats, PacketMatchesTheHandMadeLayout)
{
    CIdentityInfo identity;
    identity.m_nIdType = 12;
    identity.SetIdNumber(QStringLiteral("110101199001014323"));
    identity.SetName(QStringLiteral("张三"));
    const QByteArray image("\xff\xd8JPEGDATA\xff\xd9", 12);

    // 61549 is 109 header bytes plus an image area of 61440. The length in bytes 1 and 2, low byte
    // first, is 61527: the whole less 22.
    QByteArray golden(61549, '\0');
    golden[0] = 1;
    golden[1] = char(0x57); // 61527 = 0xF057
    golden[2] = char(0xF0);
    golden[3] = 8;
    golden[22] = 12;
    std::memcpy(golden.data() + 23, "110101199001014323", 18);
    std::memcpy(golden.data() + 54, "\xd5\xc5\xc8\xfd", 4); // 张三 in GBK
    // The image's real length, 12, stands at 105. The rest of the image area stays zero, so the
    // packet's size never depends on the image.
    golden[105] = 12;
    std::memcpy(golden.data() + 109, image.constData(), 12);
    EXPECT_EQ(BuildImagePacket(8, identity, image), golden);

    // 61439 is the largest image taken. One of 61440 would fill the area to its last byte and is
    // answered with an empty packet.
    EXPECT_EQ(BuildImagePacket(7, identity, QByteArray(61439, 'x')).size(), 61549);
    EXPECT_TRUE(BuildImagePacket(7, identity, QByteArray(61440, 'x')).isEmpty());
}

TEST(WdFormats, LongTextsEndOnAWholeCharacterWithinTheirFields)
{
    CIdentityInfo identity;
    identity.SetIdNumber(QString(40, QLatin1Char('9')));
    identity.SetName(QString(30, QChar(0x5F20)) ); // 60 bytes of GBK
    const QByteArray packet = BuildImagePacket(8, identity, QByteArray("x"));
    // The ID field has 30 bytes and keeps one for the zero, so 29 of the 40 digits survive.
    EXPECT_EQ(packet.mid(23, 30), QByteArray(29, '9') + QByteArray(1, '\0'));
    const QByteArray name = packet.mid(54, 50);
    // The 50-byte field leaves 49 for text. Byte 49 would be the first half of a character, so the
    // cut moves back to 48.
    EXPECT_EQ(name.indexOf('\0'), 48) << "24 whole characters, not half of the 25th";
    EXPECT_EQ(nomi::platform::fromAnsi(name.left(48)), QString(24, QChar(0x5F20)));

    // A limit of 3 falls inside the two-byte character and drops it whole; a limit of 4 just holds
    // it.
    EXPECT_EQ(TruncateGbk(QByteArray("ab\xd5\xc5", 4), 3), QByteArray("ab"));
    EXPECT_EQ(TruncateGbk(QByteArray("ab\xd5\xc5", 4), 4), QByteArray("ab\xd5\xc5", 4));
}

TEST(WdFormats, LibraryFolderFromTheInstalledProgramPath)
{
    // The program's name matches in either case and backslashes turn into slashes. A path that
    // doesn't end in that name comes back unchanged.
    const struct {
        const char* myName;
        const char* folder;
    } cases[] = {
        {"/opt/bar/upgrade.exe", "/opt/bar/Drv/IDReader"},
        {"/opt/Bar/UpGrade.EXE", "/opt/Bar/Drv/IDReader"},  // the rest keeps its case
        {"C:\\Bar\\Upgrade.exe", "C:/Bar/Drv/IDReader"},
        {"/opt/bar/upgrade.exe.bak", "/opt/bar/upgrade.exe.bak"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryFolderFromMyName(QString::fromUtf8(c.myName)), QString::fromUtf8(c.folder)) << c.myName;
}
