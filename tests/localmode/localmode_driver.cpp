// A desk that only catches up after an outage: it logs in the state stored
// (recovery), runs the check-out and local-consumption passes against the
// simulated center until nothing is left to upload, and exits 0. The
// kill tests start it, kill it at chosen requests and start it again.
//
//   localmode_driver <connection string> <center port> <duty id> <log file> <work folder>
//
// Local-mode log lines go to the log file, one per line, written at once.

#include "center/link/centerenv.h"
#include "center/localmode/localmode.h"
#include "core/config/cashierconfig.h"
#include "core/db/dalcontext.h"
#include "core/db/dblog.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/netbar/netbarenv.h"
#include "localmodefakes.h"
#include "platform/registry/keystore.h"
#include "tests/center/centerlinktest.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6)
        return 64;
    const QString connection = args[1];
    const int port = args[2].toInt();
    const int dutyId = args[3].toInt();
    const QString workDir = args[5];

    QFile logFile(args[4]);
    if (!logFile.open(QIODevice::Append | QIODevice::Text))
        return 65;
    std::mutex logMutex;
    nomi::center::setCenterLogSink(
        [&](quint32, const QString& line) {
            std::lock_guard lock(logMutex);
            logFile.write(line.toUtf8() + '\n');
            logFile.flush();
        },
        [](quint32 option) { return option == 0; });

    nomi::platform::KeyStore::setDefaultFolder(workDir + QStringLiteral("/registry"));
    nomi::core::setNetBarLogSink([](const QString&) {});
    nomi::core::setDbLogSink([](const QString&, quint32) {});
    nomi::core::setDalContext(std::make_shared<localmodetest::FakeDalContext>());
    CNomiDAL dal(connection);
    dal.SetLoginTimeout(5);
    CNetBarConfig netBar(&dal, workDir + QStringLiteral("/Nomi.ini"));
    netBar.SetLocalModeStartKind(0);
    netBar.SetReturnOnlyClassId(2);
    CCashierConfig cashierConfig;
    cashierConfig.SetCashRegisterID(3);

    auto& link = nomi::center::CenterLink::instance();
    link.setConfig(centertest::loopbackConfig(port, port));
    link.setHooks(std::make_shared<LocalModeCenterHooks>());
    link.setTransport(nullptr);
    link.resetState();
    std::atomic<int> serial{int(getpid() % 900000)};
    link.setSerialSource([&serial] { return serial.fetch_add(1) % 999999 + 1; });
    link.setTimeouts(2000, 2000, 2000, 10);

    auto cashier = std::make_shared<localmodetest::FakeCashier>();
    cashier->dutyId = dutyId;
    LocalModeEnvironment env;
    env.dal = &dal;
    env.netBarConfig = &netBar;
    env.cashierConfig = &cashierConfig;
    env.cashier = cashier;
    env.ui = std::make_shared<localmodetest::FakeUi>();
    env.localUsers = std::make_shared<localmodetest::FakeLocalUsers>();
    env.periods.watchdog = std::chrono::milliseconds(20);
    env.periods.localConsume = std::chrono::milliseconds(20);
    env.periods.consumeRow = std::chrono::milliseconds(0);
    env.periods.checkOutRow = std::chrono::milliseconds(0);
    SetLocalModeEnvironment(env);
    SetLocalModeState(2);

    auto& resume = CBrokenNetworkResume::GetInstance();
    for (int pass = 0; pass < 500; ++pass) {
        resume.ResumeCheckOuts();
        const bool consumeDone = resume.RunLocalConsumePass();
        QList<CCheckOutInfo> left;
        if (consumeDone && dal.ReadCheckOutInfo(left) && left.isEmpty() && GetLocalModeState() == 0) {
            resume.Stop();
            return 0;
        }
        QThread::msleep(20); // the upload period of this desk
    }
    return 3;
}
