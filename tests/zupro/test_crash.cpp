// An install that a crash cannot leave half done: the upgrader killed at
// each step of an install (the tests' build of the program, killed at a
// named step), then started again; the programs a signed update replaces
// ended before its first rename; a key change that keeps the floor.

#include "runfixture.h"

#include "zupro/installjournal.h"
#include "zupro/processes.h"
#include "zupro/updatesignature.h"
#include "zupro/zuprotext.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

namespace {

QByteArray Next(const QByteArray& version)
{
    QList<QByteArray> parts = version.split('.');
    parts.last() = QByteArray::number(parts.last().toLongLong() + 1);
    return parts.join('.');
}

// What the fixture's folder holds beside the files: the journal and the
// files written beside their places, which nothing may leave behind.
QStringList Leftovers(const QString& module)
{
    QStringList found;
    for (const QString& name : QDir(module).entryList(QDir::Files | QDir::Hidden))
        if (name.endsWith(QStringLiteral(".zupro-new")) || name == QLatin1String(kJournalName))
            found.append(name);
    return found;
}

class ZuproCrash : public RunFixture {
protected:
    void SetUp() override
    {
        RunFixture::SetUp();
        if (BuildSigningKey().isEmpty())
            GTEST_SKIP() << "built with the maker's key or none: the build holds no private key to sign with";
        ASSERT_TRUE(runtime.isValid());
        WriteSettings(2);
    }

    // The tests' upgrader, as the program in the fixture's folder, run
    // against the fixture's service until it is killed at `step`.
    void KillAt(const QString& step)
    {
        const QString bin = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/");
        for (const QString& name : QDir(bin).entryList({QStringLiteral("lib*.so*")}, QDir::Files))
            QFile::copy(bin + name, module + name);
        QFile::remove(module + QStringLiteral("Zupro"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ZUPRO_KILLABLE), module + QStringLiteral("Zupro")));
        QProcess zupro;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOMI_UPDATE_PORT"), QString::number(sim.Port()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("NOMI_OBJECT_SCOPE"), qEnvironmentVariable("NOMI_OBJECT_SCOPE") + QStringLiteral("-crash"));
        env.insert(QStringLiteral("NOMI_REGISTRY_DIR"), floorFolder);
        env.insert(QStringLiteral("NOMI_ZUPRO_KILL_AT"), step);
        zupro.setProcessEnvironment(env);
        zupro.start(module + QStringLiteral("Zupro"));
        ASSERT_TRUE(zupro.waitForStarted());
        ASSERT_TRUE(WaitFor([&] { return zupro.state() == QProcess::NotRunning; }, 60000));
        ASSERT_EQ(zupro.exitStatus(), QProcess::CrashExit) << Log().toStdString();
    }

    QTemporaryDir runtime;
};

} // namespace

// An update of three files (two replace old ones, one is a new program the
// update runs), the upgrader killed at each step; started again with the
// service away, the desk is whole, the floor says which, the leftovers are
// gone, and a box tells when the desk was found mixed. Where the update
// was finished, its program runs and a replayed older genuine update is
// refused.
TEST_F(ZuproCrash, KilledAtEachStepOfAnInstall)
{
    const QByteArray newer = Next(kInstalled);
    const QList<SimUpdateFile> update = {File("pub/a.txt", "new a"), File("pub/b.txt", "new b"),
                                         File("pub/tool", "#!/bin/sh\necho new\n", 0, 1)};
    struct Case {
        const char* step;
        bool finished;  // the desk found new after the restart, else old
        bool mixed;     // the box tells it
        // Before the restart: one staged file removed, or the journal.
        const char* spoil = nullptr;
    };
    const Case cases[] = {
        {"staging", false, false},
        {"staged", false, false},
        {"journaled", true, false},
        {"renamed-1", true, true},
        {"renamed-2", true, true},
        {"installed", true, false},
        {"recorded", true, false},
        {"renamed-1", false, true, ".b.txt.zupro-new"},
        // Without its journal, the next run finds every file of the newer
        // update in place with its signed bytes and records it.
        {"installed", true, false, "Zupro.journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.spoil ? std::string(" spoiled: ") + c.spoil : std::string()));
        QDir(floorFolder).removeRecursively();
        QFile::remove(module + QLatin1String(kInstalledManifestName));
        QFile::remove(module + QStringLiteral("tool"));
        WriteFile(module + QStringLiteral("a.txt"), "old a");
        WriteFile(module + QStringLiteral("b.txt"), "old b");
        ASSERT_TRUE(sim.SetSigning(SigningKey(), newer));
        sim.SetFiles(2, update);
        sim.SetDown(false);
        KillAt(QString::fromLatin1(c.step));
        if (c.spoil)
            ASSERT_TRUE(QFile::remove(module + QLatin1String(c.spoil)));

        prompt.messages.clear();
        started.clear();
        sim.SetDown(!(c.spoil && QByteArray(c.spoil) == kJournalName));
        runMs = 1500;
        Run();
        const QByteArray a = ReadFile(module + QStringLiteral("a.txt"));
        const QByteArray b = ReadFile(module + QStringLiteral("b.txt"));
        EXPECT_EQ(a, c.finished ? "new a" : "old a") << Log().toStdString();
        EXPECT_EQ(b, c.finished ? "new b" : "old b");
        EXPECT_EQ(QFileInfo::exists(module + QStringLiteral("tool")), c.finished);
        EXPECT_EQ(run->InstalledVersion(), c.finished ? newer : QByteArray(kInstalled));
        EXPECT_EQ(Leftovers(module), QStringList{});
        const QString mixedText = Text(c.finished ? ZuproText::InterruptedFinished : ZuproText::InterruptedPutBack, 0);
        EXPECT_EQ(prompt.messages.join(QLatin1Char('\n')).contains(mixedText), c.mixed)
            << prompt.messages.join(QLatin1Char('|')).toStdString();
        if (!c.finished)
            continue;
        if (!c.spoil) {
            EXPECT_TRUE(StartedPrograms().contains(module + QStringLiteral("tool")));
        }

        // The genuine update of the build's version, replayed: refused.
        ASSERT_TRUE(sim.SetSigning(SigningKey(), kInstalled));
        sim.SetFiles(2, {File("pub/a.txt", "old a"), File("pub/b.txt", "old b")});
        sim.SetDown(false);
        Run(AfterLevels(1));
        EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "new a");
        EXPECT_EQ(run->InstalledVersion(), newer);
        EXPECT_TRUE(Log().contains("older than the installed " + newer));
    }
}

// The update carries a new upgrader with a new key and its library; the
// running one is killed just after the new one took its place. The new
// upgrader, which trusts the old key for the record of what was installed
// only, finishes the install; afterwards an older update signed with the
// new key is refused, and a newer one is taken.
TEST_F(ZuproCrash, NewUpgraderWithANewKeyKilledAfterItsOwnRename)
{
    const QByteArray newer = Next(kInstalled);
    ASSERT_TRUE(sim.SetSigning(SigningKey(), newer));
    sim.SetFiles(2, {File("pub/Zupro", "the new upgrader"), File("pub/libZuproHelper.so", "new lib")});
    WriteFile(module + QStringLiteral("libZuproHelper.so"), "old lib");
    KillAt(QStringLiteral("renamed-1"));
    ASSERT_EQ(ReadFile(module + QStringLiteral("Zupro")), "the new upgrader");
    ASSERT_EQ(ReadFile(module + QStringLiteral("libZuproHelper.so")), "old lib");

    const QByteArray newKey = NewSigningKey();
    updateKey = PublicKeyOf(newKey);
    earlierKeys = {PublicKeyOf(SigningKey())};
    sim.SetDown(true);
    runMs = 1500;
    Run();
    EXPECT_EQ(ReadFile(module + QStringLiteral("libZuproHelper.so")), "new lib");
    EXPECT_EQ(run->InstalledVersion(), newer);
    EXPECT_EQ(Leftovers(module), QStringList{});
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::InterruptedFinished, 0)));

    sim.SetDown(false);
    ASSERT_TRUE(sim.SetSigning(newKey, kInstalled));
    sim.SetFiles(2, {File("pub/libZuproHelper.so", "older lib")});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("libZuproHelper.so")), "new lib");
    EXPECT_TRUE(Log().contains("older than the installed " + newer));

    ASSERT_TRUE(sim.SetSigning(newKey, Next(newer)));
    sim.SetFiles(2, {File("pub/libZuproHelper.so", "newest lib")});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("libZuproHelper.so")), "newest lib");
    EXPECT_EQ(run->InstalledVersion(), Next(newer));
}

// A key change: the update signed with the old key is installed, then the
// upgrader with the new key (the old one among its earlier keys) keeps
// the floor; an older update signed with the new key is refused. Without
// the earlier key an interrupted install it cannot verify is put back.
TEST_F(RunFixture, AKeyChangeKeepsTheFloor)
{
    WriteSettings(2);
    const QByteArray newer = Next(Next(kInstalled));
    ASSERT_TRUE(sim.SetSigning(SigningKey(), newer));
    sim.SetFiles(2, {File("pub/Zupro", "the new upgrader"), File("pub/a.txt", "a of the key change")});
    Run(AfterLevels(1));
    ASSERT_EQ(run->InstalledVersion(), newer);

    const QByteArray newKey = NewSigningKey();
    updateKey = PublicKeyOf(newKey);
    earlierKeys = {PublicKeyOf(SigningKey())};
    ASSERT_TRUE(sim.SetSigning(newKey, Next(kInstalled)));
    sim.SetFiles(2, {File("pub/a.txt", "an older a")});
    Run(AfterLevels(1));
    EXPECT_EQ(run->InstalledVersion(), newer);
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "a of the key change");
    EXPECT_TRUE(Log().contains("older than the installed " + newer));

    // An interrupted install of the old key, found by an upgrader that
    // does not know that key: every file goes back, nothing is trusted.
    earlierKeys.clear();
    InstallJournal journal;
    journal.renaming = true;
    journal.manifest = ReadFile(module + QLatin1String(kInstalledManifestName));
    const QString a = module + QStringLiteral("a.txt");
    WriteFile(a + QStringLiteral(".bak"), "old a");
    journal.files.append({a, StagedPathFor(a), true, 0, 0, Sha256Hex("a of the key change"), 19, "pub/a.txt", {}});
    QString error;
    ASSERT_TRUE(WriteDurably(module + QLatin1String(kJournalName), EncodeJournal(journal), &error));
    sim.SetDown(true);
    runMs = 1500;
    Run();
    EXPECT_EQ(ReadFile(a), "old a");
    EXPECT_FALSE(QFileInfo::exists(module + QLatin1String(kJournalName)));
    EXPECT_TRUE(Log().contains("its manifest does not verify"));
}

// The desk runs from a file the update replaces: it is ended before the
// first file is renamed into place, never between two renames.
TEST_F(RunFixture, TheDeskIsEndedBeforeTheFirstRename)
{
    realEnd = true;
    WriteSettings(2);
    const QString desk = module + QStringLiteral("Nomi");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), desk));
    QProcess running;
    running.start(desk, {QStringLiteral("300")});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return ProcessesRunning(desk).size() == 1; }));
    sim.SetFiles(2, {File("pub/a.txt", "new a"), File("pub/Nomi", "#!/bin/sh\necho new desk\n", 0, 0)});
    QStringList runningAt;
    installStep = [&](const QString& step) {
        if (step.startsWith(QStringLiteral("renamed-")) && !ProcessesRunning(desk).empty())
            runningAt.append(step);
    };
    Run(AfterLevels(1));
    EXPECT_TRUE(runningAt.isEmpty()) << runningAt.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ReadFile(desk), "#!/bin/sh\necho new desk\n");
    EXPECT_TRUE(WaitFor([&] { return running.state() == QProcess::NotRunning; }));
}
