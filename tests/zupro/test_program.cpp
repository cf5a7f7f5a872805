// The program Zupro: one copy per machine, and a whole run of the staged
// program against the simulated service.

#include "zupro_fixture.h"

#include "platform/sysobj/namedsync.h"
#include "sim/update/updatesimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace nomi::zupro::testing;

namespace {

// A copy of the staged program (and the shared libraries it loads from its
// own folder) in a folder of its own: its module folder.
bool CopyProgram(const QString& to)
{
    const QString bin = QStringLiteral(NOMI_STAGE_DIR "/NomiBin/");
    if (!QDir().mkpath(to))
        return false;
    for (const QString& name : QDir(bin).entryList({QStringLiteral("Zupro"), QStringLiteral("lib*.so*")}, QDir::Files)) {
        if (!QFile::copy(bin + name, to + name))
            return false;
    }
    return QFile::exists(to + QStringLiteral("Zupro"));
}

// The program's named objects are this test's alone (their lock files in a
// runtime folder of its own, the shared memory under an object scope of its
// own), so that an upgrader running elsewhere on the machine does not meet
// it.
class ZuproProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("NOMI_OBJECT_SCOPE", "zupro-" + QByteArray::number(QCoreApplication::applicationPid()));
    }
    void TearDown() override { qputenv("NOMI_OBJECT_SCOPE", m_scope); }
    QTemporaryDir runtime;
    const QByteArray m_scope = qgetenv("NOMI_OBJECT_SCOPE");
};

} // namespace

TEST_F(ZuproProgram, RunsAndEndsWhenAllFilesMatch)
{
    QTemporaryDir work;
    const QString module = work.path() + QStringLiteral("/NomiBin/");
    ASSERT_TRUE(CopyProgram(module));
    QFile ini(module + QStringLiteral("Zupro.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[INFO]\r\nIP=127.0.0.1\r\nLOCATION=2\r\n");
    ini.close();
    QFile current(module + QStringLiteral("same.txt"));
    ASSERT_TRUE(current.open(QIODevice::WriteOnly));
    current.write("same");
    current.close();

    nomi::sim::UpdateSimulator sim;
    sim.SetFiles(2, {{"same.txt", "same", {}, 0, 0, {}}});
    ASSERT_TRUE(sim.Listen());

    QProcess zupro;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOMI_UPDATE_PORT"), QString::number(sim.Port()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zupro.setProcessEnvironment(env);
    zupro.start(module + QStringLiteral("Zupro"));
    ASSERT_TRUE(zupro.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return zupro.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(zupro.exitCode(), 0);
    ASSERT_EQ(sim.Requests().size(), 1);
    EXPECT_EQ(sim.Requests()[0].command, 4);
    QFile log(module + QStringLiteral("Zupro.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(QFile::encodeName(module) + "same.txt is lastest.\r\n"));
}

TEST_F(ZuproProgram, SecondCopyEndsAtOnce)
{
    QTemporaryDir work;
    const QString module = work.path() + QStringLiteral("/NomiBin/");
    ASSERT_TRUE(CopyProgram(module));
    nomi::platform::NamedMutex first;
    bool existed = false;
    ASSERT_TRUE(first.create(QStringLiteral("FENWA_MUTEX"), &existed));
    ASSERT_FALSE(existed);

    QProcess zupro;
    zupro.start(module + QStringLiteral("Zupro"));
    ASSERT_TRUE(zupro.waitForFinished(20000));
    EXPECT_EQ(zupro.exitCode(), 0);
    // Nothing was logged or made: not even the Temp folder.
    EXPECT_FALSE(QFile::exists(module + QStringLiteral("Zupro.log")));
    EXPECT_FALSE(QFile::exists(module + QStringLiteral("Temp")));
}

// The staged program trusts the build's own key: a program signed with its
// private half is installed and run; the same program unsigned is not.
// A run that fetches a file of the first group lasts until its run timer
// ends it (18 s; the program has no setting for it), so the two runs go at
// once, each with named objects of its own (one upgrader per machine is
// one per object scope here), and the test waits the timer once.
TEST_F(ZuproProgram, RunsWhatTheBuildsKeySigned)
{
    if (BuildSigningKey().isEmpty())
        GTEST_SKIP() << "built with the maker's key or none: the build holds no private key to sign with";
    struct Run {
        explicit Run(bool signs) : sign(signs) {}
        QString module() const { return work.path() + QStringLiteral("/NomiBin/"); }
        const bool sign;
        QTemporaryDir work;
        QTemporaryDir runtime;
        nomi::sim::UpdateSimulator sim;
        QProcess zupro;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const bool sign : {true, false}) {
        SCOPED_TRACE(sign);
        Run& run = *runs.emplace_back(std::make_unique<Run>(sign));
        ASSERT_TRUE(run.work.isValid() && run.runtime.isValid());
        ASSERT_TRUE(CopyProgram(run.module()));
        QFile ini(run.module() + QStringLiteral("Zupro.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[INFO]\r\nIP=127.0.0.1\r\nLOCATION=2\r\n");
        ini.close();

        const QByteArray script("#!/bin/sh\necho ran >\"$(dirname \"$0\")/ran.txt\"\n");
        run.sim.SetFiles(2, {{"pub/hello.sh", script, {}, 1, 0, {}}});
        if (sign) {
            ASSERT_TRUE(run.sim.SetSigning(BuildSigningKey(), kInstalled));
        }
        ASSERT_TRUE(run.sim.Listen());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NOMI_UPDATE_PORT"), QString::number(run.sim.Port()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Named objects of each run's own: its runtime folder and its
        // object scope (the name of the shared memory).
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.runtime.path());
        // The desk's private folder (the second record of the installed
        // update) of the run's own.
        env.insert(QStringLiteral("NOMI_REGISTRY_DIR"), run.work.filePath(QStringLiteral("registry")));
        env.insert(QStringLiteral("NOMI_OBJECT_SCOPE"),
                   qEnvironmentVariable("NOMI_OBJECT_SCOPE") + (sign ? QStringLiteral("-zs") : QStringLiteral("-zu")));
        run.zupro.setProcessEnvironment(env);
        run.zupro.start(run.module() + QStringLiteral("Zupro"));
        ASSERT_TRUE(run.zupro.waitForStarted());
    }
    EXPECT_TRUE(WaitFor([&] { return QFile::exists(runs[0]->module() + QStringLiteral("ran.txt")); }, 20000));
    for (const auto& run : runs)
        ASSERT_TRUE(WaitFor([&] { return run->zupro.state() == QProcess::NotRunning; }, 30000)) << run->sign;
    for (const auto& run : runs) {
        SCOPED_TRACE(run->sign);
        EXPECT_EQ(QFile::exists(run->module() + QStringLiteral("hello.sh")), run->sign);
        EXPECT_EQ(QFile::exists(run->module() + QStringLiteral("ran.txt")), run->sign);
        QFile log(run->module() + QStringLiteral("Zupro.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_EQ(log.readAll().contains("hello.sh refused: "), !run->sign);
    }
}

// Without a runtime folder of the session and with the fallback folder in
// the home made by another account, the upgrader says why and ends.
TEST_F(ZuproProgram, RefusedRuntimeFolderIsTold)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a folder of another account needs root";
    QTemporaryDir work;
    QTemporaryDir home;
    const QString module = work.path() + QStringLiteral("/NomiBin/");
    ASSERT_TRUE(CopyProgram(module));
    const QByteArray squatted = QFile::encodeName(home.path() + QStringLiteral("/.nomi-runtime"));
    ASSERT_EQ(::mkdir(squatted.constData(), 0777), 0);
    ASSERT_EQ(::chown(squatted.constData(), 65534, 65534), 0);

    QProcess zupro;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    zupro.setProcessEnvironment(env);
    zupro.start(module + QStringLiteral("Zupro"));
    ASSERT_TRUE(zupro.waitForFinished(20000));
    EXPECT_NE(zupro.exitCode(), 0);
    QFile log(module + QStringLiteral("Zupro.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(".nomi-runtime is not a folder of this user"));
}
