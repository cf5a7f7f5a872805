#pragma once
// CSetPageOfCredit: credit and refund settings (template 278): the
// confirmation box, the minutes after which a temporary user without money
// is refunded automatically (fixed at 0 when the real-name option
// "gintmustautoreturn" is on) and what Enter does on an empty amount.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNetBarConfig;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CSetPageOfCredit : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 278,
        IDC_CHECK_POPMSGBOX = 1117,
        IDC_EDIT_REFUNDTIME = 1309,
        IDC_STATIC_REFUNDBEFORE = 1506,
        IDC_STATIC_REFUNDAFTER = 1486,
        IDC_COMBO_RETURNACTION = 1306,
        IDC_STATIC_RETURNACTION = 1487,
    };

    explicit CSetPageOfCredit(CCashierConfig* config = nullptr, CNetBarConfig* netBar = nullptr,
                              QWidget* parent = nullptr);
    ~CSetPageOfCredit() override;

    void OnOK() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    CCashierConfig& m_config;
    CNetBarConfig& m_netBar;

    bool m_popMsgBox = false;
    unsigned m_refundTime = 0;
    bool m_mustAutoReturn = false;

    QCheckBox* m_pop;
    QLineEdit* m_refund;
    QComboBox* m_returnAction;
};
