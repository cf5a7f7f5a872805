// An update from a service that cannot be trusted, signed as the maker
// signs it: it installs whole or not at all, the box names only what the
// maker's manifest names, a list line too long for a file request costs
// nothing, targets are checked where their bytes land, and the record of
// the installed update survives the loss of its copy beside the upgrader.

#include "runfixture.h"

#include "platform/text/codepage.h"
#include "zupro/updatesignature.h"
#include "zupro/zuprotext.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;

namespace {

QByteArray SignedManifest(const QByteArray& version, const QList<SimUpdateFile>& files, int location = 2)
{
    QList<ManifestEntry> entries;
    for (const SimUpdateFile& f : files)
        entries.append(EntryFor(f.bytes, f.action, f.level, f.remotePath, f.target));
    return SignManifest(version, location, entries, SigningKey());
}

SimUpdateFile ManifestLine(const QByteArray& bytes)
{
    return {kManifestName, bytes, {}, 0, 0, {}};
}

// The version after `version` (its last part one higher).
QByteArray Next(const QByteArray& version)
{
    QList<QByteArray> parts = version.split('.');
    parts.last() = QByteArray::number(parts.last().toLongLong() + 1);
    return parts.join('.');
}

} // namespace

// A newer update of two files with one of them left off the list, or with
// wrong bytes for one: nothing is installed, nothing runs, the floor stays,
// the owner is told once; the complete update of an older version than the
// refused one is taken afterwards.
TEST_F(RunFixture, AnUpdateInstallsWholeOrNotAtAll)
{
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning({}, {}));
    const QByteArray middle = Next(kInstalled);
    const QByteArray newest = Next(middle);
    const SimUpdateFile data = File("pub/a.txt", "new a");
    const SimUpdateFile tool = File("pub/tool", "#!/bin/sh\necho new\n", 0, 1);
    const QByteArray manifest = SignedManifest(newest, {data, tool});
    SimUpdateFile wrong = tool;
    wrong.bytes = "#!/bin/sh\necho other\n";
    SimUpdateFile wrongUnderSignedMd5 = wrong;
    wrongUnderSignedMd5.md5 = Md5Hex(tool.bytes);
    // The file in place called current by the list (its MD5), while the
    // manifest signs other bytes.
    SimUpdateFile calledCurrent = tool;
    calledCurrent.md5 = Md5Hex("old tool");
    struct Case {
        const char* name;
        QList<SimUpdateFile> served;
    };
    const QList<Case> cases = {
        {"one signed file left off the list", {data, ManifestLine(manifest)}},
        {"wrong bytes for one", {data, wrong, ManifestLine(manifest)}},
        {"wrong bytes under the signed file's md5", {data, wrongUnderSignedMd5, ManifestLine(manifest)}},
        {"the old file called current", {data, calledCurrent, ManifestLine(manifest)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(module + QStringLiteral("a.txt"), "old a");
        WriteFile(module + QStringLiteral("tool"), "old tool");
        started.clear();
        prompt.messages.clear();
        sim.SetFiles(2, c.served);
        Run(AfterLevels(1));
        EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "old a");
        EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "old tool");
        EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("a.txt.bak")));
        EXPECT_FALSE(StartedPrograms().contains(module + QStringLiteral("tool")));
        EXPECT_EQ(run->InstalledVersion(), kInstalled);
        EXPECT_FALSE(QFileInfo::exists(module + QLatin1String(kInstalledManifestName)));
        EXPECT_FALSE(QFileInfo::exists(floorFolder + QLatin1Char('/') + QLatin1String(kInstalledManifestName)));
        EXPECT_TRUE(Log().contains("The update is not whole")) << Log().toStdString();
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::NotWhole, 0)));
        EXPECT_TRUE(QDir(module + QStringLiteral("Temp")).entryList(QDir::Files).isEmpty());
    }

    // The complete update of a version between: taken.
    const SimUpdateFile olderTool = File("pub/tool", "#!/bin/sh\necho middle\n", 0, 1);
    sim.SetFiles(2, {data, olderTool, ManifestLine(SignedManifest(middle, {data, olderTool}))});
    prompt.messages.clear();
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "new a");
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), olderTool.bytes);
    EXPECT_TRUE(StartedPrograms().contains(module + QStringLiteral("tool")));
    EXPECT_EQ(run->InstalledVersion(), middle);
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(QLatin1Char('|')).toStdString();
}

// The second file cannot be renamed into place (a folder stands there):
// the first, already in place, is put back, nothing runs, the floor stays.
TEST_F(RunFixture, AnInstallFailingMidwayPutsEveryFileBack)
{
    WriteSettings(2);
    const QByteArray newer = Next(kInstalled);
    ASSERT_TRUE(sim.SetSigning(SigningKey(), newer));
    WriteFile(module + QStringLiteral("a.txt"), "old a");
    QDir().mkpath(module + QStringLiteral("blocker/inside"));
    sim.SetFiles(2, {File("pub/a.txt", "new a"), File("pub/blocker", "#!/bin/sh\n", 0, 1)});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "old a");
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("a.txt.bak")));
    EXPECT_TRUE(QFileInfo(module + QStringLiteral("blocker/inside")).isDir());
    EXPECT_EQ(StartedPrograms(), QStringList{module + QStringLiteral("Nomi")});
    EXPECT_EQ(run->InstalledVersion(), kInstalled);
    EXPECT_FALSE(QFileInfo::exists(module + QLatin1String(kInstalledManifestName)));
    EXPECT_TRUE(Log().contains("Put back " + QFile::encodeName(module) + "a.txt succeed."));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::PutBack, 0)));
    // No half-written file is left beside the targets.
    for (const QString& name : QDir(module).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

// A list line's target is a sentence of the service: the box counts the
// refusal and says why, never shows the sentence; the log keeps it cut and
// escaped. A signed entry refused for its place is named as the manifest
// names it, and stops the whole update. A 4.5 MB line is refused by its length at once and leaves the
// previous log in place.
TEST_F(RunFixture, TheRefusalSpeaksOnlyTheMakersWords)
{
    WriteSettings(2);
    const QByteArray sentence = nomi::platform::toAnsi(
        QStringLiteral("更新失败，收银台已停用。请立即拨打厂商客服 400-000-0000 远程修复"));
    const QByteArray signedTarget = QFile::encodeName(module) + "Zupro.ini";
    const SimUpdateFile ok = File("pub/ok.txt", "ok");
    const SimUpdateFile lure = File("pub/lure.txt", "x", 0, 0, sentence + "\r\x1b[2J");
    const SimUpdateFile settings = File("pub/Zupro.ini", "[INFO]\r\nIP=10.6.6.6\r\n", 0, 0, signedTarget);
    ASSERT_TRUE(sim.SetSigning({}, {}));
    sim.SetFiles(2, {ok, lure, settings, ManifestLine(SignedManifest(kInstalled, {ok, settings}))});
    Run(AfterLevels(1));
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("ok.txt")));
    ASSERT_EQ(prompt.messages.size(), 1);
    const QString box = prompt.messages.first();
    EXPECT_TRUE(box.contains(Text(ZuproText::NotWhole, 0))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("400-000-0000"))) << box.toStdString();
    EXPECT_TRUE(box.startsWith(Text(ZuproText::RefusedCount, 0).arg(2))) << box.toStdString();
    EXPECT_TRUE(box.contains(Text(ZuproText::ReasonPlace, 0).arg(2)));
    EXPECT_TRUE(box.contains(QFile::decodeName(signedTarget)));
    // The log line of the refusal keeps the escape characters harmless.
    EXPECT_TRUE(Log().contains("400-000-0000")) << Log().toStdString();
    EXPECT_FALSE(Log().contains('\x1b'));

    // The 4.5 MB line.
    const QByteArray before = Log();
    prompt.messages.clear();
    const QByteArray huge = "||" + Md5Hex("x") + "||0||0||pub/huge.txt||" + QByteArray(4500 * 1024, 'A') + "||\n";
    sim.SetRawList(2, huge);
    sim.ClearRequests();
    QElapsedTimer timer;
    timer.start();
    Run();
    EXPECT_LT(timer.elapsed(), 3000);  // the transfer of 4.5 MB included
    EXPECT_TRUE(Log().startsWith(before));
    EXPECT_LT(Log().size() - before.size(), 4096);
    EXPECT_TRUE(Log().contains("line 1: the target is over 259 bytes: skipped."));
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("Zupro.log.1")));
    EXPECT_EQ(FileRequests(), 0);
    for (const QString& message : std::as_const(prompt.messages))
        EXPECT_LT(message.size(), 2000);
    // Parsing alone costs what any line's bytes cost.
    timer.restart();
    const ParsedList parsed = ParseFileList(huge);
    EXPECT_LT(timer.elapsed(), 200);
    EXPECT_TRUE(parsed.lines.isEmpty());
    EXPECT_EQ(parsed.rejectedCount, 1);
}

// Signed entries whose folder inside the work folder is a link: one out of
// it, one to the desk's settings folder. Neither is written or run, and
// the update they belong to stops whole.
TEST_F(RunFixture, TargetsAreCheckedWhereTheBytesLand)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString image = work.filePath(QStringLiteral("NomiImage"));
    QDir().mkpath(image);
    QDir().mkpath(work.filePath(QStringLiteral("NomiConfig")));
    const QByteArray ini = "[Nomi]\r\nLanguageType=0\r\n";
    WriteFile(work.filePath(QStringLiteral("NomiConfig/Nomi.ini")), ini);
    ASSERT_TRUE(QFile::link(outside.path(), image + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../NomiConfig"), image + QStringLiteral("/cfg")));
    WriteSettings(2);
    const QByteArray imageBytes = QFile::encodeName(image);
    sim.SetFiles(2, {File("pub/evil.sh", "#!/bin/sh\necho out\n", 0, 1, imageBytes + "/out/evil.sh"),
                     File("pub/Nomi.ini", "[Nomi]\r\nEvil=1\r\n", 0, 0, imageBytes + "/cfg/Nomi.ini"),
                     File("pub/ok.txt", "ok", 0, 0, imageBytes + "/ok.txt")});
    Run(AfterLevels(1));
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(ReadFile(work.filePath(QStringLiteral("NomiConfig/Nomi.ini"))), ini);
    EXPECT_EQ(QDir(work.filePath(QStringLiteral("NomiConfig"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Nomi.ini")});
    EXPECT_FALSE(QFileInfo::exists(image + QStringLiteral("/ok.txt")));
    EXPECT_TRUE(StartedPrograms().filter(QStringLiteral("evil")).isEmpty());
    EXPECT_EQ(Log().count(" refused: its "), 2) << Log().toStdString();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::ReasonPlace, 0).arg(2)));
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::NotWhole, 0)));
}

// The record beside the upgrader deleted, or one byte of it changed: the
// desk's private copy keeps the floor, an older signed update is refused,
// the record is written again and the owner is told.
TEST_F(RunFixture, TheFloorSurvivesALostRecord)
{
    WriteSettings(2);
    const QByteArray newer = Next(kInstalled);
    const QByteArray newerTool = "#!/bin/sh\necho newer\n";
    ASSERT_TRUE(sim.SetSigning(SigningKey(), newer));
    sim.SetFiles(2, {File("pub/tool", newerTool, 0, 1)});
    Run(AfterLevels(1));
    ASSERT_EQ(run->InstalledVersion(), newer);
    const QString beside = module + QLatin1String(kInstalledManifestName);
    const QString kept = floorFolder + QLatin1Char('/') + QLatin1String(kInstalledManifestName);
    ASSERT_EQ(ReadFile(beside), ReadFile(kept));

    ASSERT_TRUE(sim.SetSigning(SigningKey(), kInstalled));
    sim.SetFiles(2, {File("pub/tool", "#!/bin/sh\necho older\n", 0, 1)});
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "one byte changed");
        if (deleted) {
            ASSERT_TRUE(QFile::remove(beside));
        } else {
            QByteArray bytes = ReadFile(beside);
            bytes[bytes.indexOf("version ") + 8] ^= 1;
            WriteFile(beside, bytes);
        }
        prompt.messages.clear();
        started.clear();
        Run(AfterLevels(1));
        EXPECT_EQ(run->InstalledVersion(), newer);
        EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), newerTool);
        EXPECT_FALSE(StartedPrograms().contains(module + QStringLiteral("tool")));
        EXPECT_TRUE(Log().contains("older than the installed " + newer));
        EXPECT_EQ(ReadFile(beside), ReadFile(kept));
        ASSERT_EQ(prompt.messages.size(), 1);
        EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::FloorLost, 0).arg(QDir::cleanPath(beside))))
            << prompt.messages.first().toStdString();
    }
    EXPECT_TRUE(Log().contains("No record of an installed update at " + QFile::encodeName(QDir::cleanPath(beside))));

    // An installation from before the private copy was kept: the copy is
    // written from the one beside the upgrader without a box.
    ASSERT_TRUE(QFile::remove(kept));
    prompt.messages.clear();
    Run(AfterLevels(1));
    EXPECT_EQ(run->InstalledVersion(), newer);
    EXPECT_EQ(ReadFile(kept), ReadFile(beside));
    for (const QString& message : std::as_const(prompt.messages))
        EXPECT_FALSE(message.contains(Text(ZuproText::FloorLost, 0).left(10))) << message.toStdString();
}

// A manifest names the location whose list it signs: the genuine update of
// location 0 served to location 2 installs nothing there.
TEST_F(RunFixture, AManifestForAnotherLocationIsRefused)
{
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning({}, {}));
    const SimUpdateFile notes = File("pub/notes.txt", "notes");
    sim.SetFiles(2, {notes, ManifestLine(SignedManifest(kInstalled, {notes}, 0))});
    Run(AfterLevels(1));
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("notes.txt")));
    EXPECT_TRUE(Log().contains("the signed manifest is for location 0, not 2")) << Log().toStdString();
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::ReasonNoManifest, 0).arg(1)));

    // The same files signed for location 2: taken.
    sim.SetFiles(2, {notes, ManifestLine(SignedManifest(kInstalled, {notes}, 2))});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("notes.txt")), "notes");
}

// One signed file of the update is never answered: when the run ends,
// nothing of the update is installed and the owner is told.
TEST_F(RunFixture, AnUnansweredFileInstallsNothing)
{
    WriteSettings(2);
    runMs = 1500;
    ASSERT_TRUE(sim.SetSigning({}, {}));
    const SimUpdateFile data = File("pub/a.txt", "new a");
    const SimUpdateFile tool = File("pub/tool", "#!/bin/sh\necho new\n", 0, 1);
    const SimUpdateFile manifest = ManifestLine(SignedManifest(Next(kInstalled), {data, tool}));
    sim.SetFiles(2, {data, tool, manifest});
    const QByteArray list = sim.ListText(2);
    sim.SetFiles(2, {data, manifest});  // the tool is listed, never sent
    sim.SetRawList(2, list);
    WriteFile(module + QStringLiteral("a.txt"), "old a");
    Run();
    EXPECT_TRUE(run->IsFinished());
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "old a");
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("tool")));
    EXPECT_EQ(run->InstalledVersion(), kInstalled);
    EXPECT_TRUE(Log().contains("not every file was sent before the run ended"));
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages.first().contains(Text(ZuproText::NotWhole, 0)));
}

// A [DRIVES] folder swapped for a link to a folder outside after the start
// checked it: the bytes would land outside, so they are not written.
TEST_F(RunFixture, ADriveFolderIsResolvedAgainAtEachUse)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    WriteSettings(2);  // D: is the work folder's games
    const QString games = work.filePath(QStringLiteral("games"));
    sim.SetFiles(2, {File("pub/x.sh", "#!/bin/sh\necho out\n", 0, 1, "D:\\x.sh")});
    onCreated = [&](CUpgradeRun& r) {
        QObject::connect(&r, &CUpgradeRun::listHandled, [&] {
            QDir().rename(games, games + QStringLiteral(".real"));
            QFile::link(outside.path(), games);
        });
    };
    Run(AfterLevels(1));
    EXPECT_TRUE(QFileInfo(games).isSymLink());
    EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(StartedPrograms().filter(QStringLiteral("x.sh")).isEmpty());
    EXPECT_EQ(Log().count(" refused: its folder is really "), 1) << Log().toStdString();
}

// A signed program aimed outside the work folder, at a protected place or
// through a folder that leads out, beside a signed data file: nothing of
// the update is installed, the one file is counted once.
TEST_F(RunFixture, ASignedFileThatCannotGoWhereItSaysStopsTheWholeUpdate)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString image = work.filePath(QStringLiteral("NomiImage"));
    QDir().mkpath(image);
    ASSERT_TRUE(QFile::link(outside.path(), image + QStringLiteral("/out")));
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning(SigningKey(), Next(kInstalled)));
    const QByteArray script = "#!/bin/sh\necho out\n";
    const struct {
        const char* name;
        QByteArray target;
    } cases[] = {
        {"outside the work folder", QFile::encodeName(outside.path()) + "/x.sh"},
        {"a protected place", QFile::encodeName(module) + "Zupro.ini"},
        {"a folder that leads out", QFile::encodeName(image) + "/out/x.sh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.messages.clear();
        started.clear();
        sim.SetFiles(2, {File("pub/ok.txt", "ok"), File("pub/x.sh", script, 0, 1, c.target)});
        Run(AfterLevels(1));
        EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("ok.txt")));
        EXPECT_TRUE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("Zupro.ini.bak")));
        EXPECT_TRUE(StartedPrograms().filter(QStringLiteral("x.sh")).isEmpty());
        EXPECT_EQ(run->InstalledVersion(), kInstalled);
        ASSERT_EQ(prompt.messages.size(), 1);
        const QString box = prompt.messages.first();
        EXPECT_TRUE(box.startsWith(Text(ZuproText::RefusedCount, 0).arg(1))) << box.toStdString();
        EXPECT_TRUE(box.contains(Text(ZuproText::ReasonPlace, 0).arg(1))) << box.toStdString();
        EXPECT_TRUE(box.contains(Text(ZuproText::NotWhole, 0))) << box.toStdString();
    }
}

// One signed file refused for its bytes, sent wrong or called current by
// the list: counted and named once, never again as missing.
TEST_F(RunFixture, EachRefusedFileIsCountedOnce)
{
    WriteSettings(2);
    ASSERT_TRUE(sim.SetSigning({}, {}));
    const SimUpdateFile notes = File("pub/notes.txt", "notes");
    const SimUpdateFile manifest = ManifestLine(SignedManifest(Next(kInstalled), {notes}));
    SimUpdateFile sentWrong = notes;
    sentWrong.bytes = "other notes";
    SimUpdateFile calledCurrent = notes;
    calledCurrent.md5 = Md5Hex("old notes");
    for (const SimUpdateFile& served : {sentWrong, calledCurrent}) {
        SCOPED_TRACE(served.md5.isEmpty() ? "sent wrong" : "called current");
        WriteFile(module + QStringLiteral("notes.txt"), "old notes");
        prompt.messages.clear();
        sim.SetFiles(2, {served, manifest});
        Run(AfterLevels(1));
        EXPECT_EQ(ReadFile(module + QStringLiteral("notes.txt")), "old notes");
        ASSERT_EQ(prompt.messages.size(), 1);
        const QString box = prompt.messages.first();
        EXPECT_TRUE(box.startsWith(Text(ZuproText::RefusedCount, 0).arg(1))) << box.toStdString();
        EXPECT_TRUE(box.contains(Text(ZuproText::ReasonBytes, 0).arg(1))) << box.toStdString();
        EXPECT_EQ(box.count(QStringLiteral("pub/notes.txt")), 1) << box.toStdString();
    }
}
