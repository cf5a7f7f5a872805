// The store's rules without a window: typed prices, the stock-in rows and
// the lines they make, the fixed fields of the request, the duty's sold
// figures and the three stock-taking views.

#include "goods/store/storelogic.h"

#include <gtest/gtest.h>

using namespace nomi::goods;

namespace {

StoreInRow row(const char* code, qint64 price, qint64 quantity, int stock = 5)
{
    StoreInRow r;
    r.code = QString::fromUtf8(code);
    r.name = QStringLiteral("名") + r.code;
    r.price = price;
    r.quantity = quantity;
    r.amount = price * quantity;
    r.stock = stock;
    return r;
}

CCommodityInfo commodity(const char* code, const char* group, int price, int stock, const char* bar = nullptr)
{
    CCommodityInfo c;
    c.commodityCode = QString::fromUtf8(code);
    c.commodityName = QStringLiteral("品") + c.commodityCode;
    c.barCode = bar ? QString::fromUtf8(bar) : c.commodityCode;
    c.groupId = QString::fromUtf8(group);
    c.groupName = QStringLiteral("类") + c.groupId;
    c.price = price;
    c.remainQuantity = stock;
    return c;
}

CCommoditySoldInfo sold(const char* code, int payType, int retailType, int quantity, int amount, int point = 0)
{
    CCommoditySoldInfo s;
    s.commodityCode = QString::fromUtf8(code);
    s.payType = payType;
    s.retailType = retailType;
    if (retailType == 3) {
        s.presentQuantity = quantity;
        s.presentPoint = point;
    } else if (payType == 1 && retailType == 1) {
        s.cashSoldQuantity = quantity;
        s.cashSoldAmount = amount;
    } else if (payType == 1 && retailType == 2) {
        s.cashReturnQuantity = quantity;
        s.cashReturnAmount = amount;
    } else if (payType == 2 && retailType == 1) {
        s.accountSoldQuantity = quantity;
        s.accountSoldAmount = amount;
    } else {
        s.accountReturnQuantity = quantity;
        s.accountReturnAmount = amount;
    }
    return s;
}

} // namespace

TEST(StoreInPrice, TypedPriceInWholeCentsCutPastTwoDecimals)
{
    struct Case { const char* text; qint64 cents; } cases[] = {
        {"3.999", 399}, {"4.35", 435}, {"0.29", 29}, {"5", 500}, {"5.", 500}, {".5", 50}, {"12.3", 1230},
        {" 7.01 ", 701}, {"", 0}, {".", 0}, {"abc", 0}, {"-1.00", 0}, {"1.2.3", 0}, {"1e3", 0},
        {"1234567890", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParsePriceCents(QString::fromUtf8(c.text)), c.cents) << c.text;
}

TEST(StoreInUnits, MultipleZeroCountsAsOneAndBoxesAddBottles)
{
    EXPECT_EQ(PurchasePriceCents(4800, 24), 200);
    EXPECT_EQ(PurchasePriceCents(4800, 0), 4800);
    EXPECT_EQ(PurchasePriceCents(4800, -3), 4800);
    EXPECT_EQ(UnitMultipleOrOne(0), 1);
    EXPECT_EQ(StoreInTotalQuantity(24, 2, 5), 53);
    EXPECT_EQ(StoreInTotalQuantity(1, 7, 5), 7);
}

TEST(StoreInLines, MergedByCodeAndPriceInListOrderBookingWhatTheListShows)
{
    // The list holds the newest row first.
    const QList<StoreInRow> rows = {row("B2", 250, 3, 0), row("a1", 300, 4), row("C3", 100, 1), row("A1", 300, 6)};
    const std::vector<CStoreInRecord> lines = BuildStoreInLines(rows);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].commodityCode, QStringLiteral("B2"));
    EXPECT_EQ(lines[0].reserved, 0);
    EXPECT_EQ(lines[1].commodityCode, QStringLiteral("a1"));
    EXPECT_EQ(lines[1].quantity, 10);
    EXPECT_EQ(lines[1].price, 300);
    EXPECT_EQ(lines[1].amount, 3000);
    EXPECT_EQ(lines[2].commodityCode, QStringLiteral("C3"));
    EXPECT_TRUE(BuildStoreInLines({}).empty());
    EXPECT_EQ(FirstOversizedStoreInLine(lines), -1);
}

TEST(StoreInLines, TheBookedAmountIsTheListsSumWhateverThePrices)
{
    const auto booked = [](const std::vector<CStoreInRecord>& lines) {
        qint64 sum = 0;
        for (const CStoreInRecord& l : lines) {
            EXPECT_EQ(qint64(l.amount), qint64(l.quantity) * l.price) << l.commodityCode.toStdString();
            sum += l.amount;
        }
        return sum;
    };
    const QList<QList<StoreInRow>> lists = {
        {row("A1", 435, 4), row("A1", 300, 6)},                     // 17.40 + 18.00 = 35.40, not 43.50
        {row("a1", 300, 6), row("A1", 435, 4), row("B2", 250, 2)},
        {row("A1", 300, 1), row("B2", 1, 3), row("a1", 300, 2), row("A1", 301, 1)},
        {row("X", 999999, 1), row("X", 1, 999999)},
    };
    for (const QList<StoreInRow>& rows : lists)
        EXPECT_EQ(booked(BuildStoreInLines(rows)), StoreInListTotal(rows)) << rows.size();
    EXPECT_EQ(StoreInListTotal(lists[0]), 3540);
    EXPECT_EQ(BuildStoreInLines(lists[2]).size(), 3u);

    // The page asks before it lists a row: a code already listed at another
    // price (ignoring case) is named by its row; the same price is not.
    const QList<StoreInRow> listed = {row("B2", 250, 3), row("A1", 300, 6)};
    EXPECT_EQ(StoreInRowWithOtherPrice(listed, QStringLiteral("a1"), 435), 1);
    EXPECT_EQ(StoreInRowWithOtherPrice(listed, QStringLiteral("A1"), 300), -1);
    EXPECT_EQ(StoreInRowWithOtherPrice(listed, QStringLiteral("C3"), 435), -1);
    EXPECT_EQ(StoreInRowWithOtherPrice({}, QStringLiteral("A1"), 1), -1);
}

TEST(StoreInLines, OversizedRowsAndMergedLinesAreRefused)
{
    struct Case { StoreInRow row; bool fits; } cases[] = {
        {row("A", 999999, 1), true},
        {row("A", 1000, 999), true},
        {row("A", 1000, 1000), false},            // amount 1 000 000
        {row("A", 1, 1000000), false},            // quantity
        {row("A", 1000000, 0), false},            // price
        {row("1234567890123456", 1, 1), true},
        {row("12345678901234567", 1, 1), false},  // code over 16
    };
    for (const Case& c : cases)
        EXPECT_EQ(StoreInRowFits(c.row), c.fits) << c.row.code.toStdString() << " " << c.row.quantity;
    // Each row fits alone; their sum does not.
    const auto lines = BuildStoreInLines({row("A", 1, 600000), row("B", 1, 1), row("a", 1, 500000)});
    EXPECT_EQ(FirstOversizedStoreInLine(lines), 0);
}

// A sale line names its commodity by the commodity code, whatever the bar
// code: every record of the code counts (its case aside), none of another.
TEST(StoreSold, FiguresSummedOverEveryRecordOfTheCommodityCode)
{
    const QList<CCommoditySoldInfo> records = {
        sold("gum", 1, 1, 5, 1500), sold("GUM", 1, 2, -2, -600), sold("GUM", 2, 1, 3, 900),
        sold("GUM", 2, 2, -1, -300), sold("GUM", 1, 3, 2, 0, 40), sold("GUM", 2, 3, 1, 0, 20),
        sold("6905678GUM", 1, 1, 9, 9), // the bar code names no commodity of the sales
    };
    const SoldFigures f = SumSoldFigures(records, commodity("GUM", "G1", 145, 60, "6905678GUM"));
    EXPECT_EQ(f.cashQuantity, 3);
    EXPECT_EQ(f.cashAmount, 900);
    EXPECT_EQ(f.accountQuantity, 2);
    EXPECT_EQ(f.presentQuantity, 3);
    EXPECT_EQ(f.presentPoints, 60);
}

TEST(StoreViews, GroupsTotalsAndColumnsOfEachView)
{
    const QList<CCommodityInfo> goods = {
        commodity("C1", "G1", 300, 4), commodity("C2", "G1", 300, -9), commodity("C3", "G2", 300, 2),
        commodity("C4", "G2", 500, -1), commodity("C5", "G3", 500, -3),
    };
    struct Case {
        StoreView view;
        QStringList groupFirstCells;
        QStringList totals;
        int totalColumn;
    } cases[] = {
        // G1 sums to -5: empty, not carried into G2; the last group shows
        // its sum whatever it is.
        {StoreView::ByGroup, {QStringLiteral("类G1"), QStringLiteral("类G2"), QStringLiteral("类G3")},
         {QString(), QStringLiteral("1"), QStringLiteral("-3")}, 4},
        // By price a finished group shows any total but 0.
        {StoreView::ByPrice, {QStringLiteral("3.00"), QStringLiteral("5.00")},
         {QStringLiteral("-3"), QStringLiteral("-4")}, 4},
        {StoreView::ByGroupAndPrice,
         {QStringLiteral("类G1 3.00"), QStringLiteral("类G2 3.00"), QStringLiteral("类G2 5.00"),
          QStringLiteral("类G3 5.00")},
         {QString(), QStringLiteral("2"), QString(), QStringLiteral("-3")}, 3},
    };
    for (const Case& c : cases) {
        const QList<StoreViewGroup> groups = BuildStoreView(c.view, goods, {}, false);
        ASSERT_EQ(groups.size(), c.groupFirstCells.size()) << int(c.view);
        for (qsizetype i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].cells[0], c.groupFirstCells[i]) << int(c.view) << " " << i;
            EXPECT_EQ(groups[i].cells[c.totalColumn], c.totals[i]) << int(c.view) << " " << i;
        }
    }
    // A price view group that sums to 0 stays empty.
    const auto zero = BuildStoreView(StoreView::ByPrice, {commodity("A", "G", 100, 2), commodity("B", "G", 100, -2),
                                                          commodity("C", "G", 200, 1)}, {}, false);
    EXPECT_EQ(zero[0].cells[4], QString());
    EXPECT_TRUE(BuildStoreView(StoreView::ByGroup, {}, {}, true).isEmpty());
}

TEST(StoreViews, CommodityRowsOnAndOffDuty)
{
    const QList<CCommodityInfo> goods = {commodity("C1", "G1", 350, 12, "6900"), commodity("C2", "G1", 200, 3, "777"),
                                         commodity("C3", "G1", 200, 5, "888")};
    const QList<CCommoditySoldInfo> records = {
        sold("C1", 1, 1, 4, 1400), sold("C1", 1, 2, -1, -350), sold("C1", 2, 1, 2, 700),
        sold("C2", 1, 1, 1, 200), sold("C2", 2, 1, 1, 200),
        // C3: more returned in the duty than sold (an earlier duty's sale
        // taken back), in cash and on an account: a negative figure.
        sold("C3", 1, 2, -2, -400), sold("C3", 2, 2, -1, -200),
    };
    const auto byGroup = BuildStoreView(StoreView::ByGroup, goods, records, true);
    ASSERT_EQ(byGroup.size(), 1);
    EXPECT_EQ(byGroup[0].items[0], (QStringList{QString(), QStringLiteral("品C1"), QStringLiteral("6900"),
                                                 QStringLiteral("3.50"), QStringLiteral("12"), QStringLiteral("3"),
                                                 QStringLiteral("10.50"), QStringLiteral("2"), QString(), QString()}));
    EXPECT_EQ(byGroup[0].items[1].mid(5),
              (QStringList{QStringLiteral("1"), QStringLiteral("2.00"), QStringLiteral("1"), QString(), QString()}));
    EXPECT_EQ(byGroup[0].items[2].mid(5),
              (QStringList{QStringLiteral("-2"), QStringLiteral("-4.00"), QStringLiteral("-1"), QString(), QString()}));
    const auto byPriceOff = BuildStoreView(StoreView::ByPrice, goods, records, false);
    EXPECT_EQ(byPriceOff[0].items[0], (QStringList{QString(), QStringLiteral("品C1"), QStringLiteral("6900"),
                                                    QStringLiteral("类G1"), QStringLiteral("12")}));
    const auto both = BuildStoreView(StoreView::ByGroupAndPrice, goods, records, true);
    EXPECT_EQ(both[0].items[0].size(), 9);
    EXPECT_EQ(both[0].items[0][4], QStringLiteral("3"));
    const auto bothOff = BuildStoreView(StoreView::ByGroupAndPrice, goods, records, false);
    EXPECT_EQ(bothOff[0].items[0].size(), 4);
}

TEST(StoreViews, HeadersWidthsAndViewNames)
{
    struct Case { StoreView view; bool onDuty; int columns; int firstWidth; int lastWidth; } cases[] = {
        {StoreView::ByGroup, true, 10, 60, 60}, {StoreView::ByGroup, false, 5, 70, 90},
        {StoreView::ByPrice, true, 10, 60, 60}, {StoreView::ByPrice, false, 5, 70, 90},
        {StoreView::ByGroupAndPrice, true, 9, 120, 60}, {StoreView::ByGroupAndPrice, false, 4, 120, 90},
    };
    for (const Case& c : cases) {
        const StoreViewColumns cols = StoreViewColumnsFor(c.view, c.onDuty, QString(), QString());
        EXPECT_EQ(cols.headers.size(), c.columns);
        EXPECT_EQ(cols.widths.size(), c.columns);
        EXPECT_EQ(cols.widths.first(), c.firstWidth);
        EXPECT_EQ(cols.widths.last(), c.lastWidth);
    }
    EXPECT_EQ(StoreViewColumnsFor(StoreView::ByPrice, false, QString(), QString()).headers.last(),
              QStringLiteral("库存"));
    // Each header stands over what its column holds: the group view has the
    // group first and the price fourth, the price view the other way round.
    const QString texts = QStringLiteral("P|N|C|G|S|a|b|c|d|e");
    EXPECT_EQ(StoreViewColumnsFor(StoreView::ByGroup, false, QString(), texts).headers,
              QStringLiteral("G|N|C|P|S").split(QLatin1Char('|')));
    EXPECT_EQ(StoreViewColumnsFor(StoreView::ByPrice, false, QString(), texts).headers,
              QStringLiteral("P|N|C|G|S").split(QLatin1Char('|')));
    EXPECT_EQ(StoreViewColumnsFor(StoreView::ByGroup, true, QString(), texts).headers,
              QStringLiteral("G|N|C|P|S|a|b|c|d|e").split(QLatin1Char('|')));
    EXPECT_EQ(StoreViewNames(QStringLiteral("商品种类分类;商品价格分类;商品种类和价格分类;")).size(), 3);
    EXPECT_TRUE(StoreViewNames(QString()).isEmpty());
}

TEST(StoreViews, ColumnsFitTheGridWithoutCuttingACell)
{
    struct Case {
        const char* what;
        QList<int> content;
        QList<int> templates;
        int available;
        QList<int> widths;
    } cases[] = {
        {"exact", {10, 20}, {30, 20}, 50, {30, 20}},
        {"room shared by width, rounding to the last", {10, 10, 10}, {20, 40, 40}, 110, {22, 44, 44}},
        {"a narrow template yields to its contents", {70, 10}, {60, 40}, 110, {70, 40}},
        {"template surplus given back in proportion", {60, 40, 40}, {60, 180, 60}, 200, {60, 93, 47}},
        {"rounding taken from the last columns with surplus", {10, 10, 10}, {20, 20, 20}, 40, {14, 14, 12}},
        {"contents wider than the list: it scrolls", {100, 100}, {120, 120}, 150, {100, 100}},
        {"no columns", {}, {}, 100, {}},
    };
    for (const Case& c : cases) {
        const QList<int> widths = FitStoreColumns(c.content, c.templates, c.available);
        EXPECT_EQ(widths, c.widths) << c.what;
        for (qsizetype i = 0; i < widths.size(); ++i)
            EXPECT_GE(widths.at(i), c.content.at(i)) << c.what << " column " << i;
    }
}
