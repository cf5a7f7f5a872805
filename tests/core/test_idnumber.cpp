// Identity numbers and short dates.

#include "core/util/idnumber.h"
#include "core/util/shortdate.h"

#include <gtest/gtest.h>

namespace {

// A fixed day, passed to the parsers in place of the clock, so the expected ages do not change
// from year to year.
const QDate kToday(2024, 6, 11);

// The 17 characters followed by their check character.
QString withCheckChar(const QString& seventeen) {
    // The added '0' only brings the text to 18 characters. The check character is worked out from
    // the first 17, so it can be read even when that '0' is wrong.
    CIdNumber number(seventeen + QLatin1Char('0'), kToday);
    return seventeen + number.GetCheckChar();
}

} // namespace

TEST(IdNumber, EighteenDigitsFields) {
    // The worked example of the national standard: check character X.
    const CIdNumber id(QStringLiteral(" 11010519491231002X "), kToday);
    EXPECT_TRUE(id.IsValid());
    EXPECT_EQ(id.GetCheckChar(), QLatin1Char('X'));
    EXPECT_EQ(id.GetNumber(), QStringLiteral("11010519491231002X"));
    // The region digits 110105 are split in pairs, 11, 01 and 05, and returned as numbers without
    // the leading zeros.
    EXPECT_EQ(id.GetProvinceCode(), 11);
    EXPECT_EQ(id.GetCityCode(), 1);
    EXPECT_EQ(id.GetCountyCode(), 5);
    EXPECT_EQ(id.GetBirthday(), QDate(1949, 12, 31));
    // Age is the plain difference of the years: 75 in June 2024, although the birthday in December
    // is still to come.
    EXPECT_EQ(id.GetAge(), 2024 - 1949);
    EXPECT_EQ(id.GetSex(), 1); // sex digit 2: female
    EXPECT_FALSE(id.IsBirthdayToday(kToday));
    // Only month and day are compared, so the year 2030 does not matter.
    EXPECT_TRUE(id.IsBirthdayToday(QDate(2030, 12, 31)));
}

TEST(IdNumber, CheckCharacterDecidesEighteenDigitValidity) {
    // The first 17 characters call for X, so a final 1 is refused.
    EXPECT_FALSE(CIdNumber(QStringLiteral("110105194912310021"), kToday).IsValid());
    // Lower-case x does not match X.
    EXPECT_FALSE(CIdNumber(QStringLiteral("11010519491231002x"), kToday).IsValid());
    // A right check character makes it valid even without a real birth date.
    const CIdNumber noDate(withCheckChar(QStringLiteral("11010519491331001")), kToday);
    // Month 13 leaves the birthday invalid and the age at 0, but does not touch validity, so
    // callers that need a date must check it separately.
    EXPECT_TRUE(noDate.IsValid());
    EXPECT_FALSE(noDate.GetBirthday().isValid());
    EXPECT_EQ(noDate.GetAge(), 0);
    EXPECT_EQ(noDate.GetSex(), 0); // sex digit 1: male
}

TEST(IdNumber, FifteenDigitsAreWidened) {
    const CIdNumber old(QStringLiteral("110105491231002"), kToday);
    // The century 19 goes in after the six region digits. The result has 17 characters, because no
    // check character is added.
    EXPECT_EQ(old.GetNumber(), QStringLiteral("11010519491231002"));
    EXPECT_TRUE(old.IsValid());
    EXPECT_EQ(old.GetBirthday(), QDate(1949, 12, 31));
    EXPECT_EQ(old.GetSex(), 1); // its last digit
    // With no check character to test, the date and the digits decide validity here, unlike in the
    // long form.
    EXPECT_FALSE(CIdNumber(QStringLiteral("110105491331002"), kToday).IsValid()); // month 13
    EXPECT_FALSE(CIdNumber(QStringLiteral("1101054912310A2"), kToday).IsValid()); // not all digits
}

TEST(IdNumber, OtherLengthsLeaveEveryFieldEmpty) {
    // Sixteen, zero and nineteen characters, none of them an accepted length.
    for (const QString& text : {QStringLiteral("1101051949123100"), QString(), QStringLiteral("1101051949123100211")}) {
        const CIdNumber id(text, kToday);
        EXPECT_FALSE(id.IsValid());
        EXPECT_TRUE(id.GetNumber().isEmpty());
        EXPECT_EQ(id.GetProvinceCode() + id.GetCityCode() + id.GetCountyCode() + id.GetAge() + id.GetSex(), 0);
        EXPECT_FALSE(id.GetBirthday().isValid());
    }
    // Parsing again resets what an earlier number left.
    CIdNumber id(QStringLiteral("11010519491231002X"), kToday);
    id.Parse(QStringLiteral("123"), kToday);
    EXPECT_EQ(id.GetAge(), 0);
    EXPECT_EQ(id.GetSex(), 0);
}

TEST(ShortDate, Cases) {
    struct Case {
        const char* text;
        bool valid;
        // Parts read before the first fault are kept and the rest stay 0: "010229" keeps 2001 and
        // month 2 but no day, as 2001 is no leap year. Five characters give nothing, and anything
        // after the sixth is ignored. Year 20 becomes 2020, while 21 becomes 1921.
        int year, month, day;
    } cases[] = {
        {"000229", true, 2000, 2, 29}, {"010229", false, 2001, 2, 0}, {"200101", true, 2020, 1, 1},
        {"210101", true, 1921, 1, 1},  {"991231xyz", true, 1999, 12, 31}, {"991301", false, 1999, 0, 0},
        {"990100", false, 1999, 1, 0}, {"99043", false, 0, 0, 0},     {"990431", false, 1999, 4, 0},
    };
    for (const Case& c : cases) {
        const CShortDate date(QString::fromLatin1(c.text), kToday);
        EXPECT_EQ(date.IsValid(), c.valid) << c.text;
        EXPECT_EQ(date.GetYear(), c.year) << c.text;
        EXPECT_EQ(date.GetMonth(), c.month) << c.text;
        EXPECT_EQ(date.GetDay(), c.day) << c.text;
        EXPECT_EQ(date.HasAge(), c.valid) << c.text;
    }
    const CShortDate date(QStringLiteral(" 000229 "), kToday);
    EXPECT_EQ(date.GetAge(), 24);
    EXPECT_EQ(date.GetDate(), QDate(2000, 2, 29));
    EXPECT_EQ(date.FormatDate(), QStringLiteral("2000-02-29"));
    // The blanks around the input are removed from the stored text as well.
    EXPECT_EQ(date.GetText(), QStringLiteral("000229"));
}

TEST(ShortDate, DaysInMonth) {
    // 2000 is a leap year because 400 divides it; 1900 is not, although 4 does.
    EXPECT_EQ(CShortDate::GetDaysInMonth(2, 2000), 29);
    EXPECT_EQ(CShortDate::GetDaysInMonth(2, 1900), 28);
    EXPECT_EQ(CShortDate::GetDaysInMonth(2, 2024), 29);
    EXPECT_EQ(CShortDate::GetDaysInMonth(2, 2023), 28);
    EXPECT_EQ(CShortDate::GetDaysInMonth(4, 2023), 30);
    EXPECT_EQ(CShortDate::GetDaysInMonth(12, 2023), 31);
    // Months outside 1 to 12 give 0 days, so no day can pass a comparison against it.
    EXPECT_EQ(CShortDate::GetDaysInMonth(0, 2023), 0);
    EXPECT_EQ(CShortDate::GetDaysInMonth(13, 2023), 0);
}
