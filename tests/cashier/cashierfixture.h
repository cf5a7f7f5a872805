#pragma once
// The fixture of the cashier tests: a database of the test program's own on
// the private server (base tables and Nomi's schema update), the simulated
// center on 127.0.0.1 with an extra cashier whose user id is the café id,
// the café's configuration in a temporary ini file and key store, a manual
// clock, and recording stand-ins for the parts above the center link.

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "dbfixture.h"
#include "platform/registry/keystore.h"
#include "platform/toolkit/clock.h"
#include "sim/center/simcenter.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace cashiertest {

struct RecordingTerminals : nomi::center::ITerminalLink {
    QHash<int, QPair<QString, QString>> seats; // member id -> terminal, IP
    QStringList logoffs, messages;
    int refreshes = 0;
    bool FindByMemberId(int memberId, QString& termId, QString& ip) const override
    {
        if (!seats.contains(memberId))
            return false;
        termId = seats[memberId].first;
        ip = seats[memberId].second;
        return true;
    }
    void SendLogoff(const QString& termId, const QString&, int mode) override
    {
        logoffs << QStringLiteral("%1/%2").arg(termId).arg(mode);
    }
    void SendMessageToMember(int memberId, const QString& text) override
    {
        messages << QStringLiteral("%1:%2").arg(memberId).arg(text);
    }
    void RefreshViews() override { ++refreshes; }
};

struct RecordingOutputBar : nomi::center::IOutputBar {
    QList<COperationRecord> records;
    int loads = 0, deletes = 0;
    void AddOperation(const COperationRecord& record) override { records << record; }
    void AddCardRow() override {}
    void ShowConsumeRecords(const COperationRecord&, int) override {}
    void AddClientMessage(const QString&, const QString&, const QString&) override {}
    void LoadAllLists() override { ++loads; }
    void DeleteListFiles() override { ++deletes; }
};

struct RecordingRealName : nomi::center::IRealNameLink {
    int logins = 0;
    QStringList logouts, invokes;
    void OnCashierLogin() override { ++logins; }
    void ReportLogout(const QString& termId, const QString&, int memberId) override
    {
        logouts << QStringLiteral("%1:%2").arg(termId).arg(memberId);
    }
    bool AllowActivation() override { return true; }
    int InvokeRealName(int code, const QString& text, int) override
    {
        invokes << QStringLiteral("%1:%2").arg(code).arg(text);
        return 0;
    }
    // Scanning: enabled as set; a scan of any kind is recorded and answers
    // the identity set (none: the scan fails).
    bool scanEnabled = false;
    bool focusClick = false;
    std::optional<CIdentityInfo> scanned;
    QList<int> scans;
    bool IsScanEnabled() override { return scanEnabled; }
    bool ScanIdentity(int kind, CIdentityInfo& info, int) override
    {
        scans << kind;
        if (!scanned)
            return false;
        info = *scanned;
        return true;
    }
    bool NeedsFocusClick() override { return focusClick; }
};

struct RecordingPayCard : nomi::center::IPayCardPlatform {
    QStringList elements;
    int shows = 0, terminates = 0, destroys = 0;
    int Initialize(const QString& element) override
    {
        elements << element;
        return 1;
    }
    int Show() override { return ++shows, 1; }
    int Terminate() override { return ++terminates, 1; }
    void Destroy() override { ++destroys; }
    bool OpenRequestChannel() override { return true; }
    int SendRequest(const QByteArray& data) override { return sent << data, sendResult; }
    QList<QByteArray> sent;
    int sendResult = 0; // -1: no platform listens
};

struct RecordingDesktop : nomi::center::IDesktop {
    QStringList boxes, urls;
    QString clipboard;
    QDateTime clock;
    void MsgBox(const QString& text) override { boxes << text; }
    // A box about a row being checked: recorded as a box, with its topic
    // and whether it tells the outcome.
    struct RowBoxCall {
        QString row;
        bool outcome = false;
    };
    QList<RowBoxCall> rowBoxes;
    void RowBox(const QString& row, const QString& text, bool outcome) override
    {
        rowBoxes << RowBoxCall{row, outcome};
        boxes << text;
    }
    bool OpenUrl(const QString& url) override { return urls << url, true; }
    void SetClipboardText(const QString& text) override { clipboard = text; }
    bool SetLocalTime(const QDateTime& time) override { return clock = time, true; }
};

class CashierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    dbtest::ScratchDatabase& db() { return *s_db; }
    // Deletes the records of the members' stays and the check-outs that
    // closed them (a case that checks the same member out again starts
    // with a stay of its own).
    void clearStayKeys()
    {
        ASSERT_EQ(db().exec(QStringLiteral("DELETE FROM memberstay")), QString());
    }

    // Lets a test suite add to the simulated center's fixture before it starts.
    virtual void AdjustCenterFixture(QJsonObject&) {}
    // The connection string of the cashier's database access (the test
    // program's database unless a suite changes it).
    virtual QString DalConnectionString() const { return s_db->connectionString(); }

    // Logs the cashier in at the center (user id and password as typed).
    bool login(const QString& userId, const QString& password, int* status = nullptr);
    bool onDuty();

    static dbtest::ScratchDatabase* s_db;
    // Why Nomi's schema update of the suite's database failed (empty: it
    // did not): every test of the suite fails with it.
    static QString s_updateFailure;
    QTemporaryDir m_dir;
    std::unique_ptr<nomi::sim::SimCenter> m_sim;
    std::unique_ptr<CNomiDAL> m_dal;
    std::unique_ptr<CNetBarConfig> m_netBar;
    std::unique_ptr<CCashierConfig> m_settings;
    std::unique_ptr<COperatorRights> m_rights;
    std::unique_ptr<nomi::platform::ManualClock> m_clock;
    std::shared_ptr<CCurrentCashier> m_cashier;
    std::shared_ptr<nomi::center::MemoryOnlineMembers> m_members;
    std::shared_ptr<RecordingTerminals> m_terminals;
    std::shared_ptr<RecordingOutputBar> m_outputBar;
    std::shared_ptr<RecordingRealName> m_realName;
    std::shared_ptr<RecordingPayCard> m_payCard;
    std::shared_ptr<nomi::center::PlainLocalModeLink> m_localMode;
    std::shared_ptr<RecordingDesktop> m_desktop;
    int m_serial = 0;
};

// The café of the fixture.
inline constexpr int kNetBarId = 12345;
inline constexpr int kCashRegister = 3;

} // namespace cashiertest
