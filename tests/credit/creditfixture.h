#pragma once
// The fixture of the credit-dialog tests: the member-dialog fixture (the
// simulated center with a cashier logged in and on duty, the café's
// database, the online-member list) with the online-member list also as the
// cashier's, a recording voice, output bar, view host and terminal-side
// desktop, receipts printed to PDF files in a folder of the test's own, and
// more members at the center: a temporary user in debt who is online, and
// an account with another document (ID type 99).

#include "memberdialogfixture.h"

#include "members/credit/ndcreditdlg.h"
#include "members/receipts/printtemplates.h"
#include "terminals/neighbours.h"
#include "terminals/views/viewhost.h"

#include <QTemporaryDir>

#include <functional>

class TestCreditDlg : public CNDCreditDlg {
public:
    using CNDCreditDlg::m_bIsMember;
    using CNDCreditDlg::m_localCreditIntent;
    using CNDCreditDlg::m_bOnline;
    using CNDCreditDlg::m_nBalance;
    using CNDCreditDlg::m_nCurrentPort;
    using CNDCreditDlg::m_nDeposit;
    using CNDCreditDlg::m_nMemberId;
    using CNDCreditDlg::m_strDeposit;
    using CNDCreditDlg::m_strMemberPwd;
    using CNDCreditDlg::m_strNetId;
    using CNDCreditDlg::OnCommand;

    // The text a control shows.
    QString Shown(int id) const;
};

namespace credittest {

struct RecordingVoice : nomi::center::IVoicePrompts {
    QStringList credits;
    void SpeakCreditResult(int amount, int present, int balance) override
    {
        credits << QStringLiteral("%1/%2/%3").arg(amount).arg(present).arg(balance);
    }
    void SpeakReturnResult(int) override {}
};

struct RecordingBar : nomi::center::IOutputBar {
    QList<COperationRecord> records;
    QList<QPair<COperationRecord, int>> consumeRequests;
    void AddOperation(const COperationRecord& record) override { records << record; }
    void AddCardRow() override {}
    void ShowConsumeRecords(const COperationRecord& record, int filter) override
    {
        consumeRequests.append({record, filter});
    }
    void AddClientMessage(const QString&, const QString&, const QString&) override {}
    void LoadAllLists() override {}
    void DeleteListFiles() override {}
};

struct RecordingHost : nomi::terminals::MinimalViewHost {
    QStringList opened;
    void OpenReturn(const QString& netId) override { opened << QStringLiteral("return:") + netId; }
    void OpenBundleTime(const QString& netId, bool autoQuery) override
    {
        opened << QStringLiteral("bundle:%1:%2").arg(netId).arg(autoQuery);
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

// Members the credit tests add to the center.
inline constexpr int kDebtor = 1005;   // D0000001, temporary user, online at B-07, in debt, deposit 15.50
inline constexpr int kOtherDoc = 1006; // Q0000001, ID type 99, born 1985-03-15, job 教师

class CreditTest : public memberstest::MemberDialogTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void AdjustCenterFixture(QJsonObject& fixture) override;

    // Shows the dialog for the account (SetNetId) and waits for its query.
    void open(TestCreditDlg& dialog, const QString& account);
    // Types the amount and presses Credit; a message box that shows is
    // answered with `answer`.
    void credit(TestCreditDlg& dialog, const QString& amount, int answer = 0);
    // Waits for the dialog to end; its result, or -1 when it stays open.
    static int endResult(TestCreditDlg& dialog);
    static bool waitFor(const std::function<bool()>& done);
    // The texts of the receipts printed since the last call.
    QStringList newReceipts();
    // memberId:creditAmount:creditPresent:operator:CashRegisterID:classId of
    // every credited row, by refNo.
    QStringList creditedRows();

    std::shared_ptr<RecordingVoice> m_voice;
    std::shared_ptr<RecordingBar> m_bar;
    std::shared_ptr<TestReceiptEnvironment> m_receipts;
    nomi::terminals::RecordingDesktop m_termDesktop;
    RecordingHost m_host;
    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};

} // namespace credittest
