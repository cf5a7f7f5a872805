#pragma once
// The fixture of the credit-and-refund dialog tests: the member-dialog
// fixture (the simulated center with a cashier on duty, the café's database,
// the online-member list, also the cashier's) with one log of what reaches
// the peers in order: the center's requests, the terminal commands, the
// message boxes (answered by the test from a queue), the voice and the
// dialog's own peers (offer list, bundle notice, terminal record, pause).
// Receipts print to PDF files in a folder of the test's own.

#include "memberdialogfixture.h"

#include "members/creditrefund/creditdlg.h"
#include "members/creditrefund/creditdlgpeers.h"
#include "members/receipts/printtemplates.h"

#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <optional>

class TestCreditDlg : public CCreditDlg {
public:
    using CCreditDlg::m_bHasBundle;
    using CCreditDlg::m_localCreditIntent;
    using CCreditDlg::m_bOnline;
    using CCreditDlg::m_nBundleTimeId;
    using CCreditDlg::m_nLastCreditAmount;
    using CCreditDlg::m_nMemberId;
    using CCreditDlg::m_nTotalBalance;
    using CCreditDlg::m_strMemberNo;
    using CCreditDlg::m_strNetId;
    using CCreditDlg::OnCommand;

    QString Shown(int id) const;
    bool Enabled(int id) const;
    bool Visible(int id) const;
};

namespace creditrefundtest {

// What happened at the peers, in order.
class EventLog {
public:
    void add(const QString& event)
    {
        std::lock_guard lock(m_mutex);
        m_events << event;
    }
    QStringList take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_events, {});
    }

private:
    std::mutex m_mutex;
    QStringList m_events;
};

struct LoggingTerminals : nomi::center::ITerminalLink {
    EventLog* log = nullptr;
    QHash<int, QString> seats; // member id -> terminal
    bool FindByMemberId(int memberId, QString& termId, QString& ip) const override
    {
        if (!seats.contains(memberId))
            return false;
        termId = seats[memberId];
        ip = QStringLiteral("10.0.0.9");
        return true;
    }
    void SendLogoff(const QString& termId, const QString&, int mode) override
    {
        log->add(QStringLiteral("logoff:%1:%2").arg(termId).arg(mode));
    }
    void SendMessageToMember(int memberId, const QString& text) override
    {
        log->add(QStringLiteral("message:%1:%2").arg(memberId).arg(text));
    }
    void RefreshViews() override {}
};

struct LoggingVoice : nomi::center::IVoicePrompts {
    EventLog* log = nullptr;
    void SpeakCreditResult(int amount, int present, int balance) override
    {
        log->add(QStringLiteral("speak-credit:%1/%2/%3").arg(amount).arg(present).arg(balance));
    }
    void SpeakReturnResult(int amount) override { log->add(QStringLiteral("speak-return:%1").arg(amount)); }
};

struct LoggingBar : nomi::center::IOutputBar {
    QList<COperationRecord> records;
    EventLog* log = nullptr;
    void AddOperation(const COperationRecord& record) override { records << record; }
    void AddCardRow() override {}
    void ShowConsumeRecords(const COperationRecord& record, int) override
    {
        log->add(QStringLiteral("consume:%1").arg(record.netId));
    }
    void AddClientMessage(const QString&, const QString&, const QString&) override {}
    void LoadAllLists() override {}
    void DeleteListFiles() override {}
};

struct LoggingPeers : nomi::members::ICreditDlgPeers {
    EventLog* log = nullptr;
    std::optional<nomi::members::ChosenBundleOffer> offer; // what the offer list answers
    std::function<void()> duringPause;
    QList<int> clearedTerminals;
    std::optional<nomi::members::ChosenBundleOffer> ChooseBundleOffer(QWidget*, int classId, bool nowOnly) override
    {
        log->add(QStringLiteral("offers:%1:%2").arg(classId).arg(nowOnly));
        return offer;
    }
    void SendBundleTimeNotice(int memberId, int bundleId) override
    {
        log->add(QStringLiteral("notice:%1:%2").arg(memberId).arg(bundleId));
    }
    bool ClearTerminalMember(int memberId) override
    {
        clearedTerminals << memberId;
        return true;
    }
    void SpeakBundleTimeResult(int price) override { log->add(QStringLiteral("speak-bundle:%1").arg(price)); }
    void SpeakCreditWithBundleTime(int credit, int present, int balance, int price) override
    {
        log->add(QStringLiteral("speak-credit-bundle:%1/%2/%3/%4").arg(credit).arg(present).arg(balance).arg(price));
    }
    void ShowConsumeList(const QString& netId, int) override { log->add(QStringLiteral("consume:%1").arg(netId)); }
    void Pause(int milliseconds) override
    {
        log->add(QStringLiteral("pause:%1").arg(milliseconds));
        if (duringPause)
            duringPause();
    }
};

struct TestReceiptEnvironment : nomi::members::ReceiptEnvironment {
    int glwPassword = 1;
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return glwPassword; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};

// Members the tests add to the center (the fixture's clock: 2024-01-01 12:30).
inline constexpr int kOnlineTemp = 1201; // R0000001, temporary, online at C-01, 20.00, password 4321
inline constexpr int kIdleTemp = 1202;   // I0000001, temporary, offline since 08:00, nothing to return
inline constexpr int kDebtor = 1203;     // D0000009, temporary, offline, -3.50
inline constexpr int kNoLogoff = 1204;   // L0000001, member, online, log-off not allowed
inline constexpr int kOnlineTemp2 = 1206; // R0000002, as R0000001
inline constexpr int kOnlineTemp3 = 1207; // R0000003, as R0000001
inline constexpr int kIdleTemp2 = 1208;   // I0000002, as I0000001
inline constexpr int kClosedThere = 1209;  // W0000001, temporary, offline, 40.00: closed at another desk
inline constexpr int kClosedThere2 = 1210; // W0000002, as W0000001

class CreditRefundTest : public memberstest::MemberDialogTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Shows the dialog for the account (auto-query) and waits for its query.
    void open(TestCreditDlg& dialog, const QString& account);
    // Message boxes are answered in turn from this queue (1 OK, 2 Cancel);
    // each box is logged as "box:<text>"; with the queue empty a box is
    // cancelled and logged as "box-unexpected:<text>".
    void answerBoxes(QList<int> answers) { m_answers = std::move(answers); }
    void type(TestCreditDlg& dialog, int id, const QString& text);
    void click(TestCreditDlg& dialog, int id);
    void pressEnter(TestCreditDlg& dialog, int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static bool waitFor(const std::function<bool()>& done);
    // The balloon's own text (after the program's header), empty when none.
    static QString tip(const CCashierDialog& dialog);
    static int endResult(TestCreditDlg& dialog);
    // The events since the last call, the center's other requests left out.
    QStringList events();
    QStringList newReceipts();
    QString rows(const QString& sql);

    EventLog m_log;
    std::shared_ptr<LoggingTerminals> m_terms;
    std::shared_ptr<LoggingVoice> m_speech;
    std::shared_ptr<LoggingBar> m_bar;
    std::shared_ptr<LoggingPeers> m_peers;
    std::shared_ptr<TestReceiptEnvironment> m_receipts;
    QList<int> m_answers;
    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
    QTimer* m_boxTimer = nullptr;
};

} // namespace creditrefundtest
