#pragma once
// CCheckMemberDlg (template 251): the identity read from the real-name
// system or a document did not match the center's record of the member.
// When it opens it corrects the center's record (ModifyMemberNew with the
// identity's name, ID type and ID number, the account placeholder standing
// for the password nobody typed) and shows both sides; OK closes it. The
// correction's outcome is not shown.
//
// The caller: SetNetId, SetIdentityInfo, SetMemberInfo (the current
// member's balance answer), DoModal.

#include "center/commands/commands.h"
#include "core/db/accountrecords.h"
#include "ui/dialogs/cashierdialog.h"

class CCheckMemberDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 251,
        IDC_MEMBERNAME = 1048, // hidden
        IDC_IDENTITY_NETID = 1320,
        IDC_IDENTITY_NAME = 1321,
        IDC_IDENTITY_IDTYPE = 1323,
        IDC_IDENTITY_IDNUMBER = 1324,
        IDC_MEMBER_NETID = 1327,
        IDC_MEMBER_NAME = 1328,
        IDC_MEMBER_IDTYPE = 1330,
        IDC_MEMBER_IDNUMBER = 1331,
        IDC_NOTICE = 1377,
    };
    // Group boxes and labels.
    enum {
        IDC_GROUP_IDENTITY = 1486,
        IDC_GROUP_MEMBER,
        IDC_STATIC_FIRST_LABEL, // four labels per group follow
    };

    explicit CCheckMemberDlg(QWidget* parent = nullptr);

    void SetNetId(const QString& netId);
    void SetIdentityInfo(const CIdentityInfo& identity);
    void SetMemberInfo(const CBalanceNewMethod& balance);

    // The correction's status (-1 before it ran or when not answered).
    int CorrectionStatus() const { return m_nCorrectionStatus; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void sendCorrection();

    QString m_strMemberName;
    int m_nOpenNetBarId = 0;
    QString m_strIdentityNetId;
    QString m_strMemberNetId;
    QString m_strIdentityName;
    QString m_strMemberUserName;
    QString m_strIdentityIdTypeName;
    int m_nIdentityIdType = 0;
    QString m_strMemberIdTypeName;
    int m_nMemberIdType = 0;
    QString m_strIdentityIdNumber;
    QString m_strMemberIdNumber;
    int m_nCorrectionStatus = -1;
};
