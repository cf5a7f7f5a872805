// The goods rules without a window: labels of the text container, money
// texts, the merge of sale lines, the fixed fields of the retail request,
// the goods ticket and the retail query's rows and sums.

#include "goods/goodslogic.h"
#include "core/util/money.h"

#include <gtest/gtest.h>

using namespace nomi::goods;

namespace {

CSellRecord line(const char* code, const char* bar, int quantity, int price, int point = 0)
{
    CSellRecord r;
    r.commodityCode = QString::fromUtf8(code);
    r.barCode = QString::fromUtf8(bar);
    r.commodityName = QStringLiteral("名") + r.barCode;
    r.quantity = quantity;
    r.price = price;
    r.amount = quantity * price;
    r.point = point;
    return r;
}

const QString kBuiltIn = QStringLiteral("销  售|在线购物|退  货|赠  送|积分兑换|入  库|查  询");

} // namespace

TEST(GoodsLabels, SevenLabelsOrTheBuiltInOnes)
{
    struct Case { QString text; QStringList expected; } cases[] = {
        {QStringLiteral("a|b|c|d|e|f"), kBuiltIn.split(QLatin1Char('|'))},
        {QStringLiteral("a|b|c|d|e|f|g|h"), kBuiltIn.split(QLatin1Char('|'))},
        {QStringLiteral("  a|b|c|d|e|f|g|  "), QStringLiteral("a|b|c|d|e|f|g").split(QLatin1Char('|'))},
        {QStringLiteral("A  1|b|c|d|e|f|g"), QStringLiteral("A  1|b|c|d|e|f|g").split(QLatin1Char('|'))},
        {QString(), kBuiltIn.split(QLatin1Char('|'))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLabels(c.text, 7, kBuiltIn), c.expected) << c.text.toStdString();
    EXPECT_EQ(SplitLabels(kBuiltIn, 7, kBuiltIn)[0], QStringLiteral("销  售"));
}

TEST(GoodsMoney, YuanFromCentsExactly)
{
    EXPECT_EQ(MoneyText(0), QStringLiteral("0.00"));
    EXPECT_EQ(MoneyText(5), QStringLiteral("0.05"));
    EXPECT_EQ(MoneyText(435), QStringLiteral("4.35"));
    EXPECT_EQ(MoneyText(-5), QStringLiteral("-0.05"));
    EXPECT_EQ(MoneyText(123456789), QStringLiteral("1234567.89"));
}

TEST(GoodsSaleLines, MergeByBarCodeIgnoringCase)
{
    struct Case {
        const char* name;
        std::vector<CSellRecord> adds;
        std::vector<std::pair<int, int>> expected; // quantity, amount
        int firstPoint;
    } cases[] = {
        {"same code twice", {line("C1", "COLA", 2, 250, 4), line("C1", "COLA", 3, 250, 9)}, {{5, 1250}}, 4},
        {"letter case differs", {line("C1", "cola", 1, 250), line("C1", "COLA", 1, 250)}, {{2, 500}}, 0},
        {"amount at the new price", {line("C1", "COLA", 1, 250), line("C1", "COLA", 1, 300)}, {{2, 600}}, 0},
        {"two goods", {line("C1", "COLA", 1, 250), line("C2", "CHIPS", 2, 500)}, {{1, 250}, {2, 1000}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CSellRecord> lines;
        for (const CSellRecord& add : c.adds)
            MergeSellRecord(lines, add);
        ASSERT_EQ(lines.size(), c.expected.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].quantity, c.expected[i].first);
            EXPECT_EQ(lines[i].amount, c.expected[i].second);
        }
        EXPECT_EQ(lines[0].point, c.firstPoint);
        EXPECT_EQ(lines[0].barCode, c.adds[0].barCode);
    }
}

TEST(GoodsSaleLines, AmountDueEmptyAtZeroAndSummedInCents)
{
    std::vector<CSellRecord> lines;
    EXPECT_EQ(AmountDueText(lines), QString());
    lines.push_back(line("F", "FREE", 2, 0));
    EXPECT_EQ(AmountDueText(lines), QString());
    lines.push_back(line("G", "GUM", 3, 145));
    EXPECT_EQ(SaleTotal(lines), 435);
    EXPECT_EQ(AmountDueText(lines), QStringLiteral("4.35"));
}

TEST(GoodsSaleLines, LinesBeyondTheFixedFieldsAreFound)
{
    struct Case { const char* name; CSellRecord line; bool fits; } cases[] = {
        {"ordinary", line("COLA", "COLA", 3, 250), true},
        {"line of 9999.99 yuan", line("X", "X", 1, 999999), true},
        {"line of 10000.00 yuan", line("X", "X", 2, 500000), false},
        {"quantity above 999999", line("X", "X", 1000000, 0), false},
        {"code of 16", line("ABCDEFGHIJKLMNOP", "B", 1, 1), true},
        {"code of 17", line("ABCDEFGHIJKLMNOPQ", "B", 1, 1), false},
        {"code of 9 wide characters", line("可乐可乐可乐可乐可", "B", 1, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CSellRecord> lines{line("OK", "OK", 1, 100), c.line};
        EXPECT_EQ(FirstOversizedLine(lines), c.fits ? -1 : 1);
    }
    CSellRecord points = line("P", "P", 1, 1);
    points.point = 1000000;
    EXPECT_EQ(FirstOversizedLine({points}), 0);
    // A merge past the field keeps the true sum and is caught.
    std::vector<CSellRecord> merged{line("X", "X", 600000, 1)};
    MergeSellRecord(merged, line("X", "X", 600000, 1));
    EXPECT_EQ(merged[0].quantity, 1200000);
    EXPECT_EQ(FirstOversizedLine(merged), 0);
}

TEST(GoodsTicket, LinesTaxAndTotalFromCents)
{
    const QString templ = QStringLiteral("[netbarname] [cardserialnumber]\n[tagBegin][productname]([productencode]) "
                                         "[count] x [afttaxrateprice] = [productmoney] bt [beftaxrateprice] "
                                         "r [taxrate] t [taxmoney]\n[tagEnd]total [allconsume]\n");
    const std::vector<CSellRecord> lines{line("C1", "COLA", 3, 145), line("C2", "CHIPS", 1, 500)};
    const QString text = BuildShoppingTicket(templ, lines, QStringLiteral("000600"), 12345);
    EXPECT_EQ(text, QStringLiteral("[netbarname] 12345\n"
                                   "名COLA(COLA) 3 x 1.45 = 4.35 bt 1.37 r 6.00% t 0.25\n"
                                   "名CHIPS(CHIPS) 1 x 5.00 = 5.00 bt 4.72 r 6.00% t 0.28\n"
                                   "total 9.35\n"));
    EXPECT_TRUE(BuildShoppingTicket(QStringLiteral("[allconsume]"), {line("G", "G", 3, 145)}, QString(), 1)
                == QStringLiteral("4.35"));
}

TEST(GoodsTicket, TemplateWithoutTagsGetsNoLines)
{
    const std::vector<CSellRecord> lines{line("C1", "COLA", 2, 250)};
    for (const char* t : {"head [productname] total [allconsume]", "[tagEnd] x [tagBegin] [allconsume]",
                          "[tagBegin] only [allconsume]"}) {
        SCOPED_TRACE(t);
        const QString text = BuildShoppingTicket(QString::fromUtf8(t), lines, QStringLiteral("000600"), 1);
        EXPECT_FALSE(text.contains(QStringLiteral("COLA")));
        EXPECT_TRUE(text.contains(QStringLiteral("5.00")));
    }
    EXPECT_EQ(TaxRateHundredths(QStringLiteral("000600")), 600);
    EXPECT_EQ(TaxRateHundredths(QStringLiteral("abc")), 0);
}

TEST(GoodsQuery, GroupsTypesAndSums)
{
    const auto row = [](const char* voucher, int retailType, int payType, const char* code, int quantity,
                        int amount, int point) {
        CRetailInfo r;
        r.voucher.voucherNo = QString::fromUtf8(voucher);
        r.voucher.retailType = retailType;
        r.voucher.payType = payType;
        r.voucher.voucherTime = QStringLiteral("2024-01-01 10:00:00");
        r.detail.commodityCode = QString::fromUtf8(code);
        r.detail.quantity = quantity;
        r.detail.price = quantity ? amount / quantity : 0;
        r.detail.amount = amount;
        r.detail.Point = point;
        r.commodity.commodityName = QString::fromUtf8(code);
        return r;
    };
    const QList<CRetailInfo> rows{row("V4", 3, 0, "COLA", 1, 0, 30), row("V3", 3, 0, "COLA", 1, 0, 0),
                                  row("V2", 2, 1, "CHIPS", 1, -500, 0), row("V1", 1, 2, "COLA", 2, 500, 0),
                                  row("V1", 1, 2, "CHIPS", 1, 500, 0)};
    const QStringList pay{QStringLiteral("全部"), QStringLiteral("现金购物"), QStringLiteral("账户购物")};
    const QStringList retail{QStringLiteral("全部"), QStringLiteral("销售"), QStringLiteral("退货"),
                             QStringLiteral("赠送")};
    const RetailQueryView view = BuildRetailQueryView(rows, pay, retail, QStringLiteral("积分兑换"));
    ASSERT_EQ(view.groups.size(), 4);
    EXPECT_EQ(view.groups[0].cells[0], QStringLiteral("V4(积分兑换)"));
    EXPECT_EQ(view.groups[0].items[0][6], QStringLiteral("积分兑换"));
    EXPECT_EQ(view.groups[0].items[0][7], QStringLiteral("30"));
    EXPECT_EQ(view.groups[1].cells[0], QStringLiteral("V3(赠送)"));
    EXPECT_EQ(view.groups[1].items[0][6], QStringLiteral("赠送"));
    EXPECT_EQ(view.groups[2].cells[0], QStringLiteral("V2(退货)"));
    EXPECT_EQ(view.groups[3].items.size(), 2);
    EXPECT_EQ(view.groups[3].items[0][6], QStringLiteral("账户购物"));
    EXPECT_EQ(view.groups[3].items[0][7], QString());
    EXPECT_EQ(view.rows, 5);
    EXPECT_EQ(view.sales, 1000);
    EXPECT_EQ(view.returns, -500);
    EXPECT_EQ(view.points, 30);
    const nomi::util::TextFormat format{229, QStringLiteral("%d|%.2f|%.2f|%.2f|%d"), QStringLiteral("%d|%.2f|%.2f|%.2f|%d")};
    EXPECT_EQ(RetailQuerySummary(view, format), QStringLiteral("5|10.00|-5.00|5.00|30"));
}
