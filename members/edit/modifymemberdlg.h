#pragma once
// CModifyMemberDlg (template 199): changes a member's name, sex, ID type
// and ID number at the center (ModifyMemberNew). The member's own password
// allows it. An ID card type (11 or 12) needs a valid resident ID number
// before anything is sent. A member dialog: the account is queried with
// the base's flow.

#include "members/dialogs/nddialogbase.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CModifyMemberDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 199,
        IDC_MEMBERID = 1032,
        IDC_NAME_EDIT = 1043,
        IDC_PASSWORD = 1048,
        IDC_SEX = 1058,
        IDC_IDNUMBER = 1059,
        IDC_IDTYPE = 1061,
        IDC_MODIFY = 1133,
        IDC_OPENNETBAR = 1217,
        IDC_TOTAL = 1218,
        IDC_CLASS = 1223,
    };
    // The labels beside the controls.
    enum {
        IDC_STATIC_ACCOUNT = 1486,
        IDC_STATIC_MEMBERID,
        IDC_STATIC_CLASS,
        IDC_STATIC_OPENNETBAR,
        IDC_STATIC_TOTAL,
        IDC_STATIC_NAME,
        IDC_STATIC_SEX,
        IDC_STATIC_IDTYPE,
        IDC_STATIC_IDNUMBER,
        IDC_STATIC_PASSWORD,
    };

    explicit CModifyMemberDlg(QWidget* parent = nullptr);

    // Presses the modify button's command (tests and the Enter key).
    void OnModify();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnCardNotRegistered(unsigned cardId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

private:
    void setEditingEnabled(bool enabled);

    QComboBox* m_cboSex = nullptr;
    QComboBox* m_cboIdType = nullptr;
    QLineEdit* m_edtPassword = nullptr;
    QPushButton* m_btnModify = nullptr;

    QString m_strPwd;
    QString m_strName;
    QString m_strMemberIdText;
    QString m_strClassName;
    QString m_strIdNumber;
    QString m_strOpenNetBarName;
    QString m_strTotal;
    // As the center had them: sent back with the change.
    QString m_strKeptMemberName;
    int m_nOpenNetBarId = 0;
    QString m_strOldPersonalId;
};
