#pragma once
// NomiReport's class `NomiShiftReport`: the shift's figures as properties,
// one per figure, and `ShowReport`, which builds the off-duty payment
// report from them and shows it modally in the viewer window.

#include "platform/automation/automation.h"
#include "reports/viewer/frmactivereports.h"
#include "reports/viewer/report.h"

#include <QMap>

#include <memory>

namespace nomi::reports {

inline constexpr const char* kNomiReportFileVersion = "8.0.0.2";
inline constexpr std::int32_t kNomiShowReportDispId = 0x6003000f;

ViewerTexts nomiReportViewerTexts();
Report nomiShiftReportLayout();

class NomiShiftReport : public platform::automation::DispatchObject {
public:
    NomiShiftReport();

    QList<platform::automation::MemberInfo> members() const override;

    // The report as ShowReport shows it, from the current values.
    std::unique_ptr<Report> buildReport() const;
    void ShowReport();

    // A property's value by DISPID (numbers as int, texts as QString).
    platform::automation::Value property(std::int32_t dispId) const { return values_.value(dispId); }

protected:
    platform::automation::InvokeResult call(const platform::automation::MemberInfo& member,
                                            const QList<platform::automation::Value>& arguments) override;

private:
    QMap<std::int32_t, platform::automation::Value> values_;
};

} // namespace nomi::reports
