#pragma once
// COutputBar: the docking bar at the bottom of the main window. Five tabbed
// lists of the cashier's shift (operations, card swipes, check-outs, the
// consumption of one member, messages from the terminals), four of them kept
// in the cashier's list files so that they survive a restart during the
// duty. It takes WM_APP+5 (operation records, card rows, consumption
// requests) on its window handle; the rest of the program reaches it
// through the output bar interface (programoutputbar.h).
//
// GUI thread only.

#include "center/cashier/cashierneighbours.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "mainwnd/outputbar/outputrows.h"
#include "platform/winmsg/winmsg.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDockWidget>
#include <QTableView>

#include <functional>

class QTabWidget;
class QTimer;

namespace nomi::mainwnd {

class COutputBar;

// The rows of one list, row 0 on top.
class OutputListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    OutputListModel(QStringList headers, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void InsertTop(const QStringList& cells);
    void RemoveAt(int row);
    // Replaces every row (given top first).
    void SetRows(QList<QStringList> rows);
    // The cell in the language loaded.
    QString Cell(int row, int column) const;
    // The row as kept (its words as references to texts, outputrows.h).
    QStringList Row(int row) const { return m_rows.value(row); }

private:
    QStringList m_headers;
    QList<QStringList> m_rows;
};

// One list of the bar: full-row selection, grid lines, the double-click
// action of its kind and a flashing red frame.
class COutputListCtrl : public QTableView {
    Q_OBJECT
public:
    COutputListCtrl(OutputList kind, COutputBar* bar, QWidget* parent);

    OutputList Kind() const { return m_kind; }
    OutputListModel* Model() const { return m_model; }
    int RowCount() const { return m_model->rowCount(); }
    QString Cell(int row, int column) const { return m_model->Cell(row, column); }

    // Starts the flash: timer 200, every 200 ms.
    void Flash();
    // One tick of the flash (the timer's slot; tests call it directly).
    void OnFlashTimer();
    bool IsFlashing() const;
    bool IsFrameShown() const { return m_frameShown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OutputList m_kind;
    OutputListModel* m_model;
    QTimer* m_flashTimer;
    bool m_frameShown = false;
};

// What the bar takes from the rest of the program. program() gives the
// program's; tests replace members.
struct OutputBarServices {
    std::function<QString()> cashierName;
    // The current cashier's shift, none while no shift is open. Empty: the
    // list files are not marked with their shift and are always loaded.
    std::function<std::optional<ListShift>()> openShift;
    std::function<int()> localModeState;
    std::function<QDateTime()> now;
    std::function<QString(int classId)> userClassName;
    std::function<void(const QString& line)> log;
    // Double-click actions.
    std::function<void(const QString& netId)> openCredit;
    std::function<void(const QString& netId, int memberId)> showConsumeList;
    std::function<void(const QString& termId)> sendMessageTo;

    static OutputBarServices program();
};

class COutputBar : public QDockWidget, public nomi::platform::MessageTarget {
    Q_OBJECT
public:
    enum { IDD = 123, IDC_TABS = 1 };

    // Creates the five lists and loads them from the current cashier's list
    // files (the login has run before).
    explicit COutputBar(QWidget* parent, OutputBarServices services = OutputBarServices::program());
    ~COutputBar() override;

    // The bar of the program (null while there is none).
    static COutputBar* Instance();

    nomi::platform::HWND Hwnd() const { return MessageTarget::windowHandle(); }
    QTabWidget* Tabs() const { return m_tabs; }
    COutputListCtrl* List(OutputList list) const { return m_lists[int(list)]; }
    OutputBarServices& Services() { return m_services; }

    // WM_APP+5: low word 0 an operation, 1 a card row, 2 a consumption
    // request with the filter in the high word. Returns 0.
    nomi::platform::LRESULT OnOperationRecord(nomi::platform::WPARAM wParam, nomi::platform::LPARAM lParam);

    void AddOperationRow(COperationRecord& record);
    void AddCheckoutRow(const COperationRecord& record);
    void AddCardRow();
    // Asks the center for the member's consumption (the member id found by
    // the account first when the record has none) and lists it; with
    // refundRow the refund just made goes on top unless the answer holds
    // one. A failed request leaves the list empty.
    void AddConsumeRow(COperationRecord& record, bool refundRow, int filter);
    void AddClientMessage(const QString& sendTime, const QString& termId, const QString& body);
    // The lists from the current cashier's list files when they are those
    // of the shift open now; files of another shift (one that ended
    // without this desk's hand-over) are deleted and the lists stay empty.
    void LoadAllLists();
    void DeleteListFiles();

    // The double-click of a list on its selected row.
    void OnDblClick(OutputList list);

protected:
    nomi::platform::LRESULT windowProc(nomi::platform::UINT msg, nomi::platform::WPARAM wParam,
                                       nomi::platform::LPARAM lParam) override;

private:
    QDateTime now() const;
    void addRow(OutputList list, const QStringList& cells);
    // Appends the list's top row to the cashier's list file.
    void saveTopRow(OutputList list);
    // Names the open shift beside the cashier's list files when nothing
    // does yet.
    void markShift(const QString& cashierName);
    void activate(OutputList list);

    OutputBarServices m_services;
    QTabWidget* m_tabs = nullptr;
    COutputListCtrl* m_lists[kOutputListCount] = {};
    QString m_refusedName; // the cashier name last logged as unusable
};

} // namespace nomi::mainwnd
