#pragma once
// CDlgChangeNetId: gives an existing account a new account name. The
// account is looked up with MemberInfoNew; the change checks that the new
// name is free (IDCheckCard) and moves the account onto that card with
// CardReplace, proven by the holder's current password, which itself does
// not change. Only a change the center took renames the member's online
// record.

#include "members/dialogs/nddialogbase.h"

class QLineEdit;
class QPushButton;

class CDlgChangeNetId : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 201,
        IDC_MEMBERNO = 1032,
        IDC_OLDPWD = 1048,
        IDC_NEWNETID = 1095,
        IDC_CHANGE = 1144,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_BALANCE = 1218,
        IDC_USERCLASS = 1223,
        IDC_NOTE = 1515,
        IDC_NETID_CAPTION = 2094,
        IDC_OLDPWD_CAPTION = 2048,
        IDC_NEWNETID_CAPTION = 2095,
    };
    static constexpr int kMaxPasswordLength = 8;
    static constexpr int kMinNetIdLength = 6;
    static constexpr int kMaxNetIdLength = 20;

    explicit CDlgChangeNetId(QWidget* parent = nullptr);

    // The query button: the account looked up with MemberInfoNew.
    void OnQueryMember();
    // The change button.
    void OnChange();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;

    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    QString m_strMemberNo;
    QString m_strOpenNetBar;
    QString m_strOldPassword;
    QString m_strNewNetId;
    int m_nOpenNetBarId = 0;

private:
    // The member's online record takes the new account (saved with its row).
    void renameOnlineRecord();

    QLineEdit* m_oldPwd = nullptr;
    QLineEdit* m_newNetId = nullptr;
    QPushButton* m_change = nullptr;
};
