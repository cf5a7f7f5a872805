/*
 * Starts real children (sleep, sh) and checks that they are waited for, ended and reaped, with
 * Linux's /proc as a second witness that no zombie is left. The pid from startHiddenProgram() is
 * the key for waitForChild(), terminateChild(), isChildRunning() and childWaitStatus(), whose
 * answer is -1 while the child runs and its raw wait status after it has ended. CQelProcess finds
 * such a child by its program's name instead. Pids that were not started this way are refused,
 * which the tests show with the test process itself, pid 1 and a foreign copy of the same program.
 */
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;
using namespace nomi::platform;

namespace {

constexpr auto kLimit = 10s; // only reached when a test fails

// A zombie keeps its /proc entry until its parent waits for it, so false means that the process
// has ended and was reaped.
bool procExists(pid_t pid)
{
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Polls until the child runs `comm` (its exec has happened).
bool waitForComm(pid_t pid, const QByteArray& comm)
{
    const auto until = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < until) {
        // The kernel ends comm with a line break, hence trimmed(); a process that is gone reads as
        // empty and does not match.
        if (readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == comm)
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(Process, StartRunningAndTerminateByPid)
{
    const pid_t pid = startHiddenProgram(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(isChildRunning(pid));
    EXPECT_EQ(childWaitStatus(pid), -1);

    EXPECT_TRUE(terminateChild(pid, kLimit));
    EXPECT_FALSE(isChildRunning(pid));
    const int status = childWaitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(procExists(pid)); // reaped, no zombie
    EXPECT_TRUE(terminateChild(pid)); // already ended
}

TEST(Process, ChildThatEndsByItselfIsReaped)
{
    const pid_t pid = startHiddenProgram(QStringLiteral("sh"), // found in PATH
                                         {QStringLiteral("-c"), QStringLiteral("exit 3")});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForChild(pid, kLimit));
    EXPECT_FALSE(isChildRunning(pid));
    // The raw status as waitpid() gives it: on Linux "exit 3" arrives as 3 << 8, or 768, so the
    // value must go through WIFEXITED and WEXITSTATUS.
    const int status = childWaitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_FALSE(procExists(pid));
}

// The watcher thread is stopped and joined (the exit does this) while a
// child runs on; the next wait or termination watches again, and a child
// that ended meanwhile is still reaped.
TEST(Process, WatcherStopsJoinsAndWatchesAgain)
{
    const pid_t running = startHiddenProgram(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_GT(running, 0);
    stopChildWatcher();
    stopChildWatcher(); // twice is harmless
    EXPECT_TRUE(isChildRunning(running));

    const pid_t quick = startHiddenProgram(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")});
    ASSERT_GT(quick, 0);
    stopChildWatcher(); // may be before or after it ended
    ASSERT_TRUE(waitForChild(quick, kLimit));
    EXPECT_EQ(WEXITSTATUS(childWaitStatus(quick)), 4);
    EXPECT_FALSE(procExists(quick));

    stopChildWatcher();
    EXPECT_TRUE(terminateChild(running, kLimit));
    EXPECT_FALSE(procExists(running));
}

TEST(Process, HiddenWithArgumentsAndWorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // What the shell itself has on its standard streams, then where it runs
    // and what arguments it got.
    const QString script = QStringLiteral(
        "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); "
        "printf '%s %s %s' \"$i\" \"$o\" \"$e\" > fds.txt; pwd > pwd.txt; "
        "printf '%s|%s' \"$1\" \"$2\" > args.txt");
    // After -c and the script, "sh" becomes $0 and the next two become $1 and $2. Their double
    // space, $HOME and backquotes would come out changed if a shell had parsed them on the way.
    const pid_t pid = startHiddenProgram(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), script, QStringLiteral("sh"), QStringLiteral("会员 a  b"),
         QStringLiteral("$HOME;`x`")},
        dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForChild(pid, kLimit));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("pwd.txt"))).trimmed(),
              QFile::encodeName(QDir(dir.path()).canonicalPath()));
    EXPECT_EQ(QString::fromUtf8(readFile(dir.filePath(QStringLiteral("args.txt")))),
              QStringLiteral("会员 a  b|$HOME;`x`"));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("fds.txt"))),
              QByteArray("/dev/null /dev/null /dev/null"));
}

TEST(Process, StartFailuresAreReported)
{
    QTemporaryDir dir;
    // Written without any execute permission, so starting it fails although its first line names
    // an interpreter.
    const QString plain = dir.filePath(QStringLiteral("not-executable"));
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    EXPECT_EQ(startHiddenProgram(dir.filePath(QStringLiteral("missing"))), -1);
    EXPECT_EQ(startHiddenProgram(plain), -1);
    EXPECT_EQ(startHiddenProgram(QString()), -1);
    // The program itself can be started; it is the missing working directory that makes this call
    // fail.
    EXPECT_EQ(startHiddenProgram(QStringLiteral("/bin/true"), {}, dir.filePath(QStringLiteral("nodir"))),
              -1);
}

TEST(Process, ChildIgnoringSigtermIsKilledAfterGrace)
{
    // An ignored signal stays ignored across exec, so sleep inherits the shell's trap, and it
    // keeps the shell's pid.
    const pid_t pid = startHiddenProgram(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 30")});
    ASSERT_GT(pid, 0);
    // Once the name is "sleep", the trap has surely been set; an earlier SIGTERM could end the
    // shell itself, and the status would then show SIGTERM.
    ASSERT_TRUE(waitForComm(pid, "sleep"));
    EXPECT_TRUE(terminateChild(pid, 20ms));
    const int status = childWaitStatus(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(Process, PidsWeDidNotStartAreNeverSignalled)
{
    EXPECT_FALSE(isChildRunning(::getpid()));
    EXPECT_FALSE(terminateChild(::getpid(), 0ms)); // we are still here
    EXPECT_FALSE(isChildRunning(1));
    EXPECT_FALSE(waitForChild(1, 0ms));
    EXPECT_EQ(childWaitStatus(1), -1);
}

// A program file named like a companion program: a copy of sleep.
class NamedProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("NomiBin")));
        program = dir.filePath(QStringLiteral("NomiBin/NomiHotKey"));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    }

    // Started behind the registry's back, like a copy run by someone else.
    pid_t startForeign()
    {
        const QByteArray path = QFile::encodeName(program);
        char arg0[] = "NomiHotKey";
        char arg1[] = "30";
        char* argv[] = {arg0, arg1, nullptr};
        pid_t pid = -1;
        // The registry does not know this pid, so the caller must kill and reap the process
        // itself.
        return ::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) == 0 ? pid : -1;
    }

    QTemporaryDir dir;
    QString program;
};

TEST_F(NamedProgram, AttachFindsOnlyAChildWeStarted)
{
    const pid_t foreign = startForeign();
    ASSERT_GT(foreign, 0);

    CQelProcess none;
    EXPECT_FALSE(none.Attach(QStringLiteral("NomiHotKey.exe")));
    EXPECT_FALSE(none.Terminate());

    const pid_t ours = startHiddenProgram(program, {QStringLiteral("30")});
    ASSERT_GT(ours, 0);
    CQelProcess process;
    ASSERT_TRUE(process.Attach(QStringLiteral("NomiHotKey.exe")));
    EXPECT_EQ(process.GetProcessId(), ours);
    EXPECT_TRUE(process.Terminate());
    EXPECT_FALSE(isChildRunning(ours));

    // The copy of the same name that we did not start still runs.
    EXPECT_EQ(::waitpid(foreign, nullptr, WNOHANG), 0);
    // Our child has ended and only the foreign one still runs, so a name that fits it finds
    // nothing.
    EXPECT_FALSE(process.Attach(QStringLiteral("nomihotkey")));
    ::kill(foreign, SIGKILL);
    ::waitpid(foreign, nullptr, 0);
}

TEST_F(NamedProgram, AttachTakesTheNewestRunningChildAndMatchesNamesLoosely)
{
    const pid_t first = startHiddenProgram(program, {QStringLiteral("30")});
    const pid_t second = startHiddenProgram(program, {QStringLiteral("30")});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    struct Case {
        const char* name;
        bool found;
    };
    // Folder and a whole ".exe" ending are dropped and case is ignored, but the rest must match
    // completely: "NomiHotKey.ex" keeps its odd ending and "HotKey.exe" is only a part of the
    // name.
    const Case cases[] = {{"NomiHotKey.exe", true}, {"NomiHotKey", true}, {"NOMIHOTKEY.EXE", true},
                          {"C:/Nomi/NomiBin/NomiHotKey.exe", true}, {"NomiHotKey.ex", false},
                          {"HotKey.exe", false}, {"", false}};
    for (const Case& c : cases) {
        CQelProcess process;
        EXPECT_EQ(process.Attach(QString::fromUtf8(c.name)), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(process.GetProcessId(), second) << c.name;
        }
    }

    CQelProcess process;
    ASSERT_TRUE(process.Attach(QStringLiteral("NomiHotKey.exe")));
    EXPECT_TRUE(process.Terminate());
    // With the second child gone, the same object attaches anew and now gets the first.
    ASSERT_TRUE(process.Attach(QStringLiteral("NomiHotKey.exe")));
    EXPECT_EQ(process.GetProcessId(), first);
    EXPECT_TRUE(process.Terminate());
    EXPECT_FALSE(process.Attach(QStringLiteral("NomiHotKey.exe")));
}

} // namespace
