/*
 * Exercises CLog by writing through it and then reading the files back from disk, so a test judges
 * what was stored. LogTest points a CLog at a folder inside a temporary directory and gives it a
 * ManualClock, which makes time prefixes and file names predictable and lets a test move to
 * another day. readLines cuts a file into lines, and textOf takes off the prefix to leave the text
 * that was written.
 */
#include "platform/toolkit/log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using nomi::platform::ManualClock;

namespace {

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A final newline yields one empty piece too many: "a\nb\n" splits into "a", "b" and "".
    // Dropping it makes the size equal the number of lines written.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The text of a line after its "date time [tid] " prefix.
QString textOf(const QString& line)
{
    static const QRegularExpression prefix(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[\\d+\\] "));
    const auto match = prefix.match(line);
    // A line without the prefix becomes a marker instead of its raw text, so a torn line fails the
    // comparison.
    return match.hasMatch() ? line.mid(match.capturedLength()) : QStringLiteral("<no prefix>");
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("NomiLog"));
        log.SetLogPath(folder);
        log.SetClock(&clock);
    }

    QStringList texts() const
    {
        QStringList out;
        for (const QString& line : readLines(log.CurrentLogFilePath()))
            out << textOf(line);
        return out;
    }

    // Members are destroyed in reverse order, so log goes first, while the clock it was given by
    // address and the folder it writes to still exist.
    QTemporaryDir dir;
    QString folder;
    ManualClock clock{QDateTime(QDate(2024, 3, 1), QTime(8, 30, 15, 42))};
    CLog log;
};

TEST_F(LogTest, OptionBitsGateLinesAndPlainLinesAlwaysPass)
{
    // 255 covers bits 0x1 to 0x80, so options 0x4, 0x10 and 0x40 pass and 0x10000 does not. An
    // explicit option of 0 shares no bit with the setting and is dropped, unlike a call that names
    // no option.
    log.SetLogOption(255);
    EXPECT_EQ(log.GetLogOption(), 255u);
    log.Write(QStringLiteral("plain"));
    log.Write(QStringLiteral("request"), 0x4);
    log.WriteFormat(0x10, "GetRoundType:%s", "select 1");
    log.WriteFormat(0x40, "P-%s:%s", "name", "value");
    log.WriteFormat(0x10000, "R-%s:%s", "field", "value");
    log.Write(QStringLiteral("no bits"), 0);
    log.SetLogOption(0xFFFFFFFFu);
    log.WriteFormat(0x10000, "R-%s:%s", "field", "now");
    log.SetLogOption(0x10);
    log.Write(QStringLiteral("request again"), 0x4);
    log.WriteFormat("format without option %d", 7);

    EXPECT_EQ(texts(), (QStringList{QStringLiteral("plain"), QStringLiteral("request"),
                                   QStringLiteral("GetRoundType:select 1"),
                                   QStringLiteral("P-name:value"), QStringLiteral("R-field:now"),
                                   QStringLiteral("format without option 7")}));
}

TEST_F(LogTest, LineHasLocalTimeWithMillisecondsAndThreadId)
{
    log.Write(QStringLiteral("x"));
    const QStringList lines = readLines(log.CurrentLogFilePath());
    ASSERT_EQ(lines.size(), 1);
    // The clock's 42 ms must be padded to .042. The thread id differs between runs, so the
    // comparison stops at its bracket.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("2024-03-01 08:30:15.042 [")));
    EXPECT_EQ(textOf(lines[0]), QStringLiteral("x"));
}

TEST_F(LogTest, FormatsUtf8AndUtf16TextAsUtf8File)
{
    const QString chinese = QStringLiteral("会员结账");
    // %s takes UTF-8 and %ls takes UTF-16 here, whereas the C library on Linux would read
    // four-byte characters for %ls.
    log.WriteFormat("a:%s b:%ls n:%d h:%X", qUtf8Printable(chinese), qUtf16Printable(chinese), -5,
                    255u);
    // Write takes its text literally: the %s must reach the file unchanged, with no argument
    // looked up for it.
    log.Write(chinese + QStringLiteral(" %s stays"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("a:会员结账 b:会员结账 n:-5 h:FF"),
                                   QStringLiteral("会员结账 %s stays")}));
    EXPECT_TRUE(log.CurrentLogFilePath().endsWith(QStringLiteral("/NomiLog/Nomi_20240301.log")));
}

TEST_F(LogTest, CreatesNestedFolderAndFailsWithoutOne)
{
    const QString nested = dir.filePath(QStringLiteral("a/b/c"));
    log.SetLogPath(nested);
    EXPECT_TRUE(log.Write(QStringLiteral("x")));
    EXPECT_TRUE(QFile::exists(nested + QStringLiteral("/Nomi_20240301.log")));

    CLog unset;
    EXPECT_FALSE(unset.Write(QStringLiteral("nowhere")));
    // A gated-out line is not a failure.
    EXPECT_TRUE(unset.Write(QStringLiteral("gated"), 0x4));
}

TEST_F(LogTest, EachLineIsOnDiskAtOnce)
{
    log.Write(QStringLiteral("first"));
    // Read while the log still holds the file open: nothing waits in a buffer.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("first")});
    log.Write(QStringLiteral("second"));
    EXPECT_EQ(texts().size(), 2);
}

TEST_F(LogTest, SeveralThreadsNeverTearLines)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([this, t] {
            // One letter per thread, from a for thread 0 to h for thread 7, so a line mixed from
            // two threads cannot be a single letter repeated.
            const QString padding(200, QLatin1Char('a' + t));
            for (int i = 0; i < kLines; ++i)
                log.WriteFormat("t%d i%d %s", t, i, qUtf8Printable(padding));
        });
    }
    for (auto& w : writers)
        w.join();

    const QStringList lines = readLines(log.CurrentLogFilePath());
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // One captured letter and 199 repeats of it make up the 200 characters of padding.
    static const QRegularExpression whole(QStringLiteral("^t(\\d) i(\\d+) ([a-h])\\3{199}$"));
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const auto m = whole.match(textOf(line));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(3).at(0), QLatin1Char('a' + t));
        // Each thread's lines keep their order.
        EXPECT_EQ(m.captured(2).toInt(), next[t]++);
    }
}

TEST_F(LogTest, NewFileEachDayAndOnlyNewestOwnFilesKept)
{
    QDir(folder).mkpath(QStringLiteral("."));
    // Names that come close to the log's own pattern but differ in prefix, date or ending; the
    // clean-up must leave them alone.
    const QStringList foreign{QStringLiteral("Other_20200101.log"), QStringLiteral("Nomi_old.log"),
                              QStringLiteral("Nomi_20200101.log.bak"), QStringLiteral("readme.txt")};
    for (const QString& name : foreign) {
        QFile f(QDir(folder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    log.SetAutoDelLogFile(true);
    log.SetMaxLogFileNumber(3);
    for (int day = 0; day < 6; ++day) {
        log.WriteFormat("day %d", day);
        // The clock moves after the write, so the six lines fall on 1 to 6 March and a limit of
        // three leaves the 4th, 5th and 6th.
        clock.advance(std::chrono::hours(24));
    }
    QStringList expected = foreign;
    expected << QStringLiteral("Nomi_20240304.log") << QStringLiteral("Nomi_20240305.log")
             << QStringLiteral("Nomi_20240306.log");
    expected.sort();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(readLines(QDir(folder).filePath(QStringLiteral("Nomi_20240306.log"))).size(), 1);
}

TEST_F(LogTest, WithoutAutoDeleteAllFilesStay)
{
    log.SetMaxLogFileNumber(2);
    for (int day = 0; day < 4; ++day) {
        log.Write(QStringLiteral("x"));
        clock.advance(std::chrono::hours(24));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

TEST_F(LogTest, ClockSetBackKeepsTheOpenFile)
{
    log.SetAutoDelLogFile(true);
    log.SetMaxLogFileNumber(2);
    log.Write(QStringLiteral("march 1"));
    clock.setNow(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    log.Write(QStringLiteral("march 5"));
    // This opens a third file, whose date is the oldest of all. With a limit of two, deleting by
    // date alone would remove the file just opened; 1 March must go instead.
    clock.setNow(QDateTime(QDate(2024, 2, 1), QTime(9, 0)));
    log.Write(QStringLiteral("february 1"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Nomi_20240201.log"), QStringLiteral("Nomi_20240305.log")}));
}

class MaskingLog : public CLog {
protected:
    QString MaskText(const QString& text) const override
    {
        QString out = text;
        out.replace(QStringLiteral("s3cret"), QStringLiteral("******"));
        return out;
    }
};

TEST(LogMask, SubclassMasksEveryKindOfWrite)
{
    QTemporaryDir dir;
    MaskingLog log;
    log.SetLogPath(dir.path());
    log.SetLogOption(0x40);
    log.Write(QStringLiteral("pwd=s3cret"));
    // The format string holds nothing to mask, so the text must be masked after the arguments are
    // filled in.
    log.WriteFormat(0x40, "P-%s:%s", "pwd", "s3cret");
    QFile file(log.CurrentLogFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    EXPECT_FALSE(all.contains("s3cret"));
    EXPECT_TRUE(all.contains("pwd=******\n"));
    EXPECT_TRUE(all.contains("P-pwd:******\n"));
}

} // namespace
