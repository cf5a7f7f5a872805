// The simulated center's bundle-time commands: the offers, buying, showing
// and cancelling a member's bundle time, and the rooms taken by a member.

#include "sim/center/simcenter_internal.h"

namespace nomi::sim {

bool SimCenter::Call::handleBundleTime()
{
    if (w == QLatin1String("BundleTimeList") || w == QLatin1String("BundleTimeList2")) {
        const bool daily = w == QLatin1String("BundleTimeList");
        for (const Offer& o : daily ? d.offers : d.offers2) {
            if (daily && o.pcClass != I("classId"))
                continue;
            Values r{{QStringLiteral("bundleId"), QString::number(o.id)},
                     {QStringLiteral("startTime"), o.start},
                     {QStringLiteral("endTime"), o.end},
                     {QStringLiteral("price"), QString::number(o.price)},
                     {QStringLiteral("Description"), o.description}};
            if (daily) {
                r[QStringLiteral("bundleType")] = QString::number(o.type);
                r[QStringLiteral("timePass")] = QString::number(o.timePass);
            } else {
                r[QStringLiteral("mode")] = QString::number(o.mode);
                r[QStringLiteral("days")] = QString::number(o.days);
            }
            records.push_back(r);
        }
    } else if (w == QLatin1String("NewBundleTime") || w == QLatin1String("BundleTime2")) {
        const bool daily = w == QLatin1String("NewBundleTime");
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        Bundle b;
        b.timeId = int(I("timeId"));
        if (daily && b.timeId == 0) {
            b.price = int(I("bundleAmount"));
            b.pcClass = int(I("pcClass"));
            b.start = S("beginTime").isEmpty() ? now : S("beginTime");
            b.end = QDateTime::fromString(b.start, QStringLiteral("yyyyMMddHHmmss"))
                        .addSecs(I("timePass") * 60)
                        .toString(QStringLiteral("yyyyMMddHHmmss"));
        } else {
            const Offer* offer = nullptr;
            for (const Offer& o : daily ? d.offers : d.offers2) {
                if (o.id == b.timeId)
                    offer = &o;
            }
            if (!offer)
                return fail(kNoOffer);
            b.price = offer->price;
            b.pcClass = offer->pcClass;
            b.start = now.left(8) + offer->start;
            b.end = daily ? now.left(8) + offer->end
                          : QDateTime::fromString(now, QStringLiteral("yyyyMMddHHmmss"))
                                .addDays(offer->days)
                                .toString(QStringLiteral("yyyyMMdd")) + offer->end;
        }
        if (daily && I("creditAmount") > 0) {
            Duty* duty = dutyFor();
            if (!duty)
                return fail(kNotOnDuty);
            m->cash += I("creditAmount");
            duty->credit += I("creditAmount");
        }
        if (m->cash < b.price)
            return fail(kNoMoney);
        m->cash -= b.price;
        b.payType = 1;
        b.refNo = d.nextRefNo++;
        b.serial = b.refNo;
        m->bundle = b;
        set("refNo", b.refNo);
        set("amount", b.price);
        if (daily) {
            set("startTime", b.start);
            set("endTime", b.end);
            set("timeId", b.timeId);
            set("needRelogin", m->online ? 1 : 0);
            set("taxAmount", money(0));
        }
    } else if (w == QLatin1String("BundleTimeAction")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (m->bundle.payType) {
            set("netBarId", d.netBarId);
            set("BundleTimeSerialNo", m->bundle.serial);
            set("payType", m->bundle.payType);
            set("pcClass", m->bundle.pcClass);
            set("startTime", m->bundle.start);
            set("endTime", m->bundle.end);
            set("amount1", m->bundle.price);
            set("refNo", m->bundle.refNo);
            set("freezeMoney", m->bundle.price);
            set("timeId", m->bundle.timeId);
            set("taxAmount", money(0));
        }
    } else if (w == QLatin1String("CancelBundleTime")) {
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        if (!m->bundle.payType)
            return fail(kNotFound);
        m->cash += m->bundle.price;
        m->bundle = Bundle();
    } else if (w == QLatin1String("NetBarRoom")) {
        for (const Room& r : d.rooms) {
            records.push_back({{QStringLiteral("pcClass"), QString::number(r.pcClass)},
                               {QStringLiteral("areaName"), r.name},
                               {QStringLiteral("memberId"), QString::number(r.memberId)},
                               {QStringLiteral("roomBeginTime"), r.since}});
        }
    } else if (w == QLatin1String("RoomCheckin") || w == QLatin1String("RoomCheckout")) {
        const bool checkin = w == QLatin1String("RoomCheckin");
        Room* room = nullptr;
        for (Room& r : d.rooms) {
            if (r.pcClass == I("pcClass"))
                room = &r;
        }
        if (!room)
            return fail(kNoOffer);
        if (!d.member(I("memberId")))
            return fail(kNoMember);
        if (checkin) {
            if (room->memberId && room->memberId != I("memberId"))
                return fail(kRoomTaken);
            room->memberId = I("memberId");
            room->since = now;
        } else {
            if (room->memberId != I("memberId"))
                return fail(kNotFound);
            room->memberId = 0;
            room->since.clear();
        }
        set("tranTime", now);
    } else {
        return false;
    }
    return true;
}

} // namespace nomi::sim
