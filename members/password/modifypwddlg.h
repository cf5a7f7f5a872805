#pragma once
// CModifyPwdDlg: sets a new password for a member account, at the center
// (ResetPwd) or, for a local user of local mode, in the member's online
// record and its activemember row (the encoded form only). The dialog
// closes after every attempt, successful or not.

#include "members/dialogs/nddialogbase.h"

class QLineEdit;
class QPushButton;

class CModifyPwdDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 163,
        IDC_MEMBERNO = 1032,
        IDC_NEWPWD = 1048,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_BALANCE = 1218,
        IDC_USERCLASS = 1223,
        IDC_NEWPWD_CAPTION = 2048,
        IDC_NETID_CAPTION = 2094,
    };
    static constexpr int kMaxPasswordLength = 8;

    explicit CModifyPwdDlg(QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    void OnOK() override;
    void OnTimer(int id) override;

    bool QueryLocalMember() override;
    bool DoLocalOperation() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnCardNotRegistered(unsigned cardId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    QString m_strNewPwd;
    QString m_strMemberNo;       // "%d", or "%d,本地用户" for a local user
    QString m_strOpenNetBarName;

private:
    void showResult(bool success);

    QLineEdit* m_newPwd = nullptr;
    QPushButton* m_ok = nullptr;
};
