// DES, DES-MAC, MD5 and the hex/password encodings, checked against OpenSSL
// and against the byte rules of the functions.

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>

#include "core/crypto/crypto.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace nomi::core;

namespace {

// Reference side of the DES comparisons. It reads exactly eight bytes from the block and eight
// from the key, so callers must pass buffers at least that long.
QByteArray opensslDes(const QByteArray& block, const unsigned char key[8], bool encrypt) {
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule ks;
    // The unchecked call accepts a key without odd parity or one on the weak-key list. The random
    // keys and the demo key need this, because the checked call would refuse many of them.
    DES_set_key_unchecked(&k, &ks);
    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, block.constData(), 8);
    DES_ecb_encrypt(&in, &out, &ks, encrypt ? DES_ENCRYPT : DES_DECRYPT);
    return QByteArray(reinterpret_cast<const char*>(out), 8);
}

// Same arguments and result as opensslDes, so a test can compare the two calls directly for either
// direction.
QByteArray ourDes(const QByteArray& block, const unsigned char key[8], bool encrypt) {
    unsigned char out[8];
    DesBlock(reinterpret_cast<const unsigned char*>(block.constData()), out, key, encrypt ? kDesEncrypt : kDesDecrypt);
    return QByteArray(reinterpret_cast<const char*>(out), 8);
}

// The MAC worked out with OpenSSL's DES: XOR fold of the GBK bytes, one block.
QString opensslMac(const QString& text, const char* keyHex, bool encrypt) {
    // The fold works on GBK bytes, not on characters, so a Chinese character takes up two
    // positions.
    const QByteArray bytes = nomi::platform::toAnsi(text);
    // Starting from zeros makes the empty text a block of eight zero bytes, which is still
    // encrypted.
    QByteArray block(8, '\0');
    // Byte i lands on position i % 8. For "123456789" the ninth byte 0x39 meets the first byte
    // 0x31 and leaves 0x08 there, while the other seven stay as they are.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        block[i % 8] = static_cast<char>(block[i % 8] ^ bytes[i]);
    // Sixteen hex digits are needed here: a shorter key would give fewer than the eight bytes
    // opensslDes copies.
    const QByteArray key = QByteArray::fromHex(QByteArray(keyHex));
    return QString::fromLatin1(
        opensslDes(block, reinterpret_cast<const unsigned char*>(key.constData()), encrypt).toHex().toUpper());
}

// The digest stays in lower-case hex, unlike the upper-case MAC text, because MD5Hex is expected
// to return lower case.
QString opensslMd5(const QString& text) {
    const QByteArray bytes = nomi::platform::toAnsi(text);
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 16).toHex());
}

// Sixteen hex digits, which make an eight-byte DES key. The tests repeat the same digits as a
// literal where OpenSSL needs the raw bytes, so both places must change together.
const QString kDemoKey = QStringLiteral("A3B7F2D94E61C085");

} // namespace

TEST(Des, KnownAnswer) {
    // The classic worked example of the standard.
    const QByteArray key = QByteArray::fromHex("133457799BBCDFF1");
    const QByteArray plain = QByteArray::fromHex("0123456789ABCDEF");
    // The pointer looks into the buffer of key, so key must stay alive and unchanged while k is in
    // use.
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    EXPECT_EQ(ourDes(plain, k, true).toHex().toUpper(), QByteArray("85E813540F0AB405"));
    EXPECT_EQ(ourDes(QByteArray::fromHex("85E813540F0AB405"), k, false), plain);
}

TEST(Des, MatchesOpenSslOnRandomBlocksAndKeys) {
    // The fixed seed repeats the same keys and blocks on each run with the same standard library,
    // so the n printed on failure is enough to find the case again.
    std::mt19937 rng(20240611);
    // The distribution is over int because the standard does not allow character types here. The
    // values are narrowed to bytes below.
    std::uniform_int_distribution<int> byte(0, 255);
    for (int n = 0; n < 2000; ++n) {
        unsigned char key[8];
        QByteArray block(8, '\0');
        for (int i = 0; i < 8; ++i) {
            key[i] = static_cast<unsigned char>(byte(rng));
            block[i] = static_cast<char>(byte(rng));
        }
        // Alternating keys also exercise the per-thread schedule cache.
        ASSERT_EQ(ourDes(block, key, true), opensslDes(block, key, true)) << n;
        ASSERT_EQ(ourDes(block, key, false), opensslDes(block, key, false)) << n;
        // Three calls in a row with one key, in changing directions: a cached schedule that
        // ignored the direction would break the round trip.
        ASSERT_EQ(ourDes(ourDes(block, key, true), key, false), block) << n;
    }
}

TEST(HexToBytes, DigitsAndOtherCharacters) {
    struct Case {
        const char* hex;
        // Number of bytes to write, not of characters to read: each byte takes two characters.
        std::size_t count;
        QByteArray expected;
    } cases[] = {
        {"0123456789abcdef", 8, QByteArray::fromHex("0123456789ABCDEF")},
        {"0123456789ABCDEF", 8, QByteArray::fromHex("0123456789ABCDEF")},
        {"G1", 1, QByteArray::fromHex("F1")},   // 255 * 16 + 1 modulo 256
        {"1G", 1, QByteArray::fromHex("0F")},   // 16 + 255 modulo 256
        {"zz", 1, QByteArray::fromHex("EF")},   // 255 * 16 + 255 modulo 256
        {"AB", 2, QByteArray::fromHex("ABEF")}, // characters missing at the end count as 255
    };
    for (const Case& c : cases) {
        // Eight bytes is the largest count in the table, so a longer case needs a larger buffer.
        unsigned char out[8] = {};
        HexToBytes(c.hex, out, c.count);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(c.count)), c.expected)
            << c.hex;
    }
}

TEST(XorFold8, FoldsEveryNinthByteBack) {
    const unsigned char nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0x10};
    // Left without initial values on purpose of the check: XorFold8 has to set all eight bytes
    // itself before it folds.
    unsigned char out[8];
    XorFold8(nine, 9, out);
    // 1 XOR 0x10 is 0x11: the ninth byte comes back to position 0, and position 7 keeps its single
    // input byte.
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[7], 8);
    // The buffer still holds the earlier fold, so zeros here show that a length of zero clears the
    // output instead of leaving it alone.
    XorFold8(nine, 0, out);
    for (unsigned char b : out)
        EXPECT_EQ(b, 0);
}

TEST(CalcMacHex, MatchesOpenSslForTextsOfEveryKind) {
    // The 300 letters check many wraps: positions 0 to 3 receive 38 equal bytes and cancel to 0,
    // positions 4 to 7 receive 37 and keep 0x78.
    const QString texts[] = {
        QString(),
        QStringLiteral("12345678"),
        QStringLiteral("123456789"), // byte 9 folds into byte 1
        QStringLiteral("0000100001000000123CashRegisterLogin"),
        QString::fromUtf8("张三的会员卡"),
        QString::fromUtf8("网吧 Nomi – ümlaut ½ € 测试"), // characters GBK lacks become '?'
        QString(300, QLatin1Char('x')),
    };
    for (const QString& text : texts) {
        EXPECT_EQ(CalcMacHex(text, kDemoKey, kDesEncrypt), opensslMac(text, "A3B7F2D94E61C085", true)) << text.size();
        // Decrypt mode runs the DES decryption on the folded block. It does not turn a MAC back
        // into its text.
        EXPECT_EQ(CalcMacHex(text, kDemoKey, kDesDecrypt), opensslMac(text, "A3B7F2D94E61C085", false))
            << text.size();
    }
}

TEST(CalcMacHex, EmptyTextIsDesOfZeroBlockAndKeyUsesSixteenDigits) {
    const QByteArray key = QByteArray::fromHex("A3B7F2D94E61C085");
    const QString zeroBlock = QString::fromLatin1(
        opensslDes(QByteArray(8, '\0'), reinterpret_cast<const unsigned char*>(key.constData()), true)
            .toHex()
            .toUpper());
    EXPECT_EQ(CalcMacHex(QString(), kDemoKey, kDesEncrypt), zeroBlock);
    // Lower-case key digits and characters after the 16th do not change the key.
    EXPECT_EQ(CalcMacHex(QString(), QStringLiteral("a3b7f2d94e61c085ZZZZ"), kDesEncrypt), zeroBlock);
    // The byte form used on ready GBK records gives the same result.
    const QString record = QString::fromUtf8("张三00012");
    // In GBK the record is nine bytes, two for each Chinese character and five digits, so the last
    // digit also folds back onto the first byte.
    EXPECT_EQ(QString::fromLatin1(CalcMacHexAnsi(nomi::platform::toAnsi(record), "A3B7F2D94E61C085", kDesEncrypt)),
              CalcMacHex(record, kDemoKey, kDesEncrypt));
}

TEST(MD5Hex, MatchesRfcAndOpenSsl) {
    EXPECT_EQ(MD5Hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(MD5Hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Eighty bytes, more than one 64-byte MD5 block, so the state has to carry over from one block
    // to the next.
    EXPECT_EQ(MD5Hex(QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              QStringLiteral("57edf4a22be3c955ac49da2e2107b67a"));
    // GBK bytes, whatever the locale; lengths around the 56/64-byte padding edges.
    EXPECT_EQ(MD5Hex(QString::fromUtf8("密码")), opensslMd5(QString::fromUtf8("密码")));
    for (int length = 0; length < 200; ++length) {
        // Half two-byte characters and half letters, so the byte count differs from the text
        // length. Length 43 gives 21 characters and 22 letters, 64 bytes in all.
        const QString text = QString(length, QChar(u'中')).left(length / 2) + QString(length - length / 2, QLatin1Char('a'));
        ASSERT_EQ(MD5Hex(text), opensslMd5(text)) << length;
    }
}

TEST(Md5, StreamingInPiecesEqualsOneBuffer) {
    QByteArray data(1000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    unsigned char whole[16];
    Md5Digest(data.constData(), static_cast<std::size_t>(data.size()), whole);
    Md5 md5;
    // The pieces grow unevenly, 1, 4, 13, 40, 24, 73 and so on, never more than 97 bytes, so they
    // cross block borders at varied places. The offset must advance before the step changes, and
    // the minimum trims the last piece to the data that is left.
    for (int offset = 0, step = 1; offset < data.size(); offset += step, step = step * 3 % 97 + 1)
        md5.update(data.constData() + offset, static_cast<std::size_t>(std::min<int>(step, int(data.size()) - offset)));
    unsigned char pieces[16];
    md5.final(pieces);
    EXPECT_EQ(std::memcmp(whole, pieces, 16), 0);
}

TEST(DesEncryptHex, FillsOneToEightBytes) {
    struct Case {
        QString text;
        // Expected hex digits: (bytes / 8 + 1) * 16. Three bytes get five of fill and give 16;
        // eight bytes get a whole block of fill and give 32; the empty text becomes one block of
        // fill.
        int digits;
    } cases[] = {{QStringLiteral("abc"), 16}, {QStringLiteral("abcdefgh"), 32}, {QStringLiteral("abcdefghi"), 32},
                 {QString(), 16}, {QString::fromUtf8("张三"), 16}};
    for (const Case& c : cases) {
        const QString cipher = DesEncryptHex(c.text, kDemoKey, ' ');
        EXPECT_EQ(cipher.size(), c.digits) << c.text.size();
        EXPECT_EQ(cipher, cipher.toUpper());
    }
    // ECB: "abcdefgh" followed by a whole block of fill.
    const QString full = DesEncryptHex(QStringLiteral("abcdefgh"), kDemoKey, '#');
    const QByteArray key = QByteArray::fromHex("A3B7F2D94E61C085");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // The blocks are encrypted separately under one key, so the expected text is simply the two
    // ciphertexts joined.
    EXPECT_EQ(full, QString::fromLatin1((opensslDes("abcdefgh", k, true) + opensslDes("########", k, true)).toHex().toUpper()));
}

TEST(DesDecryptHex, TextStopsAtFirstZeroByteOrAsHex) {
    const QByteArray key = QByteArray::fromHex("A3B7F2D94E61C085");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // Encrypts one block and leaves the hex in lower case, so the tests below also show that
    // DesDecryptHex accepts lower-case digits. The argument must hold eight bytes.
    auto cipherOf = [&](const QByteArray& plain) {
        return QString::fromLatin1(opensslDes(plain, k, true).toHex());
    };
    // The explicit length 8 keeps the bytes after the zero. Without it the array would end after
    // "ab" and opensslDes would read too far.
    EXPECT_EQ(DesDecryptHex(cipherOf(QByteArray("ab\0cdefg", 8)), kDemoKey, false), QStringLiteral("ab"));
    // A block without a zero byte has no end mark, and all eight characters come back.
    EXPECT_EQ(DesDecryptHex(cipherOf("abcdefgh"), kDemoKey, false), QStringLiteral("abcdefgh"));
    EXPECT_EQ(DesDecryptHex(cipherOf(nomi::platform::toAnsi(QString::fromUtf8("张三李四"))), kDemoKey, false),
              QString::fromUtf8("张三李四"));
    // The first byte is zero, so text mode would give an empty result. Hex mode keeps every byte
    // and returns upper-case digits.
    EXPECT_EQ(DesDecryptHex(cipherOf(QByteArray::fromHex("00112233445566FF")), kDemoKey, true),
              QStringLiteral("00112233445566FF"));
}

TEST(EncodeMemberPassword, PadsOrCutsToEightThenAddsZeroBlock) {
    const QByteArray key = QByteArray::fromHex("A3B7F2D94E61C085");
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    // This block does not depend on the password, so all results under one key end in the same 16
    // digits.
    const QByteArray zeroBlock = opensslDes(QByteArray(8, '\0'), k, true);
    auto expected = [&](const QByteArray& eight) {
        return QString::fromLatin1((opensslDes(eight, k, true) + zeroBlock).toHex().toUpper());
    };
    // The padding is the character '0', not a zero byte, so "ab" and "ab000000" encode alike.
    EXPECT_EQ(EncodeMemberPassword(QStringLiteral("ab"), kDemoKey), expected("ab000000"));
    EXPECT_EQ(EncodeMemberPassword(QStringLiteral("123456789"), kDemoKey), expected("12345678"));
    EXPECT_EQ(EncodeMemberPassword(QString(), kDemoKey), expected("00000000"));
    EXPECT_EQ(EncodeMemberPassword(QStringLiteral("ab"), kDemoKey).size(), 32);
}

TEST(EncodeMemberPassword, UsesTheInstallationKeyAndRefusesWithoutOne) {
    // The key set here is shared state read by the one-argument form. Any key left by an earlier
    // test is removed first.
    setMemberPasswordKey(QString());
    EXPECT_TRUE(EncodeMemberPassword(QStringLiteral("secret")).isEmpty());
    // A key that is too short is refused like a missing one, with an empty result instead of a
    // weakly keyed text.
    setMemberPasswordKey(QStringLiteral("12345"));
    EXPECT_TRUE(EncodeMemberPassword(QStringLiteral("secret")).isEmpty());
    setMemberPasswordKey(QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(EncodeMemberPassword(QStringLiteral("secret")),
              EncodeMemberPassword(QStringLiteral("secret"), QStringLiteral("0123456789ABCDEF")));
    EXPECT_NE(EncodeMemberPassword(QStringLiteral("secret")), EncodeMemberPassword(QStringLiteral("secret"), kDemoKey));
    // Clears the shared key again so that later tests in the same program do not depend on this
    // one.
    setMemberPasswordKey(QString());
}
