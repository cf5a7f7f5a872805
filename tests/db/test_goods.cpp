// Goods tables on the private server: the catalogue readers and their
// filter, sales and the stock (also two desks selling at once), what the
// cashier on duty sold and the retail report.

#include <QSet>

#include <thread>

#include "tablefixture.h"

using dbtest::TableTest;

namespace {

// Runs CNomiDAL's goods, sale and report calls against a real database and checks what they return
// and what they leave in the tables. SetUp gives each test the same five goods with prices and
// stock. The tests then write sales through voucher() and line(), a voucher before its lines, and
// look at the result either through the reader under test or with plain SQL through row() and
// stock(), so that a write is not judged by the code that made it. The expected figures all follow
// from the seeded rows, so a change there moves them.
class GoodsTest : public TableTest {
protected:
    // googletest calls this once, before the first test, so the tests share one database and the
    // seeding has to happen per test, in SetUp.
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_goods")); }
    static void TearDownTestSuite() { closeDatabase(); }
    // The five tables that SetUp fills and the two that sales write to. Tests compare whole-table
    // counts, such as four rows in retaildetail, so no row of an earlier test may be left in them.
    QStringList tables() const override
    {
        return {QStringLiteral("commodity"),     QStringLiteral("commoditygroup"), QStringLiteral("commodityunit"),
                QStringLiteral("retailprice"),   QStringLiteral("storetotal"),     QStringLiteral("retailvoucher"),
                QStringLiteral("retaildetail")};
    }
    void SetUp() override
    {
        TableTest::SetUp();
        // A fatal assertion or a skip in the base SetUp only leaves that function, not this one.
        // Without this check the inserts below would run after a failed or skipped preparation.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Store 1 is this desk's. C001 and C004 share group and price; C002
        // has stock only in store 2; C003 has a points price; C005 has no
        // stock row at all and a bar code with wildcard characters.
        for (const char* sql : {
                 "insert into commoditygroup values ('G1', '饮料', ''), ('G2', '零食', '')",
                 "insert into commodityunit values ('01', '瓶'), ('02', '包')",
                 "insert into commodity (commodityCode, commodityName, groupId, barCode, retailUnit, unitMultiple, "
                 "contractPrice, unitCost) values "
                 "('C001', '可乐', 'G1', '6900123', '01', 24, 4800, 150), "
                 "('C002', '雪碧', 'G1', '1239', '01', 24, 4800, 150), "
                 "('C003', '薯片', 'G2', '7700123', '02', 10, 3000, 280), "
                 "('C004', '橙汁', 'G1', '6900456', '01', 12, 3600, 200), "
                 "('C005', '饼干', 'G2', '88%_1', '02', 10, 2000, 150)",
                 "insert into retailprice values ('C001', 300, 0), ('C002', 300, 0), ('C003', 500, 50), "
                 "('C004', 300, 0), ('C005', 400, 0)",
                 "insert into storetotal (storeId, commodityCode, remainQuantity) values "
                 "(1, 'C001', 10), (2, 'C002', 5), (1, 'C003', 8), (1, 'C004', 6)",
             })
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    }

    // Keeps the order of the rows and any duplicates, so a row that comes twice shows up when the
    // lists are compared.
    static QStringList codes(const QList<CCommodityInfo>& items)
    {
        QStringList out;
        for (const CCommodityInfo& c : items)
            out << c.commodityCode;
        return out;
    }
    // Reads store 1 only and returns the number as text. Stock held in another store, such as
    // C002's, needs a query of its own.
    QString stock(const char* code)
    {
        return row(QStringLiteral("select remainQuantity from storetotal where storeId = 1 and commodityCode = '%1'")
                       .arg(QLatin1String(code)));
    }
    // ASSERT_TRUE leaves only this helper: when the voucher is refused, the test is marked as
    // failed but carries on with its next statement. The same holds for line().
    void voucher(const QString& no, int retailType, int payType, const QString& user, const QString& time,
                 int store = 1)
    {
        CRetailVoucherInfo v;
        v.voucherNo = no;
        v.netBarId = 4101;
        v.storeId = store;
        v.payType = payType;
        v.retailType = retailType;
        v.userId = user;
        v.voucherTime = time;
        v.cashRegisterID = 3;
        ASSERT_TRUE(m_dal->AddRetailVoucher(v));
    }
    // The sign of the quantity decides which way the stock goes: a positive line takes from it, a
    // negative one gives back.
    void line(const QString& voucherNo, const QString& code, int quantity, int amount, int point = 0)
    {
        CRetailDetailInfo d;
        d.voucherNo = voucherNo;
        d.commodityCode = code;
        d.quantity = quantity;
        // The unit price follows from the amount: 900 / 3 = 300, and for a returned line -300 / -1
        // = 300 as well. A quantity of 0 gets price 0 instead of a division by zero.
        d.price = quantity ? amount / quantity : 0;
        d.amount = amount;
        d.Point = point;
        ASSERT_TRUE(m_dal->AddRetailDetail(d));
    }
};

using Reader = bool (CNomiDAL::*)(QList<CCommodityInfo>&, const CCommodityFilter&);

// Contents and order are checked separately. The order check compares neighbouring rows and allows
// ties, and the contents check ignores order, because C001 and C004 have the same group and price
// and may come either way round.
TEST_F(GoodsTest, CatalogueReadersWithTheirFilters)
{
    struct Case {
        const char* name;
        // The four catalogue readers share one signature, so a member pointer lets a single table
        // of cases drive them all.
        Reader reader;
        CCommodityFilter filter;
        QStringList expected;
    };
    const auto list = [](std::initializer_list<const char*> c) {
        QStringList out;
        for (const char* s : c)
            out << QLatin1String(s);
        return out;
    };
    // The store readers leave out C002, whose stock is in store 2, and C005, which has no stock
    // row. The bar code filter looks at the end only: 123 finds 6900123 and 7700123 but not 1239.
    // A lone % would match every good if it worked as a wildcard; taken literally it finds none,
    // as no bar code ends with it.
    const Case cases[] = {
        {"all goods, also without stock row", &CNomiDAL::GetCommodity, {}, list({"C001", "C002", "C004", "C003", "C005"})},
        {"store goods only", &CNomiDAL::GetStoreCommodity, {}, list({"C001", "C004", "C003"})},
        {"by price", &CNomiDAL::GetPriceCommodity, {}, list({"C001", "C004", "C003"})},
        {"same group and price stay two rows", &CNomiDAL::GetSortPriceCommodity, {}, list({"C001", "C004", "C003"})},
        {"bar code ends with 123", &CNomiDAL::GetCommodity, {QStringLiteral("123"), 0}, list({"C001", "C003"})},
        {"wildcards match only themselves", &CNomiDAL::GetCommodity, {QStringLiteral("%_1"), 0}, list({"C005"})},
        {"a lone % matches nothing", &CNomiDAL::GetCommodity, {QStringLiteral("%"), 0}, {}},
        {"points only", &CNomiDAL::GetStoreCommodity, {{}, 1}, list({"C003"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a blank entry, so a reader that appends without clearing the list first is
        // caught by the extra empty code.
        QList<CCommodityInfo> items{CCommodityInfo{}};
        // The readers return true only when there are rows: the case that matches nothing expects
        // false as well as an empty list.
        EXPECT_EQ((m_dal.get()->*c.reader)(items, c.filter), !c.expected.isEmpty());
        // The rows come in the reader's order: by price, by group id, or
        // (sorted list) by group name and then price.
        for (qsizetype i = 1; i < items.size(); ++i) {
            const CCommodityInfo& a = items[i - 1];
            const CCommodityInfo& b = items[i];
            // The reader decides which rule applies. In the sorted list prices are compared only
            // within one group name, so a price may fall where a new group starts; which group
            // comes first is not checked.
            if (c.reader == &CNomiDAL::GetPriceCommodity)
                EXPECT_LE(a.price, b.price);
            else if (c.reader == &CNomiDAL::GetSortPriceCommodity)
                EXPECT_TRUE(a.groupName != b.groupName || a.price <= b.price);
            else
                EXPECT_LE(a.groupId, b.groupId);
        }
        QStringList got = codes(items);
        // Both sides are sorted before the comparison, which leaves a missing, extra or doubled
        // code as the only possible difference.
        got.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(got, expected);
    }
}

TEST_F(GoodsTest, CatalogueRowsCarryPriceStockGroupAndPoints)
{
    QList<CCommodityInfo> items;
    ASSERT_TRUE(m_dal->GetCommodity(items, {}));
    // Returns a copy of the row. The code must be in items, as the iterator is dereferenced
    // without a look at end(); the unfiltered GetCommodity lists all five goods, so C002 and C003
    // are found.
    const auto find = [&](const char* code) {
        return *std::find_if(items.begin(), items.end(),
                             [&](const CCommodityInfo& i) { return i.commodityCode == QLatin1String(code); });
    };
    // C003 suits this check because its numbers all differ (10, 3000, 280, 500, 50 and 8), so two
    // columns read into each other's fields would show.
    const CCommodityInfo chips = find("C003");
    EXPECT_EQ(chips.commodityName, QStringLiteral("薯片"));
    EXPECT_EQ(chips.groupName, QStringLiteral("零食"));
    EXPECT_EQ(chips.barCode, QStringLiteral("7700123"));
    EXPECT_EQ(chips.retailUnit, QStringLiteral("02"));
    EXPECT_EQ(chips.unitMultiple, 10);
    EXPECT_EQ(chips.contractPrice, 3000);
    EXPECT_EQ(chips.unitCost, 280);
    EXPECT_EQ(chips.price, 500);
    EXPECT_EQ(chips.point, 50);
    EXPECT_EQ(chips.remainQuantity, 8);
    // Stock only in another store: listed with stock 0.
    EXPECT_EQ(find("C002").remainQuantity, 0);

}

TEST_F(GoodsTest, GetCommodityLogsItsSteps)
{
    // The capture has to exist before the call whose lines it collects.
    dbtest::LogCapture log;
    QList<CCommodityInfo> items;
    ASSERT_TRUE(m_dal->GetCommodity(items, {}));
    const QStringList lines = log.lines();
    // Fatal, because lines[0] below needs at least one entry. The count also pins that nothing
    // else is logged during the call.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("16|GetCommodity:select distinct commodity.*")));
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("0|执行SQL  Step1"), QStringLiteral("0|执行SQL  Step2"),
                                         QStringLiteral("0|执行SQL  Step3"), QStringLiteral("0|执行SQL成功")}));
}

TEST_F(GoodsTest, UnitNames)
{
    QString name = QStringLiteral("unchanged");
    EXPECT_TRUE(m_dal->GetCommodityUint(QStringLiteral("02"), name));
    EXPECT_EQ(name, QStringLiteral("包"));
    // Set back to the marker, since the successful call has overwritten it. An unknown unit must
    // return false and leave the caller's text alone.
    name = QStringLiteral("unchanged");
    EXPECT_FALSE(m_dal->GetCommodityUint(QStringLiteral("09"), name));
    EXPECT_EQ(name, QStringLiteral("unchanged"));
}

TEST_F(GoodsTest, SaleLinesLowerTheStoresStock)
{
    voucher(QStringLiteral("V1"), 1, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 09:00:00"));
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', voucherNo, netBarId, storeId, payType, retailType, userId, "
                                 "voucherTime, cashRegisterID) from retailvoucher")),
              QStringLiteral("V1|4101|1|1|1|alice|2024-05-01 09:00:00|3"));

    // 10 in stock less 3 sold leaves 7.
    line(QStringLiteral("V1"), QStringLiteral("C001"), 3, 900);
    EXPECT_EQ(stock("C001"), QStringLiteral("7"));
    // Another store's stock is not touched; no stock row: the line is still stored.
    line(QStringLiteral("V1"), QStringLiteral("C002"), 1, 300);
    // C005 has no row in storetotal, so there is nothing to lower. The line must neither fail nor
    // create a stock row.
    line(QStringLiteral("V1"), QStringLiteral("C005"), 2, 800);
    EXPECT_EQ(row(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'C002'")),
              QStringLiteral("5"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from storetotal where commodityCode = 'C005'")),
              QStringLiteral("0"));
    // A returned line (negative quantity) raises the stock.
    line(QStringLiteral("V1"), QStringLiteral("C001"), -1, -300);
    // 7 - (-1) = 8: the returned piece is back in stock.
    EXPECT_EQ(stock("C001"), QStringLiteral("8"));
    // The lines stored are 3 of C001, 1 of C002, 2 of C005 and the return of -1, including the two
    // that changed no stock in store 1.
    EXPECT_EQ(row(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("4"));

    // Sets the quantity rather than adding to it: 8 becomes 42, not 50.
    EXPECT_TRUE(m_dal->UpdateStoreQuantity(QStringLiteral("C001"), 42));
    EXPECT_EQ(stock("C001"), QStringLiteral("42"));
    // Without a stock row the call still returns true and adds none, so true does not prove that a
    // quantity was stored.
    EXPECT_TRUE(m_dal->UpdateStoreQuantity(QStringLiteral("C005"), 9));
    EXPECT_EQ(row(QStringLiteral("select count(*) from storetotal where commodityCode = 'C005'")),
              QStringLiteral("0"));
}

// Covers AddRetailOnce from three sides: a failure half-way leaves nothing behind, a repeat of the
// same sale changes nothing, and a voucher number that belongs to a different sale is refused.
TEST_F(GoodsTest, AWholeSaleLandsOnceOrNotAtAll)
{
    CRetailVoucherInfo v;
    v.voucherNo = QStringLiteral("V9");
    v.netBarId = 4101;
    v.storeId = 1;
    v.payType = 1;
    v.retailType = 1;
    v.userId = QStringLiteral("alice");
    v.voucherTime = QStringLiteral("2024-05-01 09:00:00");
    QList<CRetailDetailInfo> details;
    // Two lines of 3 and 2 pieces at 300 each, so amounts of 900 and 600. The totals checked
    // further down come from these.
    for (const auto& [code, quantity] : {std::pair{"C001", 3}, std::pair{"C003", 2}}) {
        CRetailDetailInfo d;
        d.voucherNo = v.voucherNo;
        d.commodityCode = QLatin1String(code);
        d.quantity = quantity;
        d.price = 300;
        d.amount = 300 * quantity;
        details << d;
    }

    // The lines are refused after the voucher was taken: no voucher, no
    // line, no stock taken.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger detail_refused before insert on retaildetail for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    EXPECT_FALSE(m_dal->AddRetailOnce(v, details));
    // The trigger has to go before the writes below, or they would be refused too. LastError is
    // read after the drop and must still hold the trigger's message.
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger detail_refused")), QString());
    EXPECT_TRUE(CNomiDAL::LastError().contains(QStringLiteral("disk quota exceeded")));
    EXPECT_EQ(row(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("0"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from retaildetail")), QStringLiteral("0"));
    EXPECT_EQ(stock("C001"), QStringLiteral("10"));

    // Written twice (a pending sale whose first write landed): once.
    ASSERT_TRUE(m_dal->AddRetailOnce(v, details));
    ASSERT_TRUE(m_dal->AddRetailOnce(v, details));
    // Two lines, 3 + 2 = 5 pieces, 900 + 600 = 1500. Had the second call written again, this would
    // read 4|10|3000 and the stock of C001 would be 4 instead of 7.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(quantity), sum(amount)) from retaildetail")),
              QStringLiteral("2|5|1500"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from retailvoucher")), QStringLiteral("1"));
    EXPECT_EQ(stock("C001"), QStringLiteral("7"));
    EXPECT_EQ(stock("C003"), QStringLiteral("6"));
    EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::TransientFailure); // the trigger's refusal, as it was

    // The voucher number is the once-only key only together with the sale's
    // refNo, kind and cash register: an empty number, or a number another
    // voucher holds (another desk's too), is refused for good and writes
    // nothing.
    struct Case {
        const char* name;
        QString voucherNo;
        int refNo, retailType, cashRegister;
        bool stored;
    };
    // The first write left refNo and cashRegisterID at their defaults. The last case passes 0 for
    // both and must be recognised as that same sale.
    v.refNo = 0;
    // Each refused case differs from the stored sale in one value only: the number, the refNo (5),
    // the kind (2) or the cash register (2). That shows each of them counts on its own.
    for (const Case& c : {Case{"no number", QString(), 0, 1, 0, false},
                          Case{"the number of another sale", QStringLiteral("V9"), 5, 1, 0, false},
                          Case{"the number of a return", QStringLiteral("V9"), 0, 2, 0, false},
                          Case{"the number of another desk's sale", QStringLiteral("V9"), 0, 1, 2, false},
                          Case{"this sale again", QStringLiteral("V9"), 0, 1, 0, true}}) {
        SCOPED_TRACE(c.name);
        CRetailVoucherInfo again = v;
        again.voucherNo = c.voucherNo;
        again.refNo = c.refNo;
        again.retailType = c.retailType;
        again.cashRegisterID = c.cashRegister;
        // A successful AddRetailOnce does not reset an earlier failure, as the check of
        // LastFailure above shows. Without this, the last case would find the PermanentFailure of
        // the case before it where it expects NoFailure.
        CNomiDAL::ClearLastError();
        // For the repeated sale true means that it is stored, not that it was written now: the two
        // lines, five pieces and stock of 7 below are the same for refused and accepted cases.
        EXPECT_EQ(m_dal->AddRetailOnce(again, details), c.stored);
        EXPECT_EQ(CNomiDAL::LastFailure(), c.stored ? CNomiDAL::NoFailure : CNomiDAL::PermanentFailure)
            << CNomiDAL::LastError().toStdString();
        EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(quantity)) from retaildetail")),
                  QStringLiteral("2|5"));
        EXPECT_EQ(stock("C001"), QStringLiteral("7"));
    }
}

TEST_F(GoodsTest, TwoDesksSellingAtOnceLoseNoSale)
{
    constexpr int kSales = 100;
    // Raised from 10 so that the 200 single-piece sales fit. There is no store in the condition,
    // but C001 has a row in store 1 only.
    ASSERT_EQ(db().exec(QStringLiteral("update storetotal set remainQuantity = 1000 where commodityCode = 'C001'")),
              QString());
    voucher(QStringLiteral("V1"), 1, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 09:00:00"));
    // The second desk is a CNomiDAL of its own on the same database, so the two threads meet in
    // the server's tables and not in one shared object.
    CNomiDAL other(db().connectionString());
    auto sell = [](CNomiDAL* dal, int* stored) {
        CRetailDetailInfo d;
        d.voucherNo = QStringLiteral("V1");
        d.commodityCode = QStringLiteral("C001");
        d.quantity = 1;
        for (int i = 0; i < kSales; ++i)
            *stored += dal->AddRetailDetail(d) ? 1 : 0;
    };
    // One counter per thread, so neither needs a lock. They are read only after both joins, which
    // also keep the objects the threads point to alive long enough.
    int stored[2] = {0, 0};
    std::thread first(sell, m_dal.get(), &stored[0]);
    std::thread second(sell, &other, &stored[1]);
    first.join();
    second.join();
    // Both checks are needed. This one shows that no call was refused; the next that no decrease
    // was lost. If both desks read 1000 and each wrote back 999, the stock would end above the
    // expected 800.
    EXPECT_EQ(stored[0] + stored[1], 2 * kSales);
    EXPECT_EQ(stock("C001"), QString::number(1000 - 2 * kSales));
}

// Sales are summed per commodity, retail type and pay type, and each combination fills only its
// own columns of the row.
TEST_F(GoodsTest, SoldGoodsOfTheCashierOnDutyPerRetailTypeAndPayType)
{
    QList<CCommoditySoldInfo> sold{CCommoditySoldInfo{}};
    // No sales counts as success here, with an emptied list, whereas the catalogue and report
    // readers return false when there are no rows.
    EXPECT_TRUE(m_dal->GetCommoditySoldInfo(sold));
    EXPECT_TRUE(sold.isEmpty());

    const QString inDuty = QStringLiteral("2024-05-01 09:00:00");
    voucher(QStringLiteral("V1"), 1, 1, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V1"), QStringLiteral("C001"), 2, 600);
    voucher(QStringLiteral("V2"), 1, 1, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V2"), QStringLiteral("C001"), 1, 300);
    // Retail type 2 is a return although quantity and amount are positive: the type selects the
    // return columns, not the sign.
    voucher(QStringLiteral("V3"), 2, 1, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V3"), QStringLiteral("C001"), 1, 300);
    // Carries an amount of 1200 on purpose of the comparison below, where retail type 3 must show
    // only the 4 pieces and 200 points.
    voucher(QStringLiteral("V4"), 3, 1, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V4"), QStringLiteral("C001"), 4, 1200, 200);
    // Pay type 2 moves the figures from the cash columns to the account columns, for this sale and
    // for the return in V6.
    voucher(QStringLiteral("V5"), 1, 2, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V5"), QStringLiteral("C003"), 1, 500);
    voucher(QStringLiteral("V6"), 2, 2, QStringLiteral("alice"), inDuty);
    line(QStringLiteral("V6"), QStringLiteral("C003"), 1, 500);
    // Not counted: another cashier, before the duty, another store.
    voucher(QStringLiteral("V7"), 1, 1, QStringLiteral("bob"), inDuty);
    // Nine pieces stand out: if one of these three vouchers were counted, the 3 pieces of C001
    // expected below would become 12.
    line(QStringLiteral("V7"), QStringLiteral("C001"), 9, 2700);
    voucher(QStringLiteral("V8"), 1, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 07:59:59"));
    line(QStringLiteral("V8"), QStringLiteral("C001"), 9, 2700);
    voucher(QStringLiteral("V9"), 1, 1, QStringLiteral("alice"), inDuty, 2);
    line(QStringLiteral("V9"), QStringLiteral("C001"), 9, 2700);

    ASSERT_TRUE(m_dal->GetCommoditySoldInfo(sold));
    QStringList got;
    for (const CCommoditySoldInfo& s : sold) {
        // Each arg() fills the lowest-numbered marker still left, so the calls must stay in the
        // order of the numbers.
        got << QStringLiteral("%1 rt%2 pt%3: %4 %5 %6 %7 %8 %9 %10 %11 %12 %13")
                   .arg(s.commodityCode)
                   .arg(s.retailType)
                   .arg(s.payType)
                   .arg(s.cashSoldQuantity)
                   .arg(s.cashSoldAmount)
                   .arg(s.cashReturnQuantity)
                   .arg(s.cashReturnAmount)
                   .arg(s.accountSoldQuantity)
                   .arg(s.accountSoldAmount)
                   .arg(s.accountReturnQuantity)
                   .arg(s.accountReturnAmount)
                   .arg(s.presentQuantity)
                   .arg(s.presentPoint);
    }
    // The order of the rows is not part of this check.
    got.sort();
    // V1 and V2 fall into one row: 2 + 1 = 3 pieces and 600 + 300 = 900. The other vouchers each
    // differ in type, pay type or commodity and keep rows of their own.
    EXPECT_EQ(got, (QStringList{
                       QStringLiteral("C001 rt1 pt1: 3 900 0 0 0 0 0 0 0 0"),
                       QStringLiteral("C001 rt2 pt1: 0 0 1 300 0 0 0 0 0 0"),
                       // points exchange: quantity and points only, no amount
                       QStringLiteral("C001 rt3 pt1: 0 0 0 0 0 0 0 0 4 200"),
                       QStringLiteral("C003 rt1 pt2: 0 0 0 0 1 500 0 0 0 0"),
                       QStringLiteral("C003 rt2 pt2: 0 0 0 0 0 0 1 500 0 0"),
                   }));
}

TEST_F(GoodsTest, RetailReportWithItsFilters)
{
    voucher(QStringLiteral("V1"), 1, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 09:00:00"));
    line(QStringLiteral("V1"), QStringLiteral("C001"), 2, 600);
    voucher(QStringLiteral("V2"), 1, 2, QStringLiteral("bob"), QStringLiteral("2024-05-01 10:00:00"));
    line(QStringLiteral("V2"), QStringLiteral("C003"), 1, 500);
    voucher(QStringLiteral("V3"), 3, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 11:00:00"), 2);
    line(QStringLiteral("V3"), QStringLiteral("C003"), 1, 0, 50);
    voucher(QStringLiteral("V4"), 2, 1, QStringLiteral("alice"), QStringLiteral("2024-05-01 12:00:00"));
    line(QStringLiteral("V4"), QStringLiteral("C005"), 1, 400);
    voucher(QStringLiteral("V5"), 1, 1, QStringLiteral("alice"), QStringLiteral("2024-05-02 09:00:00"));
    line(QStringLiteral("V5"), QStringLiteral("C001"), 1, 300);

    CRetailQueryFilter all;
    // The period starts exactly at V1's time and ends exactly at V4's, so both bounds are tested;
    // V5, a day later, must stay out.
    all.startTime = QStringLiteral("2024-05-01 09:00:00");
    all.endTime = QStringLiteral("2024-05-01 12:00:00");
    struct Case {
        const char* name;
        std::function<void(CRetailQueryFilter&)> set;
        QStringList vouchers;
    };
    // The voucher order matters here, as the result is not sorted before the comparison. V3 stands
    // ahead of V4 although V4 is an hour later, so the rows do not come by time alone. The code
    // filter 03 finds C003, while _03 finds nothing: as a wildcard the underscore would have
    // matched C003 too.
    const Case cases[] = {
        {"whole period, both ends included", [](auto&) {},
         {QStringLiteral("V3"), QStringLiteral("V4"), QStringLiteral("V2"), QStringLiteral("V1")}},
        {"store", [](auto& f) { f.storeId = 2; }, {QStringLiteral("V3")}},
        {"pay type", [](auto& f) { f.payType = 2; }, {QStringLiteral("V2")}},
        {"retail type", [](auto& f) { f.retailType = 1; }, {QStringLiteral("V2"), QStringLiteral("V1")}},
        {"cashier", [](auto& f) { f.userId = QStringLiteral("bob"); }, {QStringLiteral("V2")}},
        {"commodity code ends with", [](auto& f) { f.commodityCode = QStringLiteral("03"); },
         {QStringLiteral("V3"), QStringLiteral("V2")}},
        {"wildcard in the code", [](auto& f) { f.commodityCode = QStringLiteral("_03"); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case, so one case's setting does not narrow the next. Fields left at
        // their defaults do not restrict the report, as the first case shows.
        CRetailQueryFilter filter = all;
        c.set(filter);
        QList<CRetailInfo> items{CRetailInfo{}};
        EXPECT_EQ(m_dal->GetRetailInfo(items, filter), !c.vouchers.isEmpty());
        QStringList got;
        for (const CRetailInfo& r : items)
            got << r.voucher.voucherNo;
        EXPECT_EQ(got, c.vouchers);
    }

    QList<CRetailInfo> items;
    CRetailQueryFilter bob = all;
    bob.userId = QStringLiteral("bob");
    // Fatal, because first() below needs a row. Of the vouchers in the period only V2 is bob's.
    ASSERT_TRUE(m_dal->GetRetailInfo(items, bob));
    // One report row joins three parts: the voucher, its line, and the goods data that give the
    // name and group for the line's code. The reference points into items, which must not change
    // while it is used.
    const CRetailInfo& r = items.first();
    EXPECT_EQ(r.voucher.voucherTime, QStringLiteral("2024-05-01 10:00:00"));
    EXPECT_EQ(r.voucher.payType, 2);
    EXPECT_EQ(r.voucher.storeId, 1);
    EXPECT_EQ(r.detail.voucherNo, QStringLiteral("V2"));
    EXPECT_EQ(r.detail.commodityCode, QStringLiteral("C003"));
    EXPECT_EQ(r.detail.amount, 500);
    EXPECT_EQ(r.commodity.commodityName, QStringLiteral("薯片"));
    EXPECT_EQ(r.commodity.groupId, QStringLiteral("G2"));
}

TEST_F(GoodsTest, WithoutADatabaseReadersFailEmpty)
{
    CNomiDAL down(QStringLiteral("DSN=NO_SUCH_SOURCE_H11;"));
    // Each list starts with one entry, so finding it empty proves that the reader clears it even
    // when it fails.
    QList<CCommodityInfo> items{CCommodityInfo{}};
    QList<CRetailInfo> report{CRetailInfo{}};
    QList<CCommoditySoldInfo> sold{CCommoditySoldInfo{}};
    EXPECT_FALSE(down.GetCommodity(items, {}));
    EXPECT_TRUE(items.isEmpty());
    EXPECT_FALSE(down.GetRetailInfo(report, {}));
    EXPECT_TRUE(report.isEmpty());
    // False here but true for a cashier without sales: for this reader the return value tells a
    // failed query from an empty result.
    EXPECT_FALSE(down.GetCommoditySoldInfo(sold));
    EXPECT_TRUE(sold.isEmpty());
    EXPECT_FALSE(down.AddRetailDetail(CRetailDetailInfo{}));
    // The count has no separate sign of failure: without a database it is 0, the same as when
    // nothing is in use.
    EXPECT_EQ(down.GetInUseCount(), 0u);
}

}  // namespace
