#include "platform/text/codepage.h"

#include <gtest/gtest.h>

using namespace nomi::platform;

namespace {

struct CodepageCase {
    const char16_t* text;
    const char* gbk;
};

const CodepageCase kCases[] = {
    {u"", ""},
    {u"abc 123", "abc 123"},
    {u"充值", "\xB3\xE4\xD6\xB5"},
    {u"会员结账", "\xBB\xE1\xD4\xB1\xBD\xE1\xD5\xCB"},
    {u"A中b", "A\xD6\xD0" "b"},
    {u"€", "\x80"},  // GBK (code page 936) maps the euro sign to 0x80
};

} // namespace

TEST(Codepage, RoundTripsKnownTexts) {
    for (const auto& c : kCases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(toAnsi(text), QByteArray(c.gbk)) << text.toStdString();
        EXPECT_EQ(fromAnsi(QByteArray(c.gbk)), text);
        EXPECT_EQ(ansiToUtf16(c.gbk), std::u16string(c.text));
    }
}

TEST(Codepage, UnrepresentableCharactersBecomeQuestionMarks) {
    // Korean Hangul, an emoji (surrogate pair) and an unpaired surrogate.
    const char16_t raw[] = {u'a', 0xD55C, u'b', 0xD83D, 0xDE00, u'c', 0xD800, 0};
    EXPECT_EQ(utf16ToAnsi(raw), std::string("a?b?c?"));
}

TEST(Codepage, InvalidGbkBytesDoNotSwallowText) {
    // 0xFF is never a GBK lead byte; a trailing lead byte has no partner.
    const QString decoded = fromAnsi(QByteArray("x\xFFy\xB3"));
    EXPECT_EQ(decoded, QStringLiteral(u"x\uFFFDy\uFFFD"));
}

TEST(Codepage, ConversionGoesOnAfterBadInput) {
    // A lead byte before a byte that cannot follow it: only the lead byte is lost.
    EXPECT_EQ(fromAnsi(QByteArray("\xB3" "1\xD6\xD0\xFF\xB3\xE4")), QString::fromUtf16(u"\uFFFD1中\uFFFD充"));
    // 'A' can be the second byte of a GBK character.
    EXPECT_EQ(fromAnsi(QByteArray("\xB3" "A")).size(), 1);
    // Long mixed text (larger than any internal buffer) converts both ways.
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QString::fromUtf16(i % 7 == 0 ? u"\uD55C" : u"会员a");
    const QByteArray gbk = toAnsi(text);
    QString expected = text;
    expected.replace(QChar(0xD55C), QLatin1Char('?'));
    EXPECT_EQ(fromAnsi(gbk), expected);
}
