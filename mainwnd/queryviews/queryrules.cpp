/*
 * Turns the raw fields of center answers and local database rows into the texts, cells, sums and
 * print figures of the query views, without touching a widget. The row functions do two jobs in
 * one call: they return the cells of a record and add its amounts to a totals struct that the
 * caller owns. So a caller starts with fresh totals, passes them through its rows and then hands
 * them to the matching result text function. Sums stay in qint64 cents and become Money only for
 * formatting. Shift records need AddLocalCash before their cells, ticket or report are made, since
 * all three read the local cash.
 */
#include "mainwnd/queryviews/queryrules.h"

#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "core/util/textformat.h"
#include "core/util/money.h"

#include <limits>

namespace nomi::mainwnd::query {

namespace {

// The built-in text must end with a null character, because fromUtf16 gets no length; the u"..."
// literals passed here do.
QString text(int id, const char16_t* builtIn)
{
    return LoadTextOr(nomi::platform::UINT(id), QString::fromUtf16(builtIn));
}

nomi::util::TextFormat format(int id, const char16_t* builtIn)
{
    return LoadFormat(nomi::platform::UINT(id), QString::fromUtf16(builtIn));
}

// A "records found" summary: English says "1 record found" but "2 records
// found", so a count of one has a text of its own (the same words in
// Chinese).
nomi::util::TextFormat countFormat(qint64 count, int id, int singularId, const char16_t* builtIn)
{
    // Only a count of exactly 1 takes the singular id; 0 reads like a plural. Both ids share one
    // built-in text, so both take the same arguments.
    return format(count == 1 ? singularId : id, builtIn);
}

nomi::core::Money yuan(qint64 cents)
{
    return nomi::core::Money::FromCents(cents);
}

// Brings a qint64 figure into the range of int by holding it at the nearest limit. 2147483648
// becomes 2147483647; a bare cast would turn it into a large negative amount on the sheet.
int clampInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace

// ---- periods and times ----

QString PeriodControlFormat()
{
    return QStringLiteral("yyyy-MM-dd HH:mm");
}

QDateTime PeriodMinimum()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// The format has no seconds, so they are cut and not rounded: 2024-03-05 09:07:41 gives
// "202403050907". An invalid time gives an empty text, to which PeriodStart and
// PeriodEndWholeMinute still add their two digits.
QString PeriodDigits(const QDateTime& time)
{
    // The control's text with '-', ':' and blanks removed.
    QString shown = time.toString(PeriodControlFormat());
    shown.remove(u'-').remove(u':').remove(u' ');
    return shown;
}

QString PeriodStart(const QDateTime& time)
{
    return PeriodDigits(time) + QStringLiteral("00");
}

QString PeriodEndWholeMinute(const QDateTime& time)
{
    return PeriodDigits(time) + QStringLiteral("59");
}

QString CentsText(qint64 cents)
{
    return nomi::core::MoneyText(cents);
}

// ---- consumption query ----

int ConsumeTypeForItem(int item)
{
    // The position in the box is not the type sent: item 3 sends 7 and item 6 sends 8. An item
    // outside the table, such as the -1 of a Qt combo box without a selection, sends 0.
    static const int kTypes[] = {0, 1, 2, 7, 6, 4, 8};
    return item >= 0 && item < int(std::size(kTypes)) ? kTypes[item] : 0;
}

QString ConsumeKindName(int kind)
{
    const QStringList names = text(245, u"上网|充值|账户购物|Zantle消费|卡购物(旧)|退款|充值卡|Zantle充值").split(u'|');
    // The check against names.size() covers a loaded text with fewer pieces than the built-in one:
    // with six pieces, kind 7 shows as "7" instead of reading past the list.
    if (kind < 1 || kind > 8 || kind > names.size())
        return QString::number(kind);
    return names.at(kind - 1);
}

QStringList ConsumeRowCells(const ConsumeRecord& r, const QString& account, const QString& netBarName,
                            ConsumeTotals& totals)
{
    QStringList cells(9);
    cells[0] = account;
    cells[1] = netBarName;
    cells[2] = ConsumeKindName(r.kind);
    cells[3] = nomi::core::CenterShortTimeText(r.begin, true);
    // Kind 1 covers a span of time, so its cell shows begin and end; the other kinds show the
    // begin alone.
    if (r.kind == 1)
        cells[3] += QStringLiteral(" - ") + nomi::core::CenterShortTimeText(r.end, true);
    switch (r.kind) {
    case 2: case 7: case 8:
        cells[4] = CentsText(r.amount);
        totals.credit += r.amount;
        break;
    case 1: case 3: case 4: case 5:
        // Consumption arrives negative: an amount of -350 shows as 3.50 and adds 350 to the total.
        // It is widened to qint64 before the sign changes, since negating the lowest int would
        // overflow.
        cells[5] = CentsText(-qint64(r.amount));
        totals.consume -= r.amount;
        break;
    case 6:
        cells[6] = CentsText(r.amount);
        totals.refund += r.amount;
        break;
    default:
        break;
    }
    cells[7] = r.businessName;
    cells[8] = r.description;
    return cells;
}

QString ConsumeResultText(int count, const ConsumeTotals& t)
{
    return nomi::util::formatText(countFormat(count, 244, 9801, u"总查询到%d条记录，其中充值：%.2f，消费：%.2f，退款：%.2f"), count,
                                  yuan(t.credit), yuan(t.consume), yuan(t.refund));
}

QString TermConsumeResultText(int count, qint64 total)
{
    return nomi::util::formatText(countFormat(count, 239, 9800, u"查询到 %d 条记录，总共消费：%.2f 元"), count, yuan(total));
}

// ---- operation query ----

QList<QStringList> ParseDetailRecords(const QString& recordText)
{
    QList<QStringList> records;
    // "#x|1,2|3,4" loses its first character, then the piece "x", and gives the records {"1","2"}
    // and {"3","4"}. A text of fewer than two characters gives none. An empty piece after the
    // first still becomes a record, of one empty field.
    if (recordText.size() < 2)
        return records;
    const QStringList pieces = recordText.mid(1).split(u'|');
    for (int i = 1; i < pieces.size(); ++i)
        records << pieces.at(i).split(u',');
    return records;
}

const std::vector<OperationKind>& OperationKinds()
{
    // The index in this table is the kindItem of OperationRowCells and OperationResultText, and
    // the place of the name in OperationKindNames, so the order of the entries must change in all
    // of them together. Within an entry the headings, the widths and the cells of
    // OperationRowCells must agree in number and order: ten for items 0 and 4, nine for the
    // others.
    static const std::vector<OperationKind> kinds = {
        {1, 532, QStringLiteral("上网账号|姓名|证件号码|用户号|用户级别|开户金额|赠送|押金|时间|收银员"),
         {120, 70, 120, 70, 70, 70, 70, 70, 120, 70}},
        {2, 533, QStringLiteral("上网账号|姓名|证件号码|用户号|用户级别|充值金额|赠送|时间|收银员"),
         {120, 70, 120, 70, 70, 70, 70, 120, 70}},
        {3, 534, QStringLiteral("上网账号|姓名|证件号码|用户号|用户级别|已退金额|押金|时间|收银员"),
         {120, 70, 120, 70, 70, 70, 70, 120, 70}},
        {4, 535, QStringLiteral("上网账号|姓名|证件号码|用户号|用户级别|撤销金额|赠送|时间|收银员"),
         {120, 70, 120, 70, 70, 70, 70, 120, 70}},
        {5, 536, QStringLiteral("上网账号|姓名|证件号码|用户号|用户级别|充值卡金额|类型|卡号|时间|收银员"),
         {120, 70, 120, 70, 70, 70, 70, 120, 120, 70}},
        {6, 537, QStringLiteral("上网账号|姓名|证件号码|用户号|原级别|新级别|时间|收银员|升级理由"),
         {120, 70, 120, 70, 70, 70, 120, 70, 150}},
    };
    return kinds;
}

QStringList OperationKindNames()
{
    return text(539, u"开户|充值|退款|撤销充值|充值卡充值|用户升级").split(u'|');
}

namespace {

// A class id the configuration does not hold gives an empty cell; countClass still counts that
// record, as unknown.
QString className(const OperationContext& context, int id)
{
    for (const CMemberClassInfo& c : context.classes) {
        if (c.classId == id)
            return c.className;
    }
    return QString();
}

void countClass(const OperationContext& context, int id, OperationTotals& totals)
{
    // The first record sizes the counters, and later calls with the same classes leave them as
    // they are. A counter belongs to a position in context.classes, not to a class id: with
    // classes 5 and 9, id 9 raises classCounts[1] and id 7 raises unknownClassCount. The class
    // list must therefore stay the same from the first row to OperationResultText.
    totals.classCounts.resize(size_t(context.classes.size()), 0);
    for (int i = 0; i < context.classes.size(); ++i) {
        if (context.classes.at(i).classId == id) {
            ++totals.classCounts[size_t(i)];
            return;
        }
    }
    ++totals.unknownClassCount;
}

} // namespace

QList<int> OperationMemberIds(const QList<QStringList>& records)
{
    QList<int> ids;
    for (const QStringList& fields : records) {
        // Skips the records for which OperationRowCells asks for no identity, and converts the id
        // in the same way as it does, so that identities read for this list are found again under
        // the same number.
        if (fields.size() < 2 || fields.at(1).isEmpty())
            continue;
        const int id = int(fields.at(1).trimmed().toLongLong());
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

QStringList OperationRowCells(int kindItem, const QStringList& fields, const OperationContext& context,
                              OperationTotals& totals)
{
    // A missing field reads as an empty text and as 0.
    auto field = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    // A text that is not a whole number also reads as 0, as toLongLong returns 0 when it fails.
    auto number = [&field](int i) { return field(i).trimmed().toLongLong(); };
    // A field "0" shows as 0.00 here and only an empty one leaves the cell empty, whereas
    // moneyIfPositive also hides 0 and negative amounts. The totals take the number in either
    // case.
    auto money = [&](int i) { return field(i).isEmpty() ? QString() : CentsText(number(i)); };
    auto moneyIfPositive = [&number](int i) { return number(i) > 0 ? CentsText(number(i)) : QString(); };
    auto classOf = [&](int i) { return field(i).isEmpty() ? QString() : className(context, int(number(i))); };

    const int memberId = int(number(1));
    // The lookup may be unset, and calling an empty std::function throws, so it is tested first;
    // without it the first three cells stay empty and the member id still shows.
    const MemberIdentity who = context.identity && !field(1).isEmpty() ? context.identity(memberId) : MemberIdentity{};
    QStringList cells{who.account, who.name, who.idNumber, field(1)};
    int countedClass = int(number(2));
    switch (kindItem) {
    case 0: // open account: deposit, amount, present, cashier
        // The fields come as deposit, amount, present, but the columns show amount, present,
        // deposit. Fields 3 to 5 of 5000, 2000 and 500 give the cells 20.00, 5.00 and 50.00, and
        // add 2000 to total1, 500 to total2 and 5000 to total3.
        cells << classOf(2) << money(4) << moneyIfPositive(5) << moneyIfPositive(3) << field(0) << field(6);
        totals.total1 += number(4);
        totals.total2 += number(5);
        totals.total3 += number(3);
        break;
    case 1: // credit
    case 3: // credit reversal: amount, present, cashier
        cells << classOf(2) << money(3) << moneyIfPositive(4) << field(0) << field(5);
        totals.total1 += number(3);
        totals.total2 += number(4);
        break;
    case 2: // refund: amount, deposit, cashier
        // Field 4 is the deposit here, not a present as in a credit, so it goes into total3, where
        // the refund's result text reads it.
        cells << classOf(2) << money(3) << moneyIfPositive(4) << field(0) << field(5);
        totals.total1 += number(3);
        totals.total3 += number(4);
        break;
    case 4: { // prepaid card: amount, card kind, card number, cashier
        // Only the mark "XN", in either case, names the virtual card; other values, an empty field
        // included, show as the ordinary prepaid card.
        const bool virtualCard = field(4).trimmed().compare(QStringLiteral("XN"), Qt::CaseInsensitive) == 0;
        cells << classOf(2) << money(3) << (virtualCard ? text(508, u"虚拟卡") : text(509, u"充值卡")) << field(5)
              << field(0) << field(6);
        totals.total1 += number(3);
        break;
    }
    case 5: // upgrade: new class, reason, cashier
        cells << classOf(2) << classOf(3) << field(0) << field(5) << field(4);
        // An upgrade is counted under its new class, field 3; the other kinds count the class in
        // field 2.
        countedClass = int(number(3));
        break;
    // An item outside 0..5 returns the four identity cells and leaves the totals and counts
    // untouched.
    default:
        return cells;
    }
    ++totals.recordCount;
    countClass(context, countedClass, totals);
    return cells;
}

QString OperationResultText(int kindItem, const OperationTotals& t, const OperationContext& context)
{
    const int n = t.recordCount;
    QString result;
    switch (kindItem) {
    case 0:
        // The text names the deposit before the present, so total3 is passed ahead of total2.
        result = nomi::util::formatText(
            countFormat(n, 627, 9803, u"总共查询到%d条记录，开户金额:%.2f, 押金:%.2f, 赠送:%.2f, 总计:%.2f,"), n, yuan(t.total1),
            yuan(t.total3), yuan(t.total2), yuan(t.total1 + t.total2 + t.total3));
        break;
    case 1: case 3:
        result = nomi::util::formatText(countFormat(n, 541, 9802, u"总共查询到 %d 条记录，充值金额:%.2f，赠送金额:%.2f，合计:%.2f"),
                                        n, yuan(t.total1), yuan(t.total2), yuan(t.total1 + t.total2));
        break;
    case 2:
        // The text gives the deposit as a part of the refunded amount, so the two are not added up
        // as they are for a credit.
        result = nomi::util::formatText(countFormat(n, 628, 9804, u"总共查询到%d条记录，总退金额:%.2f, 其中押金:%.2f, "), n,
                                        yuan(t.total1), yuan(t.total3));
        break;
    case 4:
        result = nomi::util::formatText(format(629, u"总共查询到:%d条记录，充值金额:%.2f"), n, yuan(t.total1));
        break;
    case 5:
        result = nomi::util::formatText(format(630, u"总共查询到:%d条记录，"), n);
        break;
    default:
        break;
    }
    // The count of each class after the totals, "，<class>:<count>" in the
    // language loaded.
    const nomi::util::TextFormat count = format(9200, u"，%s:%d");
    // Without any counted record classCounts is still empty, so the loop is bound by both sizes.
    // Classes without a record are left out of the line.
    for (size_t i = 0; i < t.classCounts.size() && i < size_t(context.classes.size()); ++i) {
        if (t.classCounts[i] != 0)
            result += nomi::util::formatText(count, context.classes.at(int(i)).className, t.classCounts[i]);
    }
    if (t.unknownClassCount != 0)
        result += nomi::util::formatText(count, text(9201, u"未知"), t.unknownClassCount);
    return result;
}

// ---- never-used accounts ----

QString NeverUsedResultText(int count)
{
    return nomi::util::formatText(format(282, u"查询到未消费记录：%d 条！"), count);
}

// ---- shift cash ----

QString ShiftTimeText(const QString& compact)
{
    // "20240305083000" becomes "2024-03-05 08:30:00". A text already in the shown form fails to
    // parse and comes back unchanged, so converting twice does no harm.
    const QDateTime t = QDateTime::fromString(compact, QStringLiteral("yyyyMMddHHmmss"));
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : compact;
}

QString EarliestShiftStart(const QList<ShiftListRecord>& records)
{
    QString earliest;
    for (const ShiftListRecord& r : records) {
        const QString start = ShiftTimeText(r.onDutyTime);
        // The shown form runs from year to second with leading zeros, so comparing the texts
        // compares the times. An empty `earliest` stands for "none yet".
        if (earliest.isEmpty() || start < earliest)
            earliest = start;
    }
    return earliest;
}

void AddLocalCash(QList<ShiftListRecord>& records, const QList<CShiftLocalCashRow>& rows, bool read)
{
    for (ShiftListRecord& r : records) {
        // Both amounts start again from 0, so a second call does not keep old figures. A record
        // without a matching row stays at 0 and yet counts as known, provided the rows were read.
        r.localDeposit = 0;
        r.localCostExpense = 0;
        r.localCashKnown = read;
        if (!read)
            continue;
        const QString start = ShiftTimeText(r.onDutyTime), end = ShiftTimeText(r.offDutyTime);
        for (const CShiftLocalCashRow& row : rows) {
            // The rows are compared in the shown form, which is why the record's compact times are
            // converted first. Both ends must match exactly, and the first matching row wins.
            if (row.onDutyTime == start && row.offDutyTime == end) {
                r.localDeposit = row.localDeposit;
                r.localCostExpense = row.localCostExpense;
                break;
            }
        }
    }
}

QStringList ShiftCashCells(const ShiftListRecord& r, const QStringList& shiftNames, ShiftCashTotals& totals)
{
    auto amount = [](qint64 cents) { return cents == 0 ? QString() : CentsText(cents); };
    // A shift type outside 1..3, or one the given list has no name for, leaves the cell empty.
    const QString shiftName =
        r.shiftType >= 1 && r.shiftType <= 3 && r.shiftType <= shiftNames.size() ? shiftNames.at(r.shiftType - 1)
                                                                                   : QString();
    totals.credit += r.creditAmount;
    totals.refund += r.returnAmount;
    totals.cashPay += r.cashPay;
    totals.cardSales += r.thirdPartCash;
    totals.payout += r.payout;
    totals.handIn += r.fetchAmount;
    // The order must match the headings that CShiftCashView::OnInitialUpdate sets. The hand-in
    // bypasses `amount`, so a shift that handed in nothing shows 0.00 there.
    return {ShiftTimeText(r.onDutyTime), ShiftTimeText(r.offDutyTime), shiftName, r.operatorName,
            CentsText(r.fetchAmount), amount(r.remainAmount), amount(r.creditAmount), amount(r.returnAmount),
            amount(r.cardCredit), amount(r.cashPay), amount(r.netBarPay), amount(r.thirdPartCash),
            amount(r.storeInAmount), amount(r.payout), r.description, amount(r.deposit), amount(r.costExpense),
            amount(r.localDeposit + r.localCostExpense)};
}

QString ShiftCashResultText(const ShiftCashTotals& t)
{
    return nomi::util::formatText(
        format(241, u"充值：%.2f，退款：%.2f，现金购物：%.2f，点卡销售：%.2f，其他支出：%.2f，上交金额：%.2f"),
        yuan(t.credit), yuan(t.refund), yuan(t.cashPay), yuan(t.cardSales), yuan(t.payout), yuan(t.handIn));
}

namespace {

// The shift's income less its payout: the center's figures and the local
// registrations' cash the hand-over counted beside them.
qint64 pastShiftNetCash(const ShiftListRecord& r)
{
    // Credit 10000, goods 2000, deposits 5000 and local deposits 3000, less refunds 1000 and
    // payout 500, give 18500. The cardCredit and netBarPay figures are printed beside this sum but
    // are no part of it.
    return r.creditAmount + r.cashPay + r.deposit + r.costExpense + r.thirdPartCash - r.returnAmount -
           r.storeInAmount - r.payout + r.localDeposit + r.localCostExpense;
}

} // namespace

CShiftCashInfo PastShiftTicket(const ShiftListRecord& r, int cashRegisterId)
{
    CShiftCashInfo info;
    info.onDutyTime = r.onDutyTime;
    info.offDutyTime = r.offDutyTime;
    info.operatorName = r.operatorName;
    info.cashRegisterId = cashRegisterId;
    info.creditAmount = clampInt(r.creditAmount);
    info.cardCreditedAmount = clampInt(r.cardCredit);
    info.deposit = clampInt(r.deposit);
    info.returnAmount = clampInt(r.returnAmount);
    info.costExpense = clampInt(r.costExpense);
    info.localDeposit = clampInt(r.localDeposit);
    info.localCostExpense = clampInt(r.localCostExpense);
    info.cashSoldAmount = clampInt(r.cashPay);
    info.description = r.description;
    // The names cross over here: the ticket's remainAmount is what the shift began with
    // (reserveAmount), while the record's remainAmount is what it left for the next one.
    info.remainAmount = clampInt(r.reserveAmount);
    info.nextRemain = clampInt(r.remainAmount);
    info.payout = clampInt(r.payout);
    info.fetchMoney = clampInt(r.fetchAmount);
    // Added as qint64 and clamped afterwards, so the sum itself cannot overflow int. A shift that
    // began with 1500 and took in 18500 may hand in 15000 and leave 5000: both ways make 20000.
    info.totalAmount = clampInt(r.fetchAmount + r.remainAmount);
    info.pointCardSales = clampInt(r.thirdPartCash);
    info.storeIn = clampInt(r.storeInAmount);
    info.accountPay = clampInt(r.netBarPay);
    info.netCash = clampInt(pastShiftNetCash(r));
    return info;
}

center::ShiftReportFigures PastShiftReport(const ShiftListRecord& r, const QString& netBarName)
{
    center::ShiftReportFigures f;
    f.netBarName = netBarName;
    f.cashier = r.operatorName;
    f.onDutyTime = r.onDutyTime;
    f.offDutyTime = r.offDutyTime;
    f.creditMoney = clampInt(r.creditAmount);
    f.returnMoney = clampInt(r.returnAmount);
    f.cashSold = clampInt(r.cashPay);
    // The report has its own names for the ticket's figures: payCard is the ticket's
    // pointCardSales, creditCard its cardCreditedAmount and cardSold its accountPay. A figure
    // changed in one function has to change in the other.
    f.payCard = clampInt(r.thirdPartCash);
    f.storeIn = clampInt(r.storeInAmount);
    f.payout = clampInt(r.payout);
    f.deposit = clampInt(r.deposit);
    f.costExpense = clampInt(r.costExpense);
    f.localDeposit = clampInt(r.localDeposit);
    f.localCostExpense = clampInt(r.localCostExpense);
    f.shiftIn = pastShiftNetCash(r);
    f.lastRemain = clampInt(r.reserveAmount);
    f.allCash = r.fetchAmount + r.remainAmount;
    f.nextRemain = clampInt(r.remainAmount);
    f.fetchMoney = clampInt(r.fetchAmount);
    f.creditCard = clampInt(r.cardCredit);
    f.cardSold = clampInt(r.netBarPay);
    // The shift record carries no figure for this field.
    f.quessel = 0;
    f.description = r.description;
    return f;
}

} // namespace nomi::mainwnd::query
