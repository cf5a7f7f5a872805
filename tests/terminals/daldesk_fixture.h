#pragma once
// The terminal side of a desk on a database of the test's own: the online
// members and the program's local data on a CNomiDAL of the given data
// source, the terminal server's packets fed in by hand.

#include "terminals_fixture.h"

#include <memory>

#include "core/db/nomidal.h"
#include "terminals/activememberlist.h"
#include "terminals/localserver.h"

namespace nomi::terminals::testing {

class DalDeskTest : public TerminalsTest {
protected:
    // After TerminalsTest::SetUp.
    void OpenDesk(const QString& connectionString, int loginTimeoutSeconds)
    {
        dal = std::make_unique<CNomiDAL>(connectionString);
        dal->SetLoginTimeout(loginTimeoutSeconds);
        localData = std::make_unique<DalLocalData>(dal.get());
        Neighbours n = neighbours();
        n.data = localData.get();
        SetNeighbours(n);
        server = std::make_unique<CLocalServer>();
        server->SetView(&view);
        server->GetOnlineMembers().SetDal(dal.get());
    }
    void TearDown() override
    {
        server.reset();
        TerminalsTest::TearDown();
        localData.reset();
        dal.reset();
    }

    void Feed(quint8 command, const QByteArray& payload)
    {
        const QByteArray p = buildPacket(command, payload);
        server->GetDispatcher().Process(p.constData(), int(p.size()));
    }

    std::unique_ptr<CNomiDAL> dal;
    std::unique_ptr<DalLocalData> localData;
    RecordingView view;
    std::unique_ptr<CLocalServer> server;
};

} // namespace nomi::terminals::testing
