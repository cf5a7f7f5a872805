// The file list of the update service and the target rule.

#include <gtest/gtest.h>

#include "zupro/filelist.h"

using namespace nomi::zupro;

namespace {
// Digits in both cases, so that the test can tell whether the parser lowers them; 32 digits is the
// full length.
const QByteArray kMd5 = "0123456789abcdef0123456789ABCDEF";
}

// Fields lie between "||" marks in the order md5, action, level, remote path, target. Text before
// the first mark is ignored, so "head" and "tail" leave no trace in the fields.
TEST(ZuproList, LinesAndTheirFields)
{
    const QByteArray text = "head||" + kMd5 + "||1||0||pub/x/game.exe||D:\\Game\\||tail\n"  // closing delimiter
                            "||" + kMd5 + "||2x||1||a.dll||\r\n"                              // CR LF, empty target
                            "||" + kMd5 + "||0||2||b.txt||C:\\run.exe\n"                      // target to the end
                            "||" + kMd5 + "||0||0||four-fields\n"                             // too few fields
                            "no delimiter at all\n"
                            "||" + kMd5 + "||0||0||c|d.txt||\n";                              // a single '|' is text
    const ParsedList list = ParseFileList(text);
    // Six lines go in. The one with four fields and the one without a delimiter drop out.
    ASSERT_EQ(list.lines.size(), 4);
    EXPECT_EQ(list.lines[0].md5, kMd5.toLower());
    EXPECT_EQ(list.lines[0].action, 1);
    EXPECT_EQ(list.lines[0].level, 0);
    EXPECT_EQ(list.lines[0].remotePath, "pub/x/game.exe");
    EXPECT_EQ(list.lines[0].fileName, "game.exe");
    EXPECT_EQ(list.lines[0].target, "D:\\Game\\");
    // The field is "2x": the number is read from its leading digits and the rest is ignored.
    EXPECT_EQ(list.lines[1].action, 2);
    EXPECT_EQ(list.lines[1].level, 1);
    EXPECT_EQ(list.lines[1].target, "");
    EXPECT_EQ(list.lines[2].target, "C:\\run.exe");
    EXPECT_EQ(list.lines[2].position, 2);
    EXPECT_EQ(list.lines[3].fileName, "c|d.txt");
    // Lines with too few fields vanish silently; they are not reported as rejected.
    EXPECT_TRUE(list.rejected.isEmpty());
}

// These lines have all their fields but a bad value in one, so each must show up in rejected
// instead of vanishing.
TEST(ZuproList, LinesThatAreSkipped)
{
    // One byte over the longest path accepted.
    const QByteArray longPath(260, 'p');
    const struct {
        const char* name;
        QByteArray line;
    } cases[] = {
        {"md5 of 31 digits", "||" + kMd5.left(31) + "||0||0||a.txt||"},
        {"md5 not hex", "||" + kMd5.left(31) + "g||0||0||a.txt||"},
        {"remote path over 259 bytes", "||" + kMd5 + "||0||0||" + longPath + "||"},
        {"parent folder as name", "||" + kMd5 + "||0||0||pub/..||"},
        {"backslash in name", "||" + kMd5 + "||0||0||pub/a\\..\\b||"},
        {"colon in name", "||" + kMd5 + "||0||0||C:x||"},
        {"empty name", "||" + kMd5 + "||0||0||pub/||"},
    };
    for (const auto& c : cases) {
        const ParsedList list = ParseFileList(c.line);
        EXPECT_TRUE(list.lines.isEmpty()) << c.name;
        EXPECT_EQ(list.rejected.size(), 1) << c.name;
    }
    // 259 bytes is still a path.
    EXPECT_EQ(ParseFileList("||" + kMd5 + "||0||0||" + longPath.left(259) + "||").lines.size(), 1);
}

TEST(ZuproList, TargetRule)
{
    TargetRoots roots;
    roots.workFolder = QStringLiteral("/w");
    // The key is upper case, yet "d:\Game\run.exe" must find it too.
    roots.drives.insert(QLatin1Char('D'), QStringLiteral("/srv/games"));
    roots.serviceFolder = QStringLiteral("/opt/lantor");
    const QString module = QStringLiteral("/w/NomiBin/");
    // A target ending in a separator is a folder and gets the file name appended: "D:\Game\" gives
    // /srv/games/Game/game.exe. Without one, its last part is the name: "d:\Game\run.exe" gives
    // /srv/games/Game/run.exe and "game.exe" goes unused. An empty target means the module folder.
    const struct {
        const char* target;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"", "/w/NomiBin/game.exe"},
        {"D:\\Game\\", "/srv/games/Game/game.exe"},
        {"d:\\Game\\run.exe", "/srv/games/Game/run.exe"},
        {"D:Game\\", "/srv/games/Game/game.exe"},
        {"\\w\\NomiConfig\\", "/w/NomiConfig/game.exe"},
        {"/opt/lantor/", "/opt/lantor/game.exe"},
        {"C:\\Windows\\", nullptr},        // drive not mapped
        {"D:\\..\\etc\\", nullptr},        // parent folder
        {"\\w\\NomiBin\\..\\..\\x", nullptr},
        {"/etc/passwd", nullptr},          // outside every root
        {"/wx/file", nullptr},             // a sibling sharing the prefix
        {"NomiBin\\", nullptr},            // relative
        {"\\w", nullptr},                  // the root itself
    };
    for (const auto& c : cases) {
        QString why;
        const auto path = ResolveTarget(QString::fromLatin1(c.target), QStringLiteral("game.exe"), module, roots, &why);
        if (c.expected) {
            // Must stop the test here, since the next line dereferences the optional.
            ASSERT_TRUE(path.has_value()) << c.target << ": " << why.toStdString();
            EXPECT_EQ(*path, QString::fromLatin1(c.expected)) << c.target;
        } else {
            EXPECT_FALSE(path.has_value()) << c.target << " gave " << path.value_or(QString()).toStdString();
            // A refusal has to give its reason.
            EXPECT_FALSE(why.isEmpty()) << c.target;
        }
    }
}

TEST(ZuproList, ProgramFolderAndDigest)
{
    // The quotes go and the closing slash stays.
    EXPECT_EQ(ProgramFolder(QStringLiteral("\"/opt/lantor/lantord\"")), QStringLiteral("/opt/lantor/"));
    // A bare name has no folder, so the result is empty.
    EXPECT_EQ(ProgramFolder(QStringLiteral("lantord")), QString());
    EXPECT_EQ(Md5Hex("abc"), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
    // Leading blanks are skipped and reading stops at the first non-digit; with no digits at all
    // the result is 0.
    EXPECT_EQ(LeadingInt(" 12abc"), 12);
    EXPECT_EQ(LeadingInt("x"), 0);
}
