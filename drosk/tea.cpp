#include "drosk/tea.h"

#include "platform/text/codepage.h"

#include <array>

namespace nomi::drosk {

namespace {

// n / d rounded to the nearest whole number, halves to the even one.
int roundedQuotient(int n, int d)
{
    const int q = n / d;
    const int r = n % d;
    if (2 * r > d || (2 * r == d && (q % 2) != 0))
        return q + 1;
    return q;
}

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

bool isHexText(const QString& text)
{
    for (const QChar c : text)
        if (hexValue(c) < 0)
            return false;
    return true;
}

std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

constexpr std::uint32_t kDelta = 0x9E3779B9u;

std::array<std::uint32_t, 4> keyWords(const QByteArray& key)
{
    const QVector<std::int32_t> k = Tea::ByteArray2LongArray(key);
    if (k.size() >= 4)
        return {u32(k[0]), u32(k[1]), u32(k[2]), u32(k[3])};
    return {u32(k.value(0)), u32(k.value(1)), u32(k.value(0)), u32(k.value(1))};
}

} // namespace

QString Tea::String2Hex(const QString& text)
{
    QString hex = Byte2Hex(platform::toAnsi(text));
    if (const auto rest = hex.size() % 16)
        hex.append(QString(16 - rest, QLatin1Char('0')));
    return hex;
}

QByteArray Tea::Hex2Byte(const QString& hexText)
{
    if (hexText.size() < 2)
        return {};
    const int count = roundedQuotient(hexText.size(), 2);
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i) {
        int value = 0;
        for (int j = 2 * i; j < 2 * i + 2 && j < hexText.size(); ++j) {
            const int digit = hexValue(hexText[j]);
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<char>(value);
    }
    return bytes;
}

QString Tea::Byte2Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QVector<std::int32_t> Tea::ByteArray2LongArray(const QByteArray& bytes)
{
    const int count = roundedQuotient(static_cast<int>(bytes.size()), 4);
    QVector<std::int32_t> words(count, 0);
    for (int i = 0; i < count; ++i) {
        std::uint32_t w = 0;
        for (int j = 0; j < 4; ++j) {
            const int at = 4 * i + j;
            const std::uint8_t b = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
            w = (w << 8) | b;
        }
        words[i] = s32(w);
    }
    return words;
}

QByteArray Tea::LongArray2ByteArray(const QVector<std::int32_t>& words)
{
    QByteArray bytes;
    bytes.reserve(words.size() * 4);
    for (const std::int32_t word : words) {
        const std::uint32_t w = u32(word);
        bytes.append(static_cast<char>(w >> 24));
        bytes.append(static_cast<char>(w >> 16));
        bytes.append(static_cast<char>(w >> 8));
        bytes.append(static_cast<char>(w));
    }
    return bytes;
}

std::int32_t Tea::AddULong(std::int32_t a, std::int32_t b) { return s32(u32(a) + u32(b)); }
std::int32_t Tea::SubULong(std::int32_t a, std::int32_t b) { return s32(u32(a) - u32(b)); }

std::int32_t Tea::ShiftLeft(std::int32_t word, int count)
{
    return count >= 32 || count < 0 ? 0 : s32(u32(word) << count);
}

std::int32_t Tea::ShiftRight(std::int32_t word, int count)
{
    return count >= 32 || count < 0 ? 0 : s32(u32(word) >> count);
}

QByteArray Tea::EncryptBlock(const QByteArray& block, const QByteArray& key)
{
    const QVector<std::int32_t> v = ByteArray2LongArray(block);
    const auto k = keyWords(key);
    std::uint32_t y = u32(v.value(0)), z = u32(v.value(1)), sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += kDelta;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    return LongArray2ByteArray({s32(y), s32(z)});
}

QByteArray Tea::DecryptBlock(const QByteArray& block, const QByteArray& key)
{
    const QVector<std::int32_t> v = ByteArray2LongArray(block);
    const auto k = keyWords(key);
    std::uint32_t y = u32(v.value(0)), z = u32(v.value(1)), sum = 0xC6EF3720u;
    for (int i = 0; i < 32; ++i) {
        z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
        y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        sum -= kDelta;
    }
    return LongArray2ByteArray({s32(y), s32(z)});
}

QString Tea::Transform(const QString& hexText, const QString& hexKey, bool encipher)
{
    if (hexText.isEmpty() || hexText.size() % 16 != 0 || !isHexText(hexText))
        return {};
    if ((hexKey.size() != 16 && hexKey.size() != 32) || !isHexText(hexKey))
        return {};
    const QByteArray key = Hex2Byte(hexKey);
    QString result;
    result.reserve(hexText.size());
    for (int at = 0; at < hexText.size(); at += 16) {
        const QByteArray block = Hex2Byte(hexText.mid(at, 16));
        result += Byte2Hex(encipher ? EncryptBlock(block, key) : DecryptBlock(block, key));
    }
    return result;
}

QString Tea::EncodeString(const QString& hexText, const QString& hexKey)
{
    return Transform(hexText, hexKey, true);
}

QString Tea::DecodeString(const QString& hexText, const QString& hexKey)
{
    return Transform(hexText, hexKey, false);
}

} // namespace nomi::drosk
