#pragma once
// Whether the shift's row of a hand-over waits in the pending rows to be
// written by themselves, told from their journal as it is now.
//
// The pending rows answer a row they could not write with false alone, be
// it kept for a later pass, set aside for good or not kept at all; the
// hand-over tells the cashier which. The journal is read as a file and
// left as it is (never moved aside or written here).

#include "core/db/accountrecords.h"

namespace nomi::mainwnd {

// True when the journal holds the shift row of the row's cash register,
// cashier, start and end (the row's once-only key).
bool ShiftRowWaits(const CShiftCashInfo& row);

} // namespace nomi::mainwnd
