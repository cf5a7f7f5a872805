// nomi-sim-quillet: the simulated USB key for the demo and for trying
// the card-issuer library by hand.
//
//   nomi-sim-quillet [--fixture FILE] --hid-dir DIR [--hid-number N]
//                   [--control PATH]
//
// Prints "hid <path>" and "control <path>" for what it opened
// and serves until it is stopped.
//
//   nomi-sim-quillet --send <control path> <line...>
//
// sends one control line (for example "fault refuse" or "unplug") to a running
// simulator and prints its answer.

#include "sim/quillet/quilletsimulator.h"

#include "sim/hidserver/simmain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (const int sent = nomi::sim::SendControlFromArguments("nomi-sim-quillet", argc, argv); sent >= 0)
        return sent;
    nomi::sim::QuilletSimOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--fixture" && hasValue)
            options.fixture = argv[++i];
        else if (a == "--hid-dir" && hasValue)
            options.hidFolder = argv[++i];
        else if (a == "--hid-number" && hasValue)
            options.hidNumber = std::atoi(argv[++i]);
        else if (a == "--control" && hasValue)
            options.controlPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--fixture FILE] --hid-dir DIR [--hid-number N] [--control PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    nomi::sim::StopSignals signals;

    nomi::sim::QuilletSimulator simulator;
    std::string error;
    if (!simulator.start(options, &error)) {
        std::fprintf(stderr, "nomi-sim-quillet: %s\n", error.c_str());
        return 1;
    }
    if (!options.hidFolder.empty())
        std::printf("hid %s\n", simulator.hidSocketPath().c_str());
    if (!options.controlPath.empty())
        std::printf("control %s\n", options.controlPath.c_str());
    std::fflush(stdout);

    signals.wait();
    simulator.stop();
    return 0;
}
