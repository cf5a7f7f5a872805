#pragma once
// Shared fixture of the table-operation tests: a scratch database with the
// café's base tables and the program's own tables (the start-up schema
// update run once), fixed context values for CNomiDAL, and a capture of the
// database log lines.

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <memory>

#include "core/db/dalcontext.h"
#include "core/db/nomidal.h"
#include "dbfixture.h"

namespace dbtest {

class FakeDalContext : public nomi::core::IDalContext {
public:
    int netBarId = 4101;
    QString psk = QStringLiteral("cafe-psk-1");
    int storeId = 1;
    int cashRegisterId = 3;
    std::atomic<int> serialNo{500};
    QString cashierName = QStringLiteral("alice");
    QString cashierPassword = QStringLiteral("s3cret");
    int dutyId = 77;
    QString onDutyTime = QStringLiteral("2024-05-01 08:00:00");
    QString localIp = QStringLiteral("192.168.1.20");
    QString now = QStringLiteral("2024-05-01 12:00:00");

    int GetNetBarId() const override { return netBarId; }
    QString GetNetBarPSK() const override { return psk; }
    int GetStoreId() const override { return storeId; }
    int GetCashRegisterId() const override { return cashRegisterId; }
    int GetNextLocalSerialNo() override { return ++serialNo; }
    QString GetCashierName() const override { return cashierName; }
    QString GetCashierPassword() const override { return cashierPassword; }
    int GetDutyId() const override { return dutyId; }
    QString GetOnDutyTime() const override { return onDutyTime; }
    QString GetLocalIp() const override { return localIp; }
    QString GetNowText() const override { return now; }
};

// A scratch database with base tables and the program's own tables; what
// the schema update could not do in `updateFailure` (empty: nothing).
std::unique_ptr<ScratchDatabase> makeTableDatabase(const QString& name, QString* updateFailure = nullptr);

// Base of the table tests: one database per test program, the listed
// tables emptied before each test, a fresh CNomiDAL and context per test,
// and every pooled connection back after each test.
class TableTest : public ::testing::Test {
protected:
    static void openDatabase(const QString& name);
    static void closeDatabase();

    void SetUp() override;
    void TearDown() override;

    // Tables emptied before each test.
    virtual QStringList tables() const = 0;

    ScratchDatabase& db() { return *s_db; }
    // Values of one row joined by '|' ("<none>" without a row).
    QString row(const QString& sql) { return s_db->scalar(sql); }

    static std::unique_ptr<ScratchDatabase> s_db;
    // Why Nomi's schema update of the database failed (empty: it did not):
    // every test fails with it.
    static QString s_updateFailure;
    std::shared_ptr<FakeDalContext> m_ctx;
    std::unique_ptr<CNomiDAL> m_dal;
};

}  // namespace dbtest
