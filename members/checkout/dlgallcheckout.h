#pragma once
// CDlgAllCheckOut (template 302): the emergency whole-house check-out.
// Before the check-out it lists the temporary users of earlier emergency
// check-outs (the CheckOutInfo table) with their refund state; the
// check-out ("全场停止计费", after a confirmation) checks every online
// member out locally (nomi::members::RunAllCheckOut), logs every terminal
// off and lists this check-out's temporary and local users. Each listed
// row not yet refunded has a "退款" button: a temporary user's refund is
// confirmed in CReturnDlg and marked in its CheckOutInfo row, a local user
// is billed and refunded locally. A hidden grid mirrors the list row for
// row; it is what the fast lane searches and what is printed.
//
// Open it through OpenAllCheckOut (allcheckoutentry.h), never directly:
// the entry asks the boss password first.
//
// UI thread only.

#include "members/checkout/allcheckout.h"
#include "ui/dialogs/cashierdialog.h"

#include <functional>

class CPyxListCtrl;
class QLabel;
class QLineEdit;
namespace nomi::core {
struct ReadFailure;
}
class QPrinter;
class QTableWidget;
struct NMCELLNOTIFY;

class CDlgAllCheckOut : public CCashierDialog {
    Q_OBJECT
public:
    enum { IDD = 302 };
    enum {
        IDC_NOTE = 1259,
        IDC_REPORT = 1073,
        IDC_FAILURE = 1074,
        IDC_GROUP = 1487,
        IDC_FASTLANE_LABEL = 1506,
        IDC_FASTLANE = 1425,
        IDC_SEARCH = 1067,
        IDC_PRINT = 1200,
        IDC_GRID_PLACE = 1436,
        IDC_LIST = 1532,
    };
    enum { kColumnCount = 7, kStateColumn = 5, kButtonColumn = 6 };

    explicit CDlgAllCheckOut(QWidget* parent = nullptr);
    ~CDlgAllCheckOut() override;

    // Where printing goes: the callback prepares the printer and returns
    // false to cancel (default: the Qt print dialog).
    void SetPrinterChoice(std::function<bool(QPrinter&)> choose) { m_choosePrinter = std::move(choose); }
    // The terminal-server side of the check-out (default: the program's).
    void SetTerminals(const nomi::members::AllCheckOutTerminals& terminals) { m_terminals = terminals; }

    // Prints the hidden grid's rows with its seven columns.
    void PrintGrid(QPrinter& printer) const;

    CPyxListCtrl* List() const { return m_List; }
    QTableWidget* Grid() const { return m_Grid; }
    const QList<nomi::members::CAllCheckOutRow>& Rows() const { return m_Rows; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    // Not while the check-out runs (the window handles its other events
    // between two members): it ends with the window open.
    void OnCancel() override;

    void OnBnClickedOk();
    void FastLaneSearch();
    void OnBnClickedPrint();
    void OnListCellCommand(const NMCELLNOTIFY& notify);
    // A line of its own under the warning says that a read failed (in the
    // desk's words); the warning stays.
    void showReadFailure(const nomi::core::ReadFailure& failure);
    // Shows `text` in that line (empty: no line); what stands below it
    // moves down, and the window grows, by the room the text takes.
    void setFailureLine(const QString& text);

private:
    void InitColumns();
    void widenForNote();
    void RefreshList();
    void AddRow(int index, const nomi::members::CAllCheckOutRow& row);
    void markRefunded(int listRow);
    QStringList cellTexts(const nomi::members::CAllCheckOutRow& row) const;

    QTableWidget* m_Grid = nullptr;
    CPyxListCtrl* m_List = nullptr;
    QLineEdit* m_FastLane = nullptr;
    QLabel* m_Failure = nullptr;
    int m_failureRoom = 0; // the height the failure line takes, with its gap
    QString m_strFastLane;
    QList<nomi::members::CAllCheckOutRow> m_Rows;
    QList<int> m_listRows; // list row k -> index into m_Rows
    QList<CActiveMember> m_OnlineMembers;
    bool m_bDone = false;
    bool m_running = false; // the check-out runs
    nomi::members::AllCheckOutTerminals m_terminals;
    std::function<bool(QPrinter&)> m_choosePrinter;
};
