#include "platform/service/servicecontrol.h"

#include <QProcess>
#include <QRegularExpression>

#include <thread>

namespace nomi::platform {

namespace {
const QString kRunning = QStringLiteral("Running");
const QString kStopped = QStringLiteral("Stopped");
} // namespace

IServiceControl::StopResult IServiceControl::stop(const QString& service, std::chrono::milliseconds poll,
                                                  std::chrono::milliseconds limit,
                                                  const std::function<void(std::chrono::milliseconds)>& wait)
{
    StopResult result;
    if (state(service) == ServiceState::Stopped) {
        result.stopped = true;
        return result;
    }
    result.requested = requestStop(service);
    if (!result.requested)
        return result;
    std::chrono::milliseconds waited(0);
    for (;;) {
        const ServiceState now = state(service);
        if (now == ServiceState::Stopped) {
            result.stopped = true;
            return result;
        }
        if (now == ServiceState::Unknown || waited >= limit)
            return result;
        if (wait)
            wait(poll);
        else
            std::this_thread::sleep_for(poll);
        waited += poll;
    }
}

QString firstCommandToken(const QString& commandLine)
{
    const QString line = commandLine.trimmed();
    if (line.startsWith(QLatin1Char('"'))) {
        const qsizetype end = line.indexOf(QLatin1Char('"'), 1);
        return end < 0 ? line.mid(1) : line.mid(1, end - 1);
    }
    const qsizetype blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? line : line.left(blank);
}

QString systemdUnitName(const QString& service)
{
    QString unit = service.trimmed().toLower();
    unit.replace(QLatin1Char(' '), QLatin1Char('-'));
    return unit + QStringLiteral(".service");
}

// ---- systemd ------------------------------------------------------------------

SystemdServiceControl::SystemdServiceControl(const QString& systemctl) : m_systemctl(systemctl) {}

int SystemdServiceControl::run(const QStringList& arguments, QByteArray* output) const
{
    QProcess process;
    process.setProgram(m_systemctl);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(10000))
        return -1;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

std::optional<QString> SystemdServiceControl::programPath(const QString& service)
{
    QByteArray out;
    if (run({QStringLiteral("show"), QStringLiteral("--property=ExecStart"), QStringLiteral("--value"),
             systemdUnitName(service)},
            &out) != 0)
        return std::nullopt;
    // "{ path=/usr/sbin/x ; argv[]=/usr/sbin/x -f ; ... }"
    const QString text = QString::fromUtf8(out);
    static const QRegularExpression pathField(QStringLiteral("path=([^ ;]+)"));
    const QRegularExpressionMatch m = pathField.match(text);
    if (m.hasMatch())
        return m.captured(1);
    const QString token = firstCommandToken(text);
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

ServiceState SystemdServiceControl::state(const QString& service)
{
    QByteArray out;
    if (run({QStringLiteral("show"), QStringLiteral("--property=LoadState"), QStringLiteral("--property=ActiveState"),
             systemdUnitName(service)},
            &out) != 0)
        return ServiceState::Unknown;
    QString load, active;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("LoadState="))
            load = QString::fromUtf8(line.mid(10)).trimmed();
        else if (line.startsWith("ActiveState="))
            active = QString::fromUtf8(line.mid(12)).trimmed();
    }
    if (load != QStringLiteral("loaded") || active.isEmpty())
        return ServiceState::Unknown;
    return (active == QStringLiteral("inactive") || active == QStringLiteral("failed")) ? ServiceState::Stopped
                                                                                      : ServiceState::Running;
}

bool SystemdServiceControl::requestStop(const QString& service)
{
    return run({QStringLiteral("stop"), QStringLiteral("--no-block"), systemdUnitName(service)}) == 0;
}

bool SystemdServiceControl::start(const QString& service)
{
    return run({QStringLiteral("start"), systemdUnitName(service)}) == 0;
}

// ---- service table in the key store -------------------------------------------

ServiceTableControl::ServiceTableControl(const KeyStore& store) : m_store(store) {}

QString ServiceTableControl::serviceKey(const QString& service)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\") + service;
}

std::optional<QString> ServiceTableControl::programPath(const QString& service)
{
    const auto image = m_store.readString(RegistryRoot::LocalMachine, serviceKey(service), QStringLiteral("ImagePath"));
    if (!image)
        return std::nullopt;
    const QString token = firstCommandToken(*image);
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

ServiceState ServiceTableControl::state(const QString& service)
{
    const auto text = m_store.readString(RegistryRoot::LocalMachine, serviceKey(service), QStringLiteral("State"));
    if (!text)
        return ServiceState::Unknown;
    if (text->compare(kRunning, Qt::CaseInsensitive) == 0)
        return ServiceState::Running;
    if (text->compare(kStopped, Qt::CaseInsensitive) == 0)
        return ServiceState::Stopped;
    return ServiceState::Unknown;
}

bool ServiceTableControl::setState(const QString& service, const QString& newState, const QString& call)
{
    const QString key = serviceKey(service);
    if (!m_store.keyExists(RegistryRoot::LocalMachine, key))
        return false;
    const QString calls =
        m_store.readString(RegistryRoot::LocalMachine, key, QStringLiteral("Calls")).value_or(QString());
    return m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("Calls"),
                              calls + call + QLatin1Char(';')) &&
           m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("State"), newState);
}

bool ServiceTableControl::requestStop(const QString& service)
{
    return setState(service, kStopped, QStringLiteral("stop"));
}

bool ServiceTableControl::start(const QString& service)
{
    return setState(service, kRunning, QStringLiteral("start"));
}

std::unique_ptr<IServiceControl> createServiceControl()
{
    const QString table = qEnvironmentVariable("NOMI_SERVICE_TABLE");
    if (!table.isEmpty())
        return std::make_unique<ServiceTableControl>(KeyStore(table));
    return std::make_unique<SystemdServiceControl>();
}

} // namespace nomi::platform
