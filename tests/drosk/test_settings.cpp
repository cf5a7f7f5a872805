// Start-up settings, the server list and the program path in the key store.

#include "drosk/serverconfig.h"
#include "drosk/settings.h"
#include "drosk/tea.h"
#include "drosk/texts.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"
#include "platform/text/ini.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath(S("Drosk.ini")); }
    void write(const char* utf8) {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written in the ANSI code page, as the program reads it; the names in Chinese would not
        // survive as UTF-8.
        f.write(nomi::platform::toAnsi(S(utf8)));
    }
    QString read() const {
        QFile f(file());
        return f.open(QIODevice::ReadOnly) ? nomi::platform::fromAnsi(f.readAll()) : QString();
    }
};

TEST(SettingsPath, BesideTheProgram)
{
    EXPECT_EQ(SettingsFileFor(S("/opt/cafe/NomiBin/Drosk")), S("/opt/cafe/NomiBin/Drosk.ini"));
    EXPECT_EQ(SettingsFileFor(S("/Drosk")), S("/Drosk.ini")); // the root keeps one separator
    // An existing suffix is replaced, not extended to Drosk.bin.ini.
    EXPECT_EQ(SettingsFileFor(S("/x/Drosk.bin")), S("/x/Drosk.ini"));
}

TEST_F(SettingsFile, StartUpValues)
{
    struct Case {
        const char* content;
        const char* protocol;
        const char* path;
        int port;
        bool proxy;
    } cases[] = {
        {"", "http", "/opc", 80, false},
        {"[common]\r\nprotocol=HTTPS\r\n", "HTTPS", "/opc", 443, false},
        {"[common]\r\nprotocol=Http\r\nserverpath=/x\r\nserverport=8080\r\n", "Http", "/x", 8080, false},
        // Out of 1..65535: the protocol's default, not a wrapped number.
        {"[common]\r\nserverport=70000\r\n", "http", "/opc", 80, false},
        {"[common]\r\nprotocol=https\r\nserverport=0\r\n", "https", "/opc", 443, false},
        {"[common]\r\nserverport=-5\r\n", "http", "/opc", 80, false},
        {"[common]\r\nserverport=65535\r\n", "http", "/opc", 65535, false},
        {"[common]\r\nProxyPassword=secret\r\n", "http", "/opc", 80, false},
        {"[common]\r\nProxyUserId=me\r\nProxyPassword=secret\r\n", "http", "/opc", 80, true},
    };
    // The protocol keeps its spelling from the file but is matched in any case: HTTPS without a
    // port gives 443. A port counts only from 1 to 65535; 70000 cut to 16 bits would have been
    // 4464.
    for (const Case& c : cases) {
        // With empty content nothing is written afterwards, so that row tests a file that does not
        // exist, not an empty one.
        QFile::remove(file());
        if (*c.content)
            write(c.content);
        const AppSettings s = LoadAppSettings(file());
        // The rows share the same checks, so the trace names the content that failed.
        SCOPED_TRACE(c.content);
        EXPECT_EQ(s.Title, S("Drosk"));
        EXPECT_EQ(s.DefaultProtocol, S(c.protocol));
        EXPECT_EQ(s.DefaultServerPath, S(c.path));
        EXPECT_EQ(s.DefaultServerPort, c.port);
        EXPECT_EQ(s.ProxyUserId.has_value(), c.proxy);
        EXPECT_EQ(s.ProxyPassword.has_value(), c.proxy); // ignored without a user
        EXPECT_EQ(s.ForumUrl, QString());
    }
}

TEST_F(SettingsFile, ServerListLoadsUpToTheFirstEmptyAddress)
{
    // server2 has a name but no address and ends the list, so server3 is never loaded. That leaves
    // the common entry and server1, a count of 2.
    write("[common]\r\ntitle=T\r\n[server1]\r\nServerName=甲\r\nServerAddress=a.example\r\n"
          "[server2]\r\nServerName=hidden gap\r\n[server3]\r\nServerAddress=c.example\r\n");
    ServerConfigs list;
    list.LoadConfig(file());
    ASSERT_EQ(list.Count(), 2);
    // Item() counts from 1 and the common entry is number 1, so [server1] is Item(2).
    EXPECT_EQ(list.Item(2)->ServerName(), S("甲"));
    EXPECT_EQ(list.Item(1)->OtherLines(), QStringList{S("title=T")});
}

TEST_F(SettingsFile, SaveKeepsEveryOtherLineAndLeavesMissingPortAndPathMissing)
{
    // Each section tests something else: the common one has keys the list does not know, server1
    // has no port or path but a login entry under a negative number, and server2 has an invalid
    // port, a path with backslashes and an unknown key at its end.
    write("[common]\r\ntitle=Cafe\r\nprotocol=http\r\nserverpath=/opc\r\nserverport=8080\r\nForumURL=http://f\r\n"
          "exchangeRate=1.5\r\n"
          "[server1]\r\nServerName=一号\r\nServerAddress=10.0.0.1\r\nServerDomain=one.example\r\nSafeLogin=1\r\n"
          "SavePassword=1\r\n-12345=boss,0011223344556677\r\n"
          "[server2]\r\nServerAddress=10.0.0.2\r\nServerPort=99999\r\nServerPath=\\opc\\\r\nzeta=last\r\n");
    ServerConfigs list;
    list.LoadConfig(file());
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Item(1)->ServerPort(), 8080);
    EXPECT_EQ(list.Item(1)->ServerPath(), S("/opc"));
    // An absent port reads as 0 and not as the common 8080. Were the common value filled in here,
    // saving would write it into the section and later changes to the common port would no longer
    // reach this server.
    EXPECT_FALSE(list.Item(2)->hasServerPort());
    EXPECT_EQ(list.Item(2)->ServerPort(), 0);
    EXPECT_EQ(list.Item(2)->ServerDomain(), S("one.example"));
    // Lines without a field of their own are kept as whole text in file order, which lets
    // SaveConfig write them back unchanged.
    EXPECT_EQ(list.Item(2)->OtherLines(),
              (QStringList{S("SafeLogin=1"), S("SavePassword=1"), S("-12345=boss,0011223344556677")}));
    EXPECT_FALSE(list.Item(3)->hasServerPort()); // 99999 is no port
    ASSERT_TRUE(list.SaveConfig(file()));

    // In each section the known keys come first, in a fixed order and spelling, followed by the
    // other lines. ServerName and ServerDomain are written even when empty, while Server1 gets
    // neither ServerPort nor ServerPath. The unusable 99999 and the backslashes of the path come
    // back exactly as they were.
    EXPECT_EQ(read(),
              S("[Common]\r\nServerPath=/opc\r\nServerPort=8080\r\ntitle=Cafe\r\nprotocol=http\r\nForumURL=http://f\r\n"
                "exchangeRate=1.5\r\n"
                "[Server1]\r\nServerName=一号\r\nServerAddress=10.0.0.1\r\nServerDomain=one.example\r\n"
                "SafeLogin=1\r\nSavePassword=1\r\n-12345=boss,0011223344556677\r\n"
                "[Server2]\r\nServerName=\r\nServerAddress=10.0.0.2\r\nServerDomain=\r\nServerPath=\\opc\\\r\n"
                "ServerPort=99999\r\nzeta=last\r\n"));

    // A port set in the list is written; the saved file still reads the same.
    list.Item(2)->setServerPort(8081);
    ASSERT_TRUE(list.SaveConfig(file()));
    ServerConfigs again;
    again.LoadConfig(file());
    EXPECT_EQ(again.Item(2)->ServerPort(), 8081);
    // Although 99999 is no port, its line belongs to the port key and does not turn up among the
    // other lines; there it would be written twice.
    EXPECT_EQ(again.Item(3)->OtherLines(), QStringList{S("zeta=last")});
    EXPECT_EQ(LoadAppSettings(file()).DefaultServerPort, 8080);
}

TEST_F(SettingsFile, LongSectionsAreReadWhole)
{
    // The 400 lines come to about 20 kilobytes, so a reader with a fixed buffer of four would lose
    // most of the section.
    QString text = S("[common]\r\n[server1]\r\nServerAddress=a\r\n");
    for (int i = 0; i < 400; ++i)
        text += S("key%1=a value long enough to pass four kilobytes\r\n").arg(i);
    write(text.toUtf8().constData());
    ServerConfigs list;
    list.LoadConfig(file());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Item(2)->OtherLines().size(), 400);
    ASSERT_TRUE(list.SaveConfig(file()));
    // The same list object is loaded a second time; its entry must again have 400 lines, not 800.
    list.LoadConfig(file());
    EXPECT_EQ(list.Item(2)->OtherLines().size(), 400);
    EXPECT_EQ(list.Item(2)->OtherLines().last(), S("key399=a value long enough to pass four kilobytes"));
}

TEST(ServerList, MovesKeepTheCommonEntryFirst)
{
    ServerConfigs list;
    // "common" and "c" both shorten to the letter c in names(). The common entry is the first
    // letter of each expected text.
    for (const char* name : {"common", "a", "b", "c"}) {
        ServerConfig c;
        c.setServerName(S(name));
        list.Add(c, S(name));
    }
    auto names = [&list] {
        QString out;
        for (const ServerConfig& c : list.items())
            out += c.ServerName().left(1);
        return out;
    };
    // These four calls must change nothing: entry 2 may not pass the common one, the common one
    // may not move, entry 4 is already last, and there is no entry 5.
    list.MoveUp(2);
    list.MoveDown(1);
    list.MoveDown(4);
    list.MoveUp(5);
    EXPECT_EQ(names(), S("cabc"));
    // The numbers are positions at the time of the call. Entry 4 is c and swaps with b; then entry
    // 2, a, swaps with c, which gives common, c, a, b.
    list.MoveUp(4);
    EXPECT_EQ(names(), S("cacb"));
    list.MoveDown(2);
    EXPECT_EQ(names(), S("ccab"));
    // The key given to Add still finds its entry after the moves, although the position has
    // changed.
    EXPECT_EQ(list.Item(S("b"))->ServerName(), S("b"));
    list.Remove(S("a"));
    EXPECT_EQ(names(), S("ccb"));
    EXPECT_EQ(list.Item(9), nullptr);
}

TEST(ProgramPath, WrittenToTheKeyStore)
{
    QTemporaryDir dir;
    nomi::platform::KeyStore store(dir.path());
    RegisterProgramPath(store, S("/opt/cafe/NomiBin/Drosk"));
    // The stored value is the full path with the program's name, not just its folder.
    EXPECT_EQ(store.readString(nomi::platform::RegistryRoot::LocalMachine, S("SOFTWARE\\Corvanne\\Vust"), S("PATH")),
              S("/opt/cafe/NomiBin/Drosk"));
}

// The demo's saved password opens with the demo USB key (its id and secret
// in data/demo/quillet.json) and is the demo manager's.
TEST(DemoSettings, SavedPasswordBelongsToTheDemoKey)
{
    const QString ini = S(NOMI_TEST_SOURCE_DIR "/../../data/demo/drosk/Drosk.ini");
    // The id is used as a signed decimal number, here 12648430. One with its top bit set would
    // give a negative key name, the form that the login line -12345 has in the save test above.
    const QString idText = QString::number(std::int32_t(0x00C0FFEE));
    // The value is the user name, a comma and the encrypted password in hex.
    const QString entry = nomi::platform::getPrivateProfileString(S("server2"), idText, QString(), ini);
    ASSERT_TRUE(entry.startsWith(S("manager,")));
    // Two steps: the first 16 hex characters of the id text are encrypted with the key's secret,
    // and the result is the key that opens the saved password. The other order, or a longer part
    // of the id, would give a different key.
    const QString idKey = Tea::EncodeString(Tea::String2Hex(idText).left(16), S("00112233445566778899AABBCCDDEEFF"));
    QByteArray bytes = Tea::Hex2Byte(Tea::DecodeString(entry.section(QLatin1Char(','), 1), idKey));
    // The decoded bytes may run on past the password, so they are cut at the first zero byte.
    // indexOf gives -1 when there is none, and then the full size is kept.
    bytes.truncate(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    EXPECT_EQ(bytes, QByteArray("demo123"));
    EXPECT_EQ(LoadAppSettings(ini).DefaultServerPort, 8090);
}

} // namespace

// A picture that shows text has an English variant beside it; in Chinese,
// and for a picture without a variant, the picture itself.
TEST(DroskPictures, EnglishVariantWhenThereIsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"ok.gif", "ok-en.png", "shadow.gif"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is enough to create the file; the pictures stay empty because only
        // their names matter to picturePath.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString folder = dir.path();
    struct Case {
        Language language;
        const char* file;
        const char* shown;
    } cases[] = {
        {Language::Chinese, "ok.gif", "ok.gif"},
        {Language::English, "ok.gif", "ok-en.png"},
        {Language::English, "shadow.gif", "shadow.gif"},
    };
    for (const Case& c : cases) {
        setTextLanguage(c.language);
        EXPECT_EQ(picturePath(folder, QString::fromLatin1(c.file)), dir.filePath(QString::fromLatin1(c.shown))) << c.file;
    }
    // The language is shared by the process, so it is set back for the tests that run later.
    setTextLanguage(Language::Chinese);
}
