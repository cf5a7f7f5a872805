#pragma once
// The command line shared by the simulated devices' programs:
//
//   <program> --send <control path> <line...>
//
// sends one control line to a running simulator and prints its answer, and
// a serving program blocks SIGINT and SIGTERM before it starts its threads
// and waits for one of them to stop.

#include <csignal>
#include <string>

namespace nomi::sim {

// With "--send <path> <line...>" in argv: sends the line and returns the
// exit status (0 when the answer is no error); otherwise -1.
int SendControlFromArguments(const char* program, int argc, char** argv);

// Blocks SIGINT and SIGTERM for this thread and the threads it starts.
class StopSignals {
public:
    StopSignals();
    // Waits for one of them.
    void wait();

private:
    sigset_t m_signals;
};

} // namespace nomi::sim
