#pragma once
// The two commodity pickers over the café's local goods tables, both in a
// grid grouped by commodity group:
//
// CJXCCommodityDlg, the chooser of the pages that build a list of goods
// lines. The cashier picks a commodity and a quantity; each add hands a
// goods line to the page that owns the chooser (its owner kind decides the
// heading, the price or points column, the query and the line's points).
//
// CJXCCommoditySelDlg, the selection of the stock-in page: one commodity
// taken, with its contract price per retail unit, stock and unit names. On
// an empty goods table it asks the café's server to synchronise once by
// itself, 200 ms after opening.

#include "center/commands/commands.h"
#include "core/db/backgroundread.h"
#include "core/db/goodsrecords.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>
#include <QTimer>

#include <functional>

class CGroupedGridCtrl;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nomi::goods {

// What a page that owns a chooser takes from it.
class ISellRecordSink {
public:
    virtual ~ISellRecordSink() = default;
    virtual void AddSellRecord(const CSellRecord& record) = 0;
};

// The owner kinds of the chooser.
enum class CommodityOwner { Sell = 0, Exchange = 1, Present = 2, RetailOnline = 3 };

} // namespace nomi::goods

class CJXCCommodityDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 239, IDC_GRID_FRAME = 1260, IDC_NAME = 1255, IDC_QUANTITY = 1267, IDC_ADD = 1268,
           IDC_QUANTITY_LABEL = 1486, IDC_NAME_LABEL = 1487 };
    static constexpr int kNone = 0xFFFF;

    CJXCCommodityDlg(nomi::goods::ISellRecordSink* owner, nomi::goods::CommodityOwner kind,
                     QWidget* parent = nullptr);
    ~CJXCCommodityDlg() override;

    // Fills the array from the store's goods; the failure of the read (none
    // when it ran, whether or not it found goods).
    [[nodiscard]] nomi::core::ReadFailure QueryStoreCommodity(const CCommodityFilter& filter);
    // Empties the array, so that the next showing queries afresh.
    void ClearCommodities() { m_commodities.clear(); }
    const QList<CCommodityInfo>& Commodities() const { return m_commodities; }

    nomi::goods::CommodityOwner OwnerKind() const { return m_kind; }
    CGroupedGridCtrl* Grid() const { return m_grid; }
    int SelectedIndex() const { return m_selected; }
    QString ChosenName() const { return m_chosenName; }

    void OnRowClick();
    void OnAdd();
    void OnAddAndClose();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    // True when a line went to the owner.
    bool addSelected();
    void setChosen(int index, const QString& name);

    nomi::goods::ISellRecordSink* m_owner;
    nomi::goods::CommodityOwner m_kind;
    QList<CCommodityInfo> m_commodities;
    int m_selected = kNone;
    QString m_chosenName;
    CGroupedGridCtrl* m_grid = nullptr;
    QLabel* m_name = nullptr;
    QLineEdit* m_quantity = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_addAndClose = nullptr;
};

class CJXCCommoditySelDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 301, IDC_GRID_FRAME = 1260, IDC_SYNC = 1042, IDC_HINT = 1486 };
    static constexpr int kNone = 0xFFFF;
    static constexpr int kSyncTimer = 1000;

    explicit CJXCCommoditySelDlg(QWidget* parent = nullptr);
    ~CJXCCommoditySelDlg() override;

    // The bar-code filter of the query (before DoModal), the code taken
    // (after).
    void SetCommodityCode(const QString& code) { m_commodityCode = code; }
    QString GetCommodityCode() const { return m_commodityCode; }
    QString GetCommodityName() const { return m_commodityName; }
    QString GetGroupName() const { return m_groupName; }
    QString GetRetailUnitName() const { return m_retailUnitName; }
    QString GetStoreUnitName() const { return m_storeUnitName; }
    int contractUnitPrice = 0; // cents per retail unit
    int remainQuantity = 0;
    int unitMultiple = 1;

    // The synchronisation with the center (1 success); the program's own
    // request unless replaced (tests).
    void SetSynchronizer(std::function<int()> synchronize) { m_synchronize = std::move(synchronize); }
    // The delay of the synchronisation on an empty table (200 ms).
    void SetSyncDelay(int ms) { m_syncDelay = ms; }

    CGroupedGridCtrl* Grid() const { return m_grid; }
    const QList<CCommodityInfo>& Commodities() const { return m_commodities; }

    // Fills the array from the goods; the failure of the read.
    nomi::core::ReadFailure QueryCommodity();
    void OnSynchronize();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id) override;

private:
    void fill();
    void onGridDoubleClick();

    QList<CCommodityInfo> m_commodities;
    QString m_commodityCode;
    QString m_commodityName;
    QString m_groupName;
    QString m_retailUnitName;
    QString m_storeUnitName;
    std::function<int()> m_synchronize;
    int m_syncDelay = 200;
    QTimer m_syncTimer;
    CGroupedGridCtrl* m_grid = nullptr;
    QPushButton* m_syncButton = nullptr;
};
