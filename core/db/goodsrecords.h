#pragma once
// Records of the goods tables: the catalogue entry with its price and stock
// (CCommodityInfo), the filter of the catalogue readers, a sale voucher and
// its lines, a line of the retail report with its filter, and what the
// cashier on duty sold of one commodity. Money is in integer cents.

#include <QList>
#include <QString>

struct CCommodityInfo {
    QString commodityCode;
    QString commodityName;
    QString shortName;
    QString groupId;
    QString groupName;
    QString barCode;
    QString statusFlag;
    QString coreFlag;
    QString deliveryFlag;
    QString storeFlag;
    QString purchaseFlag;
    QString storeUnit;       // unit codes
    QString retailUnit;
    QString producerCode;
    QString productCode;
    QString description;
    QString image;
    int unitMultiple = 0;    // retail units per store unit
    int contractPrice = 0;   // per store unit
    int price = 0;           // retail price
    int unitCost = 0;
    int accountType = 0;
    int remainQuantity = 0;  // stock of the store, retail units
    int point = 0;           // points price
    int extra1 = 0;          // kept for the goods dialogs, not filled here
    int extra2 = 0;
};

// Filter of the catalogue readers: goods whose bar code ends with the
// suffix (when given), only goods with a points price above 0 (when set).
struct CCommodityFilter {
    QString barCodeSuffix;
    int pointsOnly = 0;
};

// One sale voucher (table retailvoucher).
struct CRetailVoucherInfo {
    QString voucherNo;
    QString oldVoucherNo;
    int netBarId = 0;
    int storeId = 0;
    int refNo = 0;
    int serialNo = 0;
    int payType = 0;
    int retailType = 0;
    int memberId = 0;
    int week = 0;
    int classId = 0;
    QString userId;          // the cashier
    QString voucherTime;
    QString description;
    int cashRegisterID = 0;
    int point = 0;
    QString accountYear;
    QString voucherStatus;
    QString accountMonth;

    QString GetVoucherNo() const { return voucherNo; }
    QString GetOldVoucherNo() const { return oldVoucherNo; }
    QString GetUserId() const { return userId; }
    QString GetVoucherTime() const { return voucherTime; }
    QString GetDescription() const { return description; }
    QString GetAccountYear() const { return accountYear; }
    QString GetVoucherStatus() const { return voucherStatus; }
    QString GetAccountMonth() const { return accountMonth; }
};

// One voucher line (table retaildetail).
struct CRetailDetailInfo {
    QString voucherNo;
    QString commodityCode;
    int quantity = 0;
    int price = 0;
    int amount = 0;
    int cost = 0;
    int Point = 0;
    int returnQuantity = 0;
};

// The stock a stock-in adds to one commodity of the store.
struct CStoreStockLine {
    QString commodityCode;
    int quantity = 0;        // retail units
};

// The store rows of one stock-in the center booked (RaiseStoreStock). A
// store row that is missing is made with the year, month and café given
// here. `key` names the stock-in once for all: a stock-in written again
// with the same key is recognised and raises nothing a second time.
struct CStoreStockIn {
    QString key;
    int storeId = 0;
    int netBarId = 0;
    QString accountYear;     // "2026", or "-1" when unknown
    QString accountMonth;    // "03", or "-1"
    QList<CStoreStockLine> lines;
};

// One line of the retail report.
struct CRetailInfo {
    CRetailVoucherInfo voucher;
    CRetailDetailInfo detail;
    CCommodityInfo commodity;   // commodityName and groupId filled
};

// What the cashier on duty sold of one commodity with one retail type and
// pay type (the codes that the goods dialogs assign); the pair that the two
// codes select is filled, the others stay 0.
struct CCommoditySoldInfo {
    int cashSoldQuantity = 0;      // retail type 1, pay type 1
    int cashSoldAmount = 0;
    int cashReturnQuantity = 0;    // retail type 2, pay type 1
    int cashReturnAmount = 0;
    int accountSoldQuantity = 0;   // retail type 1, pay type 2
    int accountSoldAmount = 0;
    int accountReturnQuantity = 0; // retail type 2, pay type 2
    int accountReturnAmount = 0;
    int presentQuantity = 0;       // retail type 3, any pay type
    int presentPoint = 0;
    int retailType = 0;
    int payType = 0;
    QString commodityCode;
};

// What the cashier on duty sold of one commodity, per pay type and net of
// returns: the records come one per retail type and pay type (a return's
// quantity and amount negative), so every record of the commodity is added.
// A sale line names the commodity by its commodity code, which need not be
// its bar code: records are matched on the code (ignoring case).
//
// One rule for what the goods tables write (the duty dialog's goods, their
// printout and the stock-taking window): the cash and account figures of a
// commodity whenever its net quantity is not 0, so that a net return (more
// returned than sold in the duty) shows as a negative figure, as it does in
// the shift's cash figures; presents when above 0, points when not 0.
struct SoldFigures {
    qint64 cashQuantity = 0;
    qint64 cashAmount = 0;
    qint64 accountQuantity = 0;
    qint64 presentQuantity = 0;
    qint64 presentPoints = 0;

    // The cash quantity with its amount.
    bool ShowsCash() const { return cashQuantity != 0; }
    bool ShowsAccount() const { return accountQuantity != 0; }
    bool ShowsPresents() const { return presentQuantity > 0; }
    bool ShowsPoints() const { return presentPoints != 0; }
};

inline SoldFigures SumSoldFigures(const QList<CCommoditySoldInfo>& records, const CCommodityInfo& commodity)
{
    SoldFigures f;
    for (const CCommoditySoldInfo& r : records) {
        if (r.commodityCode.trimmed().compare(commodity.commodityCode.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        f.cashQuantity += qint64(r.cashSoldQuantity) + r.cashReturnQuantity;
        f.cashAmount += qint64(r.cashSoldAmount) + r.cashReturnAmount;
        f.accountQuantity += qint64(r.accountSoldQuantity) + r.accountReturnQuantity;
        f.presentQuantity += r.presentQuantity;
        f.presentPoints += r.presentPoint;
    }
    return f;
}

// Criteria of the retail report; 0 or an empty text means any.
struct CRetailQueryFilter {
    QString startTime;       // "%Y-%m-%d %H:%M:%S", both ends included
    QString endTime;
    QString userId;
    QString commodityCode;   // the line's code ends with it
    int retailType = 0;
    int payType = 0;
    int storeId = 0;
};
