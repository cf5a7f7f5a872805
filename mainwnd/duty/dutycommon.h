#pragma once
// What the files of the duty dialog share (the window and its controls in
// dlgnomiduty.cpp, the figures and their checks in dutyfigures.cpp, going
// on duty and the hand-over in dutyhandover.cpp, the goods of the store in
// dutygoods.cpp, the printing in dutyprinting.cpp): the cashier whose duty
// it is, the settings and the log. UI thread.

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"

#include <QString>

namespace nomi::mainwnd::duty {

inline CCurrentCashier& cashier()
{
    return *nomi::center::currentCashier();
}

inline CCashierConfig& settings()
{
    return cashier().Context().Settings();
}

// Whether the café shows the cashier the shift's figures (the setting to
// show the shift's information): off, every amount stays hidden and no shift
// report is printed.
inline bool shiftFiguresShown()
{
    return settings().GetShowShiftTotalInfo() != 0;
}

// The remark of the last refused hand-over, once (empty when there is none).
QString takeKeptRemark();

// The remark as the hand-over prints and stores it: with the local rows
// the center refused, when the hand-over under way has any.
QString withRefusedRows(const QString& remark);

inline void dutyLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

} // namespace nomi::mainwnd::duty
