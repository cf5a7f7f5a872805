// The terminal-server receive path with the café database as the program
// has it (data source NETBAR, the member rows of the reporting members in
// its member table, the online members in the list): a full list, then one
// second of traffic per iteration, every terminal reporting once, through
// the frame reader, the dispatcher, the terminal list and the online-member
// list, as the GUI thread handles them.
//
// The bare baseline, run on the same bytes in the same iteration: the frame
// reader and a handler that decodes each report into a terminal record and
// keeps it in a hash by terminal and address.
//
// Counters (thread CPU time): us_per_report and bare_us_per_report, their
// ratio and goal_ratio, and core_pct (information only): the share of one
// core that a café of that size costs when each terminal reports once a
// second. Goal: the link at most twice the bare baseline's cost at every
// size, so that the cost per report stays flat from 100 to 5000.
//
// Needs the private database server (ODBCINI, NOMI_DB_DSN as scripts/test
// sets them); the member rows it adds are removed at the end.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QHash>

#include <memory>
#include <vector>

#include "benchcafe.h"
#include "terminals/activemember.h"
#include "terminals/activememberlist.h"
#include "terminals/bufferprocess.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorpacket.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"

using namespace nomi::terminals;
using namespace benchcafe;

namespace {

void BM_StatusStream(benchmark::State& state)
{
    const int terminals = int(state.range(0));
    if (!database().ok) {
        state.SkipWithError("needs the private database (run under scripts/common.sh's start_database)");
        return;
    }
    const std::vector<QByteArray> seconds = statusSeconds(terminals);

    // The link as the program runs it: the program's database for names,
    // the online members of the terminals in use in the list.
    CLocalServer server;
    CActiveMemberList& members = server.GetOnlineMembers();
    addMembersAtEveryOtherTerminal(members, terminals);
    CBufferProcess framer(&server.GetDispatcher());
    FrameReader reader(framer);
    takeTerminalList(server, reader, terminals);
    // A list of more terminals than one packet holds is not taken: the
    // first second of reports adds them, before any measuring.
    feed(reader, seconds.front());
    while (server.GetComputerList().GetNextChanged() >= 0) {
    }

    BareHandler bare;
    CBufferProcess bareFramer(&bare);
    FrameReader bareReader(bareFramer);

    double linkSeconds = 0, bareSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        const QByteArray& bytes = seconds[size_t(round++ % kSeconds)];
        const double t0 = threadSeconds();
        feed(reader, bytes);
        // the grid takes the changed rows after each second
        while (server.GetComputerList().GetNextChanged() >= 0) {
        }
        const double t1 = threadSeconds();
        feed(bareReader, bytes);
        const double t2 = threadSeconds();
        linkSeconds += t1 - t0;
        bareSeconds += t2 - t1;
    }
    if (server.GetComputerList().GetCount() != terminals || bare.terminals.size() != terminals)
        state.SkipWithError("terminal list has the wrong size");
    reportStream(state, terminals, linkSeconds, bareSeconds, 2.0);
}

} // namespace

BENCHMARK(BM_StatusStream)->Arg(100)->Arg(1000)->Arg(5000)->MinTime(2.0)->Unit(benchmark::kMillisecond);
