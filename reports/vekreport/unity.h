#pragma once
// The shift-report component's class `Unity`: `Version` and
// `ShowReport(nType, strXML)`, which reads the first `ShiftInfo` element of
// the XML text, fills the layout "ShiftReport" and shows it modally in the
// viewer window. Built in Chinese (VekReport) and English (VekReportEn).

#include "platform/automation/automation.h"
#include "reports/vekreport/shiftlayout.h"
#include "reports/viewer/frmactivereports.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace nomi::reports {

struct UnityEdition {
    ReportLanguage language;
    QString componentName; // the message boxes' title
    QString fileVersion;   // "1.0.0.1"
    ViewerTexts viewerTexts;
};

const UnityEdition& vekReportEdition();
const UnityEdition& vekReportEnEdition();

inline constexpr std::int32_t kUnityVersionDispId = 0x68030000;
inline constexpr std::int32_t kUnityShowReportDispId = 0x60030001;

// What ShowReport makes of an XML text: a filled report, or the plain
// message ("XML有误！", "没有ShiftInfo节点！") or the error box entries it
// shows instead.
struct ShiftReportBuild {
    std::unique_ptr<Report> report;
    QString message;
    QStringList errorBox;
};

ShiftReportBuild buildShiftReport(const UnityEdition& edition, const QString& xml);

class Unity : public platform::automation::DispatchObject {
public:
    explicit Unity(const UnityEdition& edition) : edition_(edition) {}

    QList<platform::automation::MemberInfo> members() const override;

    // The fourth part of the file version.
    int Version() const;
    void ShowReport(int nType, const QString& strXML);

protected:
    platform::automation::InvokeResult call(const platform::automation::MemberInfo& member,
                                            const QList<platform::automation::Value>& arguments) override;

private:
    const UnityEdition& edition_;
};

} // namespace nomi::reports
