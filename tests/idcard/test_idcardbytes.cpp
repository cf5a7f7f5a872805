// The card's commands and answers as bytes, and the read of a card in
// memory: what is asked, in which chunks, and what a card that answers
// badly leaves behind.

#include "realname/idcard/idcardapdu.h"
#include "realname/idcard/smartcardidreader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace nomi::realname::idcard;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

TEST(IdCardCommands, BytesOfEachCommand)
{
    // Two-byte numbers travel low byte first: 424 is 0x01A8 and goes out as A8 01, the offset
    // 0x0102 as 02 01. Values with two different bytes make a swapped order show.
    const struct {
        QByteArray command;
        const char* expected;
    } cases[] = {
        {SelectJpnCommand(), "00 A4 04 00 0A A0 00 00 00 74 4A 50 4E 00 10"},
        {GetResponseCommand(), "00 C0 00 00 05"},
        {SetLengthCommand(424), "C8 32 00 00 05 08 00 00 A8 01"},
        {SelectInfoCommand(1, 1, 0, 424), "CC 00 00 00 08 01 00 01 00 00 00 A8 01"},
        {SelectInfoCommand(2, 1, 3, 4000), "CC 00 00 00 08 02 00 01 00 03 00 A0 0F"},
        {SelectInfoCommand(4, 1, 0x0102, 151), "CC 00 00 00 08 04 00 01 00 02 01 97 00"},
        {ReadInfoCommand(252), "CC 06 00 00 FC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.command.toHex(' ').toUpper(), QByteArray(c.expected)) << c.expected;
}

TEST(IdCardCommands, ChunksOfARead)
{
    EXPECT_EQ(ReadChunks(424), (QList<int>{252, 172}));
    // Up to 254 bytes go in one read, but a longer read is cut into pieces of 252, so 255 gives
    // 252 and 3, not 254 and 1.
    EXPECT_EQ(ReadChunks(254), (QList<int>{254}));
    EXPECT_EQ(ReadChunks(255), (QList<int>{252, 3}));
    EXPECT_EQ(ReadChunks(151), (QList<int>{151}));
    EXPECT_EQ(ReadChunks(4000).size(), 16); // 15 x 252 + 220
    EXPECT_EQ(ReadChunks(4000).last(), 220);
    EXPECT_TRUE(ReadChunks(0).isEmpty());
}

TEST(IdCardAnswers, DatesPostcodesSexAndTexts)
{
    EXPECT_EQ(BcdDateText(hex("19 85 07 23")), "1985-07-23");
    EXPECT_EQ(BcdDateText(hex("20 12 01 05")), "2012-01-05");
    // Three bytes hold six digits, 504800; the count of 5 drops the last one.
    EXPECT_EQ(BcdDigits(hex("50 48 00"), 5), "50480");
    EXPECT_EQ(SexText('L'), "Male");
    EXPECT_EQ(SexText('P'), "Female");
    // The text ends at the first zero byte, so XYZ is dropped, while the blanks before it stay.
    // The length 9 is given because the literal has that zero byte inside it.
    EXPECT_EQ(CardText(QByteArrayView("ALI  \0XYZ", 9)), "ALI  ");
    EXPECT_EQ(CardText(QByteArrayView("FULLWIDTH")), "FULLWIDTH");
    EXPECT_TRUE(IsSelectAccepted(hex("61 05")));
    EXPECT_FALSE(IsSelectAccepted(hex("6A 82")));
    EXPECT_TRUE(HasSuccessStatus(hex("01 02 90 00")));
    EXPECT_FALSE(HasSuccessStatus(hex("90")));
    // Only the last two bytes are the status; 90 00 earlier in the answer is data.
    EXPECT_FALSE(HasSuccessStatus(hex("90 00 6F 00")));
}

namespace {

// A card in memory with the JPN application's three files, and the ways a
// card may answer badly.
class MemoryCardReader : public CSmartCardIdReader {
public:
    // ShortChunks and LongChunks still end with 90 00, so just the length tells them from a good
    // answer; NoStatus sends the data alone.
    enum class Fault { None, NoJpn, ShortChunks, LongChunks, FailingThirdRead, NoStatus };

    // The sizes cover what is asked: 424 bytes from 0 here, 4000 from 3 in file 2. Bytes not
    // filled below stay zero and read as empty text.
    QByteArray file1 = QByteArray(460, '\0');
    QByteArray file2 = QByteArray(4003, '\0');
    QByteArray file4 = QByteArray(160, '\0');
    Fault fault = Fault::None;
    QList<QByteArray> commands;

    MemoryCardReader()
    {
        put(file1, 233, "NUR AINA BINTI KAMAL   ");
        put(file1, 273, "850723145532");
        file1[286] = 'L';
        put(file1, 295, hex("19 85 07 23"));
        put(file1, 346, "MELAYU ");
        put(file1, 371, "ISLAM");
        put(file4, 3, "NO 12 JALAN MERANTI");
        put(file4, 93, hex("50 48 00"));
        put(file4, 96, "KUALA LUMPUR");
        // The pattern repeats after 256 bytes, not 252, so a chunk that is repeated, missing or
        // out of place makes the photo differ.
        for (int i = 3; i < file2.size(); ++i)
            file2[i] = char(i * 7);
    }

    static void put(QByteArray& file, int offset, const QByteArray& bytes)
    {
        file.replace(offset, bytes.size(), bytes);
    }

protected:
    // ReadCard sends its commands through this method, so the tests can call it without
    // ListReaders or Connect. A refusal is told by the status in the answer; the return value is
    // true even then.
    bool Transmit(const QByteArray& command, QByteArray& answer) override
    {
        commands.append(command);
        const quint8 ins = quint8(command[1]);
        if (command.startsWith(hex("00 A4"))) {
            answer = fault == Fault::NoJpn ? hex("6A 82") : hex("61 05");
        } else if (ins == 0xC0 || ins == 0x32) {
            answer = hex("90 00");
        } else if (ins == 0x00) { // SELECT INFO
            const int file = quint8(command[5]);
            m_file = file == 1 ? &file1 : file == 2 ? &file2 : &file4;
            // The offset is in bytes 9 and 10, low byte first: for SelectInfoCommand(2, 1, 3,
            // 4000) they are 03 00, so reading starts at 3. The length in the command is not
            // looked at here.
            m_pos = quint8(command[9]) | quint8(command[10]) << 8;
            answer = hex("90 00");
        } else if (ins == 0x06) {
            ++m_reads;
            // Goes through quint8 because 0xFC must count as 252, and a signed char would give -4.
            int n = quint8(command[4]);
            if (fault == Fault::ShortChunks)
                n /= 2;
            if (fault == Fault::LongChunks)
                n += 10;
            // Past the end of the file mid gives fewer bytes; the padding still brings the answer
            // to n, so a LongChunks answer is too long even there.
            answer = m_file->mid(m_pos, n).leftJustified(n, '\0');
            m_pos += n;
            if (fault == Fault::FailingThirdRead && m_reads == 3)
                answer = hex("6F 00");
            else if (fault != Fault::NoStatus)
                answer += hex("90 00");
        } else {
            answer = hex("6D 00");
        }
        return true;
    }

private:
    // Set by SELECT INFO, which has to come before the first READ INFO.
    QByteArray* m_file = nullptr;
    int m_pos = 0;
    // Counts over all files and is not reset, so FailingThirdRead needs a fresh card for each
    // ReadCard.
    int m_reads = 0;
};

} // namespace

TEST(IdCardRead, PersonAddressAndPhotoFromTheCard)
{
    QTemporaryDir dir;
    MemoryCardReader card;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(card.ReadCard(true, photo));
    EXPECT_EQ(card.GetName(), QStringLiteral("NUR AINA BINTI KAMAL"));
    EXPECT_EQ(card.GetIdNumber(), QStringLiteral("850723145532"));
    EXPECT_EQ(card.GetSex(), QStringLiteral("Male"));
    EXPECT_EQ(card.GetBirthDate(), QStringLiteral("1985-07-23"));
    EXPECT_EQ(card.GetRace(), QStringLiteral("MELAYU"));
    EXPECT_EQ(card.GetReligion(), QStringLiteral("ISLAM"));
    // Empty parts keep their line breaks: the second and third address lines and the last part are
    // blank on this card.
    EXPECT_EQ(card.GetAddress(), QStringLiteral("NO 12 JALAN MERANTI\n\n\n50480\nKUALA LUMPUR\n\n"));

    QFile written(photo);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), card.file2.mid(3, 4000));

    // One selection, then per file: SET LENGTH, SELECT INFO and the chunks.
    ASSERT_GE(card.commands.size(), 6);
    EXPECT_EQ(card.commands[0], SelectJpnCommand());
    EXPECT_EQ(card.commands[1], GetResponseCommand());
    EXPECT_EQ(card.commands[2], SetLengthCommand(424));
    EXPECT_EQ(card.commands[3], SelectInfoCommand(1, 1, 0, 424));
    EXPECT_EQ(card.commands[4], ReadInfoCommand(252));
    EXPECT_EQ(card.commands[5], ReadInfoCommand(172));
    EXPECT_EQ(card.commands.count(SelectJpnCommand()), 1);
}

TEST(IdCardRead, BadCardsLeaveNoPersonAndNoPhoto)
{
    const struct {
        MemoryCardReader::Fault fault;
        const char* what;
    } cases[] = {
        {MemoryCardReader::Fault::NoJpn, "no JPN application"},
        {MemoryCardReader::Fault::ShortChunks, "answers shorter than asked"},
        {MemoryCardReader::Fault::FailingThirdRead, "a read answering 6F 00"},
        {MemoryCardReader::Fault::NoStatus, "answers without 90 00"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        MemoryCardReader card;
        card.fault = c.fault;
        const QString photo = dir.filePath(QStringLiteral("p.jpg"));
        // The result follows file 1 alone: a failing address read leaves it true, and the photo is
        // still read and saved.
        const bool firstFileRead = card.ReadCard(true, photo);
        if (c.fault == MemoryCardReader::Fault::FailingThirdRead) {
            // File 1 takes two reads; the third is the address's.
            EXPECT_TRUE(firstFileRead) << c.what;
            EXPECT_EQ(card.GetAddress(), QString()) << c.what;
            EXPECT_TRUE(QFile::exists(photo)) << c.what;
            continue;
        }
        EXPECT_FALSE(firstFileRead) << c.what;
        EXPECT_EQ(card.GetName(), QString()) << c.what;
        EXPECT_EQ(card.GetSex(), QString()) << c.what;
        EXPECT_EQ(card.GetBirthDate(), QString()) << c.what;
        EXPECT_FALSE(QFile::exists(photo)) << c.what;
        // The loop is bounded by the bytes asked for: two chunks at most.
        EXPECT_LE(card.commands.count(ReadInfoCommand(252)) + card.commands.count(ReadInfoCommand(172)), 2) << c.what;
    }
}

TEST(IdCardRead, NeverStoresMoreThanAsked)
{
    QTemporaryDir dir;
    MemoryCardReader card;
    card.fault = MemoryCardReader::Fault::LongChunks;
    const QString photo = dir.filePath(QStringLiteral("p.jpg"));
    ASSERT_TRUE(card.ReadCard(true, photo));
    // With 10 bytes too many per read, the photo's 16 chunks bring 4160 bytes, of which 4000 may
    // be kept. Later chunks are shifted too, so sizes are compared and not content.
    EXPECT_EQ(card.GetPhoto().size(), kPhotoSize);
    EXPECT_EQ(QFileInfo(photo).size(), kPhotoSize);
}

TEST(IdCardRead, APhotoPathTooLongIsRefusedNotCut)
{
    QTemporaryDir dir;
    MemoryCardReader card;
    QString path = dir.path() + QLatin1Char('/');
    path += QString(260 - path.size(), QLatin1Char('a')); // 260 characters
    // The read succeeds although no file is written; the photo stays available through GetPhoto.
    ASSERT_TRUE(card.ReadCard(true, path));
    EXPECT_EQ(card.GetPhoto().size(), kPhotoSize);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(path.left(259)));
    // The listing also catches a file written under some other shortened name.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}
