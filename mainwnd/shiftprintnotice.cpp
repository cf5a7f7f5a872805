/*
 * Turns a failed shift report into a message box for the cashier. TellShiftPrintOutcome passes its
 * outcome through, so it can be wrapped around a print call.
 */
#include "mainwnd/shiftprintnotice.h"

#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "ui/base/wintypes.h"
#include "ui/msgbox/msgboxdlg.h"

namespace nomi::mainwnd {

namespace {

constexpr int kTextReportNotShown = 14110;

} // namespace

QString ShiftReportNotShownText(int languageType)
{
    // The component's name for the language type replaces %s in the loaded format.
    return nomi::util::formatText(
        LoadFormat(kTextReportNotShown, QStringLiteral("交班表没有打印：报表组件（%s）无法创建或显示。"
                                                       "请管理员按安装说明为本收银台注册报表组件（日志中有原因）。")),
        nomi::center::ShiftReportProgId(languageType));
}

nomi::center::ShiftPrintOutcome TellShiftPrintOutcome(QWidget* parent, nomi::center::ShiftPrintOutcome outcome,
                                                      int languageType)
{
    if (outcome != nomi::center::ShiftPrintOutcome::ReportFailed)
        return outcome;
    CMsgBoxDlg box(parent);
    box.SetText(ShiftReportNotShownText(languageType), true);
    box.m_nStyle = nomi::ui::MB_OK | nomi::ui::MB_ICONWARNING;
    // Modal: the outcome is returned only after the box is closed.
    box.DoModal();
    return outcome;
}

} // namespace nomi::mainwnd
