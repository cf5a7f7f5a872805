#pragma once
// The simulated card issuer, written from the issuer's side: it answers the
// version and identity query and every card command, keeps the 256-byte
// memory of the cards of its fixture, and talks on a pseudo-terminal (the
// serial line) and/or a HID report socket (see platform/hid/hid.h). A
// control socket (or control() in-process) lays and removes cards and sets
// faults; every request frame and every output report is recorded.
//
// Control lines, one per request, each answered by lines ending in "end":
//   lay <card name> | remove   laying sends the card-arrival frame (issuers
//                     above 0x0406, unless 0xCF turned it off), with the 9-byte number for 0x0703-0x07FF
//   event <code>      sends the event frame [FA FE code AB]
//   corrupt <pos>     flips the bits of that byte of the laid card
//   poke <pos> <hex>  sets that byte of the laid card
//   refusewrite <n> <status>  the n-th memory write from now gets that status
//   memory            the laid card's 256 bytes in hex
//   fault none|silent|wrongack|splitack|badchecksum|partial|wrongidentity
//   status <n>        every command is acknowledged with status n (0 = off)
//   version <hex>     the version the issuer reports
//   unplug            the HID device and the serial line go away
//   frames | reports  the recorded request frames / output reports in hex
//   clear             forgets the records

#include "sim/hidserver/hidserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nomi::sim {

// No fixture: no cards, version 0x0705; no HID folder: no HID socket.
struct TolvexSimOptions : HidSimOptions {
    bool pty = false;  // open a pseudo-terminal
};

class TolvexSimulator {
public:
    TolvexSimulator();
    ~TolvexSimulator();
    TolvexSimulator(const TolvexSimulator&) = delete;
    TolvexSimulator& operator=(const TolvexSimulator&) = delete;

    // Loads the fixture, opens the ports and starts serving on a thread.
    bool start(const TolvexSimOptions& options, std::string* error);
    void stop();

    std::string ptyPath() const;
    std::string hidSocketPath() const;

    // One control line; returns the answer lines (the last is "end" or an
    // error text starting with "error").
    std::vector<std::string> control(const std::string& line);

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace nomi::sim
