#pragma once
// CMergeMemberDlg (template 298): merges one member account (the merged
// side, right) into another (the main side, left) at the center
// (IDMergeMember); the merged account's password allows it. Both accounts
// are queried in the dialog: the focused account edit decides which side a
// query fills, and a query never touches the other side.
//
// Only two queried, different members are merged. After a merge the
// merged side shows 0.00 in its amounts, the main side is queried again
// and the merged member leaves the online-member list.

#include "members/dialogs/nddialogbase.h"

class QLabel;
class QLineEdit;

class CMergeMemberDlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum {
        IDD = 298,
        IDC_NAME_MAIN = 1031,
        IDC_MEMBERID_MAIN = 1032,
        IDC_NAME_MERGED = 1033,
        IDC_MEMBERID_MERGED = 1034,
        IDC_PASSWORD = 1048,
        IDC_NETID_MERGED = 1095,
        IDC_IDNUMBER_MAIN = 1214,
        IDC_IDNUMBER_MERGED = 1215,
        IDC_OPENNETBAR_MAIN = 1217,
        IDC_TOTAL_MAIN = 1218,
        IDC_OPENNETBAR_MERGED = 1220,
        IDC_TOTAL_MERGED = 1221,
        IDC_CLASS_MAIN = 1223,
        IDC_WITHPRESENT_MAIN = 1224,
        IDC_CASH_MAIN = 1225,
        IDC_PRESENT_MAIN = 1226,
        IDC_WITHPRESENT_MERGED = 1227,
        IDC_CASH_MERGED = 1228,
        IDC_PRESENT_MERGED = 1229,
        IDC_CLASS_MERGED = 1230,
        IDC_ARROW = 1252,
    };
    // Group boxes and labels.
    enum {
        IDC_GROUP_MAIN = 1486,
        IDC_GROUP_MERGED,
        IDC_STATIC_PASSWORD,
        IDC_STATIC_FIRST_LABEL, // the field labels of both sides follow
    };
    enum Side { Merged = 0, Main = 1 };

    // The texts of one side's fields.
    struct SideInfo {
        QString netId;
        QString name; // "%s(%s)" of username and the sex text
        QString memberId;
        QString idNumber;
        QString openNetBar;
        QString className;
        QString cash;        // without present (cashBalance)
        QString withPresent; // usePresent
        QString present;     // creditPresent
        QString total;
        QString cardId;
        QString memberName;
        bool isMember = false;
        qint64 totalCents = 0;
    };

    explicit CMergeMemberDlg(QWidget* parent = nullptr);

    const SideInfo& MainSide() const { return m_main; }
    const SideInfo& MergedSide() const { return m_merged; }
    int CurrentSide() const { return m_nSide; }

    // The merge button's command.
    void OnMerge();
    // The query button's command: the side of the focused account edit.
    void OnQueryButton();

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnCardNotRegistered(unsigned cardId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

private:
    SideInfo& side() { return m_nSide == Main ? m_main : m_merged; }
    int sideAccountEdit() const { return m_nSide == Main ? int(IDC_NETID) : int(IDC_NETID_MERGED); }
    void querySide(int side);
    void postCommand(int id);

    SideInfo m_main;
    SideInfo m_merged;
    QString m_strPwd;
    int m_nSide = Main;
    QLineEdit* m_edtPassword = nullptr;
};
