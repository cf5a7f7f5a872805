#pragma once
// What the cashier is told after printing a shift: the A4 report that the
// report component could not show (not registered on this machine, or
// refusing) is said in a box, not left to the program log.

#include "center/duty/shiftreport.h"

class QWidget;

namespace nomi::mainwnd {

// The box's text for a report of the language type (0 Chinese, else
// English) that was not shown, naming its component.
QString ShiftReportNotShownText(int languageType);

// Shows the box over `parent` when `outcome` is ReportFailed; returns the
// outcome unchanged.
nomi::center::ShiftPrintOutcome TellShiftPrintOutcome(QWidget* parent, nomi::center::ShiftPrintOutcome outcome,
                                                      int languageType);

} // namespace nomi::mainwnd
