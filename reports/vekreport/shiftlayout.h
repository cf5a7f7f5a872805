#pragma once
// The layout "ShiftReport" of the shift-report component, Chinese and
// English.

#include "reports/viewer/report.h"

namespace nomi::reports {

enum class ReportLanguage { Chinese, English };

// Widths of the income formula label `Label10`: the Chinese one as wide as
// the frame above it, for the formula with its card-fee term.
inline constexpr int kChineseFormulaWidth = 10635;
inline constexpr int kEnglishFormulaWidth = 10155;

ReportFont reportFont(ReportLanguage language);
// Font of the formula labels (sized so that the designed widths hold the
// whole formula).
ReportFont formulaFont(ReportLanguage language);

Report shiftReportLayout(ReportLanguage language);

} // namespace nomi::reports
