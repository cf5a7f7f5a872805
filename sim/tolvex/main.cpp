// nomi-sim-tolvex: the simulated card issuer for the demo and for trying
// the card-issuer library by hand.
//
//   nomi-sim-tolvex [--fixture FILE] [--pty] [--hid-dir DIR] [--hid-number N]
//                   [--control PATH]
//
// Prints "pty <path>", "hid <path>" and "control <path>" for what it opened
// and serves until it is stopped.
//
//   nomi-sim-tolvex --send <control path> <line...>
//
// sends one control line (for example "lay demo" or "remove") to a running
// simulator and prints its answer.

#include "platform/process/newfiles.h"
#include "sim/tolvex/tolvexsimulator.h"

#include "sim/hidserver/simmain.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    nomi::platform::keepNewFilesPrivate();
    if (const int sent = nomi::sim::SendControlFromArguments("nomi-sim-tolvex", argc, argv); sent >= 0)
        return sent;
    nomi::sim::TolvexSimOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--pty")
            options.pty = true;
        else if (!nomi::sim::TakeHidSimOption(argc, argv, i, options)) {
            std::fprintf(stderr,
                         "usage: %s [--fixture FILE] [--pty] [--hid-dir DIR] [--hid-number N] [--control PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    return nomi::sim::ServeUntilStopped<nomi::sim::TolvexSimulator>(
        "nomi-sim-tolvex", options, [&](const nomi::sim::TolvexSimulator& simulator) {
            return std::vector<std::pair<const char*, std::string>>{
                {"pty", options.pty ? simulator.ptyPath() : std::string()},
                {"hid", options.hidFolder.empty() ? std::string() : simulator.hidSocketPath()},
                {"control", options.controlPath}};
        });
}
