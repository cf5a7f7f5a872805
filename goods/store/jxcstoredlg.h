#pragma once
// CJXCStoreDlg: the stock-in page of the goods window. The cashier finds a
// commodity by the end of its bar code (or picks it in the stock-in
// selection), types the purchase price and the quantity, in store units
// plus retail units when the commodity has both, and adds the line to the
// list (newest on top); a commodity already listed is taken again only at
// the same price. Booking sends the whole list in one StoreIn
// request; once the center took it the local stock rises by each line.
// Booking needs the stock-in right on duty, or else the boss password.

#include "goods/goodspage.h"
#include "goods/store/storelogic.h"
#include "ui/dialogs/cashierdialog.h"

#include <QTimer>

#include <functional>

class CJXCCommoditySelDlg;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CJXCStoreDlg : public CGoodsPage<CCashierDialog> {
    Q_OBJECT
public:
    enum {
        IDD = 299,
        IDC_CODE = 1261, IDC_NAME = 1255, IDC_GROUP = 1263, IDC_STOCK = 1285, IDC_UNIT = 1411,
        IDC_RETAIL_UNIT = 1418, IDC_CONVERSION = 1420, IDC_PRICE_UNIT = 1419, IDC_PRICE = 1412,
        IDC_QUANTITY = 1267, IDC_RETAIL_QUANTITY = 1417, IDC_VALUE = 1414, IDC_STATUS = 1073,
        IDC_CHOOSE = 1265, IDC_SYNC = 1042, IDC_ADD = 1268, IDC_DELETE = 1269, IDC_LIST = 1260,
        IDC_HINT_SYNC = 1512, IDC_HINT_PRICE = 1513, IDC_HINT_RIGHT = 1377,
        IDC_LABEL_CODE = 1486, IDC_LABEL_NAME = 1487, IDC_LABEL_GROUP = 1506, IDC_LABEL_PRICE = 1507,
        IDC_LABEL_QUANTITY = 1508, IDC_LABEL_STOCK = 1509, IDC_LABEL_VALUE = 1510,
    };
    static constexpr int kEnterPause = 1000; // ms

    explicit CJXCStoreDlg(QWidget* parent = nullptr);
    ~CJXCStoreDlg() override;

    // Seams: the boss-password question (true when confirmed), the stock-in
    // selection shown modally (true after OK), the synchronisation with the
    // center (1 success). The program's own unless replaced.
    void SetBossPrompt(std::function<bool()> ask) { m_askBoss = std::move(ask); }
    void SetSelectionRunner(std::function<bool(CJXCCommoditySelDlg&)> run) { m_runSelection = std::move(run); }
    void SetSynchronizer(std::function<int()> synchronize) { m_synchronize = std::move(synchronize); }
    // The pause of Enter after a find.
    void SetEnterPause(int ms) { m_enterTimer.setInterval(ms); }

    const QList<nomi::goods::StoreInRow>& Rows() const { return m_rows; }
    QTableWidget* List() const { return m_list; }
    bool EnterOn() const { return m_enterOn; }
    int UnitMultiple() const { return m_multiple; }

    void OnFind();
    void OnChoose();
    void OnAdd();
    void OnDelete();
    void OnSynchronize();
    void OnBook();
    void OnEnterTimer() { m_enterOn = true; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void resetFields();
    void setUnits(const QString& storeUnit, const QString& retailUnit);
    void fillFromSelection(const CJXCCommoditySelDlg& sel);
    void updateValue();
    qint64 totalQuantity() const;
    void refreshList();
    bool authorised();

    std::function<bool()> m_askBoss;
    std::function<bool(CJXCCommoditySelDlg&)> m_runSelection;
    std::function<int()> m_synchronize;
    QList<nomi::goods::StoreInRow> m_rows;  // top row first
    int m_multiple = 1;
    int m_stockValue = 0;
    bool m_enterOn = true;
    QTimer m_enterTimer;

    QLineEdit* m_code = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_group = nullptr;
    QLabel* m_stock = nullptr;
    QLabel* m_unit = nullptr;
    QLabel* m_retailUnit = nullptr;
    QLabel* m_conversion = nullptr;
    QLabel* m_priceUnit = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLineEdit* m_retailQuantity = nullptr;
    QLabel* m_value = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_rightHint = nullptr;
    QTableWidget* m_list = nullptr;
    QPushButton* m_book = nullptr;
    QPushButton* m_sync = nullptr;
};
