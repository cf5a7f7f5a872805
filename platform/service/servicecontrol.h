#pragma once
// Control of a system service by name: where its program lies, whether it
// runs, stopping and starting it.
//
// Two implementations:
// - SystemdServiceControl asks systemd through `systemctl`, run by argument
//   list (never through a shell). The unit of a service name is the name in
//   lower case with every blank as '-' and ".service" appended
//   ("CORVANNE Quorrin" -> "corvanne-quorrin.service"); its program is the
//   first token of its ExecStart.
// - ServiceTableControl keeps a table of services in the key store, under
//   the local machine at "SYSTEM\CurrentControlSet\Services\<name>": the
//   value "ImagePath" (the command line of the service), "State"
//   ("Running" or "Stopped") and "Calls", to which every stop and start
//   appends its word and a ';'. Tests and the demo use it. Every call is
//   also appended as "<name>:<word>;" to the value "Calls" of the key
//   "SYSTEM\CurrentControlSet\Services" itself, so the order of calls on
//   several services can be read back. install writes "ImagePath" and
//   "State" (Stopped); remove deletes both and keeps "Calls" (a removed
//   service then reads as not found and may be installed again).
//
// install and remove: SystemdServiceControl writes (or deletes) the unit
// file "<unit>" in its unit folder (/etc/systemd/system) and reloads
// systemd; remove first disables the unit and only deletes a unit file of
// that folder, never one installed by a package.
//
// createServiceControl() picks the table when $NOMI_SERVICE_TABLE names a
// folder (the key store folder that holds the table), else systemd.

#include "platform/registry/keystore.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace nomi::platform {

enum class ServiceState { Running, Stopped, Unknown };

class IServiceControl {
public:
    virtual ~IServiceControl() = default;

    // The path of the service's program file: the first token of its
    // command line, in double quotes or up to the first blank. nullopt when
    // the service or its command line cannot be read.
    virtual std::optional<QString> programPath(const QString& service) = 0;
    // Unknown when the state cannot be queried.
    virtual ServiceState state(const QString& service) = 0;
    // Asks the service to stop; true when the request was taken.
    virtual bool requestStop(const QString& service) = 0;
    // Starts the service; true when it started.
    virtual bool start(const QString& service) = 0;

    // The service's program and its arguments, program first; nullopt when
    // the service or its command line cannot be read.
    virtual std::optional<QStringList> commandLine(const QString& service);
    // Installs a service that runs `program` with `arguments` (stopped);
    // false when it exists already or cannot be installed.
    virtual bool install(const QString& service, const QString& program, const QStringList& arguments);
    // Removes the service; false when it does not exist or cannot be removed.
    virtual bool remove(const QString& service);

    // Asks the service to stop, then queries its state every `poll` until it
    // reports stopped, the query fails, or `limit` has passed. `wait` is how
    // the pause between two queries is made (tests pass one that returns at
    // once). True when it was stopped or is stopped now.
    struct StopResult {
        bool requested = false;  // the stop request was taken
        bool stopped = false;    // the service reports stopped
    };
    StopResult stop(const QString& service, std::chrono::milliseconds poll = std::chrono::milliseconds(500),
                    std::chrono::milliseconds limit = std::chrono::seconds(30),
                    const std::function<void(std::chrono::milliseconds)>& wait = {});
};

// The first token of a service command line: the text between the first
// pair of double quotes when it begins with one (after blanks), else the
// text up to the first blank. Empty for an empty line.
QString firstCommandToken(const QString& commandLine);

// A service command line split into its tokens: blanks separate them, a
// token may be (partly) in double quotes, which keep blanks and are removed.
QStringList splitCommandLine(const QString& commandLine);
// The reverse: tokens joined by blanks, a token holding a blank or being
// empty in double quotes.
QString joinCommandLine(const QStringList& tokens);

// "CORVANNE Quorrin" -> "corvanne-quorrin.service".
QString systemdUnitName(const QString& service);

class SystemdServiceControl final : public IServiceControl {
public:
    // `systemctl`: the program to run (a path; tests pass a recording one).
    // `unitFolder`: where install writes unit files.
    explicit SystemdServiceControl(const QString& systemctl = QStringLiteral("/usr/bin/systemctl"),
                                   const QString& unitFolder = QStringLiteral("/etc/systemd/system"));

    std::optional<QString> programPath(const QString& service) override;
    ServiceState state(const QString& service) override;
    bool requestStop(const QString& service) override;
    bool start(const QString& service) override;
    std::optional<QStringList> commandLine(const QString& service) override;
    bool install(const QString& service, const QString& program, const QStringList& arguments) override;
    bool remove(const QString& service) override;

private:
    // Runs systemctl with the arguments; the exit code (-1 when it could not
    // run) and the standard output.
    int run(const QStringList& arguments, QByteArray* output = nullptr) const;

    // The unit file of the service in the unit folder; empty for a name
    // that cannot be a unit name.
    QString unitFile(const QString& service) const;

    QString m_systemctl;
    QString m_unitFolder;
};

class ServiceTableControl final : public IServiceControl {
public:
    explicit ServiceTableControl(const KeyStore& store = KeyStore());

    static QString serviceKey(const QString& service);

    std::optional<QString> programPath(const QString& service) override;
    ServiceState state(const QString& service) override;
    bool requestStop(const QString& service) override;
    bool start(const QString& service) override;
    std::optional<QStringList> commandLine(const QString& service) override;
    bool install(const QString& service, const QString& program, const QStringList& arguments) override;
    bool remove(const QString& service) override;

private:
    // Appends "<word>;" to the service's calls and "<name>:<word>;" to the
    // table's.
    bool record(const QString& service, const QString& call);
    bool setState(const QString& service, const QString& state, const QString& call);

    KeyStore m_store;
};

std::unique_ptr<IServiceControl> createServiceControl();

} // namespace nomi::platform
