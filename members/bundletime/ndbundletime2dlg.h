#pragma once
// CNDBundleTime2Dlg (template 315): sells period packages (a daily window
// for a month, a week or a number of days). The cashier queries an
// account, picks a package from the center's list (loaded once per member)
// and buys it (BundleTime2), or cancels the member's current package.
// Buying is offered only while the member has no current package.
//
// Callers: construct with no parent, DoModal (the account edit holds the
// current member's account; no query starts by itself).
//
// UI thread only.

#include "members/dialogs/nddialogbase.h"

#include <QList>

class QTableWidget;

class CNDBundleTime2Dlg : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 315 };
    enum {
        IDC_LIST = 1134,
        IDC_CANCELPACKAGE = 1142,
        IDC_MEMBERID = 1032,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_TOTAL = 1218,
        IDC_USERCLASS = 1223,
        IDC_USEPRESENT = 1224,
        IDC_CASHBALANCE = 1225,
        IDC_CUR_AMOUNT = 1296,
        IDC_CUR_START = 1297,
        IDC_CUR_ID = 1298,
        IDC_CUR_REALAMOUNT = 1299,
        IDC_CUR_AREA = 1302,
        IDC_CUR_END = 1303,
        // Captions of their own.
        IDC_NETID_CAPTION = 1600,
        IDC_NAME_CAPTION = 1601,
        IDC_MEMBERID_CAPTION = 1602,
        IDC_PERSONALID_CAPTION = 1603,
        IDC_USERCLASS_CAPTION = 1604,
        IDC_OPENNETBAR_CAPTION = 1605,
        IDC_TOTAL_CAPTION = 1606,
        IDC_CURRENT_GROUP = 1607,
        IDC_CUR_ID_CAPTION = 1608,
        IDC_CUR_AREA_CAPTION = 1609,
        IDC_CUR_START_CAPTION = 1610,
        IDC_CUR_END_CAPTION = 1611,
        IDC_CUR_AMOUNT_CAPTION = 1612,
        IDC_CUR_REALAMOUNT_CAPTION = 1613,
    };

    explicit CNDBundleTime2Dlg(QWidget* parent = nullptr);
    ~CNDBundleTime2Dlg() override;

    QTableWidget* List() const { return m_PackageList; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override {}
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    void LoadPackageList();
    void QueryCurrentBundle();
    void OnListClick();
    void OnBuyPackage();
    void OnCancelPackage();
    // The text of a package's period: month, week or a number of days.
    static QString GetPeriodText(int mode);

    // ---- data (in addition to the base's) ----
    QTableWidget* m_PackageList = nullptr;
    bool m_bBundleDone = false;
    QString m_strUsePresent;
    QString m_strCashBalance;
    QString m_strMemberIdText;
    QString m_strOpenNetBar2;
    QString m_strLoadedMemberId;
    QString m_strBundleId;
    QString m_strStartTime;
    QString m_strEndTime;
    QString m_strAmount;
    QString m_strRealAmount;
    QString m_strArea;
    unsigned m_nSelBundleId = 0;
    QString m_strTotal;
    bool m_bOnline2 = false;
    QList<int> m_packageIds;

private:
    void setEnabled(int id, bool enabled);
};
