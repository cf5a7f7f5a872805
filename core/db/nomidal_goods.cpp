// CNomiDAL operations on the goods tables: the catalogue with prices and the
// store's stock, sale vouchers and their lines, the stock, what the cashier
// on duty sold and the retail report. "The store" is the store id of the
// cashier settings.

#include "core/db/nomidal.h"

#include "core/db/dalcontext.h"
#include "core/db/dalsupport.h"
#include "core/db/dblog.h"
#include "core/db/timebound.h"

#include <algorithm>

using nomi::core::dalContext;
using nomi::core::dbLog;
using nomi::platform::likeEndsWith;
using namespace nomi::core::dal;

namespace {

// The catalogue columns: every commodity column, the group's name and
// parent, the store's stock, the price and the points price.
const QString kCommodityColumns =
    QStringLiteral("select distinct commodity.*, commoditygroup.groupName, commoditygroup.parentGroupId, "
                   "storetotal.remainQuantity, retailprice.price, retailprice.point ");

void readCommodity(const CADORecordset& rs, CCommodityInfo& c)
{
    rs.GetFieldValue("commodityCode", c.commodityCode);
    rs.GetFieldValue("commodityName", c.commodityName);
    rs.GetFieldValue("shortName", c.shortName);
    rs.GetFieldValue("groupId", c.groupId);
    rs.GetFieldValue("groupName", c.groupName);
    rs.GetFieldValue("barCode", c.barCode);
    rs.GetFieldValue("statusFlag", c.statusFlag);
    rs.GetFieldValue("coreFlag", c.coreFlag);
    rs.GetFieldValue("deliveryFlag", c.deliveryFlag);
    rs.GetFieldValue("storeFlag", c.storeFlag);
    rs.GetFieldValue("purchaseFlag", c.purchaseFlag);
    rs.GetFieldValue("storeUnit", c.storeUnit);
    rs.GetFieldValue("retailUnit", c.retailUnit);
    rs.GetFieldValue("producerCode", c.producerCode);
    rs.GetFieldValue("productCode", c.productCode);
    rs.GetFieldValue("description", c.description);
    rs.GetFieldValue("image", c.image);
    rs.GetFieldValue("unitMultiple", c.unitMultiple);
    rs.GetFieldValue("contractPrice", c.contractPrice);
    rs.GetFieldValue("price", c.price);
    rs.GetFieldValue("unitCost", c.unitCost);
    rs.GetFieldValue("accountType", c.accountType);
    rs.GetFieldValue("remainQuantity", c.remainQuantity);
    rs.GetFieldValue("point", c.point);
}

// Sums read as text (the database gives decimals) and taken as whole numbers.
int sumOf(const CADORecordset& rs, const char* column)
{
    QString text;
    if (!rs.GetFieldValue(column, text))
        return 0;
    return text.toInt();
}

Fields voucherFields(const CRetailVoucherInfo& v)
{
    return {{"voucherNo", v.voucherNo},
            {"oldVoucherNo", v.oldVoucherNo},
            {"netBarId", v.netBarId},
            {"storeId", v.storeId},
            {"refNo", v.refNo},
            {"serialNo", v.serialNo},
            {"payType", v.payType},
            {"retailType", v.retailType},
            {"memberId", v.memberId},
            {"week", v.week},
            {"classId", v.classId},
            {"userId", v.userId},
            {"voucherTime", v.voucherTime},
            {"description", v.description},
            {"cashRegisterID", v.cashRegisterID},
            {"point", v.point},
            {"accountYear", v.accountYear},
            {"accountMonth", v.accountMonth},
            {"voucherStatus", v.voucherStatus}};
}

Fields detailFields(const CRetailDetailInfo& d)
{
    return {{"voucherNo", d.voucherNo},
            {"commodityCode", d.commodityCode},
            {"quantity", d.quantity},
            {"price", d.price},
            {"amount", d.amount},
            {"cost", d.cost},
            {"Point", d.Point},
            {"returnQuantity", d.returnQuantity}};
}

// Lowers the store's stock by the line's quantity (a negative quantity
// raises it) in one relative update; without a stock row nothing changes.
bool lowerStock(CADODatabase* db, const CRetailDetailInfo& d, int store, const char* who)
{
    return execute(db,
                   QStringLiteral("update storetotal set remainQuantity = remainQuantity - ? "
                                  "where commodityCode = ? and storeId = ?"),
                   {d.quantity, d.commodityCode, store}, who);
}

// The lines in the order their stock rows are locked: by commodity code
// (the stock table's key within a store), lines of one code in their order.
QList<const CRetailDetailInfo*> inCommodityOrder(const QList<CRetailDetailInfo>& details)
{
    QList<const CRetailDetailInfo*> ordered;
    for (const CRetailDetailInfo& d : details)
        ordered << &d;
    std::stable_sort(ordered.begin(), ordered.end(), [](const CRetailDetailInfo* a, const CRetailDetailInfo* b) {
        return a->commodityCode < b->commodityCode;
    });
    return ordered;
}

}  // namespace

bool CNomiDAL::GetCommodityUint(const QString& unitCode, QString& unitName)
{
    const QString sql = QStringLiteral("select distinct unitCode, unitName from commodityunit "
                                       "where unitCode = ? order by commodityunit.unitCode");
    logSql("GetCommodityUint", sql);
    PooledConnection conn(*this);
    if (!conn)
        return false;
    CADORecordset rs(conn.db());
    if (!rs.Open(sql, {unitCode})) {
        noteReadError(conn.db());
        return false;
    }
    if (rs.IsEOF())
        return false;
    rs.GetFieldValue("unitName", unitName);
    return true;
}

bool CNomiDAL::readCommodities(CommodityQuery query, QList<CCommodityInfo>& items, const CCommodityFilter& filter)
{
    items.clear();
    const int store = dalContext()->GetStoreId();
    QString sql = kCommodityColumns;
    SqlParams params;
    const char* tag = "";
    switch (query) {
    case CommodityQuery::SortPrice:
        sql += QStringLiteral("from commodity "
                              "left outer join storetotal on commodity.commodityCode = storetotal.commodityCode "
                              "left outer join retailprice on commodity.commodityCode = retailprice.commodityCode "
                              "left outer join commoditygroup on commodity.groupId = commoditygroup.groupId "
                              "where storetotal.storeId = ?");
        tag = "GetSortPriceCommodity";
        break;
    case CommodityQuery::Price:
    case CommodityQuery::Store:
        sql += QStringLiteral("from commodity "
                              "inner join commoditygroup on commodity.groupId = commoditygroup.groupId "
                              "inner join storetotal on commodity.commodityCode = storetotal.commodityCode "
                              "inner join retailprice on commodity.commodityCode = retailprice.commodityCode "
                              "where storetotal.storeId = ?");
        tag = query == CommodityQuery::Price ? "GetPriceCommodity" : "GetStoreCommodity";
        break;
    case CommodityQuery::All:
        sql += QStringLiteral("from commodity "
                              "left outer join storetotal on commodity.commodityCode = storetotal.commodityCode "
                              "and storetotal.storeId = ? "
                              "inner join commoditygroup on commodity.groupId = commoditygroup.groupId "
                              "inner join retailprice on commodity.commodityCode = retailprice.commodityCode "
                              "where 1 = 1");
        tag = "GetCommodity";
        break;
    }
    params << store;
    if (!filter.barCodeSuffix.isEmpty()) {
        sql += QStringLiteral(" and commodity.barCode like ?");
        params << likeEndsWith(filter.barCodeSuffix);
    }
    if (filter.pointsOnly)
        sql += QStringLiteral(" and retailprice.point > 0");
    switch (query) {
    case CommodityQuery::SortPrice:
        // One row per commodity, in order of group name and price.
        sql += QStringLiteral(" order by commoditygroup.groupName, retailprice.price");
        break;
    case CommodityQuery::Price:
        sql += QStringLiteral(" order by retailprice.price");
        break;
    case CommodityQuery::Store:
    case CommodityQuery::All:
        // The code settles the order within a group, which the plan the
        // server picks would otherwise decide from run to run.
        sql += QStringLiteral(" order by commodity.groupId, commodity.commodityCode");
        break;
    }
    logSql(tag, sql);

    const bool stepLog = query == CommodityQuery::All;
    if (stepLog)
        dbLog(QStringLiteral("执行SQL  Step1"));
    PooledConnection conn(*this);
    if (!conn)
        return false;
    if (stepLog) {
        dbLog(QStringLiteral("执行SQL  Step2"));
        dbLog(QStringLiteral("执行SQL  Step3"));
    }
    const bool read = readRows(conn.db(), sql, params, [&items](const CADORecordset& rs) {
        CCommodityInfo c;
        readCommodity(rs, c);
        items << c;
    });
    if (!read)
        return false;
    if (stepLog)
        dbLog(QStringLiteral("执行SQL成功"));
    return !items.isEmpty();
}

bool CNomiDAL::GetSortPriceCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter)
{
    return readCommodities(CommodityQuery::SortPrice, items, filter);
}

bool CNomiDAL::GetPriceCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter)
{
    return readCommodities(CommodityQuery::Price, items, filter);
}

bool CNomiDAL::GetStoreCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter)
{
    return readCommodities(CommodityQuery::Store, items, filter);
}

bool CNomiDAL::GetCommodity(QList<CCommodityInfo>& items, const CCommodityFilter& filter)
{
    return readCommodities(CommodityQuery::All, items, filter);
}

bool CNomiDAL::AddRetailVoucher(const CRetailVoucherInfo& v)
{
    return insertRow(*this, "retailvoucher", voucherFields(v), "CNomiDAL::AddRetailVoucher");
}

bool CNomiDAL::AddRetailDetail(const CRetailDetailInfo& d)
{
    const int store = dalContext()->GetStoreId();
    PooledConnection conn(*this);
    if (!conn)
        return false;
    const bool stored = insertRow(conn.db(), "retaildetail", detailFields(d), "CNomiDAL::AddRetailDetail");
    // The stock goes down in the database itself, so that two desks selling
    // at once both count; without a stock row nothing changes. The line
    // stays stored whatever this gives.
    lowerStock(conn.db(), d, store, "CNomiDAL::AddRetailDetail");
    return stored;
}

bool CNomiDAL::AddRetailOnce(const CRetailVoucherInfo& voucher, const QList<CRetailDetailInfo>& details)
{
    const char* who = "CNomiDAL::AddRetailOnce";
    // The voucher number is the sale's once-only key: without one, a sale
    // could not be told from any other.
    if (voucher.voucherNo.trimmed().isEmpty()) {
        refuse(who, QStringLiteral("the sale has no voucher number"));
        return false;
    }
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), who);
        if (!tx)
            return false;
        // A stored voucher of that number is this sale written before only
        // when its refNo, kind (retail type) and cash register are this
        // sale's: the center gives each booking a number of its own, and
        // the desk that booked it writes it. Any other is another voucher
        // whose number clashes with this one (another desk's among them).
        bool stored = false;
        int storedRefNo = 0;
        int storedKind = 0;
        int storedRegister = 0;
        if (!readRows(conn.db(),
                      QStringLiteral("select refNo, retailType, cashRegisterID from retailvoucher where voucherNo = ?"),
                      {voucher.voucherNo}, [&](const CADORecordset& rs) {
                          stored = true;
                          rs.GetFieldValue("refNo", storedRefNo);
                          rs.GetFieldValue("retailType", storedKind);
                          rs.GetFieldValue("cashRegisterID", storedRegister);
                      }))
            return false;
        if (stored) {
            if (storedRefNo == voucher.refNo && storedKind == voucher.retailType
                && storedRegister == voucher.cashRegisterID)
                return tx.commit();
            refuse(who, QStringLiteral("voucher %1 is stored already for another sale (refNo %2, retail type %3, "
                                       "cash register %4; this sale: refNo %5, retail type %6, cash register %7)")
                            .arg(voucher.voucherNo)
                            .arg(storedRefNo)
                            .arg(storedKind)
                            .arg(storedRegister)
                            .arg(voucher.refNo)
                            .arg(voucher.retailType)
                            .arg(voucher.cashRegisterID));
            return false;
        }
        if (!insertRow(conn.db(), "retailvoucher", voucherFields(voucher), who))
            return false;
        for (const CRetailDetailInfo& d : details) {
            if (!insertRow(conn.db(), "retaildetail", detailFields(d), who))
                return false;
        }
        // The stock rows are locked in one order, by commodity code,
        // whatever the order of the lines: two desks selling the same goods
        // then take their turns instead of each holding a row the other
        // waits for.
        for (const CRetailDetailInfo* d : inCommodityOrder(details)) {
            if (!lowerStock(conn.db(), *d, voucher.storeId, who))
                return false;
        }
        return tx.commit();
    });
}

bool CNomiDAL::RaiseStoreStock(const CStoreStockIn& in)
{
    const char* who = "CNomiDAL::RaiseStoreStock";
    return runOnceMoreIfLinkLost([&] {
        PooledConnection conn(*this);
        if (!conn)
            return false;
        Transaction tx(conn.db(), who);
        if (!tx)
            return false;
        if (!in.key.isEmpty()) {
            int done = 0;
            if (!readInt(conn.db(), QStringLiteral("select count(*) from pendingrowsdone where rowKey = ?"), {in.key},
                         done))
                return false;
            if (done > 0)
                return tx.commit();
            if (!insertRow(conn.db(), "pendingrowsdone",
                           {{"rowKey", in.key},
                            {"kind", QStringLiteral("storein")},
                            {"doneTime", dalContext()->GetNowText()}},
                           who))
                return false;
        }
        // The store row is made when the database has none for (store,
        // code) and raised otherwise: what the page showed never decides
        // it, so a row holding 0 is not made twice.
        const QString sql = QStringLiteral(
            "insert into storetotal (accountYear, accountMonth, netBarId, storeId, commodityCode, remainQuantity) "
            "values (?, ?, ?, ?, ?, ?) on duplicate key update remainQuantity = remainQuantity + ?");
        // In commodity order, as a sale locks them.
        QList<const CStoreStockLine*> lines;
        for (const CStoreStockLine& line : in.lines)
            lines << &line;
        std::stable_sort(lines.begin(), lines.end(), [](const CStoreStockLine* a, const CStoreStockLine* b) {
            return a->commodityCode < b->commodityCode;
        });
        for (const CStoreStockLine* line : lines) {
            if (!execute(conn.db(), sql,
                         {in.accountYear, in.accountMonth, in.netBarId, in.storeId, line->commodityCode,
                          line->quantity, line->quantity},
                         who))
                return false;
        }
        return tx.commit();
    });
}

bool CNomiDAL::UpdateStoreQuantity(const QString& commodityCode, int quantity)
{
    return ExecuteSQL(
        QStringLiteral("update storetotal set remainQuantity = ? where commodityCode = ? and storeId = ?"),
        {quantity, commodityCode, dalContext()->GetStoreId()});
}

bool CNomiDAL::GetCommoditySoldInfo(QList<CCommoditySoldInfo>& items)
{
    items.clear();
    const auto ctx = dalContext();
    // Without the duty's start the sales of this duty cannot be told from
    // the cashier's earlier ones: nothing is read, and the failure says why
    // (the whole history is never given as this duty's).
    const QString onDutyTime = ctx->GetOnDutyTime();
    if (onDutyTime.trimmed().isEmpty()) {
        refuse("CNomiDAL::GetCommoditySoldInfo", QStringLiteral("the start of the duty is not known"));
        return false;
    }
    // Grouped by retail type too: each row is filed under its retail type,
    // so sales, returns and points exchanges of one commodity stay apart.
    const QString sql = QStringLiteral(
        "select retailvoucher.payType, retailvoucher.retailType, retaildetail.commodityCode, "
        "sum(retaildetail.quantity) as quantity, sum(retaildetail.amount) as amount, "
        "sum(retaildetail.point) as point "
        "from retaildetail inner join retailvoucher on retaildetail.voucherNo = retailvoucher.voucherNo "
        "where retailvoucher.userId = ? and retailvoucher.voucherTime > ? and retailvoucher.storeId = ? "
        "group by retailvoucher.payType, retailvoucher.retailType, retaildetail.commodityCode");
    logSql("GetCommoditySoldInfo", sql);
    const SqlParams params{ctx->GetCashierName(), timeOrNull(onDutyTime), ctx->GetStoreId()};
    // True once the query ran, whether or not anything was sold.
    return readRows(*this, sql, params, [&items](const CADORecordset& rs) {
        CCommoditySoldInfo s;
        rs.GetFieldValue("payType", s.payType);
        rs.GetFieldValue("retailType", s.retailType);
        rs.GetFieldValue("commodityCode", s.commodityCode);
        const int quantity = sumOf(rs, "quantity");
        const int amount = sumOf(rs, "amount");
        const int point = sumOf(rs, "point");
        if (s.retailType == 3) {
            s.presentQuantity = quantity;
            s.presentPoint = point;
        } else if (s.retailType == 1 && s.payType == 1) {
            s.cashSoldQuantity = quantity;
            s.cashSoldAmount = amount;
        } else if (s.retailType == 2 && s.payType == 1) {
            s.cashReturnQuantity = quantity;
            s.cashReturnAmount = amount;
        } else if (s.retailType == 1 && s.payType == 2) {
            s.accountSoldQuantity = quantity;
            s.accountSoldAmount = amount;
        } else if (s.retailType == 2 && s.payType == 2) {
            s.accountReturnQuantity = quantity;
            s.accountReturnAmount = amount;
        }
        items << s;
    });
}

bool CNomiDAL::GetRetailInfo(QList<CRetailInfo>& items, const CRetailQueryFilter& filter)
{
    items.clear();
    QString sql = QStringLiteral(
        "select retailvoucher.voucherNo, retailvoucher.oldVoucherNo, retailvoucher.storeId, retailvoucher.refNo, "
        "retailvoucher.serialNo, retailvoucher.payType, retailvoucher.retailType, retailvoucher.memberId, "
        "retailvoucher.classId, retailvoucher.voucherTime, retailvoucher.description, retailvoucher.userId, "
        "retaildetail.commodityCode, retaildetail.quantity, retaildetail.price, retaildetail.amount, "
        "retaildetail.cost, retaildetail.Point, retaildetail.returnQuantity, "
        "commodity.commodityName, commodity.groupId, commodity.barCode "
        "from retailvoucher "
        "inner join retaildetail on retailvoucher.voucherNo = retaildetail.voucherNo "
        "inner join commodity on retaildetail.commodityCode = commodity.commodityCode "
        "where retailvoucher.voucherTime between ? and ?");
    SqlParams params{timeOrNull(filter.startTime), timeOrNull(filter.endTime)};
    if (filter.storeId != 0) {
        sql += QStringLiteral(" and retailvoucher.storeId = ?");
        params << filter.storeId;
    }
    if (filter.payType != 0) {
        sql += QStringLiteral(" and retailvoucher.payType = ?");
        params << filter.payType;
    }
    if (filter.retailType != 0) {
        sql += QStringLiteral(" and retailvoucher.retailType = ?");
        params << filter.retailType;
    }
    if (!filter.userId.isEmpty()) {
        sql += QStringLiteral(" and retailvoucher.userId = ?");
        params << filter.userId;
    }
    if (!filter.commodityCode.isEmpty()) {
        sql += QStringLiteral(" and retaildetail.commodityCode like ?");
        params << likeEndsWith(filter.commodityCode);
    }
    // A voucher's lines come in commodity order, so a sale reads the same every time.
    sql += QStringLiteral(" order by retailvoucher.retailType desc, retailvoucher.voucherNo desc, retaildetail.commodityCode");
    logSql("GetRetailInfo", sql);

    readRows(*this, sql, params, [&items](const CADORecordset& rs) {
        CRetailInfo r;
        CRetailVoucherInfo& v = r.voucher;
        rs.GetFieldValue("voucherNo", v.voucherNo);
        rs.GetFieldValue("oldVoucherNo", v.oldVoucherNo);
        rs.GetFieldValue("storeId", v.storeId);
        rs.GetFieldValue("refNo", v.refNo);
        rs.GetFieldValue("serialNo", v.serialNo);
        rs.GetFieldValue("payType", v.payType);
        rs.GetFieldValue("retailType", v.retailType);
        rs.GetFieldValue("memberId", v.memberId);
        rs.GetFieldValue("classId", v.classId);
        rs.GetFieldValue("voucherTime", v.voucherTime);
        rs.GetFieldValue("description", v.description);
        rs.GetFieldValue("userId", v.userId);
        CRetailDetailInfo& d = r.detail;
        d.voucherNo = v.voucherNo;
        rs.GetFieldValue("commodityCode", d.commodityCode);
        rs.GetFieldValue("quantity", d.quantity);
        rs.GetFieldValue("price", d.price);
        rs.GetFieldValue("amount", d.amount);
        rs.GetFieldValue("cost", d.cost);
        rs.GetFieldValue("Point", d.Point);
        rs.GetFieldValue("returnQuantity", d.returnQuantity);
        rs.GetFieldValue("commodityName", r.commodity.commodityName);
        rs.GetFieldValue("groupId", r.commodity.groupId);
        items << r;
    });
    return !items.isEmpty();
}
