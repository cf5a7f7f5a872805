#pragma once
// The commands of the national ID card's "JPN" application and the reading
// of its answers, as byte buffers (no card, no PC/SC).
//
// Numbers inside the commands (file number, offset, length) are 16-bit
// little-endian. Every answer ends with a two-byte status word.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace nomi::realname::idcard {

// The largest chunk a READ INFO asks for when more is left, and the most
// the last chunk may be.
inline constexpr int kReadChunk = 252;
inline constexpr int kLastChunkMax = 254;

// Bytes of file 1 read into the cache; the photo's offset and size in file 2;
// the address part of file 4.
inline constexpr int kPersonFileSize = 424;
inline constexpr int kPhotoOffset = 3;
inline constexpr int kPhotoSize = 4000;
inline constexpr int kAddressFileSize = 151;

// SELECT of the JPN application.
QByteArray SelectJpnCommand();
// GET RESPONSE of the 5 bytes the selection left waiting.
QByteArray GetResponseCommand();
// SET LENGTH: the number of bytes the next file read gives.
QByteArray SetLengthCommand(quint16 length);
// SELECT INFO: which file (of application `app`), from where and how much.
QByteArray SelectInfoCommand(quint16 file, quint16 app, quint16 offset, quint16 length);
// READ INFO of `count` bytes.
QByteArray ReadInfoCommand(quint8 count);

// The chunk sizes a read of `length` bytes is made in: 252 while more than
// 254 are left, then the rest (424 -> 252, 172).
QList<int> ReadChunks(int length);

// The selection succeeded: the answer begins 61 05.
bool IsSelectAccepted(QByteArrayView answer);
// The answer ends with the status 90 00.
bool HasSuccessStatus(QByteArrayView answer);

// BCD digits, high nibble first, `count` nibbles of the bytes.
QByteArray BcdDigits(QByteArrayView bytes, int count);
// A 4-byte BCD date as "YYYY-MM-DD" (19 85 07 23 -> "1985-07-23").
QByteArray BcdDateText(QByteArrayView bytes);
// A card text: the bytes up to the first zero byte.
QByteArray CardText(QByteArrayView bytes);
// The sex byte: "L" is "Male", anything else "Female".
QByteArray SexText(char byte);

// The person of file 1 (8-bit texts, as read).
struct IdCardPerson {
    QByteArray name, idNumber, sex, oldIdNumber, birthDate, birthPlace, issueDate, citizenship, race,
        religion;
};
// The fields of the first 424 bytes of file 1 (a shorter buffer gives
// empty fields where it ends).
IdCardPerson ParsePersonFile(QByteArrayView file1);

// The address of file 4: line 1, line 2, line 3, postcode (5 digits), city
// and state, each followed by a line feed.
QByteArray AddressText(QByteArrayView file4);

} // namespace nomi::realname::idcard
