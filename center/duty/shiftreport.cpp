#include "center/duty/shiftreport.h"

#include "core/config/cashierconfig.h"
#include "core/log/applog.h"

#include <limits>

namespace nomi::center {

namespace automation = platform::automation;

qint64 ShiftTotals::ShiftIncome() const
{
    return qint64(creditAmount) - returnedAmount + cashPay + deposit - storeInAmount + costExpense + thirdPartCash;
}

namespace {

// The record's fields are int; a sum that leaves int is clamped rather
// than wrapped into a figure of the wrong sign.
int ToInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace

qint64 DeskShiftIncome(const ShiftTotals& totals, const ShiftLocalCash& local)
{
    return totals.ShiftIncome() + local.deposits + local.cardFees;
}

ShiftIncomeRows IncomeRows(const ShiftTotals& totals, const ShiftLocalCash& local)
{
    ShiftIncomeRows rows;
    rows.credit = totals.creditAmount;
    rows.refund = totals.returnedAmount;
    rows.cashPay = totals.cashPay;
    rows.pointCards = totals.thirdPartCash;
    rows.purchases = totals.storeInAmount;
    rows.cardFees = totals.costExpense;
    rows.deposit = totals.deposit;
    rows.localDeposits = local.deposits;
    rows.localCardFees = local.cardFees;
    return rows;
}

namespace {

void FillCommon(CShiftCashInfo& info, const ShiftTotals& totals, const ShiftLocalCash& local,
                const ShiftEntries& entries, const ShiftContext& context)
{
    info.onDutyTime = context.onDutyTime;
    info.offDutyTime = context.offDutyTime;
    info.operatorName = context.cashierName;
    info.cashRegisterId = context.cashRegisterId;
    info.creditAmount = totals.creditAmount;
    info.cardCreditedAmount = totals.creditCard;
    info.deposit = totals.deposit;
    info.returnAmount = totals.returnedAmount;
    info.costExpense = totals.costExpense;
    info.localDeposit = local.deposits;
    info.localCostExpense = local.cardFees;
    info.cashSoldAmount = totals.cashPay;
    info.description = entries.remark;
    info.payout = entries.payout;
}

} // namespace

CShiftCashInfo RunningShiftTicket(const ShiftTotals& totals, const ShiftLocalCash& local, const ShiftEntries& entries,
                                  const ShiftContext& context)
{
    CShiftCashInfo info;
    FillCommon(info, totals, local, entries, context);
    info.remainAmount = totals.reserveAmount;
    info.nextRemain = entries.nextRemain;
    info.fetchMoney = entries.handIn;
    info.totalAmount = ToInt(qint64(entries.handIn) + entries.nextRemain);
    info.pointCardSales = totals.thirdPartCash;
    info.storeIn = totals.storeInAmount;
    info.accountPay = totals.netBarPay;
    info.platformPay = totals.thirdPartPay;
    info.platformBalance = totals.vekBalance;
    info.netCash = ToInt(DeskShiftIncome(totals, local) - entries.payout);
    return info;
}

CShiftCashInfo HandOverShiftRow(const ShiftTotals& totals, const ShiftLocalCash& local, const ShiftEntries& entries,
                                const ShiftContext& context)
{
    CShiftCashInfo info;
    FillCommon(info, totals, local, entries, context);
    info.shiftName = context.shiftName;
    info.remainAmount = entries.nextRemain;
    info.totalAmount = entries.handIn;
    return info;
}

ShiftReportFigures RunningShiftReport(const ShiftTotals& totals, const ShiftLocalCash& local,
                                      const ShiftEntries& entries, const ShiftContext& context)
{
    ShiftReportFigures f;
    f.netBarName = context.netBarName;
    f.cashier = context.cashierName;
    f.onDutyTime = context.onDutyTime;
    f.offDutyTime = context.offDutyTime;
    const ShiftIncomeRows rows = IncomeRows(totals, local);
    f.creditMoney = rows.credit;
    f.returnMoney = rows.refund;
    f.cashSold = rows.cashPay;
    f.payCard = rows.pointCards;
    f.storeIn = rows.purchases;
    f.payout = entries.payout;
    f.deposit = rows.deposit;
    f.costExpense = rows.cardFees;
    f.localDeposit = rows.localDeposits;
    f.localCostExpense = rows.localCardFees;
    f.shiftIn = DeskShiftIncome(totals, local) - entries.payout;
    f.lastRemain = totals.reserveAmount;
    f.allCash = qint64(entries.handIn) + entries.nextRemain;
    f.nextRemain = entries.nextRemain;
    f.fetchMoney = entries.handIn;
    f.creditCard = totals.creditCard;
    f.cardSold = totals.netBarPay;
    f.quessel = totals.thirdPartPay;
    f.description = entries.remark;
    return f;
}

QString XmlAttributeText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        switch (u) {
        case u'&': out += QStringLiteral("&amp;"); continue;
        case u'<': out += QStringLiteral("&lt;"); continue;
        case u'>': out += QStringLiteral("&gt;"); continue;
        case u'"': out += QStringLiteral("&quot;"); continue;
        case u'\'': out += QStringLiteral("&apos;"); continue;
        case u'\r': out += QStringLiteral("&#13;"); continue;
        case u'\n': out += QStringLiteral("&#10;"); continue;
        case u'\t': out += QStringLiteral("&#9;"); continue;
        default: break;
        }
        // Not allowed in XML 1.0: other controls, a lone surrogate, FFFE, FFFF.
        if (u < 0x20 || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

QString ShiftInfoXml(const ShiftReportFigures& f)
{
    QString xml = QStringLiteral("<ShiftInfo ");
    const auto text = [&xml](const char* name, const QString& value) {
        xml += QLatin1String(name) + QStringLiteral("=\"") + XmlAttributeText(value) + QStringLiteral("\" ");
    };
    const auto number = [&xml](const char* name, qint64 value) {
        xml += QLatin1String(name) + QStringLiteral("=\"") + QString::number(value) + QStringLiteral("\" ");
    };
    text("NetbarName", f.netBarName);
    text("Cashier", f.cashier);
    text("OnDutyTime", f.onDutyTime);
    text("OffDutyTime", f.offDutyTime);
    number("CreditMoney", f.creditMoney);
    number("ReturnMoney", f.returnMoney);
    number("CashSold", f.cashSold);
    number("PayCard", f.payCard);
    number("StoreIn", f.storeIn);
    number("Payout", f.payout);
    // With a deposit figure the report shows its row (and the formula's last
    // term); hidden, the rows above the shift income would not add up to it.
    number("UseDeposit", f.deposit != 0 ? 1 : 0);
    number("Deposit", f.deposit);
    number("CostExpense", f.costExpense);
    // The local registrations' cash, where there is any: a report that
    // does not know the attributes shows the figures without these rows.
    if (f.localDeposit != 0 || f.localCostExpense != 0) {
        number("LocalDeposit", f.localDeposit);
        number("LocalCostExpense", f.localCostExpense);
    }
    number("ShiftIn", f.shiftIn);
    number("LastRemain", f.lastRemain);
    number("AllCash", f.allCash);
    number("NextRemain", f.nextRemain);
    number("FetchMoney", f.fetchMoney);
    number("CreditCard", f.creditCard);
    number("CardSold", f.cardSold);
    number("Quessel", f.quessel);
    text("Description", f.description);
    xml += QStringLiteral("/>");
    return xml;
}

ShiftPrintSettings ShiftPrintSettings::FromConfig()
{
    const CCashierConfig* config = CCashierConfig::GetInstance();
    return {config->GetShiftReportType(), config->GetLanguageType()};
}

QString ShiftReportProgId(int languageType)
{
    return languageType != 0 ? QStringLiteral("VekReportEn.Unity") : QStringLiteral("VekReport.Unity");
}

bool ShowShiftReport(const QString& xml, int languageType, const automation::ComponentRegistry& registry)
{
    QString error;
    std::unique_ptr<automation::IDispatchObject> report = registry.create(ShiftReportProgId(languageType), &error);
    if (!report) {
        CAppLog::GetInstance()->Write(QStringLiteral("Can't create NomiShiftReport! ") + error);
        return false;
    }
    const automation::InvokeResult result = report->invoke(
        kShowReportDispId, automation::InvokeKind::Method, {automation::Value(kShiftReportKind), automation::Value(xml)});
    if (!result.ok()) {
        CAppLog::GetInstance()->Write(QStringLiteral("ShowReport failed: ") + result.message);
        return false;
    }
    return true;
}

ShiftPrintOutcome PrintShift(const ShiftPrintSettings& settings, const CShiftCashInfo& ticket,
                             const ShiftReportFigures& report, const ShiftTicketPrinter& printTicket,
                             const automation::ComponentRegistry& registry)
{
    if (settings.shiftReportType != 0) {
        const bool printed = printTicket && printTicket(ticket);
        return printed ? ShiftPrintOutcome::TicketPrinted : ShiftPrintOutcome::TicketFailed;
    }
    return ShowShiftReport(ShiftInfoXml(report), settings.languageType, registry) ? ShiftPrintOutcome::ReportShown
                                                                                  : ShiftPrintOutcome::ReportFailed;
}

ShiftPrintOutcome PrintRunningShift(const ShiftPrintSettings& settings, const ShiftTotals& totals,
                                    const ShiftLocalCash& local, const ShiftEntries& entries,
                                    const ShiftContext& context, const ShiftTicketPrinter& printTicket,
                                    const automation::ComponentRegistry& registry)
{
    return PrintShift(settings, RunningShiftTicket(totals, local, entries, context),
                      RunningShiftReport(totals, local, entries, context), printTicket, registry);
}

} // namespace nomi::center
