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

#include "platform/process/newfiles.h"
#include "sim/quillet/quilletsimulator.h"

#include "sim/hidserver/simmain.h"

#include <cstdio>

int main(int argc, char** argv) {
    nomi::platform::keepNewFilesPrivate();
    if (const int sent = nomi::sim::SendControlFromArguments("nomi-sim-quillet", argc, argv); sent >= 0)
        return sent;
    nomi::sim::QuilletSimOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!nomi::sim::TakeHidSimOption(argc, argv, i, options)) {
            std::fprintf(stderr,
                         "usage: %s [--fixture FILE] --hid-dir DIR [--hid-number N] [--control PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    return nomi::sim::ServeUntilStopped<nomi::sim::QuilletSimulator>(
        "nomi-sim-quillet", options, [&](const nomi::sim::QuilletSimulator& simulator) {
            return std::vector<std::pair<const char*, std::string>>{{"hid", simulator.hidSocketPath()},
                                                                   {"control", options.controlPath}};
        });
}
