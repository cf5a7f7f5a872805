#pragma once
// The rules of the stock-in page and the stock-taking window without a
// window: prices typed as text, the rows of the stock-in list and the lines
// they make, the local stock after a booking, the duty's sold figures of a
// commodity and the rows of the three stock-taking views. Money is in
// integer cents; shown texts are never read back as money.

#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class CNomiDAL;

namespace nomi::goods {

// ---- stock-in ---------------------------------------------------------------------------------------

// A price typed in yuan as whole cents: digits with an optional point and
// decimals, decimals past the second cut off ("3.999" -> 399, "4.35" ->
// 435, "5" -> 500, ".5" -> 50). Anything else, or more than fits, gives 0.
qint64 ParsePriceCents(const QString& text);

// A commodity's purchase price per retail unit: contract price per store
// unit over the units per store unit (whole cents), the multiple taken as
// 1 when the data holds less.
int UnitMultipleOrOne(int unitMultiple);
int PurchasePriceCents(int contractPrice, int unitMultiple);

// The line value's total quantity: multiple × quantity + retail quantity
// with a multiple above 1, the quantity alone otherwise.
qint64 StoreInTotalQuantity(int unitMultiple, qint64 quantity, qint64 retailQuantity);

// One row of the stock-in list, as added.
struct StoreInRow {
    QString name;
    QString code;
    qint64 price = 0;     // cents per retail unit
    QString unitName;
    qint64 quantity = 0;  // retail units
    qint64 amount = 0;    // cents
    int stock = 0;        // the stock shown when added
};

// The largest value of the request's six-digit fields and the length of
// its code field.
inline constexpr qint64 kStoreInFieldMax = 999999;
inline constexpr int kStoreInCodeLength = 16;
// Whether the row, as a line alone, fits the request's fixed fields.
bool StoreInRowFits(const StoreInRow& row);

// The stock-in lines of the rows, top row first: rows of one code (ignoring
// case) and one price make one line with the sum of their quantities, so
// that each line's amount is the sum of its rows' amounts and the lines
// together book exactly what the list shows. The stock figure of a line is
// that of its upper row. (The page lets one code into the list at one price
// only; see StoreInRowWithOtherPrice.)
std::vector<CStoreInRecord> BuildStoreInLines(const QList<StoreInRow>& rows);
// The index of the row that holds `code` (ignoring case) at a price other
// than `price`; -1 when there is none. A second price for a code already
// listed is refused when added.
int StoreInRowWithOtherPrice(const QList<StoreInRow>& rows, const QString& code, qint64 price);
// The sum of the rows' amounts: the list's total.
qint64 StoreInListTotal(const QList<StoreInRow>& rows);
// The index of the first line that does not fit the request's fixed
// fields (a merged quantity or amount may grow past them); -1 when all fit.
int FirstOversizedStoreInLine(const std::vector<CStoreInRecord>& lines);

// The store rows of a booked stock-in: each line's code and quantity, with
// accountYear/accountMonth of a new store row from `year`/`month` ("-1"
// each when below 0). No key: CPendingRows gives it one when it keeps it.
CStoreStockIn StockInRows(const std::vector<CStoreInRecord>& lines, int storeId, int netBarId, int year, int month);

// Raises the store's stock of each line's code by its quantity, making the
// store row when it is missing (decided by the database), all lines in one
// transaction: false, with nothing raised, when a line could not be written.
bool RaiseLocalStock(CNomiDAL& dal, const std::vector<CStoreInRecord>& lines, int storeId, int netBarId,
                     int year, int month);

// ---- stock-taking -----------------------------------------------------------------------------------

// The duty's figures of one commodity (core/db/goodsrecords.h).
using ::SoldFigures;
using ::SumSoldFigures;

enum class StoreView { ByGroup = 0, ByPrice = 1, ByGroupAndPrice = 2 };

// A group row with its commodity rows.
struct StoreViewGroup {
    QStringList cells;
    QList<QStringList> items;
};

// The view's rows: `commodities` in the reader's order; the sold figures
// only when `onDuty`. Commodity rows have as many cells as the view's
// columns.
QList<StoreViewGroup> BuildStoreView(StoreView view, const QList<CCommodityInfo>& commodities,
                                     const QList<CCommoditySoldInfo>& sold, bool onDuty);

// The view's column headers (from text 367 for views 0 and 1, 366 for view
// 2, or their built-in wording) and widths, on duty or not.
struct StoreViewColumns {
    QStringList headers;
    QList<int> widths;
};
StoreViewColumns StoreViewColumnsFor(StoreView view, bool onDuty, const QString& text366, const QString& text367);

// The widths of the grid's columns in a list with `available` pixels:
// each column is at least as wide as its contents (header and cells) and
// takes its template width while the list has room for it. Room left over
// is shared in proportion to the widths; when the list is too narrow the
// template surplus is given back first, and only contents wider than the
// whole list make it scroll (a cell is never cut).
QList<int> FitStoreColumns(const QList<int>& content, const QList<int>& templateWidths, int available);

// The view list's items: text 586 split at ";", empty items dropped.
QStringList StoreViewNames(const QString& text586);

} // namespace nomi::goods
