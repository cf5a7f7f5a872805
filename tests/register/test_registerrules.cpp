// The registration dialog's input rules: account, name and ID checks, the
// amount paid in, the new account's password and the scan rule.

#include "members/register/registerrules.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace nomi::members::reg;

namespace {

// An input that passes ValidateInput unchanged. Each test alters a copy of it, so a failure comes
// from that one alteration and not from some other field left unset.
RegisterInput goodInput()
{
    RegisterInput in;
    in.netId = QStringLiteral("abc123");
    in.name = QStringLiteral("张三");
    in.idNumber = QStringLiteral("110101199001011234");
    in.idType = kIdTypeSecondGeneration;
    in.idTypeName = QStringLiteral("二代证");
    // A fixed day keeps the age cases from drifting with the clock: against it, someone born on
    // 2010-01-01 is 16 and someone born on 1990-01-01 is 36.
    in.today = QDate(2026, 12, 15);
    return in;
}

} // namespace

TEST(RegisterRules, ValidateInputChecksInOrder)
{
    // A zero text means the input passes. Otherwise text is the expected message id and control is
    // the field that the result points to.
    struct Case {
        const char* what;
        std::function<void(RegisterInput&)> change;
        int text;
        int control;
    };
    // The account cases sit on both sides of each limit: 5 fails and 6 passes, 20 passes and 21
    // fails. An automatic account ends the checks early, even with name and ID number empty,
    // unless the type is kIdTypeOther.
    const Case cases[] = {
        {"good", [](RegisterInput&) {}, 0, 0},
        {"account 5", [](RegisterInput& i) { i.netId = QStringLiteral("12345"); }, 211, IDC_REG_NETID},
        {"account 6", [](RegisterInput& i) { i.netId = QStringLiteral("123456"); }, 0, 0},
        {"account 20", [](RegisterInput& i) { i.netId = QString(20, QLatin1Char('a')); }, 0, 0},
        {"account 21", [](RegisterInput& i) { i.netId = QString(21, QLatin1Char('a')); }, 211, IDC_REG_NETID},
        {"auto account skips the rest",
         [](RegisterInput& i) { i.autoNetId = true; i.name.clear(); i.idNumber.clear(); }, 0, 0},
        {"auto account with type 99 is checked",
         [](RegisterInput& i) { i.autoNetId = true; i.idType = kIdTypeOther; i.name.clear(); }, 233, IDC_REG_NAME},
        {"name 1", [](RegisterInput& i) { i.name = QStringLiteral("张"); }, 233, IDC_REG_NAME},
        {"empty id", [](RegisterInput& i) { i.idNumber.clear(); }, 236, IDC_REG_IDNUMBER},
        {"age below", [](RegisterInput& i) {
             // The leading six digits count as year, month and day: 100101 gives 16 years on the
             // fixed day, below the limit of 18.
             i.idType = kIdTypeOther; i.enableReadCard = true; i.registerAge = 18; i.idNumber = QStringLiteral("100101xyz"); },
         626, IDC_REG_IDNUMBER},
        {"age reached", [](RegisterInput& i) {
             i.idType = kIdTypeOther; i.enableReadCard = true; i.registerAge = 18; i.idNumber = QStringLiteral("900101xyz"); },
         0, 0},
        {"invalid date passes", [](RegisterInput& i) {
             // Month 13 and day 99 form no date, so there is no age to hold against the limit and
             // the number is let through.
             i.idType = kIdTypeOther; i.enableReadCard = true; i.registerAge = 18; i.idNumber = QStringLiteral("991399xyz"); },
         0, 0},
        {"age without read card is not checked", [](RegisterInput& i) {
             // The same number as in the failing age case. Without enableReadCard the limit is not
             // applied, although registerAge is set.
             i.idType = kIdTypeOther; i.registerAge = 18; i.idNumber = QStringLiteral("100101xyz"); },
         0, 0},
        {"18-digit ID card with must-scan", [](RegisterInput& i) { i.mustScan = 1; }, 0, 0},
        {"IC with a good date", [](RegisterInput& i) {
             // The lower-case type name counts as IC too. 0229 is accepted as month and day
             // although the fixed year 2026 has no 29 February.
             i.mustScan = 1; i.idTypeName = QStringLiteral("ic"); i.idNumber = QStringLiteral("AB0229123456"); }, 0, 0},
        {"IC with a bad day", [](RegisterInput& i) {
             // 0431 would be 31 April, a day that no year has.
             i.mustScan = 1; i.idTypeName = QStringLiteral("IC"); i.idNumber = QStringLiteral("AB0431123456"); },
         234, IDC_REG_IDTYPE},
        {"IC of 18 characters", [](RegisterInput& i) {
             // The number is still the 18-digit one from goodInput. It passes as an ID card but
             // not as an IC, and the result points to the type, not the number.
             i.mustScan = 1; i.idTypeName = QStringLiteral("IC"); }, 234, IDC_REG_IDTYPE},
        {"IC without must-scan", [](RegisterInput& i) {
             i.idTypeName = QStringLiteral("IC"); }, 0, 0},
    };
    for (const Case& c : cases) {
        RegisterInput in = goodInput();
        c.change(in);
        const CheckResult r = ValidateInput(in);
        EXPECT_EQ(r.textId, c.text) << c.what;
        EXPECT_EQ(r.control, c.control) << c.what;
        // The age message carries the limit as its argument, here the 18 set as registerAge.
        if (c.text == 626) {
            EXPECT_EQ(r.arg, 18);
        }
    }
}

TEST(RegisterRules, ALongNameIsCutToFifty)
{
    // ValidateInput shortens the name in the caller's own object, so code that uses the input
    // afterwards sees the cut name.
    RegisterInput in = goodInput();
    in.name = QString(51, QChar(0x5f20));
    EXPECT_TRUE(ValidateInput(in).ok());
    EXPECT_EQ(in.name.size(), 50);
}

TEST(RegisterRules, AmountsAreReadExactly)
{
    struct Case {
        const char* text;
        int cents;
        int error;
    };
    // The third decimal is rounded half up: 0.005 gives 1 cent and 0.004 gives 0. 1.005 must give
    // 101, which binary floating point would miss because it stores slightly less than 1.005. The
    // limit holds after rounding, so 9999.995 is refused as 10000.00.
    const Case cases[] = {
        {"0.005", 1, 0}, {"0.004", 0, 0}, {"12.34", 1234, 0}, {"1.005", 101, 0}, {"10", 1000, 0},
        {"10.", 1000, 0}, {".5", 50, 0}, {"9999.99", 999999, 0}, {"9999.995", 0, 185}, {"10000", 0, 185},
        {"999999", 0, 185}, {"", 0, 168}, {"1.2.3", 0, 168}, {".", 0, 168}, {"12a", 0, 168},
    };
    for (const Case& c : cases) {
        // Starting at -1 exposes a successful parse that left the value unwritten, even where 0
        // cents is expected.
        int cents = -1;
        const CheckResult r = ParseYuan(QString::fromLatin1(c.text), cents);
        EXPECT_EQ(r.textId, c.error) << c.text;
        if (c.error == 0) {
            EXPECT_EQ(cents, c.cents) << c.text;
        } else {
            EXPECT_EQ(r.control, IDC_REG_AMOUNT) << c.text;
        }
    }
}

TEST(RegisterRules, DepositCardCostAndPackageComeOutOfTheAmount)
{
    // The other amounts are in cents: 10 yuan is 1000, less 500 deposit and 200 card cost leaves
    // 300 as credit.
    AmountResult r = ParseAmount(QStringLiteral("10"), 500, 200, false, 0);
    EXPECT_TRUE(r.check.ok());
    EXPECT_EQ(r.creditAmount, 300);

    // The 300 left cannot cover a package of 400.
    r = ParseAmount(QStringLiteral("10"), 500, 200, false, 400);
    EXPECT_EQ(r.check.textId, 286);

    // Own card: neither deposit nor card cost.
    r = ParseAmount(QStringLiteral("10"), 500, 200, true, 400);
    EXPECT_TRUE(r.check.ok());
    EXPECT_EQ(r.creditAmount, 1000);
    // The result reports zeros rather than the 500 and 200 passed in, so its parts still add up to
    // the amount paid.
    EXPECT_EQ(r.deposit, 0);
    EXPECT_EQ(r.costExpense, 0);

    // The package only has to fit; it is not taken from the credit.
    r = ParseAmount(QStringLiteral("11"), 500, 200, false, 400);
    // 1100 - 500 - 200 leaves exactly 400, so a package equal to the remainder still fits.
    EXPECT_TRUE(r.check.ok());
    EXPECT_EQ(r.creditAmount, 400);

    EXPECT_EQ(ParseAmount(QStringLiteral("1..0"), 0, 0, false, 0).check.textId, 168);
    EXPECT_EQ(ParseAmount(QStringLiteral("12345"), 0, 0, false, 0).check.textId, 185);
}

TEST(RegisterRules, PasswordByMode)
{
    PasswordInput in;
    in.idNumber = QStringLiteral("110101199001011234");
    in.defaultPassword = QStringLiteral("8888");
    // Counts the prompts, so the test can tell which modes ask the user.
    int asked = 0;
    const auto ask = [&] { ++asked; return QStringLiteral("typed1"); };

    in.mode = 0;
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString p = PreparePassword(in, ask).password;
        ASSERT_EQ(p.size(), 3);
        for (const QChar c : p)
            ASSERT_TRUE(c.isDigit()) << p.toStdString();
        seen.insert(p);
    }
    // Mode 0 draws its three digits at random. Fifty draws that all agree would mean a constant.
    EXPECT_GT(seen.size(), 1);

    in.mode = 1;
    EXPECT_EQ(PreparePassword(in, ask).password, QStringLiteral("011234"));
    // Mode 1 takes the last six characters, and a shorter number is used whole.
    in.idNumber = QStringLiteral("1234");
    EXPECT_EQ(PreparePassword(in, ask).password, QStringLiteral("1234"));
    in.mode = 2;
    EXPECT_EQ(PreparePassword(in, ask).password, QStringLiteral("8888"));
    in.mode = 3;
    EXPECT_EQ(PreparePassword(in, ask).password, QStringLiteral("typed1"));
    // Modes 0, 1 and 2 ran before this, so a count of one shows that none of them prompted.
    EXPECT_EQ(asked, 1);
    in.mode = 4;
    EXPECT_EQ(PreparePassword(in, ask).password, QString());
    // A mode outside the known ones falls back to the default password.
    in.mode = 7;
    EXPECT_EQ(PreparePassword(in, ask).password, QStringLiteral("8888"));
}

TEST(RegisterRules, HandedOverPasswordAndEmptyWarning)
{
    PasswordInput in;
    in.mode = 2;
    in.defaultPassword = QStringLiteral("8888");
    in.password = QStringLiteral(" card99 ");
    in.fromRealNameCard = true;

    // With glwPassword 1 the handed-over password wins over mode 2, with its surrounding spaces
    // removed. With 0 the mode decides.
    in.glwPassword = 1;
    EXPECT_EQ(PreparePassword(in, {}).password, QStringLiteral("card99"));
    in.glwPassword = 0;
    EXPECT_EQ(PreparePassword(in, {}).password, QStringLiteral("8888"));
    // Mode 2 keeps even an empty handed-over password.
    in.glwPassword = 2;
    in.password.clear();
    PasswordResult r = PreparePassword(in, {});
    EXPECT_EQ(r.password, QString());
    EXPECT_FALSE(r.warnEmpty);

    // An empty result warns (not blocking) only for a scanned or handed-over identity.
    in.glwPassword = 1;
    // Both the handed-over and the default password are empty now, so the result is empty
    // whichever is used.
    in.defaultPassword.clear();
    r = PreparePassword(in, {});
    EXPECT_TRUE(r.password.isEmpty());
    EXPECT_TRUE(r.warnEmpty);
    in.fromRealNameCard = false;
    EXPECT_FALSE(PreparePassword(in, {}).warnEmpty);
    in.fromScan = true;
    EXPECT_TRUE(PreparePassword(in, {}).warnEmpty);
    // Mode 4 yields an empty password on purpose, so it does not warn even for a scanned identity.
    in.mode = 4;
    EXPECT_FALSE(PreparePassword(in, {}).warnEmpty);
}

TEST(RegisterRules, CheckScan)
{
    // One input is changed step by step, so each expectation depends on the assignments before it.
    ScanInput in;
    in.mustScan = 1;
    in.scanRequired = true;
    in.idNumber = QStringLiteral("110101199001011234");
    in.netId = in.idNumber;
    EXPECT_EQ(CheckScan(in), ScanCheck::NotScanned);

    in.fromScan = true;
    EXPECT_EQ(CheckScan(in), ScanCheck::Passed);
    in.netId = QStringLiteral("somebody");
    EXPECT_EQ(CheckScan(in), ScanCheck::Mismatch);
    // Account and number are equal here, so only the form of the number can fail. Ten characters
    // are refused, while the eleven of the next step pass.
    for (const char* number : {"0101011990010112", "1234567890", "0"}) {
        in.idNumber = QString::fromLatin1(number);
        in.netId = in.idNumber;
        EXPECT_EQ(CheckScan(in), ScanCheck::BadIdNumber) << number;
    }
    in.idNumber = QStringLiteral("1101011990X");
    in.netId = QStringLiteral("1101011990x");
    EXPECT_EQ(CheckScan(in), ScanCheck::Passed);

    // For a real-name card the account is compared with cardNetId instead of the ID number, again
    // ignoring case.
    in.fromScan = false;
    in.fromRealNameCard = true;
    in.cardNetId = QStringLiteral("CARD0001");
    in.netId = QStringLiteral("card0001");
    EXPECT_EQ(CheckScan(in), ScanCheck::Passed);
    in.netId = QStringLiteral("card0002");
    EXPECT_EQ(CheckScan(in), ScanCheck::Mismatch);

    // Not required: nothing is checked.
    in.scanRequired = false;
    // The account still mismatches the card, so passing can only come from the skipped check.
    EXPECT_EQ(CheckScan(in), ScanCheck::Passed);
    in.scanRequired = true;
    in.mustScan = 2;
    EXPECT_EQ(CheckScan(in), ScanCheck::Passed);
}

TEST(RegisterRules, AccountsArePaddedToTen)
{
    EXPECT_EQ(PadNetId(QStringLiteral("1234567")), QStringLiteral("0001234567"));
    EXPECT_EQ(NetIdForms(QStringLiteral("1234567")),
              (QStringList{QStringLiteral("1234567"), QStringLiteral("0001234567")}));
    // Eleven characters need no padding, so there is one form and no duplicate.
    EXPECT_EQ(NetIdForms(QStringLiteral("12345678901")), QStringList{QStringLiteral("12345678901")});
}
