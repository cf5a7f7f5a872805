#pragma once
// The TEA routines of the login window: texts of upper-case hex digits
// enciphered and deciphered block by block (64-bit blocks, big-endian
// words, 32 cycles, delta 0x9E3779B9). An 8-byte key is used as k0 k1 k0 k1,
// a 16-byte key as k0 .. k3. Every call stands alone.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

namespace nomi::drosk {

class Tea {
public:
    // Every 16-digit block of `hexText` enciphered / deciphered under
    // `hexKey` (16 or 32 hex digits). A text that is not whole 16-digit
    // blocks of hex digits, or a key that is not 16 or 32 hex digits, gives
    // an empty result (a saved entry edited by hand must not turn into a
    // password); an empty text gives an empty result.
    static QString EncodeString(const QString& hexText, const QString& hexKey);
    static QString DecodeString(const QString& hexText, const QString& hexKey);

    // The text's GBK bytes as hex digits, filled with "0" to a multiple of 16.
    static QString String2Hex(const QString& text);
    // Digit pairs to bytes: half the length rounded (halves to even); a pair
    // not beginning with a hex digit gives 0, a pair with one hex digit its
    // value.
    static QByteArray Hex2Byte(const QString& hexText);
    static QString Byte2Hex(const QByteArray& bytes);
    static QVector<std::int32_t> ByteArray2LongArray(const QByteArray& bytes);
    static QByteArray LongArray2ByteArray(const QVector<std::int32_t>& words);
    static std::int32_t AddULong(std::int32_t a, std::int32_t b);
    static std::int32_t SubULong(std::int32_t a, std::int32_t b);
    static std::int32_t ShiftLeft(std::int32_t word, int count);
    static std::int32_t ShiftRight(std::int32_t word, int count);

private:
    static QByteArray EncryptBlock(const QByteArray& block, const QByteArray& key);
    static QByteArray DecryptBlock(const QByteArray& block, const QByteArray& key);
    static QString Transform(const QString& hexText, const QString& hexKey, bool encipher);
};

} // namespace nomi::drosk
