#pragma once
// The command line shared by the simulated devices' programs:
//
//   <program> --send <control path> <line...>
//
// sends one control line to a running simulator and prints its answer, and
// a serving program blocks SIGINT and SIGTERM before it starts its threads
// and waits for one of them to stop. The options every device takes are
//
//   [--fixture FILE] [--hid-dir DIR] [--hid-number N] [--control PATH]

#include "sim/hidserver/hidserver.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// Takes the common option at argv[i] (and its value, moving i onto it);
// false when argv[i] is not one of them or its value is missing.
bool TakeHidSimOption(int argc, char** argv, int& i, HidSimOptions& options);

// Starts the simulator, prints "<label> <path>" for each place `opened`
// lists with a path, serves until SIGINT or SIGTERM and stops it. The exit
// status: 0, or 1 when it does not start (the reason on stderr).
template <class Simulator, class Options, class Opened>
int ServeUntilStopped(const char* program, const Options& options, Opened opened) {
    StopSignals stopSignals;
    Simulator simulator;
    std::string error;
    if (!simulator.start(options, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 1;
    }
    const std::vector<std::pair<const char*, std::string>> places = opened(simulator);
    for (const auto& [label, path] : places)
        if (!path.empty())
            std::printf("%s %s\n", label, path.c_str());
    std::fflush(stdout);
    stopSignals.wait();
    simulator.stop();
    return 0;
}

} // namespace nomi::sim
