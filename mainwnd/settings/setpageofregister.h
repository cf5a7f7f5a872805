#pragma once
// CSetPageOfRegister: defaults of new registrations (template 202): the
// "own card" box, the ID-number check, the default amount, the age limit,
// the default user class and ID type, and the password kind with the fixed
// default password of members and of temporary users.
//
// The amount is shown in whole yuan; it is written back only when the
// cashier changed the text, so an amount with cents survives an OK.

#include "ui/dialogs/localizedpage.h"

class CCashierConfig;
class CNetBarConfig;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CSetPageOfRegister : public CLocalizedPropertyPage {
    Q_OBJECT
public:
    enum {
        IDD = 202,
        IDC_CHECK_MEMBERHASCARD = 1421,
        IDC_CHECK_IDNUMBER = 1454,
        IDC_EDIT_MONEY = 1392,
        IDC_STATIC_MONEY = 1509,
        IDC_STATIC_YUAN = 1510,
        IDC_COMBO_AGE = 1306,
        IDC_STATIC_AGE = 1508,
        IDC_COMBO_USERCLASS = 1063,
        IDC_STATIC_USERCLASS = 1487,
        IDC_COMBO_IDTYPE = 1061,
        IDC_STATIC_IDTYPE = 1507,
        IDC_COMBO_PWDTYPE = 1149,
        IDC_STATIC_PWDTYPE = 1486,
        IDC_EDIT_PWD = 1048,
        IDC_COMBO_TEMPPWDTYPE = 1150,
        IDC_STATIC_TEMPPWDTYPE = 1506,
        IDC_EDIT_TEMPPWD = 1049,
    };
    // The password kind whose default password is typed on the page.
    enum { kFixedPassword = 2 };

    explicit CSetPageOfRegister(CCashierConfig* config = nullptr, CNetBarConfig* netBar = nullptr,
                                QWidget* parent = nullptr);
    ~CSetPageOfRegister() override;

    void OnOK() override;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;

private:
    void onPasswordKindChanged(QComboBox* kind, QLineEdit* edit, const QString& stored);

    CCashierConfig& m_config;
    CNetBarConfig& m_netBar;

    bool m_memberHasCard = false;
    bool m_checkIdNumber = false;
    QString m_moneyShown;
    QString m_moneyText;

    QCheckBox* m_hasCard;
    QCheckBox* m_checkId;
    QLineEdit* m_money;
    QComboBox* m_age;
    QComboBox* m_userClass;
    QComboBox* m_idType;
    QComboBox* m_pwdType;
    QLineEdit* m_pwd;
    QComboBox* m_tempPwdType;
    QLineEdit* m_tempPwd;
};
