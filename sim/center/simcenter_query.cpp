// The simulated center's query commands: the cashiers' operations
// (DetailData) and the cashier's past shifts (ShiftList).

#include "sim/center/simcenter_internal.h"

#include <QJsonArray>

#include <algorithm>

namespace nomi::sim {

namespace {

constexpr int kPageSize = 20;

QString jsonText(const QJsonValue& v)
{
    return v.isString() ? v.toString() : QString::number(qint64(v.toDouble()));
}

// A fixture time: fixed ("time", yyyyMMddHHmmss) or, for the demo, minutes
// before the center started ("minutesAgo").
QString fixtureTime(const QJsonObject& o, const char* fixed)
{
    if (o.contains(QLatin1String("minutesAgo")))
        return QDateTime::currentDateTime()
            .addSecs(-60 * qint64(o.value(QLatin1String("minutesAgo")).toDouble()))
            .toString(QStringLiteral("yyyyMMddHHmmss"));
    return o.value(QLatin1String(fixed)).toString();
}

// "yyyyMMddHHmmss" as the records show it.
QString shownTime(const QString& compact)
{
    const QDateTime t = QDateTime::fromString(compact, QStringLiteral("yyyyMMddHHmmss"));
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : compact;
}

// The record fields never hold the separators.
QString clean(QString text)
{
    return text.replace(QLatin1Char(','), QLatin1Char(' ')).replace(QLatin1Char('|'), QLatin1Char(' '));
}

} // namespace

void SimCenter::Impl::loadQueryFixture(const QJsonObject& f)
{
    for (const QJsonValue& v : f.value(QLatin1String("operations")).toArray()) {
        const QJsonObject o = v.toObject();
        Operation op;
        op.tranType = o.value(QLatin1String("tranType")).toInt();
        op.time = fixtureTime(o, "time");
        op.memberId = qint64(o.value(QLatin1String("memberId")).toDouble());
        op.classId = o.value(QLatin1String("classId")).toInt();
        op.op = o.value(QLatin1String("operator")).toString();
        for (const QJsonValue& field : o.value(QLatin1String("fields")).toArray())
            op.fields << jsonText(field);
        operations.push_back(op);
    }
    // Shifts handed over before the center started.
    for (const QJsonValue& v : f.value(QLatin1String("pastShifts")).toArray()) {
        const QJsonObject o = v.toObject();
        auto num = [&o](const char* key) { return qint64(o.value(QLatin1String(key)).toDouble()); };
        Duty duty;
        duty.id = nextDutyId++;
        duty.open = false;
        duty.op = o.value(QLatin1String("operator")).toString();
        duty.shift = int(num("shiftType"));
        // The times as given, or on a day before the center started between
        // two whole hours of it ("daysAgo", "fromHour", "toHour"; 24 is the
        // day's end), so that a shift stands in the hours its name has, or
        // the eight hours up to "hoursAgo" before the start.
        const qint64 hours = num("hoursAgo");
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime on = now.addSecs(-3600 * (hours + 8)), off = now.addSecs(-3600 * hours);
        if (o.contains(QLatin1String("daysAgo"))) {
            const QDateTime day(now.date().addDays(-num("daysAgo")), QTime(0, 0));
            on = day.addSecs(3600 * num("fromHour"));
            off = day.addSecs(3600 * num("toHour"));
        }
        duty.onTime = o.contains(QLatin1String("onDutyTime")) ? o.value(QLatin1String("onDutyTime")).toString()
                                                              : on.toString(QStringLiteral("yyyyMMddHHmmss"));
        duty.offTime = o.contains(QLatin1String("offDutyTime")) ? o.value(QLatin1String("offDutyTime")).toString()
                                                                : off.toString(QStringLiteral("yyyyMMddHHmmss"));
        duty.reserve = num("reserveAmount");
        duty.deposit = num("deposit");
        duty.cost = num("costExpense");
        duty.credit = num("creditAmount");
        duty.returned = num("returnAmount");
        duty.cashPay = num("cashPay");
        duty.storeIn = num("storeInAmount");
        duty.payout = num("payout");
        duty.remain = num("remainAmount");
        duty.fetch = num("fetchAmount");
        duty.netBarPay = num("netBarPay");
        duty.creditCard = num("cardCredit");
        duty.thirdPartCash = num("thirdPartCash");
        duty.description = o.value(QLatin1String("description")).toString();
        duties.push_back(duty);
    }
}

bool SimCenter::Call::handleQueries()
{
    if (w == QLatin1String("DetailData")) {
        // The fixture's operations, then those made since the center started.
        std::vector<Operation> all = d.operations;
        for (const Tran& t : d.trans) {
            const Member* m = d.member(t.memberId);
            const int classId = m ? m->classId : 0;
            const QString amount = QString::number(t.amount), present = QString::number(t.present);
            if (t.type == 1)
                all.push_back({1, t.time, t.memberId, classId, t.op,
                               {QString::number(m ? m->deposit : 0), amount, present, t.op}});
            else if (t.type == 2)
                all.push_back({t.reversed ? 4 : 2, t.time, t.memberId, classId, t.op, {amount, present, t.op}});
            else if (t.type == 3)
                all.push_back({3, t.time, t.memberId, classId, t.op, {amount, QStringLiteral("0"), t.op}});
        }
        const QString who = S("operator").trimmed();
        const QString begin = S("beginTime").trimmed(), end = S("endTime").trimmed();
        const int skip = int(qMax<qint64>(0, I("pageNum") - 1)) * kPageSize;
        int index = 0, n = 0;
        QString records;
        for (const Operation& o : all) {
            if (o.tranType != I("tranType") || (I("classId") && o.classId != I("classId")) ||
                (!who.isEmpty() && o.op != who) || (!begin.isEmpty() && o.time < begin) ||
                (!end.isEmpty() && o.time > end))
                continue;
            if (index++ < skip || n >= kPageSize)
                continue;
            QStringList fields{shownTime(o.time), QString::number(o.memberId), QString::number(o.classId)};
            for (const QString& field : o.fields)
                fields << clean(field);
            records += QLatin1Char('|') + fields.join(QLatin1Char(','));
            ++n;
        }
        set("serverTime", now);
        set("pageSize", kPageSize);
        set("recordCount", n);
        // A leading '|', a first piece the desk skips, then the records.
        tail = QLatin1Char('|') + QString::number(n) + records;
        return true;
    }
    if (w == QLatin1String("ShiftList")) {
        set("serverTime", now);
        // The shifts handed over, in the order they were worked (the
        // fixture's and those handed over since the center started, in
        // whatever order they came): by their start, then their end.
        std::vector<const Duty*> shifts;
        for (const Duty& duty : d.duties) {
            if (!duty.open && (op.isEmpty() || duty.op == op))
                shifts.push_back(&duty);
        }
        std::stable_sort(shifts.begin(), shifts.end(), [](const Duty* a, const Duty* b) {
            return a->onTime != b->onTime ? a->onTime < b->onTime : a->offTime < b->offTime;
        });
        for (const Duty* shift : shifts) {
            const Duty& duty = *shift;
            records.push_back({{QStringLiteral("onDutyTime"), duty.onTime},
                               {QStringLiteral("offDutyTime"), duty.offTime},
                               {QStringLiteral("shiftType"), QString::number(duty.shift)},
                               {QStringLiteral("operator"), duty.op},
                               {QStringLiteral("reserveAmount"), QString::number(duty.reserve)},
                               {QStringLiteral("deposit"), QString::number(duty.deposit)},
                               {QStringLiteral("costExpense"), QString::number(duty.cost)},
                               {QStringLiteral("creditAmount"), QString::number(duty.credit)},
                               {QStringLiteral("returnAmount"), QString::number(duty.returned)},
                               {QStringLiteral("cashPay"), QString::number(duty.cashPay)},
                               {QStringLiteral("storeInAmount"), QString::number(duty.storeIn)},
                               {QStringLiteral("payout"), QString::number(duty.payout)},
                               {QStringLiteral("remainAmount"), QString::number(duty.remain)},
                               {QStringLiteral("fetchAmount"), QString::number(duty.fetch)},
                               {QStringLiteral("netBarPay"), QString::number(duty.netBarPay)},
                               {QStringLiteral("cardCredit"), QString::number(duty.creditCard)},
                               {QStringLiteral("thirdPartCash"), QString::number(duty.thirdPartCash)},
                               {QStringLiteral("description"), duty.description}});
        }
        return true;
    }
    return false;
}

} // namespace nomi::sim
