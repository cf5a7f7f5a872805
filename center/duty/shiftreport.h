#pragma once
// The running shift leaves the desk as a ticket (the ShiftCash print
// template, filled from a CShiftCashInfo) or as an A4 report, shown by the
// report component "VekReport.Unity" ("VekReportEn.Unity" for English)
// from a ShiftInfo XML text. This is the part without widgets: the duty
// dialog and the shift cash view fill the figures and call it.
//
// UI thread.

#include "core/db/accountrecords.h"
#include "platform/automation/componentregistry.h"

#include <QString>

#include <functional>
#include <optional>

namespace nomi::center {

// The running shift as the center's ShiftTotal answer gives it (cents).
struct ShiftTotals {
    int reserveAmount = 0;
    int deposit = 0;
    int costExpense = 0;
    int creditAmount = 0;
    int returnedAmount = 0; // positive
    int cashPay = 0;
    int creditCard = 0;
    int netBarPay = 0;
    int storeInAmount = 0;
    int thirdPartPay = 0;
    int vekBalance = 0;
    int thirdPartCash = 0;

    // creditAmount - returnedAmount + cashPay + deposit - storeInAmount +
    // costExpense + thirdPartCash.
    qint64 ShiftIncome() const;
};

// The cash of the shift's local registrations (made while the center was
// away), which the center never learns: it is in the drawer beside the
// center's figures, never in them (cents).
struct ShiftLocalCash {
    int deposits = 0; // the deposits taken, less those paid back with a refund
    int cardFees = 0; // the card fees taken

    bool IsEmpty() const { return deposits == 0 && cardFees == 0; }
};

// The shift income as the drawer holds it: the center's, with the local
// registrations' cash.
qint64 DeskShiftIncome(const ShiftTotals& totals, const ShiftLocalCash& local);

// The rows the shift income is the sum of, as the duty dialog shows them and
// the shift report prints them (cents): shift income = credit - refund +
// cash pay + point cards - purchases + card fees + deposit + local deposits
// + local card fees (- the other payout the cashier enters). The refund and
// the purchases are the amounts subtracted; each row holds only what its
// caption says.
struct ShiftIncomeRows {
    int credit = 0;
    int refund = 0;
    int cashPay = 0;
    int pointCards = 0;
    int purchases = 0;
    int cardFees = 0; // the card costs of the cards opened (costExpense)
    int deposit = 0;  // the deposits taken, nothing else
    int localDeposits = 0;
    int localCardFees = 0;
};

ShiftIncomeRows IncomeRows(const ShiftTotals& totals, const ShiftLocalCash& local);

// What the cashier entered at the hand-over (cents) and the remark.
struct ShiftEntries {
    int payout = 0;
    int nextRemain = 0;
    int handIn = 0; // the amount handed in: cash total - payout - next remain
    QString remark;
};

// Who and when.
struct ShiftContext {
    QString netBarName;
    QString cashierName;
    QString shiftName;   // the cashier's shift name (the hand-over row only)
    QString onDutyTime;  // as the dialog shows it
    QString offDutyTime; // "yyyy-MM-dd HH:mm:ss"
    int cashRegisterId = 0;
};

// The record of the ticket printed for the running shift.
CShiftCashInfo RunningShiftTicket(const ShiftTotals& totals, const ShiftLocalCash& local, const ShiftEntries& entries,
                                  const ShiftContext& context);
// The record stored as the shiftcash row at the hand-over (offDutyTime is
// the one the center answered): the center's figures, and the local cash in
// figures of its own.
CShiftCashInfo HandOverShiftRow(const ShiftTotals& totals, const ShiftLocalCash& local, const ShiftEntries& entries,
                                const ShiftContext& context);

// The attributes of the ShiftInfo element, in cents.
struct ShiftReportFigures {
    QString netBarName;
    QString cashier;
    QString onDutyTime;
    QString offDutyTime;
    int creditMoney = 0;
    int returnMoney = 0;
    int cashSold = 0;
    int payCard = 0;
    int storeIn = 0;
    int payout = 0;
    int deposit = 0;     // deposits only
    int costExpense = 0; // card fees
    int localDeposit = 0;     // the local registrations' deposits held
    int localCostExpense = 0; // and their card fees
    qint64 shiftIn = 0;
    int lastRemain = 0;
    qint64 allCash = 0;
    int nextRemain = 0;
    int fetchMoney = 0;
    int creditCard = 0;
    int cardSold = 0;
    int quessel = 0;
    QString description;
};

ShiftReportFigures RunningShiftReport(const ShiftTotals& totals, const ShiftLocalCash& local,
                                      const ShiftEntries& entries, const ShiftContext& context);

// `text` as an XML attribute value: & < > " ' as entities, CR, LF and TAB
// as character references, characters XML 1.0 does not allow dropped.
QString XmlAttributeText(const QString& text);

// "<ShiftInfo NetbarName=\"..\" ... Description=\"..\" />": every
// attribute followed by one blank, texts escaped, amounts as integers of
// cents, UseDeposit 1 when there is a deposit figure to show, else 0; the
// card fees in CostExpense, after Deposit; the local registrations' cash in
// LocalDeposit and LocalCostExpense after them, where there is any.
QString ShiftInfoXml(const ShiftReportFigures& figures);

// How a shift is printed: Duty ShiftReportType (0 = the A4 report, else
// the ticket) and Nomi LanguageType (0 = Chinese).
struct ShiftPrintSettings {
    int shiftReportType = 0;
    int languageType = 0;
    static ShiftPrintSettings FromConfig();
};

inline constexpr std::int32_t kShowReportDispId = 0x60030001;
inline constexpr std::int32_t kShiftReportKind = 1;

// "VekReport.Unity", or "VekReportEn.Unity" when languageType is not 0.
QString ShiftReportProgId(int languageType);

// Creates the report component and shows the text (ShowReport(1, xml)).
// A component that cannot be created writes "Can't create
// NomiShiftReport!" and the reason to the program log; telling the cashier
// is the window's (ShiftPrintOutcome::ReportFailed). True when the report
// was shown.
bool ShowShiftReport(const QString& xml, int languageType,
                     const platform::automation::ComponentRegistry& registry = platform::automation::ComponentRegistry());

// Prints the ShiftCash ticket of a record (the receipt printer, which lives
// above this library).
using ShiftTicketPrinter = std::function<bool(const CShiftCashInfo&)>;

enum class ShiftPrintOutcome { TicketPrinted, TicketFailed, ReportShown, ReportFailed };

// One shift, running or past: the ticket when shiftReportType is not 0,
// else the A4 report of the figures.
ShiftPrintOutcome PrintShift(const ShiftPrintSettings& settings, const CShiftCashInfo& ticket,
                             const ShiftReportFigures& report, const ShiftTicketPrinter& printTicket,
                             const platform::automation::ComponentRegistry& registry =
                                 platform::automation::ComponentRegistry());

// The running shift: the ticket when shiftReportType is not 0, else the A4
// report.
ShiftPrintOutcome PrintRunningShift(const ShiftPrintSettings& settings, const ShiftTotals& totals,
                                    const ShiftLocalCash& local, const ShiftEntries& entries,
                                    const ShiftContext& context,
                                    const ShiftTicketPrinter& printTicket,
                                    const platform::automation::ComponentRegistry& registry =
                                        platform::automation::ComponentRegistry());

} // namespace nomi::center
