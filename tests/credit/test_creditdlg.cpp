// The credit dialog against the simulated center, the online-member list
// and the café's database: the credit with its receipt, record, credited
// row, terminal message and spoken result; its refusals; local mode; the
// current member shown without a query; the links; the layout in both
// languages.

#include "creditfixture.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "core/util/money.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/current/currentmember.h"
#include "terminals/computerinfo.h"
#include "terminals/lantorrecords.h"
#include "terminals/localserver.h"
#include "shots.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/balloontip.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace credittest;
using namespace memberstest;
using namespace nomi::ui;

namespace {

// Nothing pending ends the dialog right away.
bool staysOpen(const TestCreditDlg& dialog)
{
    // One round of events and no wait, so expecting an open dialog is cheap, where endResult would
    // sit out its time limit.
    QCoreApplication::processEvents();
    return dialog.isVisible();
}

} // namespace

// The cases run one after another against the same center and database, so the member's cash grows
// from case to case. Requests and cash are therefore compared as differences from a value taken
// before each case, and the rows by the last one.
TEST_F(CreditTest, CreditOutcomes)
{
    struct Case {
        const char* name;
        const char* amount;
        bool noPresent;
        int answer;       // the confirmation's button; 0: none shows
        int status;       // the center's status for the credit; 0: taken
        int creditAmount; // the amount sent; 0: no request
        int result;       // the dialog's end; -1: stays open
        const char* tip;  // a part of the balloon's text; null: none
        int tipControl;
    };
    // Amounts are typed in yuan and sent in cents: "12.5" goes out as 1250. An amount of 0 in the
    // table means that the dialog must stop before it sends anything, whether by a balloon, an
    // empty field or a cancelled confirmation.
    const Case cases[] = {
        {"12.5 yuan", "12.5", false, 0, 0, 1250, IDOK, nullptr, 0},
        {"whole yuan", "30", false, 0, 0, 3000, IDOK, nullptr, 0},
        {"10000 is too much", "10000", false, 0, 0, 0, -1, "金额必须小于1万！", CNDCreditDlg::IDC_AMOUNT},
        {"three decimals", "1.234", false, 0, 0, 0, -1, "1.234", CNDCreditDlg::IDC_AMOUNT},
        {"empty", "", false, 0, 0, 0, IDCANCEL, nullptr, 0},
        {"no present, confirmed", "20", true, IDOK, 0, 2000, IDOK, nullptr, 0},
        {"no present, cancelled", "20", true, IDCANCEL, 0, 0, -1, nullptr, 0},
        {"refused by the center", "20", false, 0, 15, 2000, -1, "余额不足", IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A status set for one case stays with the simulated center, so it is cleared before the
        // next.
        m_sim->clearStatuses();
        if (c.status != 0)
            m_sim->setStatus(QStringLiteral("IDCredit"), c.status);
        const int creditsBefore = m_sim->requestCount(QStringLiteral("IDCredit"));
        const qint64 cashBefore = m_sim->stateValue(QStringLiteral("member:1001:cash"));
        m_bar->records.clear();
        m_voice->credits.clear();

        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        static_cast<QCheckBox*>(dialog.GetDlgItem(CNDCreditDlg::IDC_NOPRESENT))->setChecked(c.noPresent);
        // Taken after the dialog has opened, so that the query made on opening is not counted as
        // the refresh after a refusal.
        const int balancesBefore = m_sim->requestCount(QStringLiteral("IDBalanceNew"));
        credit(dialog, QString::fromUtf8(c.amount), c.answer);

        // Also holds for the refused case: the request was sent, and it was the center that said
        // no.
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCredit")) - creditsBefore, c.creditAmount != 0 ? 1 : 0);
        if (c.tip) {
            EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tip))) << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, c.tipControl));
        }
        if (c.result == -1) {
            EXPECT_TRUE(staysOpen(dialog));
            EXPECT_TRUE(m_bar->records.isEmpty());
            EXPECT_TRUE(m_voice->credits.isEmpty());
            // A refusal shows the account as the center has it.
            EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDBalanceNew")) - balancesBefore, c.status != 0 ? 1 : 0);
            continue;
        }
        EXPECT_EQ(endResult(dialog), c.result);
        // The empty amount: the dialog ends with IDCANCEL and leaves no operation record.
        if (c.result != IDOK) {
            EXPECT_TRUE(m_bar->records.isEmpty());
            continue;
        }
        // A credit of 1250 brings a present of 125, one of 3000 brings 300; with the no-present
        // box ticked it is 0 whatever the amount.
        const int present = c.noPresent ? 0 : c.creditAmount / 10; // class 1 gets 10 %
        // The cash rises by the paid amount alone. The present is held in a value of its own,
        // which is why the sum below reads both.
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")) - cashBefore, c.creditAmount);
        ASSERT_EQ(m_bar->records.size(), 1);
        const COperationRecord& r = m_bar->records.first();
        EXPECT_EQ(r.operationType, 1);
        EXPECT_EQ(r.userName, QStringLiteral("wangxm(女)"));
        EXPECT_EQ(r.netId, QStringLiteral("A1000001"));
        EXPECT_EQ(r.amount, c.creditAmount);
        EXPECT_EQ(r.present, present);
        EXPECT_EQ(r.deposit, 2000);
        EXPECT_EQ(r.remark, QStringLiteral("A-01"));
        EXPECT_TRUE(r.password.isEmpty());
        // The balance is the sum of three accounts, of which the one with 50 cents stays fixed
        // here. Before any credit it is 12000 + 50 + 100 = 12150, the 121.50 yuan that other tests
        // of this file expect for this member.
        const int available = int(m_sim->stateValue(QStringLiteral("member:1001:cash")) + 50 +
                                  m_sim->stateValue(QStringLiteral("member:1001:present")));
        EXPECT_EQ(m_voice->credits, QStringList{QStringLiteral("%1/%2/%3").arg(c.creditAmount).arg(present).arg(available)});
        EXPECT_EQ(creditedRows().last(), QStringLiteral("1001:%1:%2:alice:3:1").arg(c.creditAmount).arg(present));
        const QStringList receipts = newReceipts();
        // newReceipts() returns what was printed since its last call, so a receipt wrongly printed
        // by an earlier case that ended without a credit would make this count two.
        ASSERT_EQ(receipts.size(), 1);
        EXPECT_TRUE(receipts[0].contains(QStringLiteral("充值金额：%1 元").arg(c.creditAmount / 100.0, 0, 'f', 2)))
            << receipts[0].toStdString();
        EXPECT_TRUE(receipts[0].contains(QStringLiteral("账户余额：%1 元").arg(available / 100.0, 0, 'f', 2)));
        EXPECT_TRUE(receipts[0].contains(QStringLiteral("会员号：1001")));
        // Not online: no message to a terminal.
        EXPECT_TRUE(m_terminals->messages.isEmpty());
    }
    // The last cases of the table print nothing; the loop leaves them before it looks at the
    // receipts, so they are checked here.
    EXPECT_TRUE(newReceipts().isEmpty());
}

// A temporary user in debt who is online: the balance, the deposit and the
// receipt are signed, the terminal is told, the list takes the new balance,
// and the password prints unless the café masks it.
TEST_F(CreditTest, OnlineTemporaryUserInDebt)
{
    // The list starts with the same debt as the center, -5000, so that the change of the listed
    // balance can be followed.
    addOnline(kDebtor, QStringLiteral("D0000001"), false, -5000);
    // With 1 the receipt shows the password, with 2 it shows stars. The second round credits the
    // same account again.
    for (const int glw : {1, 2}) {
        SCOPED_TRACE(glw);
        m_receipts->glwPassword = glw;
        m_bar->records.clear();
        m_voice->credits.clear();
        m_terminals->messages.clear();
        // Read anew in each round, since the first credit has already reduced the debt: -5000 in
        // the first round, -4000 in the second.
        const int cash = int(m_sim->stateValue(QStringLiteral("member:1005:cash")));

        TestCreditDlg dialog;
        open(dialog, QStringLiteral("D0000001"));
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BALANCE), QStringLiteral("%1").arg(cash / 100.0, 0, 'f', 2));
        EXPECT_EQ(dialog.m_strDeposit, QStringLiteral("15.50"));
        EXPECT_EQ(dialog.m_strMemberPwd, QStringLiteral("5678"));
        credit(dialog, QStringLiteral("10"));
        ASSERT_EQ(endResult(dialog), IDOK);

        // Class 2 gets no present and the deposit is not part of the balance, so just the 1000
        // cents are added: -4000 after the first round, -3000 after the second.
        const int available = cash + 1000;
        // Guards the purpose of the test: if the credits ever paid off the debt, the signed
        // amounts below would no longer be exercised.
        ASSERT_LT(available, 0);
        ASSERT_EQ(m_bar->records.size(), 1);
        EXPECT_EQ(m_bar->records[0].deposit, 1550);
        EXPECT_EQ(m_bar->records[0].password, QStringLiteral("5678"));
        EXPECT_EQ(m_bar->records[0].remark, QStringLiteral("B-07"));
        EXPECT_EQ(m_voice->credits, QStringList{QStringLiteral("1000/0/%1").arg(available)});
        EXPECT_EQ(m_terminals->messages, QStringList{QStringLiteral("1005:在线充值:10.00元 赠送:0.00元")});
        // The dialog has closed by now, but its controls still hold their texts, so the balance
        // set after the credit can be read.
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BALANCE), QStringLiteral("%1").arg(available / 100.0, 0, 'f', 2));
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(kDebtor, listed));
        EXPECT_EQ(listed.lastRemainAmount, available);
        EXPECT_EQ(creditedRows().last(), QStringLiteral("1005:1000:0:alice:3:2"));

        const QStringList receipts = newReceipts();
        ASSERT_EQ(receipts.size(), 1);
        EXPECT_TRUE(receipts[0].contains(QStringLiteral("账户余额：%1 元").arg(available / 100.0, 0, 'f', 2)))
            << receipts[0].toStdString();
        EXPECT_TRUE(receipts[0].contains(glw >= 2 ? QStringLiteral("密码：*****") : QStringLiteral("密码：5678")));
        // What a negative balance would look like if it were taken as an unsigned 32-bit number:
        // -4000 becomes 4294963296, printed as 42949632.96.
        EXPECT_FALSE(receipts[0].contains(QStringLiteral("429496")));
    }
}

TEST_F(CreditTest, NoReceiptWhenTheSettingIsOff)
{
    // Set before the dialog is made; its print box then starts unticked, and the credit is booked
    // without a receipt.
    m_settings->SetPrintTicketCreditMember(0);
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    // The box has to show the setting as well, so that the cashier sees beforehand that nothing
    // will print.
    EXPECT_FALSE(static_cast<QCheckBox*>(dialog.GetDlgItem(CNDCreditDlg::IDC_PRINT))->isChecked());
    credit(dialog, QStringLiteral("5"));
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_TRUE(newReceipts().isEmpty());
    EXPECT_EQ(m_bar->records.size(), 1);
}

TEST_F(CreditTest, LocalModeCreditsOnlyLocalUsers)
{
    addOnline(kMember, QStringLiteral("A1000001"), false, 12000);
    // Member id -1 marks the local user, who is known to the café's own list and starts with 500
    // cents.
    addOnline(-1, QStringLiteral("L0000001"), true, 500);
    m_localMode->SetLocalModeState(1);
    {
        SCOPED_TRACE("center member");
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        credit(dialog, QStringLiteral("10"));
        // The center's member is on the list and can be opened, but the credit is refused when the
        // button is pressed.
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("断网情况下，只允许本地用户充值")));
        EXPECT_TRUE(tipAt(dialog, IDOK));
        EXPECT_TRUE(staysOpen(dialog));
    }
    {
        SCOPED_TRACE("local user");
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("L0000001"));
        // These four links have to be hidden for a local user; the loop prints the id of one that
        // is still visible.
        for (int link : {CNDCreditDlg::IDC_BUNDLETIME, CNDCreditDlg::IDC_CONSUME, CNDCreditDlg::IDC_ZANTLE_CONSUME,
                         CNDCreditDlg::IDC_CANCEL_ACTIVATION})
            EXPECT_FALSE(dialog.GetDlgItem(link)->isVisible()) << link;
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BALANCE), QStringLiteral("5.00"));
        credit(dialog, QStringLiteral("10"));
        ASSERT_EQ(endResult(dialog), IDOK);
        // 500 + 1000 = 1500 with no present. The dialog, the list, the voice and the credited row
        // all have to agree on this credit.
        EXPECT_EQ(dialog.m_nBalance, 1500);
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(-1, listed));
        EXPECT_EQ(listed.lastRemainAmount, 1500);
        ASSERT_EQ(m_bar->records.size(), 1);
        // A local credit is recorded as type 13, where a credit through the center is recorded as
        // type 1.
        EXPECT_EQ(m_bar->records[0].operationType, 13);
        EXPECT_EQ(m_bar->records[0].amount, 1000);
        EXPECT_EQ(m_voice->credits, QStringList{QStringLiteral("1000/0/1500")});
        // The whole list is compared, not just its last row, so this also shows that the refused
        // member above left no row. A local user's row carries class 9999.
        EXPECT_EQ(creditedRows(), QStringList{QStringLiteral("-1:1000:0:alice:3:9999")});
    }
    // Stands after both blocks, so neither the refusal nor the local credit may have asked the
    // center.
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCredit")), 0);
}

// The dialog's credit of a local user whose earlier try is still being
// checked (its COMMIT's answer never came): clicked again, the button says
// so and nothing is written; once the pass settles it, the open dialog's
// balance follows and its balloon goes (the pass's box tells the outcome);
// in both languages.
TEST_F(CreditTest, ALocalCreditBeingCheckedWritesNothingAndSaysSoAndFollowsItsSettling)
{
    using nomi::center::CCashierOps;
    addOnline(-1, QStringLiteral("L0000001"), true, 500);
    m_localMode->SetLocalModeState(1);
    // The program's look, the journal in the test's own work folder.
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    nomi::core::setWorkFolder(workFolder);
    // Both rounds share the list and the database: the balance goes from 500 to 1500 in the first
    // and to 2500 in the second, and the rows from none to one to two.
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1").arg(shots::container(language))));
        CActiveMember before;
        // A copy of the entry as it is now; both the unchanged balance after the click and the
        // settled one are measured against it.
        ASSERT_TRUE(m_list->FindByMemberId(-1, before));
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("L0000001"));
        // The earlier try of this credit, kept to be checked.
        const nomi::core::db::MoneyIntentKey key = CCashierOps::CreditKey(dialog.m_localCreditIntent, -1, 1000);
        CCreditedInfo credited;
        // Time, serial number and register are taken from the key, so the kept row and the key
        // name the same credit.
        credited.creditDate = key.time;
        credited.serialNo = key.serialNo;
        credited.CashRegisterID = key.cashRegisterId;
        credited.memberId = -1;
        credited.cardSerial = QStringLiteral("L0000001");
        credited.creditAmount = 1000;
        // Stands for the try whose answer never came: it is kept in the journal before the click,
        // while the database has no row for it yet.
        ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledLocalCredit(credited, QStringLiteral("+10")));

        credit(dialog, QStringLiteral("10"));
        EXPECT_TRUE(tipText(dialog).endsWith(nomi::center::cashierText(nomi::center::kTextCreditBeingChecked)))
            << tipText(dialog).toStdString();
        EXPECT_TRUE(tipAt(dialog, IDOK));
        EXPECT_TRUE(staysOpen(dialog));
        // Nothing written by this try (the Chinese round's credit is booked).
        EXPECT_EQ(creditedRows().size(), language == shots::Chinese ? 0 : 1);
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(-1, listed));
        // The balance in the list must not move while the first try is open; otherwise the
        // settling would add the same money a second time.
        EXPECT_EQ(listed.lastRemainAmount, before.lastRemainAmount);
        shots::CheckBalloon(&dialog, dialog.GetToolTip(), QStringLiteral("members"), QStringLiteral("credit-being-checked"),
                     language);

        // The pass settles it (not landed before: written once now): the
        // dialog still open shows the new balance; the outcome is told once,
        // in the pass's box, and the "being checked" balloon goes.
        EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
        // Several rounds, because an event handled in one round can post another that is delivered
        // only in the next.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(creditedRows().size(), language == shots::Chinese ? 1 : 2);
        ASSERT_TRUE(m_list->FindByMemberId(-1, listed));
        // Exactly one credit of 1000 is added, although it was tried twice: the kept try and the
        // click.
        EXPECT_EQ(listed.lastRemainAmount, before.lastRemainAmount + 1000);
        EXPECT_EQ(dialog.m_nBalance, listed.lastRemainAmount);
        EXPECT_EQ(tipText(dialog), QString());
    }
}

TEST_F(CreditTest, SuspendedTerminalRefusesTheCredit)
{
    CLocalServer server;
    // The list now points to a server that lives on this function's stack; the pointer is taken
    // back at the end of the test.
    m_list->SetLocalServer(&server);
    // The terminal is made from a built status record, so the state passes through the same
    // parsing constructor as the other fields. State 3 is the one for which the credit is refused
    // here.
    nomi::terminals::StatusRecordFields f;
    f.termId = QStringLiteral("A-01");
    f.ip = QStringLiteral("10.0.0.1");
    f.clientVersion = QStringLiteral("2.0");
    f.terminalState = 3;
    f.memberId = kMember;
    f.userName = QStringLiteral("wangxm");
    f.netId = QStringLiteral("A1000001");
    CComputerInfo terminal(f.Build().constData());
    server.GetComputerList().AddOrUpdate(terminal);
    server.GetComputerList().RebuildIndex();

    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    credit(dialog, QStringLiteral("10"));
    // This refusal is told through the terminal side's desktop, not by a balloon on the dialog,
    // and comes before any request to the center.
    EXPECT_EQ(m_termDesktop.informations, QStringList{QStringLiteral("该用户处于挂机中，不允许充值")});
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCredit")), 0);
    EXPECT_TRUE(staysOpen(dialog));
    // The list belongs to the fixture and outlives the server, so it must let go before the server
    // is destroyed.
    m_list->SetLocalServer(nullptr);
}

// Opened without an account (or with an empty one) the dialog shows the
// current member's last answer and asks the center nothing.
TEST_F(CreditTest, ShowsTheCurrentMemberWithoutAQuery)
{
    // Two ways of giving no account: SetNetId not called at all, and called with an empty text.
    // Both must behave alike.
    for (const bool emptySet : {false, true}) {
        SCOPED_TRACE(emptySet);
        ASSERT_TRUE(CCurrentMember::GetInstance()->Query(QStringLiteral("A1000001")));
        // Counted after the query that fills the current member, so any further request comes from
        // the dialog.
        const int requests = m_sim->requestCount();
        TestCreditDlg dialog;
        if (emptySet)
            dialog.SetNetId(QString());
        // Shown directly and not through open(), which would wait: the data has to be there as
        // soon as the dialog is shown.
        dialog.show();
        EXPECT_EQ(dialog.m_nMemberId, unsigned(kMember));
        EXPECT_EQ(dialog.Shown(CNDDialogBase::IDC_NETID), QStringLiteral("A1000001"));
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BALANCE), QStringLiteral("121.50"));
        EXPECT_EQ(dialog.Shown(CNDDialogBase::IDC_NAME), QStringLiteral("wangxm(女), 会员, 积分(300)"));
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_TERMINAL), QStringLiteral("A-01"));
        EXPECT_EQ(m_sim->requestCount(), requests);
    }
}

TEST_F(CreditTest, OtherDocumentShowsBirthDateAndJob)
{
    {
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("Q0000001"));
        // The date comes from the first six digits of the document number 850315P001, read as
        // year, month and day.
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BIRTHDAY), QStringLiteral("1985-03-15"));
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_JOB), QStringLiteral("教师"));
    }
    {
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        // Another kind of document shows neither field, even though the same dialog class is used.
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_BIRTHDAY), QString());
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_JOB), QString());
    }
    // The year is passed in, so the table does not depend on the clock. It also decides the
    // century: for 2024 the digits 20 become 2020 but 21 become 1921, and for 2020 the digits 20
    // give no date. Empty results also stand for 29 February where neither 1919 nor 2019 is a leap
    // year, for month 13, for too few digits and for a letter among them.
    const struct {
        const char* id;
        int year;
        const char* shown;
    } dates[] = {
        {"850315P001", 2024, "1985-03-15"}, {"200229", 2024, "2020-02-29"}, {"210101", 2024, "1921-01-01"},
        {"190229", 2024, ""},               {"851301", 2024, ""},           {"200101", 2020, ""},
        {"8503", 2024, ""},                 {"8a0315", 2024, ""},
    };
    for (const auto& d : dates)
        EXPECT_EQ(CNDCreditDlg::BirthDateText(QLatin1String(d.id), d.year), QLatin1String(d.shown)) << d.id;
}

TEST_F(CreditTest, CancelActivation)
{
    // The seat gives the member a terminal; the log-out reported below is expected to name it, as
    // C-03:1003.
    m_terminals->seats[kNeedsActivation] = {QStringLiteral("C-03"), QStringLiteral("10.0.0.3")};
    addOnline(kNeedsActivation, QStringLiteral("N0000001"), false);
    addOnline(kTemporary, QStringLiteral("T0000001"), false);
    {
        SCOPED_TRACE("member: leaves the list, the real-name log-out is reported");
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("N0000001"));
        // The command is called directly and has finished its request on return, so the results
        // are checked without waiting.
        dialog.OnCommand(CNDCreditDlg::IDC_CANCEL_ACTIVATION);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("Activation")), 1);
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("操作成功")));
        EXPECT_TRUE(tipAt(dialog, CNDCreditDlg::IDC_CANCEL_ACTIVATION));
        CActiveMember listed;
        // The member's entry is removed entirely, in contrast to the temporary user's in the next
        // block.
        EXPECT_FALSE(m_list->FindByMemberId(kNeedsActivation, listed));
        EXPECT_EQ(m_realName->logouts, QStringList{QStringLiteral("C-03:1003")});
    }
    {
        SCOPED_TRACE("temporary user of this café: stays, inactive");
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("T0000001"));
        dialog.OnCommand(CNDCreditDlg::IDC_CANCEL_ACTIVATION);
        CActiveMember listed;
        // ASSERT, because the entry has to exist before its activity can be judged; cancelling
        // clears the flag and keeps the user listed.
        ASSERT_TRUE(m_list->FindByMemberId(kTemporary, listed));
        EXPECT_EQ(listed.isActive, 0);
    }
    {
        SCOPED_TRACE("refused");
        // The status stays set for the rest of the test, so the refused case has to come last.
        m_sim->setStatus(QStringLiteral("Activation"), 15);
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("T0000001"));
        dialog.OnCommand(CNDCreditDlg::IDC_CANCEL_ACTIVATION);
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("余额不足")));
        CActiveMember listed;
        EXPECT_TRUE(m_list->FindByMemberId(kTemporary, listed));
    }
}

TEST_F(CreditTest, ConsumptionAndBalanceLinks)
{
    // Entered by hand because the test needs a known activation time: the request for the
    // consumption records has to carry it as its start time.
    CActiveMember online;
    online.memberId = kMember;
    online.netId = QStringLiteral("A1000001");
    online.isOnline = 1;
    online.activationTime = QDateTime(QDate(2024, 1, 1), QTime(9, 15));
    m_list->AddOrUpdate(online, false);

    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    dialog.OnCommand(CNDCreditDlg::IDC_CONSUME);
    dialog.OnCommand(CNDCreditDlg::IDC_ZANTLE_CONSUME);
    ASSERT_EQ(m_bar->consumeRequests.size(), 2);
    // Both links send a request through the same call and differ in the filter: 0 for the first, 4
    // for the second.
    EXPECT_EQ(m_bar->consumeRequests[0].second, 0);
    EXPECT_EQ(m_bar->consumeRequests[1].second, 4);
    const COperationRecord& r = m_bar->consumeRequests[0].first;
    // Here the record serves to describe a search, not an operation done: it names the member,
    // carries type 0, and limits the search with a start time and a day limit of 1.
    EXPECT_EQ(r.memberId, kMember);
    EXPECT_EQ(r.operationType, 0);
    EXPECT_EQ(r.netId, QStringLiteral("A1000001"));
    EXPECT_EQ(r.userName, QStringLiteral("wangxm(女)"));
    EXPECT_EQ(r.startTime, online.activationTime);
    EXPECT_EQ(r.dayLimit, 1);

    // The balloon splits up the balance that the dialog shows as one number: 120.00 + 0.50 + 1.00
    // = 121.50.
    dialog.OnCommand(CNDCreditDlg::IDC_BALANCE);
    EXPECT_TRUE(tipAt(dialog, CNDCreditDlg::IDC_BALANCE));
    for (const char* part : {"无送账户：120.00元", "有送账户：0.50元", "赠送账户：1.00元", "上网预留：0.00元",
                             "账户合计：121.50元"})
        EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(part))) << part;
}

TEST_F(CreditTest, DetailsOpensThePortalOnTheQueryHost)
{
    m_netBar->SetQueryHost(QStringLiteral("127.0.0.1:8088"));
    TestCreditDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    dialog.OnCommand(CNDCreditDlg::IDC_DETAILS);
    // The address given as linkPage is percent-encoded, its colons and slashes as %3A and %2F, so
    // that it remains one value inside the query.
    const QString url = QStringLiteral(
        "http://127.0.0.1:8088/netbar/common/thirdpartquessel.jsp?netBarId=12345&userId=alice&password=secret"
        "&linkPage=http%3A%2F%2F127.0.0.1%3A8088%2F");
    EXPECT_EQ(m_desktop->urls, QStringList{url});
    // Only the password's value is replaced. The linkPage after it has to survive, so the masking
    // must stop at the next separator.
    EXPECT_EQ(CNDCreditDlg::MaskedDetailsUrl(url),
              QStringLiteral("http://127.0.0.1:8088/netbar/common/thirdpartquessel.jsp?netBarId=12345&userId=alice"
                             "&password=******&linkPage=http%3A%2F%2F127.0.0.1%3A8088%2F"));
    // A password with the separators of an address stays one value.
    EXPECT_TRUE(CNDCreditDlg::DetailsUrl(QStringLiteral("h:1"), 1, QStringLiteral("a"), QStringLiteral("p&x=1"))
                    .contains(QStringLiteral("password=p%26x%3D1&linkPage=")));

    // No query host: no web address, nothing opened.
    m_desktop->urls.clear();
    m_netBar->SetQueryHost(QString());
    dialog.OnCommand(CNDCreditDlg::IDC_DETAILS);
    EXPECT_TRUE(m_desktop->urls.isEmpty());
}

// Check-out (F3) and bundle time close the dialog; the next dialog opens
// when DoModal returns.
TEST_F(CreditTest, CheckOutAndBundleTimeOpenTheirDialogsAfterwards)
{
    const struct {
        const char* name;
        std::function<void(TestCreditDlg&)> press;
        const char* opened;
    } cases[] = {
        {"F3", [](TestCreditDlg& d) { QTest::keyClick(&d, Qt::Key_F3); }, "return:A1000001"},
        {"bundle time", [](TestCreditDlg& d) { d.OnCommand(CNDCreditDlg::IDC_BUNDLETIME); }, "bundle:A1000001:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.opened.clear();
        TestCreditDlg dialog;
        // Only the account is set here; DoModal itself shows the dialog and starts its query.
        dialog.SetNetId(QStringLiteral("A1000001"));
        QStringList openedWhileShown;
        // DoModal blocks until the dialog ends, so the press has to come from a timer that fires
        // inside the dialog's own event loop.
        auto* timer = new QTimer(&dialog);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&] {
            // The press waits for the account's data; the dialogs opened next are expected to
            // carry its number.
            if (dialog.m_nMemberId == 0)
                return;
            // Stopped before the press, so that the press happens once even if it runs events of
            // its own.
            timer->stop();
            c.press(dialog);
            // Copied right after the press, while DoModal is still running. It has to be empty:
            // the next dialog may open only once this one is gone.
            openedWhileShown = m_host.opened;
        });
        timer->start();
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(openedWhileShown.isEmpty());
        // The trailing 1 in the bundle case is the automatic query being asked for, a bool printed
        // as a number.
        EXPECT_EQ(m_host.opened, QStringList{QLatin1String(c.opened)});
    }
}

// With the photo panel below the links, every button and link names a
// thing of its own in either language: the panel's button and the details
// link never read as the same word twice.
TEST_F(CreditTest, ThePhotoButtonAndTheDetailsLinkReadApart)
{
    // Switches the photo panel on; it has to come before the dialogs are made, as the assertion on
    // PhotoPanel() relies on it.
    m_netBar->ParseRealNameOptions(QStringLiteral("gintenablephoto=1"));
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const char* language : {"Nomi0", "Nomi1"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(language))));
        TestCreditDlg dialog;
        open(dialog, QStringLiteral("Q0000001"));
        ASSERT_NE(dialog.PhotoPanel(), nullptr);
        QStringList names;
        for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            // Asks whether the button is shown within the dialog. Check boxes are left out, since
            // only buttons and links have to read apart.
            if (!button->isVisibleTo(&dialog) || qobject_cast<QCheckBox*>(button) != nullptr)
                continue;
            // The mnemonic mark and a closing ">>" do not make two names different to a reader, so
            // both are removed before comparing.
            QString name = button->text().remove(QLatin1Char('&')).trimmed();
            if (name.endsWith(QLatin1String(">>")))
                name.chop(2);
            EXPECT_FALSE(names.contains(name, Qt::CaseInsensitive)) << name.toStdString();
            names << name;
        }
        // Without a minimum the loop would pass on a dialog in which it found no buttons at all.
        EXPECT_GE(names.size(), 8);
        shots::Options options;
        options.dataTexts = memberstest::CafeDataTexts();
        // The panel's own layout is checked by the photo tests.
        options.skip = {dialog.PhotoPanel()->Window(), dialog.GetDlgItem(CNDCreditDlg::IDC_PHOTO_PLACE)};
        shots::Check(&dialog, QStringLiteral("members"), QStringLiteral("credit-photo"),
                     QLatin1String(language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English, options);
    }
    // The work folder is shared by the whole process, so the one noted before the look was changed
    // is put back.
    nomi::core::setWorkFolder(workFolder);
}

// Every control inside the window, showing its whole text, none over
// another, in both languages, and the shared layout check on each.
TEST_F(CreditTest, LayoutInBothLanguages)
{
    addOnline(kDebtor, QStringLiteral("D0000001"), false, -5000);
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    for (const char* language : {"Nomi0", "Nomi1"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CStringContainer::GetInstance().Load(
            QStringLiteral(TEXTBANK_LIBRARY), QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/%1.grc").arg(QLatin1String(language))));
        TestCreditDlg dialog;
        // Set before opening, so that the notice takes its place and is measured with the other
        // controls.
        dialog.SetNoticeText(QStringLiteral("今天是他生日"));
        // This account has the other kind of document, so the birth date and the job are filled
        // and the layout is tested with more fields in use.
        open(dialog, QStringLiteral("Q0000001"));
        EXPECT_EQ(dialog.Shown(CNDCreditDlg::IDC_NOTICE), QStringLiteral("今天是他生日"));
        QList<QWidget*> shown;
        for (QWidget* control : controlsOf(&dialog)) {
            // Only direct children: geometry() is relative to the parent, so the rectangles of
            // nested controls could not be compared with these.
            if (!control->isVisibleTo(&dialog) || control->parentWidget() != &dialog)
                continue;
            const QString text = GetWindowText(control);
            EXPECT_TRUE(dialog.rect().contains(control->geometry())) << text.toStdString();
            // A wrapping label may be narrower than its text, so it is measured by the height it
            // needs at its width; other controls are measured by width.
            if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height()) << text.toStdString();
            else
                EXPECT_LE(textWidthNeeded(control), control->width()) << text.toStdString();
            // Each control is compared with those already accepted, so every pair is looked at
            // once. Controls that merely touch do not count as overlapping.
            for (QWidget* other : std::as_const(shown))
                EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                    << text.toStdString() << " / " << GetWindowText(other).toStdString();
            shown << control;
        }
        // An empty label would pass the width check above, so the fields that carry the member's
        // data must really show something.
        for (int id : {int(CNDDialogBase::IDC_NETID), int(CNDDialogBase::IDC_NAME), int(CNDCreditDlg::IDC_TERMINAL),
                       int(CNDCreditDlg::IDC_BALANCE), int(CNDCreditDlg::IDC_BIRTHDAY), int(CNDCreditDlg::IDC_JOB)})
            EXPECT_FALSE(dialog.Shown(id).isEmpty()) << id;
        shots::Options options;
        options.dataTexts = memberstest::CafeDataTexts();
        shots::Check(&dialog, QStringLiteral("members"), QStringLiteral("credit"),
                     QLatin1String(language) == QLatin1String("Nomi0") ? shots::Chinese : shots::English, options);
    }
    nomi::core::setWorkFolder(workFolder);
}
