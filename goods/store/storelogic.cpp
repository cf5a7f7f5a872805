#include "goods/store/storelogic.h"

#include "core/db/nomidal.h"
#include "goods/goodslogic.h"
#include "platform/text/codepage.h"
#include "core/util/money.h"

#include <QRegularExpression>

#include <algorithm>

namespace nomi::goods {

// ---- stock-in ---------------------------------------------------------------------------------------

qint64 ParsePriceCents(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d*)(?:\\.(\\d*))?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return 0;
    const QString whole = m.captured(1);
    const QString decimals = m.captured(2);
    if (whole.isEmpty() && decimals.isEmpty())
        return 0;
    // Past nine digits of yuan no price is meant; kept far from overflow.
    if (whole.size() > 9)
        return 0;
    const qint64 yuan = whole.isEmpty() ? 0 : whole.toLongLong();
    const QString cents = (decimals + QStringLiteral("00")).left(2);
    return yuan * 100 + cents.toLongLong();
}

int UnitMultipleOrOne(int unitMultiple)
{
    return unitMultiple < 1 ? 1 : unitMultiple;
}

int PurchasePriceCents(int contractPrice, int unitMultiple)
{
    return contractPrice / UnitMultipleOrOne(unitMultiple);
}

qint64 StoreInTotalQuantity(int unitMultiple, qint64 quantity, qint64 retailQuantity)
{
    return unitMultiple > 1 ? qint64(unitMultiple) * quantity + retailQuantity : quantity;
}

namespace {

bool fits(qint64 value)
{
    return value >= 0 && value <= kStoreInFieldMax;
}

bool codeFits(const QString& code)
{
    return nomi::platform::toAnsi(code).size() <= kStoreInCodeLength;
}

} // namespace

bool StoreInRowFits(const StoreInRow& row)
{
    return fits(row.quantity) && fits(row.price) && fits(row.amount) && row.amount == row.quantity * row.price
           && codeFits(row.code);
}

std::vector<CStoreInRecord> BuildStoreInLines(const QList<StoreInRow>& rows)
{
    std::vector<CStoreInRecord> lines;
    std::vector<qint64> quantities; // kept wide until the end
    for (const StoreInRow& row : rows) {
        bool merged = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].commodityCode.compare(row.code, Qt::CaseInsensitive) == 0 && lines[i].price == row.price) {
                quantities[i] += row.quantity;
                merged = true;
                break;
            }
        }
        if (!merged) {
            CStoreInRecord line;
            line.commodityCode = row.code;
            line.price = qint32(qBound<qint64>(0, row.price, kStoreInFieldMax + 1));
            line.reserved = row.stock;
            lines.push_back(line);
            quantities.push_back(row.quantity);
        }
    }
    // A sum past the field is marked by a value that does not fit, never cut
    // into one that would.
    for (size_t i = 0; i < lines.size(); ++i) {
        const qint64 quantity = qBound<qint64>(0, quantities[i], kStoreInFieldMax + 1);
        const qint64 amount = qBound<qint64>(0, quantity * lines[i].price, kStoreInFieldMax + 1);
        lines[i].quantity = qint32(quantity);
        lines[i].amount = qint32(amount);
    }
    return lines;
}

int StoreInRowWithOtherPrice(const QList<StoreInRow>& rows, const QString& code, qint64 price)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].code.compare(code, Qt::CaseInsensitive) == 0 && rows[i].price != price)
            return int(i);
    }
    return -1;
}

qint64 StoreInListTotal(const QList<StoreInRow>& rows)
{
    qint64 total = 0;
    for (const StoreInRow& row : rows)
        total += row.amount;
    return total;
}

int FirstOversizedStoreInLine(const std::vector<CStoreInRecord>& lines)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const CStoreInRecord& l = lines[i];
        if (!fits(l.quantity) || !fits(l.price) || !fits(l.amount) || !codeFits(l.commodityCode))
            return int(i);
    }
    return -1;
}

CStoreStockIn StockInRows(const std::vector<CStoreInRecord>& lines, int storeId, int netBarId, int year, int month)
{
    CStoreStockIn in;
    in.storeId = storeId;
    in.netBarId = netBarId;
    in.accountYear = year < 0 ? QStringLiteral("-1") : QString::number(year);
    in.accountMonth = month < 0 ? QStringLiteral("-1") : QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    for (const CStoreInRecord& line : lines)
        in.lines << CStoreStockLine{line.commodityCode, line.quantity};
    return in;
}

bool RaiseLocalStock(CNomiDAL& dal, const std::vector<CStoreInRecord>& lines, int storeId, int netBarId, int year,
                     int month)
{
    return dal.RaiseStoreStock(StockInRows(lines, storeId, netBarId, year, month));
}

// ---- stock-taking -----------------------------------------------------------------------------------

namespace {

int columnCount(StoreView view, bool onDuty)
{
    if (view == StoreView::ByGroupAndPrice)
        return onDuty ? 9 : 4;
    return onDuty ? 10 : 5;
}

// Where the stock and the group total stand.
int stockColumn(StoreView view)
{
    return view == StoreView::ByGroupAndPrice ? 3 : 4;
}

bool startsGroup(StoreView view, const CCommodityInfo& previous, const CCommodityInfo& c)
{
    switch (view) {
    case StoreView::ByGroup:
        return c.groupId != previous.groupId;
    case StoreView::ByPrice:
        return c.price != previous.price;
    case StoreView::ByGroupAndPrice:
        return c.groupId != previous.groupId || c.price != previous.price;
    }
    return false;
}

QStringList groupCells(StoreView view, const CCommodityInfo& c, int columns)
{
    QStringList cells(columns);
    switch (view) {
    case StoreView::ByGroup:
        cells[0] = c.groupName;
        break;
    case StoreView::ByPrice:
        cells[0] = MoneyText(c.price);
        break;
    case StoreView::ByGroupAndPrice:
        cells[0] = c.groupName + QLatin1Char(' ') + MoneyText(c.price);
        break;
    }
    return cells;
}

QStringList itemCells(StoreView view, const CCommodityInfo& c, const QList<CCommoditySoldInfo>& sold, bool onDuty)
{
    const int columns = columnCount(view, onDuty);
    QStringList cells(columns);
    cells[1] = c.commodityName;
    cells[2] = c.barCode;
    if (view == StoreView::ByGroup)
        cells[3] = MoneyText(c.price);
    else if (view == StoreView::ByPrice)
        cells[3] = c.groupName;
    cells[stockColumn(view)] = QString::number(c.remainQuantity);
    if (!onDuty)
        return cells;
    const int first = stockColumn(view) + 1;
    const SoldFigures f = SumSoldFigures(sold, c);
    if (f.ShowsCash()) {
        cells[first] = QString::number(f.cashQuantity);
        cells[first + 1] = MoneyText(f.cashAmount);
    }
    if (f.ShowsAccount())
        cells[first + 2] = QString::number(f.accountQuantity);
    if (f.ShowsPresents())
        cells[first + 3] = QString::number(f.presentQuantity);
    if (f.ShowsPoints())
        cells[first + 4] = QString::number(f.presentPoints);
    return cells;
}

} // namespace

QList<StoreViewGroup> BuildStoreView(StoreView view, const QList<CCommodityInfo>& commodities,
                                     const QList<CCommoditySoldInfo>& sold, bool onDuty)
{
    QList<StoreViewGroup> groups;
    const int columns = columnCount(view, onDuty);
    const int totalColumn = stockColumn(view);
    qint64 total = 0;
    for (qsizetype i = 0; i < commodities.size(); ++i) {
        const CCommodityInfo& c = commodities[i];
        if (i == 0 || startsGroup(view, commodities[i - 1], c)) {
            if (!groups.isEmpty()) {
                // A finished group other than the last shows its total only
                // when it is above 0 (not 0 in the price view).
                const bool shown = view == StoreView::ByPrice ? total != 0 : total > 0;
                if (shown)
                    groups.last().cells[totalColumn] = QString::number(total);
            }
            groups << StoreViewGroup{groupCells(view, c, columns), {}};
            total = 0;
        }
        groups.last().items << itemCells(view, c, sold, onDuty);
        total += c.remainQuantity;
    }
    if (!groups.isEmpty())
        groups.last().cells[totalColumn] = QString::number(total);
    return groups;
}

StoreViewColumns StoreViewColumnsFor(StoreView view, bool onDuty, const QString& text366, const QString& text367)
{
    static const QString builtIn366 =
        QStringLiteral("商品类别+价格|商品名称|商品编码|库存|现金购物|金额|账户购物|赠送|兑换积分");
    static const QString builtIn367 =
        QStringLiteral("商品价格|商品名称|商品编码|商品类别|库存|现金购物|金额|账户购物|赠送|兑换积分");
    const int columns = columnCount(view, onDuty);
    StoreViewColumns result;
    QStringList all = view == StoreView::ByGroupAndPrice ? SplitLabels(text366, 9, builtIn366)
                                                         : SplitLabels(text367, 10, builtIn367);
    result.headers = all.mid(0, columns);
    // The two views share one list of headers, ordered for the price view;
    // the group view shows the group first and the price fourth, so its
    // headers swap those two to stand over what they name.
    if (view == StoreView::ByGroup && result.headers.size() > 3)
        result.headers.swapItemsAt(0, 3);
    switch (view) {
    case StoreView::ByGroup:
        result.widths = onDuty ? QList<int>{60, 180, 90, 40, 40, 60, 40, 60, 40, 60} : QList<int>{70, 250, 140, 90, 90};
        break;
    case StoreView::ByPrice:
        result.widths = onDuty ? QList<int>{60, 180, 90, 90, 40, 60, 40, 60, 40, 60} : QList<int>{70, 250, 140, 90, 90};
        break;
    case StoreView::ByGroupAndPrice:
        result.widths = onDuty ? QList<int>{120, 180, 90, 40, 60, 40, 60, 40, 60} : QList<int>{120, 250, 140, 90};
        break;
    }
    return result;
}

QList<int> FitStoreColumns(const QList<int>& content, const QList<int>& templateWidths, int available)
{
    QList<int> widths;
    qint64 wanted = 0;
    qint64 needed = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        widths << std::max(content.at(i), templateWidths.value(i));
        wanted += widths.last();
        needed += content.at(i);
    }
    if (widths.isEmpty() || wanted == available)
        return widths;
    if (wanted < available) {
        const qint64 extra = available - wanted;
        qint64 given = 0;
        for (int& width : widths) {
            const int share = int(extra * width / std::max<qint64>(wanted, 1));
            width += share;
            given += share;
        }
        widths.last() += int(extra - given);
        return widths;
    }
    if (needed >= available)
        return content;
    // Each column gives back its template surplus in proportion; what the
    // rounding leaves comes from the last columns that still have some.
    const qint64 surplus = wanted - needed;
    const qint64 cut = wanted - available;
    qint64 taken = 0;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        const int take = int(cut * (widths.at(i) - content.at(i)) / surplus);
        widths[i] -= take;
        taken += take;
    }
    for (qsizetype i = widths.size() - 1; i >= 0 && taken < cut; --i) {
        const int take = int(std::min<qint64>(cut - taken, widths.at(i) - content.at(i)));
        widths[i] -= take;
        taken += take;
    }
    return widths;
}

QStringList StoreViewNames(const QString& text586)
{
    QStringList names = text586.split(QLatin1Char(';'));
    names.removeAll(QString());
    return names;
}

} // namespace nomi::goods
