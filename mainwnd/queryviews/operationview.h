#pragma once
// COperationView: the cashiers' operations of one kind (open account,
// credit, refund, credit reversal, prepaid card, upgrade) at the center in
// a period, by page, with the page's money totals and a count per user
// class.

#include "mainwnd/queryviews/queryformview.h"
#include "mainwnd/queryviews/queryrules.h"

class QComboBox;
class QPushButton;

class COperationView : public CQueryFormView {
    Q_OBJECT
public:
    enum {
        IDD = 230,
        IDC_LIST = 1211,
        IDC_OPERATION = 1212,
        IDC_USERCLASS = 1063,
        IDC_CASHIER = 1047,
        IDC_QUERY = 1067,
        IDC_PREV = 1042,
        IDC_NEXT = 1045,
    };

    explicit COperationView(QWidget* parent = nullptr);

    void OnQuery();
    void OnNextPage();
    void OnPrevPage();
    void OnOperationChange();

    QComboBox* OperationBox() const { return m_cbOperation; }
    QComboBox* UserClassBox() const { return m_cbUserClass; }
    QComboBox* CashierBox() const { return m_cbCashier; }
    QPushButton* PrevButton() const { return m_btnPrev; }
    QPushButton* NextButton() const { return m_btnNext; }
    int Page() const { return m_nPage; }

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;
    void OnSized() override;
    QDateTime TimerEnd(const QDateTime& now) const override { return now.addDays(1); }

private:
    void SetColumnsOfKind();
    void ResetResults();
    void RunQuery();
    // The page's records with the members' local identities.
    void ShowRecords(int item, const QList<QStringList>& records, int recordCount, bool more,
                     const QHash<int, nomi::mainwnd::query::MemberIdentity>& identities,
                     const nomi::core::ReadFailure& failure);

    QComboBox* m_cbOperation = nullptr;
    QComboBox* m_cbUserClass = nullptr;
    QComboBox* m_cbCashier = nullptr;
    QPushButton* m_btnQuery = nullptr;
    QPushButton* m_btnPrev = nullptr;
    QPushButton* m_btnNext = nullptr;
    nomi::mainwnd::query::OperationTotals m_totals;
    QList<CMemberClassInfo> m_classes;
    bool m_bClassListLoaded = false;
    int m_nPage = 1;
};
