#pragma once
// CDlgBundleTime (template 200): the cashier's bundle-time dialog. The
// cashier queries one account; the dialog lists the offers the center has
// for that member (loaded once per member id), shows the member's current
// bundle, and buys an offer now, in advance or as a transfer to a dearer
// offer of the same window, cancels the current bundle, or opens the custom
// bundle dialog. A purchase tells the member's terminal when the center
// asks for it, prints the ticket when its box is checked, speaks the result
// and sends the operation record to the output bar.
//
// Callers: construct with no parent, SetNetId (account, auto-query),
// DoModal. An online local user opened with auto-query is refused (text
// 337) and the dialog ends.
//
// Cash mode (the café's bundle time paid apart from the balance): the price
// is taken as cash at the desk and sent as creditAmount.
//
// UI thread only; the center requests run synchronously in the handlers.

#include "members/bundletime/bundleselection.h"
#include "members/dialogs/nddialogbase.h"

#include <QDateTime>
#include <QList>

class CBCGPLinkStatic;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTableWidget;

class CDlgBundleTime : public CNDDialogBase {
    Q_OBJECT
public:
    enum { IDD = 200 };
    enum {
        IDC_LIST = 1134,
        IDC_PRINTCHECK = 1070,
        IDC_TOTAL = 1218,
        IDC_TOTAL_CAPTION = 1344,
        IDC_CREDIT = 1206,
        IDC_VIEWBALANCE = 1045,
        IDC_CANCELBUNDLE = 1142,
        IDC_ADVANCE = 1041,
        IDC_TRANSFER = 1143,
        IDC_CUSTOM = 1042,
        IDC_PRINT = 1311,
        IDC_AMOUNT_CAPTION = 1477,
        IDC_ACCOUNT_AMOUNT = 1478,
        IDC_CASH_AMOUNT = 1479,
        IDC_PERSONALID = 1214,
        IDC_OPENNETBAR = 1217,
        IDC_USERCLASS = 1223,
        IDC_CUR_AMOUNT = 1296,
        IDC_CUR_START = 1297,
        IDC_CUR_ID = 1298,
        IDC_CUR_REALAMOUNT = 1299,
        IDC_CUR_TYPE = 1301,
        IDC_CUR_AREA = 1302,
        IDC_CUR_END = 1303,
        // Captions of their own.
        IDC_NETID_CAPTION = 1600,
        IDC_NAME_CAPTION = 1601,
        IDC_PERSONALID_CAPTION = 1602,
        IDC_USERCLASS_CAPTION = 1603,
        IDC_OPENNETBAR_CAPTION = 1604,
        IDC_CURRENT_GROUP = 1605,
        IDC_CUR_ID_CAPTION = 1606,
        IDC_CUR_TYPE_CAPTION = 1607,
        IDC_CUR_START_CAPTION = 1608,
        IDC_CUR_END_CAPTION = 1609,
        IDC_CUR_AMOUNT_CAPTION = 1610,
        IDC_CUR_REALAMOUNT_CAPTION = 1611,
        IDC_CUR_AREA_CAPTION = 1612,
    };
    // Bundle kinds (the request's reserve).
    enum Kind { KindBundle = 0, KindAdvance = 1, KindTransfer = 2 };

    explicit CDlgBundleTime(QWidget* parent = nullptr);
    ~CDlgBundleTime() override;

    // "Now" for the offers' windows and the current bundle's end.
    void SetClock(const nomi::platform::Clock& clock) { m_clock = &clock; }
    // The pause (events pumped) after a failed purchase whose answer asks
    // the terminal to log in again: 3000 ms unless set.
    static void SetReloginPause(int milliseconds);

    QTableWidget* List() const { return m_BundleList; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    void OnOK() override {}
    void OnTimer(int id) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;
    void OnBeforeQuery() override;

    // ---- steps ----
    void LoadBundleList();
    void QueryCurrentBundle();
    void OnListClick();
    // Buys the selected offer as that kind; m_bBundleDone. `cancelled`: the
    // current bundle was cancelled just before, which a failure says.
    bool DoBundle(int kind, bool cancelled = false);
    void OnBundle();
    void OnAdvanceBundle();
    void OnTransferBundle();
    void OnCancelBundle();
    void OnCustomBundle();
    void OnCredit();
    void OnShowAccountParts(int controlId);
    void OnPrintCheck();
    void PrintTicket();

    // ---- data (in addition to the base's) ----
    QTableWidget* m_BundleList = nullptr;
    QCheckBox* m_PrintCheck = nullptr;
    bool m_bBundleDone = false;
    CBCGPLinkStatic* m_TotalLink = nullptr;
    unsigned m_nLoadedMemberId = 0;
    int m_nCurrentIndex = -1; // the current bundle's offer in the list, -1: not there
    QString m_strBundleId;
    QString m_strStartTime;
    QString m_strEndTime;
    QString m_strBundleType;
    QString m_strAmount;
    QString m_strRealAmount;
    QString m_strArea;
    QString m_strTaxAmount;
    unsigned m_nSelBundleId = 0;
    qint64 m_nSelPrice = 0; // cents; for a transfer the difference
    QList<nomi::members::BundleOffer> m_offers;
    QList<QString> m_descriptions;
    qint64 m_nCurrentAmount = 0;
    QDateTime m_currentEnd;
    bool m_bCashMode = false;

private:
    // A confirmation with OK and Cancel; true on OK.
    bool confirm(const QString& text);
    // Cancels the current bundle at the center; false (with the center's
    // text at the button) when it failed.
    bool cancelBeforeBuying(int buttonId);
    void clearCurrentBundle();
    void setEnabled(int id, bool enabled);
    void setVisible(int id, bool visible);
    QString cancelledText() const;

    const nomi::platform::Clock* m_clock = &nomi::platform::Clock::system();
    QFont m_bigFont;
};
