#pragma once
// The values of a custom bundle and of a period-package purchase, worked
// out without a window: the amount typed in yuan as exact cents, the
// length between two picker values, and the 8-character terminal id.

#include <QDateTime>
#include <QString>

#include <optional>

namespace nomi::members {

// The largest custom amount, in cents.
inline constexpr qint64 kMaxCustomAmount = 999999;

// An amount typed in yuan ("12.34", "12", ".5", "0.005") as cents, rounded
// half up on the third decimal (0.005 -> 1, 0.004 -> 0); further decimals
// are cut. No value for an empty or malformed text (no digit, a second
// point, any other character) or one too long to be an amount.
std::optional<qint64> CustomAmountCents(const QString& text);

// The whole minutes from start to end (half a second away from zero, then
// cut toward zero); 0 or less when the end is not after the start.
qint64 CustomMinutes(const QDateTime& start, const QDateTime& end);

// The hours (not wrapped at 24) and remaining minutes from start to end,
// for the duration edits.
void SplitDuration(const QDateTime& start, const QDateTime& end, qint64& hours, qint64& minutes);

// The terminal id of a period-package purchase: the first 8 characters of
// the computer's name, a shorter name padded with spaces in front.
QString PackageTermId(const QString& hostName);

} // namespace nomi::members
