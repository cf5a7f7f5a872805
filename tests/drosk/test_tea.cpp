// The TEA routines: published vectors, round trips, the key forms and the
// texts a hand-edited settings file can hold.

#include "drosk/tea.h"

#include <gtest/gtest.h>

using nomi::drosk::Tea;

namespace {

// Decodes the literal as UTF-8, so Chinese text such as 中 reaches the routines as real characters.
QString S(const char* text) { return QString::fromUtf8(text); }

TEST(Tea, KnownVectors)
{
    EXPECT_EQ(Tea::EncodeString(S("0000000000000000"), S("00000000000000000000000000000000")), S("41EA3A0A94BAA940"));
    EXPECT_EQ(Tea::EncodeString(Tea::String2Hex(S("abc")), S("0123456789ABCDEF")), S("A8C1920325770738"));
    // The USB key's vector: the same cipher as the simulated key's.
    EXPECT_EQ(Tea::EncodeString(S("0123456789ABCDEF"), S("00112233445566778899AABBCCDDEEFF")), S("126C6B92C0653A3E"));
}

TEST(Tea, RoundTripsUnderBothKeyLengths)
{
    const QString text = Tea::String2Hex(S("密码 pass&=+% 12345"));
    // The text is 19 bytes in GBK, filled to 24: three blocks of 8 bytes, 48 hex digits.
    ASSERT_EQ(text.size() % 16, 0);
    for (const char* key : {"0123456789ABCDEF", "00112233445566778899AABBCCDDEEFF", "FFFFFFFFFFFFFFFF"}) {
        const QString cipher = Tea::EncodeString(text, S(key));
        EXPECT_EQ(cipher.size(), text.size());
        EXPECT_NE(cipher, text);
        EXPECT_EQ(Tea::DecodeString(cipher, S(key)), text) << key;
        // Every whole-block hex text is also a possible cipher text, so decoding first and
        // encoding afterwards must come back too.
        EXPECT_EQ(Tea::EncodeString(Tea::DecodeString(text, S(key)), S(key)), text) << key;
    }
}

TEST(Tea, DoubledShortKeyIsTheSameKey)
{
    const QString text = Tea::String2Hex(S("manager1"));
    // A 16-digit key serves as both halves of the 32-digit one, so writing the half twice changes
    // nothing.
    EXPECT_EQ(Tea::EncodeString(text, S("89ABCDEF01234567")), Tea::EncodeString(text, S("89ABCDEF0123456789ABCDEF01234567")));
}

TEST(Tea, WordArithmetic)
{
    // The right shift brings in zeros whatever the sign: an arithmetic shift of 0x80000000 by 5
    // would give 0xFC000000.
    EXPECT_EQ(Tea::ShiftRight(std::int32_t(0x80000000u), 5), 0x04000000);
    EXPECT_EQ(Tea::ShiftRight(-1, 5), 0x07FFFFFF);
    EXPECT_EQ(Tea::ShiftLeft(std::int32_t(0x7FFFFFFF), 4), std::int32_t(0xFFFFFFF0u));
    // Sums and differences wrap at 32 bits: 0xFFFFFFFF + 2 is 1.
    EXPECT_EQ(Tea::AddULong(std::int32_t(0xFFFFFFFFu), 2), 1);
    EXPECT_EQ(Tea::SubULong(0, 1), -1);
    const QByteArray bytes = QByteArray::fromHex("80000001FF00FF00");
    const auto words = Tea::ByteArray2LongArray(bytes);
    ASSERT_EQ(words.size(), 2);
    // Words are read high byte first.
    EXPECT_EQ(words[0], std::int32_t(0x80000001u));
    EXPECT_EQ(Tea::LongArray2ByteArray(words), bytes);
}

TEST(Tea, String2HexFillsWholeBlocks)
{
    EXPECT_EQ(Tea::String2Hex(S("abc")), S("6162630000000000"));
    EXPECT_EQ(Tea::String2Hex(S("12345678")), S("3132333435363738"));
    const QString nine = Tea::String2Hex(S("123456789"));
    // Nine bytes take two blocks: 18 digits of text, then 14 zeros for the seven filling bytes.
    EXPECT_EQ(nine.size(), 32);
    EXPECT_TRUE(nine.endsWith(S("00000000000000")));
    EXPECT_EQ(nine.left(18), S("313233343536373839"));
    EXPECT_EQ(Tea::String2Hex(S("中")), S("D6D0000000000000")); // GBK bytes
    EXPECT_EQ(Tea::String2Hex(QString()), QString());
}

TEST(Tea, Hex2ByteAndByte2Hex)
{
    EXPECT_EQ(Tea::Hex2Byte(S("0A")), QByteArray("\x0A", 1));
    EXPECT_EQ(Tea::Hex2Byte(S("A")), QByteArray());
    // A pair without a hex digit becomes a zero byte and is not skipped; the explicit length keeps
    // that byte in the expected value.
    EXPECT_EQ(Tea::Hex2Byte(S("zz41")), QByteArray("\x00\x41", 2));
    EXPECT_EQ(Tea::Hex2Byte(S("4G")), QByteArray("\x04", 1)); // one digit counts alone
    EXPECT_EQ(Tea::Byte2Hex(QByteArray::fromHex("00ff10")), S("00FF10"));
}

// A saved entry edited by hand must give nothing, never a wrong password.
TEST(Tea, MalformedTextsGiveNothing)
{
    const QString key = S("0123456789ABCDEF");
    // Wrong lengths, characters that are not hex, and a good first block before a bad second one,
    // which must not give half a result.
    for (const char* text : {"", "0123", "0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG",
                             "01234567 89ABCDEF", "0123456789ABCDEFxx3456789ABCDEF0"}) {
        EXPECT_EQ(Tea::EncodeString(S(text), key), QString()) << text;
        EXPECT_EQ(Tea::DecodeString(S(text), key), QString()) << text;
    }
    for (const char* badKey : {"", "0123", "0123456789ABCDEFFF", "0123456789ABCDEZ"})
        EXPECT_EQ(Tea::EncodeString(S("0123456789ABCDEF"), S(badKey)), QString()) << badKey;
}

} // namespace
