// Opening accounts end to end: the registration dialog against the
// simulated center, the café's database and (for the check-in) the
// simulated terminal server. What reaches the center, the local rows, the
// operation records, the voice, the receipts, the package confirmation, the
// terminal check-in and the refusals.

#include "memberdialogfixture.h"

#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/link/centerenv.h"
#include "core/crypto/crypto.h"
#include "core/netbar/netbarconfig.h"
#include "members/bundletime/custombundledlg.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/edit/dlgpwd.h"
#include "members/receipts/printtemplates.h"
#include "members/register/registerdlg.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorpacket.h"
#include "terminals/localserver.h"
#include "ui/base/controlid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace memberstest;
using nomi::ui::IDOK;

namespace {

template <typename T> T* item(QWidget& dialog, int id)
{
    return static_cast<T*>(nomi::ui::GetDlgItem(&dialog, id));
}

bool waitFor(const std::function<bool()>& done)
{
    // Until the event, however long the machine takes (bounded).
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

struct RecordingVoice : nomi::center::IVoicePrompts {
    QStringList spoken;
    void SpeakCreditResult(int, int, int) override {}
    void SpeakReturnResult(int) override {}
    void SpeakRegisterResult(int amount, int present) override
    {
        spoken << QStringLiteral("register %1/%2").arg(amount).arg(present);
    }
    void SpeakBundleTimeRegisterResult(int price, int balance) override
    {
        spoken << QStringLiteral("bundle %1/%2").arg(price).arg(balance);
    }
};

struct RegisterRealName : cashiertest::RecordingRealName {
    bool allowRegister = true;
    bool scanRequired = false;
    QStringList uploads;
    bool AllowRegister() override { return allowRegister; }
    bool IsScanRequired() override { return scanRequired; }
    bool UploadIdentityPhoto(int kind, CIdentityInfo& info, bool flag) override
    {
        uploads << QStringLiteral("%1:%2:%3:%4:%5:%6")
                       .arg(kind)
                       .arg(info.GetSerialNum(), info.GetIdNumber())
                       .arg(info.m_nIdType)
                       .arg(info.GetName())
                       .arg(flag);
        return true;
    }
};

struct TestReceipts : nomi::members::ReceiptEnvironment {
    int glwPassword = 1;
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return glwPassword; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};

// Answers the program's message boxes (keeping their texts), the password
// dialog (with `password`) and the custom package (2 hours, `customAmount`).
class Answerer : public QObject {
public:
    Answerer() { qApp->installEventFilter(this); }
    ~Answerer() override { qApp->removeEventFilter(this); }
    QStringList boxes;
    QString password = QStringLiteral("4321");
    QString customAmount = QStringLiteral("6");
    int listBundle = 0; // the offer picked in the package list
    int passwordDialogs = 0;
    int customDialogs = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<CMsgBoxDlg*>(watched)) {
            boxes << box->GetText();
            QMetaObject::invokeMethod(box, [box] { box->done(1); }, Qt::QueuedConnection);
        } else if (auto* ask = qobject_cast<CDlgPwd*>(watched)) {
            ++passwordDialogs;
            QMetaObject::invokeMethod(
                ask,
                [ask, this] {
                    item<QLineEdit>(*ask, CDlgPwd::IDC_EDIT_PWD)->setText(password);
                    item<QAbstractButton>(*ask, IDOK)->click();
                },
                Qt::QueuedConnection);
        } else if (auto* list = qobject_cast<CDlgBundleTimeList*>(watched)) {
            QMetaObject::invokeMethod(
                list,
                [list, this] {
                    for (int r = 0; r < list->List()->rowCount(); ++r) {
                        if (list->List()->item(r, 0)->text().toInt() == listBundle)
                            list->List()->selectRow(r);
                    }
                    item<QAbstractButton>(*list, IDOK)->click();
                },
                Qt::QueuedConnection);
        } else if (auto* custom = qobject_cast<CDefineBundleTimeDlg*>(watched)) {
            ++customDialogs;
            QMetaObject::invokeMethod(
                custom,
                [custom, this] {
                    item<QLineEdit>(*custom, CCustomBundleDialog::IDC_HOURS)->setText(QStringLiteral("2"));
                    item<QLineEdit>(*custom, CCustomBundleDialog::IDC_AMOUNT)->setText(customAmount);
                    item<QAbstractButton>(*custom, IDOK)->click();
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

struct NullView : nomi::terminals::ITerminalView {
    void RefreshView(bool) override {}
    void OnClientMessage(const nomi::terminals::ClientMessageRecord&) override {}
};

class TestRegisterDlg : public CRegisterDlg {
public:
    using CRegisterDlg::OnCommand;
};

class RegisterOpeningTest : public MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The center fixture's classes: 1 member (card cost 10, deposit 20),
        // 2 temporary (deposit 5).
        m_netBar->SetUserClasses({CMemberClassInfo{2, QStringLiteral("临时卡"), 0, 500, 0},
                                  CMemberClassInfo{1, QStringLiteral("会员"), 1000, 2000, 1}});
        m_settings->SetDefUserClassID(2);
        m_settings->SetTempPasswordType(2);
        m_settings->SetTempDefPassword(QStringLiteral("8888"));
        m_settings->SetPrintTicketOpenTemp(1);
        ASSERT_TRUE(onDuty());

        m_voice = std::make_shared<RecordingVoice>();
        m_rn = std::make_shared<RegisterRealName>();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.voice = m_voice;
        n.realName = m_rn;
        nomi::center::setCashierNeighbours(n);

        // Receipts: the shipped templates, printed to PDF files.
        const QString folder = m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : {"Register.txt", "RegisterAndBundleTime.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    folder + QLatin1Char('/') + QLatin1String(name)));
        ASSERT_TRUE(m_pdfDir.isValid());
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
        m_receipts = std::make_shared<TestReceipts>();
        nomi::members::setReceiptEnvironment(m_receipts);

        // The offers of the classes, as the program loads them at login.
        CNetbarBundleTime::GetInstance()->LoadOffers();
    }

    void TearDown() override
    {
        CNetbarBundleTime::DestroyInstance();
        nomi::members::setReceiptEnvironment(nullptr);
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        MemberDialogTest::TearDown();
    }

    // Types the identity, the account and the amount.
    static void fill(CRegisterDlg& dialog, const QString& account, const QString& amount = QStringLiteral("10"))
    {
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(account);
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NAME_EDIT)->setText(QStringLiteral("张三"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_ID_NUMBER)->setText(QStringLiteral("110101199001011234"));
        item<QComboBox>(dialog, CRegisterDlg::IDC_SEX)->setCurrentIndex(1);
        if (!amount.isNull())
            item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(amount);
    }
    static void ok(CRegisterDlg& dialog) { item<QAbstractButton>(dialog, IDOK)->click(); }
    static void choose(CRegisterDlg& dialog, int id, int data)
    {
        auto* combo = item<QComboBox>(dialog, id);
        const int index = combo->findData(data);
        ASSERT_GE(index, 0) << data;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    QStringList receipts() { return NewPdfTexts(m_pdfDir.path(), m_seenPdfs); }
    QString scalar(const QString& sql, const QVariantList& args) { return db().scalar(sql, args); }

    std::shared_ptr<RecordingVoice> m_voice;
    std::shared_ptr<RegisterRealName> m_rn;
    std::shared_ptr<TestReceipts> m_receipts;
    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};

} // namespace

// A temporary account without a package: the card check on the padded
// account, what the center stored, the local rows, the record, the voice,
// the receipt (account tail, hidden password) and the identity upload.
TEST_F(RegisterOpeningTest, AnOpeningAtTheCenterLeavesEveryTrace)
{
    struct Case {
        const char* account;
        int glwPassword;
        const char* centerAccount; // as the center keeps it
        const char* receiptNetId;
        const char* receiptPassword;
    } cases[] = {
        {"1234567", 1, "0001234567", "1234567", "8888"},
        {"123456789012", 2, "123456789012", "56789012", "*****"},
    };
    Answerer answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        m_receipts->glwPassword = c.glwPassword;
        m_outputBar->records.clear();
        m_voice->spoken.clear();
        m_rn->uploads.clear();
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QString::fromLatin1(c.account));
        ok(dialog);
        EXPECT_EQ(tipText(dialog), QString());
        const int memberId = dialog.MemberId();
        ASSERT_GT(memberId, 0);

        // The center: the reserved card's account, the holder, the money.
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(memberId, listed));
        EXPECT_EQ(listed.netId, QString::fromLatin1(c.centerAccount));
        EXPECT_EQ(listed.name, QStringLiteral("张三"));
        EXPECT_EQ(listed.sex, 1);
        EXPECT_EQ(listed.idNumber, QStringLiteral("110101199001011234"));
        // The online list shows the class at once, not after a restart.
        EXPECT_EQ(listed.userClassId, 2);
        EXPECT_EQ(listed.userClassName, QStringLiteral("临时卡"));
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), 500);
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:class").arg(memberId)), 2);
        EXPECT_EQ(m_appNetIds.last(), QString::fromLatin1(c.centerAccount));

        // The local rows.
        const QVariantList id{memberId};
        EXPECT_EQ(scalar(QStringLiteral("select concat(classId, ':', deposit, ':', costExpense, ':', operator) "
                                        "from cardopen where memberId = ?"),
                         id),
                  QStringLiteral("2:500:0:alice"));
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from member where memberId = ?"), id), QStringLiteral("1"));
        EXPECT_EQ(scalar(QStringLiteral("select creditAmount from credited where memberId = ?"), id),
                  QStringLiteral("500"));
        ASSERT_TRUE(m_list->WaitForDbWork(std::chrono::seconds(10))); // the list's rows are written by its worker
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from activemember where memberId = ?"), id),
                  QStringLiteral("1"));

        ASSERT_EQ(m_outputBar->records.size(), 1);
        const COperationRecord& r = m_outputBar->records[0];
        EXPECT_EQ(r.operationType, 3);
        EXPECT_EQ(r.memberId, memberId);
        EXPECT_EQ(r.amount, 500);
        EXPECT_EQ(r.deposit, 500);
        EXPECT_EQ(r.bundleFlag, 0);
        EXPECT_EQ(r.GetUserName(), QStringLiteral("张三(女)"));
        EXPECT_EQ(r.GetPassword(), QStringLiteral("8888"));
        EXPECT_EQ(m_voice->spoken, QStringList{QStringLiteral("register 500/0")});
        // Kind 0, account and ID number both the ID number, not scanned.
        ASSERT_EQ(m_rn->uploads.size(), 1);
        EXPECT_TRUE(m_rn->uploads[0].startsWith(QStringLiteral("0:110101199001011234:110101199001011234:")))
            << m_rn->uploads[0].toStdString();
        EXPECT_TRUE(m_rn->uploads[0].endsWith(QStringLiteral(":张三:0"))) << m_rn->uploads[0].toStdString();

        const QStringList printed = receipts();
        ASSERT_EQ(printed.size(), 1);
        EXPECT_TRUE(printed[0].contains(QStringLiteral("开户凭条"))) << printed[0].toStdString();
        EXPECT_TRUE(printed[0].contains(QStringLiteral("上网账号：") + QLatin1String(c.receiptNetId)))
            << printed[0].toStdString();
        EXPECT_TRUE(printed[0].contains(QStringLiteral("密码：") + QLatin1String(c.receiptPassword)))
            << printed[0].toStdString();
        EXPECT_TRUE(printed[0].contains(QStringLiteral("会员号：%1").arg(memberId))) << printed[0].toStdString();
    }
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
}

// The center opens the account later than the database's whole bound (2 s
// here), on a database that answers at once. The center's time is not the
// database's: the member, its card opening and its credit are stored at
// once, with no box. The click reaches the dialog as an event, as in the
// program, under the program's application object.
TEST_F(RegisterOpeningTest, ACenterSlowerThanTheDatabasesBoundStoresEveryRowAtOnce)
{
    m_dal->SetStatementTimeout(2);
    // A receive time-out of whole seconds again: the center's answer comes.
    nomi::center::CenterLink::instance().setTimeouts(2000, 2000, 2000, 1000);
    m_sim->setRequestHook([](const QString& wireName, int, bool handled) {
        if (handled && wireName == QLatin1String("IDRegisterNew"))
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return false;
    });
    Answerer answers;
    TestRegisterDlg dialog;
    dialog.show();
    fill(dialog, QStringLiteral("slow0001"));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(item<QAbstractButton>(dialog, IDOK), Qt::LeftButton);
    m_sim->setRequestHook({});
    EXPECT_GE(clock.elapsed(), 3000);
    const int memberId = dialog.MemberId();
    ASSERT_GT(memberId, 0);
    const QVariantList id{memberId};
    for (const char* table : {"member", "cardopen", "credited"})
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 where memberId = ?").arg(QLatin1String(table)), id),
                  QStringLiteral("1"))
            << table;
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
}

// A package bought with the account: confirmed by the center it is
// recorded, spoken and printed as such; an answer without the café (netBarId
// 0) leaves a plain opening with the plain receipt.
TEST_F(RegisterOpeningTest, APackageIsConfirmedOrTheOpeningStaysPlain)
{
    Answerer answers;
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed);
        m_sim->setBundleActionNoBar(!confirmed);
        m_outputBar->records.clear();
        m_voice->spoken.clear();
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, confirmed ? QStringLiteral("pkg00001") : QStringLiteral("pkg00002"), QString());
        // Three hours, 10 yuan: from the combo, or from the package list.
        if (confirmed) {
            choose(dialog, CRegisterDlg::IDC_BUNDLE, 13);
        } else {
            answers.listBundle = 13;
            dialog.OnCommand(CRegisterDlg::IDC_CHOOSE_BUNDLE);
            EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_BUNDLE)->currentData().toInt(), 13);
        }
        // Deposit and price are preset.
        EXPECT_EQ(item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->text(), QStringLiteral("15.00"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("20"));
        ok(dialog);
        const int memberId = dialog.MemberId();
        ASSERT_GT(memberId, 0) << tipText(dialog).toStdString();
        EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(memberId)), 13);

        ASSERT_EQ(m_outputBar->records.size(), 1);
        const COperationRecord& r = m_outputBar->records[0];
        EXPECT_EQ(r.operationType, 3);
        EXPECT_EQ(r.amount, 1500);
        EXPECT_EQ(r.bundleFlag, confirmed ? 1 : 0);
        EXPECT_EQ(r.bundleAmount, confirmed ? 1000 : 0);
        EXPECT_EQ(m_voice->spoken, QStringList{confirmed ? QStringLiteral("bundle 1000/500")
                                                         : QStringLiteral("register 1500/0")});
        CActiveMember listed;
        ASSERT_TRUE(m_list->FindByMemberId(memberId, listed));

        // The receipt once more, as it was printed.
        EXPECT_FALSE(item<QWidget>(dialog, CRegisterDlg::IDC_REPRINT)->isHidden());
        dialog.OnCommand(CRegisterDlg::IDC_REPRINT);
        const QStringList printed = receipts();
        ASSERT_EQ(printed.size(), 2);
        EXPECT_EQ(printed[0], printed[1]);
        if (confirmed) {
            EXPECT_TRUE(printed[0].contains(QStringLiteral("开户包时凭条"))) << printed[0].toStdString();
            EXPECT_TRUE(printed[0].contains(QStringLiteral("包时金额：10.00"))) << printed[0].toStdString();
            EXPECT_TRUE(printed[0].contains(QStringLiteral("账户余额：5.00"))) << printed[0].toStdString();
            // The window from the center's answer, as hh:mm.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("包时时段：\\d\\d:\\d\\d - \\d\\d:\\d\\d"))
                            .match(printed[0])
                            .hasMatch())
                << printed[0].toStdString();
        } else {
            EXPECT_TRUE(printed[0].contains(QStringLiteral("开户凭条"))) << printed[0].toStdString();
            EXPECT_FALSE(printed[0].contains(QStringLiteral("包时"))) << printed[0].toStdString();
        }
    }
    m_sim->setBundleActionNoBar(false);
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
}

// A package chosen for one class is dropped when the class changes: the
// combo shows none and none goes to the center.
TEST_F(RegisterOpeningTest, AClassChangeDropsThePackage)
{
    Answerer answers;
    TestRegisterDlg dialog;
    dialog.show();
    fill(dialog, QStringLiteral("cls00001"), QString());
    choose(dialog, CRegisterDlg::IDC_BUNDLE, 13);
    item<QAbstractButton>(dialog, CRegisterDlg::IDC_MEMBER)->click();
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_BUNDLE)->currentData().toInt(), 0);
    item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->setText(QStringLiteral("40"));
    ok(dialog);
    const int memberId = dialog.MemberId();
    ASSERT_GT(memberId, 0) << tipText(dialog).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(memberId)), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), 1000); // 40 - 20 deposit - 10 card
    ASSERT_EQ(m_outputBar->records.size(), 1);
    EXPECT_EQ(m_outputBar->records[0].bundleFlag, 0);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("BundleTimeAction")), 0);
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
}

// The custom package (entry 9999, for a cashier with the right) goes to the
// center with the account and is confirmed with its own amount.
TEST_F(RegisterOpeningTest, ACustomPackageGoesWithTheAccount)
{
    Answerer answers;
    {
        TestRegisterDlg dialog;
        dialog.show();
        EXPECT_LT(item<QComboBox>(dialog, CRegisterDlg::IDC_BUNDLE)->findData(9999), 0);
    }
    m_rights->SetRights(QStringLiteral("NOMIP_CUSTOMBUNDLE"), 0);
    TestRegisterDlg dialog;
    dialog.show();
    fill(dialog, QStringLiteral("own00001"), QString());
    choose(dialog, CRegisterDlg::IDC_BUNDLE, 9999);
    EXPECT_EQ(answers.customDialogs, 1);
    EXPECT_EQ(item<QComboBox>(dialog, CRegisterDlg::IDC_BUNDLE)->currentData().toInt(), 9999);
    EXPECT_EQ(item<QLineEdit>(dialog, CRegisterDlg::IDC_AMOUNT)->text(), QStringLiteral("11.00"));
    ok(dialog);
    const int memberId = dialog.MemberId();
    ASSERT_GT(memberId, 0) << tipText(dialog).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(memberId)), 9999);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)), 0);
    ASSERT_EQ(m_outputBar->records.size(), 1);
    EXPECT_EQ(m_outputBar->records[0].bundleFlag, 1);
    EXPECT_EQ(m_outputBar->records[0].bundleAmount, 600);
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
    m_rights->SetRights(QString(), 0);
}

// Refusals: the real-name system, the scan rule, an account the center
// knows, a refused opening; nothing is opened and the dialog stays.
TEST_F(RegisterOpeningTest, RefusalsOpenNothing)
{
    Answerer answers;
    {
        SCOPED_TRACE("real-name refuses");
        m_rn->allowRegister = false;
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QStringLiteral("nope0001"));
        ok(dialog);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCheckCard")), 0);
        EXPECT_EQ(dialog.MemberId(), 0);
        m_rn->allowRegister = true;
    }
    {
        SCOPED_TRACE("scan required");
        m_netBar->ParseRealNameOptions(QStringLiteral("gintmustscan=1"));
        m_rn->scanRequired = true;
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QStringLiteral("nope0002"));
        item<QLineEdit>(dialog, CRegisterDlg::IDC_NETID)->setText(QStringLiteral("nope0002"));
        ok(dialog);
        EXPECT_EQ(answers.boxes, QStringList{QStringLiteral("请先刷实名卡或者扫描证件！")});
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDCheckCard")), 0);
        m_netBar->ParseRealNameOptions(QString());
        m_rn->scanRequired = false;
        answers.boxes.clear();
    }
    {
        SCOPED_TRACE("known at the center");
        TestRegisterDlg dialog;
        dialog.show();
        // Padded to 10 characters for the card check: an account of 10 or more.
        fill(dialog, QStringLiteral("110101199202022345"));
        ok(dialog);
        EXPECT_TRUE(tipAt(dialog, CRegisterDlg::IDC_NETID));
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("此账号已注册！"))) << tipText(dialog).toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDRegisterNew")), 0);
    }
    {
        SCOPED_TRACE("opening refused");
        m_sim->setStatus(QStringLiteral("IDRegisterNew"), 27);
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QStringLiteral("nope0003"));
        ok(dialog);
        EXPECT_TRUE(tipAt(dialog, IDOK)) << tipText(dialog).toStdString();
        EXPECT_FALSE(tipText(dialog).isEmpty());
        EXPECT_EQ(dialog.MemberId(), 0);
        EXPECT_TRUE(dialog.isVisible());
        m_sim->clearStatuses();
    }
    EXPECT_TRUE(m_outputBar->records.isEmpty());
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
}

// Password mode 3 asks the cashier; the password goes to the record of a
// temporary user.
TEST_F(RegisterOpeningTest, PasswordModeThreeAsksTheCashier)
{
    m_settings->SetTempPasswordType(3);
    Answerer answers;
    TestRegisterDlg dialog;
    dialog.show();
    fill(dialog, QStringLiteral("ask00001"));
    ok(dialog);
    EXPECT_EQ(answers.passwordDialogs, 1);
    ASSERT_GT(dialog.MemberId(), 0);
    ASSERT_EQ(m_outputBar->records.size(), 1);
    EXPECT_EQ(m_outputBar->records[0].GetPassword(), QStringLiteral("4321"));
    EXPECT_EQ(dialog.Password(), QStringLiteral("4321"));
}

// The center going away during the opening: the program is in local mode,
// the dialog turns into the emergency form and opens the account locally.
TEST_F(RegisterOpeningTest, TheCenterFailingMidOpeningLeavesTheEmergencyForm)
{
    Answerer answers;
    // The opening and the probe after it go unanswered.
    auto down = std::make_shared<std::atomic<bool>>(false);
    m_sim->setRequestHook([down](const QString& wireName, int, bool handled) {
        if (!handled && wireName == QLatin1String("IDRegisterNew"))
            *down = true;
        return down->load();
    });
    TestRegisterDlg dialog;
    dialog.show();
    fill(dialog, QStringLiteral("down0001"));
    ok(dialog);
    m_sim->setRequestHook({});
    ASSERT_EQ(m_localMode->GetLocalModeState(), 1);
    EXPECT_EQ(dialog.MemberId(), 0);
    EXPECT_TRUE(item<QLabel>(dialog, CRegisterDlg::IDC_EMERGENCY)->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    ok(dialog);
    EXPECT_EQ(dialog.MemberId(), -1);
    ASSERT_FALSE(m_outputBar->records.isEmpty());
    EXPECT_EQ(m_outputBar->records.last().operationType, 11);
    m_localMode->SetLocalModeState(0);
}

// The chosen terminal: a screen-locked one gets the new member (online
// list, last-user row, check-in notice); one taken since the combo was
// filled is refused with text 318 after the account was opened.
TEST_F(RegisterOpeningTest, TheNewMemberStartsOnTheChosenTerminal)
{
    nomi::sim::LantorSimulator lantor;
    lantor.SetTerminals(nomi::sim::LantorSimulator::Generate(3)); // T0001 off, T0002 locked, T0003 in use
    ASSERT_TRUE(lantor.Listen());
    nomi::terminals::SimpleCashierSettings termCashier;
    termCashier.credential = QByteArray("0123456789ABCDEF0123456789ABCDEF");
    m_termNetBar.serverIp = QStringLiteral("127.0.0.1");
    m_termNetBar.port = lantor.Port();
    nomi::terminals::Neighbours t = nomi::terminals::neighbours();
    t.netBar = &m_termNetBar;
    t.cashier = &termCashier;
    nomi::terminals::SetNeighbours(t);
    NullView view;
    CLocalServer* server = CLocalServer::GetInstance();
    server->SetView(&view);
    server->SetActiveMemberList(m_list.get());
    m_list->SetLocalServer(server);
    // The process's link installs its online-member list for the cashier
    // operations: the test's own takes its place.
    nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
    n.members = m_members;
    nomi::center::setCashierNeighbours(n);
    server->Connect();
    ASSERT_TRUE(waitFor([&] { return server->GetComputerList().GetCount() == 3; }));

    Answerer answers;
    int seated = 0;
    {
        TestRegisterDlg dialog;
        dialog.show();
        auto* computers = item<QComboBox>(dialog, CRegisterDlg::IDC_COMPUTER);
        QStringList listed;
        for (int i = 0; i < computers->count(); ++i)
            listed << computers->itemText(i);
        EXPECT_EQ(listed, (QStringList{QStringLiteral("无"), QStringLiteral("T0001"), QStringLiteral("T0002")}));
        fill(dialog, QStringLiteral("seat0001"));
        computers->setCurrentIndex(2);
        lantor.ClearReceived();
        ASSERT_EQ(server->GetComputerList().GetAt(server->GetComputerList().FindByKey(
                      QStringLiteral("T0002"), QStringLiteral("192.168.1.2"))).GetStatus(),
                  CComputerInfo::Locked);
        ASSERT_EQ(server->GetLoginState(), 1);
        // The terminal answers the check-in notice as a real one does: it
        // reads the lastuser row written for it and logs the member in.
        lantor.SetCheckInLookup([&](const QString& termId, int& id, QString& netId) {
            const QString row = scalar(QStringLiteral("select concat(memberId, ':', netId) from lastuser where termId = ?"),
                                       {termId});
            id = row.section(u':', 0, 0).toInt();
            netId = row.section(u':', 1);
            return id != 0;
        });
        ok(dialog);
        const int memberId = dialog.MemberId();
        ASSERT_GT(memberId, 0);
        seated = memberId;
        CActiveMember member;
        ASSERT_TRUE(m_list->FindByMemberId(memberId, member));
        EXPECT_EQ(member.termId, QStringLiteral("T0002"));
        EXPECT_EQ(scalar(QStringLiteral("select concat(netId, ':', memberId, ':', suspend, ':', loginStyle) from "
                                        "lastuser where termId = 'T0002'"),
                         {}),
                  QStringLiteral("%1:%2:0:1").arg(member.netId).arg(memberId));
        EXPECT_EQ(scalar(QStringLiteral("select password from lastuser where termId = 'T0002'"), {}),
                  nomi::core::EncodeMemberPassword(QStringLiteral("8888")));
        EXPECT_TRUE(waitFor([&] { return !lantor.ReceivedCommand(nomi::terminals::cmd::CheckInNotice).isEmpty(); }))
            << [&] {
                   QStringList commands;
                   for (const QByteArray& p : lantor.Received())
                       commands << QString::number(quint8(p.at(0))) + QLatin1Char('/') + QString::number(p.size());
                   return commands.join(u' ').toStdString();
               }();
        // The terminal list shows the terminal in use by the new member.
        EXPECT_TRUE(waitFor([&] {
            const int index = server->GetComputerList().FindByKey(QStringLiteral("T0002"), QStringLiteral("192.168.1.2"));
            return index >= 0 && server->GetComputerList().GetAt(index).GetStatus() == CComputerInfo::UserOnline
                   && server->GetComputerList().GetAt(index).GetMemberId() == memberId;
        }));
        // The terminal's check-in report names no class and no balance:
        // the online list keeps the new member's class and the balance the
        // center gave at the opening (10.00 paid, 5.00 of it the deposit).
        ASSERT_TRUE(m_list->FindByMemberId(memberId, member));
        EXPECT_EQ(member.userClassId, 2);
        EXPECT_EQ(member.userClassName, QStringLiteral("临时卡"));
        EXPECT_EQ(member.lastRemainAmount, 500);
        EXPECT_EQ(member.GetRemainAmountText(), QStringLiteral("5.00"));
        lantor.SetCheckInLookup({});
    }
    EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
    {
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QStringLiteral("seat0002"));
        item<QComboBox>(dialog, CRegisterDlg::IDC_COMPUTER)->setCurrentIndex(1); // T0001
        lantor.CheckIn(0, 4242, QStringLiteral("User1"), QStringLiteral("NET000001"), 500);
        ASSERT_TRUE(waitFor([&] {
            const int index = server->GetComputerList().FindByKey(QStringLiteral("T0001"), QStringLiteral("192.168.1.1"));
            return index >= 0 && server->GetComputerList().GetAt(index).GetStatus() != CComputerInfo::Off;
        }));
        ok(dialog);
        EXPECT_GT(dialog.MemberId(), 0);
        EXPECT_EQ(answers.boxes, QStringList{QStringLiteral("选择的电脑已经有人使用！")});
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from lastuser where termId = 'T0001'"), {}),
                  QStringLiteral("0"));
    }
    {
        // A local opening starts on the terminal too, with the account as
        // the online-member list keeps it.
        m_localMode->SetLocalModeState(1);
        answers.boxes.clear();
        ASSERT_TRUE(m_list->RemoveMember(seated)); // T0002 is free again
        lantor.CheckOut(1, 1);
        ASSERT_TRUE(waitFor([&] {
            const int index = server->GetComputerList().FindByKey(QStringLiteral("T0002"), QStringLiteral("192.168.1.2"));
            return index >= 0 && server->GetComputerList().GetAt(index).GetMemberId() == 0;
        }));
        TestRegisterDlg dialog;
        dialog.show();
        fill(dialog, QStringLiteral("loc00001"));
        auto* computers = item<QComboBox>(dialog, CRegisterDlg::IDC_COMPUTER);
        computers->setCurrentIndex(computers->findText(QStringLiteral("T0002")));
        lantor.ClearReceived();
        ok(dialog);
        EXPECT_EQ(dialog.MemberId(), -1);
        EXPECT_EQ(scalar(QStringLiteral("select concat(netId, ':', memberId) from lastuser where termId = 'T0002'"),
                         {}),
                  QStringLiteral("00loc00001:-1"));
        EXPECT_TRUE(waitFor([&] { return !lantor.ReceivedCommand(nomi::terminals::cmd::CheckInNotice).isEmpty(); }));
        EXPECT_TRUE(answers.boxes.isEmpty()) << answers.boxes.join(u'|').toStdString();
        m_localMode->SetLocalModeState(0);
    }

    m_list->SetLocalServer(nullptr);
    server->SetActiveMemberList(nullptr);
    server->SetView(nullptr);
    lantor.DropLink();
    server->GetComputerList().Clear();
}
