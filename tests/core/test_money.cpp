// Money: parsing what a cashier types, the two text forms, checked
// arithmetic and sums that stay exact over many lines.

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/util/money.h"

using nomi::core::Money;

namespace {

TEST(MoneyTest, ParseTakesTheStrictAmountRules)
{
    struct Case {
        const char* text;
        // Parse refuses negative amounts, so -1 can never be a real result and is free to mark
        // refusal. "2147483647" is refused because it means whole units, a hundred times that many
        // cents.
        std::int64_t cents; // -1: refused
    } cases[] = {
        {"0", 0},           {"12", 1200},        {" 12.5 ", 1250},   {"19.99", 1999},
        {"0.01", 1},        {".5", 50},          {"2147483647", -1}, {"21474836.47", 2147483647},
        {"21474836.48", -1}, {"-1", -1},         {"1.234", -1},      {"1,5", -1},
        {"", -1},           {"1e3", -1},         {"1.2.3", -1},      {"１２", -1},
    };
    for (const Case& c : cases) {
        QString why;
        const auto parsed = Money::Parse(QString::fromUtf8(c.text), &why);
        if (c.cents < 0) {
            EXPECT_FALSE(parsed) << c.text;
            // Each refusal must also give a reason.
            EXPECT_FALSE(why.isEmpty()) << c.text;
        } else {
            // Stops the test on failure, because the next line reads a value that would not be
            // there.
            ASSERT_TRUE(parsed) << c.text << ": " << why.toStdString();
            EXPECT_EQ(parsed->Cents(), c.cents) << c.text;
        }
    }
}

TEST(MoneyTest, TextsHaveTwoDecimalsAndTheirSign)
{
    struct Case {
        std::int64_t cents;
        const char* text;
        // Zero and positive amounts carry a plus sign, and negative ones look the same in both
        // forms. The smallest 64-bit value has no positive counterpart, so it tests that the text
        // is not made by simply negating it.
        const char* signedText;
    } cases[] = {
        {0, "0.00", "+0.00"},
        {5, "0.05", "+0.05"},
        {-50, "-0.50", "-0.50"},
        {1999, "19.99", "+19.99"},
        {-100000, "-1000.00", "-1000.00"},
        {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07", "+92233720368547758.07"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08", "-92233720368547758.08"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Money::FromCents(c.cents).ToText(), QString::fromLatin1(c.text));
        EXPECT_EQ(Money::FromCents(c.cents).ToSignedText(), QString::fromLatin1(c.signedText));
    }
}

TEST(MoneyTest, ShorterTextsRoundTheExactAmount)
{
    struct Case {
        std::int64_t cents;
        const char* whole;  // no decimals
        const char* tenths; // one decimal
        // The two rounded forms send halves away from zero: 150 gives "2" and -150 gives "-2".
        // Each starts from the exact cents, so 149 gives "1", not "2" by way of "1.5". A result of
        // zero loses its minus sign. The short form never rounds: it only drops decimals that are
        // not needed, so 1200 is "12" and 155 stays "1.55".
        const char* shortText;
    } cases[] = {
        {1200, "12", "12.0", "12"},   {150, "2", "1.5", "1.5"},     {155, "2", "1.6", "1.55"},
        {145, "1", "1.5", "1.45"},    {149, "1", "1.5", "1.49"},    {49, "0", "0.5", "0.49"},
        {4, "0", "0.0", "0.04"},      {-150, "-2", "-1.5", "-1.5"}, {-4, "0", "0.0", "-0.04"},
        {0, "0", "0.0", "0"},
    };
    for (const Case& c : cases) {
        const Money m = Money::FromCents(c.cents);
        EXPECT_EQ(m.ToText(0), QString::fromLatin1(c.whole)) << c.cents;
        EXPECT_EQ(m.ToText(1), QString::fromLatin1(c.tenths)) << c.cents;
        EXPECT_EQ(m.ToShortText(), QString::fromLatin1(c.shortText)) << c.cents;
    }
}

TEST(MoneyTest, ArithmeticRefusesOverflowAndCompares)
{
    const Money max = Money::FromCents(std::numeric_limits<std::int64_t>::max());
    const Money min = Money::FromCents(std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(max.Plus(Money::FromCents(1)));
    EXPECT_FALSE(min.Minus(Money::FromCents(1)));
    EXPECT_FALSE(max.Times(2));
    // The product would be one more than the largest 64-bit value, so changing the sign can
    // overflow too.
    EXPECT_FALSE(min.Times(-1));
    EXPECT_EQ(Money::FromCents(250).Times(3)->Cents(), 750);
    // Going below zero is allowed in arithmetic, although Parse accepts no negative text.
    EXPECT_EQ(Money::FromCents(250).Minus(Money::FromCents(300))->Cents(), -50);
    EXPECT_LT(Money::FromCents(-1), Money());
    // Parse returns an optional, so this holds only if the text was accepted and the amounts
    // match.
    EXPECT_EQ(Money::FromCents(7), Money::Parse(QStringLiteral("0.07")));

    EXPECT_EQ(Money::FromCents(std::int64_t(std::numeric_limits<int>::max())).ToIntCents(),
              std::numeric_limits<int>::max());
    // One cent above the int range gives no value instead of a cut number.
    EXPECT_FALSE(Money::FromCents(std::int64_t(std::numeric_limits<int>::max()) + 1).ToIntCents());
}

TEST(MoneyTest, SumsOfManyLinesAreExact)
{
    // 0.10 a hundred thousand times is 10 000.00 exactly (a double sum of
    // 0.1 drifts), and a sum past 64 bits is refused rather than wrapped.
    std::vector<int> lines(100000, 10);
    // The callable picks the cents out of each line, so the same sum works for any line type. Here
    // it is 100000 * 10 = 1000000 cents.
    const auto total = nomi::core::SumMoney(lines, [](int cents) { return cents; });
    ASSERT_TRUE(total);
    EXPECT_EQ(total->ToText(), QStringLiteral("10000.00"));

    // The first entry already fills the range, so adding a single cent must make the whole sum
    // fail.
    const std::vector<std::int64_t> huge{std::numeric_limits<std::int64_t>::max(), 1};
    EXPECT_FALSE(nomi::core::SumMoney(huge, [](std::int64_t cents) { return cents; }));
}

} // namespace
