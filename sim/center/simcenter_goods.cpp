// The simulated center's goods commands: sales (cash or from the member's
// account), goods taken into a store and the stores' quantities.

#include "sim/center/simcenter_internal.h"

#include <algorithm>

namespace nomi::sim {

// Works on the goods commands: sales, stock taken in and the quantities of a store. A sale is
// checked in full first, line by line and then for points, password or balance, and only
// afterwards are the goods taken from stock and the transaction booked. Sales and intake need an
// open duty, whose running figures they add to, and both draw reference numbers from the counter
// the bundle commands use. Another command returns false.
bool SimCenter::Call::handleGoods()
{
    if (w == QLatin1String("IDRetail") || w == QLatin1String("RetailOnline")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        if (refuseRetailOnline())
            return true;
        const QString lines = S("SellRecords");
        const int store = int(I("storeId"));
        // Kept before the lines are checked, so a sale refused for stock, money or password can
        // still be seen here. The points follow only once every line has passed.
        d.lastRetailLines = lines;
        d.lastRetailPayType = I("payType");
        d.lastRetailMember = I("memberId");
        d.lastRetailType = I("retailType");
        d.lastRetailCard = I("cardId");
        if (I("retailType") == 2)
            return returnGoods(*duty);
        qint64 total = 0, points = 0;
        std::vector<std::pair<Impl::Goods*, qint64>> taken;
        // A sale line has 40 characters: code in 16, quantity in 6, 6 that are not read here,
        // amount in 6 and points in 6. A shorter rest at the end is ignored.
        for (qsizetype at = 0; at + 40 <= lines.size(); at += 40) {
            const QString code = lines.mid(at, 16).trimmed();
            const qint64 quantity = lines.mid(at + 16, 6).toLongLong();
            auto goods = std::find_if(d.goods.begin(), d.goods.end(), [&](const auto& g) { return g.code == code; });
            // A store without an entry for these goods counts as holding 0, because the lookup
            // creates one.
            if (goods == d.goods.end() || goods->stock[store] < quantity)
                return fail(kNoStock);
            // The amount is that of the whole line as sent; it is not multiplied by the quantity.
            total += lines.mid(at + 28, 6).toLongLong();
            points += lines.mid(at + 34, 6).toLongLong();
            // These pointers hold only while d.goods does not grow, so nothing may be added to it
            // before the stock is reduced below.
            taken.emplace_back(&*goods, quantity);
        }
        d.lastRetailPoints = points;
        const bool forPoints = I("retailType") == 3;
        if (forPoints) {
            // Goods for points (payType 2, from the member's points) or
            // presented (payType 1): no money changes hands.
            Member* m = d.member(I("memberId"));
            if (!m)
                return fail(kNoMember);
            if (I("payType") == 2) {
                if (m->points < points)
                    return fail(kNoMoney);
                m->points -= points;
            }
            // With the total at 0 the transaction is still booked, but without an amount, and the
            // duty's cash and account figures stay as they are.
            total = 0;
        } else if (I("payType") == 2) {
            // payType 2 is the member's account (the password checked), 1 cash.
            Member* m = d.member(I("memberId"));
            if (!m)
                return fail(kNoMember);
            // A member online at a terminal buys without a password.
            if (w != QLatin1String("RetailOnline") && !d.passwordMatches(*m, S("Password"), true, d.retailPlaceholder))
                return fail(kBadPassword);
            if (m->cash < total)
                return fail(kNoMoney);
            m->cash -= total;
            duty->netBarPay += total;
        } else {
            duty->cashPay += total;
        }
        // This comes after the last refusal, so a refused sale leaves the quantities as they were.
        for (auto& [goods, quantity] : taken)
            goods->stock[store] -= quantity;
        const int refNo = d.nextRefNo++;
        d.trans.push_back({4, refNo, I("memberId"), total, 0, now, op, duty->id});
        set("refNo", refNo);
        // Every booking has a voucher number of its own.
        const QString voucherNo = QStringLiteral("R%1").arg(d.nextVoucher++, 11, 10, QLatin1Char('0'));
        set("voucherNo", voucherNo);
        // Only retailType 1 is remembered, under its voucher number: R and the counter padded to
        // 11 digits, so 42 gives R00000000042.
        if (I("retailType") == 1)
            rememberSale(voucherNo, store, lines);
        set("extInfo", QString());
        set("tranTime", now);
        set("totalCosts", d.retailTaxRate);
    } else if (w == QLatin1String("StoreIn")) {
        Duty* duty = dutyFor();
        if (!duty)
            return fail(kNotOnDuty);
        const QString lines = S("storeInRecords");
        // An intake line has 34 characters, without the points of a sale line.
        for (qsizetype at = 0; at + 34 <= lines.size(); at += 34) {
            const QString code = lines.mid(at, 16).trimmed();
            auto goods = std::find_if(d.goods.begin(), d.goods.end(), [&](const auto& g) { return g.code == code; });
            if (goods == d.goods.end()) {
                d.goods.push_back({code, code, int(lines.mid(at + 22, 6).toInt()), {}});
                // Adding to the vector may move its elements, so the iterator is taken anew.
                goods = d.goods.end() - 1;
            }
            goods->stock[int(I("storeId"))] += lines.mid(at + 16, 6).toLongLong();
            duty->storeIn += lines.mid(at + 28, 6).toLongLong();
        }
        // One number serves as reference and voucher here, while a sale draws its voucher from a
        // counter of its own.
        const int refNo = d.nextRefNo++;
        set("refNo", refNo);
        set("voucherNo", refNo);
        set("Trantime", now);
    } else if (w == QLatin1String("StoreQuantity")) {
        for (const auto& g : d.goods) {
            const auto it = g.stock.find(int(I("storeId")));
            // Goods without an entry for the store are left out; an entry that has fallen to 0 is
            // still listed.
            if (it != g.stock.end())
                records.push_back({{QStringLiteral("commodityCode"), g.code}, {QStringLiteral("quantity"), QString::number(it->second)}});
        }
    } else {
        return false;
    }
    return true;
}

} // namespace nomi::sim
