// The local stock after a stock-in on the private server: the store row is
// made when the database has none and raised otherwise, also when it holds
// 0, with its year, month and café; other stores and codes stay.

#include "goods/store/storelogic.h"

#include "tablefixture.h"

using dbtest::TableTest;
using namespace nomi::goods;

namespace {

class StoreStockTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_goods_store")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override { return {QStringLiteral("storetotal"), QStringLiteral("pendingrowsdone")}; }

    static CStoreInRecord line(const char* code, int quantity, int stockShown = 0)
    {
        CStoreInRecord l;
        l.commodityCode = QString::fromUtf8(code);
        l.quantity = quantity;
        l.price = 100;
        l.amount = quantity * 100;
        l.reserved = stockShown;
        return l;
    }
    QString stock(const char* code, int store = 1)
    {
        return row(QStringLiteral("select remainQuantity from storetotal where storeId = %1 and commodityCode = '%2'")
                       .arg(store)
                       .arg(QString::fromUtf8(code)));
    }
};

} // namespace

TEST_F(StoreStockTest, RowMadeWhenMissingRaisedOtherwiseNeverDuplicated)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) values "
                                       "(1, 'ZERO', 0), (1, 'HAS', 7), (2, 'NEW', 50)")),
              QString());
    // The page showed 0 for both ZERO (a row holding 0) and NEW (no row in
    // this store).
    ASSERT_TRUE(RaiseLocalStock(*m_dal, {line("NEW", 53), line("ZERO", 4), line("HAS", 3, 7)}, 1, 4101, 2026, 3));
    EXPECT_EQ(stock("NEW"), QStringLiteral("53"));
    EXPECT_EQ(stock("ZERO"), QStringLiteral("4"));
    EXPECT_EQ(stock("HAS"), QStringLiteral("10"));
    EXPECT_EQ(stock("NEW", 2), QStringLiteral("50"));
    EXPECT_EQ(row(QStringLiteral("select concat(accountYear, '|', accountMonth, '|', netBarId) from storetotal "
                                 "where storeId = 1 and commodityCode = 'NEW'")),
              QStringLiteral("2026|03|4101"));

    // Booked again: still one row each.
    ASSERT_TRUE(RaiseLocalStock(*m_dal, {line("NEW", 2)}, 1, 4101, 2026, 3));
    EXPECT_EQ(stock("NEW"), QStringLiteral("55"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from storetotal where storeId = 1")), QStringLiteral("3"));
}

TEST_F(StoreStockTest, CodeWithQuotesIsBoundNotSpliced)
{
    ASSERT_TRUE(RaiseLocalStock(*m_dal, {line("A'1", 2)}, 1, 4101, 2026, 12));
    EXPECT_EQ(row(QStringLiteral("select remainQuantity from storetotal where commodityCode = 'A''1'")),
              QStringLiteral("2"));
    EXPECT_EQ(row(QStringLiteral("select accountMonth from storetotal where commodityCode = 'A''1'")),
              QStringLiteral("12"));
}

TEST_F(StoreStockTest, AStockInRaisesAllItsLinesOnceOrNone)
{
    ASSERT_EQ(db().exec(QStringLiteral("insert into storetotal (storeId, commodityCode, remainQuantity) values "
                                       "(1, 'HAS', 7)")),
              QString());
    CStoreStockIn in = StockInRows({line("HAS", 3), line("NEW", 5)}, 1, 4101, 2026, 3);
    EXPECT_EQ(in.accountMonth, QStringLiteral("03"));
    in.key = QStringLiteral("stock-in-1");

    // The lines are refused after the done mark was taken: no mark stays
    // (the stock-in is written later), no line is raised.
    ASSERT_EQ(db().exec(QStringLiteral("create trigger stock_refused before insert on storetotal for each row "
                                       "signal sqlstate '45000' set message_text = 'disk quota exceeded'")),
              QString());
    EXPECT_FALSE(m_dal->RaiseStoreStock(in));
    EXPECT_FALSE(RaiseLocalStock(*m_dal, {line("HAS", 3), line("NEW", 5)}, 1, 4101, 2026, 3));
    ASSERT_EQ(db().exec(QStringLiteral("drop trigger stock_refused")), QString());
    EXPECT_EQ(stock("HAS"), QStringLiteral("7"));
    EXPECT_EQ(stock("NEW"), QStringLiteral("<none>"));
    EXPECT_EQ(row(QStringLiteral("select count(*) from pendingrowsdone")), QStringLiteral("0"));

    // Written twice under its key: raised once. Another key is another
    // stock-in.
    ASSERT_TRUE(m_dal->RaiseStoreStock(in));
    ASSERT_TRUE(m_dal->RaiseStoreStock(in));
    EXPECT_EQ(stock("HAS"), QStringLiteral("10"));
    EXPECT_EQ(stock("NEW"), QStringLiteral("5"));
    in.key = QStringLiteral("stock-in-2");
    ASSERT_TRUE(m_dal->RaiseStoreStock(in));
    EXPECT_EQ(stock("HAS"), QStringLiteral("13"));
}
