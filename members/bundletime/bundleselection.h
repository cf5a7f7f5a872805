#pragma once
// What the cashier may do with an offer picked from a member's offer list,
// given the member's current bundle: buy it now, buy it in advance, or
// move the current bundle to it (a transfer, paying the difference).

#include "platform/toolkit/clock.h"

#include <QList>
#include <QString>

namespace nomi::members {

// One row of the member's offer list as the center sent it.
struct BundleOffer {
    int bundleId = 0;
    QString startTime; // "hh:mm:ss"; empty = no window
    QString endTime;
    qint64 price = 0;  // cents
};

// The member's current bundle; bundleId empty = none.
struct CurrentBundle {
    QString bundleId;
    QDateTime end;    // invalid when unknown
    int listIndex = -1; // its offer in the list, -1 when it is not there
};

struct BundleSelection {
    bool buyNow = false;
    bool advance = false;
    bool transfer = false;
    qint64 price = 0; // to pay: the offer's price, or the difference for a transfer
};

// The index of the first offer with this id, -1 when none.
int FindOfferIndex(const QList<BundleOffer>& offers, int bundleId);

// The limit in minutes before the current bundle's end under which a new
// bundle may be bought: the setting, 0 counting as 50.
int BundleLimitMinutes(int setting);

// The decision for the offer at selected (an index into offers). A transfer
// needs the current bundle's offer in the list; an index outside the list
// decides nothing.
BundleSelection EvaluateSelection(const QList<BundleOffer>& offers, int selected, const CurrentBundle& current,
                                  int limitMinutes, const nomi::platform::Clock& clock);

} // namespace nomi::members
