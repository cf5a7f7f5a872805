#pragma once
// CShiftCashView: the logged-in cashier's recent shift hand-overs at the
// center, with their money figures and a totals line; the ticked rows are
// printed with the shift printer (ticket or report, by the settings).

#include "mainwnd/queryviews/queryformview.h"
#include "mainwnd/queryviews/queryrules.h"

class QCheckBox;
class QPushButton;

class CShiftCashView : public CQueryFormView {
    Q_OBJECT
public:
    enum { IDD = 232, IDC_LIST = 1211, IDC_QUERY = 1067, IDC_PRINT = 1200, IDC_SELECTALL = 1454, IDC_NOTE = 1397 };

    using ShiftPrinter = std::function<void(const nomi::mainwnd::query::ShiftListRecord&)>;

    explicit CShiftCashView(QWidget* parent = nullptr);

    // Prints one past shift (default: the ticket or the report, by the
    // settings Duty ShiftReportType and Nomi LanguageType).
    void SetShiftPrinter(ShiftPrinter printer) { m_print = std::move(printer); }

    void OnQuery();
    void OnSelectAll();
    void OnPrintShiftReport();

    QCheckBox* SelectAllBox() const { return m_chkAll; }
    const QList<nomi::mainwnd::query::ShiftListRecord>& Records() const { return m_records; }

protected:
    void OnInitialUpdate() override;
    QRect ListRect(int cx, int cy) const override;

private:
    QPushButton* m_btnQuery = nullptr;
    QPushButton* m_btnPrint = nullptr;
    QCheckBox* m_chkAll = nullptr;
    QList<nomi::mainwnd::query::ShiftListRecord> m_records;
    ShiftPrinter m_print;
    // Why the local cash of the listed shifts is not known (empty: known).
    QString m_localUnread;
};
