#pragma once
// Starting companion programs and ending the ones we started.
//
// A program is started hidden: no terminal input or output (all three
// standard streams on /dev/null), in its own process group, with default
// signal handling, and without waiting for it. Each child is reaped by a
// small watcher thread as soon as it ends, so no zombie is left; the exit of
// the process stops that thread and waits for it (children still running
// are left running).
//
// Only children started here can be queried or ended, and only by their
// process id: a process id or program name that we did not start is never
// signalled. A child's pid is not reaped before it is marked as ended, so
// a signal never reaches a recycled pid.

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <cstdint>

namespace nomi::platform {

// Starts `program` (a path; a name without '/' is searched in PATH) with
// `arguments`, in `workingDirectory` when not empty. A relative program
// path is taken relative to the current directory of this process.
// Returns the child's pid, or -1 when it could not be started (for example,
// the file does not exist or is not executable).
pid_t startHiddenProgram(const QString& program, const QStringList& arguments = {},
                         const QString& workingDirectory = {});

// True while a child that we started has not ended. False for any pid we
// did not start.
bool isChildRunning(pid_t pid);

// Ends a child that we started: SIGTERM, then SIGKILL when it has not ended
// after `grace`. Returns true once it has ended (also when it had ended
// already); false for a pid we did not start.
bool terminateChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(2));

// Waits up to `timeout` for a child we started to end. True when it ended.
bool waitForChild(pid_t pid, std::chrono::milliseconds timeout);

// The wait status (as from waitpid) of a child that has ended; -1 while it
// runs or for a pid we did not start.
int childWaitStatus(pid_t pid);

// Stops the watcher thread and waits for it (the exit of the process does
// this). Children that run on are not reaped until the watcher runs again,
// which the next start, wait or termination does.
void stopChildWatcher();

// The pid of the most recently started, still running child whose program
// file name is `fileName`, or -1. The name is compared without its folder,
// case-insensitively and with a trailing ".exe" ignored, so that
// "NomiHotKey.exe" finds the child started as "./NomiBin/NomiHotKey".
pid_t findRunningChild(const QString& fileName);

} // namespace nomi::platform

// CQelProcess: ends a companion program by its file name, for the programs
// that this program started itself (through startHiddenProgram). Other
// processes of the same name are never touched.
class CQelProcess {
public:
    // Attaches to the running child of that file name. False when this
    // program has no such child running.
    bool Attach(const QString& fileName);

    // Ends the attached child (SIGTERM, then SIGKILL after the grace time).
    // True when it has ended; false when nothing is attached.
    bool Terminate(std::uint32_t graceMilliseconds = 2000);

    pid_t GetProcessId() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
