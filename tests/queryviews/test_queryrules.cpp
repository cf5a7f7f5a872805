// The query views' rules without widgets: period texts, the consumption
// kinds and totals, the operation records and their totals, the shift cash
// cells, and the texts used as formats when a container gets them wrong.

#include "mainwnd/queryviews/queryrules.h"

#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/textformat.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::mainwnd::query;

namespace {

TEST(QueryPeriod, DigitsAndCenterTimes)
{
    const QDateTime t(QDate(2026, 3, 7), QTime(9, 5, 42));
    EXPECT_EQ(PeriodDigits(t), QStringLiteral("202603070905"));
    EXPECT_EQ(PeriodStart(t), QStringLiteral("20260307090500"));
    // The operation query counts the whole last minute.
    EXPECT_EQ(PeriodEndWholeMinute(t), QStringLiteral("20260307090559"));
    EXPECT_EQ(PeriodDigits(PeriodMinimum()), QStringLiteral("189912300000"));
    EXPECT_EQ(nomi::core::CenterShortTimeText(QStringLiteral("0307090542"), true), QStringLiteral("03-07 09:05:42"));
    EXPECT_EQ(nomi::core::CenterShortTimeText(QStringLiteral("0307"), true), QStringLiteral("0307"));
}

TEST(ConsumeRows, KindMapColumnsAndTotals)
{
    const int sent[] = {0, 1, 2, 7, 6, 4, 8, 0};
    for (int item = 0; item < 8; ++item)
        EXPECT_EQ(ConsumeTypeForItem(item), sent[item]) << item;

    struct Case {
        int kind;
        int amount;
        int column; // -1: no money column
        const char* shown;
    };
    const Case cases[] = {
        {1, -250, 5, "2.50"}, {2, 1000, 4, "10.00"}, {3, -300, 5, "3.00"}, {4, -100, 5, "1.00"},
        {5, -50, 5, "0.50"},  {6, 700, 6, "7.00"},   {7, 2000, 4, "20.00"}, {8, 500, 4, "5.00"},
        {9, 999, -1, ""},     {0, 999, -1, ""},
    };
    ConsumeTotals totals;
    for (const Case& c : cases) {
        ConsumeRecord r{1, c.kind, QStringLiteral("0307090000"), QStringLiteral("0307100000"), c.amount, {}, {}};
        const QStringList cells = ConsumeRowCells(r, QStringLiteral("A1"), QStringLiteral("Bar"), totals);
        ASSERT_EQ(cells.size(), 9);
        for (int col = 4; col <= 6; ++col)
            EXPECT_EQ(cells[col], col == c.column ? QString::fromLatin1(c.shown) : QString()) << c.kind << " " << col;
        if (c.kind < 1 || c.kind > 8) {
            EXPECT_EQ(cells[2], QString::number(c.kind));
        }
    }
    // Only a use shows its end time.
    ConsumeTotals ignored;
    EXPECT_EQ(ConsumeRowCells({1, 1, QStringLiteral("0307090000"), QStringLiteral("0307100000"), -1, {}, {}}, {}, {},
                              ignored)[3],
              QStringLiteral("03-07 09:00:00 - 03-07 10:00:00"));
    EXPECT_EQ(ConsumeRowCells({1, 2, QStringLiteral("0307090000"), QStringLiteral("0307100000"), 1, {}, {}}, {}, {},
                              ignored)[3],
              QStringLiteral("03-07 09:00:00"));
    EXPECT_EQ(totals.credit, 3500);
    EXPECT_EQ(totals.consume, 700);
    EXPECT_EQ(totals.refund, 700);
    EXPECT_EQ(ConsumeResultText(10, totals), QStringLiteral("总查询到10条记录，其中充值：35.00，消费：7.00，退款：7.00"));
}

OperationContext classes()
{
    OperationContext context;
    CMemberClassInfo temp;
    temp.classId = 1;
    temp.className = QStringLiteral("临时");
    CMemberClassInfo member;
    member.classId = 2;
    member.className = QStringLiteral("会员");
    context.classes = {temp, member};
    context.identity = [](int id) {
        return id == 7 ? MemberIdentity{QStringLiteral("A7"), QStringLiteral("Seven"), QStringLiteral("ID7")}
                       : MemberIdentity{};
    };
    return context;
}

TEST(DetailRecords, SplitAsTheCenterSendsThem)
{
    EXPECT_TRUE(ParseDetailRecords(QString()).isEmpty());
    EXPECT_TRUE(ParseDetailRecords(QStringLiteral("|")).isEmpty());
    // The first character goes, the first piece is skipped.
    const QList<QStringList> records = ParseDetailRecords(QStringLiteral("|head|t1,7,1,100|t2,8,2"));
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0], (QStringList{QStringLiteral("t1"), QStringLiteral("7"), QStringLiteral("1"),
                                       QStringLiteral("100")}));
    EXPECT_EQ(records[1].size(), 3);
}

TEST(DetailRecords, ColumnsPerKind)
{
    const OperationContext context = classes();
    struct Case {
        int item;
        QString record;
        QString cells;
    };
    const Case cases[] = {
        {0, QStringLiteral("T,7,1,500,2000,0,op"),
         QStringLiteral("A7|Seven|ID7|7|临时|20.00||5.00|T|op")},
        {1, QStringLiteral("T,7,2,1000,200,op"), QStringLiteral("A7|Seven|ID7|7|会员|10.00|2.00|T|op")},
        {2, QStringLiteral("T,8,1,300,0,op"), QStringLiteral("|||8|临时|3.00||T|op")},
        {3, QStringLiteral("T,7,1,100,0,op"), QStringLiteral("A7|Seven|ID7|7|临时|1.00||T|op")},
        {4, QStringLiteral("T,7,1,5000,xN,C1,op"), QStringLiteral("A7|Seven|ID7|7|临时|50.00|虚拟卡|C1|T|op")},
        {4, QStringLiteral("T,7,1,5000,YK,C2,op"), QStringLiteral("A7|Seven|ID7|7|临时|50.00|充值卡|C2|T|op")},
        {5, QStringLiteral("T,7,1,2,why,op"), QStringLiteral("A7|Seven|ID7|7|临时|会员|T|op|why")},
        // A short record: the missing cells stay empty.
        {1, QStringLiteral("T,7,2"), QStringLiteral("A7|Seven|ID7|7|会员|||T|")},
    };
    for (const Case& c : cases) {
        OperationTotals totals;
        EXPECT_EQ(OperationRowCells(c.item, c.record.split(u','), context, totals).join(u'|'), c.cells) << c.record.toStdString();
        EXPECT_EQ(c.cells.split(u'|').size(), qsizetype(OperationKinds()[size_t(c.item)].widths.size()));
    }
}

TEST(DetailRecords, TotalsAndClassCounts)
{
    const OperationContext context = classes();
    OperationTotals totals;
    for (const QString& r : {QStringLiteral("T,7,2,1000,200,op"), QStringLiteral("T,8,2,500,0,op"),
                             QStringLiteral("T,9,42,100,0,op"), QStringLiteral("T,9,2")})
        OperationRowCells(1, r.split(u','), context, totals);
    EXPECT_EQ(OperationResultText(1, totals, context),
              QStringLiteral("总共查询到 4 条记录，充值金额:16.00，赠送金额:2.00，合计:18.00，会员:3，未知:1"));

    // The upgrade counts the new class; open account sums all three.
    OperationTotals upgrade;
    OperationRowCells(5, QStringLiteral("T,7,1,2,why,op").split(u','), context, upgrade);
    EXPECT_EQ(OperationResultText(5, upgrade, context), QStringLiteral("总共查询到:1条记录，，会员:1"));
    OperationTotals open;
    OperationRowCells(0, QStringLiteral("T,7,1,500,2000,100,op").split(u','), context, open);
    EXPECT_EQ(OperationResultText(0, open, context),
              QStringLiteral("总共查询到1条记录，开户金额:20.00, 押金:5.00, 赠送:1.00, 总计:26.00,，临时:1"));
    OperationTotals refund;
    OperationRowCells(2, QStringLiteral("T,7,1,800,300,op").split(u','), context, refund);
    EXPECT_EQ(OperationResultText(2, refund, context), QStringLiteral("总共查询到1条记录，总退金额:8.00, 其中押金:3.00, ，临时:1"));
    OperationTotals none;
    EXPECT_EQ(OperationResultText(4, none, context), QStringLiteral("总共查询到:0条记录，充值金额:0.00"));

    // In English the counts' separator and "unknown" are English too.
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY),
                                                     QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi1.grc")));
    EXPECT_EQ(OperationResultText(1, totals, context),
              QStringLiteral("4 records found, credit: 16.00, bonus: 2.00, total: 18.00, 会员: 3, Unknown: 1"));
    // The totals before the counts end without a separator of their own.
    EXPECT_EQ(OperationResultText(5, upgrade, context), QStringLiteral("Records found: 1, 会员: 1"));
    // One record in the singular, more in the plural.
    EXPECT_EQ(OperationResultText(2, refund, context),
              QStringLiteral("1 record found, refunded: 8.00, of which deposit: 3.00, 临时: 1"));
    EXPECT_EQ(OperationResultText(0, open, context),
              QStringLiteral("1 record found, opening amount: 20.00, deposit: 5.00, bonus: 1.00, total: 26.00, 临时: 1"));
    EXPECT_EQ(ConsumeResultText(1, {}), QStringLiteral("1 record found; credit: 0.00, spent: 0.00, refund: 0.00"));
    EXPECT_EQ(ConsumeResultText(2, {}), QStringLiteral("2 records found; credit: 0.00, spent: 0.00, refund: 0.00"));
    EXPECT_EQ(TermConsumeResultText(1, 150), QStringLiteral("1 record found, total spent: 1.50 yuan"));
    EXPECT_EQ(TermConsumeResultText(0, 0), QStringLiteral("0 records found, total spent: 0.00 yuan"));
    CStringContainer::GetInstance().Unload();
}

TEST(ShiftCash, CellsTotalsAndPastTicket)
{
    ShiftListRecord r;
    r.onDutyTime = QStringLiteral("20260307080000");
    r.offDutyTime = QStringLiteral("20260307160000");
    r.shiftType = 2;
    r.operatorName = QStringLiteral("ann");
    r.creditAmount = 0;
    r.fetchAmount = 0;
    r.returnAmount = 1234;
    r.thirdPartCash = 300;
    r.remainAmount = 500;
    r.cashPay = 100;
    ShiftCashTotals totals;
    const QStringList cells =
        ShiftCashCells(r, {QStringLiteral("早班"), QStringLiteral("中班"), QStringLiteral("晚班")}, totals);
    ASSERT_EQ(cells.size(), 18);
    EXPECT_EQ(cells[0], QStringLiteral("2026-03-07 08:00:00"));
    EXPECT_EQ(cells[2], QStringLiteral("中班"));
    EXPECT_EQ(cells[4], QStringLiteral("0.00")); // hand-in always shown
    EXPECT_EQ(cells[6], QString());              // no credit: empty
    EXPECT_EQ(cells[7], QStringLiteral("12.34"));
    EXPECT_EQ(cells[11], QStringLiteral("3.00"));
    EXPECT_EQ(cells[15], QString()); // no deposits, no card fees, no local cash: empty
    EXPECT_EQ(cells[16], QString());
    EXPECT_EQ(cells[17], QString());
    r.shiftType = 4;
    EXPECT_EQ(ShiftCashCells(r, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, totals)[2], QString());
    EXPECT_EQ(ShiftCashResultText(totals),
              QStringLiteral("充值：0.00，退款：24.68，现金购物：2.00，点卡销售：6.00，其他支出：0.00，上交金额：0.00"));

    const CShiftCashInfo ticket = PastShiftTicket(r, 3);
    EXPECT_EQ(ticket.returnAmount, 1234);
    EXPECT_EQ(ticket.nextRemain, 500);
    EXPECT_EQ(ticket.totalAmount, 500);
    EXPECT_EQ(ticket.platformPay, 0);
    EXPECT_EQ(ticket.platformBalance, 0);
    EXPECT_EQ(ticket.netCash, 100 + 300 - 1234);
    EXPECT_EQ(PastShiftReport(r, QStringLiteral("bar")).quessel, 0);

    // Deposits and card fees each in their own column, and so on paper.
    r.deposit = 1000;
    r.costExpense = 200;
    const QStringList withFees = ShiftCashCells(r, {}, totals);
    EXPECT_EQ(withFees[15], QStringLiteral("10.00"));
    EXPECT_EQ(withFees[16], QStringLiteral("2.00"));
    const auto report = PastShiftReport(r, QStringLiteral("bar"));
    EXPECT_EQ(report.deposit, 1000);
    EXPECT_EQ(report.costExpense, 200);
    EXPECT_EQ(PastShiftTicket(r, 3).deposit, 1000);
    EXPECT_EQ(PastShiftTicket(r, 3).costExpense, 200);

    // The local registrations' cash of the desk's row of the same shift (by
    // its start and end): a column of its own, rows of their own on paper,
    // and in the shift's income.
    QList<ShiftListRecord> records{r, r};
    records[1].offDutyTime = QStringLiteral("20260307170000");
    AddLocalCash(records,
                 {CShiftLocalCashRow{QStringLiteral("2026-03-07 08:00:00"), QStringLiteral("2026-03-07 16:00:00"), 500, 150}},
                 true);
    EXPECT_EQ(ShiftCashCells(records[0], {}, totals)[17], QStringLiteral("6.50"));
    EXPECT_EQ(ShiftCashCells(records[1], {}, totals)[17], QString());
    const auto local = PastShiftReport(records[0], QStringLiteral("bar"));
    EXPECT_EQ(local.localDeposit, 500);
    EXPECT_EQ(local.localCostExpense, 150);
    EXPECT_EQ(local.shiftIn, report.shiftIn + 650);
    EXPECT_EQ(PastShiftTicket(records[0], 3).netCash, PastShiftTicket(r, 3).netCash + 650);
    AddLocalCash(records, {}, false);
    EXPECT_FALSE(records[0].localCashKnown);
    EXPECT_EQ(records[0].localDeposit, 0);
}

} // namespace

namespace {

// A container that gets every format text of the views wrong: each view
// falls back on its built-in text instead of crashing or printing garbage.
TEST(QueryTexts, MismatchedConversionsFallBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Bad.grc"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const char* lines[] = {"[239] A = \"%s %s\"", "[241] B = \"%d\"", "[244] C = \"%n%s\"", "[282] D = \"%s\"",
                           "[541] E = \"%.2f %d\"", "[627] F = \"%*d\"", "[628] G = \"\"", "[629] H = \"%s%s%s\"",
                           "[630] I = \"%d %d\""};
    for (const char* line : lines)
        file.write(QByteArray(line) + "\r\n");
    file.close();
    ASSERT_TRUE(CStringContainer::GetInstance().Load(QStringLiteral(TEXTBANK_LIBRARY), path));
    QStringList logged;
    nomi::util::setTextFormatLog([&logged](const QString& line) { logged << line; });

    EXPECT_EQ(TermConsumeResultText(2, 150), QStringLiteral("查询到 2 条记录，总共消费：1.50 元"));
    EXPECT_EQ(ShiftCashResultText({}),
              QStringLiteral("充值：0.00，退款：0.00，现金购物：0.00，点卡销售：0.00，其他支出：0.00，上交金额：0.00"));
    EXPECT_EQ(ConsumeResultText(1, {}), QStringLiteral("总查询到1条记录，其中充值：0.00，消费：0.00，退款：0.00"));
    EXPECT_EQ(NeverUsedResultText(3), QStringLiteral("查询到未消费记录：3 条！"));
    const OperationContext none;
    OperationTotals totals;
    totals.recordCount = 1;
    EXPECT_EQ(OperationResultText(1, totals, none), QStringLiteral("总共查询到 1 条记录，充值金额:0.00，赠送金额:0.00，合计:0.00"));
    EXPECT_EQ(OperationResultText(0, totals, none),
              QStringLiteral("总共查询到1条记录，开户金额:0.00, 押金:0.00, 赠送:0.00, 总计:0.00,"));
    EXPECT_EQ(OperationResultText(4, totals, none), QStringLiteral("总共查询到:1条记录，充值金额:0.00"));
    EXPECT_EQ(OperationResultText(5, totals, none), QStringLiteral("总共查询到:1条记录，"));
    EXPECT_FALSE(logged.isEmpty());
    nomi::util::setTextFormatLog({});
    CStringContainer::GetInstance().Unload();
}

} // namespace
