// The simulated center's bundle-time commands: the offers, buying, showing
// and cancelling a member's bundle time, and the rooms taken by a member.

#include "sim/center/simcenter_internal.h"

namespace nomi::sim {

// Works on one bundle-time or room command against the center's shared state d. The branches look
// up the member, offer or room, refuse with a fail code, or else change the state and fill in the
// answer's fields or records. Buying leaves a single bundle in the member, which the later show,
// transfer and cancel commands read back; a payType of 0 there means no bundle. A command that
// belongs to none of the branches returns false with the state untouched.
bool SimCenter::Call::handleBundleTime()
{
    if (w == QLatin1String("BundleTimeList") || w == QLatin1String("BundleTimeList2")) {
        const bool daily = w == QLatin1String("BundleTimeList");
        // The daily offers of a member class: the member's own class when a
        // member is given, else the class asked for.
        int classId = int(I("classId"));
        // The member's class wins over the classId sent: a request for class 2 with a member of
        // class 5 lists the offers of class 5.
        if (daily && I("memberId") != 0) {
            const Member* m = d.member(I("memberId"));
            if (!m)
                return fail(kNoMember);
            classId = m->classId;
        }
        // A refusedBundleClass of 0 turns this refusal off. The test follows the member lookup, so
        // a member of the refused class is turned away whatever class was sent.
        if (daily && d.refusedBundleClass != 0 && classId == d.refusedBundleClass)
            return fail(kBadClass);
        for (const Offer& o : daily ? d.offers : d.offers2) {
            // Only the daily offers belong to a class; BundleTimeList2 returns its whole list.
            if (daily && o.classId != classId)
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
        // reserve: 0 buy now, 1 in advance, 2 transfer, 3 custom.
        const int reserve = daily ? int(I("reserve")) : 0;
        Member* m = d.member(I("memberId"));
        if (!m)
            return fail(kNoMember);
        const QString stamp = QStringLiteral("yyyyMMddHHmmss");
        const QDateTime at = QDateTime::fromString(now, stamp);
        // Needs six digits. Offers without a start time are handled in an earlier branch, so the
        // start passed in here is not empty.
        const auto timeOn = [](const QDate& day, const QString& hhmmss) {
            return QDateTime(day, QTime::fromString(hhmmss, QStringLiteral("HHmmss")));
        };
        Bundle b;
        b.timeId = int(I("timeId"));
        qint64 charge = 0;
        // A timeId of 0 names no offer, so it counts as custom whatever reserve says.
        if (daily && (reserve == 3 || b.timeId == 0)) {
            // A custom bundle: the window and the amount sent.
            b.price = int(I("bundleAmount"));
            b.pcClass = int(I("pcClass"));
            b.start = S("beginTime").isEmpty() ? now : S("beginTime");
            // A custom timePass is in minutes: a start at 220000 with 90 ends at 233000. An
            // offer's timePass, further down, is in hours.
            b.end = QDateTime::fromString(b.start, stamp).addSecs(I("timePass") * 60).toString(stamp);
            charge = b.price;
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
            // A bundle taken from an offer must have a payType other than 0, or the later commands
            // would see no bundle.
            b.payType = offer->type > 0 ? offer->type : 1;
            charge = b.price;
            if (!daily) {
                // The start is today's date with the offer's time, even when that time has passed;
                // the end falls on the date that many days later, so 0 days ends today.
                b.start = now.left(8) + offer->start;
                b.end = at.addDays(offer->days).toString(QStringLiteral("yyyyMMdd")) + offer->end;
            } else if (reserve == 2) {
                // A transfer replaces the running bundle, same window, for
                // the difference in price.
                if (!m->bundle.payType)
                    return fail(kNotFound);
                // A transfer goes to an equal or dearer offer only; an equal one costs nothing.
                if (offer->price < m->bundle.price)
                    return fail(kBadRecord);
                b.start = m->bundle.start;
                b.end = m->bundle.end;
                // Only the difference is charged, but b.price keeps the full new price. Going from
                // 2000 to 3000 takes 1000, and a later cancel returns 3000, the sum of both
                // payments.
                charge = offer->price - m->bundle.price;
            } else if (offer->start.isEmpty()) {
                b.start = now;
                b.end = at.addSecs(qint64(offer->timePass) * 3600).toString(stamp);
            } else {
                // Take a window from 220000 to 080000. Bought at 23:00 it began at 22:00 today;
                // with reserve 1 it begins at 22:00 tomorrow. Bought at 02:00 it began at 22:00
                // yesterday and ends at 08:00 today.
                QDateTime from = timeOn(at.date(), offer->start);
                const QDateTime todayEnd = timeOn(at.date(), offer->end);
                if (reserve == 1) {
                    // In advance: the next start of the window.
                    if (from <= at)
                        from = from.addDays(1);
                } else if (from > todayEnd && at < todayEnd) {
                    // Over midnight, bought after midnight: began yesterday.
                    from = from.addDays(-1);
                }
                // The end is worked out from the start's final date, since the steps above may
                // have moved it by a day. An end not after the start belongs to the next day.
                QDateTime to = timeOn(from.date(), offer->end);
                if (to <= from)
                    to = to.addDays(1);
                b.start = from.toString(stamp);
                b.end = to.toString(stamp);
            }
        }
        if (daily && I("creditAmount") > 0) {
            Duty* duty = dutyFor();
            if (!duty)
                return fail(kNotOnDuty);
            // The credit goes in before the balance is compared, so it can pay for the bundle: 0
            // cash with a credit of 2000 covers a charge of 1500 and leaves 500.
            m->cash += I("creditAmount");
            duty->credit += I("creditAmount");
        }
        if (m->cash < charge)
            return fail(kNoMoney);
        m->cash -= charge;
        // Custom bundles arrive here with payType still 0, which would make them invisible to
        // BundleTimeAction, CancelBundleTime and a transfer.
        if (!b.payType)
            b.payType = 1; // a custom bundle
        // The counter is shared with the goods commands, so a reference number is not used twice
        // between them.
        b.refNo = d.nextRefNo++;
        b.serial = b.refNo;
        m->bundle = b;
        set("refNo", b.refNo);
        set("amount", charge);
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
        // Having no bundle is not a failure here: the answer merely lacks these fields, whereas
        // CancelBundleTime reports kNotFound.
        if (m->bundle.payType) {
            // The switch: the answer does not confirm the package.
            set("netBarId", d.bundleActionNoBar ? 0 : d.netBarId);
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
        // The full price comes back, however much of the window has passed. It must be read before
        // the bundle is reset.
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
            // The occupant may check in again, which restarts the room's begin time; another
            // member is refused until the checkout.
            if (room->memberId && room->memberId != I("memberId"))
                return fail(kRoomTaken);
            room->memberId = I("memberId");
            room->since = now;
        } else {
            // Only the occupant can check out. A free room holds memberId 0 and so gives kNotFound
            // to a member with another number.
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

// The flag lives with the center's state, not among the atomic switches, so it is changed under
// the state's mutex.
void SimCenter::setBundleActionNoBar(bool on)
{
    std::lock_guard lock(d_->mutex);
    d_->bundleActionNoBar = on;
}

} // namespace nomi::sim
