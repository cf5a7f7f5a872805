// Zupro: brings the files of this machine up to the versions the café's
// update service offers, then ends. Started hidden by the cashier program;
// no window is shown while it works; what it refused is told at once in a
// message box in the desk's language, above the desk's windows, which
// stays until it is read.
//
// Settings: Zupro.ini beside the program, section [INFO] IP and LOCATION,
// section [DRIVES] letter=folder for list targets with drive letters.
// $NOMI_UPDATE_PORT moves the service's port (7836).

#include "platform/process/newfiles.h"
#include "platform/process/process.h"
#include "platform/registry/keystore.h"
#include "platform/service/servicecontrol.h"
#include "platform/sysobj/namedsync.h"
#include "zupro/processes.h"
#include "zupro/prompt.h"
#include "zupro/upgraderun.h"
#include "zupro/zuprotext.h"

#include <QApplication>

#ifdef NOMI_ZUPRO_TEST_STEPS
#include <csignal>
#endif

int main(int argc, char** argv)
{
    nomi::platform::keepNewFilesPrivate();
    // One upgrader per machine: a second copy ends at once.
    nomi::platform::NamedMutex instance;
    bool existed = false;
    const bool created = instance.create(QStringLiteral("FENWA_MUTEX"), &existed);
    if (created && existed)
        return 0;

    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const QString folder = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    nomi::zupro::CZuproLog log;
    log.Open(folder + QStringLiteral("Zupro.log"));

    nomi::zupro::CMessageBoxPrompt prompt;
    const int language = nomi::zupro::DeskLanguage(folder + QStringLiteral(".."));
    prompt.SetLanguage(language);
    // Without its named object (a runtime folder refused, for one) the
    // upgrader cannot keep a second copy away: it says why and ends.
    if (!created) {
        const QString why = QStringLiteral("The upgrader cannot make its single-instance object: ") +
                            instance.errorString();
        log.Write(why);
        log.Close();
        prompt.ShowMessage(nomi::zupro::Text(nomi::zupro::ZuproText::CannotStart, language) + instance.errorString());
        prompt.WaitUntilRead();
        return 1;
    }
    const auto services = nomi::platform::createServiceControl();
    nomi::zupro::UpgradeEnvironment env;
    env.moduleFolder = folder;
    env.ownProgram = QCoreApplication::applicationFilePath();
    env.updateKey = nomi::zupro::BuiltInUpdateKey();
    env.earlierKeys = nomi::zupro::BuiltInEarlierUpdateKeys();
    env.installedVersion = nomi::zupro::BuiltInVersion();
    // The record of the installed update is kept a second time where the
    // desk keeps its own settings.
    env.floorFolder = nomi::platform::KeyStore::defaultFolder();
    bool portOk = false;
    const uint port = qEnvironmentVariable("NOMI_UPDATE_PORT").toUInt(&portOk);
    if (portOk && port > 0 && port < 65536)
        env.port = quint16(port);
    env.prompt = &prompt;
    env.language = language;
    env.services = services.get();
    env.startProgram = [](const QString& program, const QStringList& arguments) {
        return nomi::platform::startHiddenProgram(program, arguments);
    };
    env.endPrograms = [](const QString& path) { return nomi::zupro::EndProcessesRunning(path); };
#ifdef NOMI_ZUPRO_TEST_STEPS
    // The tests' build only: killed at the named step of an install, as a
    // power cut or the OOM killer would.
    env.installStep = [stop = qEnvironmentVariable("NOMI_ZUPRO_KILL_AT")](const QString& step) {
        if (step == stop)
            std::raise(SIGKILL);
    };
    // A loaded test machine may take longer than the program's half second
    // to see its connection made.
    env.periods.connectMs = 10000;
#endif

    nomi::zupro::CUpgradeRun run(env, log);
    nomi::zupro::RunToItsEnd(run);
    log.Close();
    // A message of the run stays on the screen until it is read; another
    // upgrader may run meanwhile.
    instance.close();
    prompt.WaitUntilRead();
    return 0;
}
