#pragma once
// What the two files of CCashierOps share (cashierops.cpp: the credits,
// the listeners and the pay-card calls; cashierops_checkout.cpp: the local
// check-outs). Not for use elsewhere.

#include "center/cashier/cashierneighbours.h"

#include <QDateTime>
#include <QString>

namespace nomi::center::opsparts {

// Now, by the current cashier's clock.
QDateTime now();
// "yyyy-MM-dd HH:mm:ss", as the rows keep their times.
QString dateTimeText(const QDateTime& when);
// An operation to the output bar.
void sendOperation(const COperationRecord& record);
// Tells the windows that follow a member's rows being checked how one
// ended (CCashierOps::AddSettledListener); returns the notice.
QString tellListeners(int memberId, const QString& notice);

} // namespace nomi::center::opsparts
