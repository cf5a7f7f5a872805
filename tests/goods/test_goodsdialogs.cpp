// The goods window on the offscreen platform against the simulated center
// and the test's own database: the window and its tabs, the goods command's
// right, the two commodity pickers and a sale line's range. (The sale page
// is in test_goodssale.cpp, the retail query page and the pictures in
// test_goodsquery.cpp.)

#include "goodsdialogstest.h"

#include "databaseaway.h"
#include "goods/store/jxcstoredlg.h"
#include "goods/store/storedlg.h"

// ---- the window ---------------------------------------------------------------------------------------

TEST_F(GoodsTest, OneWindowWithSevenTabs)
{
    ShowJXCMainDlg();
    CJXCMainDlg* window = JXCMainDlg();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // A second call while the window is open must reuse it. The equal pointer shows which window
    // is current, and the count over the top-level widgets shows that no other was left beside it.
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
    // The focus starts in the code field, so a code can be typed without a click.
    EXPECT_EQ(QApplication::focusWidget(), GetDlgItem(window->SellPage(), CJXCSellDlg::IDC_CODE));
    EXPECT_TRUE(qobject_cast<CJXCReturnDlg*>(window->Page(CJXCMainDlg::TabReturn)));

    // With the window already open, the call moves it to the online tab and hands over the second
    // argument as the net id.
    ShowJXCRetailOnline(QStringLiteral("A-01"), QStringLiteral("A1000001"));
    EXPECT_EQ(JXCMainDlg(), window);
    EXPECT_EQ(window->Tabs()->currentIndex(), CJXCMainDlg::TabRetailOnline);
    EXPECT_EQ(window->RetailOnlineNetId(), QStringLiteral("A1000001"));
    RedrawJXCMainDlg();

    // Closed and opened again: a fresh window with empty pages.
    type(window->SellPage(), CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
    // JXCMainDlg must be null as soon as close returns: no events are processed between the two
    // lines.
    window->close();
    EXPECT_EQ(JXCMainDlg(), nullptr);
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    EXPECT_EQ(shown(page, CJXCSellDlg::IDC_CODE), QString());
    EXPECT_EQ(JXCMainDlg()->Tabs()->currentIndex(), 0);
    CloseJXCMainDlg();
    EXPECT_EQ(JXCMainDlg(), nullptr);
    // With no window left, closing and redrawing must both pass without effect.
    CloseJXCMainDlg();
    RedrawJXCMainDlg();
}

// The key is sent to the code field, not to the window, so it has to find its way up from a page's
// control. The closing may need the event loop, hence the wait.
TEST_F(GoodsTest, EscOnAPageClosesTheWindow)
{
    CJXCSellDlg* page = openSellPage();
    ASSERT_TRUE(page);
    QTest::keyClick(GetDlgItem(page, CJXCSellDlg::IDC_CODE), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([] { return JXCMainDlg() == nullptr; }));
}

// The goods command: the right NOMIP_RETAIL while on duty.
namespace {
// The test keeps its pointer after handing the state over, so it can change onDuty between two
// checks.
struct DutyState : nomi::core::ICashierState {
    bool onDuty = false;
    QString GetUserId() const override { return QStringLiteral("alice"); }
    bool IsLoggedInAndOnDuty() const override { return onDuty; }
    int GetLocalModeState() const override { return 0; }
};
} // namespace

// Both conditions are needed: the right alone is refused off duty, and duty alone is refused
// without the right. It needs no window or database, so it runs without the fixture.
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
    // SetRights replaces the earlier rights; if it added to them, NOMIP_RETAIL would still be
    // there and the command would be allowed.
    rights.SetRights(QStringLiteral("NOMIP_CREDIT"), 0);
    EXPECT_FALSE(CheckCommandRight(ID_RETAIL, rights)); // no boss prompt here: refused
    // The cashier state is shared by the whole process; resetting it keeps this one from reaching
    // later tests.
    nomi::core::setCashierState(nullptr);
}

// ---- the pickers -----------------------------------------------------------------------------------

TEST_F(GoodsTest, ChooserByOwnerKind)
{
    using nomi::goods::CommodityOwner;
    // One row for each kind of owner. Exchange lists only goods that cost points, which leaves
    // CHIPS out of the four, and its column 3 shows the 50 points instead of the price 5.00.
    struct Case {
        CommodityOwner kind;
        QString heading;
        int goods;           // rows shown
        QString chipsColumn; // column 3 of CHIPS
        // Two bags at 50 points make 100; a present carries no points, so 0.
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
        // The chips are found by name, so the test does not depend on the order of groups or rows.
        // If they are missing, the index stays -1 and the ASSERT_GE below stops before it is used.
        // Group headings are not counted in rows.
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

        // Selecting only moves the grid's mark; OnRowClick is what takes the row over as the
        // chosen commodity and fills in its name.
        grid->SelectItem(chipsGroup, chipsItem);
        chooser.OnRowClick();
        EXPECT_EQ(shown(&chooser, CJXCCommodityDlg::IDC_NAME), QStringLiteral("薯片"));
        type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("2"));
        chooser.OnAdd();
        ASSERT_EQ(sink.lines.size(), 1u);
        // 2 x 500 = 1000 for every kind, also for Exchange and Present.
        EXPECT_EQ(sink.lines[0].amount, 1000);
        EXPECT_EQ(sink.lines[0].point, c.chipsPoint);
        // The chooser stays open with nothing chosen: a second add adds nothing.
        EXPECT_TRUE(chooser.isVisible());
        EXPECT_EQ(chooser.SelectedIndex(), CJXCCommodityDlg::kNone);
        EXPECT_FALSE(enabled(&chooser, CJXCCommodityDlg::IDC_ADD));
        // Called directly, past the disabled button, so the method itself must refuse when nothing
        // is chosen.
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
    // A group heading is no commodity: OK stays disabled, and even a direct OnAddAndClose adds no
    // line and leaves the chooser open.
    chooser.Grid()->SelectGroup(0);
    chooser.OnRowClick();
    EXPECT_FALSE(enabled(&chooser, IDOK));
    chooser.OnAddAndClose();
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(chooser.isVisible());

    chooser.Grid()->SelectItem(0, 0);
    chooser.OnRowClick();
    type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("0"));
    // A quantity of 0 is refused with a tip at the quantity field, and the chooser stays open for
    // a correction.
    chooser.OnAddAndClose();
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_TRUE(tipShows(chooser, LoadText(166))) << tipText(chooser).toStdString();
    EXPECT_TRUE(tipAt(chooser, CJXCCommodityDlg::IDC_QUANTITY));
    // Enter in the grid adds the commodity of the last click and closes.
    type(&chooser, CJXCCommodityDlg::IDC_QUANTITY, QStringLiteral("3"));
    // No row is clicked again before this, so the refused attempt must have kept the chosen
    // commodity.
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
    // The price of one retail unit: a case of 4800 holds 24 bottles, 4800 / 24 = 200, shown as
    // 2.00. For the juice, 300 / 1 = 300, shown as 3.00.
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
    // The multiple handed out is 1 and not the stored 0, so it agrees with the unit price of 300
    // and a caller can divide by it.
    EXPECT_EQ(dialog.unitMultiple, 1);
    EXPECT_EQ(dialog.contractUnitPrice, 300);
    // The stock comes from storetotal, where the fixture put 6 of JUICE.
    EXPECT_EQ(dialog.remainQuantity, 6);

    CJXCCommoditySelDlg group;
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    // OK on a group heading ends the dialog as a cancel, so a caller that tests for IDOK never
    // reads a commodity that was not chosen.
    group.Grid()->SelectGroup(1);
    click(&group, IDOK);
    EXPECT_EQ(group.result(), IDCANCEL);
}

TEST_F(GoodsTest, SelectionSynchronisesAnEmptyTableByItself)
{
    ASSERT_EQ(db().exec(QStringLiteral("delete from commodity")), QString());
    int syncs = 0;
    CJXCCommoditySelDlg dialog;
    // The delay and the synchronizer are set before show, because opening over an empty table is
    // what starts the synchronisation.
    dialog.SetSyncDelay(0);
    // Plays the center's part by writing one commodity. exec returns an empty text on success,
    // which becomes 1; an error becomes 0, which the dialog takes as a failure.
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
    // The group appears only if the dialog reads the table again after the synchronizer has
    // returned.
    ASSERT_TRUE(waitFor([&] { return dialog.Grid()->GroupCount() == 1; }));
    // Once only: the filled table must not start a second round.
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(dialog.Grid()->ItemCell(0, 0, 1), QStringLiteral("可乐"));
    EXPECT_TRUE(tipShows(dialog, LoadText(600))) << tipText(dialog).toStdString();

    // The table now holds COLA, so nothing starts by itself here and the test calls OnSynchronize.
    CJXCCommoditySelDlg failing;
    failing.SetSynchronizer([] { return 0; });
    failing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&failing));
    failing.OnSynchronize();
    EXPECT_TRUE(tipShows(failing, LoadText(601))) << tipText(failing).toStdString();
    EXPECT_TRUE(tipAt(failing, CJXCCommoditySelDlg::IDC_SYNC));
    // The button must be usable again after a failure so that the user can retry, and the list
    // keeps the group it had.
    EXPECT_TRUE(enabled(&failing, CJXCCommoditySelDlg::IDC_SYNC));
    EXPECT_EQ(failing.Grid()->GroupCount(), 1);
}

// The goods pickers and the store's goods while the database fails (away,
// or the desk set up wrongly for it): each says that the database did not
// answer, in the words of the query views, never "no goods"; the stock-in
// selection does not take the failure for an empty goods table to fetch
// from the center.
TEST_F(GoodsTest, PickersSayThatTheDatabaseDidNotAnswer)
{
    int syncs = 0;
    struct Site {
        const char* name;
        // Each function opens its window, does the query and returns the tip's text before a local
        // window is destroyed.
        std::function<QString()> shown; // what the window says
    };
    const std::vector<Site> sites{
        {"the sale page's look-up",
         [&] {
             // The lambda must return a text, so ASSERT cannot be used in it; a missing page
             // yields a text that fails the check below and names the reason.
             CJXCSellDlg* page = openSellPage();
             if (!page)
                 return QStringLiteral("<no sale page>");
             page->OnEnterTimer();
             type(page, CJXCSellDlg::IDC_CODE, QStringLiteral("COLA"));
             page->OnLookup();
             return tipText(*page);
         }},
        {"the chooser",
         [&] {
             LineSink sink;
             CJXCCommodityDlg chooser(&sink, nomi::goods::CommodityOwner::Sell);
             chooser.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&chooser));
             EXPECT_EQ(chooser.Grid()->GroupCount(), 0);
             return tipText(chooser);
         }},
        {"the stock-in selection",
         [&] {
             CJXCCommoditySelDlg selection;
             selection.SetSyncDelay(0);
             // Counts a call and reports success, so a fetch started by mistake shows up in syncs.
             selection.SetSynchronizer([&] { return ++syncs, 1; });
             selection.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&selection));
             // Gives a synchronisation with delay 0 the time to start; without this wait the final
             // count of 0 would prove little.
             QTest::qWait(50);
             return tipText(selection);
         }},
        {"the stock-in page's look-up",
         [&] {
             CJXCStoreDlg page;
             // Answers false without running the dialog it is given, so a look-up that turns to
             // the selection cannot hold up the test.
             page.SetSelectionRunner([](CJXCCommoditySelDlg&) { return false; });
             page.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
             page.OnEnterTimer();
             type(&page, CJXCStoreDlg::IDC_CODE, QStringLiteral("COLA"));
             page.OnFind();
             return tipText(page);
         }},
        {"the store's goods",
         [&] {
             CStoreDlg store;
             store.show();
             EXPECT_TRUE(QTest::qWaitForWindowExposed(&store));
             return tipText(store);
         }},
    };
    for (const cashiertest::DatabaseFault fault : {cashiertest::DatabaseFault::Away, cashiertest::DatabaseFault::MisSet}) {
        // The second text ends in a colon with room for details after it, so the check below looks
        // for the sentence inside the tip instead of comparing the whole.
        const QString said = fault == cashiertest::DatabaseFault::Away
                                 ? QStringLiteral("本地数据库没有响应，查询未完成，请稍后再试。")
                                 : QStringLiteral("本地数据库设置有误，查询未完成，请通知管理员：");
        for (const Site& site : sites) {
            SCOPED_TRACE(std::string(cashiertest::faultName(fault)) + ": " + site.name);
            // Declared inside the inner loop, so each window meets a fault of its own, for both
            // kinds of fault.
            cashiertest::CashierDatabaseFails fails(*m_cashier, fault, db().connectionString());
            const QString text = site.shown();
            EXPECT_TRUE(text.contains(said)) << text.toStdString();
            EXPECT_FALSE(text.contains(LoadText(255))) << text.toStdString();
            // The sale page lives in the shared window, which the next call would reuse. Closing
            // it makes the second fault start on a new page, without the tip of the first.
            CloseJXCMainDlg();
        }
    }
    // Checked after both faults: a failed query must not be taken for an empty table even once.
    EXPECT_EQ(syncs, 0);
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
    // 3 x 250 = 750 and 3 x 30 = 90, both well inside the range.
    const CSellRecord three = nomi::goods::page::SellLine(cola, 3);
    EXPECT_EQ(three.commodityCode, QStringLiteral("COLA"));
    EXPECT_EQ(three.barCode, QStringLiteral("6901COLA"));
    EXPECT_EQ(three.commodityName, QStringLiteral("可乐"));
    EXPECT_EQ(three.price, 250);
    EXPECT_EQ(three.quantity, 3);
    EXPECT_EQ(three.amount, 750);
    EXPECT_EQ(three.point, 90);

    // The negative price is there to reach the lower bound. -250 x 100000000 is -25000000000,
    // below INT32_MIN, and 2000000 x 100000000 is far above INT32_MAX. The products must therefore
    // be formed in a type wider than 32 bits and then held to the bounds; a wrapped result would
    // fail here.
    cola.price = -250;
    cola.point = 2000000;
    const CSellRecord many = nomi::goods::page::SellLine(cola, 100000000);
    EXPECT_EQ(many.amount, INT32_MIN);
    EXPECT_EQ(many.point, INT32_MAX);
}
