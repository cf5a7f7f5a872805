#pragma once
// CPrintSetPage: the receipt settings (template 347): the font size of
// receipts (a positive whole number, typed or chosen) and which operations
// print a receipt by default, for members and temporary users.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class QCheckBox;
class QComboBox;

class CPrintSetPage : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 347,
        IDC_COMBO_FONTSIZE = 1153,
        IDC_STATIC_FONTSIZE = 1486,
        IDC_GROUP_MEMBER = 1487,
        IDC_CHECK_OPENMEMBER = 1454,
        IDC_CHECK_CREDITMEMBER = 1455,
        IDC_CHECK_BTMEMBER = 1456,
        IDC_CHECK_RETURNMEMBER = 1483,
        IDC_GROUP_TEMP = 1506,
        IDC_CHECK_OPENTEMP = 1457,
        IDC_CHECK_CREDITTEMP = 1458,
        IDC_CHECK_BTTEMP = 1459,
        IDC_CHECK_RETURNTEMP = 1534,
    };
    static constexpr int kBoxes = 8;

    explicit CPrintSetPage(CCashierConfig* config = nullptr, QWidget* parent = nullptr);
    ~CPrintSetPage() override;

    void OnOK() override;

    QComboBox* FontSizeList() const { return m_fontSize; }
    QCheckBox* Box(int index) const { return m_boxes[index]; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    CCashierConfig& m_config;
    int m_size = 9;
    bool m_checks[kBoxes] = {};
    QComboBox* m_fontSize;
    QCheckBox* m_boxes[kBoxes];
};
