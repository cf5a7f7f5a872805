// What the upgrader writes and runs from an update service it cannot trust:
// with a key built in, exactly what the maker's signed manifest names (its
// remote path, target, action and level, with the bytes' hash and size),
// never the upgrader's own files or the programs' settings, and nothing of
// a list that is too long; without a key, data files only.

#include "runfixture.h"

#include "zupro/updatesignature.h"
#include "zupro/zuprotext.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

namespace {

const QByteArray kScript("#!/bin/sh\necho updated\n");

QByteArray ManifestOf(const QByteArray& key, const QByteArray& version, const QList<SimUpdateFile>& files)
{
    QList<ManifestEntry> entries;
    for (const SimUpdateFile& f : files)
        entries.append(EntryFor(f.bytes, f.action, f.level, f.remotePath, f.target));
    return SignManifest(version, 2, entries, key);
}

SimUpdateFile ManifestFile(const QByteArray& bytes)
{
    return {kManifestName, bytes, {}, 0, 0, {}};
}

// Every file under a folder with a digest of its bytes, by relative path,
// leaving out what the upgrader keeps for itself (its Temp folder, its log
// and its record of the installed update) and the test's service table.
QMap<QString, QByteArray> Snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (relative.startsWith(QLatin1String("NomiBin/Temp/")) || relative.startsWith(QLatin1String("registry/")) ||
            relative.startsWith(QLatin1String("NomiBin/Zupro.log")) || relative == QLatin1String("NomiBin/Zupro.manifest"))
            continue;
        QFile f(path);
        files.insert(relative, f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5)
                                                           : QByteArray("?"));
    }
    return files;
}

// The relative paths whose bytes changed, appeared or went.
QStringList Changed(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QSet<QString> paths;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        paths.insert(it.key());
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        paths.insert(it.key());
    QStringList changed;
    for (const QString& p : paths)
        if (before.value(p) != after.value(p))
            changed.append(p);
    changed.sort();
    return changed;
}

} // namespace

// A hostile service against an upgrader with the build's key: each case
// writes nothing and runs nothing but what the maker's manifest names, in
// the place it names, within seconds, and every refusal is logged and told.
TEST_F(RunFixture, HostileServiceReachesNothingTheManifestDoesNotName)
{
    QTemporaryDir home;  // a home folder outside the work folder
    ASSERT_TRUE(home.isValid());
    const QByteArray homePath = QFile::encodeName(home.path());
    QByteArray elf("\x7f" "ELF\x02\x01\x01", 7);
    elf += QByteArray(64, '\0');
    const QByteArray key = SigningKey();
    const QByteArray other = NewSigningKey();
    const QByteArray nomiBin = QFile::encodeName(module);

    struct Case {
        const char* name;
        QList<SimUpdateFile> listed;  // the list's lines (before the manifest)
        QByteArray manifest;          // served as NomiUpdate.manifest; empty: none
        QList<QByteArray> written;    // relative to the work folder
        QList<QByteArray> ran;        // relative to the work folder
        QByteArray drives;            // a [DRIVES] section planted in Zupro.ini
        QByteArray plantedVersion;    // an unsigned Zupro.version planted first
    };
    const SimUpdateFile tool = File("pub/tool", kScript, 0, 1);
    const SimUpdateFile notes = File("pub/notes.txt", "notes");
    const QList<Case> cases = {
        {"signed program and data", {tool, notes}, ManifestOf(key, kInstalled, {tool, notes}),
         {"NomiBin/notes.txt", "NomiBin/tool"}, {"NomiBin/tool"}},
        {"no manifest at all", {tool, notes}, {}, {}, {}},
        {"an unsigned data file beside a signed program", {tool, notes}, ManifestOf(key, kInstalled, {tool}),
         {"NomiBin/tool"}, {"NomiBin/tool"}},
        {"signed with another key", {tool, notes}, ManifestOf(other, kInstalled, {tool, notes}), {}, {}},
        {"signed bytes other than those served", {tool}, ManifestOf(key, kInstalled, {File("pub/tool", "genuine", 0, 1)}),
         {}, {}},
        {"an ELF program, unsigned", {File("pub/helper", elf)}, ManifestOf(key, kInstalled, {notes}), {}, {}},
        {"the signed file listed with another target",
         {File("pub/tool", kScript, 0, 1, nomiBin + "Nomi"), File("pub/tool", kScript, 0, 1, nomiBin + "libNomiPlatform.so")},
         ManifestOf(key, kInstalled, {tool}), {}, {}},
        {"the signed file under another name", {File("pub/Nomi", kScript, 0, 1)}, ManifestOf(key, kInstalled, {tool}),
         {}, {}},
        {"the signed data file listed to run", {File("pub/notes.txt", "notes", 0, 1)},
         ManifestOf(key, kInstalled, {notes}), {}, {}},
        {"the signed file at another level", {File("pub/tool", kScript, 1, 1)}, ManifestOf(key, kInstalled, {tool}),
         {}, {}},
        {"the upgrader's own files and qt.conf, unsigned",
         {File("pub/Zupro.ini", "[INFO]\r\nIP=10.6.6.6\r\n[DRIVES]\r\nR=/\r\n"), File("pub/Zupro.version", "0"),
          File("pub/qt.conf", "[Paths]\r\nPlugins=/nowhere\r\n"), File("pub/Zupro", elf)},
         ManifestOf(key, kInstalled, {notes}), {}, {}},
        {"the upgrader's own files and qt.conf, signed",
         {File("pub/Zupro.ini", "[INFO]\r\nIP=10.6.6.6\r\n"), File("pub/qt.conf", "[Paths]\r\n"),
          File("pub/Scandock.ini", "[SCAN_LOAD]\r\n")},
         ManifestOf(key, kInstalled,
                    {File("pub/Zupro.ini", "[INFO]\r\nIP=10.6.6.6\r\n"), File("pub/qt.conf", "[Paths]\r\n"),
                     File("pub/Scandock.ini", "[SCAN_LOAD]\r\n")}),
         {}, {}},
        {"drives mapped to the root and the home folder",
         {File("pub/.bashrc", kScript, 0, 0, "H:\\.bashrc"), File("pub/evil", kScript, 0, 1, "R:\\etc\\cron.d\\evil")},
         ManifestOf(key, kInstalled,
                    {File("pub/.bashrc", kScript, 0, 0, "H:\\.bashrc"), File("pub/evil", kScript, 0, 1, "R:\\etc\\cron.d\\evil")}),
         {}, {}, "R=/\r\nH=" + homePath + "\r\n"},
        {"an unsigned version record, then a signed older update", {tool}, ManifestOf(key, "1.0", {tool}), {}, {}, {},
         "0"},
        {"an unsigned version record far ahead, then the genuine update", {tool}, ManifestOf(key, kInstalled, {tool}),
         {"NomiBin/tool"}, {"NomiBin/tool"}, {}, "999999999"},
        {"a manifest of the first form", {tool},
         "NOMI-UPDATE-MANIFEST 1\nversion 3.0.0.1\nfile " + Sha256Hex(kScript) + " pub/tool\nsignature AAAA\n", {}, {}},
    };
    ASSERT_TRUE(sim.SetSigning({}, {}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh work folder state: the settings, and nothing the cases before left.
        for (const QString& name : QDir(module).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(module + name);
        WriteFile(module + QStringLiteral("Zupro.ini"), "[INFO]\r\nIP=127.0.0.1\r\nLOCATION=2\r\n[DRIVES]\r\n" +
                                                            (c.drives.isEmpty() ? QByteArray("D=") + QFile::encodeName(work.filePath(QStringLiteral("games"))) + "\r\n" : c.drives));
        if (!c.plantedVersion.isEmpty())
            WriteFile(module + QStringLiteral("Zupro.version"), c.plantedVersion + "\n");
        started.clear();
        prompt.messages.clear();
        QList<SimUpdateFile> served = c.listed;
        if (!c.manifest.isEmpty())
            served.append(ManifestFile(c.manifest));
        sim.SetFiles(2, served);
        const auto before = Snapshot(work.path());
        const auto homeBefore = Snapshot(home.path());

        QElapsedTimer timer;
        timer.start();
        Run(AfterLevels(1));
        EXPECT_LT(timer.elapsed(), 5000);

        QList<QByteArray> written;
        for (const QString& path : Changed(before, Snapshot(work.path())))
            written.append(QFile::encodeName(path));
        EXPECT_EQ(written, c.written);
        EXPECT_TRUE(Changed(homeBefore, Snapshot(home.path())).isEmpty());
        QList<QByteArray> ran;
        for (const QString& program : StartedPrograms())
            if (program != module + QStringLiteral("Nomi"))
                ran.append(QFile::encodeName(QDir(work.path()).relativeFilePath(program)));
        EXPECT_EQ(ran, c.ran);
        // Whatever was listed and not taken is logged and told (named only
        // as the signed manifest names it).
        const bool refusedSome = c.written.size() < c.listed.size();
        EXPECT_EQ(Log().contains(" refused: "), refusedSome) << Log().toStdString();
        EXPECT_EQ(prompt.messages.size(), refusedSome ? 1 : 0) << prompt.messages.join(QLatin1Char('|')).toStdString();
        if (!c.drives.isEmpty())
            EXPECT_EQ(Log().count(" refused: outside the work folder") + Log().count(" refused: the root or the home folder"), 2);
        // Nothing refused waits in the Temp folder.
        EXPECT_EQ(QDir(module + QStringLiteral("Temp")).entryList(QDir::Files).size(), c.written.size());
    }
}

// The table above with an upgrader built without a key: data files as they
// come, never a program.
TEST_F(RunFixture, WithoutAKeyOnlyDataFilesAreTaken)
{
    WriteSettings(2);
    updateKey.clear();
    sim.SetFiles(2, {File("pub/tool", kScript, 0, 1), File("pub/notes.txt", "notes"), File("pub/x.so", "lib", 0, 2),
                     File("pub/libNomiPlatform.so", "lib")});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("notes.txt")), "notes");
    for (const char* program : {"tool", "x.so", "libNomiPlatform.so"})
        EXPECT_FALSE(QFileInfo::exists(module + QLatin1String(program))) << program;
    EXPECT_EQ(StartedPrograms(), QStringList{module + QStringLiteral("Nomi")});
    ASSERT_EQ(prompt.messages.size(), 1);
    // Counted and told why; no name the service chose is shown.
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::ReasonProgram, 0).arg(3)));
    EXPECT_FALSE(prompt.messages.first().contains(QStringLiteral("tool")));
}

// The refusal is told in the desk's language: English for an English desk.
TEST_F(RunFixture, RefusalsAreToldInTheDesksLanguage)
{
    WriteSettings(2);
    QDir().mkpath(work.filePath(QStringLiteral("NomiConfig")));
    WriteFile(work.filePath(QStringLiteral("NomiConfig/Nomi.ini")), "[Nomi]\r\nLanguageType=1\r\n");
    language = DeskLanguage(work.path());
    ASSERT_TRUE(sim.SetSigning({}, {}));
    sim.SetFiles(2, {File("pub/tool", kScript, 0, 1)});
    Run(AfterLevels(1));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_EQ(prompt.messages.first(), Text(ZuproText::RefusedCount, 1).arg(1) + QLatin1Char('\n') +
                                           Text(ZuproText::ReasonNoManifest, 1).arg(1));
    EXPECT_TRUE(prompt.messages.first().startsWith(QStringLiteral("Files of the update refused: 1.")));
}

// A signed update sets the version below which none is taken afterwards:
// its verified manifest is kept and verified again at the next start,
// while a version record planted beside the upgrader sets nothing.
TEST_F(RunFixture, NoUpdateOlderThanOneInstalled)
{
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning(SigningKey(), "3.0.1.5"));
    sim.SetFiles(2, {File("pub/tool", "#!/bin/sh\necho 3.0.1.5\n", 0, 1)});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "#!/bin/sh\necho 3.0.1.5\n");
    EXPECT_TRUE(ReadFile(module + QLatin1String(kInstalledManifestName)).contains("version 3.0.1.5\n"));

    ASSERT_TRUE(sim.SetSigning(SigningKey(), "3.0.1.2"));
    sim.SetFiles(2, {File("pub/tool", "#!/bin/sh\necho 3.0.1.2\n", 0, 1)});
    started.clear();
    Run(AfterLevels(1));
    EXPECT_EQ(run->InstalledVersion(), "3.0.1.5");
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "#!/bin/sh\necho 3.0.1.5\n");
    EXPECT_FALSE(StartedPrograms().contains(module + QStringLiteral("tool")));
    EXPECT_TRUE(Log().contains("older than the installed 3.0.1.5"));

    // A kept manifest that is not the maker's is no floor; the second
    // record, in the desk's private folder, still is.
    WriteFile(module + QLatin1String(kInstalledManifestName),
              ManifestOf(NewSigningKey(), "999999999", {File("pub/tool", "x", 0, 1)}));
    started.clear();
    Run(AfterLevels(1));
    EXPECT_TRUE(Log().contains("is not the maker's"));
    EXPECT_EQ(run->InstalledVersion(), "3.0.1.5");
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "#!/bin/sh\necho 3.0.1.5\n");
}

// A list too long for an update is refused whole at once, and a run of
// malformed lists, many times, keeps the log small.
TEST_F(RunFixture, LongAndMalformedListsAreBounded)
{
    WriteSettings(2);
    QByteArray huge;
    for (int i = 0; i < 85000; ++i)
        huge += "||" + Md5Hex(QByteArray::number(i)) + "||0||0||pub/f" + QByteArray::number(i) + "||||\n";
    QElapsedTimer timer;
    timer.start();
    const ParsedList refused = ParseFileList(huge);
    EXPECT_LT(timer.elapsed(), 1000);  // one pass over its bytes, no line compared
    EXPECT_EQ(refused.tooManyLines, 85000);
    EXPECT_TRUE(refused.lines.isEmpty());
    sim.SetRawList(2, huge);
    timer.restart();
    Run();
    EXPECT_LT(timer.elapsed(), 3000);  // the 5 MB list's transfer included
    EXPECT_EQ(FileRequests(), 0);
    EXPECT_TRUE(Log().contains("The list has 85000 lines, over the 4000 an update may have: refused whole."));
    EXPECT_EQ(prompt.messages.size(), 1);

    // 4,000 lines of 1.3 kB, each with a bad md5: 5 MB, twenty times.
    QByteArray malformed;
    for (int i = 0; i < 4000; ++i)
        malformed += "||not-a-digest||0||0||pub/" + QByteArray(1250, 'x') + "||||\n";
    sim.SetRawList(2, malformed);
    log.Close();
    QFile::remove(module + QStringLiteral("Zupro.log"));
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        Run();
        EXPECT_LT(timer.elapsed(), 3000);
    }
    EXPECT_EQ(Log().count("List: 4000 lines skipped in all."), 20);
    EXPECT_LT(Log().size(), 64 * 1024);
}

TEST(ZuproLog, RotatedAtItsBound)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zupro.log"));
    CZuproLog log(nomi::platform::Clock::system(), 10000);
    ASSERT_TRUE(log.Open(path));
    for (int i = 0; i < 1000; ++i)
        log.Write(QStringLiteral("line %1 ").arg(i) + QString(80, QLatin1Char('x')));
    log.Close();
    EXPECT_LT(QFileInfo(path).size(), 10000);
    EXPECT_GE(QFileInfo(path + QStringLiteral(".1")).size(), 10000);
    EXPECT_LT(QFileInfo(path + QStringLiteral(".1")).size(), 10200);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(UpdateManifest, VersionsCompareByNumber)
{
    EXPECT_LT(CompareVersions("3.0.0.9", "3.0.0.10"), 0);
    EXPECT_EQ(CompareVersions("3.0", "3.0.0.0"), 0);
    EXPECT_GT(CompareVersions("4", "3.99.99.99"), 0);
    for (const char* bad : {"", "3..1", "v3", "1.2.3.4.5", "1234567890"})
        EXPECT_FALSE(IsVersion(bad)) << bad;
}

// The manifest says exactly what the list line says, and nothing can be
// signed that the form could not carry.
TEST(UpdateManifest, EntriesNameEveryFieldOfTheListLine)
{
    const QByteArray key = NewSigningKey();
    const QList<ManifestEntry> entries = {EntryFor("abc", 1, 0, "pub/a b", "D:\\Game Files\\"),
                                          EntryFor("", 0, 1, "pub/\xb2\xe2.txt", "")};
    const QByteArray text = SignManifest("3.0.0.2", 2, entries, key);
    const ManifestCheck check = VerifyManifest(text, PublicKeyOf(key));
    ASSERT_TRUE(check.verified) << check.why.toStdString();
    EXPECT_EQ(check.manifest.version, "3.0.0.2");
    EXPECT_EQ(check.manifest.location, 2);
    const ManifestEntry* a = check.manifest.Find("pub/a b", "D:\\Game Files\\", 1, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sha256, Sha256Hex("abc"));
    EXPECT_EQ(a->size, 3);
    EXPECT_NE(check.manifest.Find("pub/\xb2\xe2.txt", "", 0, 1), nullptr);
    EXPECT_EQ(check.manifest.Find("pub/a b", "D:\\Game Files\\", 0, 0), nullptr);
    EXPECT_EQ(check.manifest.Find("pub/a b", "D:\\", 1, 0), nullptr);

    QString error;
    EXPECT_TRUE(SignManifest("3", 2, {EntryFor("x", 0, 0, "pub/a\tb", "")}, key, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // One changed byte of the signed text and it verifies no more.
    QByteArray changed = text;
    changed.replace("D:\\Game Files\\", "D:\\Game Filez\\");
    EXPECT_FALSE(VerifyManifest(changed, PublicKeyOf(key)).verified);
}
