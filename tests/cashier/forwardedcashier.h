#pragma once
// A cashier test whose desk reaches the test's database through a cutting
// forwarder of the test's own (cuttingforwarder.h), so that a test can
// stall, hold or cut a link as a statement leaves. The journal tries a
// database that was away at once; with `ReconnectMs` the desk's pool looks
// for the server again that often (else at its own interval, which a test
// of what a late COMMIT does may need: a quick reconnect lets the pass run
// before the stalled COMMIT reaches the server).

#include "cuttingforwarder.h"

#include "center/cashier/pendingrows.h"
#include "platform/db/connectionsettings.h"

#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <memory>

namespace cashiertest {

template <class Base, int ReconnectMs = 0>
class ThroughCuttingForwarder : public Base {
protected:
    // Made at the first use: the base's SetUp opens the desk's pool on it.
    QString DalConnectionString() const override
    {
        if (!m_forwarder)
            m_forwarder = std::make_unique<dbtest::CuttingForwarder>(
                nomi::platform::parseConnectionString(Base::s_db->connectionString()).port);
        return Base::s_db->connectionString()
               + QStringLiteral("SERVER=127.0.0.1;PORT=%1;").arg(m_forwarder->port());
    }
    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        if constexpr (ReconnectMs > 0)
            this->m_dal->SetReconnectInterval(std::chrono::milliseconds(ReconnectMs));
        nomi::center::CPendingRows::SetUnreachablePause(std::chrono::milliseconds(0));
    }
    void TearDown() override
    {
        nomi::center::CPendingRows::SetUnreachablePause(std::chrono::seconds(20));
        Base::TearDown();
        m_forwarder.reset();
    }

    // Passes of the journal, as the online-member check runs them, until it
    // is empty (the server answers again) or 30 s have passed: the rows left.
    static int completeJournal()
    {
        QElapsedTimer waited;
        waited.start();
        int left = nomi::center::CPendingRows::Complete();
        while (left != 0 && waited.elapsed() < 30000) {
            QThread::msleep(200);
            left = nomi::center::CPendingRows::Complete();
        }
        return left;
    }

    mutable std::unique_ptr<dbtest::CuttingForwarder> m_forwarder;
};

} // namespace cashiertest
