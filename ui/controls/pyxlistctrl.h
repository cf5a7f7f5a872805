#pragma once
// CPyxListCtrl: a report list whose cells can carry real child controls
// (push button, edit, drop-down list, check box, radio button, static, or a
// widget the caller supplies). The list keeps every cell control over its
// cell while the list scrolls and its columns are resized. A column may
// instead own one shared control that appears over the row the cashier
// clicks and writes its text back into that cell when the cashier clicks
// elsewhere. What the cell controls report reaches the owner as one
// notification (CellNotify) naming row, column, kind and detail. The list
// draws its own cells: selection, focus and per-cell text colours.
//
// The texts live in a CPyxListModel that announces changes per run of
// changed rows, so a list of a thousand rows stays responsive. Rows may be
// loaded in bulk straight into the model (AppendRows): the list gives them
// plain cells.
//
// The list owns every cell control, created or supplied: a caller never
// deletes a control it gave to the list. Controls taken off a cell are
// hidden at once and deleted when control returns to the event loop, so a
// control may remove its own row from its own notification.

#include "platform/winmsg/winmsg.h"
#include "ui/base/wintypes.h"

#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <vector>

class CPyxListModel;
class QPainter;

namespace nomi::ui {

using nomi::platform::LRESULT;

// Header of a notification: the window that sends it, its control id and
// the notification code.
struct NMHDR {
    QWidget* hwndFrom = nullptr;
    UINT idFrom = 0;
    UINT code = 0;
};

// Column formats of a report list.
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

// Command notification codes sent by the cell controls.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT EN_CHANGE = 0x0300;

// Owner-draw item states.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_FOCUS = 0x0010;

} // namespace nomi::ui

// The command a cell control sent: the control, its id and the code.
struct CELLCOMMAND {
    QWidget* hwndCtrl = nullptr;
    nomi::ui::UINT nCtrlID = 0;
    nomi::ui::UINT nCode = 0;
};

// What the list tells its owner about a cell control. detail points to a
// CELLCOMMAND for a command, or to the control's own NMHDR for a
// notification; it is valid during the signal only.
struct NMCELLNOTIFY {
    nomi::ui::NMHDR hdr; // the list, its control id, code 1
    int nRow = -1;
    int nCol = -1;
    int nKind = 0;
    const void* pDetail = nullptr;
};

// Describes a column for InsertColumnEx.
struct PYXLISTCOLUMN {
    int nCol = 0;
    QString strHeading;
    int nFormat = nomi::ui::LVCFMT_LEFT;
    int nWidth = -1;
    bool bHasControls = false;
    bool bShared = false;   // one control for the whole column
    bool bFit = true;       // controls fill their cells
    const int* pSize = nullptr; // default control size {width, height}, may be null
    int nSharedKind = 0;    // kind of the shared control, 0 = the supplied one
    QWidget* pSharedControl = nullptr;
};

class CPyxListCtrl : public QTableView {
    Q_OBJECT
public:
    // Kinds of cell controls (CreateCellControl).
    enum Kind { KindNone = 0, KindButton = 1, KindEdit = 2, KindCombo = 3, KindCheck = 4, KindRadio = 5, KindStatic = 6 };
    // The code of the list's notification to its owner.
    static constexpr nomi::ui::UINT NM_CELLNOTIFY = 1;
    static constexpr int kDefaultRowHeight = 16;
    static constexpr int kFirstControlId = 10000;

    explicit CPyxListCtrl(QWidget* parent = nullptr);
    ~CPyxListCtrl() override;

    CPyxListModel* ListModel() const { return m_model; }

    void SetRowHeight(int pixels);
    int GetRowHeight() const { return m_rowHeight; }
    // Hands out the next control id (10001 first); for controls that callers
    // create themselves.
    int NextControlId();

    virtual int InsertColumn(int column, const QString& heading, int format = nomi::ui::LVCFMT_LEFT, int width = -1);
    virtual int InsertColumnEx(const PYXLISTCOLUMN& column);
    // TRUE (1) when the column existed and was removed.
    virtual int DeleteColumn(int column);
    // The kind, control and size apply to the row's cell in column 0.
    virtual int InsertItem(int row, const QString& text, int kind = KindNone, QWidget* control = nullptr,
                           const int* size = nullptr);
    virtual int DeleteItem(int row);
    void DeleteAllItems();
    virtual int SetItemText(int row, int column, const QString& text, int kind = KindNone,
                            QWidget* control = nullptr, const int* size = nullptr);
    QString GetItemText(int row, int column) const;
    int GetItemCount() const;
    int GetColumnCount() const;

    // The control of a cell (null when none); throws std::out_of_range for a
    // cell outside the list.
    QWidget* GetCellControl(int row, int column) const;
    int GetCellKind(int row, int column) const;
    void SetCellTextColor(int row, int column, nomi::ui::COLORREF color);

    // Places every cell control over its cell now; callers call it after
    // filling the list.
    void RepositionControls();

    virtual QString GetControlText(QWidget* control, int row, int column);
    virtual void SetControlText(QWidget* control, const QString& text, int row, int column);

    // A click on a cell (row -1 for the empty area below the rows).
    virtual void OnCellClick(int row, int column);

    // A cell control's command or notification, passed on to the owner as
    // CellNotify. The list's own controls are wired to ForwardCommand;
    // supplied controls of other types call these themselves. False when the
    // widget is no cell control of this list.
    bool ForwardCommand(QWidget* control, nomi::ui::UINT code);
    bool ForwardNotify(QWidget* control, const nomi::ui::NMHDR& header, nomi::ui::LRESULT* result = nullptr);

    // State of a shared column.
    QWidget* GetSharedControl(int column) const;
    int GetSharedControlRow(int column) const;
    bool IsSharedControlShown(int column) const;

    // The cell's rectangle in the coordinates of the cell controls' parent
    // (the list's viewport).
    QRect CellRect(int row, int column) const;
    // The parent of every cell control.
    QWidget* ControlParent() const;

    // Owner drawing of one cell (called by the list's item delegate).
    virtual void DrawSubItem(QPainter* painter, int row, int column, const QRect& cell, nomi::ui::UINT state);
    virtual void DrawCell(QPainter* painter, int row, int column, const QRect& cell);

signals:
    // A cell control reported something. A slot connected directly may set
    // *result (the answer to a forwarded notification; 0 by default).
    void CellNotify(const NMCELLNOTIFY& notify, nomi::ui::LRESULT* result);

protected:
    virtual QWidget* CreateCellControl(int kind);

    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Cell {
        QPointer<QWidget> control;
        int kind = KindNone;
        int width = 0;
        int height = 0;
    };
    struct Column {
        bool hasControls = false;
        bool shared = false;
        bool fit = true;
        int sharedKind = KindNone;
        QPointer<QWidget> sharedControl;
        bool sharedShown = false;
        int currentRow = -1;
        int defaultWidth = 0;
        int defaultHeight = 0;
        int alignment = 0;
    };

    void followModel();
    void removeRowRecord(int row);
    void removeColumnRecord(int column);
    Cell defaultCellFor(const Column& column) const;
    // Gives a cell of a column with its own controls its kind and control (a
    // new one of that kind, or the supplied one for kind 0) and, when the
    // column does not fit its controls to the cells, its size. True when the
    // supplied control was taken.
    bool fillCell(Cell& cell, const Column& column, int kind, QWidget* control, const int* size);
    void adoptControl(QWidget* control);
    void discardControl(QWidget* control);
    QRect placeRect(const Column& column, const QRect& cell, int width, int height) const;
    bool findCell(const QWidget* control, int* row, int* column) const;
    // Emits CellNotify for the cell with that detail; the owner's answer.
    nomi::ui::LRESULT notifyOwner(int row, int column, const void* detail);
    void wireControl(QWidget* control);
    void checkCell(int row, int column) const;

    CPyxListModel* m_model = nullptr;
    std::vector<Column> m_columns;
    std::vector<std::vector<Cell>> m_rows;
    int m_rowHeight = kDefaultRowHeight;
    int m_nextId = kFirstControlId;
    QTimer m_resizeTimer;
};
