// The café's simulated terminal server linked to the online-member list of
// a member dialog test: three terminals, a member at the third, and the
// cashier's local server connected to them. Header-only: only the tests
// that use it link the terminal server's simulator.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <memory>

#include "sim/lantor/lantorsimulator.h"
#include "terminals/localserver.h"

namespace membertest {

// Starts `lantor` with three terminals (`memberId` at the third), points
// the terminal parts at it and makes `server`, connected and showing the
// three terminals. A failure stops the calling test (check HasFatalFailure()).
template <typename WaitFor>
void ConnectTerminalServer(nomi::sim::LantorSimulator& lantor, int memberId,
                           nomi::terminals::SimpleNetBarConfig& netBar,
                           nomi::terminals::SimpleCashierSettings& cashier, nomi::terminals::ITerminalView& view,
                           CActiveMemberList& list, std::unique_ptr<CLocalServer>& server, WaitFor&& waitFor)
{
    lantor.SetTerminals(nomi::sim::LantorSimulator::Generate(3));
    lantor.Terminals()[2].record.memberId = memberId;
    ASSERT_TRUE(lantor.Listen());
    netBar.serverIp = QStringLiteral("127.0.0.1");
    netBar.port = lantor.Port();
    cashier.credential = QByteArray("0123456789ABCDEF0123456789ABCDEF");
    nomi::terminals::Neighbours t = nomi::terminals::neighbours();
    t.netBar = &netBar;
    t.cashier = &cashier;
    nomi::terminals::SetNeighbours(t);
    server = std::make_unique<CLocalServer>();
    server->SetView(&view);
    server->SetActiveMemberList(&list);
    list.SetLocalServer(server.get());
    server->Connect();
    ASSERT_TRUE(waitFor([&] { return server->GetComputerList().GetCount() == 3; }));
}

} // namespace membertest
