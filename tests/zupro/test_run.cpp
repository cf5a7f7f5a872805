// Upgrade runs by location against the simulated update service, in a
// temporary work folder, with the service table of a temporary key store.

#include "runfixture.h"

#include "platform/service/servicecontrol.h"
#include "platform/text/codepage.h"
#include "sim/update/updatesimulator.h"
#include "zupro/filelist.h"
#include "zupro/processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace nomi::zupro;
using namespace nomi::zupro::testing;
using nomi::sim::SimUpdateFile;

TEST_F(RunFixture, AllFilesMatchEndsAtOnce)
{
    for (int location : {0, 2}) {
        SCOPED_TRACE(location);
        started.clear();
        WriteSettings(location);
        WriteFile(module + QStringLiteral("a.txt"), "A");
        WriteFile(module + QStringLiteral("b.dll"), "B");
        sim.SetFiles(location, {File("pub/a.txt", "A"), File("b.dll", "B", 1)});
        Run();
        EXPECT_EQ(Log().count(" is lastest.\r\n"), location == 0 ? 2 : 4);
        // Nothing but the signed manifest, which says whether a newer
        // update is already in place.
        for (const auto& r : sim.Requests())
            if (r.command == 3 || r.command == 5)
                EXPECT_TRUE(r.path.endsWith(kManifestName)) << r.path.toStdString();
        EXPECT_EQ(StartedPrograms(), location == 0 ? QStringList{module + QStringLiteral("PEMO")} : QStringList{});
    }
    // The request commands of each location.
    QList<quint16> lists;
    for (const auto& r : sim.Requests())
        if (r.command % 2 == 0)
            lists.append(r.command);
    EXPECT_EQ(lists, (QList<quint16>{2, 4}));
    // Log lines: time stamp with milliseconds, GBK, CR LF.
    const QByteArray log = Log();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d{3} ip:127.0.0.1\r$"),
                                   QRegularExpression::MultilineOption)
                    .match(QString::fromLatin1(log))
                    .hasMatch());
    EXPECT_TRUE(log.contains("Execute " + QFile::encodeName(module) + "PEMO succeed.\r\n"));
}

TEST_F(RunFixture, SecondGroupOnlyIsRequestedButNotApplied)
{
    WriteSettings(2);
    WriteFile(module + QStringLiteral("b.dll"), "old");
    sim.SetFiles(2, {File("b.dll", "new", 1), File("c.dll", "new", 2)});
    Run();
    EXPECT_EQ(FileRequests(), 3);  // the signed manifest first
    EXPECT_EQ(ReadFile(module + QStringLiteral("b.dll")), "old");
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(RunFixture, GroupsAreReplacedAndNomiStartedAfterEach)
{
    WriteSettings(2);
    WriteFile(module + QStringLiteral("a.txt"), "old a");
    QFile::setPermissions(module + QStringLiteral("a.txt"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sim.SetFiles(2, {File("pub/a.txt", "new a"), File("pub/tool", "#!tool", 0, 1), File("pub/x.so", "lib", 0, 2),
                     File("b.txt", "new b", 1), File("level2.txt", "two", 2), File("PEMO.EXE", "pemo", 0, 1)});
    Run(AfterLevels(2));
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "new a");
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt.bak")), "old a");
    // The old file's mode stays; new files get 0755 to run, else 0644.
    EXPECT_EQ(Mode(module + QStringLiteral("a.txt")), 0700);
    EXPECT_EQ(Mode(module + QStringLiteral("tool")), 0755);
    EXPECT_EQ(Mode(module + QStringLiteral("x.so")), 0644);
    EXPECT_EQ(ReadFile(module + QStringLiteral("b.txt")), "new b");
    // Level 2 is fetched into Temp, never put in place.
    EXPECT_EQ(ReadFile(module + QStringLiteral("Temp/level2.txt")), "two");
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("level2.txt")));
    const QString nomi = module + QStringLiteral("Nomi");
    EXPECT_EQ(StartedPrograms(), (QStringList{nomi, module + QStringLiteral("tool"),
                                              module + QStringLiteral("nomi-regsvr /s ") + module + QStringLiteral("x.so"),
                                              nomi}));
    // The first group's requests went out before the second's, in list order.
    QList<QByteArray> paths;
    for (const auto& r : sim.Requests())
        if (r.command == 5)
            paths.append(r.path);
    EXPECT_EQ(paths, (QList<QByteArray>{"NomiUpdate.manifest", "pub/a.txt", "pub/tool", "pub/x.so", "PEMO.EXE", "b.txt", "level2.txt"}));
}

// Lines the service adds outside the maker's signed update, aimed outside
// the roots, are refused one by one; the signed files install.
TEST_F(RunFixture, TargetsFoldersAndFullPaths)
{
    auto Unsigned = [](SimUpdateFile file) {
        file.sign = false;
        return file;
    };
    WriteSettings(0);
    const QString games = work.filePath(QStringLiteral("games"));
    sim.SetFiles(0, {File("pub/x/game.exe", "game", 0, 0, "D:\\Game\\"), File("pub/y/other", "run", 0, 0, "D:\\run.exe"),
                     File("pub/a/same.txt", "from a", 0, 0, "D:\\"),
                     File("pub/b/same.txt", "from b", 0, 0, "D:\\Game\\"),
                     Unsigned(File("pub/evil", "x", 0, 1, "C:\\Windows\\")),
                     Unsigned(File("pub/evil2", "x", 0, 1, "\\etc\\cron.d\\")),
                     Unsigned(File("pub/evil3", "x", 0, 1, "D:\\..\\..\\etc\\"))});
    QDir().mkpath(games + QStringLiteral("/Game"));
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(games + QStringLiteral("/Game/game.exe")), "game");
    EXPECT_EQ(ReadFile(games + QStringLiteral("/run.exe")), "run");
    // Two files of one name keep apart in Temp.
    EXPECT_EQ(ReadFile(games + QStringLiteral("/same.txt")), "from a");
    EXPECT_EQ(ReadFile(games + QStringLiteral("/Game/same.txt")), "from b");
    // Targets outside the roots are logged, told and never fetched (the
    // signed manifest is the fifth request).
    EXPECT_EQ(FileRequests(), 5);
    EXPECT_EQ(Log().count(" refused: "), 3);
    EXPECT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(QStringList(StartedPrograms()).filter(QStringLiteral("evil")).isEmpty());
}

TEST_F(RunFixture, WrongDigestKeepsTheOldFile)
{
    WriteSettings(2);
    WriteFile(module + QStringLiteral("tool"), "old");
    SimUpdateFile bad = File("tool", "tampered", 0, 1);
    bad.md5 = Md5Hex("genuine");
    sim.SetFiles(2, {bad});
    Run(AfterLevels(1));
    EXPECT_EQ(ReadFile(module + QStringLiteral("tool")), "old");
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("tool.bak")));
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(StartedPrograms(), QStringList{module + QStringLiteral("Nomi")});
    EXPECT_TRUE(Log().contains("does not match its md5"));
    // What was fetched is not kept for the next run.
    EXPECT_FALSE(QFileInfo::exists(module + QStringLiteral("Temp/tool")));
}

TEST_F(RunFixture, LocationTwoEndsTheProgramAtTheExactPath)
{
    realEnd = true;
    WriteSettings(2);
    const QString here = module + QStringLiteral("sleeper");
    QDir().mkpath(work.filePath(QStringLiteral("elsewhere")));
    const QString elsewhere = work.filePath(QStringLiteral("elsewhere/sleeper"));
    for (const QString& path : {here, elsewhere}) {
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), path));
    }
    QProcess a, b;
    a.start(here, {QStringLiteral("300")});
    b.start(elsewhere, {QStringLiteral("300")});
    ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return ProcessesRunning(here).size() == 1; }));
    sim.SetFiles(2, {File("sleeper", "new sleeper")});
    Run(AfterLevels(1));
    EXPECT_TRUE(WaitFor([&] { return a.state() == QProcess::NotRunning; }));
    EXPECT_EQ(b.state(), QProcess::Running);
    EXPECT_EQ(ProcessesRunning(elsewhere).size(), 1u);
    EXPECT_EQ(ReadFile(here), "new sleeper");
    b.kill();
    b.waitForFinished();
}

// The upgrader updates itself when the maker signs it: the new program is
// put in place (the old kept as .bak) and the running one is not ended;
// the next start runs the new one.
TEST_F(RunFixture, SignedUpgraderIsInstalledNotEnded)
{
    WriteSettings(2);
    WriteFile(module + QStringLiteral("Zupro"), "old upgrader");
    sim.SetFiles(2, {File("Zupro", "new upgrader"), File("pub/libZuproHelper.so", "lib")});
    Run(AfterLevels(1));
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_EQ(ReadFile(module + QStringLiteral("Zupro")), "new upgrader");
    EXPECT_EQ(ReadFile(module + QStringLiteral("Zupro.bak")), "old upgrader");
    EXPECT_EQ(ReadFile(module + QStringLiteral("libZuproHelper.so")), "lib");
    EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join(QLatin1Char('|')).toStdString();
}

TEST_F(RunFixture, LocationOneAsksPerItemAndRestartsTheService)
{
    AddService();
    WriteSettings(1);
    prompt.answers = {true, true, true};
    sim.SetFiles(1, {File("l1.dll", "1"), File("l2.dll", "2"), File("pub/l3", "3", 0, 1)});
    Run(AfterLevels(1));
    EXPECT_EQ(prompt.questions.size(), 3);
    EXPECT_EQ(prompt.questions.value(0), QStringLiteral("Lantor 升级|发现新版本的Lantor，是否现在升级？"));
    EXPECT_EQ(ReadFile(work.filePath(QStringLiteral("lantor/l3"))), "3");
    EXPECT_EQ(ServiceValue(QStringLiteral("Calls")), QStringLiteral("stop;start;"));
    EXPECT_EQ(ServiceValue(QStringLiteral("State")), QStringLiteral("Running"));
    EXPECT_TRUE(StartedPrograms().contains(work.filePath(QStringLiteral("lantor/l3"))));
    EXPECT_EQ(sim.Requests().value(0).command, 6);
    // The service's log lines are GBK.
    EXPECT_TRUE(Log().contains(nomi::platform::toAnsi(QStringLiteral("服务停止成功!")) + "\r\n"));
}

TEST_F(RunFixture, LocationOneNoQuitsWithoutRestartingTheService)
{
    AddService();
    WriteSettings(1);
    prompt.answers = {true, false};
    sim.SetFiles(1, {File("l1.dll", "1"), File("l2.dll", "2")});
    Run();
    EXPECT_TRUE(run->IsFinished());
    EXPECT_EQ(prompt.questions.size(), 2);
    EXPECT_EQ(ServiceValue(QStringLiteral("Calls")), QStringLiteral("stop;"));
    EXPECT_EQ(ServiceValue(QStringLiteral("State")), QStringLiteral("Stopped"));
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(RunFixture, SettingsMissingOrEmptyAddress)
{
    Run();
    EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("未找到 Zupro.INI 文件，无法正确读取配置！")});
    EXPECT_TRUE(sim.Requests().isEmpty());

    prompt.messages.clear();
    connectMs = 100;
    WriteSettings(2, QString());
    Run();
    EXPECT_TRUE(prompt.messages.isEmpty());
    EXPECT_TRUE(Log().contains("ip:\r\n"));
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST_F(RunFixture, FaultsOfTheService)
{
    WriteSettings(2);
    WriteFile(module + QStringLiteral("a.txt"), "old");
    sim.SetFiles(2, {File("a.txt", "new")});
    // A file reply shorter than its name is dropped; the old file stays.
    sim.SetShortFileReply(100);
    Run([this](CUpgradeRun&) { return Log().contains("carries no file"); });
    EXPECT_EQ(ReadFile(module + QStringLiteral("a.txt")), "old");
    run.reset();
    log.Close();
    QFile::remove(module + QStringLiteral("Zupro.log"));

    // A list header announcing more than the limit closes the link at once.
    sim.SetShortFileReply(-1);
    sim.SetOversizeHeader(5242870);
    sim.ClearRequests();
    Run([this](CUpgradeRun&) { return Log().count("CClientSocket::OnClose") == 1; });
    EXPECT_EQ(FileRequests(), 0);
    EXPECT_TRUE(run->Items().isEmpty());
}

TEST_F(RunFixture, UnwritableTargetKeepsTheOldFile)
{
    WriteSettings(0);
    const QString games = work.filePath(QStringLiteral("games"));
    WriteFile(games + QStringLiteral("/a.txt"), "old");
    sim.SetFiles(0, {File("a.txt", "new", 0, 1, "D:\\"), File("b.txt", "new", 0, 1, "D:\\missing\\")});
    const bool root = ::geteuid() == 0;
    if (!root)
        QFile::setPermissions(games, QFile::ReadOwner | QFile::ExeOwner);
    Run(AfterLevels(1));
    QFile::setPermissions(games, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadFile(work.filePath(QStringLiteral("games/missing/b.txt"))), "<missing>");
    EXPECT_TRUE(Log().contains("copy to " + QFile::encodeName(games) + "/missing/b.txt failed."));
    if (!root) {
        EXPECT_EQ(ReadFile(games + QStringLiteral("/a.txt")), "old");
        EXPECT_EQ(QDir(games).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
    }
    // Nothing that was not put in place is run.
    EXPECT_EQ(StartedPrograms().filter(QStringLiteral("b.txt")), QStringList{});
}

// One file listed for two places is asked for once and put in both; the
// reply counts once per item, so the group completes only when all came.
TEST_F(RunFixture, OneFileForTwoPlaces)
{
    WriteSettings(2);
    const QString games = work.filePath(QStringLiteral("games"));
    sim.SetFiles(2, {File("pub/x.dat", "x", 0, 0, "D:\\"), File("pub/x.dat", "x", 0, 0), File("pub/y.dat", "y")});
    Run(AfterLevels(1));
    EXPECT_EQ(FileRequests(), 3);  // the manifest, x.dat and y.dat
    EXPECT_EQ(ReadFile(games + QStringLiteral("/x.dat")), "x");
    EXPECT_EQ(ReadFile(module + QStringLiteral("x.dat")), "x");
    EXPECT_EQ(ReadFile(module + QStringLiteral("y.dat")), "y");
}

// A service that takes the request and never answers: the run ends by its
// end timer, and nothing is replaced or started.
TEST_F(RunFixture, SilentServiceEndsByTheRunTimer)
{
    WriteSettings(2);
    sim.SetSilent(true);
    runMs = 1000;
    Run();
    EXPECT_TRUE(run->IsFinished());
    EXPECT_TRUE(Log().contains("iLocation = 2"));
    EXPECT_LE(sim.Requests().size(), 1);
    EXPECT_TRUE(started.isEmpty());
}

// A program that ignores SIGTERM is killed once the grace time is over.
TEST(ZuproProcesses, StubbornProgramIsKilled)
{
    EnsureApp();
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("stubborn"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), program));
    QProcess stubborn;
    stubborn.start(program, {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo ready; read line")});
    ASSERT_TRUE(stubborn.waitForReadyRead(10000));
    EXPECT_EQ(EndProcessesRunning(program, std::chrono::milliseconds(100)), 1);
    EXPECT_TRUE(WaitFor([&] { return stubborn.state() == QProcess::NotRunning; }));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(EndProcessesRunning(program), 0);
}
