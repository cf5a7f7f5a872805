// The duty dialog on the offscreen platform against the simulated center and
// the test's own database: going on duty (the shift the clock is in, the
// standby cash, the center's refusals, the dynamic reserve), the hand-over
// (figures, entries, refusals, the stored shift and what follows it) and
// the goods of the store in the grouped grid, printed to PDF.

#include "memberdialogfixture.h"
#include "shots.h"

#include "forwardedcashier.h"
#include "databaseaway.h"

#include "center/cashier/cashierhelpers.h"
#include "center/link/centerenv.h"
#include "core/db/backgroundread.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/workfolder.h"
#include "goods/store/storedlg.h"
#include "mainwnd/commandrules.h"
#include "mainwnd/duty/dlgnomiduty.h"
#include "center/cashier/pendingrows.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/queryviews/shiftcashview.h"
#include "mainwnd/queryviews/queryrules.h"
#include "members/receipts/printtemplates.h"
#include "platform/automation/componentregistry.h"
#include "platform/db/connectionsettings.h"
#include "platform/registry/keystore.h"
#include "ui/base/controlid.h"
#include "ui/base/looks.h"
#include "ui/controls/groupedgrid.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <thread>

using namespace nomi::ui;

namespace {

class TestDutyDlg : public CDlgNomiDuty {
public:
    QString Shown(int id) const
    {
        const QWidget* control = GetDlgItem(id);
        return control != nullptr ? GetWindowText(control) : QString();
    }
    bool Visible(int id) const { return GetDlgItem(id) && !GetDlgItem(id)->isHidden(); }
    bool Enabled(int id) const { return GetDlgItem(id) && GetDlgItem(id)->isEnabled(); }
    void Type(int id, const QString& text) { static_cast<QLineEdit*>(GetDlgItem(id))->setText(text); }
    void Click(int id) { static_cast<QAbstractButton*>(GetDlgItem(id))->click(); }
    int ShiftIndex() const { return static_cast<QComboBox*>(GetDlgItem(IDC_SHIFT))->currentIndex(); }
};

struct TestReceipts : nomi::members::ReceiptEnvironment {
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return 1; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QTest::qWait(5);
    return done();
}

// The English texts while it lives; the Chinese ones again afterwards.
struct EnglishTexts {
    EnglishTexts()
    {
        ok = CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                  QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi1.grc"));
    }
    ~EnglishTexts()
    {
        CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                             QStringLiteral(NOMI_STAGE_DIR "/NomiConfig/Nomi0.grc"));
    }
    bool ok = false;
};
// Answers the program's message boxes as they show, in order, with the
// answers given (IDOK when they run out), and keeps their texts.
class BoxAnswers : public QObject {
public:
    explicit BoxAnswers(QList<int> answers = {}) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->GetText();
            box->done(m_answers.isEmpty() ? IDOK : m_answers.takeFirst());
        });
        m_timer.start();
    }
    QStringList texts;

private:
    QList<int> m_answers;
    QTimer m_timer;
    QPointer<CMsgBoxDlg> m_last;
};

} // namespace

// Alice logged in, not on duty; the café's goods in the database.
class DutyDialogTest : public memberstest::MemberDialogTest {
protected:
    void SetUp() override
    {
        MemberDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        nomi::ui::ApplyLook(nomi::ui::kDefaultLook);
        for (const char* sql : {
                 "delete from shiftcash", "delete from commodity", "delete from commoditygroup",
                 "delete from retailprice", "delete from storetotal", "delete from retailvoucher",
                 "delete from retaildetail",
                 "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', ''), ('G3', '日用', '')",
                 // The bar code is the code the center and the sales know.
                 "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
                 "('COLA', '可乐', 'G1', 'COLA'), ('JUICE', '橙汁', 'G1', 'JUICE'), "
                 "('CHIPS', '薯片', 'G2', 'CHIPS'), ('TISSUE', '纸巾', 'G3', 'TISSUE')",
                 "insert into retailprice values ('COLA', 250, 0), ('JUICE', 300, 0), ('CHIPS', 500, 50), "
                 "('TISSUE', 100, 0)",
                 "insert into storetotal (storeId, commodityCode, remainQuantity) values "
                 "(1, 'COLA', 1), (1, 'JUICE', 2), (1, 'CHIPS', 1), (1, 'TISSUE', 0)",
             })
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
        ASSERT_TRUE(m_pdfDir.isValid());
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
        for (const char* name : {"ShiftCash0.txt", "ShiftCash1.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        nomi::members::setReceiptEnvironment(std::make_shared<TestReceipts>());
    }
    void TearDown() override
    {
        nomi::members::setReceiptEnvironment(nullptr);
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        MemberDialogTest::TearDown();
    }

    void open(TestDutyDlg& dialog)
    {
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    static int endResult(TestDutyDlg& dialog)
    {
        if (!waitFor([&] { return !dialog.isVisible(); }))
            return -1;
        return dialog.result();
    }
    QStringList newPdfs() { return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs); }
    QString cell(const char* sql) { return db().scalar(QString::fromUtf8(sql)); }
    // The dialog drawn and checked as every window is (duty/<name>-<language>).
    static void shoot(QWidget& dialog, const QString& name, shots::Language language = shots::Chinese)
    {
        shots::Options options;
        // The café's goods and groups are its data.
        options.dataTexts = QStringList{QStringLiteral("饮料"), QStringLiteral("零食"), QStringLiteral("日用"),
                                        QStringLiteral("可乐"), QStringLiteral("橙汁"), QStringLiteral("薯片"),
                                        QStringLiteral("纸巾")};
        shots::Check(&dialog, QStringLiteral("duty"), name, language, options);
    }

    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};

// Alice on duty at cash register 3 with the running figures of her shift.
class HandOverTest : public DutyDialogTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        DutyDialogTest::AdjustCenterFixture(fixture);
        fixture.insert(QStringLiteral("duties"),
                       QJsonArray{QJsonObject{{QStringLiteral("id"), 7},
                                              {QStringLiteral("operator"), QStringLiteral("alice")},
                                              {QStringLiteral("shiftName"), 1},
                                              {QStringLiteral("cashRegisterId"), 3},
                                              {QStringLiteral("onDutyTime"), QStringLiteral("20240101080000")},
                                              {QStringLiteral("reserveAmount"), 10000},
                                              {QStringLiteral("deposit"), 2000},
                                              {QStringLiteral("costExpense"), 300},
                                              {QStringLiteral("creditAmount"), 50000},
                                              {QStringLiteral("returnedAmount"), 1234},
                                              {QStringLiteral("cashPay"), 4500},
                                              {QStringLiteral("creditCard"), 700},
                                              {QStringLiteral("netBarPay"), 800},
                                              {QStringLiteral("storeInAmount"), 600},
                                              {QStringLiteral("thirdPartPay"), 900},
                                              {QStringLiteral("vekBalance"), 1100},
                                              {QStringLiteral("thirdPartCash"), 1200}}});
    }
    void SetUp() override
    {
        DutyDialogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_cashier->IsOnDuty());
        m_settings->SetShiftReportType(1); // the ticket
    }

    void sale(const char* voucher, int retailType, int payType, const char* code, int quantity, int amount,
              int point = 0)
    {
        ASSERT_EQ(db().exec(QStringLiteral("insert into retailvoucher (voucherNo, storeId, payType, retailType, "
                                           "userId, voucherTime) values ('%1', 1, %2, %3, 'alice', "
                                           "'2024-01-01 09:00:00')")
                                .arg(QLatin1String(voucher))
                                .arg(payType)
                                .arg(retailType)),
                  QString());
        ASSERT_EQ(db().exec(QStringLiteral("insert into retaildetail (voucherNo, commodityCode, quantity, amount, "
                                           "Point) values ('%1', '%2', %3, %4, %5)")
                                .arg(QLatin1String(voucher), QLatin1String(code))
                                .arg(quantity)
                                .arg(amount)
                                .arg(point)),
                  QString());
    }
};

// ---- going on duty ---------------------------------------------------------------------

TEST_F(DutyDialogTest, PreselectsTheShiftTheClockIsIn)
{
    struct Case {
        int count;
        const char* shift1;
        const char* shift2;
        int hour;
        int index;
    } cases[] = {
        {1, "0-8", "8-16", 12, 0},   // one shift
        {3, "0-8", "8-16", 12, 1},   // in Shift2
        {2, "0-8", "8-16", 12, 2},   // two shifts, outside Shift1: the third name
        {3, "22-6", "6-14", 23, 0},  // over midnight
        {3, "22-6", "6-14", 5, 0},
        {3, "22-6", "6-14", 6, 1},
        {3, "x-6", "6-14", 3, 2},    // malformed: never matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.count << " " << c.shift1 << " at " << c.hour);
        m_settings->SetShiftCount(c.count);
        m_settings->SetShift1(QString::fromLatin1(c.shift1));
        m_settings->SetShift2(QString::fromLatin1(c.shift2));
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(c.hour, 30)));
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.ShiftIndex(), c.index);
    }
}

TEST_F(DutyDialogTest, GoesOnDutyWithTheStandbyCashTyped)
{
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("ondutyform"));
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("我要上班(&O)"));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_STANDBY));
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PAYOUT));
    EXPECT_FALSE(dialog.Visible(CDlgNomiDuty::IDC_PRINT_SHIFT));
    EXPECT_FALSE(dialog.Visible(CDlgNomiDuty::IDC_WARNING));
    dialog.Type(CDlgNomiDuty::IDC_STANDBY, QStringLiteral("0.29"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("alice，您已成功上班！谢谢！")});
    ASSERT_TRUE(m_cashier->IsOnDuty());
    CShiftTotalMethod total;
    ASSERT_TRUE(m_cashier->ShiftTotal(total));
    EXPECT_EQ(total.GetInt(QStringLiteral("reserveAmount")), 29);
}

TEST_F(DutyDialogTest, RefusalsLeaveTheCashierOffDuty)
{
    // The holder of the cash register, as its last-duty record names it.
    ASSERT_EQ(db().exec(QStringLiteral("insert into systemconfig (keyId, keyString, keyValue1, keyValue2, keyValue3) "
                                       "values (9100, 'LastDutyInfo-3', 0, 0, 'bob')")),
              QString());
    struct Case {
        int status;
        const char* standby;
        QString tip;
        int requests; // OnDuty requests sent
    } cases[] = {
        {74, "10", QStringLiteral("班次超时，请到Pellu管家强制下班！"), 1},
        {72, "10", QStringLiteral("bob 已经在这上班了！"), 1},
        {15, "10", QStringLiteral("余额不足"), 1},
        {0, "1.2.3", QStringLiteral("输入错误，请检查！"), 0}, // not an amount: nothing sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        m_sim->clearStatuses();
        if (c.status != 0)
            m_sim->setStatus(QStringLiteral("OnDuty"), c.status);
        const int before = m_sim->requestCount(QStringLiteral("OnDuty"));
        TestDutyDlg dialog;
        open(dialog);
        dialog.Type(CDlgNomiDuty::IDC_STANDBY, QString::fromLatin1(c.standby));
        dialog.Click(IDOK);
        EXPECT_TRUE(tipText(dialog).contains(c.tip)) << tipText(dialog).toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("OnDuty")) - before, c.requests);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(m_cashier->IsOnDuty());
        EXPECT_TRUE(dialog.Enabled(IDOK));
    }
}

TEST_F(DutyDialogTest, DynamicReserveWarnsWhenTheLastShiftLeftAnotherAmount)
{
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    for (int stored : {5000, 3000}) {
        SCOPED_TRACE(stored);
        ASSERT_EQ(db().exec(QStringLiteral("insert into shiftcash (EndDate, remainAmount, CashRegisterID) values "
                                           "('2024-01-01 08:00:00', %1, 3)")
                                .arg(stored)),
                  QString());
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.Visible(CDlgNomiDuty::IDC_WARNING), stored != 5000);
        if (stored != 5000) {
            EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("备用金可能异常，请核查。"));
            shoot(dialog, QStringLiteral("ondutyform-reserve"));
        }
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_STANDBY), QStringLiteral("50.00"));
        EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_STANDBY));
        EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_HANDIN));
        ASSERT_EQ(db().exec(QStringLiteral("delete from shiftcash")), QString());
    }
}

// The last reserve of the cash register cannot be read: the check is said
// to be undone, never passed as a reserve that matches.
TEST_F(DutyDialogTest, DynamicReserveThatCannotBeCheckedSaysSo)
{
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash to shiftcash_away")), QString());
    {
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_WARNING));
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("备用金无法核查，请稍后再试。"));
        shoot(dialog, QStringLiteral("ondutyform-reserve-unchecked"));
    }
    {
        m_settings->SetLanguageType(1);
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING),
                  QStringLiteral("The standby cash could not be checked. Try again later."));
        shoot(dialog, QStringLiteral("ondutyform-reserve-unchecked"), shots::English);
    }
    ASSERT_EQ(db().exec(QStringLiteral("rename table shiftcash_away to shiftcash")), QString());
}

// ---- the goods ----------------------------------------------------------------------------

TEST_F(DutyDialogTest, GoodsBeforeTheShiftShowTheCentersStock)
{
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    ASSERT_EQ(grid->columnCount(), 5);
    // The center's quantities were written to the store first.
    EXPECT_EQ(cell("select remainQuantity from storetotal where storeId = 1 and commodityCode = 'COLA'"),
              QStringLiteral("48"));
    ASSERT_EQ(grid->GroupCount(), 3);
    const QStringList expected[] = {
        {QStringLiteral("饮料"), QString(), QString(), QString(), QStringLiteral("50")},
        {QStringLiteral("零食"), QString(), QString(), QString(), QStringLiteral("5")},
        {QStringLiteral("日用"), QString(), QString(), QString(), QString()}, // stock 0: no sum
    };
    for (int g = 0; g < 3; ++g)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(grid->GroupCell(g, c), expected[g][c]) << g << "," << c;
    EXPECT_EQ(grid->ItemCount(0), 2);
    const int cola = grid->ItemCell(0, 0, 2) == QLatin1String("COLA") ? 0 : 1;
    EXPECT_EQ((QStringList{grid->ItemCell(0, cola, 1), grid->ItemCell(0, cola, 2), grid->ItemCell(0, cola, 3),
                           grid->ItemCell(0, cola, 4)}),
              (QStringList{QStringLiteral("可乐"), QStringLiteral("COLA"), QStringLiteral("2.50"), QStringLiteral("48")}));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    for (const char* text : {"饮料", "可乐", "48", "零食", "薯片", "日用", "纸巾"})
        EXPECT_TRUE(printed[0].contains(QString::fromUtf8(text))) << text << "\n" << printed[0].toStdString();
}

TEST_F(DutyDialogTest, AnEmptyStoreGivesAnEmptyGridAndNoPrinting)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from storetotal")), QString());
    m_sim->setStatus(QStringLiteral("StoreQuantity"), 15);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.GoodsGrid()->GroupCount(), 0);
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
    // The refusal shows at the statistics button; going on duty stays possible.
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("余额不足")));
    EXPECT_TRUE(dialog.Enabled(IDOK));
}

// Sales and returns in cash and on an account: the figures per commodity
// and pay type, net of returns, on screen and on paper.
TEST_F(HandOverTest, GoodsOfTheShiftAreNetOfReturnsPerPayType)
{
    sale("V1", 1, 1, "COLA", 3, 750);
    sale("V2", 2, 1, "COLA", -1, -250); // a cash return
    sale("V3", 1, 2, "cola", 3, 750);   // the bar code matches whatever its case
    sale("V4", 2, 2, "COLA", -2, -500); // an account return
    sale("V5", 2, 1, "JUICE", -1, -300); // the return of an earlier shift's sale
    sale("V6", 3, 0, "CHIPS", 1, 0, 50); // a points exchange
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    ASSERT_EQ(grid->columnCount(), 10);
    ASSERT_EQ(grid->GroupCount(), 3);
    // The items of a group in any order, by their bar code.
    auto row = [&](int g, const QString& barCode) {
        for (int i = 0; i < grid->ItemCount(g); ++i) {
            if (grid->ItemCell(g, i, 2) != barCode)
                continue;
            QStringList cells;
            for (int c = 1; c < 10; ++c)
                cells << grid->ItemCell(g, i, c);
            return cells.join(QLatin1Char('|'));
        }
        return QString();
    };
    EXPECT_EQ(row(0, QStringLiteral("COLA")), QStringLiteral("可乐|COLA|2.50|1|2|5.00|1||"));
    EXPECT_EQ(row(0, QStringLiteral("JUICE")), QStringLiteral("橙汁|JUICE|3.00|2|-1|-3.00|||"));
    EXPECT_EQ(row(1, QStringLiteral("CHIPS")), QStringLiteral("薯片|CHIPS|5.00|1||||1|50"));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    auto printedLine = [&](const char* barCode) {
        for (const QString& line : printed[0].split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(barCode)))
                return line.simplified();
        return QString();
    };
    EXPECT_EQ(printedLine("COLA"), QStringLiteral("可乐 COLA 2.50 1 2 5.00 1")) << printed[0].toStdString();
    EXPECT_EQ(printedLine("JUICE"), QStringLiteral("橙汁 JUICE 3.00 2 -1 -3.00")) << printed[0].toStdString();
}

// A good whose code is not its bar code (the sales name it by its code),
// sold for cash and from an account, one of each returned: every sale shows
// in the duty's goods, their printout and the stock-taking window, net of
// the returns.
TEST_F(HandOverTest, GoodsSoldUnderTheirOwnCodeShowEverywhere)
{
    for (const char* sql : {
             "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
             "('GUM', '口香糖', 'G2', '6905678GUM')",
             "insert into retailprice values ('GUM', 145, 0)",
             "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'GUM', 10)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    sale("V1", 1, 1, "GUM", 3, 435);   // cash
    sale("V2", 2, 1, "GUM", -1, -145); // a cash return
    sale("V3", 1, 2, "GUM", 2, 290);   // account
    sale("V4", 2, 2, "GUM", -1, -145); // an account return
    TestDutyDlg dialog;
    open(dialog);
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    auto rowOf = [](CGroupedGridCtrl* g, const QString& barCode, int from, int to) {
        for (int group = 0; group < g->GroupCount(); ++group)
            for (int i = 0; i < g->ItemCount(group); ++i)
                if (g->ItemCell(group, i, 2) == barCode) {
                    QStringList cells;
                    for (int c = from; c <= to; ++c)
                        cells << g->ItemCell(group, i, c);
                    return cells.join(QLatin1Char('|'));
                }
        return QString();
    };
    // Cash sales, their amount, account sales.
    EXPECT_EQ(rowOf(grid, QStringLiteral("6905678GUM"), 1, 7), QStringLiteral("口香糖|6905678GUM|1.45|10|2|2.90|1"));

    dialog.Click(CDlgNomiDuty::IDC_PRINT_GOODS);
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    bool found = false;
    for (const QString& line : printed[0].split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("6905678GUM"))) {
            EXPECT_EQ(line.simplified(), QStringLiteral("口香糖 6905678GUM 1.45 10 2 2.90 1"));
            found = true;
        }
    EXPECT_TRUE(found) << printed[0].toStdString();

    CStoreDlg store;
    store.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&store));
    EXPECT_EQ(rowOf(store.Grid(), QStringLiteral("6905678GUM"), 5, 7), QStringLiteral("2|2.90|1"));
}

// ---- the hand-over -------------------------------------------------------------------------

TEST_F(HandOverTest, ShowsTheShiftAndRecomputesAsTheCashierTypes)
{
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("handover"));
    const std::pair<int, const char*> shown[] = {
        {CDlgNomiDuty::IDC_CREDIT, "500.00"},    {CDlgNomiDuty::IDC_RETURNED, "12.34"},
        {CDlgNomiDuty::IDC_CASHPAY, "45.00"},    {CDlgNomiDuty::IDC_PAYCARD, "12.00"},
        {CDlgNomiDuty::IDC_STOREIN, "6.00"},     {CDlgNomiDuty::IDC_DEPOSIT, "20.00"},
        {CDlgNomiDuty::IDC_COSTEXPENSE, "3.00"},
        {CDlgNomiDuty::IDC_CREDITCARD, "7.00"},  {CDlgNomiDuty::IDC_ACCOUNTPAY, "8.00"},
        {CDlgNomiDuty::IDC_THIRDPART, "9.00"},   {CDlgNomiDuty::IDC_VEKBALANCE, "11.00"},
        {CDlgNomiDuty::IDC_RESERVE, "100.00"},   {CDlgNomiDuty::IDC_STANDBY, "100.00"},
        {CDlgNomiDuty::IDC_INCOME, "561.66"},    {CDlgNomiDuty::IDC_CASHTOTAL, "661.66"},
        {CDlgNomiDuty::IDC_HANDIN, "661.66"},    {CDlgNomiDuty::IDC_PAYOUT, "0.00"},
    };
    for (const auto& [id, text] : shown)
        EXPECT_EQ(dialog.Shown(id), QString::fromLatin1(text)) << id;
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFTINFO), QStringLiteral("本班信息  早班 2024-01-01 08:00:00"));
    // The shift box names the shift of the duty, as the group box does,
    // though the clock is in another shift by now.
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("早班"));
    EXPECT_TRUE(dialog.Shown(CDlgNomiDuty::IDC_FORMULA).endsWith(QStringLiteral("上缴金额 = 现金总额 - 留给下一班")));
    EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_DEPOSIT)); // class 1 takes a deposit
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_SHIFT));
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_SHIFT));

    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("100.5"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_INCOME), QStringLiteral("551.66"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_CASHTOTAL), QStringLiteral("651.66"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_HANDIN), QStringLiteral("551.16"));
}

namespace {

// The figure a static of the dialog shows, in cents.
qint64 shownCents(const TestDutyDlg& dialog, int id)
{
    const std::optional<int> cents = nomi::core::ParseRoundedMoneyText(dialog.Shown(id));
    EXPECT_TRUE(cents.has_value()) << id << " shows " << dialog.Shown(id).toStdString();
    return cents.value_or(0);
}

// The shift report as the report component receives it: the recording
// stand-in registered under the report's names in a key store of the test.
struct RecordedReport {
    RecordedReport()
    {
        qputenv("DUTY_REPORT_LOG", QFile::encodeName(log()));
        for (const auto& [progId, className] :
             {std::pair{"VekReport.Unity", "Zh"}, std::pair{"VekReportEn.Unity", "En"}}) {
            QString error;
            EXPECT_TRUE(registry().registerClass({QString::fromLatin1(progId), QStringLiteral(DUTY_RECORDING_REPORT),
                                                  QString::fromLatin1(className)},
                                                 &error))
                << error.toStdString();
        }
    }
    ~RecordedReport() { qunsetenv("DUTY_REPORT_LOG"); }
    nomi::platform::automation::ComponentRegistry registry() const
    {
        return nomi::platform::automation::ComponentRegistry(nomi::platform::KeyStore(keys.path()));
    }
    QString log() const { return dir.filePath(QStringLiteral("reports.jsonl")); }
    // The ShiftInfo attributes of the reports shown, one map each.
    QList<QMap<QString, QString>> shown() const
    {
        QList<QMap<QString, QString>> reports;
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return reports;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QDomDocument doc;
            EXPECT_TRUE(bool(doc.setContent(QJsonDocument::fromJson(line).object().value(QStringLiteral("text")).toString())));
            const QDomNamedNodeMap attributes = doc.documentElement().attributes();
            QMap<QString, QString> report;
            for (int i = 0; i < attributes.count(); ++i)
                report.insert(attributes.item(i).nodeName(), attributes.item(i).nodeValue());
            reports << report;
        }
        return reports;
    }
    QTemporaryDir keys;
    QTemporaryDir dir;
};

} // namespace

// The deposits and the card fees of a shift, and whether a class of the
// café takes a deposit.
struct FeeCase {
    const char* name;
    int deposit;
    int cardFees;
    bool depositClass;
};

void PrintTo(const FeeCase& c, std::ostream* os) { *os << c.name; }

// The running shift with the case's deposits and card fees.
class FeeRowsTest : public HandOverTest, public ::testing::WithParamInterface<FeeCase> {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        if (!GetParam().depositClass) {
            QJsonArray classes = fixture.value(QStringLiteral("classes")).toArray();
            for (QJsonValueRef c : classes) {
                QJsonObject o = c.toObject();
                o.insert(QStringLiteral("deposit"), 0);
                c = o;
            }
            fixture.insert(QStringLiteral("classes"), classes);
        }
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("deposit"), GetParam().deposit);
        duty.insert(QStringLiteral("costExpense"), GetParam().cardFees);
        duties[0] = duty;
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

// Every row holds only what its caption says: the deposits in 押金, the card
// fees in 工本费 (shown where there are any), 押金 only where a class takes a
// deposit. The rows add up to the totals on screen, on the A4 report, on the
// ticket and in the shift query, whose columns come to what was handed in.
TEST_P(FeeRowsTest, EveryRowHoldsWhatItsCaptionSaysAndTheRowsAddUp)
{
    using D = CDlgNomiDuty;
    const FeeCase c = GetParam();
    ASSERT_EQ(m_cashier->Context().NetBar().HasDepositClass(), c.depositClass);
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("handover-fees-") + QLatin1String(c.name));
    // The amount left is the reserve taken over: the query's columns, which
    // show neither, then come to what is handed in.
    dialog.Type(D::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("100"));
    // A hidden row counts nothing.
    const auto cents = [&](int id) {
        const bool row = id == D::IDC_DEPOSIT || id == D::IDC_COSTEXPENSE;
        return row && !dialog.Visible(id) ? 0 : shownCents(dialog, id);
    };
    const bool depositRow = c.depositClass || c.deposit != 0;
    EXPECT_EQ(dialog.Visible(D::IDC_DEPOSIT), depositRow);
    EXPECT_EQ(dialog.Visible(D::IDC_DEPOSIT_LABEL), depositRow);
    EXPECT_EQ(dialog.Visible(D::IDC_COSTEXPENSE), c.cardFees != 0);
    EXPECT_EQ(dialog.Shown(D::IDC_COSTEXPENSE_LABEL), QStringLiteral("工本费："));
    EXPECT_EQ(cents(D::IDC_DEPOSIT), c.deposit);
    EXPECT_EQ(cents(D::IDC_COSTEXPENSE), c.cardFees);
    EXPECT_EQ(cents(D::IDC_CREDIT) - cents(D::IDC_RETURNED) + cents(D::IDC_CASHPAY) + cents(D::IDC_PAYCARD) -
                  cents(D::IDC_STOREIN) - cents(D::IDC_PAYOUT) + cents(D::IDC_COSTEXPENSE) + cents(D::IDC_DEPOSIT),
              cents(D::IDC_INCOME));
    EXPECT_EQ(cents(D::IDC_INCOME) + cents(D::IDC_RESERVE), cents(D::IDC_CASHTOTAL));
    EXPECT_EQ(cents(D::IDC_CASHTOTAL) - cents(D::IDC_NEXTREMAIN), cents(D::IDC_HANDIN));
    // The formula names every term it sums, the deposits where they count.
    const QString formula = dialog.Shown(D::IDC_FORMULA);
    EXPECT_TRUE(formula.startsWith(depositRow ? QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + "
                                                               "工本费 + 押金\n")
                                              : QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + "
                                                               "工本费\n")))
        << formula.toStdString();

    // The A4 report: the same rows, the card fees in an attribute of their own.
    {
        RecordedReport report;
        dialog.SetComponentRegistry(report.registry());
        m_settings->SetShiftReportType(0);
        dialog.Click(D::IDC_PRINT_SHIFT);
        const QList<QMap<QString, QString>> shown = report.shown();
        ASSERT_EQ(shown.size(), 1);
        const std::pair<const char*, int> printed[] = {
            {"CreditMoney", D::IDC_CREDIT},     {"ReturnMoney", D::IDC_RETURNED},  {"CashSold", D::IDC_CASHPAY},
            {"PayCard", D::IDC_PAYCARD},        {"StoreIn", D::IDC_STOREIN},       {"Payout", D::IDC_PAYOUT},
            {"Deposit", D::IDC_DEPOSIT},        {"CostExpense", D::IDC_COSTEXPENSE}, {"ShiftIn", D::IDC_INCOME},
            {"LastRemain", D::IDC_RESERVE},     {"AllCash", D::IDC_CASHTOTAL},     {"NextRemain", D::IDC_NEXTREMAIN},
            {"FetchMoney", D::IDC_HANDIN},
        };
        for (const auto& [attribute, id] : printed)
            EXPECT_EQ(shown[0].value(QLatin1String(attribute)).toLongLong(), cents(id)) << attribute;
        EXPECT_EQ(shown[0].value(QStringLiteral("UseDeposit")), c.deposit != 0 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // The ticket: a row for the deposits, one for the card fees where there
    // are any.
    m_settings->SetShiftReportType(1);
    dialog.Click(D::IDC_PRINT_SHIFT);
    QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    const auto line = [](const QString& text, const QString& caption) {
        for (const QString& l : text.split(u'\n'))
            if (l.trimmed().startsWith(caption))
                return l.trimmed();
        return QString();
    };
    EXPECT_EQ(line(printed[0], QStringLiteral("押金：")),
              QStringLiteral("押金：") + nomi::core::MoneyText(c.deposit));
    EXPECT_EQ(line(printed[0], QStringLiteral("工本费：")),
              c.cardFees != 0 ? QStringLiteral("工本费：") + nomi::core::MoneyText(c.cardFees) : QString())
        << printed[0].toStdString();

    // Handed over, the shift in the shift query: a column for each, and the
    // columns add up to what was handed in.
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    newPdfs();
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("deposit")), c.deposit);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("costExpense")), c.cardFees);
    nomi::mainwnd::query::ShiftListRecord record;
    for (const auto& [field, member] : std::initializer_list<std::pair<const char*, qint64 nomi::mainwnd::query::ShiftListRecord::*>>{
             {"deposit", &nomi::mainwnd::query::ShiftListRecord::deposit},
             {"costExpense", &nomi::mainwnd::query::ShiftListRecord::costExpense},
             {"creditAmount", &nomi::mainwnd::query::ShiftListRecord::creditAmount},
             {"returnAmount", &nomi::mainwnd::query::ShiftListRecord::returnAmount},
             {"cashPay", &nomi::mainwnd::query::ShiftListRecord::cashPay},
             {"storeInAmount", &nomi::mainwnd::query::ShiftListRecord::storeInAmount},
             {"payout", &nomi::mainwnd::query::ShiftListRecord::payout},
             {"remainAmount", &nomi::mainwnd::query::ShiftListRecord::remainAmount},
             {"fetchAmount", &nomi::mainwnd::query::ShiftListRecord::fetchAmount},
             {"netBarPay", &nomi::mainwnd::query::ShiftListRecord::netBarPay},
             {"cardCredit", &nomi::mainwnd::query::ShiftListRecord::cardCredit},
             {"thirdPartCash", &nomi::mainwnd::query::ShiftListRecord::thirdPartCash},
             {"reserveAmount", &nomi::mainwnd::query::ShiftListRecord::reserveAmount}})
        record.*member = list.RecordInt(0, QLatin1String(field));
    nomi::mainwnd::query::ShiftCashTotals totals;
    const QStringList cells = nomi::mainwnd::query::ShiftCashCells(record, {}, totals);
    ASSERT_EQ(cells.size(), 17);
    const auto column = [&](int i) { return nomi::core::ParseRoundedMoneyText(cells[i]).value_or(0); };
    EXPECT_EQ(column(15), c.deposit);
    EXPECT_EQ(column(16), c.cardFees);
    EXPECT_EQ(cells[16].isEmpty(), c.cardFees == 0);
    EXPECT_EQ(column(6) - column(7) + column(9) + column(11) - column(12) - column(13) + column(15) + column(16),
              column(4));
    // Its printout: the report and the ticket of the past shift hold the
    // same deposits and card fees.
    const nomi::center::ShiftReportFigures report = nomi::mainwnd::query::PastShiftReport(record, QString());
    EXPECT_EQ(report.deposit, c.deposit);
    EXPECT_EQ(report.costExpense, c.cardFees);
    EXPECT_EQ(report.shiftIn, column(4));
    const CShiftCashInfo ticket = nomi::mainwnd::query::PastShiftTicket(record, 3);
    EXPECT_EQ(ticket.deposit, c.deposit);
    EXPECT_EQ(ticket.costExpense, c.cardFees);
}

INSTANTIATE_TEST_SUITE_P(Shifts, FeeRowsTest,
                         ::testing::Values(FeeCase{"deposits-and-fees", 2000, 300, true},
                                           FeeCase{"fees-only", 0, 200, false},
                                           FeeCase{"deposits-only", 2000, 0, true}),
                         [](const ::testing::TestParamInfo<FeeCase>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(HandOverTest, HandsOverStoresTheShiftAndCleansUp)
{
    const QString datFile = nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/alice.dat"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(datFile).path()));
    QFile dat(datFile);
    ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
    dat.close();
    m_settings->SetPrintShiftReport(1);

    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("100.5"));
    static_cast<QLineEdit*>(dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK))->setText(QStringLiteral("夜班 <ok>"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                        QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_FALSE(m_cashier->IsOnDuty());

    // The row: the refund negated, the hand-in as the total.
    const QString row = db().scalar(QStringLiteral(
        "select concat_ws('|', StartDate, CreditAmount, ReturnAmount, CashSoldAmount, CardCreditedAmount, Deposit, "
        "CostExpense, TotalAmount, remainAmount, Payout, Operator, NextOperator, Description, CashRegisterID, "
        "EndDate) from shiftcash"));
    EXPECT_EQ(row, QStringLiteral("2024-01-01 08:00:00|50000|-1234|4500|700|2000|300|55116|10050|1000|alice|早班|"
                                  "夜班 <ok>|3|")
                       + nomi::core::CompactTimeToText(m_sim->serverTime()));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 10050);
    EXPECT_FALSE(QFile::exists(datFile));
    EXPECT_EQ(m_payCard->destroys, 1);

    // The center got the entries.
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("payout")), 1000);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), 55116);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("remainAmount")), 10050);

    // The ticket was printed after the hand-over, the refund with the sign
    // the dialog gives it.
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("退款金额：12.34"))) << printed[0].toStdString();
    EXPECT_FALSE(printed[0].contains(QStringLiteral("-12.34"))) << printed[0].toStdString();
}

// The center answers the hand-over later than the database's whole bound
// (2 s here), on a database that answers at once. The center's time is not
// the database's: the shift's row is stored at once and the hand-over ends
// as a success, with no box of a fault. The click reaches the dialog as an
// event, as in the program, under the program's application object.
TEST_F(HandOverTest, ACenterSlowerThanTheDatabasesBoundStoresTheShiftAtOnce)
{
    m_dal->SetStatementTimeout(2);
    // A receive time-out of whole seconds again: the center's answer comes.
    nomi::center::CenterLink::instance().setTimeouts(2000, 2000, 2000, 1000);
    m_sim->setRequestHook([](const QString& wireName, int, bool handled) {
        if (handled && wireName == QLatin1String("OffDuty"))
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return false;
    });
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dialog.GetDlgItem(IDOK), Qt::LeftButton);
    ASSERT_EQ(endResult(dialog), IDOK);
    m_sim->setRequestHook({});
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_FALSE(m_cashier->IsOnDuty());
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("alice，您确定要下班吗？"),
                                        QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(Operator)) from shiftcash"), QStringLiteral("1|alice"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 0);
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
}

TEST_F(HandOverTest, WithoutShiftInfoTheHandOverStillWorksButPrintsNothing)
{
    m_settings->SetShowShiftTotalInfo(0);
    m_settings->SetPrintShiftReport(1);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_SHIFT));
    // None of the shift's amounts shows, the card fees' row of their own
    // included.
    for (int id : {CDlgNomiDuty::IDC_CREDIT, CDlgNomiDuty::IDC_RETURNED, CDlgNomiDuty::IDC_CASHPAY,
                   CDlgNomiDuty::IDC_PAYCARD, CDlgNomiDuty::IDC_STOREIN, CDlgNomiDuty::IDC_PAYOUT,
                   CDlgNomiDuty::IDC_COSTEXPENSE, CDlgNomiDuty::IDC_DEPOSIT, CDlgNomiDuty::IDC_CREDITCARD,
                   CDlgNomiDuty::IDC_ACCOUNTPAY, CDlgNomiDuty::IDC_THIRDPART, CDlgNomiDuty::IDC_VEKBALANCE,
                   CDlgNomiDuty::IDC_INCOME, CDlgNomiDuty::IDC_RESERVE, CDlgNomiDuty::IDC_CASHTOTAL,
                   CDlgNomiDuty::IDC_NEXTREMAIN, CDlgNomiDuty::IDC_HANDIN})
        EXPECT_FALSE(dialog.Visible(id)) << id;
    EXPECT_TRUE(dialog.Visible(CDlgNomiDuty::IDC_SHIFT));
    shoot(dialog, QStringLiteral("handover-noshiftinfo"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("1"));
    EXPECT_TRUE(newPdfs().isEmpty());
}

// Entries that cannot be handed over are refused before the question, and
// the other payout, as the credit dialog's amount, as it is typed.
TEST_F(HandOverTest, WrongEntriesSendNothing)
{
    const QString payoutRule = QStringLiteral("：请输入不小于0、最多两位小数的金额，例如19.99。");
    struct Case {
        const char* payout;
        const char* nextRemain;
        QString tip;
        int control;
    } cases[] = {
        {"0", "-5", QStringLiteral("对不起，不能输入负数，请重新输入！"), CDlgNomiDuty::IDC_NEXTREMAIN},
        {"abc", "0", QStringLiteral("“abc”不是有效的金额（不是数字）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"1.234", "0", QStringLiteral("“1.234”不是有效的金额（小数超过2位）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"-5", "0", QStringLiteral("“-5”不是有效的金额（不允许负数金额）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"", "0", QStringLiteral("“”不是有效的金额（未输入金额）") + payoutRule, CDlgNomiDuty::IDC_PAYOUT},
        {"0", "1..", nomi::core::moneyTextErrorMessage(QStringLiteral("1..")), CDlgNomiDuty::IDC_NEXTREMAIN},
        {"0", "abc", QStringLiteral("“abc”不是有效的金额（不是数字）") + payoutRule, CDlgNomiDuty::IDC_NEXTREMAIN},
        {"0", "1.234", QStringLiteral("“1.234”不是有效的金额（小数超过2位）") + payoutRule, CDlgNomiDuty::IDC_NEXTREMAIN},
    };
    TestDutyDlg dialog;
    open(dialog);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.payout) + " / " + c.nextRemain);
        dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QString::fromLatin1(c.nextRemain));
        dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QString::fromLatin1(c.payout));
        // A payout that is typed and is not an amount is refused at once.
        if (c.control == CDlgNomiDuty::IDC_PAYOUT && *c.payout != '\0') {
            EXPECT_TRUE(tipText(dialog).endsWith(c.tip)) << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, c.control));
        }
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_TRUE(tipText(dialog).endsWith(c.tip)) << tipText(dialog).toStdString();
        EXPECT_TRUE(tipAt(dialog, c.control));
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('/')).toStdString();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.Enabled(IDOK));
    }
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());

    // Nor is the shift printed with a payout that is not an amount.
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("0"));
    dialog.Type(CDlgNomiDuty::IDC_PAYOUT, QStringLiteral("2.345"));
    dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
    EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_PAYOUT));
    EXPECT_TRUE(newPdfs().isEmpty());
}

// The figures follow the two entries as they are typed: each entry is
// judged as it changes (the money text's message at the edit), and a figure
// that depends on an entry which is empty or refused shows nothing, never
// an amount that is not in the field.
TEST_F(HandOverTest, FiguresFollowTheEntriesAsTyped)
{
    using D = CDlgNomiDuty;
    struct Step {
        int edit;
        const char* text;
        const char* income; // 班次收入, 现金总额, 上缴金额 after the step
        const char* cashTotal;
        const char* handIn;
        bool refused;
    } steps[] = {
        {D::IDC_PAYOUT, "10", "551.66", "651.66", "651.66", false},
        {D::IDC_PAYOUT, "", "", "", "", false},          // emptied to type anew
        {D::IDC_PAYOUT, "abc", "", "", "", true},
        {D::IDC_PAYOUT, "5", "556.66", "656.66", "656.66", false},
        {D::IDC_PAYOUT, "5.555", "", "", "", true},
        {D::IDC_PAYOUT, "5.5", "556.16", "656.16", "656.16", false},
        {D::IDC_NEXTREMAIN, "100.5", "556.16", "656.16", "555.66", false},
        {D::IDC_NEXTREMAIN, "-5", "556.16", "656.16", "", true}, // a negative amount left
        {D::IDC_NEXTREMAIN, "1.234", "556.16", "656.16", "", true},
        {D::IDC_NEXTREMAIN, "x1", "556.16", "656.16", "", true},
        {D::IDC_NEXTREMAIN, "", "556.16", "656.16", "", false},
        {D::IDC_NEXTREMAIN, "50", "556.16", "656.16", "606.16", false},
    };
    TestDutyDlg dialog;
    open(dialog);
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.edit) + " <- \"" + step.text + "\"");
        const QString before = tipText(dialog);
        dialog.Type(step.edit, QString::fromLatin1(step.text));
        EXPECT_EQ(dialog.Shown(D::IDC_INCOME), QString::fromLatin1(step.income));
        EXPECT_EQ(dialog.Shown(D::IDC_CASHTOTAL), QString::fromLatin1(step.cashTotal));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
        if (step.refused) {
            EXPECT_TRUE(tipText(dialog).endsWith(nomi::core::moneyTextErrorMessage(QString::fromLatin1(step.text))))
                << tipText(dialog).toStdString();
            EXPECT_TRUE(tipAt(dialog, step.edit));
        } else {
            EXPECT_TRUE(tipText(dialog) == before || tipText(dialog).isEmpty()) << tipText(dialog).toStdString();
        }
    }
}

TEST_F(HandOverTest, ARefusedHandOverStoresNothing)
{
    m_sim->setStatus(QStringLiteral("OffDuty"), 15);
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("余额不足")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    EXPECT_EQ(m_payCard->destroys, 0);
}

// How the database refuses the shift's row, and what the cashier is told.
struct RefusedShiftRow {
    const char* name;
    const char* sqlState; // the trigger's signal
    bool waits;           // kept in the pending rows to land by itself
    shots::Language language = shots::Chinese;
};

void PrintTo(const RefusedShiftRow& c, std::ostream* os) { *os << c.name << '_' << shots::tag(c.language).toStdString(); }

class RefusedShiftRowTest : public HandOverTest, public ::testing::WithParamInterface<RefusedShiftRow> {};

// The center has ended the duty whatever the database does with the row:
// the cashier never sees the success, and always a box of the hand-over's
// own that says the duty is ended and what became of the row, whatever
// the pending rows told of their fault (they tell a fault once, not for
// every row). The desk in either language, its box drawn whole.
TEST_P(RefusedShiftRowTest, TheHandOverSaysHowItEnded)
{
    const RefusedShiftRow c = GetParam();
    const bool english = c.language == shots::English;
    std::optional<EnglishTexts> englishTexts;
    if (english) {
        m_settings->SetLanguageType(1);
        englishTexts.emplace();
        ASSERT_TRUE(englishTexts->ok);
    }
    ASSERT_EQ(db().exec(QStringLiteral("create trigger shift_refused before insert on shiftcash for each row "
                                       "signal sqlstate '%1' set message_text = 'disk quota exceeded'")
                            .arg(QLatin1String(c.sqlState))),
              QString());
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger shift_refused")), QString());

    EXPECT_FALSE(m_cashier->IsOnDuty());
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    const QString end = boxes.texts[1];
    if (english) {
        EXPECT_EQ(boxes.texts[0], nomi::util::formatText(LoadFormat(314, QString()), QStringLiteral("alice")));
        const QString ended =
            nomi::util::formatText(LoadFormat(c.waits ? 9753 : 9754, QString()), QStringLiteral("alice"));
        EXPECT_TRUE(end.startsWith(ended + QStringLiteral("\n\n"))) << end.toStdString();
        // The pending rows' word in English too, in the words of the
        // hand-over's own ("automatically").
        EXPECT_FALSE(std::any_of(end.begin(), end.end(), [](QChar ch) { return ch.unicode() >= 0x2E80; }))
            << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("by itself"))) << end.toStdString();
    } else {
        EXPECT_EQ(boxes.texts[0], QStringLiteral("alice，您确定要下班吗？"));
        EXPECT_FALSE(end.contains(QStringLiteral("成功"))) << end.toStdString();
        EXPECT_TRUE(end.startsWith(QStringLiteral("alice，您已在中心下班。\n"))) << end.toStdString();
        EXPECT_EQ(end.contains(QStringLiteral("数据库恢复后将自动写入")), c.waits) << end.toStdString();
        EXPECT_EQ(end.contains(QStringLiteral("也不会自动补写")), !c.waits) << end.toStdString();
    }
    {
        // The box as the cashier saw it, whole: its lines as written.
        CMsgBoxDlg shown;
        shown.SetText(end, false);
        shown.m_nStyle = MB_OK | (c.waits ? MB_ICONINFORMATION : MB_ICONWARNING);
        shown.show();
        shoot(shown, QStringLiteral("handover-ended-") + QLatin1String(c.name), c.language);
    }
    // The pending rows' word of the fault is in the hand-over's box: one
    // box for one fault.
    EXPECT_TRUE(end.contains(QStringLiteral("disk quota exceeded"))) << end.toStdString();
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(nomi::center::CPendingRows::Count(), c.waits ? 1 : 0);
    if (!c.waits)
        return;

    // The kept row lands once the database takes rows again; the file as it
    // was before that pass, written once more, adds nothing.
    const QString pendingFile = nomi::center::CPendingRows::FilePath();
    const QString saved = pendingFile + QStringLiteral(".copy");
    QFile::remove(saved);
    ASSERT_TRUE(QFile::copy(pendingFile, saved));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    ASSERT_TRUE(QFile::rename(saved, pendingFile));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(CreditAmount), min(Operator)) from shiftcash"),
              QStringLiteral("1|50000|alice"));
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedShiftRowTest,
                         ::testing::Values(RefusedShiftRow{"for_now", "45000", true},
                                           RefusedShiftRow{"for_good", "23000", false},
                                           RefusedShiftRow{"for_now", "45000", true, shots::English},
                                           RefusedShiftRow{"for_good", "23000", false, shots::English}),
                         [](const ::testing::TestParamInfo<RefusedShiftRow>& info) {
                             return std::string(info.param.name) + '_' + shots::tag(info.param.language).toStdString();
                         });

// The hand-over with the desk's database access through a forwarder of the
// test's own, which cuts the link as the shift row's COMMIT leaves: the
// server never sees it, and the desk cannot know.
class HandOverLostCommitTest : public cashiertest::ThroughCuttingForwarder<HandOverTest, 100>,
                               public ::testing::WithParamInterface<shots::Language> {};

// The center has ended the duty; whether the shift's row is stored is not
// known. The hand-over's box says the duty is ended and the row is being
// checked (never that it failed); the check writes the row once and says
// so once.
TEST_P(HandOverLostCommitTest, TheShiftRowIsBeingCheckedAndStoredOnce)
{
    const shots::Language language = GetParam();
    std::optional<EnglishTexts> englishTexts;
    if (language == shots::English) {
        m_settings->SetLanguageType(1);
        englishTexts.emplace();
        ASSERT_TRUE(englishTexts->ok);
    }
    TestDutyDlg dialog;
    open(dialog);
    m_forwarder->stallWhenClientSends(std::string("\x03" "COMMIT"), std::chrono::milliseconds(0),
                                      dbtest::CuttingForwarder::AfterStall::Drop);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    ASSERT_TRUE(m_forwarder->stalls() > 0);

    EXPECT_FALSE(m_cashier->IsOnDuty());
    ASSERT_EQ(boxes.texts.size(), 2) << boxes.texts.join(u'|').toStdString();
    const QString end = boxes.texts[1];
    EXPECT_TRUE(end.startsWith(nomi::util::formatText(LoadFormat(9742, QString()), QStringLiteral("alice"))
                               + QStringLiteral("\n\n")))
        << end.toStdString();
    if (language == shots::English) {
        EXPECT_TRUE(end.contains(QStringLiteral("not known yet"))) << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("fail"), Qt::CaseInsensitive)) << end.toStdString();
    } else {
        EXPECT_TRUE(end.contains(QStringLiteral("正在核实"))) << end.toStdString();
        EXPECT_FALSE(end.contains(QStringLiteral("失败"))) << end.toStdString();
    }
    {
        CMsgBoxDlg shown;
        shown.SetText(end, false);
        shown.m_nStyle = MB_OK | MB_ICONINFORMATION;
        shown.show();
        shoot(shown, QStringLiteral("handover-ended-checking"), language);
    }
    EXPECT_TRUE(m_desktop->boxes.isEmpty()) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

    // The check, once the server answers: the row lands once, said once.
    ASSERT_TRUE(waitFor([&] { return m_dal->GetDBState() == CNomiDAL::DBReachable; }));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select concat_ws('|', count(*), min(CreditAmount), min(Operator)) from shiftcash"),
              QStringLiteral("1|50000|alice"));
    ASSERT_EQ(m_desktop->boxes.size(), 1) << m_desktop->boxes.join(u'|').toStdString();
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("alice"))) << m_desktop->boxes[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, HandOverLostCommitTest, ::testing::Values(shots::Chinese, shots::English),
                         [](const ::testing::TestParamInfo<shots::Language>& info) {
                             return shots::tag(info.param).toStdString();
                         });

TEST_F(HandOverTest, LocalConsumptionLeftRefusesTheHandOver)
{
    CLocalConsumeInfo info;
    info.RefNo = 1;
    info.SerialNum = QStringLiteral("L0000001");
    info.MemberId = -1;
    info.CheckinTime = QStringLiteral("2024-01-01 10:00:00");
    info.CheckoutTime = QStringLiteral("2024-01-01 11:00:00");
    info.Operator = QStringLiteral("alice");
    info.MakeCheckData();
    // The duty command asks first and opens the local figures instead.
    EXPECT_TRUE(nomi::mainwnd::IsHandOverPossible());
    ASSERT_TRUE(m_dal->SaveLocalConsume(info));
    EXPECT_FALSE(nomi::mainwnd::IsHandOverPossible());
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(IDOK);
    EXPECT_EQ(endResult(dialog), IDCANCEL);
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("本地消费信息没有完全上传到中心，不允许下班"));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());
}

// A local check-out's row that is not in its table yet still counts as
// local consumption not uploaded: one refused for good and set aside, and
// one kept in the journal, each keep the cashier on duty, the box naming
// the row, where it waits and what brings it back. Brought back through
// the Retry folder, the set-aside row is written once, and then waits in
// its table for the upload like any other.
TEST_F(HandOverTest, ACheckOutRowSetAsideOrKeptRefusesTheHandOverAndSaysWhereItWaits)
{
    CLocalConsumeInfo info;
    info.SubmitTime = QStringLiteral("2024-01-01 11:00:00");
    info.RefNo = 1;
    info.SerialNum = QStringLiteral("L0000009");
    info.MemberId = -9;
    info.CheckinTime = QStringLiteral("2024-01-01 10:00:00");
    info.CheckoutTime = QStringLiteral("2024-01-01 11:00:00");
    info.Operator = QStringLiteral("alice");
    info.ReturnAmount = 300;
    info.MakeCheckData();
    const QString aside = nomi::center::CPendingRows::SetAsideLocalConsume(info, QStringLiteral("Data too long"));
    ASSERT_FALSE(aside.isEmpty());
    CCheckOutInfo checkOut;
    checkOut.checkOutTime = QStringLiteral("2024-01-01 11:05:00");
    checkOut.SerialNum = QStringLiteral("A1000001");
    checkOut.MemberId = 1001;
    checkOut.TerminalId = QStringLiteral("A-02");
    ASSERT_TRUE(nomi::center::CPendingRows::KeepUnsettledCheckOut(checkOut));
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        std::optional<EnglishTexts> english;
        if (language == shots::English) {
            m_settings->SetLanguageType(1);
            english.emplace();
            ASSERT_TRUE(english->ok);
        }
        TestDutyDlg dialog;
        open(dialog);
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_EQ(endResult(dialog), IDCANCEL);
        const QString said = boxes.texts.value(1);
        // The box as the cashier reads it.
        CMsgBoxDlg box;
        box.SetText(said, false);
        box.show();
        shoot(box, QStringLiteral("handover-checkout-rows-wait"), language);
        box.hide();
        const QString whole = QString(said).remove(QStringLiteral("\r\n")).remove(u' ');
        const auto has = [&](const QString& part) { return whole.contains(QString(part).remove(u' ')); };
        EXPECT_TRUE(has(nomi::center::CPendingRows::DescribeLocalConsume(info))) << said.toStdString();
        EXPECT_TRUE(has(QStringLiteral("Retry"))) << said.toStdString();
        EXPECT_TRUE(has(nomi::center::CPendingRows::DescribeCheckOut(checkOut))) << said.toStdString();
        EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
        EXPECT_TRUE(m_cashier->IsOnDuty());
        m_settings->SetLanguageType(0);
    }

    // The set-aside row brought back: the journal's pass writes it, once.
    ASSERT_TRUE(nomi::center::CPendingRows::SettleByTry(
        nomi::center::CPendingRows::CheckOutIntent(checkOut.MemberId, checkOut.checkOutTime)));
    QDir().mkpath(QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath() + QStringLiteral("/Retry"));
    ASSERT_TRUE(QFile::rename(aside, QFileInfo(nomi::center::CPendingRows::FilePath()).absolutePath()
                                         + QStringLiteral("/Retry/") + QFileInfo(aside).fileName()));
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell("select count(*) from localconsume where memberId = -9"), QStringLiteral("1"));
    EXPECT_TRUE(nomi::center::CPendingRows::CheckOutRowsNotStored().isEmpty());
}

namespace {

// The dialog with its balloon where it stands on the screen, drawn together
// (duty/<name>-<language>.png); a balloon beside the dialog is drawn there,
// on white.
void shootWithTip(TestDutyDlg& dialog, const QString& name, shots::Language language)
{
    QApplication::processEvents();
    const QRect window(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    CPPToolTip* tip = dialog.GetToolTip();
    const QRect shown = tip && tip->IsVisible() ? window | QRect(tip->Position(), tip->Window()->size()) : window;
    QPixmap picture(shown.size());
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.drawPixmap(window.topLeft() - shown.topLeft(), dialog.grab());
        if (tip)
            tip->PaintOnto(painter, shown.topLeft());
    }
    EXPECT_TRUE(picture.save(QDir(shots::folder(QStringLiteral("duty"))).filePath(
        name + QLatin1Char('-') + shots::tag(language) + QStringLiteral(".png"))));
}

} // namespace

// The database fails (away, or the desk set up wrongly for it) while the
// hand-over window is open: its goods grid and its check of the local
// consumption cannot read. The grid says so instead of showing a store
// without goods, and the hand-over is refused (the local consumption may
// not be uploaded), saying why in the words of the query views: the
// cashier stays on duty and the center is not asked.
class HandOverReadFailsTest : public HandOverTest,
                              public ::testing::WithParamInterface<cashiertest::DatabaseFault> {};

TEST_P(HandOverReadFailsTest, TheGoodsSayWhyAndTheHandOverIsRefused)
{
    const bool away = GetParam() == cashiertest::DatabaseFault::Away;
    const QString said = away ? QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。")
                              : QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：");
    TestDutyDlg dialog;
    cashiertest::CashierDatabaseFails fails(*m_cashier, GetParam(), db().connectionString());
    open(dialog);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("商品统计无法显示：") + said)) << tipText(dialog).toStdString();
    EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
    if (!away) {
        EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("nomi_no_such_database"))) << tipText(dialog).toStdString();
    }
    if (away) {
        // The grid's balloon as the cashier sees it, in both languages.
        shootWithTip(dialog, QStringLiteral("handover-goods-unread"), shots::Chinese);
        m_settings->SetLanguageType(1);
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialogEn;
        open(dialogEn);
        EXPECT_TRUE(tipText(dialogEn).contains(
            nomi::util::formatText(LoadFormat(9722, QString()),
                                   nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()}))))
            << tipText(dialogEn).toStdString();
        shootWithTip(dialogEn, QStringLiteral("handover-goods-unread"), shots::English);
        dialogEn.close();
        m_settings->SetLanguageType(0);
    }

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() >= 2; })) << boxes.texts.join(u'|').toStdString();
    EXPECT_EQ(boxes.texts[0], QStringLiteral("alice，您确定要下班吗？"));
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("无法确认本地消费信息是否已全部上传到中心，不允许下班。\n") + said))
        << boxes.texts[1].toStdString();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_EQ(cell("select count(*) from shiftcash"), QStringLiteral("0"));
    if (away) {
        // The refusal as the cashier sees it, in both languages.
        CMsgBoxDlg shown;
        shown.SetText(boxes.texts[1], false);
        shown.m_nStyle = MB_OK | MB_ICONWARNING;
        shown.show();
        shoot(shown, QStringLiteral("handover-unread"));
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        CMsgBoxDlg shownEn;
        shownEn.SetText(nomi::util::formatText(LoadFormat(9721, QString()),
                                               nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()})),
                        false);
        shownEn.m_nStyle = shown.m_nStyle;
        shownEn.show();
        shoot(shownEn, QStringLiteral("handover-unread"), shots::English);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, HandOverReadFailsTest,
                         ::testing::Values(cashiertest::DatabaseFault::Away, cashiertest::DatabaseFault::MisSet),
                         [](const ::testing::TestParamInfo<cashiertest::DatabaseFault>& info) {
                             return std::string(cashiertest::faultName(info.param));
                         });

TEST_F(HandOverTest, StoreButtonOpensTheStockTakingWindow)
{
    struct RecordingGoodsWindows : nomi::mainwnd::NullGoodsWindows {
        QList<QWidget*> parents;
        void RunStoreDlg(QWidget* parent) override { parents << parent; }
    };
    auto windows = std::make_shared<RecordingGoodsWindows>();
    nomi::mainwnd::setGoodsWindows(windows);
    TestDutyDlg dialog;
    open(dialog);
    BoxAnswers boxes;
    dialog.Click(CDlgNomiDuty::IDC_STORE);
    EXPECT_EQ(windows->parents, QList<QWidget*>{&dialog});
    EXPECT_TRUE(boxes.texts.isEmpty());
    nomi::mainwnd::setGoodsWindows(nullptr);
}

// ---- languages ------------------------------------------------------------------------------

TEST_F(DutyDialogTest, TakesTheEnglishTexts)
{
    m_settings->SetLanguageType(1);
    {
        EnglishTexts english;
        ASSERT_TRUE(english.ok);
        TestDutyDlg dialog;
        open(dialog);
        shoot(dialog, QStringLiteral("ondutyform"), shots::English);
        EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &on duty"));
        // The buttons stay in the column of the remark and the main button.
        const QWidget* ok = dialog.GetDlgItem(IDOK);
        for (int id : {int(CDlgNomiDuty::IDC_STORE), int(CDlgNomiDuty::IDC_PRINT_GOODS)})
            EXPECT_LE(dialog.GetDlgItem(id)->geometry().right(), ok->geometry().right()) << id;
    }
    m_settings->SetDynamicReserve(1);
    m_settings->SetDynamicReserveMoney(5000);
    ASSERT_EQ(db().exec(QStringLiteral("insert into shiftcash (EndDate, remainAmount, CashRegisterID) values "
                                       "('2024-01-01 08:00:00', 3000, 3)")),
              QString());
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    shoot(dialog, QStringLiteral("ondutyform-reserve"), shots::English);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral(" On and off duty"));
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &on duty"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_WARNING), QStringLiteral("The standby cash may be wrong. Please check it."));
    // The warning has the height of its lines, clear of the remark's label
    // below it, and the remark's edit stays above the button.
    QWidget* warning = dialog.GetDlgItem(CDlgNomiDuty::IDC_WARNING);
    QWidget* remark = dialog.GetDlgItem(CDlgNomiDuty::IDC_REMARK);
    EXPECT_GE(warning->height(), warning->heightForWidth(warning->width()));
    QLabel* remarkLabel = nullptr;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->text() == QLatin1String("Remark:"))
            remarkLabel = label;
    ASSERT_TRUE(remarkLabel);
    EXPECT_LE(warning->geometry().bottom() + 6, remarkLabel->y());
    EXPECT_LE(remarkLabel->geometry().bottom(), remark->y());
    EXPECT_LE(remark->geometry().bottom() + 4, dialog.GetDlgItem(IDOK)->y());
    EXPECT_EQ(dialog.GoodsGrid()->headerItem()->text(1), QStringLiteral("Goods"));
}

TEST_F(HandOverTest, TakesTheEnglishTexts)
{
    m_settings->SetLanguageType(1);
    // A commodity with a long bar code, a long name and a price of tens.
    for (const char* sql : {
             "insert into commodity (commodityCode, commodityName, groupId, barCode) values "
             "('6901234567892', 'Mineral water 550 ml', 'G1', '6901234567892')",
             "insert into retailprice values ('6901234567892', 5000, 0)",
             "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, '6901234567892', 120)",
         })
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    // Every header and cell of the goods shows whole, side by side in the
    // grid (no sideways scrolling).
    CGroupedGridCtrl* grid = dialog.GoodsGrid();
    grid->expandAll();
    QApplication::processEvents();
    bool sawCode = false;
    for (int g = 0; g < grid->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = grid->topLevelItem(g);
        for (int i = -1; i < group->childCount(); ++i) {
            QTreeWidgetItem* item = i < 0 ? group : group->child(i);
            for (int c = 0; c < grid->columnCount(); ++c) {
                const int indent = c == 0 ? grid->indentation() * (i < 0 ? 1 : 2) : 0;
                EXPECT_GE(grid->columnWidth(c) - indent, grid->fontMetrics().horizontalAdvance(item->text(c)) + 8)
                    << item->text(c).toStdString();
                sawCode = sawCode || item->text(c) == QLatin1String("6901234567892");
            }
        }
    }
    EXPECT_TRUE(sawCode);
    for (int c = 0; c < grid->columnCount(); ++c)
        EXPECT_GE(grid->columnWidth(c), grid->header()->fontMetrics().horizontalAdvance(grid->headerItem()->text(c)) + 8)
            << grid->headerItem()->text(c).toStdString();
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    shoot(dialog, QStringLiteral("handover"), shots::English);
    EXPECT_EQ(dialog.Shown(IDOK), QStringLiteral("Go &off duty"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFTINFO), QStringLiteral("This shift  Morning 2024-01-01 08:00:00"));
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("Morning"));
    EXPECT_TRUE(dialog.Shown(CDlgNomiDuty::IDC_FORMULA).startsWith(QStringLiteral("Shift income = ")));
}


// The login answer names the duty but not its start (a time of zeros): the
// shift's sales cannot be told from everything the cashier sold before, so
// they are not read and the window says they are not known.
class HandOverWithoutStartTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("onDutyTime"), QStringLiteral("00000000000000"));
        duties.replace(0, duty);
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

TEST_F(HandOverWithoutStartTest, TheShiftsSalesAreSaidToBeUnknown)
{
    ASSERT_TRUE(m_cashier->IsOnDuty());
    ASSERT_TRUE(m_cashier->GetOnDutyTimeText().isEmpty());
    // Sales of the cashier's earlier years, which "since the start" would
    // all count when the start is taken for the smallest time.
    sale("V1", 1, 1, "COLA", 300, 75000);
    sale("V2", 1, 2, "JUICE", 200, 60000);
    const QString said = QStringLiteral("本班的上班时间不明，本班售出的商品无法统计。");
    {
        TestDutyDlg dialog;
        open(dialog);
        EXPECT_EQ(dialog.GoodsGrid()->GroupCount(), 0);
        EXPECT_FALSE(dialog.Enabled(CDlgNomiDuty::IDC_PRINT_GOODS));
        EXPECT_TRUE(tipText(dialog).contains(said)) << tipText(dialog).toStdString();
        // The balloon stands at the grid, inside the window that took its
        // place on the screen after the grid was filled.
        EXPECT_TRUE(tipAt(dialog, CDlgNomiDuty::IDC_GRID_HEADER));
        const QRect inside(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
        EXPECT_TRUE(inside.contains(dialog.GetToolTip()->Window()->geometry()))
            << dialog.GetToolTip()->Window()->geometry().x() << "," << dialog.GetToolTip()->Window()->geometry().y();
        shootWithTip(dialog, QStringLiteral("handover-sales-unknown"), shots::Chinese);
    }
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_TRUE(tipText(dialog).contains(QStringLiteral("The start of this shift is not known")))
        << tipText(dialog).toStdString();
    shootWithTip(dialog, QStringLiteral("handover-sales-unknown"), shots::English);
}

// The balloons of the hand-over point at their field from under it (above
// it where there is no room) without covering it, inside the window and
// clear of its right side by the margin its controls keep (the OK button's
// right edge), in either language.
TEST_F(HandOverTest, BalloonsStandByTheirFieldsInsideTheWindow)
{
    using D = CDlgNomiDuty;
    // The amount for the next shift is shown with the dynamic reserve.
    m_settings->SetDynamicReserve(1);
    const auto tipPlaced = [](TestDutyDlg& dialog, int id) {
        const QWidget* field = dialog.GetDlgItem(id);
        const QWidget* ok = dialog.GetDlgItem(IDOK);
        const QRect tipRect = dialog.GetToolTip()->Window()->geometry();
        EXPECT_TRUE(tipAt(dialog, id));
        EXPECT_TRUE(QRect(dialog.mapToGlobal(QPoint(0, 0)), dialog.size()).contains(tipRect))
            << "the balloon leaves the window";
        EXPECT_LE(tipRect.right(), ok->mapToGlobal(QPoint(ok->width() - 1, 0)).x())
            << "the balloon stands in the window's right margin";
        EXPECT_FALSE(tipRect.intersects(QRect(field->mapToGlobal(QPoint(0, 0)), field->size())))
            << "the balloon covers its field";
        EXPECT_LE(std::abs(tipRect.top() - (field->mapToGlobal(QPoint(0, 0)).y() + field->height())), 4)
            << "the balloon stands away from its field";
    };
    {
        TestDutyDlg dialog;
        open(dialog);
        dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("-5"));
        BoxAnswers boxes;
        dialog.Click(IDOK);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'|').toStdString();
        EXPECT_TRUE(tipText(dialog).endsWith(QStringLiteral("对不起，不能输入负数，请重新输入！")))
            << tipText(dialog).toStdString();
        tipPlaced(dialog, D::IDC_NEXTREMAIN);
        shootWithTip(dialog, QStringLiteral("handover-tip-nextremain"), shots::Chinese);
        dialog.Type(D::IDC_PAYOUT, QStringLiteral("abc"));
        tipPlaced(dialog, D::IDC_PAYOUT);
        shootWithTip(dialog, QStringLiteral("handover-tip-payout"), shots::Chinese);
    }
    // In English the money text's reason is wider than the room right of
    // the field.
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("abc"));
    EXPECT_TRUE(tipText(dialog).endsWith(nomi::core::moneyTextErrorMessage(QStringLiteral("abc"))))
        << tipText(dialog).toStdString();
    tipPlaced(dialog, D::IDC_NEXTREMAIN);
    shootWithTip(dialog, QStringLiteral("handover-tip-nextremain"), shots::English);
}

namespace {

// A box of the program with the text a test answered, drawn as the
// cashier saw it (duty/<name>-<language>).
void shootBox(const QString& text, const QString& name, shots::Language language)
{
    CMsgBoxDlg box;
    box.SetText(text, false);
    box.m_nStyle = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;
    box.show();
    shots::Check(&box, QStringLiteral("duty"), name, language);
}

void addTemporaryUser(CActiveMemberList& list, int memberId, int cashRegisterId, int prepaid)
{
    CActiveMember m;
    m.memberId = memberId;
    m.netId = QStringLiteral("T%1").arg(memberId);
    m.isOnline = 1;
    m.userClassId = 2; // a temporary user class
    m.lastNetBarId = cashRegisterId;
    m.advancePayment = prepaid;
    list.AddOrUpdate(m, false);
}

} // namespace

// The dynamic reserve proposes the prepayments of this desk's temporary
// users, never more than the drawer holds as the payout changes, until the
// cashier types an amount of their own.
TEST_F(HandOverTest, TheProposedReserveStaysInTheDrawer)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    addTemporaryUser(*m_list, 3002, 2, 5000); // another desk's
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("18.00"));
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("643.66"));
    const struct {
        int edit;
        const char* text;
        const char* nextRemain;
        const char* handIn;
    } steps[] = {
        {D::IDC_PAYOUT, "650", "11.66", "0.00"},  // the drawer holds 11.66
        {D::IDC_PAYOUT, "670", "0.00", "-8.34"},  // a negative drawer: nothing to leave
        {D::IDC_PAYOUT, "abc", "0.00", ""},       // no amount: the proposal stays
        {D::IDC_PAYOUT, "10", "18.00", "633.66"},
        {D::IDC_NEXTREMAIN, "5", "5", "646.66"},  // typed: the cashier's from now on
        {D::IDC_PAYOUT, "660", "5", "-3.34"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.edit) + " <- " + step.text);
        dialog.Type(step.edit, QString::fromLatin1(step.text));
        EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QString::fromLatin1(step.nextRemain));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
    }
}

// With the amount for the next shift locked (AllowNextDutyMoney off) the
// cashier cannot leave the prepayments the next shift may have to refund:
// the desk leaves them whole, beyond what the drawer holds, and the money to
// put in is named and confirmed as when the cashier types such an amount.
TEST_F(HandOverTest, WithTheReserveLockedThePrepaymentsStayAndTheMoneyToPutInIsAsked)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    m_settings->SetAllowNextDutyMoney(0);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_FALSE(dialog.Enabled(D::IDC_NEXTREMAIN));
    // A drawer of 661.66, then of 11.66 and of -8.34: the 18.00 stay.
    const struct {
        const char* payout;
        const char* handIn;
    } steps[] = {{"0", "643.66"}, {"670", "-26.34"}, {"650", "-6.34"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.payout);
        dialog.Type(D::IDC_PAYOUT, QString::fromLatin1(step.payout));
        EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("18.00"));
        EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QString::fromLatin1(step.handIn));
    }
    const QString question = QStringLiteral("留给下一班的金额多于钱箱中的现金：\n需要往钱箱里放入 6.34 元，上缴金额为负数。"
                                            "\n\nalice，您确定要下班吗？");
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts.value(0), question);
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount, Payout) from shiftcash"),
              QStringLiteral("-634|1800|65000"));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 1800);
}

// More left for the next shift than the drawer holds is money put into the
// drawer (as when the owner tops up the float): not refused, but named and
// confirmed before the shift is printed or handed over; once confirmed, the
// negative amount handed in is stored and sent.
TEST_F(HandOverTest, MoreLeftThanTheDrawerHoldsIsPutInOnceConfirmed)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(D::IDC_PAYOUT, QStringLiteral("10"));
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("700"));
    EXPECT_TRUE(tipText(dialog).isEmpty()) << tipText(dialog).toStdString();
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("-48.34"));
    const QString putIn =
        QStringLiteral("留给下一班的金额多于钱箱中的现金：\n需要往钱箱里放入 48.34 元，上缴金额为负数。\n\n");

    // Printing: Cancel prints nothing, OK prints the figures on screen.
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts, QStringList{putIn + QStringLiteral("仍要打印交班表吗？")});
    }
    EXPECT_TRUE(newPdfs().isEmpty());
    {
        BoxAnswers boxes;
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    const QStringList printed = newPdfs();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].contains(QStringLiteral("-48.34"))) << printed[0].toStdString();

    // The hand-over: Cancel leaves the shift running, nothing sent.
    const QString question = putIn + QStringLiteral("alice，您确定要下班吗？");
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{question});
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Enabled(IDOK));
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);
    EXPECT_TRUE(m_cashier->IsOnDuty());
    shootBox(question, QStringLiteral("handover-confirm-putin"), shots::Chinese);

    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(boxes.texts, (QStringList{question, QStringLiteral("alice，您已成功下班！谢谢！")}));
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount, Payout) from shiftcash"),
              QStringLiteral("-4834|70000|1000"));
    EXPECT_EQ(m_settings->GetDynamicReserveMoney(), 70000);
    CShiftListMethod list;
    ASSERT_TRUE(m_cashier->ShiftList(list));
    ASSERT_EQ(list.GetRecordCount(), 1);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("fetchAmount")), -4834);
    EXPECT_EQ(list.RecordInt(0, QStringLiteral("remainAmount")), 70000);
}

// A shift whose refunds exceed what came in and was left: a cash total of
// -114.25.
class NegativeDrawerTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        QJsonArray duties = fixture.value(QStringLiteral("duties")).toArray();
        QJsonObject duty = duties.at(0).toObject();
        duty.insert(QStringLiteral("returnedAmount"), 1234 + 66166 + 11425);
        duties[0] = duty;
        fixture.insert(QStringLiteral("duties"), duties);
    }
};

// A negative cash total is named and confirmed before the shift is printed
// or handed over; the dynamic reserve leaves nothing from it.
TEST_F(NegativeDrawerTest, ANegativeCashTotalIsNamedAndConfirmed)
{
    using D = CDlgNomiDuty;
    m_settings->SetDynamicReserve(1);
    addTemporaryUser(*m_list, 3001, 3, 1800);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(D::IDC_CASHTOTAL), QStringLiteral("-114.25"));
    EXPECT_EQ(dialog.Shown(D::IDC_NEXTREMAIN), QStringLiteral("0.00"));
    EXPECT_EQ(dialog.Shown(D::IDC_HANDIN), QStringLiteral("-114.25"));
    const QString negative =
        QStringLiteral("现金总额为 -114.25 元，是负数：\n本班付出的现金多于收到的现金和上一班预留。\n");
    const QString question = QStringLiteral("\nalice，您确定要下班吗？");

    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(D::IDC_PRINT_SHIFT);
        EXPECT_EQ(boxes.texts, QStringList{negative + QStringLiteral("\n仍要打印交班表吗？")});
    }
    EXPECT_TRUE(newPdfs().isEmpty());
    // Something left for the next shift from it is put in as well: both
    // named in one question.
    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("18"));
    {
        BoxAnswers boxes({IDCANCEL});
        dialog.Click(IDOK);
        EXPECT_EQ(boxes.texts, QStringList{negative
                                           + QStringLiteral("\n留给下一班的金额多于钱箱中的现金：\n"
                                                            "需要往钱箱里放入 132.25 元，上缴金额为负数。\n")
                                           + question});
        shootBox(boxes.texts.value(0), QStringLiteral("handover-confirm-both"), shots::Chinese);
    }
    EXPECT_TRUE(m_cashier->IsOnDuty());
    EXPECT_EQ(m_sim->requestCount(QStringLiteral("OffDuty")), 0);

    dialog.Type(D::IDC_NEXTREMAIN, QStringLiteral("0"));
    {
        BoxAnswers boxes;
        dialog.Click(IDOK);
        ASSERT_EQ(endResult(dialog), IDOK);
        EXPECT_EQ(boxes.texts.value(0), negative + question);
    }
    EXPECT_EQ(cell("select concat_ws('|', TotalAmount, remainAmount) from shiftcash"), QStringLiteral("-11425|0"));
}

// The same question in English, with both edges.
TEST_F(NegativeDrawerTest, TheQuestionInEnglish)
{
    m_settings->SetLanguageType(1);
    m_settings->SetDynamicReserve(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    dialog.Type(CDlgNomiDuty::IDC_NEXTREMAIN, QStringLiteral("18"));
    BoxAnswers boxes({IDCANCEL, IDCANCEL});
    dialog.Click(CDlgNomiDuty::IDC_PRINT_SHIFT);
    dialog.Click(IDOK);
    ASSERT_EQ(boxes.texts.size(), 2);
    for (const QString& text : boxes.texts) {
        EXPECT_TRUE(text.startsWith(QStringLiteral("The cash total is -114.25 yuan"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("132.25 yuan is to be put into the drawer"))) << text.toStdString();
    }
    shootBox(boxes.texts[0], QStringLiteral("handover-confirm-print"), shots::English);
    shootBox(boxes.texts[1], QStringLiteral("handover-confirm-both"), shots::English);
    EXPECT_TRUE(m_cashier->IsOnDuty());
}

// The shift is stored under the name of the settings whatever language the
// desk shows: an English desk shows "Morning" and stores 早班.
TEST_F(HandOverTest, TheShiftIsStoredUnderTheNameOfTheSettings)
{
    m_settings->SetLanguageType(1);
    EnglishTexts english;
    ASSERT_TRUE(english.ok);
    TestDutyDlg dialog;
    open(dialog);
    EXPECT_EQ(dialog.Shown(CDlgNomiDuty::IDC_SHIFT), QStringLiteral("Morning"));
    BoxAnswers boxes;
    dialog.Click(IDOK);
    ASSERT_EQ(endResult(dialog), IDOK);
    EXPECT_EQ(cell("select NextOperator from shiftcash"), QStringLiteral("早班"));
}

// Alice's shift running, and three of her past shifts that the center
// answers out of the order they were worked in.
class PastShiftsTest : public HandOverTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        HandOverTest::AdjustCenterFixture(fixture);
        const auto shift = [](const char* on, const char* off, int type) {
            return QJsonObject{{QStringLiteral("operator"), QStringLiteral("alice")},
                               {QStringLiteral("shiftType"), type},
                               {QStringLiteral("onDutyTime"), QLatin1String(on)},
                               {QStringLiteral("offDutyTime"), QLatin1String(off)},
                               {QStringLiteral("fetchAmount"), 100}};
        };
        fixture.insert(QStringLiteral("pastShifts"),
                       QJsonArray{shift("20231231160000", "20240101000000", 3),
                                  shift("20231231000000", "20231231080000", 1),
                                  shift("20231231080000", "20231231160000", 2)});
    }
};

// 收银员交款查询 lists the shifts in the order they were worked, the one
// just handed over (which the center answers first) last.
TEST_F(PastShiftsTest, TheShiftQueryListsTheShiftsInTimeOrder)
{
    {
        TestDutyDlg dialog;
        open(dialog);
        BoxAnswers boxes;
        dialog.Click(IDOK);
        ASSERT_EQ(endResult(dialog), IDOK);
    }
    CShiftCashView view;
    QStringList printed;
    view.SetShiftPrinter([&](const nomi::mainwnd::query::ShiftListRecord& r) { printed << r.onDutyTime; });
    view.resize(1000, 600);
    view.show();
    view.InitialUpdate();
    view.OnQuery();
    QStringList starts;
    for (int row = 0; row < view.List()->rowCount(); ++row)
        starts << view.List()->item(row, 0)->text();
    EXPECT_EQ(starts, (QStringList{QStringLiteral("2023-12-31 00:00:00"), QStringLiteral("2023-12-31 08:00:00"),
                                   QStringLiteral("2023-12-31 16:00:00"), QStringLiteral("2024-01-01 08:00:00")}));
    // A ticked row prints its own shift.
    view.List()->item(1, 0)->setCheckState(Qt::Checked);
    view.OnPrintShiftReport();
    EXPECT_EQ(printed, QStringList{QStringLiteral("20231231080000")});
}

// A shift name left at its built-in value is shown in the language of the
// texts; a name the café chose is shown as typed, in either language.
TEST_F(HandOverTest, ShiftNamesTheCafeChoseStayAsTyped)
{
    m_settings->SetShiftName2(QStringLiteral("白天"));
    m_settings->SetShiftName3(QStringLiteral("Late"));
    const struct {
        bool english;
        QStringList names;
    } cases[] = {
        {false, {QStringLiteral("早班"), QStringLiteral("白天"), QStringLiteral("Late")}},
        {true, {QStringLiteral("Morning"), QStringLiteral("白天"), QStringLiteral("Late")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        std::optional<EnglishTexts> english;
        if (c.english)
            english.emplace();
        TestDutyDlg dialog;
        open(dialog);
        auto* box = static_cast<QComboBox*>(GetDlgItem(&dialog, CDlgNomiDuty::IDC_SHIFT));
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        EXPECT_EQ(shown, c.names);
    }
}
