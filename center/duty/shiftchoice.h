#pragma once
// Which of the café's shifts the clock is in, for the shift the duty dialog
// preselects.

#include <QString>

#include <optional>
#include <utility>

namespace nomi::center {

// A shift text "from-to" of two whole hours 0-24 ("8-16", "22-6"); nothing
// for any other text.
std::optional<std::pair<int, int>> ParseShiftHours(const QString& text);

// Whether the hour (0-23) lies in the shift: from <= hour < to, or over
// midnight (from >= to) hour >= from or hour < to. A malformed shift text
// never matches, and that is logged.
bool HourInShift(const QString& shiftText, int hour);

// 1, 2 or 3: one shift gives 1; else the hour in Shift1 gives 1; with three
// shifts the hour in Shift2 gives 2; anything else 3 (with two shifts the
// second one is shift 3).
int CurrentShiftByClock(int shiftCount, const QString& shift1, const QString& shift2, int hour);

} // namespace nomi::center
