#pragma once
// CJXCReturnDlg: the return page of the goods window. The cashier picks a
// sale of the last 24 hours in the sale-voucher chooser, ticks the lines
// to take back (all of them, in full, unless changed), and books the
// return at the center as a Retail of retail type 2 with the sale's
// voucher number, pay type and member. After success the return is
// written locally with negative quantities and amounts (which puts the
// goods back into the store) and the sale's member is queried afresh.
//
// CJXCVoucherNoDlg: the sale-voucher chooser, one group row per sale
// voucher with its lines under it; each line has a check box and, when
// more than one can still come back, a spin box for the quantity to take
// back. It offers only what can still come back: a line returned in full
// (by the returns the café database holds) is not listed, nor is a voucher
// with nothing left.

#include "center/commands/commands.h"
#include "core/db/goodsrecords.h"
#include "goods/linepage.h"
#include "ui/dialogs/cashierdialog.h"

#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace nomi::platform {
class Clock;
}

namespace nomi::goods {

// The quantity to take back as the quantity cell holds it: a whole number
// (blanks around it allowed), brought into 1 .. sold; nothing for a text
// that is not a number or when nothing was sold.
std::optional<int> ReturnQuantity(const QString& cell, int sold);

// The chooser's filter: sales (retail type 1) whose voucher time lies in
// the day up to `now`, both ends included.
CRetailQueryFilter RecentSalesFilter(const QDateTime& now);

// The returns (retail type 2) that can belong to those sales: from the
// start of that day on (a day past `now` allowed for the center's clock).
CRetailQueryFilter RecentReturnsFilter(const QDateTime& now);

// What can still come back of each sale line (in the order of `sales`):
// the quantity sold less what the returns of that sale (by their earlier
// voucher number) took back of its commodity, the lines of one commodity
// filled in their order; never below 0.
QList<int> ReturnableQuantities(const QList<CRetailInfo>& sales, const QList<CRetailInfo>& returns);

// The lines of a return that ask for more than can still come back of the
// sale: one text each, naming the goods, what came back already and what
// is left (text 9782); none when every line fits or the sale is unknown.
QStringList OverReturnedLines(const QString& voucherNo, const std::vector<CSellRecord>& lines,
                              const QList<CRetailInfo>& sales, const QList<CRetailInfo>& returns);

} // namespace nomi::goods

class CJXCVoucherNoDlg : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 242, IDC_GRID = 1260, IDC_CHOSEN = 1255, IDC_LABEL_CHOSEN = 1486 };
    enum Column { ColCheck = 0, ColName, ColCode, ColPrice, ColQuantity, ColAmount, ColumnCount };

    // clock: the time of "now" (null: the cashier's clock).
    explicit CJXCVoucherNoDlg(QWidget* parent = nullptr, const nomi::platform::Clock* clock = nullptr);
    ~CJXCVoucherNoDlg() override;

    CRetailVoucherInfo GetSelectedVoucher() const { return m_voucher; }
    void GetSelectedLines(std::vector<CSellRecord>& lines) const { lines = m_lines; }

    QTreeWidget* Grid() const { return m_grid; }
    const QList<CRetailInfo>& Rows() const { return m_rows; }
    QString ChosenVoucherNo() const { return m_chosenNo; }
    // What the chooser says when the sales could not be read (empty when
    // they were): an empty list would look like no sale to take back.
    QString ReadFailureText() const;
    // The group row of a voucher number; null when not listed.
    QTreeWidgetItem* VoucherRow(const QString& voucherNo) const;
    // The quantity cell of a line row as the cashier can edit it (null for
    // a line of one piece).
    QWidget* QuantityEditor(QTreeWidgetItem* line) const;

    // A click on the row (null: no current row), as the grid reports it.
    void OnSelect(QTreeWidgetItem* row);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void fill();
    std::optional<int> quantityOf(QTreeWidgetItem* line, int sold) const;

    const nomi::platform::Clock* m_clock = nullptr;
    QTreeWidget* m_grid = nullptr;
    QLabel* m_chosen = nullptr;
    QLabel* m_chosenCaption = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_ok = nullptr;
    QList<CRetailInfo> m_rows;
    QList<int> m_returnable; // what can still come back of each row
    QString m_chosenNo;
    QTreeWidgetItem* m_chosenRow = nullptr;
    CRetailVoucherInfo m_voucher;
    std::vector<CSellRecord> m_lines;
};

class CJXCReturnDlg : public CLinePage<CCashierDialog> {
    Q_OBJECT
public:
    enum {
        IDD = 241,
        IDC_CHOOSE_VOUCHER = 1279, IDC_VOUCHER = 1278, IDC_AMOUNT = IDC_DUE, IDC_LABEL_VOUCHER = 1511,
        IDC_LABEL_AMOUNT = 1512,
    };

    explicit CJXCReturnDlg(QWidget* parent = nullptr);
    ~CJXCReturnDlg() override;

    // The clock of the chooser's "now" (null: the cashier's clock).
    void SetClock(const nomi::platform::Clock* clock) { m_clock = clock; }

    const CRetailVoucherInfo& Voucher() const { return m_voucher; }

    void OnChooseVoucher();
    // The chooser's choice, taken over as after its OK.
    void TakeVoucher(const CRetailVoucherInfo& voucher, const std::vector<CSellRecord>& lines);
    void OnReturn();
    void OnCancelReturn();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void confirmLines() override { OnReturn(); }
    void cancelLines() override { OnCancelReturn(); }

    // The sale's lines with the sale's time; no lines, no voucher.
    void refreshList() override;
    QStringList cellsOf(const CSellRecord& line) const override;

private:
    void reset();
    bool writeLocalRecords(const CRetailMethod& cmd, nomi::center::CPendingRows::Outcome* outcome);
    // Why the center refused the return: for lines asking more than the
    // sale has left, what came back already and what is left; else the
    // center's reason.
    QString refusal(CRetailMethod& cmd) const;

    const nomi::platform::Clock* m_clock = nullptr;
    QLineEdit* m_voucherNo = nullptr;

    CRetailVoucherInfo m_voucher;
};
