/*
 * Builds the card commands and cuts the card's files into texts, working on byte buffers alone.
 * The command functions put fixed header bytes before little-endian numbers, and ReadChunks splits
 * a long read into sizes that fit the one-byte count of ReadInfoCommand. ParsePersonFile and
 * AddressText take slices at fixed offsets through a bounds-checked helper, so a short buffer
 * yields short or empty fields and no read past its end.
 */
#include "realname/idcard/idcardapdu.h"

namespace nomi::realname::idcard {

namespace {

// Low byte first: 4000 is 0FA0 in hex and is appended as A0 0F.
void appendLe16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char(value >> 8));
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    out.reserve(int(values.size()));
    for (int v : values)
        out.append(char(v));
    return out;
}

// The part of the buffer at [offset, offset + length), shorter or empty
// where the buffer ends.
QByteArrayView part(QByteArrayView buffer, int offset, int length)
{
    // With a 300-byte buffer, offset 299 and length 25 give one byte, and offset 324 gives none.
    if (offset >= buffer.size())
        return {};
    return buffer.sliced(offset, qMin<qsizetype>(length, buffer.size() - offset));
}

} // namespace

QByteArray SelectJpnCommand()
{
    return bytes({0x00, 0xA4, 0x04, 0x00, 0x0A, 0xA0, 0x00, 0x00, 0x00, 0x74, 0x4A, 0x50, 0x4E, 0x00, 0x10});
}

QByteArray GetResponseCommand()
{
    return bytes({0x00, 0xC0, 0x00, 0x00, 0x05});
}

QByteArray SetLengthCommand(quint16 length)
{
    QByteArray out = bytes({0xC8, 0x32, 0x00, 0x00, 0x05, 0x08, 0x00, 0x00});
    appendLe16(out, length);
    return out;
}

QByteArray SelectInfoCommand(quint16 file, quint16 app, quint16 offset, quint16 length)
{
    // The final 08 is the data length and covers the four 16-bit values appended below.
    QByteArray out = bytes({0xCC, 0x00, 0x00, 0x00, 0x08});
    appendLe16(out, file);
    appendLe16(out, app);
    appendLe16(out, offset);
    appendLe16(out, length);
    return out;
}

QByteArray ReadInfoCommand(quint8 count)
{
    return bytes({0xCC, 0x06, 0x00, 0x00, count});
}

// 4000 bytes become fifteen chunks of 252 and one of 220, while 151 fit in a single chunk. A
// length of 0 or less gives an empty list.
QList<int> ReadChunks(int length)
{
    QList<int> chunks;
    for (int left = length; left > 0;) {
        const int chunk = left <= kLastChunkMax ? left : kReadChunk;
        chunks.append(chunk);
        left -= chunk;
    }
    return chunks;
}

bool IsSelectAccepted(QByteArrayView answer)
{
    return answer.size() >= 2 && quint8(answer[0]) == 0x61 && quint8(answer[1]) == 0x05;
}

bool HasSuccessStatus(QByteArrayView answer)
{
    return answer.size() >= 2 && quint8(answer[answer.size() - 2]) == 0x90 && quint8(answer[answer.size() - 1]) == 0x00;
}

QByteArray BcdDigits(QByteArrayView bytes, int count)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray out;
    // Stops at the end of the bytes even if more digits were asked for. A nibble above 9 appears
    // as a letter from A to F.
    for (int i = 0; i < count && i / 2 < bytes.size(); ++i) {
        const quint8 byte = quint8(bytes[i / 2]);
        out.append(digits[i % 2 == 0 ? byte >> 4 : byte & 0x0F]);
    }
    return out;
}

QByteArray BcdDateText(QByteArrayView bytes)
{
    // An incomplete date becomes an empty text, not a partial one.
    if (bytes.size() < 4)
        return {};
    const QByteArray d = BcdDigits(bytes, 8);
    return d.left(4) + '-' + d.mid(4, 2) + '-' + d.mid(6, 2);
}

QByteArray CardText(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return (zero < 0 ? bytes : bytes.first(zero)).toByteArray();
}

QByteArray SexText(char byte)
{
    return byte == 'L' ? QByteArrayLiteral("Male") : QByteArrayLiteral("Female");
}

IdCardPerson ParsePersonFile(QByteArrayView file1)
{
    // The fields adjoin from 233 to 381, each offset being the previous one plus its width, for
    // example 233 + 40 = 273. The sex is a single byte and needs its own size test.
    IdCardPerson p;
    p.name = CardText(part(file1, 233, 40));
    p.idNumber = CardText(part(file1, 273, 13));
    if (file1.size() > 286)
        p.sex = SexText(file1[286]);
    p.oldIdNumber = CardText(part(file1, 287, 8));
    p.birthDate = BcdDateText(part(file1, 295, 4));
    p.birthPlace = CardText(part(file1, 299, 25));
    p.issueDate = BcdDateText(part(file1, 324, 4));
    p.citizenship = CardText(part(file1, 328, 18));
    p.race = CardText(part(file1, 346, 25));
    p.religion = CardText(part(file1, 371, 11));
    return p;
}

QByteArray AddressText(QByteArrayView file4)
{
    // Each of the six parts adds its line feed even when empty, so a part keeps its line position.
    QByteArray out;
    static constexpr int lineOffsets[] = {3, 33, 63};
    for (int offset : lineOffsets)
        out += CardText(part(file4, offset, 30)) + '\n';
    // Three bytes hold six nibbles and the last is dropped: 43 00 00 gives 43000.
    out += BcdDigits(part(file4, 93, 3), 5) + '\n';
    out += CardText(part(file4, 96, 25)) + '\n';
    out += CardText(part(file4, 121, 30)) + '\n';
    return out;
}

} // namespace nomi::realname::idcard
