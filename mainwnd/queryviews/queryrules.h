#pragma once
// The rules of the query views without widgets: the period texts sent to
// the center, the center's short times, the consumption kinds, the
// operation records of the DetailData answer and the shift cash rows.

#include "center/duty/shiftreport.h"
#include "core/db/accountrecords.h"
#include "core/db/lookuprecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace nomi::mainwnd::query {

// ---- periods and times ----

// The format of the views' date-time controls and their lowest date.
QString PeriodControlFormat(); // "yyyy-MM-dd HH:mm"
QDateTime PeriodMinimum();     // 1899-12-30 00:00
// The control's time to the minute as 12 digits yyyymmddHHMM.
QString PeriodDigits(const QDateTime& time);
// The center's 14 digits: the 12 digits and the seconds (a start "00"; the
// operation query's end "59", so its whole last minute counts).
QString PeriodStart(const QDateTime& time);
QString PeriodEndWholeMinute(const QDateTime& time);
// An amount of cents as "%.2f" of yuan.
QString CentsText(qint64 cents);

// ---- consumption query ----

// The consumeType sent for an item of the kind box (0 all, 1 use, 2 credit,
// 3 prepaid card, 4 refund, 5 and 6 the platform kinds; others 0).
int ConsumeTypeForItem(int item);
// The name of a kind shown in the list (text 245 piece k-1); a kind
// outside 1..8 shows its number.
QString ConsumeKindName(int kind);

struct ConsumeRecord {
    int netBarId = 0;
    int kind = 0;
    QString begin, end; // MMDDhhmmss
    int amount = 0;     // cents, consumption negative
    QString businessName, description;
};

struct ConsumeTotals {
    qint64 credit = 0, consume = 0, refund = 0;
};

// The nine cells of a record's row, its amount taken into the totals:
// credit kinds 2, 7, 8; consumption kinds 1, 3, 4, 5 (shown and summed
// positive); refund kind 6. A kind outside 1..8 goes into no column and no
// total.
QStringList ConsumeRowCells(const ConsumeRecord& record, const QString& account, const QString& netBarName,
                            ConsumeTotals& totals);
// Text 244 with the count and the totals.
QString ConsumeResultText(int count, const ConsumeTotals& totals);

// Text 239 with the count and the total of the terminal's uses.
QString TermConsumeResultText(int count, qint64 total);

// ---- operation query ----

// The records of a DetailData record text: the text less its first
// character cut at '|', the first piece skipped, each further piece cut at
// ','.
QList<QStringList> ParseDetailRecords(const QString& recordText);

struct OperationKind {
    int tranType;
    int headingTextId;
    QString headings; // built-in text of headingTextId
    std::vector<int> widths;
};
// The six kinds of the kind box, item 0 (open account) to 5 (upgrade).
const std::vector<OperationKind>& OperationKinds();
// Text 539: the names of the six kinds.
QStringList OperationKindNames();

struct OperationTotals {
    qint64 total1 = 0, total2 = 0, total3 = 0;
    int recordCount = 0;
    std::vector<int> classCounts; // one per class of the configuration
    int unknownClassCount = 0;
};

struct MemberIdentity {
    QString account, name, idNumber;
};

struct OperationContext {
    // The member's local identity (empty when none).
    std::function<MemberIdentity(int memberId)> identity;
    // The configuration's user classes, in order.
    QList<CMemberClassInfo> classes;
};

// The member ids of the records whose identities OperationRowCells looks up,
// each once, in their order.
QList<int> OperationMemberIds(const QList<QStringList>& records);
// The cells of one record of the kind (item 0..5); its amounts and its
// class go into the totals. A missing field shows an empty cell and adds 0.
QStringList OperationRowCells(int kindItem, const QStringList& fields, const OperationContext& context,
                              OperationTotals& totals);
// The kind's result text with the count and totals, followed by
// "，name:count" for each counted class and "，未知:n" for unknown ones.
QString OperationResultText(int kindItem, const OperationTotals& totals, const OperationContext& context);

// ---- never-used accounts ----

// Text 282 with the number of rows listed.
QString NeverUsedResultText(int count);

// ---- shift cash ----

// One record of the ShiftList answer (cents; times as received).
struct ShiftListRecord {
    QString onDutyTime, offDutyTime, operatorName, description;
    int shiftType = 0;
    qint64 reserveAmount = 0, deposit = 0, costExpense = 0, creditAmount = 0, returnAmount = 0, cashPay = 0,
           storeInAmount = 0, payout = 0, remainAmount = 0, fetchAmount = 0, netBarPay = 0, cardCredit = 0,
           thirdPartCash = 0;
    // The cash of the shift's local registrations (made while the center
    // was away): the center never learns it, but the hand-over counted it
    // into the drawer and so into fetchAmount. From the desk's own shift
    // row (AddLocalCash); 0 where it holds none.
    qint64 localDeposit = 0, localCostExpense = 0;
    // False when the desk's shift rows could not be read: the local cash is
    // not known, and the shift is not printed short of it.
    bool localCashKnown = true;
};

struct ShiftCashTotals {
    qint64 credit = 0, refund = 0, cashPay = 0, cardSales = 0, payout = 0, handIn = 0;
};

// "yyyyMMddHHmmss" as "yyyy-MM-dd HH:mm:ss"; another text as it is.
QString ShiftTimeText(const QString& compact);
// The earliest start of the records, "yyyy-MM-dd HH:mm:ss" (empty without
// records).
QString EarliestShiftStart(const QList<ShiftListRecord>& records);
// Gives each record the local cash of the desk's shift row of the same
// start and end (`rows`, as GetShiftLocalCash reads them); `read` false:
// they could not be read, and every record's local cash is not known.
void AddLocalCash(QList<ShiftListRecord>& records, const QList<CShiftLocalCashRow>& rows, bool read);
// The 18 cells of a shift's row: the 16 columns of text 228, then the card
// fees and the local registrations' cash (deposits and card fees; amounts
// of 0 empty, except the hand-in column 4), its figures taken into the
// totals. shiftNames: the names of shift types 1, 2 and 3.
QStringList ShiftCashCells(const ShiftListRecord& record, const QStringList& shiftNames, ShiftCashTotals& totals);
// Text 241 with the six totals.
QString ShiftCashResultText(const ShiftCashTotals& totals);

// The ticket record of a past shift, and its report figures: the center's
// figures, the local registrations' cash in figures of its own, and the
// shift's income with it, so that the total cash (hand-in + next remain)
// is the shift's income + the remain it began with.
CShiftCashInfo PastShiftTicket(const ShiftListRecord& record, int cashRegisterId);
center::ShiftReportFigures PastShiftReport(const ShiftListRecord& record, const QString& netBarName);

} // namespace nomi::mainwnd::query
