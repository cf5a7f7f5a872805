#pragma once
// CJXCExchangeDlg: the point-exchange page of the goods window. The cashier
// queries a member by account, collects goods that carry points and books
// them against the member's points: one Retail request (retailType 3, from
// the account), then the local voucher and its lines (the stock falls with
// them) and, for prepaid top-up cards among the goods ("CZK..."), a credit
// of their amount from the café's card list.
//
// CJXCPresentDlg: the present page, the same page giving goods away free of
// charge (no points, no top-up, its own texts and right); after a present
// the member stays shown with the fresh balance.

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

class CJXCExchangeDlg : public CGoodsPage<CNDDialogBase>, public nomi::goods::ISellRecordSink {
    Q_OBJECT
public:
    enum {
        IDD = 102,
        IDC_MEMBER_POINTS = 1219, IDC_CLASS = 1223, IDC_TOTAL = 1218, IDC_CODE = 1261, IDC_CHOOSE = 1265,
        IDC_COMMODITY = 1255, IDC_GROUP = 1263, IDC_UNIT_POINTS = 1264, IDC_STOCK = 1285, IDC_QUANTITY = 1267,
        IDC_ADD = 1268, IDC_LIST = 1260, IDC_DELETE = 1269, IDC_CANCEL = 1270, IDC_PENDING = 1277,
        IDC_LABEL_ACCOUNT = 1486, IDC_LABEL_NAME = 1516, IDC_LABEL_CLASS = 1514, IDC_LABEL_POINTS = 1513,
        IDC_LABEL_TOTAL = 1515, IDC_LABEL_CODE = 1487, IDC_LABEL_COMMODITY = 1506, IDC_LABEL_GROUP = 1507,
        IDC_LABEL_UNIT_POINTS = 1508, IDC_LABEL_STOCK = 1512, IDC_LABEL_QUANTITY = 1509,
        IDC_LABEL_PENDING = 1511, IDC_FRAME = 1510,
    };
    static constexpr int kLookupTimer = 1001;
    // Prepaid cards of this class may be used for the automatic top-up.
    static constexpr int kTopUpCardClass = 99;

    explicit CJXCExchangeDlg(QWidget* parent = nullptr);
    ~CJXCExchangeDlg() override;

    void AddSellRecord(const CSellRecord& record) override;

    const std::vector<CSellRecord>& Lines() const { return m_lines; }
    CJXCCommodityDlg& Chooser() { return *m_chooser; }
    unsigned MemberId() const { return m_nMemberId; }
    bool IsLookupAllowed() const { return m_lookupAllowed; }
    // The pause of the lookup after Enter (1000 ms here, 500 ms on the
    // present page).
    void SetLookupPause(int ms) { m_lookupTimer.setInterval(ms); }
    int LookupPause() const { return m_lookupTimer.interval(); }
    // One tick of the pause timer, as the timer gives it.
    void OnLookupTimer() { m_lookupAllowed = true; }
    // The card list the top-up reads (empty: NomiConfig/cards.txt).
    void SetCardListPath(const QString& path) { m_cardListPath = path; }

    bool OnLookup();
    void OnAdd();
    void OnDeleteLine();
    void OnCancelExchange();
    void OnChooseCommodity();
    // The OK button: the exchange (the present on the present page).
    virtual void OnExchange();

    // What differs between the exchange and the present page.
    struct Kind {
        nomi::goods::CommodityOwner owner;
        bool points;            // lines carry points; pending points shown
        const char16_t* right;  // the right asked for
        int okText;             // 0: built-in
        QString okDefault, quantityLabel, cancelQuestion;
        int headingsText;
        QString headingsDefault;
        int pauseMs;
        int successText, failureText;
        QString successDefault, failureDefault;
    };

protected:
    CJXCExchangeDlg(const Kind& kind, nomi::ui::UINT templateId, QWidget* parent);

    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

    void OnBeforeQuery() override;
    void OnCardChecked(unsigned cardId, unsigned memberId) override;
    void OnBalanceReceived(CBalanceNewMethod& balance) override;

    // Sends the lines as a Retail request of retailType 3; true on status 0
    // (the request then holds the answer). False also when refused before
    // sending; the balloon then already says why.
    bool book(CRetailMethod& cmd, int payType, bool withCard);
    bool writeLocalRecords(const CRetailMethod& cmd);
    void refreshList();
    void resetPage();
    void showMember();
    void topUp();

    Kind m_kind;
    QLabel* m_name = nullptr;
    QLabel* m_class = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_points = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_commodity = nullptr;
    QLabel* m_group = nullptr;
    QLabel* m_unitPoints = nullptr;
    QLabel* m_stock = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_pending = nullptr;
    QLabel* m_pendingLabel = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    QTableWidget* m_list = nullptr;

    std::vector<CSellRecord> m_lines;
    bool m_lookupAllowed = true;
    QTimer m_lookupTimer;
    QString m_cardListPath;
    std::unique_ptr<CJXCCommodityDlg> m_chooser;

private:
    void build();
    nomi::goods::page::CommodityEntry entry() const;
};

class CJXCPresentDlg : public CJXCExchangeDlg {
    Q_OBJECT
public:
    enum { IDD = 271 };
    explicit CJXCPresentDlg(QWidget* parent = nullptr);

    void OnExchange() override;
};
