#pragma once
// CJXCSellDlg: the sale page of the goods window. The cashier builds the
// sale lines by code (Enter in the code edit looks the code up as the end
// of a bar code) or with the commodity chooser, then checks out in cash or
// from a member's account: one Retail request at the center, then the
// local voucher and its lines (the stock falls with them), the member's
// spend in the online-member list, the last transaction and, when asked
// for, the goods ticket.

#include "center/commands/commands.h"
#include "goods/goodspage.h"
#include "goods/jxccommoditydlg.h"
#include "ui/dialogs/cashierdialog.h"

#include <QTimer>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CJXCSellDlg : public CGoodsPage<CCashierDialog>, public nomi::goods::ISellRecordSink {
    Q_OBJECT
public:
    enum {
        IDD = 237,
        IDC_PAYTYPE = 1275, IDC_ACCOUNT = 1273, IDC_PASSWORD = 1048, IDC_AMOUNT_DUE = 1277, IDC_CODE = 1261,
        IDC_CHOOSE = 1265, IDC_NAME = 1255, IDC_GROUP = 1263, IDC_PRICE = 1264, IDC_STOCK = 1285,
        IDC_QUANTITY = 1267, IDC_ADD = 1268, IDC_LIST = 1260, IDC_DELETE = 1269, IDC_CANCEL = 1270,
        IDC_PRINT = 1454,
        IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_CODE = 1487, IDC_LABEL_NAME = 1506, IDC_LABEL_GROUP = 1507,
        IDC_LABEL_PRICE = 1508, IDC_LABEL_QUANTITY = 1509, IDC_LABEL_PASSWORD = 1510, IDC_LABEL_PAYTYPE = 1512,
        IDC_LABEL_DUE = 1513, IDC_LABEL_STOCK = 1514,
    };
    static constexpr int kEnterTimer = 1001;

    explicit CJXCSellDlg(QWidget* parent = nullptr);
    ~CJXCSellDlg() override;

    void AddSellRecord(const CSellRecord& record) override;

    const std::vector<CSellRecord>& Lines() const { return m_lines; }
    CJXCCommodityDlg& Chooser() { return *m_chooser; }
    bool IsEnterHandlingOn() const { return m_enterOn; }
    QString LastTaxRate() const { return m_lastTaxRate; }
    // The pause of Enter handling after a lookup (500 ms).
    void SetEnterPause(int ms) { m_enterTimer.setInterval(ms); }
    // One tick of the pause timer, as the timer gives it.
    void OnEnterTimer() { m_enterOn = true; }

    void OnLookup();
    void OnAdd();
    void OnDelete();
    void OnCancelSale();
    void OnChoose();
    void OnCheckout();
    void OnPayTypeChanged();

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

private:
    bool checkAccount(unsigned& cardId, unsigned& memberId);
    void refreshList();
    void reset();
    nomi::goods::page::CommodityEntry entry() const;
    bool writeLocalRecords(const CRetailMethod& cmd, unsigned memberId);
    void printTicket();

    QComboBox* m_payType = nullptr;
    QLineEdit* m_account = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_amountDue = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_group = nullptr;
    QLabel* m_price = nullptr;
    QLabel* m_stock = nullptr;
    QLineEdit* m_quantity = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_checkout = nullptr;
    QTableWidget* m_list = nullptr;
    QCheckBox* m_print = nullptr;

    std::vector<CSellRecord> m_lines;
    QString m_lastTaxRate;
    bool m_enterOn = true;
    QTimer m_enterTimer;
    std::unique_ptr<CJXCCommodityDlg> m_chooser;
};
