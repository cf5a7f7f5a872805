#pragma once
// CSetPageOfCommon: the basic settings of the cashier settings sheet
// (template 194): what the terminal view shows, client messages, the
// interface font, the dialog opened after a swipe, Enter or a double click,
// the scanner model and the net-bar option that disables the user view's
// right-click check-in. Written back by OnOK only.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNetBarConfig;
class QCheckBox;
class QComboBox;

class CSetPageOfCommon : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 194,
        IDC_CHECK_SHOWALL = 1116,
        IDC_CHECK_OPENAFTERSAVE = 1145,
        IDC_CHECK_SHOWLASTNETID = 1454,
        IDC_CHECK_MSGLEFTBOTTOM = 1482,
        IDC_CHECK_MSGAUTOHIDE = 1483,
        IDC_CHECK_USERRCHECKIN = 1536,
        IDC_CHECK_PAUSEREVMSG = 1147,
        IDC_CHECK_EMERGENCY = 1146,
        IDC_COMBO_FONT = 1464,
        IDC_STATIC_FONT = 1509,
        IDC_STATIC_FONTNOTE = 1508,
        IDC_COMBO_SCANNER = 1240,
        IDC_STATIC_SCANNER = 1487,
        IDC_STATIC_SCANNERNOTE = 1506,
        IDC_COMBO_SWIPE = 1461,
        IDC_STATIC_SWIPE = 1507,
        IDC_COMBO_ENTER = 1462,
        IDC_STATIC_ENTER = 1510,
        IDC_COMBO_DCLICK = 1463,
        IDC_STATIC_DCLICK = 1511,
    };

    explicit CSetPageOfCommon(CCashierConfig* config = nullptr, CNetBarConfig* netBar = nullptr,
                              QWidget* parent = nullptr);
    ~CSetPageOfCommon() override;

    void OnOK() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    CCashierConfig& m_config;
    CNetBarConfig& m_netBar;

    // In the order of the check boxes above.
    bool m_checks[8] = {};
    int m_fontType = 0;
    int m_scanner = 0;
    int m_afterSwipe = 0;
    int m_afterEnter = 0;
    int m_afterDClick = 0;

    QCheckBox* m_boxes[8];
    QComboBox* m_font;
    QComboBox* m_scannerList;
    QComboBox* m_swipe;
    QComboBox* m_enter;
    QComboBox* m_dclick;
};
