/*
 * Loads, shows and stores the shift settings, turning each shift between a text such as "8-16" and
 * a pair of hour lists. The check boxes and the report type pass through DoDataExchange, while
 * OnInitDialog and OnOK handle the shift count and the hours directly on their lists. The count
 * list runs backwards, from three shifts to one, and applyRowRule enables the rows that the chosen
 * count uses.
 */
#include "mainwnd/settings/setpageofduty.h"

#include "center/duty/shiftchoice.h"
#include "core/config/cashierconfig.h"
#include "core/log/applog.h"
#include "mainwnd/settings/pagehelpers.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>

using namespace nomi::settings;
using nomi::ui::placeControl;
using nomi::ui::withId;

namespace {
// Replace stored texts that cannot be parsed. Each must itself be valid, because OnInitDialog uses
// the parsed default without a check.
const char16_t* const kDefaultShifts[3] = {u"0-8", u"8-16", u"16-24"};
} // namespace

CSetPageOfDuty::CSetPageOfDuty(CCashierConfig* config, QWidget* parent)
    : CLocalizedPropertyPage(IDD, 0, parent), m_config(config ? *config : *CCashierConfig::GetInstance())
{
    setWindowTitle(QStringLiteral("上 下 班"));
    const struct {
        int id;
        const char16_t* text;
    } boxes[5] = {
        {IDC_CHECK_PRINTSHIFT, u"自动打印交班表"},
        {IDC_CHECK_SHOWSHIFTINFO, u"显示交班信息"},
        {IDC_CHECK_DYNAMICRESERVE, u"启用动态备用金(本收银台临时用户的预付款总和)"},
        {IDC_CHECK_NEXTDUTYMONEY, u"允许编辑\"留给下一班金额\"项"},
        {IDC_CHECK_EDITPAYOUT, u"允许编辑“其他支出”项"},
    };
    for (int i = 0; i < 5; ++i)
        m_boxes[i] = addCheck(this, boxes[i].id, QString::fromUtf16(boxes[i].text), 14, 8 + 14 * i, 262);
    addLabel(this, IDC_STATIC_REPORTTYPE, QStringLiteral("交班报表类型："), 14, 80, 80);
    m_reportTypeList = addList(this, IDC_COMBO_REPORTTYPE, 98, 80, 110);

    // Created before the lists it surrounds, which are its siblings on the page, so they stack
    // above it and receive the mouse.
    auto* group = withId(new QGroupBox(QStringLiteral("班别设置："), this), IDC_GROUP_SHIFTS);
    placeControl(group, 8, 98, 274, 96);
    m_shiftCount = addList(this, IDC_COMBO_SHIFTCOUNT, 18, 112, 80);
    const int rowLabels[3] = {IDC_STATIC_SHIFT1, IDC_STATIC_SHIFT2, IDC_STATIC_SHIFT3};
    const char16_t* const rowTexts[3] = {u"早班：", u"中班：", u"晚班："};
    const int lists[3][2] = {{IDC_COMBO_SHIFT1FROM, IDC_COMBO_SHIFT1TO},
                             {IDC_COMBO_SHIFT2FROM, IDC_COMBO_SHIFT2TO},
                             {IDC_COMBO_SHIFT3FROM, IDC_COMBO_SHIFT3TO}};
    QStringList hours;
    // 24 is included so that a shift can end at midnight, as in "16-24".
    for (int hour = 0; hour <= 24; ++hour)
        hours << QString::number(hour);
    for (int row = 0; row < 3; ++row) {
        const int y = 132 + 18 * row;
        addLabel(this, rowLabels[row], QString::fromUtf16(rowTexts[row]), 18, y, 40);
        // "from" and "to" get room for a word, not only for one character,
        // and keep a gap to the hour lists after them.
        addLabel(this, IDC_STATIC_FROM1 + 2 * row, QStringLiteral("从"), 62, y, 20);
        m_hours[row][0] = addList(this, lists[row][0], 86, y, 40);
        // The from and to ids alternate, so row 1 uses 1642 for its from caption and 1643 here.
        addLabel(this, IDC_STATIC_TO1 + 2 * row, QStringLiteral("到"), 132, y, 20);
        m_hours[row][1] = addList(this, lists[row][1], 156, y, 40);
        // The template's entries: an entry's index is its hour.
        m_hours[row][0]->addItems(hours);
        m_hours[row][1]->addItems(hours);
    }
    // The addItems call in OnInitDialog already fires this, since filling an empty list selects
    // its first entry; the hour lists must exist by then.
    connect(m_shiftCount, &QComboBox::currentIndexChanged, this, [this] { applyRowRule(); });
    setPageSize(this, 344, 200);
}

CSetPageOfDuty::~CSetPageOfDuty() = default;

bool CSetPageOfDuty::OnInitDialog()
{
    const bool result = CLocalizedPropertyPage::OnInitDialog();
    m_reportTypeList->addItems(listEntries(570, QStringLiteral("A4纸报表;POS机小票报表")));
    m_shiftCount->addItems(listEntries(571, QStringLiteral("三个班别;两个班别;一个班别;")));
    const int values[5] = {m_config.GetPrintShiftReport(), m_config.GetShowShiftTotalInfo(),
                           m_config.GetDynamicReserve(), m_config.GetAllowNextDutyMoney(),
                           m_config.GetEditPayOut()};
    for (int i = 0; i < 5; ++i)
        m_checks[i] = values[i] != 0;
    m_reportType = m_config.GetShiftReportType();
    UpdateData(false);

    const QString stored[3] = {m_config.GetShift1(), m_config.GetShift2(), m_config.GetShift3()};
    for (int row = 0; row < 3; ++row) {
        std::optional<std::pair<int, int>> hours = nomi::center::ParseShiftHours(stored[row]);
        if (!hours) {
            // The two texts go into one arg call so that a %3 inside the stored text is not taken
            // for a placeholder.
            CAppLog::GetInstance()->Write(QStringLiteral("Nomi.ini [ShiftSet] Shift%1 \"%2\" is not hour-hour; "
                                                         "the settings page shows %3")
                                              .arg(row + 1)
                                              .arg(stored[row], QString::fromUtf16(kDefaultShifts[row])));
            hours = nomi::center::ParseShiftHours(QString::fromUtf16(kDefaultShifts[row]));
        }
        m_hours[row][0]->setCurrentIndex(hours->first);
        m_hours[row][1]->setCurrentIndex(hours->second);
    }
    // Three shifts give index 0, two give 1 and one gives 2. A stored 0 would give 3, which is
    // past the entries and leaves the list blank.
    const int countIndex = 3 - m_config.GetShiftCount();
    m_shiftCount->setCurrentIndex(countIndex >= 0 && countIndex < m_shiftCount->count() ? countIndex : -1);
    // Called besides the signal, which stays silent when the index does not change, as when three
    // shifts leave it at 0.
    applyRowRule();
    return result;
}

void CSetPageOfDuty::applyRowRule()
{
    // Three shifts: every row; two: no middle row; one: the first row only.
    const int index = m_shiftCount->currentIndex();
    // A blank count list has index -1 and is treated like three shifts, so no row is disabled.
    // Disabled lists keep the hours they show.
    const bool middle = index <= 0;
    const bool last = index <= 1;
    for (QComboBox* list : m_hours[1])
        list->setEnabled(middle);
    for (QComboBox* list : m_hours[2])
        list->setEnabled(last);
}

bool CSetPageOfDuty::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        for (int i = 0; i < 5; ++i)
            m_checks[i] = m_boxes[i]->isChecked();
        m_reportType = m_reportTypeList->currentIndex();
    } else {
        for (int i = 0; i < 5; ++i)
            m_boxes[i]->setChecked(m_checks[i]);
        m_reportTypeList->setCurrentIndex(
            m_reportType >= 0 && m_reportType < m_reportTypeList->count() ? m_reportType : -1);
    }
    return true;
}

void CSetPageOfDuty::OnOK()
{
    if (!IsInitialised() || !UpdateData(true))
        return;
    m_config.SetPrintShiftReport(m_checks[0] ? 1 : 0);
    m_config.SetShowShiftTotalInfo(m_checks[1] ? 1 : 0);
    m_config.SetDynamicReserve(m_checks[2] ? 1 : 0);
    m_config.SetAllowNextDutyMoney(m_checks[3] ? 1 : 0);
    m_config.SetEditPayOut(m_checks[4] ? 1 : 0);
    if (m_reportType >= 0)
        m_config.SetShiftReportType(m_reportType);
    // A disabled row is written too.
    const auto shift = [this](int row) {
        // An index is an hour, so indexes 8 and 16 give "8-16", the form ParseShiftHours reads on
        // the next load.
        return QStringLiteral("%1-%2").arg(m_hours[row][0]->currentIndex()).arg(m_hours[row][1]->currentIndex());
    };
    m_config.SetShift1(shift(0));
    m_config.SetShift2(shift(1));
    m_config.SetShift3(shift(2));
    // Reverses the mapping of OnInitDialog: index 1 stores 2. A blank list leaves the stored count
    // alone.
    if (m_shiftCount->currentIndex() >= 0)
        m_config.SetShiftCount(3 - m_shiftCount->currentIndex());
}
