// The program Zupro: one copy per machine, and a whole run of the staged
// program against the simulated service.

#include "zupro_fixture.h"

#include "platform/sysobj/namedsync.h"
#include "sim/update/updatesimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

// The program's named objects live in a runtime folder of this test alone,
// so that an upgrader running elsewhere on the machine does not meet it.
class ZuproProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    QTemporaryDir runtime;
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
