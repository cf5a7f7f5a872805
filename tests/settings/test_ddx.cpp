// The numbers the settings pages accept: whole numbers and amounts of yuan
// read exactly to the cent.

#include "ui/dialogs/ddxhelpers.h"

#include <gtest/gtest.h>

using nomi::ui::parseIntText;
using nomi::ui::parseYuanToCents;

// Feeds typed text to the two parsers and compares the result with the expected number, or with
// nullopt where the text is refused. The two differ on blank text: an amount reads it as 0, a
// whole number refuses it.
TEST(SettingsNumbers, YuanToCents) {
    // Half a cent rounds up, so 1.005 gives 101. 21474836.47 fills an int exactly; one cent more
    // is refused, not wrapped.
    const struct {
        const char* text;
        std::optional<int> cents;
    } cases[] = {
        {"0.50", 50},   {"0.29", 29},   {"", 0},          {"  ", 0},        {"12", 1200},       {".5", 50},
        {"3.", 300},    {"1.005", 101}, {"1.004", 100},   {"-0.29", -29},   {"abc", std::nullopt},
        {"1.2.3", std::nullopt},        {".", std::nullopt}, {"0x10", std::nullopt}, {"1e3", std::nullopt},
        {"21474836.47", 2147483647},    {"21474836.48", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseYuanToCents(QString::fromLatin1(c.text)), c.cents) << c.text;
}

TEST(SettingsNumbers, WholeNumbers) {
    EXPECT_EQ(parseIntText(QStringLiteral(" 14 ")), 14);
    EXPECT_EQ(parseIntText(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(parseIntText(QString()), std::nullopt);
    EXPECT_EQ(parseIntText(QStringLiteral("9.5")), std::nullopt);
    EXPECT_EQ(parseIntText(QStringLiteral("99999999999")), std::nullopt);
}
