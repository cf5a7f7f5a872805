/*
 * Decides from an offer's daily window and the member's running bundle which kind of purchase is
 * open and what it costs. EvaluateSelection first tests the window, then lets the running bundle's
 * remaining time withdraw the immediate purchase and possibly replace it with a transfer.
 */
#include "members/bundletime/bundleselection.h"

#include "members/bundletime/bundletimeitem.h"

namespace nomi::members {

int FindOfferIndex(const QList<BundleOffer>& offers, int bundleId)
{
    for (int i = 0; i < offers.size(); ++i) {
        if (offers[i].bundleId == bundleId)
            return i;
    }
    return -1;
}

int BundleLimitMinutes(int setting)
{
    return setting == 0 ? 50 : setting;
}

BundleSelection EvaluateSelection(const QList<BundleOffer>& offers, int selected, const CurrentBundle& current,
                                  int limitMinutes, const nomi::platform::Clock& clock)
{
    BundleSelection result;
    if (selected < 0 || selected >= offers.size())
        return result;
    const BundleOffer& offer = offers[selected];
    result.price = offer.price;

    // Times of day compare as "hh:mm:ss" texts.
    const QDateTime now = clock.now();
    // Text order equals time order only with two-digit hours: "09:00:00" sorts before "10:00:00",
    // but "9:00:00" would sort after it.
    const QString n = now.time().toString(QStringLiteral("HH:mm:ss"));
    const QString& s = offer.startTime;
    const QString& e = offer.endTime;
    // The end is exclusive. For a window 22:00:00 to 06:00:00, 23:00:00 passes by the third test
    // and 02:00:00 by the fourth.
    result.buyNow = s.isEmpty() || (n >= s && n < e) || (n >= s && s > e) || (n < s && n < e && s > e);
    result.advance = !result.buyNow && current.bundleId.isEmpty();

    if (result.buyNow && !current.bundleId.isEmpty()) {
        // An unknown end counts as 0 minutes left, which is under any positive limit and keeps the
        // immediate purchase open.
        const qint64 minutes = current.end.isValid() ? WholeMinutes(now.msecsTo(current.end)) : 0;
        if (minutes >= limitMinutes) {
            result.buyNow = false;
            // Moving to a dearer offer of the same window: only when the
            // current bundle's own offer is in the list to compare with.
            const bool found = current.listIndex >= 0 && current.listIndex < offers.size();
            if (found && offer.bundleId != current.bundleId.toInt() && !s.isEmpty()) {
                const BundleOffer& running = offers[current.listIndex];
                if (s == running.startTime && e == running.endTime && offer.price >= running.price) {
                    result.transfer = true;
                    // Moving from an offer of 2000 cents to one of 3000 costs 1000; equal prices
                    // cost 0.
                    result.price = offer.price - running.price;
                }
            }
        }
    }
    return result;
}

} // namespace nomi::members
