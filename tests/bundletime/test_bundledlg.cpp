// The bundle-time dialogs against the simulated center (and the simulated
// terminal server for the notice): the purchase by kind, the transfer, the
// cancel before a purchase and its failures, the terminal notice, the
// ticket, the local user, the offers loaded once per member, the custom
// bundle, the period packages; and each dialog drawn in both languages
// through the shared layout check.

#include "creditfixture.h"

#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/workfolder.h"
#include "members/bundletime/custombundledlg.h"
#include "members/bundletime/dlgbundletime.h"
#include "members/bundletime/dlgbundletimelist.h"
#include "members/bundletime/ndbundletime2dlg.h"
#include "members/bundletime/netbarbundletime.h"
#include "sim/lantor/lantorsimulator.h"
#include "terminals/lantorpacket.h"
#include "terminals/localserver.h"
#include "shots.h"
#include "terminalserverlink.h"
#include "ui/base/controlid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace credittest;
using namespace memberstest;
using namespace nomi::ui;
using nomi::platform::ManualClock;

namespace {

class TestBundleDlg : public CDlgBundleTime {
public:
    using CDlgBundleTime::m_nMemberId;
    using CDlgBundleTime::m_strBundleId;
    using CDlgBundleTime::m_strStartTime;
    using CDlgBundleTime::m_strEndTime;
    using CDlgBundleTime::OnCommand;
    QString Shown(int id) const { return GetWindowText(GetDlgItem(id)); }
    bool Enabled(int id) const { return GetDlgItem(id)->isEnabled(); }
    bool Shows(int id) const { return !GetDlgItem(id)->isHidden(); }
};

class TestBundle2Dlg : public CNDBundleTime2Dlg {
public:
    using CNDBundleTime2Dlg::m_nMemberId;
    using CNDBundleTime2Dlg::m_strBundleId;
    bool Enabled(int id) const { return GetDlgItem(id)->isEnabled(); }
};

struct BundleVoice : RecordingVoice {
    QStringList bundles;
    void SpeakBundleTimeResult(int amount) override { bundles << QStringLiteral("bundle %1").arg(amount); }
    void SpeakBundlePatch(int amount) override { bundles << QStringLiteral("patch %1").arg(amount); }
};

struct NullView : nomi::terminals::ITerminalView {
    void RefreshView(bool) override {}
    void OnClientMessage(const nomi::terminals::ClientMessageRecord&) override {}
};

// A member of class 1 online at the center.
constexpr int kOnline = 1007; // B0000001

// Offers of member class 1 at the center (its clock stands at 12:00).
QJsonObject offer(int id, const char* start, const char* end, int price, int hours = 8)
{
    return QJsonObject{{QStringLiteral("id"), id},          {QStringLiteral("classId"), 1},
                       {QStringLiteral("pcClass"), 1},      {QStringLiteral("type"), 1},
                       {QStringLiteral("start"), QString::fromLatin1(start)},
                       {QStringLiteral("end"), QString::fromLatin1(end)},
                       {QStringLiteral("timePass"), hours}, {QStringLiteral("price"), price},
                       {QStringLiteral("description"), QStringLiteral("offer %1").arg(id)}};
}

// The row of the list that shows this offer.
int rowOf(QTableWidget* list, int bundleId)
{
    for (int r = 0; r < list->rowCount(); ++r) {
        if (list->item(r, 0)->text().toInt() == bundleId)
            return r;
    }
    return -1;
}

class BundleDlgTest : public CreditTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        CreditTest::AdjustCenterFixture(fixture);
        QJsonArray bundles = fixture.value(QStringLiteral("bundles")).toArray();
        bundles.append(offer(21, "100000", "180000", 1500));
        bundles.append(offer(22, "100000", "180000", 2000)); // dearer, same window
        bundles.append(offer(23, "200000", "060000", 1200)); // tonight
        bundles.append(offer(24, "", "", 1000, 3));          // no window
        bundles.append(offer(25, "100000", "123000", 600));  // ends in 30 minutes
        fixture.insert(QStringLiteral("bundles"), bundles);
        QJsonArray packages = fixture.value(QStringLiteral("bundles2")).toArray();
        packages.append(QJsonObject{{QStringLiteral("id"), 6}, {QStringLiteral("start"), QStringLiteral("080000")},
                                    {QStringLiteral("end"), QStringLiteral("230000")}, {QStringLiteral("mode"), 2},
                                    {QStringLiteral("days"), 7}, {QStringLiteral("price"), 3000},
                                    {QStringLiteral("description"), QStringLiteral("一周")}});
        fixture.insert(QStringLiteral("bundles2"), packages);
        QJsonArray members = fixture.value(QStringLiteral("members")).toArray();
        members.append(QJsonObject{{QStringLiteral("memberId"), kOnline},
                                   {QStringLiteral("cardId"), 2007},
                                   {QStringLiteral("serialNum"), QStringLiteral("B0000001")},
                                   {QStringLiteral("name"), QStringLiteral("在线丙")},
                                   {QStringLiteral("username"), QStringLiteral("zaixian")},
                                   {QStringLiteral("classId"), 1},
                                   {QStringLiteral("cash"), 10000},
                                   {QStringLiteral("online"), 1},
                                   {QStringLiteral("termId"), QStringLiteral("T0003")}});
        fixture.insert(QStringLiteral("members"), members);
    }

    void SetUp() override
    {
        CreditTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_bundleVoice = std::make_shared<BundleVoice>();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.voice = m_bundleVoice;
        nomi::center::setCashierNeighbours(n);
        ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/BundleTime.txt"),
                                m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/BundleTime.txt"))));
        CDlgBundleTime::SetReloginPause(0);
        // The price from the balance unless a test says otherwise.
        m_netBar->SetBundleTimeUseBalance(1);
    }

    void TearDown() override
    {
        if (m_list)
            m_list->SetLocalServer(nullptr);
        m_server.reset();
        CreditTest::TearDown();
    }

    // Answers the message boxes that show while `action` runs, in turn;
    // the number of boxes answered. Their texts go to boxTexts().
    static int answering(const QList<int>& answers, const std::function<void()>& action)
    {
        auto* timer = new QTimer;
        int answered = 0;
        boxTexts().clear();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || answered >= answers.size())
                return;
            QStringList texts;
            for (const QLabel* label : box->findChildren<QLabel*>())
                texts << label->text();
            boxTexts() << texts.join(QLatin1Char(' '));
            box->done(answers[answered++]);
        });
        timer->start();
        action();
        delete timer;
        return answered;
    }

    static QStringList& boxTexts()
    {
        static QStringList texts;
        return texts;
    }

    void open(TestBundleDlg& dialog, const QString& account)
    {
        dialog.SetClock(m_clock);
        dialog.SetNetId(account, true);
        dialog.show();
        ASSERT_TRUE(waitFor([&] { return dialog.m_nMemberId != 0; })) << account.toStdString();
    }

    // Clicks the offer's row.
    static void pick(TestBundleDlg& dialog, int bundleId)
    {
        const int row = rowOf(dialog.List(), bundleId);
        ASSERT_GE(row, 0) << bundleId;
        dialog.List()->selectRow(row);
        QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                          dialog.List()->visualItemRect(dialog.List()->item(row, 0)).center());
    }

    // Confirms and presses the button.
    static void press(TestBundleDlg& dialog, int id, int boxes = 1)
    {
        EXPECT_EQ(answering(QList<int>(boxes, IDOK), [&] { dialog.OnCommand(id); }), boxes);
    }

    qint64 cash(int memberId) const { return m_sim->stateValue(QStringLiteral("member:%1:cash").arg(memberId)); }
    qint64 bundle(int memberId) const { return m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(memberId)); }

    // The café's terminal server with the member at a terminal, linked to
    // the online-member list.
    void connectTerminalServer(int memberId)
    {
        membertest::ConnectTerminalServer(m_lantor, memberId, m_termNetBar, m_termCashier, m_view, *m_list, m_server,
                                          [this](auto&& done) { return waitFor(done); });
    }

    ManualClock m_clock{QDateTime(QDate(2024, 1, 1), QTime(12, 0))};
    std::shared_ptr<BundleVoice> m_bundleVoice;
    nomi::sim::LantorSimulator m_lantor;
    nomi::terminals::SimpleCashierSettings m_termCashier;
    NullView m_view;
    std::unique_ptr<CLocalServer> m_server;
};

} // namespace

// Buy now, transfer to the dearer offer of the same window, cancel, buy in
// advance: what the center charged and kept, what was spoken and recorded.
TEST_F(BundleDlgTest, PurchaseByKind)
{
    TestBundleDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    ASSERT_EQ(dialog.List()->rowCount(), 5);

    struct Case {
        const char* name;
        int offer;        // the row clicked; 0: none
        int button;
        bool ok, advance, transfer; // what the click enabled
        const char* shown;          // the amount shown
        qint64 charged;             // cash taken
        int bundle;                 // the center's bundle afterwards
        const char* start;          // the current bundle shown afterwards
        const char* spoken;
        const char* remark;         // the record's; null: none
    } cases[] = {
        {"buy now", 21, IDOK, true, false, false, "15.00", 1500, 21, "2024-01-01 10:00:00", "bundle 1500",
         "10:00 - 18:00"},
        {"transfer", 22, CDlgBundleTime::IDC_TRANSFER, false, false, true, "5.00", 500, 22, "2024-01-01 10:00:00",
         "patch 500", "10:00 - 18:00"},
        {"cancel", 0, CDlgBundleTime::IDC_CANCELBUNDLE, false, false, false, "", -2000, 0, "", nullptr, nullptr},
        {"in advance", 23, CDlgBundleTime::IDC_ADVANCE, false, true, false, "12.00", 1200, 23,
         "2024-01-01 20:00:00", "bundle 1200", "20:00 - 06:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bar->records.clear();
        m_bundleVoice->bundles.clear();
        const qint64 before = cash(kMember);
        if (c.offer != 0) {
            pick(dialog, c.offer);
            EXPECT_EQ(dialog.Enabled(IDOK), c.ok);
            EXPECT_EQ(dialog.Enabled(CDlgBundleTime::IDC_ADVANCE), c.advance);
            EXPECT_EQ(dialog.Enabled(CDlgBundleTime::IDC_TRANSFER), c.transfer);
            EXPECT_EQ(dialog.Shown(CDlgBundleTime::IDC_ACCOUNT_AMOUNT), QString::fromLatin1(c.shown));
        }
        press(dialog, c.button);
        EXPECT_EQ(before - cash(kMember), c.charged);
        EXPECT_EQ(bundle(kMember), c.bundle);
        EXPECT_EQ(dialog.m_strStartTime, QString::fromLatin1(c.start));
        EXPECT_EQ(dialog.m_strBundleId, c.bundle ? QString::number(c.bundle) : QString());
        EXPECT_EQ(m_bundleVoice->bundles, c.spoken ? QStringList{QString::fromLatin1(c.spoken)} : QStringList());
        if (c.remark) {
            ASSERT_EQ(m_bar->records.size(), 1);
            EXPECT_EQ(m_bar->records[0].operationType, 7);
            EXPECT_EQ(m_bar->records[0].amount, c.charged);
            EXPECT_EQ(m_bar->records[0].netId, QStringLiteral("A1000001"));
            EXPECT_EQ(m_bar->records[0].remark, QString::fromLatin1(c.remark));
        } else {
            EXPECT_TRUE(m_bar->records.isEmpty());
        }
    }
}

// In cash mode the price comes in as cash (creditAmount), so the balance
// stays; the cancel says the money went to the account.
TEST_F(BundleDlgTest, CashMode)
{
    m_netBar->SetBundleTimeUseBalance(0);
    TestBundleDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    EXPECT_TRUE(dialog.Shows(CDlgBundleTime::IDC_CASH_AMOUNT));
    EXPECT_FALSE(dialog.Shows(CDlgBundleTime::IDC_ACCOUNT_AMOUNT));
    EXPECT_FALSE(dialog.Shows(CDlgBundleTime::IDC_CREDIT));
    EXPECT_EQ(dialog.Shown(CDlgBundleTime::IDC_AMOUNT_CAPTION), QStringLiteral("应收现金(元)："));
    const qint64 before = cash(kMember);
    pick(dialog, 21);
    EXPECT_EQ(dialog.Shown(CDlgBundleTime::IDC_CASH_AMOUNT), QStringLiteral("15.00"));
    press(dialog, IDOK);
    EXPECT_EQ(bundle(kMember), 21);
    EXPECT_EQ(cash(kMember), before);
    press(dialog, CDlgBundleTime::IDC_CANCELBUNDLE);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("钱已退到用户的账户中"))) << tipText(dialog).toStdString();
}

// OK with a current bundle cancels it first: a refused cancel stops the
// purchase; a purchase refused after the cancel says the old bundle is gone.
TEST_F(BundleDlgTest, CancelBeforeBuying)
{
    struct Case {
        const char* name;
        const char* failing; // the command the center refuses
        int bundle;          // the center's bundle afterwards
        int purchases;       // NewBundleTime requests after the cancel
        const char* tip;     // parts of the balloon
        const char* tip2;
    } cases[] = {
        {"cancel refused", "CancelBundleTime", 25, 0, "余额不足", nullptr},
        {"purchase refused", "NewBundleTime", 0, 1, "余额不足", "包时已取消"},
        {"both taken", nullptr, 24, 1, "包时成功", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim->clearStatuses();
        TestBundleDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        if (bundle(kMember) != 25) {
            if (bundle(kMember) != 0)
                press(dialog, CDlgBundleTime::IDC_CANCELBUNDLE);
            pick(dialog, 25);
            press(dialog, IDOK);
        }
        ASSERT_EQ(bundle(kMember), 25);
        // 30 minutes left: a new bundle may be bought now.
        pick(dialog, 24);
        ASSERT_TRUE(dialog.Enabled(IDOK));
        if (c.failing)
            m_sim->setStatus(QString::fromLatin1(c.failing), 15);
        const int purchases = m_sim->requestCount(QStringLiteral("NewBundleTime"));
        press(dialog, IDOK);
        EXPECT_EQ(bundle(kMember), c.bundle);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("NewBundleTime")) - purchases, c.purchases);
        EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tip))) << tipText(dialog).toStdString();
        if (c.tip2) {
            EXPECT_TRUE(tipText(dialog).contains(QString::fromUtf8(c.tip2))) << tipText(dialog).toStdString();
        }
        EXPECT_TRUE(tipAt(dialog, IDOK));
        // The dialog shows the bundle the center has.
        EXPECT_EQ(dialog.m_strBundleId, c.bundle ? QString::number(c.bundle) : QString());
        EXPECT_EQ(dialog.Enabled(CDlgBundleTime::IDC_CANCELBUNDLE), c.bundle != 0);
    }
}

// A purchase the center says needs a new login tells the member's terminal
// (command 75, value 9999) and keeps the notice pending, only when the
// member is in the online-member list.
TEST_F(BundleDlgTest, TerminalNotice)
{
    connectTerminalServer(kOnline);
    struct Case {
        const char* account;
        int memberId;
        bool listed;
        bool notice;
    } cases[] = {
        {"A1000001", kMember, false, false}, // not online
        {"B0000001", kOnline, false, false}, // online at the center, not in the list
        {"B0000001", kOnline, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        if (c.listed)
            addOnline(c.memberId, QString::fromLatin1(c.account), false, 1000);
        m_lantor.ClearReceived();
        TestBundleDlg dialog;
        open(dialog, QString::fromLatin1(c.account));
        pick(dialog, 24);
        press(dialog, IDOK);
        ASSERT_EQ(bundle(c.memberId), 24);
        if (c.notice) {
            ASSERT_TRUE(waitFor([&] { return !m_lantor.ReceivedCommand(nomi::terminals::cmd::BundleTimeNotice).isEmpty(); }));
            const auto header = nomi::terminals::PacketHeader::read(
                m_lantor.ReceivedCommand(nomi::terminals::cmd::BundleTimeNotice)[0].constData());
            EXPECT_EQ(header.parameter, 9999);
            ASSERT_EQ(m_list->PendingBundleNotices().size(), 1);
            EXPECT_EQ(m_list->PendingBundleNotices()[0].memberId, c.memberId);
        } else {
            EXPECT_TRUE(m_lantor.ReceivedCommand(nomi::terminals::cmd::BundleTimeNotice).isEmpty());
            EXPECT_TRUE(m_list->PendingBundleNotices().isEmpty());
        }
        // The next case starts without a bundle.
        press(dialog, CDlgBundleTime::IDC_CANCELBUNDLE);
    }
}

// The ticket prints only with its box checked; the print button shows then.
TEST_F(BundleDlgTest, TicketOnlyWhenChecked)
{
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        TestBundleDlg dialog;
        open(dialog, QStringLiteral("A1000001"));
        if (bundle(kMember) != 0)
            press(dialog, CDlgBundleTime::IDC_CANCELBUNDLE);
        static_cast<QCheckBox*>(dialog.GetDlgItem(CDlgBundleTime::IDC_PRINTCHECK))->setChecked(checked);
        pick(dialog, 21);
        press(dialog, IDOK);
        ASSERT_EQ(bundle(kMember), 21);
        const QStringList tickets = newReceipts();
        EXPECT_EQ(dialog.Shows(CDlgBundleTime::IDC_PRINT), checked);
        if (!checked) {
            EXPECT_TRUE(tickets.isEmpty());
            continue;
        }
        ASSERT_EQ(tickets.size(), 1);
        for (const char* part : {"包时凭条", "包时时段：10:00 - 18:00", "包时金额：15.00 元", "上网账号：A1000001"})
            EXPECT_TRUE(tickets[0].contains(QString::fromUtf8(part))) << part << "\n" << tickets[0].toStdString();
    }
}

// An online local user opened with auto-query: text 337 and the dialog
// ends without asking the center.
TEST_F(BundleDlgTest, LocalUserRefused)
{
    addOnline(kMember, QStringLiteral("A1000001"), true);
    const int balances = m_sim->requestCount(QStringLiteral("IDBalanceNew"));
    TestBundleDlg dialog;
    dialog.SetNetId(QStringLiteral("A1000001"), true);
    EXPECT_EQ(answering({IDOK}, [&] {
                  dialog.show();
                  waitFor([&] { return !dialog.isVisible(); });
              }),
              1);
    ASSERT_EQ(boxTexts().size(), 1);
    EXPECT_TRUE(boxTexts()[0].contains(QStringLiteral("本地用户不允许包时"))) << boxTexts()[0].toStdString();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDCANCEL);
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("IDBalanceNew")), balances);
}

// The offers are asked once per member id, a failed load included.
TEST_F(BundleDlgTest, OffersLoadedOncePerMember)
{
    TestBundleDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    struct Step {
        const char* account;
        bool refuse;
        int loads; // BundleTimeList requests this query made
        int rows;
    } steps[] = {
        {"A1000001", false, 0, 5}, // loaded when the dialog opened
        {"T0000001", true, 1, 0},  // refused: empty
        {"T0000001", false, 0, 0}, // not asked again
        {"A1000001", false, 1, 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.account);
        m_sim->clearStatuses();
        if (s.refuse)
            m_sim->setStatus(QStringLiteral("BundleTimeList"), 15);
        const int before = m_sim->requestCount(QStringLiteral("BundleTimeList"));
        static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgBundleTime::IDC_NETID))->setText(QString::fromLatin1(s.account));
        dialog.OnCommand(CDlgBundleTime::IDC_QUERY);
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("BundleTimeList")) - before, s.loads);
        EXPECT_EQ(dialog.List()->rowCount(), s.rows);
    }
}

// The custom bundle: the values collected for a registration and the
// purchase for a member; the length from the pickers, the amount as exact
// cents, refusals before anything is sent.
TEST_F(BundleDlgTest, CustomBundle)
{
    CDefineBundleTimeDlg define;
    define.SetClock(m_clock);
    define.show();
    QCoreApplication::processEvents();
    auto* start = static_cast<QDateTimeEdit*>(define.GetDlgItem(CCustomBundleDialog::IDC_START));
    auto* end = static_cast<QDateTimeEdit*>(define.GetDlgItem(CCustomBundleDialog::IDC_END));
    auto* hours = static_cast<QLineEdit*>(define.GetDlgItem(CCustomBundleDialog::IDC_HOURS));
    auto* minutes = static_cast<QLineEdit*>(define.GetDlgItem(CCustomBundleDialog::IDC_MINUTES));
    auto* amount = static_cast<QLineEdit*>(define.GetDlgItem(CCustomBundleDialog::IDC_AMOUNT));
    auto* ok = static_cast<QAbstractButton*>(define.GetDlgItem(IDOK));
    EXPECT_EQ(start->dateTime(), m_clock.now());
    EXPECT_EQ(end->dateTime(), m_clock.now().addSecs(8 * 3600));
    EXPECT_EQ(hours->text(), QStringLiteral("8"));
    EXPECT_EQ(minutes->text(), QStringLiteral("0"));

    // The end before the start goes back to the start: 0 hours 0 minutes.
    end->setDateTime(m_clock.now().addSecs(-3600));
    EXPECT_EQ(end->dateTime(), m_clock.now());
    EXPECT_EQ(hours->text(), QStringLiteral("0"));
    EXPECT_EQ(minutes->text(), QStringLiteral("0"));
    amount->setText(QStringLiteral("12.34"));
    ok->click();
    EXPECT_TRUE(tipText(define).contains(LoadText(595)));
    EXPECT_FALSE(define.m_bDefined);

    struct Case {
        const char* amount;
        const char* tip; // the refusal; null: taken
        int cents;
    } cases[] = {
        {"1.2.3", "输入错误", 0},
        {"10000", "金额必须小于1万", 0},
        {"12.34", nullptr, 1234},
    };
    hours->setText(QStringLiteral("30"));
    EXPECT_EQ(end->dateTime(), m_clock.now().addSecs(30 * 3600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        amount->setText(QString::fromLatin1(c.amount));
        ok->click();
        if (c.tip) {
            EXPECT_TRUE(tipText(define).contains(QString::fromUtf8(c.tip))) << tipText(define).toStdString();
            EXPECT_FALSE(define.m_bDefined);
            continue;
        }
        EXPECT_TRUE(define.m_bDefined);
        EXPECT_EQ(define.result(), IDOK);
        EXPECT_EQ(define.timeId, 9999);
        EXPECT_EQ(define.timePass, 1800);
        EXPECT_EQ(define.bundleAmount, c.cents);
        EXPECT_EQ(define.beginTime, QStringLiteral("20240101120000"));
        EXPECT_EQ(define.accountType, 1);
        EXPECT_EQ(define.pcClass, 0);
    }

    // The purchase for a member: refused amounts send nothing.
    const qint64 before = cash(kMember);
    const int sent = m_sim->requestCount(QStringLiteral("NewBundleTime"));
    CDlgBundTimeSelfDef buy;
    buy.SetClock(m_clock);
    buy.m_nMemberId = kMember;
    buy.show();
    QCoreApplication::processEvents();
    auto* buyAmount = static_cast<QLineEdit*>(buy.GetDlgItem(CCustomBundleDialog::IDC_AMOUNT));
    buyAmount->setText(QStringLiteral("."));
    static_cast<QAbstractButton*>(buy.GetDlgItem(IDOK))->click();
    EXPECT_TRUE(tipText(buy).contains(QStringLiteral("输入错误")));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("NewBundleTime")), sent);
    buyAmount->setText(QStringLiteral("12.345"));
    EXPECT_EQ(answering({IDOK, IDOK}, [&] { static_cast<QAbstractButton*>(buy.GetDlgItem(IDOK))->click(); }), 2);
    EXPECT_EQ(buy.result(), IDOK);
    EXPECT_EQ(before - cash(kMember), 1235);
    EXPECT_EQ(m_bundleVoice->bundles, QStringList{QStringLiteral("bundle 1235")});

    // A custom bundle is no offer of the list: nothing to transfer from.
    TestBundleDlg dialog;
    open(dialog, QStringLiteral("A1000001"));
    EXPECT_EQ(dialog.m_strBundleId, QStringLiteral("0"));
    pick(dialog, 22);
    EXPECT_FALSE(dialog.Enabled(CDlgBundleTime::IDC_TRANSFER));
    EXPECT_FALSE(dialog.Enabled(IDOK));
    EXPECT_FALSE(dialog.Enabled(CDlgBundleTime::IDC_ADVANCE));
}

// Period packages: buy only without a current package, cancel, the list
// loaded once per member.
TEST_F(BundleDlgTest, PeriodPackages)
{
    TestBundle2Dlg dialog;
    dialog.show();
    QCoreApplication::processEvents();
    auto query = [&](const char* account) {
        static_cast<QLineEdit*>(dialog.GetDlgItem(CNDBundleTime2Dlg::IDC_NETID))->setText(QString::fromLatin1(account));
        static_cast<QAbstractButton*>(dialog.GetDlgItem(CNDBundleTime2Dlg::IDC_QUERY))->click();
    };
    // Clicks the week package (the second row).
    auto click = [&] {
        dialog.List()->selectRow(1);
        QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                          dialog.List()->visualItemRect(dialog.List()->item(1, 0)).center());
    };
    const int loads = m_sim->requestCount(QStringLiteral("BundleTimeList2"));
    query("A1000001");
    query("A1000001");
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("BundleTimeList2")) - loads, 1);
    ASSERT_EQ(dialog.List()->rowCount(), 2);
    EXPECT_EQ(dialog.List()->item(0, 3)->text(), QStringLiteral("包月"));
    const QStringList week = {QStringLiteral("6"), QStringLiteral("08:00:00"), QStringLiteral("23:00:00"),
                              QStringLiteral("包周"), QStringLiteral("7"), QStringLiteral("30.00"), QStringLiteral("一周")};
    for (int c = 0; c < week.size(); ++c)
        EXPECT_EQ(dialog.List()->item(1, c)->text(), week[c]) << c;

    const qint64 before = cash(kMember);
    click();
    ASSERT_TRUE(dialog.Enabled(IDOK));
    EXPECT_EQ(answering({IDOK}, [&] { static_cast<QAbstractButton*>(dialog.GetDlgItem(IDOK))->click(); }), 1);
    EXPECT_EQ(bundle(kMember), 6);
    EXPECT_EQ(before - cash(kMember), 3000);
    EXPECT_EQ(dialog.m_strBundleId, QStringLiteral("6"));
    // With a current package a click does not enable buying.
    click();
    EXPECT_FALSE(dialog.Enabled(IDOK));
    EXPECT_EQ(answering({IDOK}, [&] {
                  static_cast<QAbstractButton*>(dialog.GetDlgItem(CNDBundleTime2Dlg::IDC_CANCELPACKAGE))->click();
              }),
              1);
    EXPECT_EQ(bundle(kMember), 0);
    click();
    EXPECT_TRUE(dialog.Enabled(IDOK));
}

// The dialogs in Chinese and English, each through the shared layout check
// (build/tests/screenshots/members).
TEST_F(BundleDlgTest, Pictures)
{
    const QString workFolder = nomi::core::workFolder();
    shots::UseProgramLook();
    // As the cashier meets them: on duty with the right to custom bundles,
    // every button of the window shows.
    m_rights->SetRights(QString::fromUtf16(nomi::core::kRightCustomBundle), 0);
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        ASSERT_TRUE(shots::LoadLanguage(language));
        auto save = [&](QWidget& w, const char* name) {
            QCoreApplication::processEvents();
            shots::Options options;
            options.dataTexts = memberstest::CafeDataTexts();
            shots::Check(&w, QStringLiteral("members"), QLatin1String(name), language, options);
        };
        {
            TestBundleDlg d;
            open(d, QStringLiteral("A1000001"));
            if (bundle(kMember) == 0) {
                pick(d, 21);
                press(d, IDOK);
            }
            pick(d, 22);
            save(d, "bundletime");
        }
        // The amount to take shows whole, in cash mode (a field) as in
        // account mode (a label), from a few yuan to a thousand and more.
        for (const bool cashMode : {true, false}) {
            m_netBar->SetBundleTimeUseBalance(cashMode ? 0 : 1);
            TestBundleDlg d;
            open(d, QStringLiteral("A1000001"));
            const int field = cashMode ? CDlgBundleTime::IDC_CASH_AMOUNT : CDlgBundleTime::IDC_ACCOUNT_AMOUNT;
            ASSERT_TRUE(d.Shows(field));
            for (const char* amount : {"9.00", "15.00", "150.00", "1500.00"}) {
                SetWindowText(d.GetDlgItem(field), QLatin1String(amount));
                save(d, (std::string(cashMode ? "bundletime-cash-" : "bundletime-account-") + amount).c_str());
            }
        }
        m_netBar->SetBundleTimeUseBalance(1);
        {
            CNetbarBundleTime loader({[] { return QList<int>{1}; },
                                      [](int, QList<CBundleTimeItem>& out) {
                                          CBundleTimeItem a;
                                          a.classId = 1;
                                          a.bundleId = 21;
                                          a.startTime = QStringLiteral("10:00:00");
                                          a.endTime = QStringLiteral("18:00:00");
                                          a.timePass = 8;
                                          a.price = 1500;
                                          a.bundleType = 1;
                                          a.description = QStringLiteral("offer 21");
                                          out << a;
                                          return true;
                                      },
                                      [] { return false; }, [] { return 0; }, [](const QString&) {}});
            loader.LoadOffers();
            CDlgBundleTimeList d;
            d.SetOfferSource(&loader);
            d.m_nClassId = 1;
            d.show();
            save(d, "bundletimelist");
        }
        {
            TestBundle2Dlg d;
            d.show();
            static_cast<QLineEdit*>(d.GetDlgItem(CNDBundleTime2Dlg::IDC_NETID))->setText(QStringLiteral("T0000001"));
            static_cast<QAbstractButton*>(d.GetDlgItem(CNDBundleTime2Dlg::IDC_QUERY))->click();
            save(d, "bundletime2");
        }
        {
            CDlgBundTimeSelfDef d;
            d.SetClock(m_clock);
            d.show();
            save(d, "selfdef");
        }
        {
            // Cash mode: the amount's caption is the longest of the window;
            // the times show whole and the hours box keeps its width.
            m_netBar->SetBundleTimeUseBalance(0);
            CDlgBundTimeSelfDef d;
            d.SetClock(m_clock);
            d.show();
            save(d, "selfdef-cash");
            const QWidget* hours = d.GetDlgItem(CDlgBundTimeSelfDef::IDC_HOURS);
            const QWidget* start = d.GetDlgItem(CDlgBundTimeSelfDef::IDC_START);
            CDlgBundTimeSelfDef account;
            m_netBar->SetBundleTimeUseBalance(1);
            account.SetClock(m_clock);
            account.show();
            EXPECT_EQ(hours->width(), account.GetDlgItem(CDlgBundTimeSelfDef::IDC_HOURS)->width());
            EXPECT_EQ(start->width(), account.GetDlgItem(CDlgBundTimeSelfDef::IDC_START)->width());
        }
        {
            CDefineBundleTimeDlg d;
            d.SetClock(m_clock);
            d.show();
            save(d, "definebundle");
        }
    }
    m_rights->SetRights(QString(), 0);
    nomi::core::setWorkFolder(workFolder);
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc")));
}
