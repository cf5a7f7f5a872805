#pragma once
// The names of the shifts as the cashier sees them. A name left at its
// built-in value (早班, 中班, 晚班: the setting was never changed) is shown
// in the language of the loaded texts; a name the café chose is shown as
// it was typed.

#include <QString>

class CCashierConfig;

namespace nomi::mainwnd {

// The shown name of shift 1, 2 or 3 of the settings; empty for another
// number.
QString ShiftName(const CCashierConfig& config, int shift);

// The name of shift 1, 2 or 3 as the settings hold it, whatever the
// language shown: the name a shift is stored under. Empty for another
// number.
QString ConfiguredShiftName(const CCashierConfig& config, int shift);

// The shown name of a stored shift name (shift 1, 2 or 3).
QString ShownShiftName(const QString& stored, int shift);

} // namespace nomi::mainwnd
