// The rules of bundle-time offers on a manual clock: availability, the time
// left of a chosen offer, whole minutes, the amounts and what a selected
// offer allows given the member's current bundle.

#include "members/bundletime/bundleselection.h"
#include "members/bundletime/bundletimeitem.h"
#include "members/bundletime/custombundle.h"
#include "members/dialogs/memberlookup.h"
#include "core/util/money.h"

#include <gtest/gtest.h>

using nomi::members::BundleOffer;
using nomi::members::CurrentBundle;
using nomi::platform::ManualClock;

namespace {

QDateTime today(int h, int m, int s = 0)
{
    return QDateTime(QDate(2024, 3, 10), QTime(h, m, s));
}

CBundleTimeItem offer(const QString& start, const QString& end, int hours = 8)
{
    CBundleTimeItem item;
    item.startTime = start;
    item.endTime = end;
    item.timePass = hours;
    return item;
}

} // namespace

TEST(BundleTimeRules, AvailableNow)
{
    struct Case {
        const char* start;
        const char* end;
        QDateTime now;
        bool available;
    } cases[] = {
        {"22:00:00", "02:00:00", today(1, 0), true},   // began yesterday
        {"22:00:00", "02:00:00", today(3, 0), false},  // ends tomorrow, not begun
        {"22:00:00", "02:00:00", today(23, 0), true},
        {"22:00:00", "", today(12, 0), true},          // no end: always
        {"", "", today(12, 0), true},
        {"08:00:00", "12:00:00", today(8, 0), true},   // both ends included
        {"08:00:00", "12:00:00", today(12, 0), true},
        {"08:00:00", "12:00:00", today(12, 0, 1), false},
        {"08:00:00", "12:00:00", today(7, 59, 59), false},
        {"", "12:00:00", today(11, 0), true},          // empty start counts from now
    };
    for (const Case& c : cases) {
        ManualClock clock(c.now);
        EXPECT_EQ(offer(QString::fromLatin1(c.start), QString::fromLatin1(c.end)).IsAvailableNow(clock), c.available)
            << c.start << "-" << c.end << " at " << c.now.toString().toStdString();
    }
}

TEST(BundleTimeRules, FilledStartAndEnd)
{
    ManualClock clock(today(21, 30, 15));
    const CBundleTimeItem open = offer(QString(), QString(), 3);
    EXPECT_EQ(open.GetStartTimeText(false, clock), QString());
    EXPECT_EQ(open.GetStartTimeText(true, clock), QStringLiteral("21:30:15"));
    EXPECT_EQ(open.GetEndTimeText(true, clock), QStringLiteral("00:30:15"));
    const CBundleTimeItem windowed = offer(QStringLiteral("08:00:00"), QStringLiteral("12:00:00"));
    EXPECT_EQ(windowed.GetStartTimeText(true, clock), QStringLiteral("08:00:00"));
    EXPECT_EQ(windowed.GetEndTimeText(true, clock), QStringLiteral("12:00:00"));
}

TEST(BundleTimeRules, TimeLeft)
{
    struct Case {
        const char* start;
        const char* end;
        int hours;
        QDateTime now;
        const char* left;
    } cases[] = {
        {"14:00:00", "18:00:00", 4, today(12, 0), "04:00:00"},  // not begun: the full length
        {"08:00:00", "12:00:00", 4, today(13, 0), "00:00:00"},  // ended today
        {"08:00:00", "12:00:00", 4, today(10, 29, 30), "01:30:30"},
        {"22:00:00", "06:00:00", 8, today(1, 0), "05:00:00"},   // over midnight, after it
        {"", "", 30, today(12, 0), "30:00:00"},                 // hours not wrapped at 24
    };
    for (const Case& c : cases) {
        ManualClock clock(c.now);
        const CBundleTimeItem item = offer(QString::fromLatin1(c.start), QString::fromLatin1(c.end), c.hours);
        EXPECT_EQ(nomi::members::TimeLeftText(nomi::members::BundleTimeLeftMs(item, clock)), QString::fromLatin1(c.left))
            << c.start << "-" << c.end;
    }
    EXPECT_EQ(nomi::members::TimeLeftText(1499), QStringLiteral("00:00:01"));
    EXPECT_EQ(nomi::members::TimeLeftText(1500), QStringLiteral("00:00:02"));
}

TEST(BundleTimeRules, WholeMinutesAndAmounts)
{
    using nomi::members::WholeMinutes;
    EXPECT_EQ(WholeMinutes((119 * 60 + 40) * 1000), 119);
    EXPECT_EQ(WholeMinutes(119 * 60 * 1000 + 59 * 1000 + 500), 120); // half a second rounds up
    EXPECT_EQ(WholeMinutes(-(119 * 60 + 40) * 1000), -119);           // toward zero
    EXPECT_EQ(WholeMinutes(0), 0);

    using nomi::members::MoneyText;
    EXPECT_EQ(MoneyText(1234), QStringLiteral("12.34"));
    EXPECT_EQ(MoneyText(5), QStringLiteral("0.05"));
    EXPECT_EQ(MoneyText(-150), QStringLiteral("-1.50")); // never a huge unsigned number
    EXPECT_EQ(MoneyText(0), QStringLiteral("0.00"));
}

TEST(BundleTimeRules, EvaluateSelection)
{
    const QList<BundleOffer> offers{
        {1, QString(), QString(), 900},                                          // no window
        {2, QStringLiteral("22:00:00"), QStringLiteral("06:00:00"), 1500},       // over midnight
        {3, QStringLiteral("22:00:00"), QStringLiteral("06:00:00"), 2200},       // dearer, same window
        {4, QStringLiteral("22:00:00"), QStringLiteral("06:00:00"), 1500},       // same price, same window
        {5, QStringLiteral("08:00:00"), QStringLiteral("12:00:00"), 800},
    };
    const CurrentBundle none;
    const auto running = [&](int id, const QDateTime& end) {
        return CurrentBundle{QString::number(id), end, nomi::members::FindOfferIndex(offers, id)};
    };
    struct Case {
        const char* what;
        QDateTime now;
        int selected;
        CurrentBundle current;
        bool buyNow, advance, transfer;
        qint64 price;
    } cases[] = {
        {"no window: always now", today(12, 0), 0, none, true, false, false, 900},
        {"over midnight at 23:30", today(23, 30), 1, none, true, false, false, 1500},
        {"over midnight at 05:00", today(5, 0), 1, none, true, false, false, 1500},
        {"over midnight at 12:00: advance", today(12, 0), 1, none, false, true, false, 1500},
        {"at 12:00 with a bundle: no advance", today(12, 0), 1, running(5, today(12, 0)), false, false, false, 1500},
        {"120 min left: no new bundle", today(23, 0), 0, running(2, today(23, 0).addSecs(120 * 60)), false, false,
         false, 900},
        {"120 min left: dearer, same window: transfer for the difference", today(23, 0), 2,
         running(2, today(23, 0).addSecs(120 * 60)), false, false, true, 700},
        {"120 min left: equal price: transfer for 0", today(23, 0), 3, running(2, today(23, 0).addSecs(120 * 60)),
         false, false, true, 0},
        {"120 min left: cheaper back: no transfer", today(23, 0), 1, running(3, today(23, 0).addSecs(120 * 60)), false,
         false, false, 1500},
        {"30 min left: buy now", today(23, 0), 2, running(2, today(23, 0).addSecs(30 * 60)), true, false, false, 2200},
        {"119 min 40 s left, limit 120: buy now", today(23, 0), 2,
         running(2, today(23, 0).addSecs(119 * 60 + 40)), true, false, false, 2200},
        // A custom bundle (id not in the list): never compared with the
        // first offer of the list.
        {"current bundle not listed: no transfer", today(23, 0), 2,
         CurrentBundle{QStringLiteral("9999"), today(23, 0).addSecs(120 * 60), -1}, false, false, false, 2200},
    };
    for (const Case& c : cases) {
        ManualClock clock(c.now);
        const int limit = QString::fromLatin1(c.what).contains(QStringLiteral("limit 120")) ? 120 : 50;
        const auto r = nomi::members::EvaluateSelection(offers, c.selected, c.current, limit, clock);
        EXPECT_EQ(r.buyNow, c.buyNow) << c.what;
        EXPECT_EQ(r.advance, c.advance) << c.what;
        EXPECT_EQ(r.transfer, c.transfer) << c.what;
        EXPECT_EQ(r.price, c.price) << c.what;
    }
    EXPECT_EQ(nomi::members::BundleLimitMinutes(0), 50);
    EXPECT_EQ(nomi::members::BundleLimitMinutes(30), 30);
}

TEST(BundleTimeRules, SelectionOutsideTheList)
{
    ManualClock clock(today(23, 0));
    const QList<BundleOffer> offers{{2, QStringLiteral("22:00:00"), QStringLiteral("06:00:00"), 1500}};
    // A stale current index (the list was reloaded shorter) is never read.
    const CurrentBundle stale{QStringLiteral("7"), today(23, 0).addSecs(120 * 60), 3};
    for (int selected : {-1, 1, 5}) {
        const auto r = nomi::members::EvaluateSelection(offers, selected, stale, 50, clock);
        EXPECT_FALSE(r.buyNow || r.advance || r.transfer) << selected;
    }
    const auto r = nomi::members::EvaluateSelection(offers, 0, stale, 50, clock);
    EXPECT_FALSE(r.transfer);
    EXPECT_FALSE(r.buyNow);
    EXPECT_EQ(nomi::members::EvaluateSelection({}, 0, stale, 50, clock).price, 0);
}

TEST(BundleTimeRules, CustomAmountInCents)
{
    struct Case {
        const char* text;
        qint64 cents; // -1: refused
    } cases[] = {
        {"12.34", 1234}, {"0.005", 1},   {"0.004", 0},    {"12", 1200},      {".5", 50},
        {"3.", 300},     {"1.999", 200}, {"12.3456", 1235}, {" 7.10 ", 710}, {"9999.99", 999999},
        {"", -1},        {".", -1},      {"1.2.3", -1},   {"1,5", -1},       {"-1", -1},
        {"1234567890", -1},
    };
    for (const Case& c : cases) {
        const std::optional<qint64> cents = nomi::members::CustomAmountCents(QString::fromLatin1(c.text));
        EXPECT_EQ(cents.value_or(-1), c.cents) << c.text;
    }
}

TEST(BundleTimeRules, CustomLength)
{
    const QDateTime start(QDate(2024, 3, 10), QTime(12, 0));
    struct Case {
        qint64 seconds;
        qint64 minutes, hours, rest;
    } cases[] = {
        {8 * 3600, 480, 8, 0},
        {30 * 3600, 1800, 30, 0},
        {119 * 60 + 40, 119, 1, 59},
        {0, 0, 0, 0},
        {-3600, -60, -1, 0},
    };
    for (const Case& c : cases) {
        const QDateTime end = start.addSecs(c.seconds);
        EXPECT_EQ(nomi::members::CustomMinutes(start, end), c.minutes) << c.seconds;
        if (c.seconds >= 0) {
            qint64 hours = -1, minutes = -1;
            nomi::members::SplitDuration(start, end, hours, minutes);
            EXPECT_EQ(hours, c.hours) << c.seconds;
            EXPECT_EQ(minutes, c.rest) << c.seconds;
        }
    }
}

TEST(BundleTimeRules, PackageTermId)
{
    struct Case {
        const char* host;
        const char* termId;
    } cases[] = {
        {"cashdesk-front-01", "cashdesk"},
        {"desk1", "   desk1"},
        {"exactly8", "exactly8"},
        {"", "        "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nomi::members::PackageTermId(QString::fromLatin1(c.host)), QString::fromLatin1(c.termId)) << c.host;
}
