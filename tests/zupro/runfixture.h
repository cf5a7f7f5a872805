#pragma once
// The upgrade-run fixture: a temporary work folder, the simulated update
// service (signing its lists with the key the run trusts), the service
// table of a temporary key store, and the programs a run starts.

#include "zupro_fixture.h"

#include "platform/service/servicecontrol.h"
#include "sim/update/updatesimulator.h"
#include "zupro/filelist.h"
#include "zupro/processes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

namespace nomi::zupro::testing {

using nomi::sim::SimUpdateFile;


struct Started {
    QString program;
    QStringList arguments;
};

class RunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(work.isValid());
        module = work.path() + QStringLiteral("/NomiBin/");
        QDir().mkpath(module);
        QDir().mkpath(work.filePath(QStringLiteral("games")));
        QDir().mkpath(work.filePath(QStringLiteral("lantor")));
        ASSERT_TRUE(sim.Listen());
        // The service signs as the maker does, with the key the run trusts.
        ASSERT_TRUE(sim.SetSigning(SigningKey(), kInstalled));
        store = std::make_unique<nomi::platform::KeyStore>(work.filePath(QStringLiteral("registry")));
        services = std::make_unique<nomi::platform::ServiceTableControl>(*store);
    }

    void WriteSettings(int location, const QString& ip = QStringLiteral("127.0.0.1"))
    {
        WriteFile(module + QStringLiteral("Zupro.ini"),
                  "[INFO]\r\nIP=" + ip.toLatin1() + "\r\nLOCATION=" + QByteArray::number(location) +
                      "\r\n[DRIVES]\r\nD=" + QFile::encodeName(work.filePath(QStringLiteral("games"))) + "\r\n");
    }

    void AddService()
    {
        const QString key = nomi::platform::ServiceTableControl::serviceKey(QStringLiteral("CORVANNE Quorrin"));
        store->writeString(nomi::platform::RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath"),
                           QLatin1Char('"') + work.filePath(QStringLiteral("lantor/lantord")) + QStringLiteral("\" -d"));
        store->writeString(nomi::platform::RegistryRoot::LocalMachine, key, QStringLiteral("State"),
                           QStringLiteral("Running"));
    }

    QString ServiceValue(const QString& name)
    {
        const QString key = nomi::platform::ServiceTableControl::serviceKey(QStringLiteral("CORVANNE Quorrin"));
        return store->readString(nomi::platform::RegistryRoot::LocalMachine, key, name).value_or(QString());
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // What a run of the fixture is given.
    UpgradeEnvironment Environment()
    {
        UpgradeEnvironment env;
        env.moduleFolder = module;
        env.ownProgram = module + QStringLiteral("Zupro");
        env.port = sim.Port();
        env.periods.connectMs = connectMs;
        env.periods.runMs = runMs;
        env.updateKey = updateKey;
        env.earlierKeys = earlierKeys;
        env.installStep = installStep;
        env.installedVersion = kInstalled;
        env.floorFolder = floorFolder;
        env.prompt = &prompt;
        env.language = language;
        env.services = services.get();
        env.startProgram = [this](const QString& program, const QStringList& arguments) -> pid_t {
            started.append({program, arguments});
            return 4242;
        };
        env.endPrograms = [this](const QString& path) {
            ended.append(path);
            return realEnd ? EndProcessesRunning(path, std::chrono::seconds(5)) : 0;
        };
        env.serviceWait = [](std::chrono::milliseconds) {};
        return env;
    }

    // Starts a run and waits until it has finished or `until` holds.
    CUpgradeRun& Run(const std::function<bool(CUpgradeRun&)>& until = {})
    {
        const UpgradeEnvironment env = Environment();
        run.reset();
        log.Close();
        log.Open(module + QStringLiteral("Zupro.log"));
        run = std::make_unique<CUpgradeRun>(env, log);
        if (onCreated)
            onCreated(*run);
        run->Start();
        EXPECT_TRUE(WaitFor([&] { return run->IsFinished() || (until && until(*run)); }));
        return *run;
    }

    // Waits for the replace steps of the given groups to have run.
    std::function<bool(CUpgradeRun&)> AfterLevels(int count)
    {
        auto done = std::make_shared<int>(0);
        return [this, done, count, connected = std::make_shared<bool>(false)](CUpgradeRun& r) {
            if (!*connected) {
                QObject::connect(&r, &CUpgradeRun::levelDone, [done](int, bool) { ++*done; });
                *connected = true;
            }
            return *done >= count;
        };
    }

    QByteArray Log() { return ReadFile(module + QStringLiteral("Zupro.log")); }
    QStringList StartedPrograms() const
    {
        QStringList list;
        for (const Started& s : started)
            list.append((QStringList{s.program} + s.arguments).join(QLatin1Char(' ')));
        return list;
    }
    int FileRequests() const
    {
        int n = 0;
        for (const auto& r : sim.Requests())
            n += (r.command == 3 || r.command == 5 || r.command == 7);
        return n;
    }

    QTemporaryDir work;
    QString module;
    nomi::sim::UpdateSimulator sim;
    std::unique_ptr<nomi::platform::KeyStore> store;
    std::unique_ptr<nomi::platform::ServiceTableControl> services;
    ScriptedPrompt prompt;
    CZuproLog log;
    std::unique_ptr<CUpgradeRun> run;
    QList<Started> started;
    QStringList ended;
    bool realEnd = false;
    // Called with each run before it starts (to act at a moment of it).
    std::function<void(CUpgradeRun&)> onCreated;
    QByteArray updateKey = nomi::zupro::PublicKeyOf(SigningKey());
    QList<QByteArray> earlierKeys;
    // Called at each step of an install.
    std::function<void(const QString&)> installStep;
    int language = 0;
    // The desk's private folder that keeps the second record of the
    // installed update (under the service table, which no snapshot counts).
    QString floorFolder = work.filePath(QStringLiteral("registry/private"));
    int connectMs = 10000;
    int runMs = 120000;
};

inline int Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

inline SimUpdateFile File(const QByteArray& remote, const QByteArray& bytes, int level = 0, int action = 0,
                   const QByteArray& target = {})
{
    return {remote, bytes, {}, action, level, target};
}


} // namespace nomi::zupro::testing
