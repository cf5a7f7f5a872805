#pragma once
// CDlgBundleTimeList (template 209): lists the kept bundle-time offers of
// one member class and returns the one the cashier picks. The caller sets
// m_nClassId (and m_bOnlyAvailableNow when only offers available now may
// be listed), runs DoModal and, on OK, reads the chosen offer from the out
// members. OK (or a double click on a row) without a selected row does
// nothing and the dialog stays open.
//
// The offers come from the program's offer loader (CNetbarBundleTime) and
// "now" from the system clock; a test may give both.

#include "members/bundletime/bundletimeitem.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>

class CNetbarBundleTime;
class QTableWidget;

class CDlgBundleTimeList : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 209, IDC_LIST = 1134 };

    explicit CDlgBundleTimeList(QWidget* parent = nullptr);
    ~CDlgBundleTimeList() override;

    // "%.2f" of m_nPrice in yuan.
    QString GetPriceText() const;

    // ---- in ----
    bool m_bOnlyAvailableNow = false;
    int m_nClassId = 0;

    // ---- out, valid after OK ----
    QString m_strStart;                             // "hh:mm"
    QString m_strEnd;                               // "hh:mm"
    QString m_strDuration = QStringLiteral("00:00:00"); // time left, hours not wrapped
    int m_nBundleId = 0;
    int m_nBundleType = 0;
    bool m_bNotAvailableNow = false;
    int m_nPrice = 0; // cents

    // The offer loader to list from (null: the program's) and the clock.
    void SetOfferSource(const CNetbarBundleTime* source) { m_source = source; }
    void SetClock(const nomi::platform::Clock& clock) { m_clock = &clock; }

    QTableWidget* List() const { return m_list; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void fillRows();

    QTableWidget* m_list = nullptr;
    QList<CBundleTimeItem> m_offers; // the loader's list when the dialog opened
    const CNetbarBundleTime* m_source = nullptr;
    const nomi::platform::Clock* m_clock = &nomi::platform::Clock::system();
};
