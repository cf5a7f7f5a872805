// The simulated center's fault switches and test probes: forced statuses,
// the control port's commands, the request hook and the counters and state
// values the tests read.

#include "sim/center/simcenter.h"
#include "sim/center/simcenter_internal.h"

#include "platform/text/codepage.h"

#include <QUrl>

#include <algorithm>

namespace nomi::sim {

// ---- Switches ---------------------------------------------------------------------

void SimCenter::setStatus(const QString& wireName, int status, int count)
{
    std::lock_guard lock(switchMutex_);
    if (status == 0 || count == 0)
        statuses_.erase(wireName);
    else
        statuses_[wireName] = {status, count < 0 ? -1 : count};
}

void SimCenter::clearStatuses()
{
    std::lock_guard lock(switchMutex_);
    statuses_.clear();
}

void SimCenter::resetSwitches()
{
    setDown(false);
    slowMs_ = 0;
    badMac_ = false;
    body_ = Body::Normal;
    httpStatus_ = 200;
    photoHttp_ = 200;
    photoCut_ = 0;
    photoNoLength_ = false;
    setBundleActionNoBar(false);
    clearStatuses();
}

void SimCenter::applyControl(const QString& query)
{
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QString value = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (applySyncControl(key, value))
            continue;
        if (key == QLatin1String("reset"))
            resetSwitches();
        else if (key == QLatin1String("photohttp"))
            photoHttp_ = value.toInt();
        else if (key == QLatin1String("photocut"))
            photoCut_ = value.toInt();
        else if (key == QLatin1String("pcpplain"))
            setPointCardPlain(value == QLatin1String("1"));
        else if (key == QLatin1String("pcpbadsig"))
            setPointCardBadSignature(value == QLatin1String("1"));
        else if (key == QLatin1String("photonolength"))
            photoNoLength_ = value == QLatin1String("1");
        else if (key == QLatin1String("bundlenobar"))
            setBundleActionNoBar(value == QLatin1String("1"));
        else if (key == QLatin1String("down"))
            setDown(value == QLatin1String("1"));
        else if (key == QLatin1String("slow"))
            setSlow(value.toInt());
        else if (key == QLatin1String("badmac"))
            setBadMac(value == QLatin1String("1"));
        else if (key == QLatin1String("http"))
            setHttpStatus(value.toInt());
        else if (key == QLatin1String("status")) {
            if (value.isEmpty())
                clearStatuses();
            else
                setStatus(value.section(QLatin1Char(':'), 0, 0), value.section(QLatin1Char(':'), 1, 1).toInt(),
                          value.section(QLatin1Char(':'), 2, 2).isEmpty()
                              ? -1
                              : value.section(QLatin1Char(':'), 2, 2).toInt());
        } else if (key == QLatin1String("body")) {
            static const std::pair<const char*, Body> bodies[] = {{"normal", Body::Normal}, {"empty", Body::Empty},
                                                                  {"short", Body::Short}, {"html", Body::Html},
                                                                  {"garbage", Body::Garbage}};
            for (const auto& [name, body] : bodies) {
                if (value == QLatin1String(name))
                    setBody(body);
            }
        }
    }
}

int SimCenter::acceptedCount(const QString& wireName, const QString& subject) const
{
    std::lock_guard lock(d_->mutex);
    const auto it = d_->accepted.find(wireName + QLatin1Char(':') + subject);
    return it == d_->accepted.end() ? 0 : it->second;
}

void SimCenter::setRequestHook(RequestHook hook)
{
    std::lock_guard lock(switchMutex_);
    hook_ = std::move(hook);
}

int SimCenter::requestCount(const QString& wireName) const
{
    std::lock_guard lock(d_->mutex);
    if (wireName.isEmpty())
        return d_->total;
    const auto it = d_->counts.find(wireName);
    return it == d_->counts.end() ? 0 : it->second;
}

qint64 SimCenter::stateValue(const QString& what) const
{
    std::lock_guard lock(d_->mutex);
    const QStringList p = what.split(QLatin1Char(':'));
    if (p.value(0) == QLatin1String("member")) {
        Member* m = d_->member(p.value(1).toLongLong());
        if (!m)
            return -1;
        const QString f = p.value(2);
        if (f == QLatin1String("cash"))
            return m->cash;
        if (f == QLatin1String("present"))
            return m->present;
        if (f == QLatin1String("usePresent"))
            return m->usePresent;
        if (f == QLatin1String("points"))
            return m->points;
        if (f == QLatin1String("class"))
            return m->classId;
        if (f == QLatin1String("bundle"))
            return m->bundle.timeId;
        if (f == QLatin1String("cardId"))
            return m->cardId;
        if (f == QLatin1String("online"))
            return m->online;
        return -1;
    }
    if (p.value(0) == QLatin1String("duty")) {
        Duty* duty = d_->dutyOf(p.value(1));
        if (!duty)
            return 0;
        const QString f = p.value(2);
        if (f == QLatin1String("id"))
            return duty->id;
        if (f == QLatin1String("credit"))
            return duty->credit;
        if (f == QLatin1String("cashPay"))
            return duty->cashPay;
        if (f == QLatin1String("storeIn"))
            return duty->storeIn;
        if (f == QLatin1String("thirdPartCash"))
            return duty->thirdPartCash;
        return -1;
    }
    if (p.value(0) == QLatin1String("offduty")) {
        // "offduty:alice:deposit": a figure the cashier's last hand-over sent.
        for (auto it = d_->duties.rbegin(); it != d_->duties.rend(); ++it) {
            if (!it->open && it->op == p.value(1)) {
                const auto figure = it->offDutyFigures.find(p.value(2));
                return figure == it->offDutyFigures.end() ? -1 : figure->second;
            }
        }
        return -1;
    }
    if (p.value(0) == QLatin1String("retail")) {
        // The last Retail: "retail:lines" (length of its lines), "retail:payType", "retail:member".
        if (p.value(1) == QLatin1String("lines"))
            return d_->lastRetailLines.size();
        if (p.value(1) == QLatin1String("payType"))
            return d_->lastRetailPayType;
        if (p.value(1) == QLatin1String("member"))
            return d_->lastRetailMember;
        // "retail:retailType", "retail:card" and "retail:points" (the sum
        // of the lines' points).
        if (p.value(1) == QLatin1String("retailType"))
            return d_->lastRetailType;
        if (p.value(1) == QLatin1String("card"))
            return d_->lastRetailCard;
        if (p.value(1) == QLatin1String("points"))
            return d_->lastRetailPoints;
        return -1;
    }
    if (p.value(0) == QLatin1String("stock")) {
        for (const auto& g : d_->goods) {
            if (g.code == p.value(2)) {
                const auto it = g.stock.find(p.value(1).toInt());
                return it == g.stock.end() ? 0 : it->second;
            }
        }
        return 0;
    }
    return -1;
}

} // namespace nomi::sim
