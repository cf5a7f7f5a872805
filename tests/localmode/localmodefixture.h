#pragma once
// The fixture of the local-mode tests: a database of the test program's own
// on the private server (base tables and the program's own tables), the
// simulated billing center on 127.0.0.1, the center link pointed at it,
// and local mode plugged into fakes of the cashier, the windows and the
// online-member list, with periods of milliseconds.

#include "center/localmode/localmode.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "dbfixture.h"
#include "localmodefakes.h"
#include "sim/center/simcenter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

class LocalModeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    dbtest::ScratchDatabase& db() { return *s_db; }

    // A LocalConsume row as the local check-out writes it.
    void addLocalConsume(int memberId, const QString& serialNum, int credit, int consume, int ret);
    // A CheckOutInfo row; returnState 1 with classState 0 is a card to return.
    // Checked out at `checkOutTime` ("yyyy-MM-dd HH:mm:ss"; by default a
    // fixed day long past).
    void addCheckOut(int memberId, const QString& serialNum, const QString& userName, int classId, int classState,
                     int returnState, const QString& checkOutTime = QString());
    int rows(const QString& table);
    // keyValue1 of a systemconfig row, "<none>" without the row.
    QString stored(const char* key);
    // Log lines of local mode since the test began.
    QStringList log() const;

    // Waits (polling, at most a few seconds) until the condition holds.
    static bool eventually(const std::function<bool()>& condition,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

    static dbtest::ScratchDatabase* s_db;
    std::unique_ptr<CNomiDAL> m_dal;
    std::unique_ptr<CNetBarConfig> m_netBar;
    std::unique_ptr<CCashierConfig> m_cashierConfig;
    std::unique_ptr<nomi::sim::SimCenter> m_center;
    std::shared_ptr<localmodetest::FakeCashier> m_cashier = std::make_shared<localmodetest::FakeCashier>();
    std::shared_ptr<localmodetest::FakeUi> m_ui = std::make_shared<localmodetest::FakeUi>();
    std::shared_ptr<localmodetest::FakeLocalUsers> m_localUsers = std::make_shared<localmodetest::FakeLocalUsers>();
    QTemporaryDir m_dir;
    LocalModeEnvironment m_env;
    int m_nextRef = 1;
    int m_serial = 0;

private:
    mutable std::mutex m_logMutex;
    QStringList m_log;
};
