#pragma once
// One bundle-time offer as the center defines it for a member class: a daily
// window (or none), a length in hours, a price and a type.

#include "platform/toolkit/clock.h"

#include <QDateTime>
#include <QString>

class CBundleTimeItem {
public:
    QString description;
    QString secondText; // kept empty
    QString startTime;  // "hh:mm:ss"; empty = no window
    QString endTime;    // "hh:mm:ss"; empty = no end
    int classId = 0;    // member class
    int price = 0;      // cents
    int timePass = 0;   // hours
    int bundleId = 0;
    int bundleType = 0; // 1 capped accumulation, other: full amount in advance

    // The start; with nowWhenEmpty and no start, the current time "HH:mm:ss".
    QString GetStartTimeText(bool nowWhenEmpty,
                             const nomi::platform::Clock& clock = nomi::platform::Clock::system()) const;
    // The end; with nowWhenEmpty and no end, now plus the length.
    QString GetEndTimeText(bool nowWhenEmpty,
                           const nomi::platform::Clock& clock = nomi::platform::Clock::system()) const;
    QString GetBundleTypeText() const;
    // True when now lies inside today's window (a window over midnight
    // counted from yesterday's start or to tomorrow's end); always true
    // without an end.
    bool IsAvailableNow(const nomi::platform::Clock& clock = nomi::platform::Clock::system()) const;

    bool operator==(const CBundleTimeItem&) const = default;
};

namespace nomi::members {

// The type text of a bundle type: the first part of "capped|in advance"
// (text 205) for type 1, the second for any other.
QString BundleTypeText(int bundleType);

// Today's window of a start and end of day ("hh:mm:ss"), moved over
// midnight as the offer's availability counts it. False when a time does not parse.
bool TodaysWindow(const QString& start, const QString& end, const QDateTime& now, QDateTime& from, QDateTime& to);

// The time left of an offer chosen now, in milliseconds: the full length
// when it has no window or the window has not begun, 0 once it has ended,
// else the rest of the window.
qint64 BundleTimeLeftMs(const CBundleTimeItem& item, const nomi::platform::Clock& clock);

// "HH:MM:SS" of a span (hours not wrapped at 24), rounded to the nearest
// second half away from zero.
QString TimeLeftText(qint64 ms);

// Whole minutes of a span: half a second away from zero, then cut toward
// zero (119 min 40 s -> 119).
qint64 WholeMinutes(qint64 ms);

} // namespace nomi::members
