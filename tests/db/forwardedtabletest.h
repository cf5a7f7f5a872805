#pragma once
// The table tests' fixture with the desk's DAL reaching the tests' server
// through a forwarder of the test's own (cuttingforwarder.h), which cuts,
// holds or stalls its links when told, and with a short bound, so that an
// answer that never comes costs a test a second.

#include <chrono>
#include <memory>

#include "cuttingforwarder.h"
#include "platform/db/connectionsettings.h"
#include "tablefixture.h"

namespace dbtest {

class ForwardedTableTest : public TableTest {
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const int port = nomi::platform::parseConnectionString(s_db->connectionString()).port;
        m_forwarder = std::make_unique<CuttingForwarder>(port);
        ASSERT_GT(m_forwarder->port(), 0);
        m_dal = std::make_unique<CNomiDAL>(s_db->connectionString()
                                           + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(m_forwarder->port()));
        m_dal->SetStatementTimeout(1);
        m_dal->SetReconnectInterval(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        TableTest::TearDown();
        m_dal.reset();
        m_forwarder.reset();
    }

    // The DAL has an open connection again (after one was given up on).
    bool answersAgain()
    {
        return waitFor(
            [&] {
                CADODBConnInfo* connection = nullptr;
                const bool open = m_dal->GetDBConnInfo(connection, true) && connection->GetConn()->IsOpen();
                if (connection)
                    connection->Release();
                return open;
            },
            std::chrono::seconds(10));
    }

    std::unique_ptr<CuttingForwarder> m_forwarder;
};

}  // namespace dbtest
