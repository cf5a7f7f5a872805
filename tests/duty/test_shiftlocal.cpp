// The shift after an outage, on the offscreen platform against the simulated
// center and the test's own database: the recovery-mode figures (every
// amount of the shift income in a row of its own, the local users' money to
// the cent), the buttons that close or confirm the small dialogs of local
// mode, and the hand-over's check that every local row has reached the
// center, judged when the cashier goes off duty.

#include "memberdialogfixture.h"
#include "shots.h"
#include "dutyhelpers.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/pendingrows.h"
#include "center/dialogs/dlgdutylocal.h"
#include "center/cashier/centeradapters.h"
#include "center/localmode/localmode.h"
#include "center/localmode/refuseduploads.h"
#include "core/db/localconsumeinfo.h"
#include "core/rights/cashierstate.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "mainwnd/commandids.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "mainwnd/mainframe.h"
#include "mainwnd/outputbar/outputrows.h"
#include "members/checkout/allcheckout.h"
#include "members/checkout/returndlg.h"
#include "terminals/computerlist.h"
#include "terminals/views/seatlayout.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace nomi::ui;
using nomi::mainwnd::CMainFrame;
using nomi::mainwnd::DutyDialog;
using nomi::mainwnd::MainFrameServices;
using dutytest::BoxAnswers;
using dutytest::EnglishTexts;
using dutytest::waitFor;

namespace {

constexpr int kCashRegister = 3;

class TestDutyDlg : public CDlgNomiDuty {
public:
    void Click(int id) { static_cast<QAbstractButton*>(GetDlgItem(id))->click(); }
    QLineEdit* Remark() const { return static_cast<QLineEdit*>(GetDlgItem(IDC_REMARK)); }
};

struct LocalUsersOnline final : ILocalUserCheck {
    bool HasLocalUser() const override { return true; }
};

// The cashier's duty command in the main window, its check whether the
// shift can be handed over the program's own: the windows it opened, in
// order ("figures": the recovery-mode figures, "duty", "relogin"). The duty
// dialog is the program's, its OK pressed once it shows; the figures and
// the next cashier's login are answered OK.
QStringList runDutyCommand(const std::shared_ptr<CCurrentCashier>& cashier)
{
    nomi::core::setCashierState(std::make_shared<nomi::center::CurrentCashierState>(cashier));
    COperatorRights::GetInstance()->SetRights(QString(), 1);
    QStringList opened;
    CMainFrame* host = nullptr;
    MainFrameServices services;
    services.runDutyDialog = [&](DutyDialog which) {
        switch (which) {
        case DutyDialog::LocalFigures: opened << QStringLiteral("figures"); return int(IDOK);
        case DutyDialog::Relogin: opened << QStringLiteral("relogin"); return int(IDOK);
        case DutyDialog::Duty: break;
        }
        opened << QStringLiteral("duty");
        CDlgNomiDuty dialog(host);
        QTimer press;
        press.setInterval(5);
        QObject::connect(&press, &QTimer::timeout, &dialog, [&] {
            if (QApplication::activeModalWidget() != &dialog || !dialog.isVisible())
                return;
            press.stop();
            static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
        });
        press.start();
        return dialog.DoModal();
    };
    {
        CMainFrame frame(services);
        host = &frame;
        frame.OnCommand(nomi::mainwnd::ID_DUTY);
    }
    COperatorRights::GetInstance()->SetRights(QString(), 0);
    nomi::core::setCashierState(nullptr);
    return opened;
}

// No line of a box begins with the space it was wrapped at.
void expectNoLineStartsWithSpace(const QString& text)
{
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        EXPECT_FALSE(line.startsWith(u' ')) << text.toStdString();
}

} // namespace

// Alice on duty at cash register 3: the center's figures of her shift hold a
// deposit and a card fee.
class ShiftLocalTest : public memberstest::MemberDialogTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        MemberDialogTest::AdjustCenterFixture(fixture);
        fixture.insert(QStringLiteral("duties"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), 7},
                                              {QStringLiteral("operator"), QStringLiteral("alice")},
                                              {QStringLiteral("shiftName"), 1},
                                              {QStringLiteral("cashRegisterId"), kCashRegister},
                                              {QStringLiteral("onDutyTime"), QStringLiteral("20240101080000")},
                                              {QStringLiteral("reserveAmount"), 20000},
                                              {QStringLiteral("deposit"), 1000},
                                              {QStringLiteral("costExpense"), 200},
                                              {QStringLiteral("creditAmount"), 1000},
                                              {QStringLiteral("returnedAmount"), 0},
                                              {QStringLiteral("cashPay"), 250},
                                              {QStringLiteral("storeInAmount"), 100}}});
    }
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
        ASSERT_TRUE(m_cashier->IsOnDuty());
        ASSERT_EQ(db().exec(QStringLiteral("delete from shiftcash")), QString());
        m_environment = GetLocalModeEnvironment();
    }
    void TearDown() override
    {
        SetLocalModeEnvironment(m_environment);
        MemberDialogTest::TearDown();
    }

    // A local user online at this cash register with that prepaid money
    // (the recording list counts every local user at every register).
    void localUserOnline(int memberId, int prepaid)
    {
        CActiveMemberRecord m;
        m.memberId = memberId;
        m.netId = QStringLiteral("LOC%1").arg(-memberId, 7, 10, QLatin1Char('0'));
        m.isLocal = 1;
        m.userClassId = 9999;
        m.advancePayment = prepaid;
        m.lastRemainAmount = prepaid;
        m_members->AddOrUpdate(m, false);
    }
    // A local user's check-out row: paid in, paid back, its upload mark.
    CLocalConsumeInfo localCheckOut(int memberId, int paidIn, int paidBack, const QString& cashier = QStringLiteral("alice"))
    {
        CLocalConsumeInfo row;
        row.SubmitTime = QStringLiteral("2024-01-01 11:00:00");
        row.RefNo = 1;
        row.SerialNum = QStringLiteral("LOC%1").arg(-memberId, 7, 10, QLatin1Char('0'));
        row.MemberId = memberId;
        row.CheckinTime = QStringLiteral("2024-01-01 10:00:00");
        row.CheckoutTime = QStringLiteral("2024-01-01 11:00:00");
        row.Operator = cashier;
        row.CreditAmount = paidIn;
        row.ConsumeAmount = paidIn - paidBack;
        row.ReturnAmount = paidBack;
        row.MakeCheckData();
        EXPECT_TRUE(m_dal->SaveLocalConsume(row));
        return row;
    }
    // A local registration of this cashier in this shift that took a
    // deposit and a card fee in cash.
    void localRegistration(int memberId, int deposit, int cardFee)
    {
        EXPECT_TRUE(dutytest::addLocalRegistration(*m_dal, memberId, deposit, cardFee));
    }
    CCheckOutInfo checkOutRow(int memberId, const QString& account, const QString& terminal)
    {
        CCheckOutInfo row;
        row.checkOutTime = QStringLiteral("2024-01-01 11:05:00");
        row.SerialNum = account;
        row.MemberId = memberId;
        row.TerminalId = terminal;
        row.UserName = QStringLiteral("结账乙");
        return row;
    }
    static int endResult(QDialog& dialog)
    {
        if (!waitFor([&] { return !dialog.isVisible(); }))
            return -1;
        return dialog.result();
    }
    QString cell(const char* sql) { return db().scalar(QString::fromUtf8(sql)); }

    LocalModeEnvironment m_environment;
};

// ---- the recovery-mode figures -----------------------------------------------------------

// Each case is the shift as the drawer knows it: the center's figures (a
// registration with its deposit and card fee, a credit, a sale, a purchase,
// 200.00 left by the last shift) and the local users' money the center
// does not know yet: each local user was registered in this shift with a
// deposit of 10.00 and a card fee of 2.00 taken in cash, and a check-out
// paid the deposit back. The figures shown add up, row by row, to the shift
// income, and the cash total is what the drawer holds: the reserve plus the
// cash taken less the cash paid out, to the cent.
TEST_F(ShiftLocalTest, TheRecoveryFiguresAddUpToWhatTheDrawerHolds)
{
    struct Case {
        const char* name;
        int onlinePrepaid;  // a local user online: registered and credited locally
        int checkedOutIn;   // a local user checked out, row not uploaded: paid in ...
        int checkedOutBack; // ... and paid back (besides the deposit)
        bool accepted;      // that row already taken by the center
        const char* credit;
        const char* returned;
        const char* deposit;
        const char* cardFees;
        const char* cashTotal;
    };
    // Center: credit 10.00 + deposit 10.00 + card fee 2.00 + sales 2.50 -
    // purchases 1.00 = 23.50; with 200.00 left, 223.50.
    const Case cases[] = {
        {"center only", 0, 0, 0, false, "10.00", "0.00", "10.00", "2.00", "223.50"},
        {"a local user online, to the cent, his deposit held", 2550, 0, 0, false, "35.50", "0.00", "20.00", "4.00",
         "261.00"},
        {"a local check-out waiting for its upload, the deposit paid back", 0, 3000, 1235, false, "40.00", "22.35",
         "20.00", "4.00", "243.15"},
        {"both", 2550, 3000, 1235, false, "65.50", "22.35", "30.00", "6.00", "280.65"},
        {"a check-out the center has taken: not its deposit nor card fee", 0, 3000, 1235, true, "10.00", "10.00",
         "20.00", "4.00", "225.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(db().exec(QStringLiteral("delete from localconsume")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("delete from cardopen")), QString());
        ASSERT_EQ(db().exec(QStringLiteral("delete from member where memberId < 0")), QString());
        m_members->RemoveMember(-1);
        if (c.onlinePrepaid != 0) {
            localRegistration(-1, 1000, 200);
            localUserOnline(-1, c.onlinePrepaid);
        }
        if (c.checkedOutIn != 0) {
            localRegistration(-2, 1000, 200);
            localCheckOut(-2, c.checkedOutIn, c.checkedOutBack);
            if (c.accepted) {
                ASSERT_TRUE(m_dal->MarkLocalConsume(-2, kLocalUploadAccepted, 0));
            }
            // Another cashier's check-out and registration are in another
            // drawer; this cashier's registration of an earlier shift was
            // handed over with it.
            localCheckOut(-3, 5000, 1000, QStringLiteral("bob"));
            ASSERT_EQ(db().exec(QStringLiteral("insert into cardopen (operationDateTime, memberId, deposit, costExpense, "
                                               "operator, CashRegisterID) values (?, -3, 5000, 700, 'bob', ?), "
                                               "(?, -4, 5000, 700, 'alice', ?)"),
                                {QStringLiteral("2024-01-01 11:00:00"), kCashRegister,
                                 QStringLiteral("2023-12-31 20:00:00"), kCashRegister}),
                      QString());
        }
        CDlgDutyLocal dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const auto cents = [&](int id) {
            const QString text = dialog.ValueText(id);
            EXPECT_FALSE(text.isEmpty()) << id;
            return qRound64(text.toDouble() * 100);
        };
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CREDIT), QLatin1String(c.credit));
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_RETURNED), QLatin1String(c.returned));
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_DEPOSIT), QLatin1String(c.deposit));
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_COSTEXPENSE), QLatin1String(c.cardFees));
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CASHTOTAL), QLatin1String(c.cashTotal));
        // The rows shown make the income shown, and the income with the
        // reserve the cash total.
        using D = CDlgDutyLocal;
        EXPECT_EQ(cents(D::IDC_CREDIT) - cents(D::IDC_RETURNED) + cents(D::IDC_CASHPAY) - cents(D::IDC_STOREIN)
                      - cents(D::IDC_OTHER) + cents(D::IDC_DEPOSIT) + cents(D::IDC_COSTEXPENSE),
                  cents(D::IDC_INCOME));
        EXPECT_EQ(cents(D::IDC_INCOME) + cents(D::IDC_RESERVE), cents(D::IDC_CASHTOTAL));
    }
}

// The local users' money that cannot be read leaves the figures empty,
// with the cause in the balloon: never figures short of the drawer.
TEST_F(ShiftLocalTest, UnreadLocalMoneyShowsNoFigures)
{
    for (const char* table : {"cardopen", "localconsume"}) {
        SCOPED_TRACE(table);
        ASSERT_EQ(db().exec(QStringLiteral("rename table %1 to away_%1").arg(QLatin1String(table))), QString());
        CDlgDutyLocal dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(db().exec(QStringLiteral("rename table away_%1 to %1").arg(QLatin1String(table))), QString());
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_CASHTOTAL), QString());
        EXPECT_EQ(dialog.ValueText(CDlgDutyLocal::IDC_DEPOSIT), QString());
        EXPECT_TRUE(tipText(dialog).contains(QLatin1String(table))) << tipText(dialog).toStdString();
    }
}

// The window in both languages: with a local user online it says so; with
// none (only consumption waiting for its upload) it says that instead.
// Close closes it, clicked or by Enter.
TEST_F(ShiftLocalTest, TheRecoveryWindowSaysWhyTheShiftWaitsAndCloses)
{
    localCheckOut(-2, 3000, 1235);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        std::optional<EnglishTexts> english;
        if (language == shots::English) {
            m_settings->SetLanguageType(1);
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        for (const bool online : {false, true}) {
            auto env = m_environment;
            if (online)
                env.localUsers = std::make_shared<LocalUsersOnline>();
            SetLocalModeEnvironment(env);
            CDlgDutyLocal dialog;
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            const QString explanation = GetWindowText(dialog.GetDlgItem(CDlgDutyLocal::IDC_EXPLANATION));
            const QString said = language == shots::English ? QStringLiteral("local users are still online")
                                                            : QStringLiteral("本地用户正在上网");
            EXPECT_EQ(explanation.contains(said), online) << explanation.toStdString();
            shots::Check(&dialog, QStringLiteral("duty"),
                         online ? QStringLiteral("dutylocal-users-online") : QStringLiteral("dutylocal-upload-waits"),
                         language);
            if (online) {
                QTest::keyClick(&dialog, Qt::Key_Return);
            } else {
                static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click();
            }
            EXPECT_EQ(endResult(dialog), IDOK);
        }
        m_settings->SetLanguageType(0);
    }
}

// ---- OK buttons that confirm ---------------------------------------------------------------

// The refund of the all check-out and the add-terminal dialog: OK confirms,
// clicked or by Enter; Cancel declines.
TEST_F(ShiftLocalTest, OkConfirmsTheRefundAndTheNewTerminal)
{
    const auto press = [](QDialog& dialog, const char* how) {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        if (qstrcmp(how, "enter") == 0)
            QTest::keyClick(&dialog, Qt::Key_Return);
        else
            static_cast<QAbstractButton*>(nomi::ui::GetDlgItem(&dialog, qstrcmp(how, "ok") == 0 ? IDOK : IDCANCEL))
                ->click();
        return endResult(dialog);
    };
    for (const auto& [how, result] : {std::pair{"ok", IDOK}, std::pair{"enter", IDOK}, std::pair{"cancel", IDCANCEL}}) {
        SCOPED_TRACE(how);
        CReturnDlg refund;
        refund.m_CheckOutInfo.SerialNum = QStringLiteral("T0000001");
        refund.m_CheckOutInfo.BalanceMoney = 1250;
        EXPECT_EQ(press(refund, how), result);

        CComputerList terminals;
        CDlgAddTerm add(&terminals, {});
        EXPECT_EQ(press(add, how), result);
    }
}

// ---- the hand-over's check ---------------------------------------------------------------

// A check-out row that reaches its table after the upload of the outage
// has run (brought back from the Retry folder) is not uploaded: going off
// duty is refused, the box names the row, and its upload starts. The
// remark typed survives the refusal. Once the center has the row, the
// hand-over goes through with that remark.
TEST_F(ShiftLocalTest, ACheckOutRowLandedLateIsUploadedBeforeTheHandOver)
{
    const CCheckOutInfo row = checkOutRow(25002, QStringLiteral("T025000002"), QStringLiteral("A-02"));
    ASSERT_TRUE(m_dal->AddCheckOutInfo(row));
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        std::optional<EnglishTexts> english;
        if (language == shots::English) {
            m_settings->SetLanguageType(1);
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        const int started = m_localMode->CheckOutUploadsStarted();
        TestDutyDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.Remark()->setText(QStringLiteral("抽屉少一元"));
        BoxAnswers boxes;
        boxes.language = language;
        boxes.picture = QStringLiteral("handover-checkouts-not-uploaded");
        dialog.Click(IDOK);
        EXPECT_EQ(endResult(dialog), IDCANCEL);
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
        // The row by its account; the center answered the shift's figures,
        // so the words name no network failure.
        const QString said = boxes.texts[1];
        EXPECT_TRUE(said.contains(row.SerialNum)) << said.toStdString();
        for (const char* failure : {"断网", "offline", "network"})
            EXPECT_FALSE(said.contains(QString::fromUtf8(failure), Qt::CaseInsensitive)) << said.toStdString();
        expectNoLineStartsWithSpace(said);
        EXPECT_EQ(m_localMode->CheckOutUploadsStarted(), started + 1);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
        EXPECT_TRUE(m_cashier->IsOnDuty());
        m_settings->SetLanguageType(0);
    }

    // The upload took it: the hand-over goes through, with the remark kept.
    ASSERT_TRUE(m_dal->MarkCheckOutInfo(row, kCheckOutAccepted, 0));
    TestDutyDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.Remark()->text(), QStringLiteral("抽屉少一元"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_EQ(endResult(dialog), IDOK) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 1);
    EXPECT_FALSE(m_cashier->IsOnDuty());
}

// Local consumption left in its table refuses the hand-over as before, and
// its upload starts at once; the remark is put back when the window opens
// again.
TEST_F(ShiftLocalTest, LocalConsumptionLeftStartsItsUploadAndKeepsTheRemark)
{
    localCheckOut(-2, 3000, 1235);
    const int started = m_localMode->ConsumeUploadsStarted();
    {
        TestDutyDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.Remark()->setText(QStringLiteral("remark kept"));
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_EQ(endResult(dialog), IDCANCEL);
        EXPECT_EQ(boxes.texts.value(1), QStringLiteral("本地消费信息没有完全上传到中心，不允许下班"));
    }
    EXPECT_EQ(m_localMode->ConsumeUploadsStarted(), started + 1);
    TestDutyDlg again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.Remark()->text(), QStringLiteral("remark kept"));
}

// Check-out rows the database refused, set aside: up to three files, the
// box names each file by its full path; more, the folder and how many. Each
// path stands on lines of its own, so that the words around it wrap alike
// whatever the length of the work folder: the boxes are drawn with the
// test's temporary folder and with a long one.
TEST_F(ShiftLocalTest, TheRefusalNamesTheFilesThatWait)
{
    using nomi::center::CPendingRows;
    const QString longFolder = m_dir.filePath(QStringLiteral("Nomi-cashier-desk-installed-here/work-folder-of-desk-3"));
    ASSERT_TRUE(QDir().mkpath(longFolder + QStringLiteral("/NomiConfig/PendingRows")));
    for (const QString& folder : {m_dir.path(), longFolder}) {
        SCOPED_TRACE(folder.toStdString());
        nomi::core::setWorkFolder(folder);
        const QString tag = folder == longFolder ? QStringLiteral("-long-folder") : QString();
        QStringList files;
        for (int i = 1; i <= 4; ++i) {
            // Rows of their own in each folder (a row set aside once is not set aside again).
            const int id = 25000 + i + (folder == longFolder ? 10 : 0);
            const QString file = CPendingRows::SetAsideCheckOut(
                checkOutRow(id, QStringLiteral("T0%1").arg(id), QStringLiteral("A-%1").arg(id % 100, 2, 10, QLatin1Char('0'))),
                QStringLiteral("Data too long"));
            ASSERT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
            files << file;
            const QStringList lines = CPendingRows::CheckOutRowsNotStored();
            if (i <= 3) {
                ASSERT_EQ(lines.size(), i);
                for (int k = 0; k < i; ++k)
                    EXPECT_TRUE(lines.join(u'\n').contains(QFileInfo(files[k]).absoluteFilePath())) << k;
            } else {
                ASSERT_EQ(lines.size(), 1);
                EXPECT_TRUE(lines[0].contains(QFileInfo(files[0]).absolutePath())) << lines[0].toStdString();
                EXPECT_TRUE(lines[0].contains(QStringLiteral("4 个文件"))) << lines[0].toStdString();
            }
            if (i < 3)
                continue;
            // The box of three files names each path; the box of four, the folder.
            const QStringList named = i == 3 ? files : QStringList{QFileInfo(files[0]).absolutePath()};
            for (const shots::Language language : {shots::Chinese, shots::English}) {
                SCOPED_TRACE(shots::tag(language).toStdString());
                std::optional<EnglishTexts> english;
                if (language == shots::English) {
                    m_settings->SetLanguageType(1);
                    english.emplace();
                    ASSERT_TRUE(english->ok);
                }
                TestDutyDlg dialog;
                dialog.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
                BoxAnswers boxes;
                boxes.language = language;
                boxes.picture = (i == 3 ? QStringLiteral("handover-files-wait") : QStringLiteral("handover-files-many"))
                                + tag;
                dialog.Click(IDOK);
                EXPECT_EQ(endResult(dialog), IDCANCEL);
                const QString shown = boxes.texts.value(1);
                // The box's words as written, no line cut into them: the
                // box wraps them (its picture's check: no path broken).
                EXPECT_FALSE(shown.contains(u'\r')) << shown.toStdString();
                const QString said = shown;
                for (const QString& path : named)
                    EXPECT_TRUE(said.contains(path)) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("Retry"))) << said.toStdString();
                expectNoLineStartsWithSpace(shown);
                m_settings->SetLanguageType(0);
            }
        }
    }
    nomi::core::setWorkFolder(m_dir.path());
}

// ---- rows the center refused -------------------------------------------------------------

// The real uploads against the simulated center: it refuses one local
// user's consumption and one check-out by its answer (Status 5), and a
// third row's upload meets a cut line (no answer). The cut row keeps the
// shift open; the refused ones do not: once the third is uploaded, the
// hand-over goes through and names them in its box and in the remark it
// prints and stores, their copies stay in the refused rows' file with the
// center's status, and their table rows go.
class RefusedUploadTest : public ShiftLocalTest {
protected:
    void runLocalUploads()
    {
        ASSERT_FALSE(CBrokenNetworkResume::GetInstance().IsLocalConsumeRunning());
        CBrokenNetworkResume::GetInstance().RunLocalConsumePass();
        CBrokenNetworkResume::GetInstance().ResumeCheckOuts();
    }
    void handOverWithRefusedRows(shots::Language language)
    {
        std::optional<EnglishTexts> english;
        if (language == shots::English) {
            m_settings->SetLanguageType(1);
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        LocalModeEnvironment env = m_environment;
        env.dal = m_dal.get();
        env.netBarConfig = m_netBar.get();
        env.cashierConfig = m_settings.get();
        env.cashier = std::make_shared<nomi::center::LocalModeCashier>(m_cashier);
        SetLocalModeEnvironment(env);
        SetLocalModeState(0);
        const QString file = nomi::center::localmode::RefusedUploadsPath();
        QFile::remove(file);

        // A local user who paid 30.00 and a 5.00 deposit, and was paid back
        // 12.35 and his deposit.
        const CLocalConsumeInfo refusedConsume = localCheckOut(-2, 3000, 1235);
        localRegistration(-2, 500, 200);
        const CCheckOutInfo refusedCheckOut = checkOutRow(25002, QStringLiteral("T025000002"), QStringLiteral("A-02"));
        ASSERT_TRUE(m_dal->AddCheckOutInfo(refusedCheckOut));
        m_sim->setStatus(QStringLiteral("LocalConsume"), 5, 1);
        m_sim->setStatus(QStringLiteral("Checkout2"), 5, 1);
        runLocalUploads();
        EXPECT_EQ(cell("select concat_ws('|', uploadState, uploadStatus) from localconsume"), QStringLiteral("3|5"));
        EXPECT_EQ(cell("select concat_ws('|', uploadState, uploadStatus) from checkoutinfo"), QStringLiteral("5|5"));

        // The third row: the line is cut as its upload goes, no answer.
        const CLocalConsumeInfo cut = localCheckOut(-3, 2000, 500);
        m_sim->setRequestHook([](const QString& wireName, int, bool handled) {
            return !handled && wireName == QLatin1String("LocalConsume");
        });
        runLocalUploads();
        m_sim->setRequestHook({});
        const auto flat = [](QString text) { return text.remove(QStringLiteral("\r\n")).remove(u' '); };
        // The duty command: the row that waits for the center keeps the
        // shift, and the command shows the figures kept locally.
        {
            BoxAnswers boxes;
            EXPECT_EQ(runDutyCommand(m_cashier), QStringList{QStringLiteral("figures")});
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
            EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
            EXPECT_TRUE(m_cashier->IsOnDuty());
        }
        // The dialog's own check says the same where it is reached.
        {
            TestDutyDlg dialog;
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            BoxAnswers boxes;
            dialog.Click(IDOK);
            EXPECT_EQ(endResult(dialog), IDCANCEL);
            ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
            EXPECT_EQ(flat(boxes.texts[1]), flat(LoadText(344)));
            EXPECT_TRUE(m_cashier->IsOnDuty());
        }

        // Uploaded now: only the refused rows are left. The duty command
        // opens the hand-over, which names them and releases them.
        runLocalUploads();
        EXPECT_EQ(cell("select group_concat(memberId) from localconsume"), QStringLiteral("-2"));
        m_settings->SetPrintShiftReport(0);
        BoxAnswers boxes;
        boxes.language = language;
        boxes.picture = QStringLiteral("handover-refused-rows");
        EXPECT_EQ(runDutyCommand(m_cashier), (QStringList{QStringLiteral("duty"), QStringLiteral("relogin")}))
            << boxes.texts.join(u'|').toStdString();
        EXPECT_FALSE(m_cashier->IsOnDuty());
        ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
        const QString said = flat(boxes.texts[1]);
        EXPECT_TRUE(said.startsWith(flat(nomi::util::formatText(LoadFormat(188, QString()), QStringLiteral("alice")))))
            << said.toStdString();
        // The local user's row names what the drawer paid him: 17.35, his
        // deposit in it, as one phrase.
        const QString paid = nomi::util::formatText(LoadFormat(14102, QString()), refusedConsume.SerialNum,
                                                    nomi::core::Money::FromCents(1735),
                                                    nomi::core::Money::FromCents(500), refusedConsume.SubmitTime);
        EXPECT_TRUE(paid.contains(QStringLiteral("17.35")) && paid.contains(QStringLiteral("5.00")))
            << paid.toStdString();
        for (const QString& row : {paid, nomi::center::CPendingRows::DescribeCheckOut(refusedCheckOut)})
            EXPECT_TRUE(said.contains(flat(nomi::util::formatText(LoadFormat(9986, QString()), row, 5))))
                << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("12.35"))) << said.toStdString();
        EXPECT_TRUE(said.contains(flat(file))) << said.toStdString();
        EXPECT_FALSE(said.contains(cut.SerialNum)) << said.toStdString();
        expectNoLineStartsWithSpace(boxes.texts[1]);
        // Each row's words and the file's path stand in the box as written,
        // no line cut into them: the box wraps them whole (its picture's
        // check fails a date, a path or the status in brackets broken).
        const QString asWritten = boxes.texts[1];
        EXPECT_TRUE(asWritten.contains(QDir::toNativeSeparators(file))) << asWritten.toStdString();
        EXPECT_TRUE(asWritten.contains(nomi::util::formatText(
            LoadFormat(9986, QString()), nomi::center::CPendingRows::DescribeCheckOut(refusedCheckOut), 5)))
            << asWritten.toStdString();

        // The remark printed and stored names them; the tables no longer
        // hold them; the file keeps them with the center's status.
        const QString description = cell("select Description from shiftcash");
        EXPECT_TRUE(description.contains(refusedConsume.SerialNum)) << description.toStdString();
        EXPECT_TRUE(description.contains(refusedCheckOut.SerialNum)) << description.toStdString();
        EXPECT_EQ(cell("select count(*) from localconsume"), QStringLiteral("0"));
        EXPECT_EQ(cell("select count(*) from checkoutinfo"), QStringLiteral("0"));
        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QJsonArray entries = QJsonDocument::fromJson(kept.readAll()).array();
        ASSERT_EQ(entries.size(), 2);
        QStringList tables;
        for (const QJsonValue& entry : entries) {
            tables << entry[QStringLiteral("table")].toString();
            EXPECT_EQ(entry[QStringLiteral("status")].toInt(), 5);
        }
        tables.sort();
        EXPECT_EQ(tables, (QStringList{QStringLiteral("checkoutinfo"), QStringLiteral("localconsume")}));
        m_settings->SetLanguageType(0);
    }
};

// The all-checkout with the center there the whole time: its rows go up
// to the center as they are made, and the duty command then hands the
// shift over without waiting for a network that never failed.
TEST_F(RefusedUploadTest, AnAllCheckOutsRowsAreUploadedAtOnceAndTheShiftIsHandedOver)
{
    LocalModeEnvironment env = m_environment;
    env.dal = m_dal.get();
    env.netBarConfig = m_netBar.get();
    env.cashierConfig = m_settings.get();
    env.cashier = std::make_shared<nomi::center::LocalModeCashier>(m_cashier);
    SetLocalModeEnvironment(env);
    SetLocalModeState(0);
    // The program's own link to the uploads.
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.localMode = std::make_shared<nomi::center::ProgramLocalModeLink>();
    nomi::center::setCashierNeighbours(n);

    addOnline(memberstest::kMember, QStringLiteral("A1000001"), false, 1000);
    addOnline(memberstest::kTemporary, QStringLiteral("T0000001"), false, 500);
    QList<CActiveMember> online;
    for (const int id : {memberstest::kMember, memberstest::kTemporary}) {
        CActiveMember m;
        ASSERT_TRUE(m_list->FindByMemberId(id, m));
        // Online in the table too, as the run reads each member again there.
        m_list->AddOrUpdate(m, true);
        online << m;
    }
    // The rows are written by the list's database worker.
    ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10)));
    QList<nomi::members::CAllCheckOutRow> rows;
    {
        BoxAnswers boxes;
        nomi::members::RunAllCheckOut(online, rows, {});
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
    }
    ASSERT_EQ(rows.size(), 2);
    // Uploaded without a start of the desk or a hand-over that waits; a
    // temporary user's row stays, taken by the center, until his refund is
    // paid at the desk (its card return goes up then).
    EXPECT_TRUE(waitFor([&] {
        return cell("select count(*) from checkoutinfo where not (uploadState = 4 and classState = 0 "
                    "and returnState = 0)")
               == QLatin1String("0");
    })) << cell("select group_concat(concat_ws(':', serialNum, uploadState)) from checkoutinfo").toStdString();
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("Checkout2")), 2);

    m_settings->SetPrintShiftReport(0);
    BoxAnswers boxes;
    EXPECT_EQ(runDutyCommand(m_cashier), (QStringList{QStringLiteral("duty"), QStringLiteral("relogin")}))
        << boxes.texts.join(u'|').toStdString();
    EXPECT_FALSE(m_cashier->IsOnDuty());
    for (const QString& said : std::as_const(boxes.texts))
        EXPECT_FALSE(said.contains(QStringLiteral("断网"))) << said.toStdString();
    CBrokenNetworkResume::GetInstance().Stop();
    n.localMode = m_localMode;
    nomi::center::setCashierNeighbours(n);
}

TEST_F(RefusedUploadTest, ARowTheCenterRefusedNoLongerKeepsTheShiftAndIsNamed)
{
    handOverWithRefusedRows(shots::Chinese);
}

TEST_F(RefusedUploadTest, ARowTheCenterRefusedIsNamedInEnglish)
{
    handOverWithRefusedRows(shots::English);
}

// ---- the output bar ----------------------------------------------------------------------

// A local user's refund is listed once with its money: the row of its
// upload says that the center has it and repeats no amount.
TEST_F(ShiftLocalTest, ALocalRefundIsListedOnceWithItsMoney)
{
    COperationRecord refund;
    refund.operationType = 12;
    refund.userName = QStringLiteral("本地甲(男)");
    refund.netId = QStringLiteral("LOC0000002");
    refund.amount = refund.refundTotal = 1235;
    const QDateTime now(QDate(2024, 1, 1), QTime(11, 0));
    const QStringList paid = nomi::mainwnd::OperationRowCells(refund, now);
    EXPECT_EQ(paid.value(4), QStringLiteral("12.35"));

    COperationRecord uploaded = refund;
    uploaded.uploadNotice = 1;
    uploaded.remark = QStringLiteral("断网恢复后补传消费信息给中心");
    const QStringList notice = nomi::mainwnd::OperationRowCells(uploaded, now);
    EXPECT_EQ(notice.value(4), QString());
    EXPECT_EQ(nomi::mainwnd::RenderCells(notice).value(5), QStringLiteral("断网恢复后补传消费信息给中心"));
    EXPECT_FALSE(notice.join(u'|').contains(QStringLiteral("12.35"))) << notice.join(u'|').toStdString();
}
