// The text formatter: what a format text may hold, how its conversions
// print, and the fall-back to the built-in text with one log line per
// text number.

#include "core/util/textformat.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <climits>
#include <vector>

using nomi::util::FormatArg;
using nomi::util::formatChecked;
using nomi::util::formatConversions;
using nomi::util::formatTakes;
using nomi::util::formatTemplate;
using nomi::util::formatText;
using nomi::util::TextFormat;

namespace {

QString format(const QString& text, std::vector<FormatArg> args) {
    return formatChecked(text, args).value_or(QStringLiteral("<refused>"));
}

TEST(TextFormat, ConversionsPrintLikePrintf) {
    const struct {
        QString text;
        std::vector<FormatArg> args;
        QString expected;
    } cases[] = {
        {QStringLiteral("%s，本次充值：%.2f 元， 赠送：%.2f 元。"),
         {QStringLiteral("张三"), 12.5, 0.0},
         QStringLiteral("张三，本次充值：12.50 元， 赠送：0.00 元。")},
        {QStringLiteral("在线:%d(%.2f%%)"), {3, 37.5}, QStringLiteral("在线:3(37.50%)")},
        {QStringLiteral("[%5d|%-5d|%05d|%+d|% d]"), {42, 42, 42, 42, 42}, QStringLiteral("[   42|42   |00042|+42| 42]")},
        {QStringLiteral("%i %u %x %X %#x"), {-7, 7u, 255, 255, 255}, QStringLiteral("-7 7 ff FF 0xff")},
        {QStringLiteral("%u %x"), {-1, -1}, QStringLiteral("4294967295 ffffffff")}, // an int's bit pattern
        {QStringLiteral("%d"), {ULLONG_MAX}, QStringLiteral("18446744073709551615")},
        {QStringLiteral("%lld"), {1}, QStringLiteral("<refused>")},
        {QStringLiteral("%8.3f|%-8.1f|%.0f|%.f"), {3.14159, 2.25, 2.5, 3.5}, QStringLiteral("   3.142|2.2     |2|4")},
        {QStringLiteral("[%6s|%-6s|%.2s|%6.2s]"),
         {QStringLiteral("ab"), QStringLiteral("ab"), QStringLiteral("终端号"), QStringLiteral("终端号")},
         QStringLiteral("[    ab|ab    |终端|    终端]")},
        {QStringLiteral("%c%c%3c"), {QChar(u'终'), 65, u'x'}, QStringLiteral("终A  x")},
        {QStringLiteral("100%%"), {}, QStringLiteral("100%")},
        {QStringLiteral("%s"), {"utf-8 文字"}, QStringLiteral("utf-8 文字")},
        {QStringLiteral("%s%s"), {QStringLiteral("%s%n"), QStringLiteral("%d")}, QStringLiteral("%s%n%d")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.text, c.args), c.expected) << c.text.toStdString();
}

// An amount of Money under %f prints exactly from its cents, where a double
// would round 1.005 or 0.145 the binary way; a precision below two shows
// fewer decimals only where they are zeros.
TEST(TextFormat, MoneyPrintsExactlyUnderF) {
    using nomi::core::Money;
    const struct {
        QString text;
        std::vector<FormatArg> args;
        QString expected;
    } cases[] = {
        {QStringLiteral("充值：%.2f 元，赠送：%.2f 元"), {Money::FromCents(1230), Money::FromCents(0)},
         QStringLiteral("充值：12.30 元，赠送：0.00 元")},
        {QStringLiteral("%.2f|%.1f|%.0f|%f"), {Money::FromCents(-5), Money::FromCents(145), Money::FromCents(250),
                                                Money::FromCents(100)},
         QStringLiteral("-0.05|1.45|2.5|1.00")},
        {QStringLiteral("押金：%.1f|%.1f|%.1f|%.0f|%.0f|%.1f"),
         {Money::FromCents(1005), Money::FromCents(1050), Money::FromCents(1000), Money::FromCents(1000),
          Money::FromCents(-1), Money::FromCents(-1050)},
         QStringLiteral("押金：10.05|10.5|10.0|10|-0.01|-10.5")},
        {QStringLiteral("[%6.1f|%-6.0f|%06.1f]"), {Money::FromCents(1005), Money::FromCents(250), Money::FromCents(-5)},
         QStringLiteral("[ 10.05|2.5   |-00.05]")},
        {QStringLiteral("[%8.2f|%-8.2f|%08.2f|%+.2f|% .2f]"),
         {Money::FromCents(1234), Money::FromCents(1234), Money::FromCents(-1234), Money::FromCents(0),
          Money::FromCents(7)},
         QStringLiteral("[   12.34|12.34   |-0012.34|+0.00| 0.07]")},
        {QStringLiteral("%.2f"), {Money::FromCents(INT_MAX) }, QStringLiteral("21474836.47")},
        {QStringLiteral("%d"), {Money::FromCents(1)}, QStringLiteral("<refused>")},
        {QStringLiteral("%s"), {Money::FromCents(1)}, QStringLiteral("<refused>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format(c.text, c.args), c.expected) << c.text.toStdString();
    EXPECT_EQ(nomi::core::MoneyText(-1), QStringLiteral("-0.01"));
    EXPECT_EQ(nomi::core::TotalBalance(1230, 500, 20, 5).ToText(), QStringLiteral("17.55"));
}

// Nothing that would make printf read or write outside its arguments gets
// through: the text is refused as a whole.
TEST(TextFormat, RefusesFormsAndKindsThatDoNotFit) {
    const struct {
        QString text;
        std::vector<FormatArg> args;
    } cases[] = {
        {QStringLiteral("%n"), {}},
        {QStringLiteral("%d%n"), {1}},
        {QStringLiteral("%*d"), {5, 1}},
        {QStringLiteral("%.*s"), {2, QStringLiteral("ab")}},
        {QStringLiteral("%1$s"), {QStringLiteral("a")}},
        {QStringLiteral("%ld"), {1}},
        {QStringLiteral("%hd"), {1}},
        {QStringLiteral("%I64d"), {1}},
        {QStringLiteral("%p"), {1}},
        {QStringLiteral("%e"), {1.0}},
        {QStringLiteral("50% off"), {}},
        {QStringLiteral("trailing %"), {}},
        {QStringLiteral("%1000d"), {1}},
        {QStringLiteral("%.1000f"), {1.0}},
        {QStringLiteral("%s"), {42}},                   // a number for a text
        {QStringLiteral("%d"), {QStringLiteral("42")}}, // a text for a number
        {QStringLiteral("%f"), {42}},
        {QStringLiteral("%d"), {4.2}},
        {QStringLiteral("%c"), {QStringLiteral("x")}},
        {QStringLiteral("%s %s"), {QStringLiteral("one")}},                         // too few
        {QStringLiteral("%s"), {QStringLiteral("one"), QStringLiteral("two")}},     // too many
        {QStringLiteral("no conversion"), {QStringLiteral("one")}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(formatChecked(c.text, c.args).has_value()) << c.text.toStdString();
}

TEST(TextFormat, ConversionLettersAndKinds) {
    EXPECT_EQ(formatConversions(u"%s(%.2f%%) %-3d"), QStringLiteral("sfd"));
    EXPECT_EQ(formatConversions(u"no conversions, 100%%"), QString());
    EXPECT_FALSE(formatConversions(u"%n").has_value());
    EXPECT_TRUE(formatTakes(u"%s %d %x %c %f", u"sddcf"));
    EXPECT_TRUE(formatTakes(u"%c", u"d")); // a character by its code
    EXPECT_FALSE(formatTakes(u"%d %s", u"sd"));
    EXPECT_FALSE(formatTakes(u"%d", u"dd"));
}

class TextFormatFallback : public ::testing::Test {
protected:
    void SetUp() override {
        nomi::util::setTextFormatLog([this](const QString& line) { lines.append(line); });
    }
    void TearDown() override { nomi::util::setTextFormatLog({}); }
    QStringList lines;
};

// A container text that does not fit its call (an edited file) shows the
// built-in text, and its number is logged the first time only.
TEST_F(TextFormatFallback, MisfitTextShowsTheBuiltInAndLogsItsNumberOnce) {
    const QString builtIn = QStringLiteral("%s，本次充值：%.2f 元");
    const QString expected = QStringLiteral("张三，本次充值：1.50 元");
    const QString misfits[] = {
        QStringLiteral("%s %s %s"),   // a text where the call passes a number
        QStringLiteral("%s %.2f %n"), // a write through printf
        QStringLiteral("%2$s %1$.2f"),
        QStringLiteral("%d %.2f"),
    };
    for (const QString& text : misfits)
        EXPECT_EQ(formatText(TextFormat{90202, text, builtIn}, QStringLiteral("张三"), 1.5), expected)
            << text.toStdString();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("90202"))) << lines[0].toStdString();

    // Another number gets its own line; a text that fits logs nothing.
    formatText(TextFormat{90203, QStringLiteral("%d"), QStringLiteral("%s")}, QStringLiteral("x"));
    EXPECT_EQ(formatText(TextFormat{90204, QStringLiteral("Credit %s: %.2f"), builtIn}, QStringLiteral("Li"), 2.0),
              QStringLiteral("Credit Li: 2.00"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("90203")));
}

TEST_F(TextFormatFallback, BuiltInThatDoesNotFitEitherIsShownUnformatted) {
    EXPECT_EQ(formatText(TextFormat{90301, QStringLiteral("%n"), QStringLiteral("built-in %d")}, QStringLiteral("x")),
              QStringLiteral("built-in %d"));
    EXPECT_EQ(lines.size(), 1);
}

// An edited template: its conversions take the leading arguments (the rest
// unused, as printf does); one that does not fit is printed as it stands.
TEST(TextFormat, TemplateTakesLeadingArgumentsOrPrintsLiterally) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("余额%.1f元%s"), QStringLiteral("余额12.7元")}, // both taken
        {QStringLiteral("余额%.1f元"), QStringLiteral("余额12.7元")},   // the text unused
        {QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("100%% %.1f"), QStringLiteral("100% 12.7")},
        {QStringLiteral("%d元"), QStringLiteral("%d元")},               // wrong kind
        {QStringLiteral("%s%n"), QStringLiteral("%s%n")},               // refused conversion
        {QStringLiteral("%.1f%s%.1f"), QStringLiteral("%.1f%s%.1f")},   // one more than the arguments
        {QStringLiteral("%.1f%%%"), QStringLiteral("%.1f%%%")},         // malformed
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatTemplate(c.text, 12.7, QString()), c.expected) << c.text.toStdString();
}

} // namespace
