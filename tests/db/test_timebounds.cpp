// Reads bounded by a date or time, when that time is empty: the sales of a
// duty whose start is not known are not read at all, and a period with an
// empty end matches nothing (never every row of the table).

#include "core/db/readcheck.h"
#include "tablefixture.h"

using dbtest::LogCapture;
using dbtest::TableTest;

namespace {

class TimeBoundsTest : public TableTest {
protected:
    static void SetUpTestSuite() { openDatabase(QStringLiteral("nomi_test_timebounds")); }
    static void TearDownTestSuite() { closeDatabase(); }
    QStringList tables() const override
    {
        return {QStringLiteral("commodity"), QStringLiteral("retailvoucher"), QStringLiteral("retaildetail"),
                QStringLiteral("shortmessage")};
    }
    void SetUp() override
    {
        TableTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // The cashier's sales over the years, and one message a year.
        for (const char* sql : {
                 "insert into commodity (commodityCode, commodityName, groupId) values ('C001', 'cola', 'G1')",
                 "insert into retailvoucher (voucherNo, storeId, payType, retailType, userId, voucherTime) values "
                 "('V2022', 1, 1, 1, 'alice', '2022-03-01 10:00:00'), "
                 "('V2023', 1, 1, 1, 'alice', '2023-03-01 10:00:00'), "
                 "('V2024', 1, 1, 1, 'alice', '2024-05-01 09:00:00')",
                 "insert into retaildetail (voucherNo, commodityCode, quantity, amount) values "
                 "('V2022', 'C001', 100, 30000), ('V2023', 'C001', 200, 60000), ('V2024', 'C001', 1, 300)",
                 "insert into shortmessage (id, MsgBody, SendTime, side) values "
                 "(1, 'a', '2022-03-01 10:00:00', 0), (2, 'b', '2024-05-01 09:00:00', 0)",
             })
            ASSERT_EQ(db().exec(QString::fromUtf8(sql)), QString()) << sql;
    }
};

TEST_F(TimeBoundsTest, SalesOfADutyWithoutItsStartAreNotReadAndSaySo)
{
    // The duty's own sale only, with its start known.
    QList<CCommoditySoldInfo> sold;
    ASSERT_TRUE(m_dal->GetCommoditySoldInfo(sold));
    ASSERT_EQ(sold.size(), 1);
    EXPECT_EQ(sold[0].cashSoldQuantity, 1);

    for (const QString& start : {QString(), QStringLiteral("  ")}) {
        SCOPED_TRACE(start.toStdString());
        m_ctx->onDutyTime = start;
        LogCapture log;
        sold = {CCommoditySoldInfo{}};
        const nomi::core::ReadFailure failure =
            nomi::core::CheckedRead(*m_dal, [&] { return m_dal->GetCommoditySoldInfo(sold); });
        // A failure that says why, not "nothing sold" and not three years'
        // sales as this duty's; no statement reached the server.
        EXPECT_TRUE(failure.Failed());
        EXPECT_EQ(failure.kind, CNomiDAL::PermanentFailure);
        EXPECT_TRUE(sold.isEmpty());
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "0|CNomiDAL::GetCommoditySoldInfo - the start of the duty is not known")});
    }
}

TEST_F(TimeBoundsTest, AnEmptyEndOfAPeriodMatchesNothing)
{
    const QString from = QStringLiteral("2020-01-01 00:00:00");
    const QString to = QStringLiteral("2030-01-01 00:00:00");
    const struct {
        const char* name;
        QString start;
        QString end;
        int rows;
    } cases[] = {
        {"both ends", from, to, 3},
        {"empty start", QString(), to, 0},
        {"empty end", from, QString(), 0},
        {"both empty", QString(), QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRetailQueryFilter filter;
        filter.startTime = c.start;
        filter.endTime = c.end;
        QList<CRetailInfo> retail;
        CNomiDAL::ClearLastError();
        EXPECT_EQ(m_dal->GetRetailInfo(retail, filter), c.rows > 0);
        EXPECT_EQ(retail.size(), c.rows);
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::NoFailure) << CNomiDAL::LastError().toStdString();

        QList<CClientShortMsgInfo> messages;
        EXPECT_EQ(m_dal->GetClientShortMsg(messages, c.start, c.end), c.rows > 0);
        EXPECT_EQ(messages.size(), c.rows > 0 ? 2 : 0);
        EXPECT_EQ(CNomiDAL::LastFailure(), CNomiDAL::NoFailure) << CNomiDAL::LastError().toStdString();
    }
}

} // namespace
