/*
 * Tests reading and writing of ini files through free functions, their 8-bit variants and the
 * IniFile class. Most tests put exact bytes into a file in a temporary folder, call one function,
 * then compare the returned value or the bytes left on disk, so line ends, spacing and GBK bytes
 * count as part of the result. Table-driven tests rewrite or remove the file before each row,
 * which keeps the rows independent. Later tests cover pending changes held by IniFile until save,
 * and several threads writing to one file.
 */
#include "platform/text/ini.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <thread>
#include <vector>

using namespace nomi::platform;

namespace {

// Reads up to the terminating null, so the case tables can hold plain UTF-16 literals that become
// QStrings only at the call.
QString qs(const char16_t* text) { return QString::fromUtf16(text); }

// GoogleTest builds a new fixture object for each test, so every test starts with its own empty
// folder and can reuse the default file name.
class IniTest : public ::testing::Test {
protected:
    QString path(const char* name = "test.ini") const { return dir_.filePath(QString::fromLatin1(name)); }

    // WriteOnly truncates, so the file holds exactly these bytes afterwards, and without the Text
    // flag the line ends reach the disk unchanged. The file is closed when f goes out of scope,
    // before the tested code opens it. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void writeFile(const QByteArray& bytes, const char* name = "test.ini") const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The marker text keeps a file that can't be opened apart from an empty one, which would also
    // give an empty array.
    QByteArray readFile(const char* name = "test.ini") const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Removes the folder and what the test left in it when the fixture is destroyed.
    QTemporaryDir dir_;
};

// ----------------------------------------------------------------- reading

struct ReadCase {
    const char* what;
    // Raw bytes as they stand on disk, in GBK, while the names and values below are UTF-16.
    QByteArray content;
    const char16_t* section;
    const char16_t* key;
    // Mostly "x", a text that differs from the stored value, so that falling back to the default
    // can't pass for a successful read.
    const char16_t* defaultValue;
    const char16_t* expected;
};

TEST_F(IniTest, ReadsStringsLikeTheWindowsReader) {
    const QByteArray gbkShift = "[ShiftSet]\r\nShiftName1=\xD4\xE7\xB0\xE0\r\n";  // 早班
    // Duplicates are not merged: in "first of two sections" the key c stands only under the second
    // header [a], so asking A for c gives the default. Trimming comes before quote removal, and
    // just one matching pair is removed, so the blanks inside "  q  " survive. A key that exists
    // with only blanks reads as empty and does not fall back to the default.
    const ReadCase cases[] = {
        {"exact", "[Nomi]\r\nPopMsgBox=1\r\n", u"Nomi", u"PopMsgBox", u"x", u"1"},
        {"names ignore case", "[NOMI]\r\npopmsgbox=1\r\n", u"nomi", u"POPMSGBOX", u"x", u"1"},
        {"names trimmed", "  [ Nomi ]  \n  Key  =  v  \n", u" Nomi", u"Key ", u"x", u"v"},
        {"LF line ends", "[A]\na=1\nb=2\n", u"A", u"b", u"x", u"2"},
        {"CRLF line ends", "[A]\r\na=1\r\nb=2\r\n", u"A", u"b", u"x", u"2"},
        {"last line without line end", "[A]\r\nb=2", u"A", u"b", u"x", u"2"},
        {"missing key", "[A]\r\na=1\r\n", u"A", u"b", u"def", u"def"},
        {"missing section", "[A]\r\nb=1\r\n", u"B", u"b", u"def", u"def"},
        {"default loses trailing blanks", "", u"A", u"b", u"  def  ", u"  def"},
        {"value trimmed", "[A]\r\nb=  two words \t\r\n", u"A", u"b", u"x", u"two words"},
        {"only blanks reads empty", "[A]\r\nb=   \r\n", u"A", u"b", u"x", u""},
        {"double quotes removed", "[A]\r\nb=\"  q  \"\r\n", u"A", u"b", u"x", u"  q  "},
        {"single quotes removed", "[A]\r\nb='q'\r\n", u"A", u"b", u"x", u"q"},
        {"unmatched quote kept", "[A]\r\nb=\"q'\r\n", u"A", u"b", u"x", u"\"q'"},
        {"lone quote kept", "[A]\r\nb=\"\r\n", u"A", u"b", u"x", u"\""},
        {"value may hold '='", "[A]\r\nurl=a=b=c\r\n", u"A", u"url", u"x", u"a=b=c"},
        {"no inline comments", "[A]\r\nb=1 ; note\r\n", u"A", u"b", u"x", u"1 ; note"},
        {"comment line is no key", "[A]\r\n;b=1\r\n", u"A", u"b", u"x", u"x"},
        {"text after header ignored", "[A] ; c\r\nb=1\r\n", u"A", u"b", u"x", u"1"},
        {"key before any section unseen", "b=1\r\n[A]\r\n", u"A", u"b", u"x", u"x"},
        {"key of next section unseen", "[A]\r\n[B]\r\nb=1\r\n", u"A", u"b", u"x", u"x"},
        {"first of two sections", "[A]\r\nb=1\r\n[a]\r\nb=2\r\nc=3\r\n", u"A", u"c", u"x", u"x"},
        {"first of two keys", "[A]\r\nb=1\r\nB=2\r\n", u"A", u"b", u"x", u"1"},
        {"GBK value", gbkShift, u"ShiftSet", u"ShiftName1", u"x", u"早班"},
        {"invalid GBK byte replaced", "[A]\r\nb=x\xFFy\r\n", u"A", u"b", u"x", u"x\uFFFDy"},
    };
    for (const ReadCase& c : cases) {
        writeFile(c.content);
        EXPECT_EQ(getPrivateProfileString(qs(c.section), qs(c.key), qs(c.defaultValue), path()), qs(c.expected))
            << c.what;
    }
}

// A file that doesn't exist is no error for the readers: they return the given default or an empty
// list.
TEST_F(IniTest, MissingFileGivesDefaults) {
    EXPECT_EQ(getPrivateProfileString(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("d"), path("none.ini")),
              QStringLiteral("d"));
    EXPECT_EQ(getPrivateProfileInt(QStringLiteral("A"), QStringLiteral("b"), 7, path("none.ini")), 7);
    EXPECT_TRUE(getPrivateProfileSectionNames(path("none.ini")).isEmpty());
}

TEST_F(IniTest, ReadsIntegersLikeTheWindowsReader) {
    struct IntCase {
        const char* line;  // nullptr: key missing
        int defaultValue;
        int expected;
    };
    // A missing or empty value gives the default, but text without leading digits gives 0, as
    // "abc" and "- 5" show. Digits count up to the first other character, so 42abc is 42 and 1.9
    // is 1. A 0x prefix means hexadecimal, while a leading zero does not mean octal: 010 is 10.
    // Large values wrap to 32 bits, so 4294967295 (0xFFFFFFFF) comes back as -1.
    const IntCase cases[] = {
        {"v=42", 9, 42},          {"v=  42abc", 9, 42},   {"v=abc", 9, 0},      {"v=", 9, 9},
        {"v=   ", 9, 9},          {nullptr, 9, 9},        {"v=-5", 9, -5},      {"v=+7", 9, 7},
        {"v=0x1F", 9, 31},        {"v=0X1f", 9, 31},      {"v=010", 9, 10},     {"v=\"12\"", 9, 12},
        {"v=4294967295", 9, -1},  {"v=16711680", 9, 16711680}, {"v=- 5", 9, 0}, {"v=1.9", 9, 1},
    };
    for (const IntCase& c : cases) {
        QByteArray content = "[A]\r\n";
        if (c.line)
            content += QByteArray(c.line) + "\r\n";
        writeFile(content);
        EXPECT_EQ(getPrivateProfileInt(QStringLiteral("A"), QStringLiteral("V"), c.defaultValue, path()), c.expected)
            << (c.line ? c.line : "(missing)");
    }
}

TEST_F(IniTest, ListsSectionsKeysAndSectionLines) {
    // The second header [a] repeats A in another case. It is not listed again, and its key w shows
    // up neither among the keys nor among the lines of A.
    writeFile("; c\r\n[A]\r\nx=1\r\n;y=2\r\nZ = \"3\" \r\n[B]\r\n[a]\r\nw=4\r\n");
    EXPECT_EQ(getPrivateProfileSectionNames(path()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(getPrivateProfileKeys(QStringLiteral("a"), path()), (QStringList{QStringLiteral("x"), QStringLiteral("Z")}));
    // Section lines lose the blanks around the name, the '=' and the value but keep the quotes,
    // unlike a read of the single value. Comment lines are left out.
    EXPECT_EQ(getPrivateProfileSection(QStringLiteral("A"), path()),
              (QStringList{QStringLiteral("x=1"), QStringLiteral("Z=\"3\"")}));
    EXPECT_TRUE(getPrivateProfileKeys(QStringLiteral("B"), path()).isEmpty());
}

// ----------------------------------------------------------------- writing

struct WriteCase {
    const char* what;
    // An empty array is different from nullopt: it stands for an existing file of zero bytes.
    std::optional<QByteArray> before;  // nullopt: no file
    const char16_t* section;
    const char16_t* key;    // nullptr: delete the section
    const char16_t* value;  // nullptr: delete the key
    std::optional<QByteArray> after;   // nullopt: still no file
};

TEST_F(IniTest, WritesKeepTheRestOfTheFile) {
    // An insertion goes after the last key of the section, before the blank line that separates it
    // from the next one. Added lines follow the line ends already in the file, and a new file gets
    // CRLF. For "[A]\na=1" the open last line is first closed with LF, then a blank line and the
    // new section follow. Replacing a value rewrites the whole line, so "Key = 1 ; x" becomes
    // "Key=2", whereas writing an equal value leaves even the spacing around '=' as it was.
    const WriteCase cases[] = {
        {"creates file and section", std::nullopt, u"S", u"k", u"v", QByteArray("[S]\r\nk=v\r\n")},
        {"new key after the last key of its section", QByteArray("[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n"), u"a", u"c", u"3",
         QByteArray("[A]\r\na=1\r\nc=3\r\n\r\n[B]\r\nb=2\r\n")},
        {"new key in empty section", QByteArray("[A]\r\n[B]\r\n"), u"A", u"c", u"3", QByteArray("[A]\r\nc=3\r\n[B]\r\n")},
        {"replaces value, keeps name spelling, comments and LF",
         QByteArray("; head\n[a]\n; about Key\nKey = 1 ; x\nz=0\n"), u"A", u"KEY", u"2",
         QByteArray("; head\n[a]\n; about Key\nKey=2\nz=0\n")},
        {"new section after a blank line, file without final line end", QByteArray("[A]\na=1"), u"B", u"b", u"2",
         QByteArray("[A]\na=1\n\n[B]\nb=2\n")},
        {"value trimmed", QByteArray(), u"A", u"k", u"  v w  ", QByteArray("[A]\r\nk=v w\r\n")},
        {"empty value written", QByteArray("[A]\r\nk=1\r\n"), u"A", u"k", u"", QByteArray("[A]\r\nk=\r\n")},
        {"same value leaves bytes alone", QByteArray("[A]\r\nk = 1\r\n"), u"A", u"k", u"1",
         QByteArray("[A]\r\nk = 1\r\n")},
        {"GBK value", QByteArray("[ShiftSet]\r\n"), u"ShiftSet", u"ShiftName1", u"早班",
         QByteArray("[ShiftSet]\r\nShiftName1=\xD4\xE7\xB0\xE0\r\n")},
        {"other lines byte for byte, even invalid GBK", QByteArray("[A]\r\nx=\xFF\x80 \r\n"), u"A", u"y", u"1",
         QByteArray("[A]\r\nx=\xFF\x80 \r\ny=1\r\n")},
        {"deletes a key", QByteArray("[A]\r\na=1\r\nb=2\r\n"), u"A", u"A", nullptr, QByteArray("[A]\r\nb=2\r\n")},
        {"deleting a missing key changes nothing", QByteArray("[A]\r\nb=2\r\n"), u"A", u"a", nullptr,
         QByteArray("[A]\r\nb=2\r\n")},
        {"deletes a section with its comments", QByteArray("[A]\r\na=1\r\n; c\r\n[B]\r\nb=2\r\n"), u"a", nullptr, nullptr,
         QByteArray("[B]\r\nb=2\r\n")},
        {"deleting from a missing file creates none", std::nullopt, u"A", u"a", nullptr, std::nullopt},
        {"deleting a section of a missing file creates none", std::nullopt, u"A", nullptr, nullptr, std::nullopt},
    };
    for (const WriteCase& c : cases) {
        // The previous row may have left a file behind, and rows without a before value must start
        // with none. The result is ignored because there may be nothing to remove.
        QFile::remove(path());
        if (c.before)
            writeFile(*c.before);
        // An empty optional asks for deletion, while an optional holding an empty string writes
        // "k=". The null pointers of the table must therefore not be turned into empty strings.
        std::optional<QString> key;
        std::optional<QString> value;
        if (c.key)
            key = qs(c.key);
        if (c.value)
            value = qs(c.value);
        // Deleting something that isn't there also counts as success, even when the file itself is
        // missing.
        EXPECT_TRUE(writePrivateProfileString(qs(c.section), key, value, path())) << c.what;
        if (c.after)
            EXPECT_EQ(readFile(), *c.after) << c.what;
        else
            EXPECT_FALSE(QFile::exists(path())) << c.what;
    }
}

TEST_F(IniTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    const QByteArray before = "[A]\r\na=1\r\n";
    struct Bad {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    };
    // Each row would read back as something else if written. A line break in the first value would
    // start a section [Admin], "a=b" would become key a with value "b=1", "[B]" would look like a
    // header and ";a" like a comment. Names that are empty or only blanks are refused too.
    const Bad cases[] = {
        {u"A", u"a", u"1\r\n[Admin]\r\npw=x"}, {u"A", u"a", u"1\n"},  {u"A]\r\n[B", u"a", u"1"},
        {u"A", u"a=b", u"1"},                  {u"A", u"[B]", u"1"},  {u"A", u";a", u"1"},
        {u"A", u"  ", u"1"},                   {u"", u"a", u"1"},     {u"A]", u"a", u"1"},
    };
    for (const Bad& c : cases) {
        writeFile(before);
        EXPECT_FALSE(writePrivateProfileString(qs(c.section), qs(c.key), qs(c.value), path()))
            << QString::fromUtf16(c.key).toStdString();
        // A refused write must leave the old bytes as they were, not a half-changed or emptied
        // file.
        EXPECT_EQ(readFile(), before);
    }
}

// The parent folder is missing, so the write has to fail and must not create the folder on the
// way.
TEST_F(IniTest, DoesNotCreateTheFolder) {
    const QString file = dir_.filePath(QStringLiteral("NomiConfig/Nomi.ini"));
    EXPECT_FALSE(writePrivateProfileString(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1"), file));
    EXPECT_FALSE(QDir(dir_.filePath(QStringLiteral("NomiConfig"))).exists());
}

TEST_F(IniTest, TextsRoundTripThroughTheFile) {
    const QString texts[] = {qs(u"早班"), qs(u"会员结账 A1"), QStringLiteral("\"quoted\""), qs(u"€5")};
    for (const QString& text : texts) {
        ASSERT_TRUE(writePrivateProfileString(QStringLiteral("T"), QStringLiteral("k"), text, path()));
        // The quotes are written to the file as given, but reading removes one matching pair, so
        // that text comes back without them.
        const QString expected = text.startsWith(u'"') ? text.mid(1, text.size() - 2) : text;
        EXPECT_EQ(getPrivateProfileString(QStringLiteral("T"), QStringLiteral("k"), {}, path()), expected);
    }
}

TEST_F(IniTest, EightBitEntryPoints) {
    // The 8-bit functions take the path in the ANSI code page too, so it is converted like the
    // other texts.
    const std::string file = toAnsiString(path());
    ASSERT_TRUE(writePrivateProfileStringA("INFO", "IP", "10.0.0.1", file.c_str()));
    ASSERT_TRUE(writePrivateProfileStringA("INFO", "LOCATION", "2", file.c_str()));
    ASSERT_TRUE(writePrivateProfileStringA("Name", "n", "\xD4\xE7", file.c_str()));
    EXPECT_EQ(getPrivateProfileStringA("info", "ip", "", file.c_str()), "10.0.0.1");
    EXPECT_EQ(getPrivateProfileStringA("Name", "n", "", file.c_str()), "\xD4\xE7");
    EXPECT_EQ(getPrivateProfileIntA("INFO", "LOCATION", 0, file.c_str()), 2);
    // A null section lists the section names and a null key lists the keys of a section. Each name
    // ends with a null and one more null ends the list: 4+1+4+1+1 = 11 bytes here. The length is
    // passed explicitly because std::string would otherwise stop at the first null.
    EXPECT_EQ(getPrivateProfileStringA(nullptr, nullptr, "", file.c_str()), std::string("INFO\0Name\0\0", 11));
    EXPECT_EQ(getPrivateProfileStringA("INFO", nullptr, "", file.c_str()), std::string("IP\0LOCATION\0\0", 13));
    ASSERT_TRUE(writePrivateProfileStringA("INFO", "IP", nullptr, file.c_str()));
    ASSERT_TRUE(writePrivateProfileStringA("Name", nullptr, nullptr, file.c_str()));
    // Deleting the Name section also took away the blank line that was put before it when it was
    // added.
    EXPECT_EQ(readFile(), QByteArray("[INFO]\r\nLOCATION=2\r\n"));
}

// ----------------------------------------------------------------- IniFile

TEST_F(IniTest, IniFileSaveKeepsChangesMadeByOthersMeanwhile) {
    // Save must apply the pending changes to the file as it is at that moment, not write back the
    // content seen by load. The order of the sections shows this: ShiftSet was changed in memory
    // first, yet it lands after Duty, which was written to disk in between.
    writeFile("[Nomi]\r\nPopMsgBox=1\r\nLanguageType=0\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt(QStringLiteral("nomi"), QStringLiteral("popmsgbox"), 5), 1);

    ASSERT_TRUE(ini.writeInt(QStringLiteral("Nomi"), QStringLiteral("PopMsgBox"), 0));
    ASSERT_TRUE(ini.writeString(QStringLiteral("ShiftSet"), QStringLiteral("Shift1"), QStringLiteral("0-8")));
    EXPECT_EQ(ini.readInt(QStringLiteral("Nomi"), QStringLiteral("PopMsgBox"), 5), 0);  // visible before saving
    // The line break is refused at once, so no section A turns up in the saved file below.
    EXPECT_FALSE(ini.writeString(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("x\ny")));

    // Someone else changes another key of the file before we save.
    ASSERT_TRUE(writePrivateProfileString(QStringLiteral("Duty"), QStringLiteral("DynamicReserveMoney"),
                                          QStringLiteral("500"), path()));
    EXPECT_TRUE(ini.hasUnsavedChanges());
    ASSERT_TRUE(ini.save());
    EXPECT_FALSE(ini.hasUnsavedChanges());
    EXPECT_EQ(readFile(), QByteArray("[Nomi]\r\nPopMsgBox=0\r\nLanguageType=0\r\n\r\n[Duty]\r\nDynamicReserveMoney=500\r\n"
                                     "\r\n[ShiftSet]\r\nShift1=0-8\r\n"));
    // After saving, the object also sees the key that was written past it.
    EXPECT_EQ(ini.readInt(QStringLiteral("Duty"), QStringLiteral("DynamicReserveMoney"), 0), 500);
    EXPECT_EQ(ini.sectionNames(), (QStringList{QStringLiteral("Nomi"), QStringLiteral("Duty"), QStringLiteral("ShiftSet")}));
}

TEST_F(IniTest, IniFileKeepsChangesWhenSavingFails) {
    // The folder doesn't exist yet, so load and the first save fail. The pending change has to
    // outlive that failure, because the second save, after the folder is made, gets no new write.
    IniFile ini(dir_.filePath(QStringLiteral("missing/Nomi.ini")));
    EXPECT_FALSE(ini.load());
    EXPECT_EQ(ini.readString(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("d")), QStringLiteral("d"));
    ASSERT_TRUE(ini.writeString(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("1")));
    QString error;
    EXPECT_FALSE(ini.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ini.hasUnsavedChanges());
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("missing")));
    EXPECT_TRUE(ini.save());
    EXPECT_EQ(getPrivateProfileInt(QStringLiteral("A"), QStringLiteral("a"), 0, ini.path()), 1);
}

// ----------------------------------------------------------------- threads

TEST_F(IniTest, ConcurrentWritersLoseNoKeys) {
    // 160 writes go to three shared sections under distinct keys; thread 2 with k=5 writes t2k5=5
    // into S2. A write reads, changes and replaces the whole file, so two overlapping ones could
    // drop each other's key.
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads are already
        // running.
        threads.emplace_back([&, t] {
            for (int k = 0; k < kKeys; ++k)
                writePrivateProfileString(QStringLiteral("S%1").arg(k % 3), QStringLiteral("t%1k%2").arg(t).arg(k),
                                          QString::number(k), path());
        });
    }
    for (auto& th : threads)
        th.join();
    QStringList lost;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kKeys; ++k) {
            const QString key = QStringLiteral("t%1k%2").arg(t).arg(k);
            // The default -1 can't equal any k, so a lost key is told apart from the stored value
            // 0.
            if (getPrivateProfileInt(QStringLiteral("S%1").arg(k % 3), key, -1, path()) != k)
                lost.push_back(key);
        }
    EXPECT_TRUE(lost.isEmpty()) << lost.join(u' ').toStdString();
}

} // namespace
