/*
 * Exercises a registry kept in files: keys and values under a root, the Profile calls on top of
 * it, and a counter that several processes share. Each test works in a temporary folder of its
 * own, and a store is only a handle on that folder, so a value written through one KeyStore can be
 * checked through another, which then has to find it on disk. One test also changes the
 * process-wide default folder and two environment variables, and sets them again before it ends.
 * The last test starts the counter helper program, whose key and value name must match the ones
 * used here.
 */
#include "platform/registry/keystore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace nomi::platform;

namespace {

const RegistryRoot kUser = RegistryRoot::CurrentUser;

// Reads up to the first zero unit, so a text with an embedded NUL cannot come through here and is
// put together from a QChar instead.
QString qs(const char16_t* text) { return QString::fromUtf16(text); }

// Gives only the permission bits: a regular file with st_mode 0100600 yields 0600. A path that
// cannot be examined yields 0, which matches none of the modes expected below.
unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777u : 0u;
}

class KeyStoreTest : public ::testing::Test {
protected:
    // A sub-folder that the fixture does not make, so the first write has to create it and its
    // mode is the store's doing, not that of QTemporaryDir.
    QString folder() const { return dir_.filePath(QStringLiteral("registry")); }
    // Makes a new store on every call; all of them share nothing but the folder.
    KeyStore store() const { return KeyStore(folder()); }

    // Removes the folder with all store files when the fixture object of the test goes.
    QTemporaryDir dir_;
};

TEST_F(KeyStoreTest, ValuesAndKeysIgnoreCaseAndKeepTheirFirstSpelling) {
    KeyStore s = store();
    const QString key = QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo");
    ASSERT_TRUE(s.writeString(kUser, key, QStringLiteral("LastOperator"), QStringLiteral("admin")));
    // Other case and a backslash at both ends, yet the same key as above. This first write of the
    // value also fixes its spelling as "localserialno".
    ASSERT_TRUE(s.writeDword(kUser, QStringLiteral("\\SOFTWARE\\corvanne\\NOMI\\netbarinfo\\"),
                             QStringLiteral("localserialno"), 41));
    // A third spelling of the same name replaces 41 by 42 instead of adding a value.
    ASSERT_TRUE(s.writeDword(kUser, key, QStringLiteral("LOCALSERIALNO"), 42));

    EXPECT_EQ(s.readString(kUser, QStringLiteral("software\\corvanne\\nomi\\netbarinfo"), QStringLiteral("lastoperator")),
              QStringLiteral("admin"));
    EXPECT_EQ(s.readDword(kUser, key, QStringLiteral("LocalSerialNo")), 42u);
    // A value of the other type reads as missing.
    EXPECT_EQ(s.readDword(kUser, key, QStringLiteral("LastOperator")), std::nullopt);
    EXPECT_EQ(s.readString(kUser, key, QStringLiteral("LocalSerialNo")), std::nullopt);
    EXPECT_EQ(s.readValue(kUser, key, QStringLiteral("none")), std::nullopt);
    EXPECT_EQ(s.readValue(kUser, QStringLiteral("Software\\Other"), QStringLiteral("LastOperator")), std::nullopt);

    const QList<RegistryValue> values = s.values(kUser, key);
    // Three writes but two values, because the two spellings of the serial number are one entry.
    // ASSERT, since the next lines index the list.
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0], (RegistryValue{QStringLiteral("LastOperator"), RegistryValueType::String, QStringLiteral("admin"), 0}));
    // The name comes from the first write and the number from the last one.
    EXPECT_EQ(values[1], (RegistryValue{QStringLiteral("localserialno"), RegistryValueType::Dword, {}, 42}));

    // Parents exist implicitly; sub-keys keep the spelling they were made with.
    ASSERT_TRUE(s.createKey(kUser, QStringLiteral("Software\\Corvanne\\Nomi\\BCGUI")));
    // This key was never created or written itself; it exists because keys below it do.
    EXPECT_TRUE(s.keyExists(kUser, QStringLiteral("software\\corvanne")));
    EXPECT_FALSE(s.keyExists(kUser, QStringLiteral("Software\\Corvanne\\Nomi\\RealName")));
    // BCGUI was made after NetBarInfo and is still listed first, so the order is not that of
    // creation.
    EXPECT_EQ(s.subKeys(kUser, QStringLiteral("SOFTWARE\\Corvanne\\Nomi")),
              (QStringList{QStringLiteral("BCGUI"), QStringLiteral("NetBarInfo")}));
    // An empty path stands for the root, whose direct sub-keys are listed.
    EXPECT_EQ(s.subKeys(kUser, QString()), QStringList{QStringLiteral("Software")});
    // Roots are separate.
    EXPECT_FALSE(s.keyExists(RegistryRoot::LocalMachine, key));
}

TEST_F(KeyStoreTest, DeletesValuesAndWholeTrees) {
    KeyStore s = store();
    const QString info = QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo");
    const QString lastTran = info + QStringLiteral("\\LastTran");
    ASSERT_TRUE(s.writeDword(kUser, info, QStringLiteral("LocalSerialNo"), 7));
    ASSERT_TRUE(s.writeDword(kUser, lastTran, QStringLiteral("LastTranType"), 2));
    ASSERT_TRUE(s.writeString(kUser, lastTran + QStringLiteral("\\Deeper"), QStringLiteral("x"), QStringLiteral("y")));
    // A sibling of LastTran whose name merely begins the same; it must outlive the deletion of
    // LastTran below.
    ASSERT_TRUE(s.writeString(kUser, info + QStringLiteral("\\LastTranX"), QStringLiteral("x"), QStringLiteral("y")));

    ASSERT_TRUE(s.deleteValue(kUser, info, QStringLiteral("localserialno")));
    EXPECT_EQ(s.readDword(kUser, info, QStringLiteral("LocalSerialNo")), std::nullopt);
    EXPECT_TRUE(s.deleteValue(kUser, info, QStringLiteral("LocalSerialNo")));  // already gone

    ASSERT_TRUE(s.deleteKey(kUser, QStringLiteral("software\\corvanne\\nomi\\netbarinfo\\lasttran")));
    EXPECT_FALSE(s.keyExists(kUser, lastTran));
    EXPECT_FALSE(s.keyExists(kUser, lastTran + QStringLiteral("\\Deeper")));
    EXPECT_TRUE(s.keyExists(kUser, info + QStringLiteral("\\LastTranX")));  // a name prefix is not a sub-key
    EXPECT_TRUE(s.deleteKey(kUser, lastTran));                               // already gone

    QString error;
    // A lone backslash names no key below the root, so the call would address the whole root; it
    // is refused and the error text filled in.
    EXPECT_FALSE(s.deleteKey(kUser, QStringLiteral("\\"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(s.keyExists(kUser, info));
}

TEST_F(KeyStoreTest, AwkwardNamesAndTextsSurviveTheFile) {
    KeyStore s = store();
    // Two key levels with the characters that have a meaning in the file format: brackets, quotes
    // and a line break inside a name.
    const QString key = qs(u"Software\\[Odd] 100%\\名字\n\"x\"");
    const QString texts[] = {qs(u"a \"quoted\" \\ back\\slash"), qs(u"line\r\nbreak\ttab"), qs(u"张三 €"),
                             QString(QChar(u'\0')) + QStringLiteral("nul"), QStringLiteral("  blanks  "), QString()};
    int n = 0;
    for (const QString& text : texts)
        ASSERT_TRUE(s.writeString(kUser, key, QStringLiteral("v%1 \"=\"").arg(n++), text));
    // The names are counted again from 0, so text number i is looked up under the name it was
    // written with.
    n = 0;
    for (const QString& text : texts)
        EXPECT_EQ(s.readString(kUser, key, QStringLiteral("v%1 \"=\"").arg(n++)), text);
    EXPECT_EQ(s.subKeys(kUser, QStringLiteral("Software")), QStringList{QStringLiteral("[Odd] 100%")});
    EXPECT_EQ(s.subKeys(kUser, QStringLiteral("Software\\[Odd] 100%")), QStringList{qs(u"名字\n\"x\"")});
}

// A text cut inside a surrogate pair keeps its lone half through the file,
// in a value, a value name and a key name, also when a later write of
// another value rewrites the file; a whole pair stays plain UTF-8.
TEST_F(KeyStoreTest, LoneSurrogatesSurviveTheFileAndLaterWrites) {
    const QString high(QChar(char16_t(0xD83D)));
    const QString low(QChar(char16_t(0xDE00)));
    // Together the halves are one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    const QString pair = high + low;
    const QString key = QStringLiteral("Software\\cut") + high + QStringLiteral("\\cut") + low;
    // Low before high is no pair but two lone halves side by side; only the last text is a valid
    // character.
    const QString texts[] = {QStringLiteral("a") + high, low + QStringLiteral("b"), low + high, pair};
    const QString names[] = {QStringLiteral("n") + high, low, QStringLiteral("n") + low + high, pair};
    {
        KeyStore s = store();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(s.writeString(kUser, key, names[i], texts[i]));
    }
    KeyStore s = store(); // read back from the file
    // Goes to another key, so the four odd values must be carried over unchanged when the file is
    // written again.
    ASSERT_TRUE(s.writeDword(kUser, QStringLiteral("Software\\other"), QStringLiteral("later"), 7));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.readString(kUser, key, names[i]), texts[i]) << i;
    EXPECT_EQ(s.subKeys(kUser, QStringLiteral("Software\\cut") + high), QStringList{QStringLiteral("cut") + low});
    QFile file(folder() + QStringLiteral("/HKEY_CURRENT_USER.reg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // No name or text here holds a question mark, so one in the file would mean that a conversion
    // had put it in for a lone half.
    EXPECT_FALSE(bytes.contains('?'));
    EXPECT_TRUE(bytes.contains(pair.toUtf8())); // the whole pair as it is
}

TEST_F(KeyStoreTest, SkipsLinesItCannotRead) {
    // Nothing has been written through a store yet, and QFile does not create missing folders.
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile f(store().storeFile(kUser));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only "good" and "s" are well formed. The others have digits that are not hexadecimal, no
    // closing quote, or no name and value at all, and "s" comes last to show that reading goes on
    // in the same key after them.
    f.write("; hand-edited\n[Software\\A]\n\"good\"=dword:0000000a\n\"bad\"=dword:zz\n\"open\"=\"no end\n"
            "garbage\n\"s\"=\"ok\"\n");
    // Closing flushes the buffered text, which the store could otherwise miss.
    f.close();
    KeyStore s = store();
    // The digits are hexadecimal: 0000000a is 10.
    EXPECT_EQ(s.readDword(kUser, QStringLiteral("Software\\A"), QStringLiteral("good")), 10u);
    EXPECT_EQ(s.readString(kUser, QStringLiteral("Software\\A"), QStringLiteral("s")), QStringLiteral("ok"));
    EXPECT_EQ(s.values(kUser, QStringLiteral("Software\\A")).size(), 2);
}

TEST_F(KeyStoreTest, FolderAndFilesArePrivate) {
    KeyStore s = store();
    ASSERT_TRUE(s.writeString(kUser, QStringLiteral("Software\\A"), QStringLiteral("Password"), QStringLiteral("x")));
    // Exact modes: under a common umask of 022, plain defaults would give 0755 and 0644 instead.
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(s.storeFile(kUser)), 0600u);
    // Writes keep the mode.
    ASSERT_TRUE(s.writeString(kUser, QStringLiteral("Software\\A"), QStringLiteral("Password"), QStringLiteral("y")));
    EXPECT_EQ(modeOf(s.storeFile(kUser)), 0600u);
}

TEST_F(KeyStoreTest, DefaultFolderComesFromSetterThenEnvironment) {
    const QByteArray oldDir = qgetenv("NOMI_REGISTRY_DIR");
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    // Has to be unset first, because it wins over XDG_CONFIG_HOME, as the check with both set
    // shows further down.
    qunsetenv("NOMI_REGISTRY_DIR");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    EXPECT_EQ(KeyStore::defaultFolder(), dir_.path() + QStringLiteral("/nomi-registry"));
    qputenv("NOMI_REGISTRY_DIR", "/somewhere/else");
    EXPECT_EQ(KeyStore().folder(), QStringLiteral("/somewhere/else"));
    // The folder set in the program wins over both variables.
    KeyStore::setDefaultFolder(folder());
    EXPECT_EQ(KeyStore().folder(), folder());
    ASSERT_TRUE(KeyStore().writeDword(kUser, QStringLiteral("Software\\A"), QStringLiteral("v"), 1));
    // Read through a store given the folder explicitly, which proves that the default one really
    // wrote there.
    EXPECT_EQ(store().readDword(kUser, QStringLiteral("Software\\A"), QStringLiteral("v")), 1u);
    // An empty folder withdraws the setting. It outlives any single KeyStore, so without this
    // later default stores in this process would still use this test's folder.
    KeyStore::setDefaultFolder({});
    EXPECT_EQ(KeyStore().folder(), QStringLiteral("/somewhere/else"));
    qputenv("NOMI_REGISTRY_DIR", oldDir);
    qputenv("XDG_CONFIG_HOME", oldXdg);
}

TEST_F(KeyStoreTest, ProfileHelpersWorkUnderTheApplicationKey) {
    Profile profile(QStringLiteral("Corvanne"), QStringLiteral("Nomi"), store());
    EXPECT_EQ(profile.sectionKey(QStringLiteral("NetBarInfo\\LastTran")),
              QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo\\LastTran"));

    EXPECT_EQ(profile.getProfileInt(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastRefNo"), 0), 0);
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastTranTime")), QString());
    ASSERT_TRUE(profile.writeProfileInt(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastRefNo"), -3));
    ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastTranTime"),
                                           QStringLiteral("20240101120000")));
    ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LastOperator"), qs(u"张三")));
    EXPECT_EQ(profile.getProfileInt(QStringLiteral("netbarinfo\\lasttran"), QStringLiteral("lastrefno"), 0), -3);
    // A negative int is stored as its 32-bit two's complement: 2^32 - 3 = 4294967293 = 0xFFFFFFFD.
    EXPECT_EQ(store().readDword(kUser, QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo\\LastTran"),
                                QStringLiteral("LastRefNo")),
              0xFFFFFFFDu);
    // A text is not an int and an int is not a text: both read as the default.
    EXPECT_EQ(profile.getProfileInt(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastTranTime"), 5), 5);
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo\\LastTran"), QStringLiteral("LastRefNo"),
                                       QStringLiteral("d")),
              QStringLiteral("d"));

    // Entry nullopt deletes the section key; value nullopt deletes the entry.
    ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo\\LastTran"), std::nullopt, std::nullopt));
    EXPECT_FALSE(store().keyExists(kUser, profile.sectionKey(QStringLiteral("NetBarInfo\\LastTran"))));
    ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LastOperator"), std::nullopt));
    EXPECT_EQ(profile.getProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LastOperator"), QStringLiteral("d")),
              QStringLiteral("d"));
    // Removing the last entry leaves the section key itself in place.
    EXPECT_TRUE(store().keyExists(kUser, profile.sectionKey(QStringLiteral("NetBarInfo"))));
    // An empty section would address the application key itself.
    EXPECT_FALSE(profile.writeProfileString(QString(), std::nullopt, std::nullopt));
    EXPECT_TRUE(store().keyExists(kUser, profile.applicationKey()));
}

TEST_F(KeyStoreTest, UpdateProfileIntReadsModifiesAndWrites) {
    // The request serial number: 1 .. 999999, then 1 again.
    const auto nextSerial = [](int current) { return (static_cast<unsigned>(current) >= 999999u ? 0 : current) + 1; };
    Profile profile(QStringLiteral("Corvanne"), QStringLiteral("Nomi"), store());
    // The unsigned comparison catches both ends: 999998 gives 999999, 999999 starts over at 1, and
    // -5 becomes 4294967291, which is above the limit and also gives 1. Without a stored value the
    // default 0 leads to 1.
    const struct {
        std::optional<int> stored;
        int expected;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {41, 42}, {999998, 999999}, {999999, 1}, {1000000, 1}, {-5, 1}};
    for (const auto& c : cases) {
        if (c.stored)
            ASSERT_TRUE(profile.writeProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), *c.stored));
        else
            ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), std::nullopt));
        EXPECT_EQ(profile.updateProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), 0, nextSerial),
                  c.expected);
        // The default of -1 is no expected result, so an entry that was never written cannot pass.
        EXPECT_EQ(profile.getProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), -1), c.expected);
    }
    // A text value is replaced by the DWORD computed from the default.
    ASSERT_TRUE(profile.writeProfileString(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), QStringLiteral("9")));
    // The text "9" is not converted to a number, which would have given 10.
    EXPECT_EQ(profile.updateProfileInt(QStringLiteral("NetBarInfo"), QStringLiteral("LocalSerialNo"), 0, nextSerial), 1);
}

TEST_F(KeyStoreTest, FailuresAreReported) {
    // The store folder cannot be made below a plain file.
    QFile blocker(dir_.filePath(QStringLiteral("file")));
    // Opening for writing creates the file; a path through it cannot become a folder, whatever
    // rights the user has.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KeyStore s(dir_.filePath(QStringLiteral("file/registry")));
    QString error;
    EXPECT_FALSE(s.writeString(kUser, QStringLiteral("Software\\A"), QStringLiteral("v"), QStringLiteral("x"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(s.incrementDword(kUser, QStringLiteral("Software\\A"), QStringLiteral("n")), std::nullopt);
    // Reading from a store that cannot exist is no error, just a missing value.
    EXPECT_EQ(s.readString(kUser, QStringLiteral("Software\\A"), QStringLiteral("v")), std::nullopt);
}

// Two other processes and two threads of this one draw from the same
// counter: every number from 1 to the total comes out exactly once.
TEST_F(KeyStoreTest, CounterSharedBetweenProcessesAndThreadsLosesNothing) {
    constexpr int kPerWorker = 150;
    const QString key = QStringLiteral("Software\\Corvanne\\Nomi\\NetBarInfo");
    const QString name = QStringLiteral("LocalSerialNo");
    ASSERT_TRUE(store().createKey(kUser, key));  // the folder exists before the race

    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        // The helper gets the same folder and draws 150 numbers, printing one per line.
        p->start(QStringLiteral(KEYSTORE_COUNTER_HELPER), {folder(), QString::number(kPerWorker)});
        ASSERT_TRUE(p->waitForStarted());
        helpers.push_back(std::move(p));
    }
    // One list per thread, sized beforehand, so the threads never touch the same vector and need
    // no lock.
    std::vector<std::vector<std::uint32_t>> drawn(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop changes it while the thread runs. Each
        // thread opens its own store, so the two do not share an object that could keep them
        // apart. A failed draw adds nothing and shows up in the count later.
        threads.emplace_back([&, t] {
            KeyStore s = store();
            for (int i = 0; i < kPerWorker; ++i)
                if (const auto v = s.incrementDword(kUser, key, name))
                    drawn[t].push_back(*v);
        });
    }
    // The lists may only be read once both threads have ended.
    for (auto& th : threads)
        th.join();

    std::vector<std::uint32_t> all;
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    for (auto& p : helpers) {
        // Allows two minutes, as the helpers may still be drawing after the threads are done.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        // The output ends in a newline, so the split leaves an empty last piece, which is skipped.
        const QList<QByteArray> lines = p->readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines)
            if (!line.isEmpty())
                all.push_back(line.toUInt());
    }
    const std::uint32_t total = 4 * kPerWorker;
    // 4 * 150 = 600 numbers. Checked before the loop, which indexes up to that total.
    ASSERT_EQ(all.size(), total);
    // Once sorted, the numbers must read 1, 2, 3 and so on. If 5 had been drawn twice, the entry
    // at index 5 would be 5 instead of 6.
    std::sort(all.begin(), all.end());
    for (std::uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(all[i], i + 1);
    // The counter began without a value and its first draw gave 1, so it ends at the number of
    // draws.
    EXPECT_EQ(store().readDword(kUser, key, name), total);
}

} // namespace
