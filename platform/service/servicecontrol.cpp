/*
 * Queries, starts, stops, installs and removes services by name, either by running systemctl or by
 * editing a table of values in the key store. The base class holds the one shared procedure, a
 * stop that polls, and it works only through the virtual state() and requestStop() of the
 * implementation. On the systemd side the unit file is handled directly and the rest goes through
 * run(), whose exit code decides success and whose output is parsed as text. On the table side no
 * process is run: start and stop log the call and then change a text. Neither side caches the
 * state of a service.
 */
#include "platform/service/servicecontrol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QRegularExpression>

#include <thread>

namespace nomi::platform {

namespace {
// These two words are both written to the table and compared against it, so another spelling here
// would make tables already stored read as Unknown. Only the case may differ.
const QString kRunning = QStringLiteral("Running");
const QString kStopped = QStringLiteral("Stopped");
} // namespace

// `poll` must be above zero, because only `poll` moves the loop towards `limit`. With the defaults
// of 500 ms and 30 s there are at most 60 pauses and 61 queries after the request.
IServiceControl::StopResult IServiceControl::stop(const QString& service, std::chrono::milliseconds poll,
                                                  std::chrono::milliseconds limit,
                                                  const std::function<void(std::chrono::milliseconds)>& wait)
{
    StopResult result;
    // A service that is already stopped gets no request, so the result is stopped without
    // requested. An Unknown state does not end the call here; the request is still tried.
    if (state(service) == ServiceState::Stopped) {
        result.stopped = true;
        return result;
    }
    result.requested = requestStop(service);
    if (!result.requested)
        return result;
    std::chrono::milliseconds waited(0);
    for (;;) {
        // The state is queried before the first pause, so a service that stops at once costs no
        // waiting, and once more after the last pause.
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
        // Counts the nominal pauses, not the clock: time spent inside state() is not included, so
        // the call can last longer than `limit`.
        waited += poll;
    }
}

// Example: for "a b" -x with the quotes present, the closing quote is at index 4 and mid(1, 3)
// gives a b. Without a closing quote the rest of the line is the token.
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

// The defaults of commandLine, install and remove report failure, so an implementation that lacks
// these operations need not override them.
std::optional<QStringList> IServiceControl::commandLine(const QString&)
{
    return std::nullopt;
}

bool IServiceControl::install(const QString&, const QString&, const QStringList&)
{
    return false;
}

bool IServiceControl::remove(const QString&)
{
    return false;
}

// Quotes only toggle a mode and may open in the middle of a token: x"a b" becomes xa b. Runs of
// blanks give no empty tokens, and an unclosed quote extends to the end of the line.
QStringList splitCommandLine(const QString& commandLine)
{
    QStringList tokens;
    QString token;
    bool inToken = false;
    bool quoted = false;
    for (const QChar ch : commandLine) {
        if (ch == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote starts a token even if nothing follows it, which is how "" yields an empty
            // argument instead of vanishing.
            inToken = true;
        } else if (!quoted && (ch == QLatin1Char(' ') || ch == QLatin1Char('\t'))) {
            if (inToken)
                tokens.append(token);
            token.clear();
            inToken = false;
        } else {
            token.append(ch);
            inToken = true;
        }
    }
    if (inToken)
        tokens.append(token);
    return tokens;
}

// An empty token needs its quotes, since splitCommandLine would otherwise see only blanks and drop
// it, shifting the later arguments.
QString joinCommandLine(const QStringList& tokens)
{
    QStringList parts;
    for (const QString& token : tokens) {
        if (token.isEmpty() || token.contains(QLatin1Char(' ')) || token.contains(QLatin1Char('\t')))
            parts.append(QLatin1Char('"') + token + QLatin1Char('"'));
        else
            parts.append(token);
    }
    return parts.join(QLatin1Char(' '));
}

// Each blank inside the name becomes its own dash, so two in a row give two dashes. An empty name
// gives just ".service", which unitFile() turns down.
QString systemdUnitName(const QString& service)
{
    QString unit = service.trimmed().toLower();
    unit.replace(QLatin1Char(' '), QLatin1Char('-'));
    return unit + QStringLiteral(".service");
}

// ---- systemd ------------------------------------------------------------------

SystemdServiceControl::SystemdServiceControl(const QString& systemctl, const QString& unitFolder)
    : m_systemctl(systemctl), m_unitFolder(unitFolder)
{
}

namespace {
// One word of an ExecStart line: quoted when it holds a blank, a quote or a
// backslash; '%' and '$' doubled so that systemd takes them literally.
QString execWord(const QString& word)
{
    // The doubling comes before the early return because '%' and '$' are special to systemd in
    // unquoted words too.
    QString text = word;
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    text.replace(QLatin1Char('$'), QStringLiteral("$$"));
    if (!text.isEmpty() && !text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\t')) &&
        !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1Char('\'')))
        return text;
    // Backslashes must be doubled before quotes are escaped. For a"b this gives a\"b; in the other
    // order the backslash added for the quote would itself be doubled and the quote would end the
    // word early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A unit file is read line by line, so a line break inside a value would end its setting and make
// the remainder a line of its own.
bool isLineSafe(const QString& text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0));
}
} // namespace

// A slash would lead out of the unit folder, and a leading dot would give a hidden file. Callers
// must test for the empty result before touching the file system.
QString SystemdServiceControl::unitFile(const QString& service) const
{
    const QString unit = systemdUnitName(service);
    if (service.trimmed().isEmpty() || unit.contains(QLatin1Char('/')) || unit.startsWith(QLatin1Char('.')) ||
        !isLineSafe(unit))
        return {};
    return QDir(m_unitFolder).filePath(unit);
}

std::optional<QStringList> SystemdServiceControl::commandLine(const QString& service)
{
    QByteArray out;
    if (run({QStringLiteral("show"), QStringLiteral("--property=ExecStart"), QStringLiteral("--value"),
             systemdUnitName(service)},
            &out) != 0)
        return std::nullopt;
    // "{ path=/usr/sbin/x ; argv[]=/usr/sbin/x -f ; ... }"
    const QString text = QString::fromUtf8(out);
    // The match is lazy and ends at the first " ;", so only the argv field is taken: the sample
    // above gives /usr/sbin/x -f, hence two tokens. Output without such a field is split as a
    // whole.
    static const QRegularExpression argvField(QStringLiteral("argv\\[\\]=(.*?) ;"));
    const QRegularExpressionMatch m = argvField.match(text);
    const QStringList tokens = splitCommandLine(m.hasMatch() ? m.captured(1) : text.trimmed());
    if (tokens.isEmpty())
        return std::nullopt;
    return tokens;
}

// Refuses an existing unit instead of overwriting it. The new unit is only made known to systemd;
// it is neither enabled nor started here.
bool SystemdServiceControl::install(const QString& service, const QString& program, const QStringList& arguments)
{
    const QString file = unitFile(service);
    // The service name is checked again although unitFile() checks the unit name: that one is
    // trimmed, so a line break at the end of the name is gone from it, while Description below
    // takes the name as given.
    if (file.isEmpty() || QFileInfo::exists(file) || !QDir::isAbsolutePath(program) || !isLineSafe(service))
        return false;
    QString exec = execWord(program);
    for (const QString& argument : arguments) {
        if (!isLineSafe(argument))
            return false;
        exec += QLatin1Char(' ') + execWord(argument);
    }
    if (!isLineSafe(program))
        return false;
    const QString unit = QStringLiteral("[Unit]\nDescription=") + service + QStringLiteral("\n\n[Service]\nExecStart=") +
                         exec + QStringLiteral("\n\n[Install]\nWantedBy=multi-user.target\n");
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves no half-written unit behind.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = unit.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.commit())
        return false;
    if (run({QStringLiteral("daemon-reload")}) != 0) {
        // Without this the leftover file would make the next install fail as already existing.
        QFile::remove(file);
        return false;
    }
    return true;
}

// The unit is disabled while its file is still there, because systemctl reads the [Install]
// section to find the links to undo. A running service is not stopped here. False from the final
// reload means the file is already deleted.
bool SystemdServiceControl::remove(const QString& service)
{
    // exists() follows links, so isSymLink() is asked as well to catch a link whose target is
    // gone.
    const QString file = unitFile(service);
    // Only a unit of our folder (a file or a link) is removed.
    if (file.isEmpty() || (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink()))
        return false;
    // A unit that is not enabled makes disable fail harmlessly.
    run({QStringLiteral("disable"), systemdUnitName(service)});
    if (!QFile::remove(file))
        return false;
    return run({QStringLiteral("daemon-reload")}) == 0;
}

// Blocks the caller: up to 10 s for the start, 60 s for the run and 5 s after a kill. `output` is
// filled whenever the process ended in time, even with a failing exit code, so callers check the
// code first.
int SystemdServiceControl::run(const QStringList& arguments, QByteArray* output) const
{
    QProcess process;
    process.setProgram(m_systemctl);
    process.setArguments(arguments);
    // With the null device as input, systemctl reads end of file instead of waiting for someone to
    // type.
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
    // Takes the path field up to the first blank or semicolon, /usr/sbin/x in the sample. Output
    // without that field falls back to its first token, and empty output gives nullopt.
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
    // The lines are matched by their prefix, so their order does not matter; 10 and 12 are the
    // lengths of "LoadState=" and "ActiveState=".
    QString load, active;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("LoadState="))
            load = QString::fromUtf8(line.mid(10)).trimmed();
        else if (line.startsWith("ActiveState="))
            active = QString::fromUtf8(line.mid(12)).trimmed();
    }
    // systemctl show can succeed for a unit that does not exist and call it inactive, so without
    // the LoadState test a missing service would read as Stopped.
    if (load != QStringLiteral("loaded") || active.isEmpty())
        return ServiceState::Unknown;
    // A failed unit counts as Stopped, which lets stop() finish. Passing states such as
    // "deactivating" count as Running, so stop() keeps polling until the service is really down.
    return (active == QStringLiteral("inactive") || active == QStringLiteral("failed")) ? ServiceState::Stopped
                                                                                      : ServiceState::Running;
}

bool SystemdServiceControl::requestStop(const QString& service)
{
    // With --no-block systemctl returns once the stop is queued; the waiting is left to stop() and
    // its own limit.
    return run({QStringLiteral("stop"), QStringLiteral("--no-block"), systemdUnitName(service)}) == 0;
}

bool SystemdServiceControl::start(const QString& service)
{
    // Without --no-block systemctl waits for the outcome, so a start that takes longer than the 60
    // s of run() is reported as false.
    return run({QStringLiteral("start"), systemdUnitName(service)}) == 0;
}

// ---- service table in the key store -------------------------------------------

ServiceTableControl::ServiceTableControl(const KeyStore& store) : m_store(store) {}

// An empty name gives the key of the table itself, since the key store ignores the empty part
// after the last backslash; record() relies on this.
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

// Starting from empty values, a stop of A and then a start of B leave "stop;" under A, "start;"
// under B and "A:stop;B:start;" in the table key.
bool ServiceTableControl::record(const QString& service, const QString& call)
{
    const QString key = serviceKey(service);
    const QString table = serviceKey(QString());
    const QString calls =
        m_store.readString(RegistryRoot::LocalMachine, key, QStringLiteral("Calls")).value_or(QString());
    const QString all =
        m_store.readString(RegistryRoot::LocalMachine, table, QStringLiteral("Calls")).value_or(QString());
    return m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("Calls"),
                               calls + call + QLatin1Char(';')) &&
           m_store.writeString(RegistryRoot::LocalMachine, table, QStringLiteral("Calls"),
                               all + service + QLatin1Char(':') + call + QLatin1Char(';'));
}

bool ServiceTableControl::setState(const QString& service, const QString& newState, const QString& call)
{
    const QString key = serviceKey(service);
    // Tested first because writing a value creates its key, so a call on an unknown name would
    // otherwise add a service.
    if (!m_store.keyExists(RegistryRoot::LocalMachine, key))
        return false;
    // A removed service keeps only its calls.
    if (!m_store.readValue(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath")) &&
        !m_store.readValue(RegistryRoot::LocalMachine, key, QStringLiteral("State")))
        return false;
    // The call is logged before the state changes, and also when the service is already in the new
    // state.
    return record(service, call) &&
           m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("State"), newState);
}

std::optional<QStringList> ServiceTableControl::commandLine(const QString& service)
{
    const auto image = m_store.readString(RegistryRoot::LocalMachine, serviceKey(service), QStringLiteral("ImagePath"));
    if (!image)
        return std::nullopt;
    const QStringList tokens = splitCommandLine(*image);
    // A line that begins with "" has an empty first token and so names no program.
    if (tokens.isEmpty() || tokens.first().isEmpty())
        return std::nullopt;
    return tokens;
}

// Only a readable program in ImagePath counts as installed, so a key left by remove, or one
// holding just State, can be filled again. The program /opt/a b/x with -f is stored with quotes
// around the path, which programPath() needs to read it back whole.
bool ServiceTableControl::install(const QString& service, const QString& program, const QStringList& arguments)
{
    const QString key = serviceKey(service);
    if (service.trimmed().isEmpty() || program.isEmpty() || programPath(service))
        return false;
    return m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath"),
                               joinCommandLine(QStringList{program} + arguments)) &&
           m_store.writeString(RegistryRoot::LocalMachine, key, QStringLiteral("State"), kStopped) &&
           record(service, QStringLiteral("install"));
}

// Deletes the two values and not the key, which would take Calls with it. A missing State does no
// harm, as deleting an absent value succeeds.
bool ServiceTableControl::remove(const QString& service)
{
    const QString key = serviceKey(service);
    if (service.trimmed().isEmpty() ||
        !m_store.readString(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath")))
        return false;
    return m_store.deleteValue(RegistryRoot::LocalMachine, key, QStringLiteral("ImagePath")) &&
           m_store.deleteValue(RegistryRoot::LocalMachine, key, QStringLiteral("State")) &&
           record(service, QStringLiteral("remove"));
}

bool ServiceTableControl::requestStop(const QString& service)
{
    return setState(service, kStopped, QStringLiteral("stop"));
}

bool ServiceTableControl::start(const QString& service)
{
    return setState(service, kRunning, QStringLiteral("start"));
}

// The variable is read at each call, and an empty one counts as unset. A control made earlier
// keeps its kind and folder.
std::unique_ptr<IServiceControl> createServiceControl()
{
    const QString table = qEnvironmentVariable("NOMI_SERVICE_TABLE");
    if (!table.isEmpty())
        return std::make_unique<ServiceTableControl>(KeyStore(table));
    return std::make_unique<SystemdServiceControl>();
}

} // namespace nomi::platform
