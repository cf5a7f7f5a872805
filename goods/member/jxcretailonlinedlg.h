#pragma once
// CJXCRetailOnlineDlg: the online-shopping page of the goods window. It
// sells goods to a member logged in at one of the café's terminals, paid
// from the member's account: the cashier (or the terminal and member views,
// through the goods window) names the terminal and the account, the page
// queries the member, collects sale lines as the sale page does (merged by
// bar code) and books them with one RetailOnline request. Only a member
// whose online state is 1 buys; the account total must cover the goods.
// The member reads the result on the terminal's screen.
//
// Money is kept in integer cents, from the balance answer and from the
// lines; the texts shown are never read back.

#include "center/commands/commands.h"
#include "goods/goodspage.h"
#include "goods/jxccommoditydlg.h"
#include "members/dialogs/nddialogbase.h"

#include <QTimer>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CJXCRetailOnlineDlg : public CGoodsPage<CNDDialogBase>, public nomi::goods::ISellRecordSink {
    Q_OBJECT
public:
    enum {
        IDD = 304,
        IDC_TERM = 1095, IDC_CLASS = 1223, IDC_TOTAL = 1218, IDC_AMOUNT_DUE = 1277, IDC_CODE = 1261,
        IDC_CHOOSE = 1265, IDC_COMMODITY = 1255, IDC_GROUP = 1263, IDC_PRICE = 1264, IDC_STOCK = 1285,
        IDC_QUANTITY = 1267, IDC_ADD = 1268, IDC_LIST = 1260, IDC_DELETE = 1269, IDC_CANCEL = 1270,
        IDC_LABEL_TERM = 1513, IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_NAME = 1515, IDC_LABEL_CLASS = 1516,
        IDC_LABEL_TOTAL = 1514, IDC_LABEL_CODE = 1487, IDC_LABEL_COMMODITY = 1506, IDC_LABEL_GROUP = 1507,
        IDC_LABEL_PRICE = 1508, IDC_LABEL_QUANTITY = 1509, IDC_LABEL_STOCK = 1512, IDC_LABEL_DUE = 1511,
    };
    static constexpr int kEnterTimer = 1001;
    // The online state before any query: neither online nor offline.
    static constexpr int kNotQueried = 2;

    explicit CJXCRetailOnlineDlg(QWidget* parent = nullptr);
    ~CJXCRetailOnlineDlg() override;

    // Fills terminal and account and queries the member.
    void SetTerminalAndAccount(const QString& termId, const QString& netId);
    void AddSellRecord(const CSellRecord& record) override;

    const std::vector<CSellRecord>& Lines() const { return m_lines; }
    CJXCCommodityDlg& Chooser() { return *m_chooser; }
    unsigned MemberId() const { return m_nMemberId; }
    int OnlineState() const { return m_onlineState; }
    // Cash, used present, credit present and the online amount, in cents.
    qint64 AccountTotal() const { return m_accountTotal; }
    bool IsEnterHandlingOn() const { return m_enterOn; }
    // The pause of Enter handling after a lookup (1000 ms).
    void SetEnterPause(int ms) { m_enterTimer.setInterval(ms); }
    int EnterPause() const { return m_enterTimer.interval(); }
    // One tick of the pause timer, as the timer gives it.
    void OnEnterTimer() { m_enterOn = true; }

    void OnQueryMember();
    void OnLookup();
    void OnAdd();
    void OnDelete();
    void OnCancelSale();
    void OnChoose();
    void OnCheckout();

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

private:
    void build();
    void refreshList();
    void showMember();
    nomi::goods::page::CommodityEntry entry() const;
    bool writeLocalRecords(const CRetailOnlineMethod& cmd);

    QLineEdit* m_term = nullptr;
    QLineEdit* m_account = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_class = nullptr;
    QLabel* m_total = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_commodity = nullptr;
    QLabel* m_group = nullptr;
    QLabel* m_price = nullptr;
    QLabel* m_stock = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_amountDue = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_checkout = nullptr;
    QTableWidget* m_list = nullptr;

    std::vector<CSellRecord> m_lines;
    int m_onlineState = kNotQueried;
    qint64 m_accountTotal = 0;
    bool m_enterOn = true;
    QTimer m_enterTimer;
    std::unique_ptr<CJXCCommodityDlg> m_chooser;
};
