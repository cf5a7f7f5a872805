#pragma once
// Ending the running programs of a file that is about to be replaced.

#include <QString>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace nomi::zupro {

// The processes of the current user, other than this one, whose program
// file (/proc/<pid>/exe) is exactly `programPath` (compared after resolving
// links in the path).
std::vector<pid_t> ProcessesRunning(const QString& programPath);

// Ends those processes by pid: SIGTERM, then SIGKILL for any that has not
// ended after `grace`. Returns how many were signalled.
int EndProcessesRunning(const QString& programPath, std::chrono::milliseconds grace = std::chrono::seconds(3));

} // namespace nomi::zupro
