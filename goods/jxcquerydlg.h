#pragma once
// CJXCQueryDlg: the retail query page of the goods window. It lists the
// goods vouchers of the café's local retail tables for a period (from the
// start of the duty to a moving "now"), narrowed by retail type, pay type,
// cashier and the end of the commodity code, one group row per voucher with
// its lines, and sums sales, returns and exchanged points. It reads only
// the local database, on a connection of its own off the GUI thread (a
// period may hold many vouchers): meanwhile the query button is a Stop and
// the summary says that it searches; a read that fails says so, never
// "0 records".

#include "core/db/backgroundread.h"
#include "core/db/goodsrecords.h"
#include "goods/goodslogic.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>
#include <QTimer>

class CGroupedGridCtrl;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nomi::platform {
class Clock;
}

class CJXCQueryDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum {
        IDD = 243,
        IDC_START = 1196, IDC_END = 1197, IDC_CASHIER = 1047, IDC_RETAILTYPE = 1281, IDC_PAYTYPE = 1275,
        IDC_CODE = 1261, IDC_SUMMARY = 1259, IDC_GRID_FRAME = 1260,
        IDC_LABEL_START = 1486, IDC_LABEL_END = 1487, IDC_LABEL_CASHIER = 1506, IDC_LABEL_PAYTYPE = 1507,
        IDC_LABEL_RETAILTYPE = 1508, IDC_LABEL_CODE = 1509,
    };
    static constexpr int kEndTimer = 1000;

    explicit CJXCQueryDlg(QWidget* parent = nullptr);
    ~CJXCQueryDlg() override;

    // The clock of "now" (the cashier's clock unless set).
    void SetClock(const nomi::platform::Clock* clock) { m_clock = clock; }

    // Starts the read (while one runs: stops it).
    void OnQuery();
    // Stops waiting for the read under way; its result is dropped.
    void StopQuery();
    bool IsReading() const { return m_read.IsRunning(); }
    // One tick of the end timer: the end becomes now plus 2 minutes.
    void OnEndTimer();

    // The filter the next query uses, as read from the controls.
    CRetailQueryFilter Filter() const;
    const QList<CRetailInfo>& Rows() const { return m_rows; }
    CGroupedGridCtrl* Grid() const { return m_grid; }
    QString Summary() const;
    QStringList PayTypes() const { return m_payTypes; }
    QStringList RetailTypes() const { return m_retailTypes; }

protected:
    bool OnInitDialog() override;
    void OnOK() override { OnQuery(); }
    void OnCancel() override {}
    bool PreTranslateMessage(QObject* target, QEvent* event) override;

private:
    QDateTime now() const;
    void initPeriod();
    void sizeColumns();
    void fillCashierList();
    void showRows(const QList<CRetailInfo>& rows, const nomi::core::ReadFailure& failure);
    void setSummary(const QString& text, bool failed);

    QDateTimeEdit* m_start = nullptr;
    QDateTimeEdit* m_end = nullptr;
    QComboBox* m_cashier = nullptr;
    QComboBox* m_retailType = nullptr;
    QComboBox* m_payType = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_summary = nullptr;
    QString m_summaryText;
    QStringList m_headings;
    CGroupedGridCtrl* m_grid = nullptr;
    QStringList m_payTypes;
    QStringList m_retailTypes;
    QList<CRetailInfo> m_rows;
    const nomi::platform::Clock* m_clock = nullptr;
    QTimer m_endTimer;
    QPushButton* m_query = nullptr;
    QString m_queryText;
    nomi::core::BackgroundRead m_read;
};
