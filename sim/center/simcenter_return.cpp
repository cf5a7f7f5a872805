// The simulated center's goods returns: a Retail of retail type 2 names the
// voucher of an earlier sale of the same member and takes back goods of
// it, never more of a commodity than that sale held over all its returns.
// The stock goes back into the sale's store, an account sale is refunded
// to the member's account, a cash sale from the duty's cash, and the
// return gets a voucher number of its own.

#include "sim/center/simcenter_internal.h"

#include <algorithm>

namespace nomi::sim {

namespace {

// The 40-character sale lines: code (16), quantity, price, amount, points (6 each).
constexpr qsizetype kLineLength = 40;

} // namespace

void SimCenter::Call::rememberSale(const QString& voucherNo, int store, const QString& lines)
{
    Impl::SaleVoucher& sale = d.sales[voucherNo];
    sale.memberId = I("memberId");
    sale.payType = I("payType");
    sale.store = store;
    for (qsizetype at = 0; at + kLineLength <= lines.size(); at += kLineLength) {
        const QString code = lines.mid(at, 16).trimmed();
        sale.sold[code] += lines.mid(at + 16, 6).toLongLong();
        sale.price[code] = lines.mid(at + 22, 6).toLongLong();
    }
}

bool SimCenter::Call::returnGoods(Duty& duty)
{
    const auto found = d.sales.find(S("voucherNo").trimmed());
    if (found == d.sales.end() || found->second.memberId != I("memberId"))
        return fail(kNotFound);
    Impl::SaleVoucher& sale = found->second;

    // Everything is checked before anything changes: a refused return
    // leaves the sale, the stock and the money as they were.
    const QString lines = S("SellRecords");
    std::map<QString, qint64> asked;
    for (qsizetype at = 0; at + kLineLength <= lines.size(); at += kLineLength) {
        const QString code = lines.mid(at, 16).trimmed();
        const qint64 quantity = lines.mid(at + 16, 6).toLongLong();
        if (quantity <= 0)
            return fail(kBadRecord);
        if (sale.sold.find(code) == sale.sold.end())
            return fail(kNotFound);
        asked[code] += quantity;
    }
    if (asked.empty())
        return fail(kBadRecord);
    qint64 refund = 0;
    for (const auto& [code, quantity] : asked) {
        if (sale.returned[code] + quantity > sale.sold[code])
            return fail(kTooMuch);
        refund += quantity * sale.price[code];
    }

    for (const auto& [code, quantity] : asked) {
        sale.returned[code] += quantity;
        const QString& key = code;
        auto goods = std::find_if(d.goods.begin(), d.goods.end(), [&](const auto& g) { return g.code == key; });
        if (goods != d.goods.end())
            goods->stock[sale.store] += quantity;
    }
    if (sale.payType == 2) {
        if (Member* m = d.member(sale.memberId))
            m->cash += refund;
        duty.netBarPay -= refund;
    } else {
        duty.cashPay -= refund;
    }
    const int refNo = d.nextRefNo++;
    d.trans.push_back({4, refNo, sale.memberId, -refund, 0, now, op, duty.id});
    set("refNo", refNo);
    set("voucherNo", QStringLiteral("R%1").arg(d.nextVoucher++, 11, 10, QLatin1Char('0')));
    set("extInfo", QString());
    set("tranTime", now);
    set("totalCosts", d.retailTaxRate);
    return true;
}

} // namespace nomi::sim
