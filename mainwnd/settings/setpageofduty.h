#pragma once
// CSetPageOfDuty: the shift hand-over settings (template 279): printing and
// showing the shift report, the dynamic reserve, which amounts may be
// edited, the report type, the number of shifts and the hours of each
// shift. A stored shift text that is not two hours 0-24 joined by '-'
// shows that shift's default hours (logged); the rest of the page loads.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class QCheckBox;
class QComboBox;

class CSetPageOfDuty : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 279,
        IDC_CHECK_PRINTSHIFT = 1376,
        IDC_CHECK_SHOWSHIFTINFO = 1396,
        IDC_CHECK_DYNAMICRESERVE = 1315,
        IDC_CHECK_NEXTDUTYMONEY = 1489,
        IDC_CHECK_EDITPAYOUT = 1415,
        IDC_COMBO_REPORTTYPE = 1258,
        IDC_STATIC_REPORTTYPE = 1486,
        IDC_GROUP_SHIFTS = 1487,
        IDC_COMBO_SHIFTCOUNT = 1457,
        IDC_COMBO_SHIFT1FROM = 1453,
        IDC_COMBO_SHIFT1TO = 1454,
        IDC_COMBO_SHIFT2FROM = 1455,
        IDC_COMBO_SHIFT2TO = 1456,
        IDC_COMBO_SHIFT3FROM = 1458,
        IDC_COMBO_SHIFT3TO = 1459,
        IDC_STATIC_SHIFT1 = 1510,
        IDC_STATIC_SHIFT2 = 1511,
        IDC_STATIC_SHIFT3 = 1512,
        // "从" and "到" of the three rows.
        IDC_STATIC_FROM1 = 1640,
        IDC_STATIC_TO1 = 1641,
        IDC_STATIC_FROM2 = 1642,
        IDC_STATIC_TO2 = 1643,
        IDC_STATIC_FROM3 = 1644,
        IDC_STATIC_TO3 = 1645,
    };

    explicit CSetPageOfDuty(CCashierConfig* config = nullptr, QWidget* parent = nullptr);
    ~CSetPageOfDuty() override;

    void OnOK() override;

    QComboBox* ShiftCountList() const { return m_shiftCount; }
    // The hour list of shift 1-3, from (0) or to (1).
    QComboBox* HourList(int shift, int end) const { return m_hours[shift - 1][end]; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    void applyRowRule();

    CCashierConfig& m_config;

    bool m_checks[5] = {};
    int m_reportType = 0;

    QCheckBox* m_boxes[5];
    QComboBox* m_reportTypeList;
    QComboBox* m_shiftCount;
    QComboBox* m_hours[3][2];
};
