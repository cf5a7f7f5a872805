// The goods window on the offscreen platform against the simulated center
// and the test's own database: the window and its tabs, the two commodity
// pickers, the sale page (cash and account sales, refusals, the merge, the
// Enter pause, the fixed fields, the ticket) and the retail query page.

#include "goodspagetest.h"
#include "memberdialogfixture.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/pendingrows.h"
#include "core/text/stringcontainer.h"
#include "goods/goodslogic.h"
#include "goods/goodspage.h"
#include "goods/jxccommoditydlg.h"
#include "goods/jxcmaindlg.h"
#include "goods/jxcquerydlg.h"
#include "goods/jxcselldlg.h"
#include "goods/member/jxcreturndlg.h"
#include "core/rights/cashierstate.h"
#include "mainwnd/commandids.h"
#include "mainwnd/commandrules.h"
#include "members/receipts/printtemplates.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace nomi::ui;
using namespace goodstest;

namespace {

void pressEnter(QWidget* page, int id)
{
    QTest::keyClick(GetDlgItem(page, id), Qt::Key_Return);
}

struct TestReceipts : nomi::members::ReceiptEnvironment {
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return 1; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 1, 1), QTime(12, 30)); }
};

// A sink of the chooser's lines.
struct LineSink : nomi::goods::ISellRecordSink {
    std::vector<CSellRecord> lines;
    void AddSellRecord(const CSellRecord& r) override { lines.push_back(r); }
};

} // namespace

// Alice logged in and on duty; the café's goods in the database and at the
// center (tax rate 6.00 %).
class GoodsTest : public goodstest::GoodsPageTest {
protected:
    void AdjustCenterFixture(QJsonObject& fixture) override
    {
        MemberDialogTest::AdjustCenterFixture(fixture);
        fixture.insert(QStringLiteral("retailTaxRate"), QStringLiteral("000600"));
        addGumAtCenter(fixture);
    }
    void SetUp() override
    {
        startWithGoods({
            "delete from netbarcashier",
            "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
            "insert into commodityunit values ('U1', '瓶'), ('U2', '箱')",
            "insert into commodity (commodityCode, commodityName, groupId, barCode, storeUnit, retailUnit, "
            "unitMultiple, contractPrice) values "
            "('COLA', '可乐', 'G1', '6901COLA', 'U2', 'U1', 24, 4800), "
            "('JUICE', '橙汁', 'G1', '6902JUICE', 'U2', 'U1', 0, 300), "
            "('CHIPS', '薯片', 'G2', '6903CHIPS', 'U2', 'U1', 10, 3000), "
            "('GUM', '口香糖', 'G2', '6904GUM', 'U2', 'U1', 1, 100)",
            "insert into retailprice values ('COLA', 250, 0), ('JUICE', 300, 0), ('CHIPS', 500, 50), "
            "('GUM', 145, 0)",
            "insert into storetotal (storeId, commodityCode, remainQuantity) values "
            "(1, 'COLA', 48), (1, 'JUICE', 6), (1, 'CHIPS', 5), (1, 'GUM', 100)",
            "insert into netbarcashier (userId) values ('alice'), ('bob')",
        });
        if (IsSkipped() || HasFatalFailure())
            return;
        m_recording = std::make_shared<RecordingMembers>();
        nomi::center::CashierNeighbours n = nomi::center::cashierNeighbours();
        n.members = m_recording;
        nomi::center::setCashierNeighbours(n);

        ASSERT_TRUE(m_pdfDir.isValid());
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(m_pdfDir.path()));
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate"))));
        for (const char* name : {"Shopping0.txt", "Shopping1.txt"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(NOMI_TEMPLATE_DIR "/") + QLatin1String(name),
                                    m_dir.filePath(QStringLiteral("NomiConfig/PrintTemplate/") + QLatin1String(name))));
        nomi::members::setReceiptEnvironment(std::make_shared<TestReceipts>());
    }
    void TearDown() override
    {
        CloseJXCMainDlg();
        nomi::members::setReceiptEnvironment(nullptr);
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        MemberDialogTest::TearDown();
    }

    CJXCSellDlg* openSellPage()
    {
        CJXCMainDlg* window = openWindow();
        return window ? window->SellPage() : nullptr;
    }
    void accountSale(CJXCSellDlg* page, const QString& account, const QString& password)
    {
        static_cast<QComboBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PAYTYPE))->setCurrentIndex(1);
        type(page, CJXCSellDlg::IDC_ACCOUNT, account);
        type(page, CJXCSellDlg::IDC_PASSWORD, password);
    }
    QStringList newPdfs() { return memberstest::NewPdfTexts(m_pdfDir.path(), m_seenPdfs); }

    std::shared_ptr<RecordingMembers> m_recording;
    QTemporaryDir m_pdfDir;
    QStringList m_seenPdfs;
};

// ---- the window ---------------------------------------------------------------------------------------

TEST_F(GoodsTest, OneWindowWithSevenTabs)
{
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ShowJXCMainDlg();
    EXPECT_EQ(JXCMainDlg(), window);
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(tops.begin(), tops.end(), [](QWidget* w) { return qobject_cast<CJXCMainDlg*>(w) != nullptr; }), 1);
    ASSERT_EQ(window->Tabs()->count(), 7);
    const QStringList expected{QStringLiteral("销  售"), QStringLiteral("在线购物"), QStringLiteral("退  货"),
                               QStringLiteral("赠  送"), QStringLiteral("积分兑换"), QStringLiteral("入  库"),
                               QStringLiteral("查  询")};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(window->Tabs()->tabText(i), expected[i]);
    EXPECT_EQ(window->Tabs()->currentIndex(), 0);
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(window->SellPage(), CJXCSellDlg::IDC_CODE));
    EXPECT_TRUE(qobject_cast<CJXCReturnDlg*>(window->Page(CJXCMainDlg::TabReturn)));

    ShowJXCRetailOnline(QStringLiteral("A-01"), QStringLiteral("A1000001"));
    EXPECT_EQ(JXCMainDlg(), window);
    EXPECT_EQ(window->Tabs()->currentIndex(), CJXCMainDlg::TabRetailOnline);
    EXPECT_EQ(window->RetailOnlineNetId(), QStringLiteral("A1000001"));
    RedrawJXCMainDlg();

    // Closed and opened again: a fresh window with empty pages.
    type(window->SellPage(), CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    window->close();
    EXPECT_EQ(JXCMainDlg(), nullptr);
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_CODE), QString());
    EXPECT_EQ(JXCMainDlg()->Tabs()->currentIndex(), 0);
    CloseJXCMainDlg();
    EXPECT_EQ(JXCMainDlg(), nullptr);
    CloseJXCMainDlg();
    RedrawJXCMainDlg();
}

TEST_F(GoodsTest, EscOnAPageClosesTheWindow)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    QTest::keyClick(GetDlgItem(page, CJXCSellDlg::IDC_CODE), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return JXCMainDlg() == nullptr; }));
}

// The goods command: the right NOMIP_RETAIL while on duty.
namespace {
struct DutyState : nomi::core::ICashierState {
    bool onDuty = false;
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return onDuty; }
    int GetLocalModeState() const override { return 0; }
};
} // namespace

TEST(GoodsCommand, NeedsTheRightWhileOnDuty)
{
    using namespace nomi::mainwnd;
    auto state = std::make_shared<DutyState>();
    nomi::core::setCashierState(state);
    COperatorRights rights;
    rights.SetRights(QStringLiteral("NOMIP_RETAIL"), 0);
    EXPECT_FALSE(CheckCommandRight(ID_RETAIL, rights)); // off duty
    state->onDuty = true;
    EXPECT_TRUE(CheckCommandRight(ID_RETAIL, rights));
    rights.SetRights(QStringLiteral("NOMIP_CREDIT"), 0);
    EXPECT_FALSE(CheckCommandRight(ID_RETAIL, rights)); // no boss prompt here: refused
    nomi::core::setCashierState(nullptr);
}

// ---- the pickers -----------------------------------------------------------------------------------

TEST_F(GoodsTest, ChooserByOwnerKind)
{
    using nomi::goods::CommodityOwner;
    struct Case {
        CommodityOwner kind;
        QString heading;
        int goods;           // rows shown
        QString chipsColumn; // column 3 of CHIPS
        int chipsPoint;      // of a line of 2
    } cases[] = {
        {CommodityOwner::Sell, QStringLiteral("价格"), 4, QStringLiteral("5.00"), 100},
        {CommodityOwner::Exchange, QStringLiteral("所需积分"), 1, QStringLiteral("50"), 100},
        {CommodityOwner::Present, QStringLiteral("价格"), 4, QStringLiteral("5.00"), 0},
        {CommodityOwner::RetailOnline, QStringLiteral("价格"), 4, QStringLiteral("5.00"), 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        LineSink sink;
        CJXCCommodityDlg chooser(&sink, c.kind);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        CGroupedGridCtrl* grid = chooser.Grid();
        EXPECT_EQ(grid->headerItem()->text(3), c.heading);
        int rows = 0;
        int chipsGroup = -1, chipsItem = -1;
        for (int g = 0; g < grid->GroupCount(); ++g)
            for (int i = 0; i < grid->ItemCount(g); ++i, ++rows)
                if (grid->ItemCell(g, i, 1) == QStringLiteral("薯片"))
                    chipsGroup = g, chipsItem = i;
        EXPECT_EQ(rows, c.goods);
        ASSERT_GE(chipsGroup, 0);
        EXPECT_EQ(grid->GroupCell(chipsGroup, 0), QStringLiteral("零食"));
        EXPECT_EQ(grid->ItemCell(chipsGroup, chipsItem, 3), c.chipsColumn);
        EXPECT_FALSE(enabled(&chooser, IDOK));

        grid->SelectItem(chipsGroup, chipsItem);
        chooser.OnRowClick();
        EXPECT_EQ(shown(&chooser, CJXCCommodityDlg::IDC_NAME), QStringLiteral("薯片"));
        type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("2"));
        chooser.OnAdd();
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0].amount, 1000);
        EXPECT_EQ(sink.lines[0].point, c.chipsPoint);
        // The chooser stays open with nothing chosen: a second add adds nothing.
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_EQ(chooser.SelectedIndex(), CJXCCommodityDlg::kNone);
        EXPECT_FALSE(enabled(&chooser, CJXCCommodityDlg::IDC_ADD));
        chooser.OnAdd();
        EXPECT_EQ(sink.lines.size(), 1u);
        chooser.close();
    }
}

TEST_F(GoodsTest, ChooserGroupRowAndQuantityZeroAddNothing)
{
    LineSink sink;
    CJXCCommodityDlg chooser(&sink, nomi::goods::CommodityOwner::Sell);
    chooser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
    chooser.Grid()->SelectGroup(0);
    chooser.OnRowClick();
    EXPECT_FALSE(enabled(&chooser, IDOK));
    chooser.OnAddAndClose();
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(chooser.isVisible());

    chooser.Grid()->SelectItem(0, 0);
    chooser.OnRowClick();
    type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("0"));
    chooser.OnAddAndClose();
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(tipShows(chooser, LoadText(166))) << tipText(chooser).toStdString();
    EXPECT_TRUE(tipAt(chooser, CJXCCommodityDlg::IDC_QUANTITY));
    // Enter in the grid adds the commodity of the last click and closes.
    type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("3"));
    QTest::keyClick(chooser.Grid(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return !chooser.isVisible(); }));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].quantity, 3);
    EXPECT_EQ(chooser.result(), IDOK);
}

TEST_F(GoodsTest, SelectionTakesACommodity)
{
    CJXCCommoditySelDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    CGroupedGridCtrl* grid = dialog.Grid();
    ASSERT_EQ(grid->GroupCount(), 2);
    // The first commodity is selected; the juice's unit multiple of 0 is 1.
    EXPECT_EQ(grid->SelectedRowData(), 0);
    EXPECT_EQ(grid->ItemCell(0, 0, 3), QStringLiteral("2.00"));
    EXPECT_EQ(grid->ItemCell(0, 0, 4), QStringLiteral("瓶"));
    EXPECT_EQ(grid->ItemCell(0, 1, 3), QStringLiteral("3.00"));
    grid->SelectItem(0, 1);
    click(&dialog, IDOK);
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.GetCommodityCode(), QStringLiteral("JUICE"));
    EXPECT_EQ(dialog.GetGroupName(), QStringLiteral("饮料"));
    EXPECT_EQ(dialog.GetRetailUnitName(), QStringLiteral("瓶"));
    EXPECT_EQ(dialog.GetStoreUnitName(), QStringLiteral("箱"));
    EXPECT_EQ(dialog.unitMultiple, 1);
    EXPECT_EQ(dialog.contractUnitPrice, 300);
    EXPECT_EQ(dialog.remainQuantity, 6);

    CJXCCommoditySelDlg group;
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    group.Grid()->SelectGroup(1);
    click(&group, IDOK);
    EXPECT_EQ(group.result(), IDCANCEL);
}

TEST_F(GoodsTest, SelectionSynchronisesAnEmptyTableByItself)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from commodity")), QString());
    int syncs = 0;
    CJXCCommoditySelDlg dialog;
    dialog.SetSyncDelay(0);
    dialog.SetSynchronizer([&] {
        ++syncs;
        return db().exec(QStringLiteral("insert into commodity (commodityCode, commodityName, groupId, barCode, "
                                        "retailUnit, unitMultiple, contractPrice) values "
                                        "('COLA', '可乐', 'G1', '6901COLA', 'U1', 24, 4800)"))
                       .isEmpty()
                   ? 1
                   : 0;
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(waitFor([&] { return dialog.Grid()->GroupCount() == 1; }));
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(dialog.Grid()->ItemCell(0, 0, 1), QStringLiteral("可乐"));
    EXPECT_TRUE(tipShows(dialog, LoadText(600))) << tipText(dialog).toStdString();

    CJXCCommoditySelDlg failing;
    failing.SetSynchronizer([] { return 0; });
    failing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&failing));
    failing.OnSynchronize();
    EXPECT_TRUE(tipShows(failing, LoadText(601))) << tipText(failing).toStdString();
    EXPECT_TRUE(tipAt(failing, CJXCCommoditySelDlg::IDC_SYNC));
    EXPECT_TRUE(enabled(&failing, CJXCCommoditySelDlg::IDC_SYNC));
    EXPECT_EQ(failing.Grid()->GroupCount(), 1);
}

// ---- the sale page ---------------------------------------------------------------------------------

TEST_F(GoodsTest, CashSaleOfTwoLines)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(enabled(page, IDOK));
    addByCode(page, QStringLiteral("COLA"), 2);
    addByCode(page, QStringLiteral("chips"), 1); // the end of the bar code, in any case
    ASSERT_EQ(page->Lines().size(), 2u);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QStringLiteral("10.00"));
    EXPECT_TRUE(enabled(page, IDOK));
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);

    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:lines")), 80);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 1);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), 0);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:COLA")), 46);
    EXPECT_EQ(page->LastTaxRate(), QStringLiteral("000600"));
    // The voucher, its lines and the stock.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher where payType = 1 and retailType = 1 and "
                                  "memberId = 0 and userId = 'alice' and storeId = 1 and netBarId = 12345")),
              QStringLiteral("1"));
    const QString voucher = cell(QStringLiteral("select voucherNo from retailvoucher"));
    EXPECT_FALSE(voucher.isEmpty());
    // The center's time of the booking.
    EXPECT_EQ(cell(QStringLiteral("select voucherTime from retailvoucher")), QStringLiteral("2024-01-01 12:00:00"));
    EXPECT_EQ(cell(QStringLiteral("select group_concat(concat(commodityCode, ':', quantity, ':', amount, ':', Point) "
                                  "order by commodityCode) from retaildetail where voucherNo = '%1'").arg(voucher)),
              QStringLiteral("CHIPS:1:500:50,COLA:2:500:0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("46"));
    nomi::center::CLastTranInfo last;
    last.Load();
    EXPECT_EQ(last.LastTranType, 7);
    EXPECT_TRUE(m_recording->changes.isEmpty());
    // The page is reset; the ticket printed.
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QString());
    EXPECT_FALSE(enabled(page, IDOK));
    const QStringList pdfs = newPdfs();
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(pdfs[0].count(QStringLiteral("6.00%")), 2) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("薯片"))) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("10.00"))) << pdfs[0].toStdString();
    EXPECT_TRUE(pdfs[0].contains(QStringLiteral("12345"))) << pdfs[0].toStdString();

    // A second sale books a voucher of its own; without the tick no ticket.
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(false);
    addByCode(page, QStringLiteral("GUM"), 1);
    page->OnCheckout();
    EXPECT_EQ(cell(QStringLiteral("select count(distinct voucherNo) from retailvoucher")), QStringLiteral("2"));
    EXPECT_TRUE(newPdfs().isEmpty());
}

TEST_F(GoodsTest, AccountSaleBooksTheSumOfTheLinesInCents)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("GUM"), 3);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_AMOUNT_DUE), QStringLiteral("4.35"));
    accountSale(page, QStringLiteral("A1000001"), QStringLiteral("1234"));
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(607))) << tipText(*page).toStdString();
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:payType")), 2);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:member")), memberstest::kMember);
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")), 12000 - 435);
    EXPECT_EQ(m_recording->changes, QStringList{QStringLiteral("1001:0:0:435")});
    EXPECT_EQ(cell(QStringLiteral("select concat(payType, ':', memberId) from retailvoucher")),
              QStringLiteral("2:1001"));
}

TEST_F(GoodsTest, AccountRefusals)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 1);
    // Unknown account: no Retail request at all.
    accountSale(page, QStringLiteral("NOSUCH01"), QStringLiteral("1234"));
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(170))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CJXCSellDlg::IDC_ACCOUNT));
    EXPECT_EQ(retails(), 0);
    // Empty password.
    accountSale(page, QStringLiteral("A1000001"), QString());
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, CJXCSellDlg::IDC_PASSWORD));
    EXPECT_EQ(retails(), 0);
    // A wrong password: the center refuses; text 609 with its text.
    accountSale(page, QStringLiteral("A1000001"), QStringLiteral("9999"));
    page->OnCheckout();
    EXPECT_EQ(retails(), 1);
    const QString tip = tipText(*page);
    EXPECT_TRUE(tip.contains(QStringLiteral("购物失败！原因：密码"))) << tip.toStdString();
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_TRUE(m_recording->changes.isEmpty());
}

TEST_F(GoodsTest, RefusedRetailWritesNothingAndKeepsTheLines)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 2);
    static_cast<QCheckBox*>(GetDlgItem(page, CJXCSellDlg::IDC_PRINT))->setChecked(true);
    m_sim->setStatus(QStringLiteral("IDRetail"), 15);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, QStringLiteral("购物失败！原因：余额不足 - "))) << tipText(*page).toStdString();
    EXPECT_TRUE(tipAt(*page, IDOK));
    EXPECT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->LastTaxRate(), QString());
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("48"));
    EXPECT_TRUE(newPdfs().isEmpty());
    m_sim->resetSwitches();
    page->OnCheckout();
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
}

TEST_F(GoodsTest, ABookedSaleTheDatabaseRefusesIsKeptWhole)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 2);
    addByCode(page, QStringLiteral("CHIPS"), 1);
    ASSERT_EQ(db().exec(QStringLiteral("create trigger detail_refused before insert on retaildetail for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    page->OnCheckout();
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger detail_refused")), QString());
    // The center booked the sale; the cashier is told the rows wait.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("retail:lines")), 80);
    ASSERT_EQ(m_desktop->boxes.size(), 1);
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("disk quota exceeded")));
    EXPECT_TRUE(m_desktop->boxes[0].contains(QStringLiteral("本次记录已暂存")));
    // No voucher without its lines, no stock taken.
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("0"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("48"));
    EXPECT_EQ(nomi::center::CPendingRows::Count(), 1);

    EXPECT_EQ(nomi::center::CPendingRows::Complete(), 0);
    EXPECT_EQ(cell(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
    EXPECT_EQ(cell(QStringLiteral("select group_concat(concat(commodityCode, ':', quantity, ':', amount) "
                                  "order by commodityCode) from retaildetail")),
              QStringLiteral("CHIPS:1:500,COLA:2:500"));
    EXPECT_EQ(cell(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'COLA'")),
              QStringLiteral("46"));
}

TEST_F(GoodsTest, LinesMergeByBarCodeFromCodeAndChooser)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("CHIPS"), 2);
    CSellRecord chosen;
    chosen.commodityCode = QStringLiteral("CHIPS");
    chosen.barCode = QStringLiteral("6903chips");
    chosen.commodityName = QStringLiteral("薯片");
    chosen.quantity = 3;
    chosen.price = 500;
    chosen.amount = 1500;
    chosen.point = 150;
    page->AddSellRecord(chosen);
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].quantity, 5);
    EXPECT_EQ(page->Lines()[0].amount, 2500);
    EXPECT_EQ(page->Lines()[0].point, 100);
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCSellDlg::IDC_LIST));
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("5"));
    // Delete the selected line; cancel asks first.
    list->selectRow(0);
    page->OnDelete();
    EXPECT_TRUE(page->Lines().empty());
    EXPECT_FALSE(enabled(page, CJXCSellDlg::IDC_CANCEL));
}

TEST_F(GoodsTest, EnterPausesAfterALookup)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    page->SetEnterPause(60000);
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("可乐"));
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_CODE), QStringLiteral("6901COLA"));
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY));
    EXPECT_FALSE(page->IsEnterHandlingOn());
    // A second Enter within the pause is no lookup.
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("CHIPS"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("可乐"));
    page->OnEnterTimer();
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("薯片"));
    // Nothing found: the balloon, and the focus still goes to the quantity.
    page->OnEnterTimer();
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("XYZ"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    EXPECT_TRUE(tipShows(*page, LoadText(255))) << tipText(*page).toStdString();
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QString());
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(page, CJXCSellDlg::IDC_QUANTITY));
    // A quantity of 0 adds nothing.
    addByCode(page, QStringLiteral("COLA"), 0);
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_TRUE(page->Lines().empty());
}

// A scanner's second Enter within the pause, in the code or the quantity
// edit, neither looks up nor checks out the lines already there.
TEST_F(GoodsTest, EnterWithinThePauseNeverChecksOut)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    page->SetEnterPause(60000);
    addByCode(page, QStringLiteral("COLA"), 2);
    ASSERT_EQ(page->Lines().size(), 1u);
    ASSERT_TRUE(enabled(page, IDOK));
    page->OnEnterTimer();
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("CHIPS"));
    pressEnter(page, CJXCSellDlg::IDC_CODE);
    ASSERT_FALSE(page->IsEnterHandlingOn());
    for (int id : {CJXCSellDlg::IDC_QUANTITY, CJXCSellDlg::IDC_CODE}) {
        pressEnter(page, id);
        QTest::qWait(0);
        EXPECT_EQ(retails(), 0) << id;
        EXPECT_EQ(page->Lines().size(), 1u) << id;
    }
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_NAME), QStringLiteral("薯片"));
}

TEST_F(GoodsTest, LookupWithSeveralMatchesOpensTheChooser)
{
    for (const char* sql : {"insert into commodity (commodityCode, commodityName, groupId, barCode) values "
                            "('COLA2', '大可乐', 'G1', '6911COLA')",
                            "insert into retailprice values ('COLA2', 400, 0)",
                            "insert into storetotal (storeId, commodityCode, remainQuantity) values (1, 'COLA2', 3)"})
        ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    bool shownChooser = false;
    int rows = 0;
    QTimer::singleShot(0, [&] {
        CJXCCommodityDlg& chooser = page->Chooser();
        waitFor([&] { return chooser.isVisible(); });
        shownChooser = chooser.isVisible();
        rows = chooser.Grid()->ItemCount(0);
        for (int i = 0; i < rows; ++i)
            if (chooser.Grid()->ItemCell(0, i, 1) == QStringLiteral("大可乐"))
                chooser.Grid()->SelectItem(0, i);
        chooser.OnRowClick();
        chooser.OnAddAndClose();
    });
    type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    page->OnLookup();
    EXPECT_TRUE(shownChooser);
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(page->Lines().size(), 1u);
    EXPECT_EQ(page->Lines()[0].commodityCode, QStringLiteral("COLA2"));
}

TEST_F(GoodsTest, OversizedLineIsRefusedBeforeSending)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    addByCode(page, QStringLiteral("COLA"), 1);
    CSellRecord big;
    big.commodityCode = QStringLiteral("TV");
    big.barCode = QStringLiteral("TV");
    big.commodityName = QStringLiteral("电视");
    big.quantity = 2;
    big.price = 600000;
    big.amount = 1200000;
    page->AddSellRecord(big);
    page->OnCheckout();
    EXPECT_TRUE(tipShows(*page, LoadText(166))) << tipText(*page).toStdString();
    EXPECT_EQ(retails(), 0);
    auto* list = static_cast<QTableWidget*>(GetDlgItem(page, CJXCSellDlg::IDC_LIST));
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(page->Lines().size(), 2u);
}

// ---- the query page ----------------------------------------------------------------------------------

class GoodsQueryTest : public GoodsTest {
protected:
    void SetUp() override
    {
        GoodsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // alice's duty began at 12:00; V0 is older, V6 of another store, V7 later.
        const char* rows[] = {
            "insert into retailvoucher (voucherNo, storeId, payType, retailType, userId, voucherTime) values "
            "('V1', 1, 1, 1, 'alice', '2024-01-01 12:30:00'), ('V2', 1, 2, 1, 'bob', '2024-01-01 12:30:30'), "
            "('V3', 1, 1, 2, 'alice', '2024-01-01 12:31:00'), ('V4', 1, 0, 3, 'alice', '2024-01-01 12:31:00'), "
            "('V5', 1, 0, 3, 'alice', '2024-01-01 12:31:00'), ('V6', 2, 1, 1, 'alice', '2024-01-01 12:31:00'), "
            "('V7', 1, 1, 1, 'alice', '2024-01-01 13:00:00'), ('V0', 1, 1, 1, 'alice', '2023-12-31 23:00:00')",
            "insert into retaildetail (voucherNo, commodityCode, quantity, price, amount, Point) values "
            "('V1', 'COLA', 2, 250, 500, 0), ('V1', 'CHIPS', 1, 500, 500, 50), ('V2', 'GUM', 1, 145, 145, 0), "
            "('V3', 'COLA', 1, 250, -250, 0), ('V4', 'CHIPS', 1, 0, 0, 50), ('V5', 'CHIPS', 1, 0, 0, 0), "
            "('V6', 'COLA', 9, 250, 2250, 0), ('V7', 'COLA', 1, 250, 250, 0), ('V0', 'COLA', 1, 250, 250, 0)",
        };
        for (const char* sql : rows)
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    }
    CJXCQueryDlg* openQueryPage()
    {
        ShowJXCMainDlg();
        CJXCMainDlg* window = JXCMainDlg();
        if (!window || !QTest::qWaitForWindowExposed(window))
            return nullptr;
        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabQuery);
        CJXCQueryDlg* page = window->QueryPage();
        page->SetClock(m_clock.get());
        return page;
    }
    static QStringList vouchers(const CJXCQueryDlg* page)
    {
        QStringList out;
        for (int g = 0; g < page->Grid()->GroupCount(); ++g)
            out << page->Grid()->GroupCell(g, 0);
        return out;
    }
};

TEST_F(GoodsQueryTest, DefaultFilterListsTheCashiersDuty)
{
    CJXCQueryDlg* page = openQueryPage();
    ASSERT_TRUE(page);
    const CRetailQueryFilter filter = page->Filter();
    EXPECT_EQ(filter.startTime, QStringLiteral("2024-01-01 12:00:00")); // the duty began at the center's time
    EXPECT_EQ(filter.endTime, QStringLiteral("2024-01-01 12:32:00"));
    EXPECT_EQ(filter.userId, QStringLiteral("alice"));
    EXPECT_EQ(filter.retailType, 0);
    EXPECT_EQ(filter.payType, 0);
    EXPECT_EQ(static_cast<QComboBox*>(GetDlgItem(page, CJXCQueryDlg::IDC_CASHIER))->count(), 2);
    page->OnQuery();
    EXPECT_EQ(vouchers(page), (QStringList{QStringLiteral("V5(赠送)"), QStringLiteral("V4(积分兑换)"),
                                           QStringLiteral("V3(退货)"), QStringLiteral("V1(销售)")}));
    EXPECT_EQ(page->Summary(), QStringLiteral("共查询到5条记录，销售总额：10.00，退货总额：-2.50，净销售额：7.50，兑换积分：50"));

    // All cashiers; a name with blanks around it; a code's last letters.
    auto* cashier = static_cast<QComboBox*>(GetDlgItem(page, CJXCQueryDlg::IDC_CASHIER));
    cashier->setEditText(QString());
    page->OnQuery();
    EXPECT_TRUE(vouchers(page).contains(QStringLiteral("V2(销售)")));
    cashier->setEditText(QStringLiteral("  bob "));
    page->OnQuery();
    EXPECT_EQ(vouchers(page), QStringList{QStringLiteral("V2(销售)")});
    cashier->setEditText(QStringLiteral("alice"));
    type(page, CJXCQueryDlg::IDC_CODE, QStringLiteral("LA"));
    page->OnQuery();
    EXPECT_EQ(vouchers(page), (QStringList{QStringLiteral("V3(退货)"), QStringLiteral("V1(销售)")}));
    type(page, CJXCQueryDlg::IDC_CODE, QStringLiteral("%A"));
    page->OnQuery();
    EXPECT_TRUE(vouchers(page).isEmpty());
    EXPECT_EQ(page->Summary(), QStringLiteral("共查询到0条记录，销售总额：0.00，退货总额：0.00，净销售额：0.00，兑换积分：0"));
}

TEST_F(GoodsQueryTest, TheEndMovesAlongAndTheTextsDoNotDependOnTheLocale)
{
    for (const char* locale : {"zh_CN", "en_US"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(12, 30)));
        CJXCQueryDlg* page = openQueryPage();
        ASSERT_TRUE(page);
        page->OnQuery();
        EXPECT_FALSE(vouchers(page).contains(QStringLiteral("V7(销售)")));
        auto* end = static_cast<QDateTimeEdit*>(GetDlgItem(page, CJXCQueryDlg::IDC_END));
        EXPECT_EQ(end->text(), QStringLiteral("2024-01-01 12:32:00"));
        // An hour later, the end has moved with the clock.
        m_clock->setNow(QDateTime(QDate(2024, 1, 1), QTime(13, 30)));
        page->OnEndTimer();
        page->OnQuery();
        EXPECT_TRUE(vouchers(page).contains(QStringLiteral("V7(销售)")));
        EXPECT_EQ(page->Filter().endTime, QStringLiteral("2024-01-01 13:32:00"));
        CloseJXCMainDlg();
    }
    QLocale::setDefault(QLocale::c());
}

// ---- the pictures --------------------------------------------------------------------------------

// Each window in Chinese and in English, drawn and checked: no label or
// button is cut, nothing overlaps, no Chinese of the program in English.
TEST_F(GoodsQueryTest, WindowsInBothLanguages)
{
    const auto uncut = [](QWidget* window) {
        QStringList cut;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap())
                continue; // wraps to its lines
            else if (w->isVisible() && textWidthNeeded(w) > w->width())
                cut << GetWindowText(w);
        return cut;
    };
    shots::Options data;
    data.dataTexts = goodsNames();
    for (const shots::Language language : {shots::Chinese, shots::English}) {
        SCOPED_TRACE(shots::tag(language).toStdString());
        ASSERT_TRUE(shots::LoadLanguage(language));
        CJXCSellDlg* page = openSellPage();
        ASSERT_TRUE(page);
        CJXCMainDlg* window = JXCMainDlg();
        addByCode(page, QStringLiteral("COLA"), 2);
        addByCode(page, QStringLiteral("CHIPS"), 1);
        type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("GUM"));
        page->OnEnterTimer();
        page->OnLookup();
        EXPECT_EQ(uncut(window), QStringList());
        picture(window, QStringLiteral("goods"), QStringLiteral("sell"), language, data);

        window->Tabs()->setCurrentIndex(CJXCMainDlg::TabQuery);
        window->QueryPage()->SetClock(m_clock.get());
        window->QueryPage()->OnQuery();
        EXPECT_EQ(uncut(window), QStringList());
        picture(window, QStringLiteral("goods"), QStringLiteral("query"), language, data);

        LineSink sink;
        CJXCCommodityDlg chooser(&sink, nomi::goods::CommodityOwner::Sell);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        chooser.Grid()->SelectItem(0, 0);
        chooser.OnRowClick();
        EXPECT_EQ(uncut(&chooser), QStringList());
        picture(&chooser, QStringLiteral("goods"), QStringLiteral("chooser"), language, data);
        chooser.close();

        CJXCCommoditySelDlg selection;
        selection.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&selection));
        EXPECT_EQ(uncut(&selection), QStringList());
        picture(&selection, QStringLiteral("goods"), QStringLiteral("select"), language, data);
        selection.close();
        CloseJXCMainDlg();
    }
}

// A sale line's amount and points are the unit's times the quantity, held
// to the range of their fields when a large quantity would overflow them.
TEST(GoodsSellLine, AmountAndPointsHeldToTheirRange)
{
    CCommodityInfo cola;
    cola.commodityCode = QStringLiteral("COLA");
    cola.barCode = QStringLiteral("6901COLA");
    cola.commodityName = QStringLiteral("可乐");
    cola.price = 250;
    cola.point = 30;
    const CSellRecord three = nomi::goods::page::SellLine(cola, 3);
    EXPECT_EQ(three.commodityCode, QStringLiteral("COLA"));
    EXPECT_EQ(three.barCode, QStringLiteral("6901COLA"));
    EXPECT_EQ(three.commodityName, QStringLiteral("可乐"));
    EXPECT_EQ(three.price, 250);
    EXPECT_EQ(three.quantity, 3);
    EXPECT_EQ(three.amount, 750);
    EXPECT_EQ(three.point, 90);

    cola.price = -250;
    cola.point = 2000000;
    const CSellRecord many = nomi::goods::page::SellLine(cola, 100000000);
    EXPECT_EQ(many.amount, INT32_MIN);
    EXPECT_EQ(many.point, INT32_MAX);
}
