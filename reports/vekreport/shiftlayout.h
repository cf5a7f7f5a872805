#pragma once
// The layout "ShiftReport" of the shift-report component, Chinese and
// English.

#include "reports/viewer/report.h"

namespace nomi::reports {

enum class ReportLanguage { Chinese, English };

// Designed and narrowed widths of the income formula label `Label10`.
inline constexpr int kChineseFormulaWidth = 8415;
inline constexpr int kEnglishFormulaWidth = 10155;
inline constexpr int kNarrowFormulaWidth = 7600;

ReportFont reportFont(ReportLanguage language);
// Font of the formula labels (sized so that the designed widths hold the
// whole formula and the narrowed width drops its last term).
ReportFont formulaFont(ReportLanguage language);

Report shiftReportLayout(ReportLanguage language);

} // namespace nomi::reports
