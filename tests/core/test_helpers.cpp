// Helper functions: texts, money, rounding, date-time texts, adapters, files.

#include "core/log/applog.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "platform/text/codepage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::core;

namespace {

// Every test program gets its own work folder, so the log lands there.
class WorkFolderEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test, so the folder is set before any test body
    // writes to the log.
    void SetUp() override { setWorkFolder(m_dir.path()); }
    // Creates the folder on construction and removes it on destruction, so it must live as long as
    // the environment object, that is, through all tests.
    QTemporaryDir m_dir;
};

// The initializer does the work: it registers the environment before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WorkFolderEnvironment);

// Asks for the current path on each call. A log that cannot be opened reads as empty text, so a
// test looking for a message fails instead of crashing.
QString readLog() {
    QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

TEST(Texts, FitPadAndAlign) {
    QString s = QStringLiteral("12345");
    // Works in place and forces the exact length: a longer text loses its right end, and a shorter
    // one is filled on the right, so "7" becomes "7000" and not "0007".
    FitStringLength(s, 3, QLatin1Char('0'));
    EXPECT_EQ(s, QStringLiteral("123"));
    s = QStringLiteral("7");
    FitStringLength(s, 4, QLatin1Char('0'));
    EXPECT_EQ(s, QStringLiteral("7000"));

    s = QStringLiteral("42");
    // The last argument chooses the side: true fills on the left, false on the right.
    PadString(s, 5, QLatin1Char('0'), true);
    EXPECT_EQ(s, QStringLiteral("00042"));
    s = QStringLiteral("42");
    PadString(s, 5, QLatin1Char('*'), false);
    EXPECT_EQ(s, QStringLiteral("42***"));
    s = QStringLiteral("123456");
    // Unlike FitStringLength, padding never cuts: six characters stay whole at width 5.
    PadString(s, 5, QLatin1Char('0'), true);
    EXPECT_EQ(s, QStringLiteral("123456"));

    s = QStringLiteral("Total:");
    // "1250" is four characters in a field of six, so two spaces go in front. The next call
    // appends seven characters to a field of three and must keep them all, without a space.
    AppendNumberRightAligned(s, 1250, 6);
    AppendTextRightAligned(s, QStringLiteral("toolong"), 3);
    EXPECT_EQ(s, QStringLiteral("Total:  1250toolong"));
}

TEST(Texts, SplitString) {
    struct Case {
        QString text;
        QChar delimiter;
        // An empty part is kept at the start and in the middle but dropped after a final
        // delimiter, so "a,b," gives two parts. Blank text gives no parts at all.
        QStringList parts;
    } cases[] = {
        {QStringLiteral("a,b,c"), QLatin1Char(','), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a,b,"), QLatin1Char(','), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a,,b"), QLatin1Char(','), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral(",a"), QLatin1Char(','), {QString(), QStringLiteral("a")}},
        {QStringLiteral("single"), QLatin1Char(','), {QStringLiteral("single")}},
        {QStringLiteral("   "), QLatin1Char(','), {}},
        {QStringLiteral("  x|y  "), QLatin1Char('|'), {QStringLiteral("x"), QStringLiteral("y")}},
    };
    for (Case& c : cases) {
        // SplitString changes its first argument, so it gets a copy and the table text stays
        // available for the comparison below.
        QString text = c.text;
        // The old entry must be gone afterwards: the function replaces the list and does not
        // append to it.
        QStringList parts{QStringLiteral("stale")};
        SplitString(text, parts, c.delimiter);
        EXPECT_EQ(parts, c.parts) << c.text.toStdString();
        EXPECT_EQ(text, c.text.trimmed()); // the caller's text is trimmed
    }
}

TEST(Texts, IntPow) {
    EXPECT_EQ(IntPow(10, 0), 1);
    EXPECT_EQ(IntPow(10, 2), 100);
    // One more than the largest 32-bit signed int, so the result has to be 64 bits wide.
    EXPECT_EQ(IntPow(2, 31), 2147483648LL);
    EXPECT_EQ(IntPow(-3, 3), -27);
    // One half is cut to 0. Base 1 is the exception in the next line, since its negative powers
    // are still 1.
    EXPECT_EQ(IntPow(2, -1), 0);
    EXPECT_EQ(IntPow(1, -5), 1);
}

TEST(Money, ValidTextsParseExactly) {
    struct Case {
        const char* text;
        int decimals;
        // The amount times ten to the power of decimals. Going through a double and cutting would
        // fail here: 0.29 * 100 comes out just below 29, and 4.35 * 100 just below 435.
        int value;
    } cases[] = {
        {"19.99", 2, 1999}, {"12.5", 2, 1250}, {"3", 2, 300},      {"0.01", 2, 1},
        {"0", 2, 0},        {" 7.10 ", 2, 710}, {".5", 2, 50},     {"12.", 2, 1200},
        {"21474836.47", 2, 2147483647},         {"2.5", 1, 25},    {"8", 0, 8},
        {"0.29", 2, 29},    {"1.005", 3, 1005}, {"4.35", 2, 435},  {"0.57", 2, 57},
    };
    for (const Case& c : cases) {
        // A successful parse must clear the text left by an earlier failure, so callers can reuse
        // one variable.
        QString error = QStringLiteral("stale");
        const auto value = ParseScaledInt(QString::fromLatin1(c.text), c.decimals, &error);
        ASSERT_TRUE(value.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_EQ(*value, c.value) << c.text;
        EXPECT_TRUE(error.isEmpty());
    }
}

TEST(Money, MalformedTextsAreRefusedWithAReason) {
    // Includes a letter O for a zero, a third decimal, signs, a comma, an exponent and full-width
    // digits. "21474836.48" is one cent more than a 32-bit int can hold.
    const char* refused[] = {"1O0", "1.2.5", "-1.50", "", "  ", ".", "0.999", "12abc", "+5", "1,50",
                             "21474836.48", "99999999999", "1e3", "１２"};
    for (const char* text : refused) {
        QString error;
        EXPECT_FALSE(ParseMoneyText(QString::fromUtf8(text), &error).has_value()) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        EXPECT_FALSE(moneyTextErrorMessage(QString::fromUtf8(text)).isEmpty()) << text;
    }
    // An empty message is the sign that the text is accepted.
    EXPECT_TRUE(moneyTextErrorMessage(QStringLiteral("19.99")).isEmpty());
    // Without a container the reasons are the built-in Chinese ones.
    EXPECT_TRUE(moneyTextErrorMessage(QStringLiteral("-1.50")).contains(QStringLiteral("负数")));
    EXPECT_TRUE(moneyTextErrorMessage(QStringLiteral("0.999")).contains(QStringLiteral("小数超过2位")));
}

TEST(Money, RoundAmountByType) {
    struct Case {
        unsigned int amount;
        // Type 0 keeps the amount, 1 goes to the nearest 100 and 2 to the nearest 50, halves up; 3
        // and 4 go down to 100 and 50. Type 5 moves in steps of 50 and goes up from a remainder of
        // 40: 1240 becomes 1250, 1239 falls to 1200, and 1290 becomes 1300.
        int type;
        unsigned int expected;
    } cases[] = {
        {1249, 0, 1249}, {1249, 1, 1200}, {1250, 1, 1300}, {1224, 2, 1200}, {1225, 2, 1250},
        {1299, 3, 1200}, {1299, 4, 1250}, {1240, 5, 1250}, {1239, 5, 1200}, {1290, 5, 1300},
        {0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundAmount(c.amount, c.type), c.expected) << c.amount << " type " << c.type;
}

TEST(Money, UnknownRoundTypeLeavesAmountAndIsLogged) {
    EXPECT_EQ(RoundAmount(1234, 7), 1234u);
    EXPECT_EQ(RoundAmount(1234, -1), 1234u);
    // The file is read straight after the call, so the message must already have reached it by
    // then.
    EXPECT_TRUE(readLog().contains(QLatin1String("unknown rounding type 7")));
}

TEST(DateTimes, TextForms) {
    const QDateTime when(QDate(2011, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(GetDateTimeText(when, true), QStringLiteral("2011-01-02 03:04:05"));
    EXPECT_EQ(GetDateTimeText(when, false), QStringLiteral("20110102030405"));
    EXPECT_EQ(MakeCompactTime(QStringLiteral("2011-01-02 03:04:05")), QStringLiteral("20110102030405"));
    // Empty text still gives the full fourteen digits, so fields of fixed width keep their size.
    EXPECT_EQ(MakeCompactTime(QString()), QStringLiteral("00000000000000"));
    EXPECT_EQ(ParseCompactTime(QStringLiteral("20110102030405")), when);
    EXPECT_EQ(CompactTimeToText(QStringLiteral("20110102030405")), QStringLiteral("2011-01-02 03:04:05"));
    // The text has the right length and only digits, but 30 February does not exist, so the result
    // is invalid and is not moved into March.
    EXPECT_FALSE(ParseCompactTime(QStringLiteral("20110230030405")).isValid());
    EXPECT_EQ(CompactTimeToText(QStringLiteral("00000000000000")), QStringLiteral("0000-00-00 00:00:00"));
    // The clock moves between calls, so only the lengths can be checked: fourteen digits, plus
    // five separators in the long form.
    EXPECT_EQ(GetNowText(true).size(), 19);
    EXPECT_EQ(GetNowText(false).size(), 14);
}

TEST(DateTimes, UnsetDateTimes) {
    EXPECT_EQ(FormatDateTime(QDateTime()), QStringLiteral("0000-00-00 00:00:00"));
    // Midnight on 30 December 1899 is day zero of the OLE automation date, so it is written as
    // unset even though QDateTime calls it valid.
    EXPECT_EQ(FormatDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), QStringLiteral("0000-00-00 00:00:00"));
    EXPECT_FALSE(IsDateTimeSet(QDateTime()));
    EXPECT_TRUE(IsDateTimeSet(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59))));
    EXPECT_EQ(FormatDateTime(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59))), QStringLiteral("2020-02-29 23:59:59"));
}

TEST(Network, ChoosesFirstPrivateAdapterElseFirst) {
    const AdapterAddress linkLocal{QStringLiteral("169.254.1.1"), QStringLiteral("00-11-22-33-44-55")};
    const AdapterAddress lan{QStringLiteral("192.168.0.5"), QStringLiteral("66-77-88-99-AA-BB")};
    const AdapterAddress ten{QStringLiteral("10.0.0.9"), QStringLiteral("CC-DD-EE-FF-00-11")};
    const AdapterAddress public1{QStringLiteral("100.64.0.1"), QStringLiteral("01-02-03-04-05-06")};
    // Two private addresses are in the list, and the earlier one wins. The link-local address
    // before them is passed over.
    auto chosen = ChooseLocalAdapter({linkLocal, lan, ten});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->ip, lan.ip);
    EXPECT_EQ(chosen->mac, lan.mac);
    EXPECT_EQ(ChooseLocalAdapter({public1, ten})->ip, ten.ip);
    // Neither address counts as private here, so the first entry is taken as it stands.
    EXPECT_EQ(ChooseLocalAdapter({public1, linkLocal})->ip, public1.ip);
    EXPECT_FALSE(ChooseLocalAdapter({}));
    QString ip = QStringLiteral("untouched");
    QString mac = ip;
    // The result depends on the machine running the test, so a machine without a usable adapter
    // passes. A MAC is six pairs of digits and five hyphens, 17 characters.
    if (GetLocalIpAndMac(ip, mac)) {
        EXPECT_EQ(mac.size(), 17);
    }
}

TEST(System, PrivilegesAndClock) {
    EXPECT_FALSE(EnablePrivilege(QStringLiteral("SeShutdownPrivilege")));
    EXPECT_FALSE(SetSystemClock(QDateTime())); // an invalid time never reaches the clock
    SetDllSearchDirectory(QStringLiteral("/opt/nomi/NomiBin"));
    EXPECT_EQ(GetDllSearchDirectory(), QStringLiteral("/opt/nomi/NomiBin"));
    // The directory is kept for the whole process, so it is emptied again for the tests that
    // follow.
    SetDllSearchDirectory(QString());
}

TEST(Files, AnsiAndUtf8Files) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/a.txt"));
    EXPECT_TRUE(CreateDirectoryIfMissing(dir.filePath(QStringLiteral("sub"))));
    // A folder that already exists counts as success, so callers need not check first.
    EXPECT_TRUE(CreateDirectoryIfMissing(dir.filePath(QStringLiteral("sub"))));
    const QString chinese = QString::fromUtf8("会员张三");
    ASSERT_TRUE(WriteAnsiFile(path, chinese));
    ASSERT_TRUE(AppendAnsiFile(path, QStringLiteral("!")));
    // Reads the raw bytes past the helpers, so a matching mistake in writing and reading cannot
    // hide. It opens only after both writes are done.
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), nomi::platform::toAnsi(chinese + QStringLiteral("!")));
    QString text;
    ASSERT_TRUE(ReadAnsiFile(path, text));
    EXPECT_EQ(text, chinese + QStringLiteral("!"));
    EXPECT_FALSE(ReadAnsiFile(dir.filePath(QStringLiteral("missing.txt")), text));
    // Writing does not create missing parent folders, which is why "sub" was made first.
    EXPECT_FALSE(WriteAnsiFile(dir.filePath(QStringLiteral("no/such/folder/x.txt")), chinese));

    const QString utf8Path = dir.filePath(QStringLiteral("u.txt"));
    QFile out(utf8Path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("\xEF\xBB\xBF");
    out.write(chinese.toUtf8());
    // Closing writes out the buffered data. Without it the read below could find an incomplete
    // file.
    out.close();
    ASSERT_TRUE(ReadUtf8File(utf8Path, text));
    // The byte order mark is not removed: it arrives as the first character, and a caller that
    // parses the text has to deal with it.
    EXPECT_EQ(text, QString(QChar(0xFEFF)) + chinese);

    EXPECT_EQ(Utf8ToWide("\xE4\xBC\x9A"), QString::fromUtf8("会"));
    // Two bytes of a three-byte character. Incomplete UTF-8 gives an empty text, not a replacement
    // character.
    EXPECT_TRUE(Utf8ToWide("\xE4\xBC").isEmpty());
}
