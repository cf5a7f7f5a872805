#pragma once
// The two pages of the cashier settings that decide how the terminal views
// look.
//
// CSetPageOfMonitor (template 197): the colour of each terminal state.
// CSetPageOfMonitor2 (template 306): Enter opens the check-out dialog, the
// low-balance threshold, the colour of each user class (written to Nomi.ini
// as soon as it is picked) and the PC classes the terminal view shows
// (written to Nomi.ini by the page's OK).

#include "ui/base/wintypes.h"
#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNetBarConfig;
class CNomiColorButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

class CSetPageOfMonitor : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 197,
        IDC_GROUP_STATES = 1514,
        IDC_BUTTON_LITTLEMONEY = 1120,
        IDC_BUTTON_OFFLINE = 1121,
        IDC_BUTTON_LOCKSCREEN = 1122,
        IDC_BUTTON_BUNDTIME = 1403,
        IDC_BUTTON_BIRTHDAY = 1123,
        IDC_BUTTON_ONLINE = 1118,
        IDC_BUTTON_UNLOCK = 1127,
        IDC_BUTTON_VIP = 1119,
        IDC_BUTTON_THIEF = 1126,
        IDC_BUTTON_BLACK = 1124,
        IDC_BUTTON_SUSPEND = 1125,
        // The labels of the buttons, in the buttons' order.
        IDC_STATIC_FIRST = 1620,
    };
    static constexpr int kStates = 11;

    explicit CSetPageOfMonitor(CCashierConfig* config = nullptr, QWidget* parent = nullptr);
    ~CSetPageOfMonitor() override;

    void OnOK() override;
    // The colour button of a state, by its control id.
    CNomiColorButton* ColorButton(int id) const;

protected:
    bool OnInitDialog() override;

private:
    CCashierConfig& m_config;
    CNomiColorButton* m_buttons[kStates];
};

class CSetPageOfMonitor2 : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 306,
        IDC_CHECK_OPENAFTERENTER = 1454,
        IDC_EDIT_LITTLEMONEY = 1148,
        IDC_STATIC_LITTLEMONEY = 1486,
        IDC_GROUP_CLASSCOLOR = 1487,
        IDC_COMBO_CLASS = 1306,
        IDC_STATIC_CLASS = 1506,
        IDC_BUTTON_CLASSCOLOR = 1307,
        IDC_STATIC_CLASSCOLOR = 1507,
        IDC_LIST_PCCLASS = 1437,
        IDC_STATIC_PCCLASS = 1508,
    };

    explicit CSetPageOfMonitor2(CCashierConfig* config = nullptr, CNetBarConfig* netBar = nullptr,
                                QWidget* parent = nullptr);
    ~CSetPageOfMonitor2() override;

    void OnOK() override;

    QCheckBox* OpenAfterEnterBox() const { return m_openAfterEnter; }
    QLineEdit* ThresholdEdit() const { return m_threshold; }
    QComboBox* ClassList() const { return m_classes; }
    CNomiColorButton* ClassColorButton() const { return m_classColor; }
    QListWidget* PCClassList() const { return m_pcClasses; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    void onClassChanged();
    void onClassColorChosen(nomi::ui::COLORREF color);

    CCashierConfig& m_config;
    CNetBarConfig& m_netBar;

    bool m_enterOpens = false;
    QString m_thresholdText;
    int m_littleMoney = 0;

    QCheckBox* m_openAfterEnter;
    QLineEdit* m_threshold;
    QComboBox* m_classes;
    CNomiColorButton* m_classColor;
    QListWidget* m_pcClasses;
};
