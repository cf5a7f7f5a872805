#pragma once
// The rules of the goods pages without a window: the tab and list labels
// of the text container, the sale lines and their merge, the checks that
// keep a sale inside the fixed fields of the retail request, the goods
// ticket and the retail query's rows and sums. Money is in integer cents
// throughout; shown texts are never read back as money.

#include "core/util/money.h"
#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"
#include "core/util/textformat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace nomi::goods {

// The text split at "|" (the whole text trimmed first, no empty last item
// for a trailing "|"); the built-in text split the same way unless that
// gives exactly `count` items.
QStringList SplitLabels(const QString& text, int count, const QString& builtIn);

// Amounts are shown with the program's one money text.
using nomi::core::MoneyText;

// Adds the line to the sale: a line whose bar code equals its bar code,
// ignoring case, takes the sum of both quantities and that sum times the
// new line's price as amount (its point and texts stay); otherwise the
// line is appended as it is.
void MergeSellRecord(std::vector<CSellRecord>& lines, const CSellRecord& line);

// The sum of the lines' amounts.
qint64 SaleTotal(const std::vector<CSellRecord>& lines);
// The amount due as shown: empty when the sum is 0.
QString AmountDueText(const std::vector<CSellRecord>& lines);

// The largest value a six-digit field of a sale line holds, and the
// length of its code field.
inline constexpr qint64 kLineFieldMax = 999999;
inline constexpr int kLineCodeLength = 16;
// The index of the first line that does not fit the request's line
// fields (a negative or over-long quantity, price, amount or point, an
// amount that is not price × quantity, a code longer than 16 bytes in the
// code page of the wire); -1 when every line fits.
int FirstOversizedLine(const std::vector<CSellRecord>& lines);

// The tax rate of a Retail answer's totalCosts ("000600") in hundredths of
// a percent: the number at the start of the text, 0 without one.
int TaxRateHundredths(const QString& totalCosts);

// The goods ticket: `text` is the template with the common fields filled.
// "[cardserialnumber]" takes the café id; the text between "[tagBegin]"
// and "[tagEnd]" is repeated for each line with its name, code, price,
// price before tax, quantity, tax rate, tax and line money; "[allconsume]"
// takes the total. A template without both tags (in that order) keeps its
// text and gets no lines. Line money and the total come from the cents of
// the lines; the price before tax and the tax are computed in double and
// rounded to cents.
QString BuildShoppingTicket(QString text, const std::vector<CSellRecord>& lines, const QString& totalCosts,
                            int netBarId);

// The retail query's grid and summary.
struct RetailQueryGroup {
    QStringList cells;          // voucher "(type)", time
    QList<QStringList> items;   // one row per voucher line, eight columns
};
struct RetailQueryView {
    QList<RetailQueryGroup> groups;
    int rows = 0;
    qint64 sales = 0;    // cents
    qint64 returns = 0;  // cents
    qint64 points = 0;
};
// payTypes: the pay-type list's items (3); retailTypes: the retail-type
// list's items (4); exchangeName: the name of a point exchange.
RetailQueryView BuildRetailQueryView(const QList<CRetailInfo>& rows, const QStringList& payTypes,
                                     const QStringList& retailTypes, const QString& exchangeName);
// The summary text from its format (count, sales, returns, their sum,
// points).
QString RetailQuerySummary(const RetailQueryView& view, const nomi::util::TextFormat& format);

// The fixed form of every time the goods pages store and compare.
inline constexpr char kGoodsTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

} // namespace nomi::goods
