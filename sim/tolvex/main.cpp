// nomi-sim-tolvex: the simulated card issuer for the demo and for trying
// the card-issuer library by hand.
//
//   nomi-sim-tolvex [--fixture FILE] [--pty] [--hid-dir DIR] [--hid-number N]
//                   [--control PATH]
//
// Prints "pty <path>", "hid <path>" and "control <path>" for what it opened
// and serves until it is stopped. Lay a card with
//   echo "lay demo" | socat - UNIX-CONNECT:<control path>
// (or any tool that writes a line to a Unix socket).

#include "sim/tolvex/tolvexsimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    nomi::sim::TolvexSimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fixture" && hasValue)
            options.fixture = argv[++i];
        else if (a == "--pty")
            options.pty = true;
        else if (a == "--hid-dir" && hasValue)
            options.hidFolder = argv[++i];
        else if (a == "--hid-number" && hasValue)
            options.hidNumber = std::atoi(argv[++i]);
        else if (a == "--control" && hasValue)
            options.controlPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--fixture FILE] [--pty] [--hid-dir DIR] [--hid-number N] [--control PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    nomi::sim::TolvexSimulator simulator;
    std::string error;
    if (!simulator.start(options, &error)) {
        std::fprintf(stderr, "nomi-sim-tolvex: %s\n", error.c_str());
        return 1;
    }
    if (options.pty)
        std::printf("pty %s\n", simulator.ptyPath().c_str());
    if (!options.hidFolder.empty())
        std::printf("hid %s\n", simulator.hidSocketPath().c_str());
    if (!options.controlPath.empty())
        std::printf("control %s\n", options.controlPath.c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    simulator.stop();
    return 0;
}
