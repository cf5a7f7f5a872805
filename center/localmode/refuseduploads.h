#pragma once
// Rows of local mode that the center refused by a definite answer (a
// Status above 0 whose MAC verifies, not 73): they are never uploaded, so
// they must not keep the cashier on duty for ever, and they must not be
// lost either. The upload marks such a row in its table (refused, with the
// center's status and time) and keeps a copy of it here, once, in
// NomiConfig/RefusedByCenter/RefusedUploads.json: a list of the rows with
// the table they came from, the center's status and words, and when the
// refusal came. The café's owner finds them there to settle with the
// center. The hand-over names the shift's refused rows to the cashier and
// then takes them out of their tables (their copy stays in the file).
//
// Any thread: the file is read and written under a mutex of its own.

#include "core/db/localconsumeinfo.h"

#include <QString>

namespace nomi::center::localmode {

// The file that keeps the refused rows.
QString RefusedUploadsPath();

// Keeps the row in the file unless it holds it already (the same table,
// member, account, terminal and time). True when the file holds it now;
// false when the file could not be read or written (the row stays marked
// in its table, and the next call tries again).
bool KeepRefusedUpload(const CLocalConsumeInfo& row, int status, const QString& reason);
bool KeepRefusedUpload(const CCheckOutInfo& row, int status, const QString& reason);

} // namespace nomi::center::localmode
