// The shift's books: every operation's amount in the center's books, the
// database rows, the receipts, the output bar and the hand-over's figures,
// ticket and A4 report.

#include "shiftfixture.h"

#include "core/util/money.h"

#include <optional>

// The receipt of the operation contains the text.
void ReconcileTest::receiptShows(const char* op, const QString& text)
{
    // A missing receipt fails here too, because value() gives an empty text for an unknown
    // operation. The match is a plain substring search, so a bare figure such as 5.00 would also
    // be found inside 15.00. Texts with their label in front are the stricter check.
    EXPECT_TRUE(m_receiptsOf.value(QLatin1String(op)).contains(text))
        << op << ": the receipt does not show " << text.toStdString() << "\n"
        << m_receiptsOf.value(QLatin1String(op)).toStdString();
}

int ReconcileTest::barRecords(int kind) const
{
    return int(std::count_if(m_bar->records.begin(), m_bar->records.end(),
                             [kind](const COperationRecord& r) { return r.operationType == kind; }));
}

// Reads what the operations left behind: m_newMember, m_pointsBefore, m_screens, m_receiptsOf and
// the m_totals that handOver() fills. It therefore has to run after all of them. Most checks use
// EXPECT so that one wrong book does not hide the others, but a failed ASSERT on the output bar
// leaves the function before checkTheReport().
void ReconcileTest::checkTheBooks()
{
    // The center's books: the member accounts and the duty's totals.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:cash")) - m_cashBefore, kCorrected + kCardCredit + kDirect - kBundle - kAccountNet)
        << "credit, its correction, card credit, direct credit, bundle time, goods and their return to an account: the center's account of A1000001";
    // m_totals holds the center's answer that handOver() fetched while the duty was still running.
    // A name that was not stored there reads as 0, so it fails against a figure other than zero.
    EXPECT_EQ(m_totals.value(QStringLiteral("creditAmount")), kCredits)
        << "registration, credit and its correction: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("deposit")), kRegDeposit) << "registration: the center's duty";
    // The package is paid out of the credit, so the account keeps the credit less the package
    // price. The deposit is not part of this balance; it is checked as a separate figure.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:cash").arg(m_newMember)), kRegCredit - kRegBundle)
        << "registration: the center's account of the new member";
    // 13 is the same package value that registration() looks up in the dialog's list. Changing one
    // requires changing the other.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:%1:bundle").arg(m_newMember)), 13)
        << "registration: the package at the center";
    EXPECT_EQ(m_totals.value(QStringLiteral("storeInAmount")), kStockIn) << "stock-in: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("returnedAmount")), kRefunds)
        << "temporary user's and room check-out: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("cashPay")), kCashSale) << "goods for cash: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("thirdPartCash")), kPointCard) << "point card: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("creditCard")), kCardCredit) << "card credit: the center's duty";
    EXPECT_EQ(m_totals.value(QStringLiteral("netBarPay")), kAccountNet)
        << "goods to an account and their return: the center's duty";
    // The opening 100 less 7 sold, plus 1 returned, plus the 10 that stockIn() books, makes 104.
    // The local stock row further down must show the same 104, so the center and the café's
    // database are held to one result.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:GUM")), 100 - 7 + 1 + 10) << "goods: the center's stock";
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:TEA")), 4) << "stock-in: the center's stock";
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("stock:1:CHIPS")), 5 - kExchanged) << "point exchange: the center's stock";
    // m_pointsBefore was read in pointExchange() just before booking, after the credits had earned
    // their points, so the difference is the price of the exchanged goods alone.
    EXPECT_EQ(m_sim->stateValue(QStringLiteral("member:1001:points")), m_pointsBefore - kExchanged * kChipsPoints)
        << "point exchange: the center's points of A1000001";
    EXPECT_EQ(m_screens.value(QStringLiteral("point exchange")), QString::number(m_pointsBefore))
        << "point exchange: the member's points on the page";

    // The café's rows, each once.
    // The credit, the corrective credit and the wrong one's reversal.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(creditAmount), sum(creditPresent), "
                                 "min(memberId), max(memberId)) from credited where memberId = 1001")),
              QStringLiteral("3|%1|%2|1001|1001").arg(kCorrected).arg(kCorrected / 10))
        << "credit and its correction: the credited rows (count|amount|present)";
    // group_concat folds all matching rows into one text, so a second credit row for the new
    // member would add a comma and another entry, and the comparison would fail.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', creditAmount, operator)) from credited "
                                 "where memberId = %1").arg(m_newMember)),
              QStringLiteral("%1|alice").arg(kRegCredit))
        << "registration: its credited row";
    // The query has no where clause on purpose of counting strictly: a card opening for another
    // member would show up as well. The 0 for costExpense is also why the ticket and the A4 report
    // must leave out their card fees' row.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', memberId, classId, deposit, costExpense, "
                                 "operator)) from cardopen")),
              QStringLiteral("%1|2|%2|0|alice").arg(m_newMember).arg(kRegDeposit))
        << "registration: the cardopen rows";
    EXPECT_EQ(row(QStringLiteral("select count(*) from member where memberId = %1").arg(m_newMember)),
              QStringLiteral("1"))
        << "registration: the member rows";
    // The category ZS and the serial 20000001 come from the card line that cardCredit() writes to
    // cards.txt, so the row shows that the card was really read from that list.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws('|', memberId, creditAmount, category, cardSerial, "
                                 "operator)) from cardcredited")),
              QStringLiteral("1001|%1|ZS|20000001|alice").arg(kCardCredit))
        << "card credit: the cardcredited rows";
    // The whole file is compared, not just searched: after the card is used the heading must be
    // left alone, without even a line break behind it.
    EXPECT_EQ(m_screens.value(QStringLiteral("card list")), QStringLiteral("类型,级别,卡号,面值,密码,有效期"))
        << "card credit: the card credited is still in the card list";
    // The order by memberId fixes the order of the expected text: the room guest's row comes
    // first, then the temporary user's. The ids in the fixture have to keep that order.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', memberId, returnAmount, deposit) order by "
                                 "memberId) from returned")),
              QStringLiteral("%1:%2:%3,%4:%5:%6")
                  .arg(kRoomGuest).arg(kRoomRefund).arg(kRoomDeposit)
                  .arg(kRefundTemp).arg(kTempRefund).arg(kTempDeposit))
        << "room and temporary user's check-out: the returned rows (member:returnAmount:deposit, "
           "returnAmount the whole amount paid out)";
    // Ordering by retailType and payType puts the cash sale first, then the account sale, the
    // return and the exchange. The cash sale carries member 0, the return a negative amount, and
    // the exchange an amount of 0 because it is paid in points. The subqueries count and sum the
    // lines per voucher, so a voucher appears once however many lines it has.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', v.payType, v.memberId, "
                                 "(select count(*) from retaildetail d where d.voucherNo = v.voucherNo), "
                                 "(select sum(d.amount) from retaildetail d where d.voucherNo = v.voucherNo)) "
                                 "order by v.retailType, v.payType) from retailvoucher v")),
              QStringLiteral("1:0:1:%1,2:1001:1:%2,2:1001:1:%3,0:1001:1:0")
                  .arg(kCashSale).arg(kAccountSale).arg(-kGoodsReturn))
        << "goods: the vouchers of the sales, the return and the exchange (payType:member:lines:amount)";
    // The exchange has retailType 3. Its price stands in the Point column as quantity times points
    // per piece, while amount stays 0 so that it adds nothing to the money figures.
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat_ws(':', v.retailType, v.userId, d.commodityCode, "
                                 "d.quantity, d.amount, d.Point)) from retailvoucher v join retaildetail d "
                                 "on d.voucherNo = v.voucherNo where v.retailType = 3")),
              QStringLiteral("3:alice:CHIPS:%1:0:%2").arg(kExchanged).arg(kExchanged * kChipsPoints))
        << "point exchange: its voucher and line (type:cashier:code:quantity:amount:points)";
    EXPECT_EQ(row(QStringLiteral("select group_concat(concat(commodityCode, ':', remainQuantity) order by "
                                 "commodityCode) from storetotal")),
              QStringLiteral("CHIPS:%1,GUM:104,TEA:4").arg(5 - kExchanged))
        << "goods and stock-in: the local stock rows";
    // The refunds are stored here with a minus sign, unlike on the screen, the ticket and the
    // report. TotalAmount includes the reserve on top of the income. The count catches a duty that
    // was written twice, which the sums alone would show less clearly.
    EXPECT_EQ(row(QStringLiteral("select concat_ws('|', count(*), sum(CreditAmount), sum(ReturnAmount), "
                                 "sum(CashSoldAmount), sum(CardCreditedAmount), sum(Deposit), sum(TotalAmount), min(Operator)) from shiftcash")),
              QStringLiteral("1|%1|%2|%3|%4|%5|%6|alice")
                  .arg(kCredits).arg(-kRefunds).arg(kCashSale).arg(kCardCredit).arg(kRegDeposit).arg(kIncome + kReserve))
        << "hand-over: the shiftcash rows";

    // The receipts.
    receiptShows("registration", QStringLiteral("开户包时凭条"));
    // The price of the package and the balance after it are checked with their labels, since a
    // bare figure could match another line of the same receipt.
    receiptShows("registration", QStringLiteral("包时金额：%1").arg(yuan(kRegBundle)));
    receiptShows("registration", QStringLiteral("账户余额：%1").arg(yuan(kRegCredit - kRegBundle)));
    receiptShows("credit", QStringLiteral("充值金额：%1 元").arg(yuan(kCredit)));
    // The text comes from row 0, column 1 of the correction list, read after the dialogs had
    // closed. It must show the new amount in place of the first one.
    EXPECT_EQ(m_screens.value(QStringLiteral("credit correction")), yuan(kCorrected))
        << "credit correction: the list after the change";
    receiptShows("bundle time", QStringLiteral("包时金额：%1 元").arg(yuan(kBundle)));
    receiptShows("temporary user's check-out", yuan(kTempRefund));
    // stockIn() removes line breaks from the status text before storing it, so this comparison
    // does not depend on where the label wraps.
    EXPECT_EQ(m_screens.value(QStringLiteral("stock-in")), QStringLiteral("入库金额统计:%1 元").arg(yuan(kStockIn)))
        << "stock-in: the status line";
    receiptShows("goods for cash", yuan(kCashSale));
    receiptShows("goods to an account", yuan(kAccountSale));
    // The page shows the returned amount as a positive figure, although the voucher line in the
    // database holds it as a negative one.
    EXPECT_EQ(m_screens.value(QStringLiteral("goods return")), yuan(kGoodsReturn)) << "goods return: the page's amount";
    // (The ticket prints the purchase as the amount paid for the goods.)
    EXPECT_EQ(m_screens.value(QStringLiteral("room check-out")),
              QStringLiteral("以下临时用户的账户已关闭，请退款：\nG0000004：%1 元").arg(yuan(kRoomRefund)))
        << "room check-out: the prompt";
    EXPECT_TRUE(m_screens.value(QStringLiteral("point card")).contains(QStringLiteral("金额 %1").arg(yuan(kPointCard))))
        << "point card: the platform's receipt";
    receiptShows("hand-over", QStringLiteral("点卡销售：%1").arg(yuan(kPointCard)));
    receiptShows("hand-over", QStringLiteral("充值卡充值：%1").arg(yuan(kCardCredit)));
    // The ticket's rows add up to its net cash, as printed.
    receiptShows("hand-over", QStringLiteral("押金：%1").arg(yuan(kRegDeposit)));
    // The row has to be missing altogether; a row printed with 0.00 would fail here.
    EXPECT_FALSE(m_receiptsOf.value(QStringLiteral("hand-over")).contains(QStringLiteral("工本费")))
        << "hand-over: a card fees' row without card fees";
    receiptShows("hand-over", QStringLiteral("净现金：%1").arg(yuan(kIncome)));
    const QStringList ticket = m_receiptsOf.value(QStringLiteral("hand-over")).split(u'\n');
    // Gives the figure in cents from the first line that starts with the label, or nullopt when
    // there is no such line or its text is not an amount. Callers can thus tell a missing row from
    // a row that prints zero.
    const auto printedOnTicket = [&ticket](const QString& label) -> std::optional<qint64> {
        for (const QString& line : ticket) {
            // The full-width colon is part of the match, so a longer label that merely begins with
            // the same characters is passed over.
            if (!line.startsWith(label + QStringLiteral("：")))
                continue;
            // The colon is one character, so for the two-character label 押金 the value starts at
            // position 3. Trimming removes the padding that aligns the column.
            QString value = line.mid(label.size() + 1).trimmed();
            // The sign is taken off before parsing and put back afterwards: -12.50 is parsed as
            // 12.50 and returned as -1250.
            const bool negative = value.startsWith(u'-');
            if (negative)
                value.remove(0, 1);
            const auto amount = nomi::core::Money::Parse(value);
            if (!amount)
                return std::nullopt;
            return negative ? -amount->Cents() : amount->Cents();
        }
        return std::nullopt;
    };
    {
        qint64 sum = 0;
        // Takings count as plus and payments as minus, following the printed rows. The recharge
        // card row and the goods paid from an account are left out because they bring no cash into
        // the drawer.
        for (const auto& [label, sign] : std::initializer_list<std::pair<QString, int>>{
                 {QStringLiteral("充值金额"), 1}, {QStringLiteral("退款金额"), -1}, {QStringLiteral("押金"), 1},
                 {QStringLiteral("现金购物"), 1}, {QStringLiteral("点卡销售"), 1}, {QStringLiteral("进货金额"), -1},
                 {QStringLiteral("其他支出"), -1}}) {
            const std::optional<qint64> figure = printedOnTicket(label);
            EXPECT_TRUE(figure.has_value()) << "hand-over: the ticket prints no figure for " << label.toStdString();
            // A missing row counts as 0 here after its failure has been reported, so the loop goes
            // on and names each missing label.
            sum += sign * figure.value_or(0);
        }
        // Both sides are compared as optionals, so a ticket without a net cash row fails even if
        // the sum happens to be 0.
        EXPECT_EQ(std::optional<qint64>(sum), printedOnTicket(QStringLiteral("净现金")))
            << "hand-over: the ticket's rows do not add up to its net cash";
    }
    // One sign for one figure: the refunds as the screen and the A4 report
    // show them, the amount paid out.
    EXPECT_EQ(printedOnTicket(QStringLiteral("退款金额")), std::optional<qint64>(kRefunds))
        << "hand-over: the ticket's refunds";
    // The casts give the list a single element type. These figures are searched without a label,
    // which shows that they are printed somewhere on the ticket, not in which row.
    for (qint64 figure : {qint64(kCredits), qint64(kRefunds), qint64(kCashSale), qint64(kAccountNet),
                          qint64(kStockIn),
                          qint64(kIncome), qint64(kIncome + kReserve)})
        receiptShows("hand-over", yuan(figure));

    // The output bar: one record each, with the amount.
    ASSERT_EQ(barRecords(3), 1) << "registration: output-bar records";
    // The counts are settled before the loop below, because the loop checks just the records it
    // meets and would pass silently if one were absent.
    ASSERT_EQ(barRecords(1), 1) << "credit: output-bar records";
    ASSERT_EQ(barRecords(10), 1) << "credit correction: output-bar records";
    ASSERT_EQ(barRecords(7), 1) << "bundle time: output-bar records";
    // Each check-out pays out one refund, so there are two records of kind 2. The loop tells them
    // apart by their net id.
    ASSERT_EQ(barRecords(2), 2) << "temporary user's and room check-out: output-bar refund records";
    ASSERT_EQ(barRecords(16), 1) << "room check-out: output-bar records";
    for (const COperationRecord& r : m_bar->records) {
        if (r.operationType == 1) {
            EXPECT_EQ(r.amount, kCredit) << "credit: the output bar";
        }
        if (r.operationType == 10) {
            EXPECT_EQ(r.amount, kCorrected) << "credit correction: the output bar";
            // The record keeps both sides of the change: the amount is the new one, and the remark
            // names the one it replaced.
            EXPECT_EQ(r.GetRemark(), QStringLiteral("修改前的充值金额为:%1").arg(yuan(kCredit)))
                << "credit correction: the output bar's remark";
        }
        if (r.operationType == 3) {
            EXPECT_EQ(r.memberId, m_newMember) << "registration: the output bar";
            // The amount is the credit without the deposit, which has its own field.
            EXPECT_EQ(r.amount, kRegCredit) << "registration: the output bar";
            EXPECT_EQ(r.deposit, kRegDeposit) << "registration: the output bar's deposit";
            EXPECT_EQ(r.bundleFlag, 1) << "registration: the output bar's package";
            EXPECT_EQ(r.bundleAmount, kRegBundle) << "registration: the output bar's package";
        }
        if (r.operationType == 7) {
            EXPECT_EQ(r.amount, kBundle) << "bundle time: the output bar";
        }
        if (r.operationType == 2) {
            // A refund that is not the room guest's is taken for the temporary user's, and the
            // next check then confirms the net id, so a refund for a third account fails.
            const bool room = r.GetNetId() == QLatin1String("G0000004");
            const char* op = room ? "room check-out" : "temporary user's check-out";
            EXPECT_EQ(r.GetNetId(), room ? QStringLiteral("G0000004") : QStringLiteral("R0000001")) << op;
            EXPECT_EQ(r.refundTotal, room ? kRoomRefund : kTempRefund) << op << ": the output bar";
            EXPECT_EQ(r.deposit, room ? kRoomDeposit : kTempDeposit) << op << ": the output bar's deposit";
        }
    }

    EXPECT_FALSE(m_cashier->IsOnDuty()) << "hand-over: still on duty";
    checkTheReport();
}

// The A4 report: each figure the shift's, every printed total the sum of
// the rows printed above it, as its formula says.
void ReconcileTest::checkTheReport()
{
    // m_reportXml is the text that handOver() recorded when the report was printed. Without a
    // built report there is nothing to dereference, hence the ASSERT.
    const nomi::reports::ShiftReportBuild built = nomi::reports::buildShiftReport(nomi::reports::vekReportEdition(), m_reportXml);
    ASSERT_TRUE(built.report) << "A4 report: " << built.message.toStdString() << m_reportXml.toStdString();
    const nomi::reports::Report& report = *built.report;
    // The figure a field prints (cents); nullopt: not printed.
    auto printed = [&](const char* name) -> std::optional<qint64> {
        // A control that is missing or hidden gives nullopt, which keeps "not printed" apart from
        // a printed 0.00.
        const nomi::reports::ReportControl* field = report.control(QLatin1String(name));
        if (field == nullptr || !field->visible)
            return std::nullopt;
        const QString text = nomi::reports::shownText(*field);
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        bool whole = false, part = false;
        const qint64 yuanPart = text.left(dot).toLongLong(&whole);
        const qint64 cents = text.mid(dot + 1).toLongLong(&part);
        // Demands exactly two digits after the point: 12.50 has its point at 2 and a length of 5.
        // A malformed text is reported here, but the function still returns a figure because
        // EXPECT does not stop it.
        EXPECT_TRUE(dot > 0 && whole && part && text.size() == dot + 3) << name << ": " << text.toStdString();
        // The sign is read from the text, since the whole part of -0.50 converts to 0 and loses
        // it. With the sign applied at the end, -0.50 becomes -(0 * 100 + 50) = -50.
        return (text.startsWith(QLatin1Char('-')) ? -1 : 1) * (qAbs(yuanPart) * 100 + cents);
    };
    for (const auto& [name, cents] : std::initializer_list<std::pair<const char*, qint64>>{
             {"fldCredit", kCredits}, {"fldReturn", kRefunds}, {"fldDeposit", kRegDeposit},
             {"fldCashSold", kCashSale}, {"fldPayCard", kPointCard}, {"fldStoreIn", kStockIn},
             {"fldPayout", 0}, {"fldShiftIn", kIncome}, {"fldRemain", kReserve},
             {"fldAllCash", kIncome + kReserve}, {"fldNextRemain", 0}, {"fldFetch", kIncome + kReserve},
             {"fldCreditCard", kCardCredit}, {"fldCardSold", kAccountNet}})
        EXPECT_EQ(printed(name), std::optional<qint64>(cents)) << "A4 report: the field " << name;
    // A hidden field counts as 0 in the sums, which the card fees' row needs because it is not
    // printed.
    const auto value = [&](const char* name) { return printed(name).value_or(0); };
    // Works on the printed figures alone, so the reader of the paper can repeat the sum. The
    // recharge card and account figures are not in it, as they are not cash.
    EXPECT_EQ(value("fldShiftIn"), value("fldCredit") - value("fldReturn") + value("fldCashSold") +
                                       value("fldPayCard") - value("fldStoreIn") - value("fldPayout") +
                                       value("fldCostExpense") + value("fldDeposit"))
        << "A4 report: the shift income is not the sum of the rows above it";
    EXPECT_EQ(value("fldAllCash"), value("fldShiftIn") + value("fldRemain")) << "A4 report: the total cash";
    // Nothing is kept back for the next shift, so the amount handed in equals the total cash,
    // reserve included.
    EXPECT_EQ(value("fldFetch"), value("fldAllCash") - value("fldNextRemain")) << "A4 report: the amount handed in";
    const nomi::reports::ReportControl* formula = report.control(QStringLiteral("Label10"));
    ASSERT_TRUE(formula);
    // No card was opened at a cost: the card fees' row is not printed.
    EXPECT_EQ(printed("fldCostExpense"), std::nullopt) << "A4 report: card fees without a card cost";
    // The formula text is fixed wording and names the card fees even when their row is not
    // printed.
    for (const char* term : {"充值金额", "退款金额", "现金购物", "点卡销售", "采购支出", "其他支出", "工本费", "押金"})
        EXPECT_TRUE(formula->text.contains(QString::fromUtf8(term)))
            << "A4 report: the formula has no " << term << ": " << formula->text.toStdString();
}
