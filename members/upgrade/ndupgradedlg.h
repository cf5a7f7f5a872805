#pragma once
// CNDUpgradeDlg: moves a member account to another user class at the
// center (Upgrade) and keeps the change in table memberupgrade; the account
// is queried again so that it shows its new class.

#include "members/dialogs/nddialogbase.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class CNDUpgradeDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 214,
        IDC_MEMBERNO = 1032,
        IDC_NEWCLASS = 1063,
        IDC_REASON = 1204,
        IDC_UPGRADE = 1205,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_BALANCE = 1218,
        IDC_USEPRESENT = 1224,
        IDC_CASHBALANCE = 1225,
        IDC_CREDITPRESENT = 1226,
        IDC_USERCLASS = 1223,
        IDC_POINTS = 1232,
        IDC_NETID_CAPTION = 2094,
        IDC_NEWCLASS_CAPTION = 2063,
        IDC_REASON_CAPTION = 2204,
    };

    explicit CNDUpgradeDlg(QWidget* parent = nullptr);

    void OnUpgrade();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;

    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

    QString m_strMemberNo;
    QString m_strOpenNetBarName;
    QString m_strPoints;
    QString m_strCashBalance;
    QString m_strUsePresent;
    QString m_strCreditPresent;
    QString m_strReason;
    QComboBox* m_NewClassCombo = nullptr;

private:
    QPushButton* m_upgrade = nullptr;
    QLineEdit* m_reason = nullptr;
};
