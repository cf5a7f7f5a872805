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
//   appends its word and a ';'. Tests and the demo use it.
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

// "CORVANNE Quorrin" -> "corvanne-quorrin.service".
QString systemdUnitName(const QString& service);

class SystemdServiceControl final : public IServiceControl {
public:
    // `systemctl`: the program to run (a path; tests pass a recording one).
    explicit SystemdServiceControl(const QString& systemctl = QStringLiteral("/usr/bin/systemctl"));

    std::optional<QString> programPath(const QString& service) override;
    ServiceState state(const QString& service) override;
    bool requestStop(const QString& service) override;
    bool start(const QString& service) override;

private:
    // Runs systemctl with the arguments; the exit code (-1 when it could not
    // run) and the standard output.
    int run(const QStringList& arguments, QByteArray* output = nullptr) const;

    QString m_systemctl;
};

class ServiceTableControl final : public IServiceControl {
public:
    explicit ServiceTableControl(const KeyStore& store = KeyStore());

    static QString serviceKey(const QString& service);

    std::optional<QString> programPath(const QString& service) override;
    ServiceState state(const QString& service) override;
    bool requestStop(const QString& service) override;
    bool start(const QString& service) override;

private:
    bool setState(const QString& service, const QString& state, const QString& call);

    KeyStore m_store;
};

std::unique_ptr<IServiceControl> createServiceControl();

} // namespace nomi::platform
