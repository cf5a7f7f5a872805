/*
 * Shows a table whose cells may hold live widgets and reports what happens in them to the owner
 * with row and column. The texts live in the model, while m_columns and m_rows hold alignment,
 * widgets and sizes under the same indexes, so both sides must agree in shape. The list's own
 * methods change these tables first and the model second; followModel relies on that order. A
 * column with controls has either one per cell or a single shared one, which OnCellClick moves
 * between rows. RepositionControls lays the widgets over their cells, and the delegate has
 * DrawSubItem paint the rest.
 */
#include "ui/controls/pyxlistctrl.h"

#include "ui/base/controlid.h"
#include "ui/controls/pyxlistmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVariant>

#include <stdexcept>

using namespace nomi::ui;

namespace {

// Marks a control whose signals are connected, so that handing the same control in again doesn't
// make it report twice.
constexpr char kWiredProperty[] = "nomiCellWired";
// A COLORREF holds blue in the high byte: this is red 39, green 80, blue F4 in hex.
constexpr COLORREF kSelectedFill = 0xF48039;
constexpr COLORREF kFocusFill = 0xC8C8C8;

int alignmentFromFormat(int format) {
    // Only the justify bits count; other format bits are masked off, and a value that is neither
    // right nor centre means left.
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return CPyxListModel::AlignRight;
    case LVCFMT_CENTER: return CPyxListModel::AlignCenter;
    default: return CPyxListModel::AlignLeft;
    }
}

// Hands every cell's painting to the list.
class PyxCellDelegate : public QStyledItemDelegate {
public:
    explicit PyxCellDelegate(CPyxListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        UINT state = 0;
        if (option.state & QStyle::State_Selected)
            state |= ODS_SELECTED;
        // Only the row is compared, so the focus fill covers the whole current row. It goes away
        // while a control in a cell has the keyboard, because the list itself is then without
        // focus.
        if (m_list->hasFocus() && m_list->currentIndex().row() == index.row())
            state |= ODS_FOCUS;
        // DrawCell changes the font and the pen; restoring them keeps one cell's settings out of
        // the next.
        painter->save();
        m_list->DrawSubItem(painter, index.row(), index.column(), option.rect, state);
        painter->restore();
    }

private:
    CPyxListCtrl* m_list;
};

} // namespace

CPyxListCtrl::CPyxListCtrl(QWidget* parent) : QTableView(parent), m_model(new CPyxListModel(this)) {
    setModel(m_model);
    setItemDelegate(new PyxCellDelegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // The header's minimum section size would otherwise hold back small row heights.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(m_rowHeight);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);

    // After a column was resized the controls follow a moment later.
    m_resizeTimer.setSingleShot(true);
    m_resizeTimer.setInterval(20);
    connect(&m_resizeTimer, &QTimer::timeout, this, [this] {
        viewport()->update();
        RepositionControls();
    });
    // Each resize signal restarts the timer, so dragging a column edge moves the controls once, 20
    // ms after the last change, not at every step.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { m_resizeTimer.start(); });
    followModel();
}

// Rows and columns added to or removed from the model directly (a bulk
// load with AppendRows) get plain cells, so the list's tables always match
// the model. Changes made through the list find the tables already done.
void CPyxListCtrl::followModel() {
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Equal counts mean the list made the change itself. With 5 rows, InsertItem makes m_rows
        // 6 before the model signals 6, and this returns; three rows appended to the model
        // directly give 5 against 8, and the records are added here.
        if (GetItemCount() >= m_model->rowCount())
            return;
        std::vector<Cell> plain;
        // Plain cells in a column with a control per cell hold no control; one comes only with
        // SetItemText. In a shared column they refer to the shared control.
        for (const Column& column : m_columns)
            plain.push_back(defaultCellFor(column));
        m_rows.insert(m_rows.begin() + first, static_cast<std::size_t>(last - first + 1), plain);
        for (Column& column : m_columns)
            if (column.shared && column.currentRow >= first)
                column.currentRow += last - first + 1;
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (GetItemCount() <= m_model->rowCount())
            return;
        // Going from the last row down keeps the indexes of the rows still to be removed valid.
        for (int row = last; row >= first; --row)
            removeRowRecord(row);
        RepositionControls();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Only a reset that left the model empty is followed. DeleteAllItems has emptied m_rows by
        // then, so its own change ends here too.
        if (m_model->rowCount() != 0 || m_rows.empty())
            return;
        while (!m_rows.empty())
            removeRowRecord(GetItemCount() - 1);
        RepositionControls();
    });
    connect(m_model, &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (GetColumnCount() >= m_model->columnCount())
            return;
        const int count = last - first + 1;
        // A column added through the model has no controls. Each row gets its cells at the same
        // place, since m_rows[row][c] is always read together with m_columns[c].
        m_columns.insert(m_columns.begin() + first, static_cast<std::size_t>(count), Column());
        for (auto& row : m_rows)
            row.insert(row.begin() + first, static_cast<std::size_t>(count), Cell());
    });
    connect(m_model, &QAbstractItemModel::columnsRemoved, this, [this](const QModelIndex&, int first, int last) {
        if (GetColumnCount() <= m_model->columnCount())
            return;
        for (int column = last; column >= first; --column)
            removeColumnRecord(column);
        RepositionControls();
    });
}

// Drops the list's record of a row and leaves the model alone. Controls of single cells go with
// the row, but a shared control belongs to its column and is only detached from it. Hiding or
// moving it is left to RepositionControls, which the callers run afterwards.
void CPyxListCtrl::removeRowRecord(int row) {
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        Column& column = m_columns[c];
        if (column.shared) {
            if (column.currentRow == row) {
                column.currentRow = -1;
                column.sharedShown = false;
            } else if (column.currentRow > row) {
                // The shared control stays with its row: over row 7, it is at row 6 once row 5 is
                // gone.
                --column.currentRow;
            }
        } else {
            discardControl(m_rows[row][c].control);
        }
    }
    m_rows.erase(m_rows.begin() + row);
}

// Takes the column out of each row and then out of m_columns. The reference to the column record
// is good only until that last erase, so everything that needs it comes before.
void CPyxListCtrl::removeColumnRecord(int column) {
    Column& record = m_columns[column];
    for (auto& row : m_rows) {
        if (!record.shared)
            discardControl(row[column].control);
        row.erase(row.begin() + column);
    }
    if (record.shared && record.sharedControl) {
        // A control the list made goes now; a supplied one stays a hidden
        // child of the list until the list goes.
        if (record.sharedKind != KindNone)
            discardControl(record.sharedControl);
        else
            record.sharedControl->hide();
    }
    m_columns.erase(m_columns.begin() + column);
}

CPyxListCtrl::~CPyxListCtrl() = default;

void CPyxListCtrl::SetRowHeight(int pixels) {
    m_rowHeight = pixels;
    verticalHeader()->setDefaultSectionSize(pixels);
    RepositionControls();
}

// Counts up and never hands out a number again, so the id of a discarded control doesn't come back
// on a new one.
int CPyxListCtrl::NextControlId() { return ++m_nextId; }

int CPyxListCtrl::InsertColumn(int column, const QString& heading, int format, int width) {
    PYXLISTCOLUMN descriptor;
    descriptor.nCol = column;
    descriptor.strHeading = heading;
    descriptor.nFormat = format;
    descriptor.nWidth = width;
    return InsertColumnEx(descriptor);
}

// Sets up the column's record, gives the existing rows a cell for it and then inserts it in the
// model. In a column with a control per cell the existing rows start without one.
int CPyxListCtrl::InsertColumnEx(const PYXLISTCOLUMN& descriptor) {
    Column column;
    column.alignment = alignmentFromFormat(descriptor.nFormat);
    if (descriptor.bHasControls) {
        column.hasControls = true;
        column.shared = descriptor.bShared;
        column.fit = descriptor.bFit;
        // pSize points to width and height, in that order, and is read only when the controls
        // don't fill their cells.
        if (!column.fit && descriptor.pSize != nullptr) {
            column.defaultWidth = descriptor.pSize[0];
            column.defaultHeight = descriptor.pSize[1];
        }
        if (column.shared) {
            column.sharedKind = descriptor.nSharedKind;
            // A kind given in the descriptor wins: the list then makes the control itself, and
            // pSharedControl is not looked at.
            QWidget* control = descriptor.nSharedKind != KindNone ? CreateCellControl(descriptor.nSharedKind)
                                                                  : descriptor.pSharedControl;
            if (control != nullptr) {
                adoptControl(control);
                // A shared control first appears when a cell of its column is clicked.
                control->hide();
            }
            column.sharedControl = control;
        }
    }
    // A position out of range goes to the nearer end: 99 in a list of three columns appends at 3,
    // and -1 inserts at 0.
    const int index = std::clamp(descriptor.nCol, 0, GetColumnCount());
    m_columns.insert(m_columns.begin() + index, column);
    const Cell cell = defaultCellFor(column);
    for (auto& row : m_rows)
        row.insert(row.begin() + index, cell);
    const int inserted = m_model->InsertColumn(index, descriptor.strHeading, column.alignment);
    // A negative width leaves the header's default width.
    if (descriptor.nWidth >= 0)
        horizontalHeader()->resizeSection(inserted, descriptor.nWidth);
    return inserted;
}

// Only a shared column gives its cells something to start with. The size stays unset for a control
// that fills its cell, as placeRect ignores it there.
CPyxListCtrl::Cell CPyxListCtrl::defaultCellFor(const Column& column) const {
    Cell cell;
    if (column.shared) {
        cell.control = column.sharedControl;
        cell.kind = column.sharedKind;
        if (!column.fit) {
            cell.width = column.defaultWidth;
            cell.height = column.defaultHeight;
        }
    }
    return cell;
}

int CPyxListCtrl::DeleteColumn(int column) {
    if (column < 0 || column >= GetColumnCount())
        return 0;
    // The record goes before the model's column, so that followModel finds the counts equal and
    // doesn't remove a second one.
    removeColumnRecord(column);
    m_model->RemoveColumn(column);
    RepositionControls();
    return 1;
}

// Adds a row, with a control in column 0 when that column has one per cell; other such columns get
// theirs from SetItemText. The size, when given, is width and height. Returns the index from the
// model.
int CPyxListCtrl::InsertItem(int row, const QString& text, int kind, QWidget* control, const int* size) {
    std::vector<Cell> cells(m_columns.size());
    bool controlUsed = false;
    if (!m_columns.empty() && m_columns[0].hasControls && !m_columns[0].shared) {
        controlUsed = fillCell(cells[0], m_columns[0], kind, control, size);
        // A control the list made shows the text; a supplied one keeps its own.
        if (kind != KindNone && cells[0].control)
            SetWindowText(cells[0].control, text);
    }
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c].shared)
            cells[c] = defaultCellFor(m_columns[c]);
    // A control given to the list belongs to it even when no cell takes it.
    if (control != nullptr && !controlUsed)
        discardControl(control);

    // The row is clamped like a column position, so a large number appends.
    const int index = std::clamp(row, 0, GetItemCount());
    m_rows.insert(m_rows.begin() + index, std::move(cells));
    // Shared controls stay with their rows.
    for (Column& column : m_columns)
        if (column.shared && column.currentRow >= index)
            ++column.currentRow;
    // The model comes last: its signal then finds m_rows already grown.
    return m_model->InsertRow(index, text);
}

// Puts a control in the cell: a new one when a kind is given, else the one supplied. The result
// says whether the supplied control was taken; when it wasn't, the caller has to discard it.
bool CPyxListCtrl::fillCell(Cell& cell, const Column& column, int kind, QWidget* control, const int* size) {
    bool controlUsed = false;
    cell.kind = kind;
    if (kind != KindNone) {
        cell.control = CreateCellControl(kind);
    } else {
        cell.control = control;
        controlUsed = control != nullptr;
    }
    if (cell.control)
        adoptControl(cell.control);
    // A size given for this cell goes before the column's default; a control that fills its cell
    // needs neither.
    if (!column.fit) {
        cell.width = size != nullptr ? size[0] : column.defaultWidth;
        cell.height = size != nullptr ? size[1] : column.defaultHeight;
    }
    return controlUsed;
}

int CPyxListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= GetItemCount())
        return 0;
    removeRowRecord(row);
    m_model->RemoveRow(row);
    RepositionControls();
    return 1;
}

void CPyxListCtrl::DeleteAllItems() {
    while (!m_rows.empty())
        removeRowRecord(GetItemCount() - 1);
    m_model->RemoveAllRows();
    RepositionControls();
}

// Stores the text in the model in every valid cell, and also renews the control where the column
// has one per cell. It takes over the supplied control whatever the outcome: an invalid cell or a
// column that can't use it means the control is discarded.
int CPyxListCtrl::SetItemText(int row, int column, const QString& text, int kind, QWidget* control,
                              const int* size) {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount()) {
        if (control != nullptr)
            discardControl(control);
        return 0;
    }
    const Column& record = m_columns[column];
    bool controlUsed = false;
    if (record.hasControls) {
        Cell& cell = m_rows[row][column];
        if (record.shared) {
            // A shared column takes no control for a single cell, so the cell goes back to the
            // column's control and default size.
            cell = defaultCellFor(record);
        } else {
            // The supplied control may be the one the cell holds already.
            if (cell.control && cell.control != control)
                discardControl(cell.control);
            // If the control held already is supplied along with a kind, the check above spares
            // it, a new one replaces it here, and the old one is discarded below as unused.
            // Without a kind it simply stays.
            controlUsed = fillCell(cell, record, kind, control, size);
            // Here a supplied control gets the text as well, unlike in InsertItem, where it keeps
            // its own.
            if (cell.control)
                SetWindowText(cell.control, text);
        }
    }
    if (control != nullptr && !controlUsed)
        discardControl(control);
    return m_model->SetText(row, column, text) ? 1 : 0;
}

QString CPyxListCtrl::GetItemText(int row, int column) const { return m_model->Text(row, column); }

int CPyxListCtrl::GetItemCount() const { return static_cast<int>(m_rows.size()); }

int CPyxListCtrl::GetColumnCount() const { return static_cast<int>(m_columns.size()); }

void CPyxListCtrl::checkCell(int row, int column) const {
    // The row is tested before the column, since the row's own size is read only when the row
    // exists.
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= static_cast<int>(m_rows[row].size()))
        throw std::out_of_range("invalid vector<T> subscript");
}

QWidget* CPyxListCtrl::GetCellControl(int row, int column) const {
    checkCell(row, column);
    return m_rows[row][column].control;
}

int CPyxListCtrl::GetCellKind(int row, int column) const {
    checkCell(row, column);
    return m_rows[row][column].kind;
}

void CPyxListCtrl::SetCellTextColor(int row, int column, COLORREF color) { m_model->SetTextColor(row, column, color); }

// Makes a control as a child of the viewport, so that it scrolls and clips with the cells. An
// unknown kind gives null, and the callers then leave the cell or column without a control.
QWidget* CPyxListCtrl::CreateCellControl(int kind) {
    QWidget* control = nullptr;
    switch (kind) {
    case KindButton: {
        auto* button = new QPushButton;
        button->setFlat(true);
        control = button;
        break;
    }
    case KindEdit: {
        auto* edit = new QLineEdit;
        edit->setFocusPolicy(Qt::StrongFocus);
        control = edit;
        break;
    }
    case KindCombo: control = new QComboBox; break;
    case KindCheck: control = new QCheckBox; break;
    case KindRadio: control = new QRadioButton; break;
    case KindStatic: control = new QLabel; break;
    default: return nullptr;
    }
    // ForwardCommand passes this id to the owner with each command.
    setControlId(control, NextControlId());
    control->setParent(viewport());
    // The empty rectangle keeps the new control from showing in the corner before
    // RepositionControls gives it a place.
    control->setGeometry(QRect());
    control->show();
    return control;
}

void CPyxListCtrl::adoptControl(QWidget* control) {
    if (control->parentWidget() != viewport()) {
        // setParent hides a widget, so one that was not hidden before has to be shown again.
        const bool hidden = control->isHidden();
        control->setParent(viewport());
        if (!hidden)
            control->show();
    }
    wireControl(control);
}

// Gets rid of a control in steps: it vanishes at once, its signals no longer reach the list, and
// the object dies later. The delay matters when an owner deletes a row in answer to a click on a
// button in it, because that button is still in the middle of its own signal. Null is accepted, so
// callers needn't check for empty cells.
void CPyxListCtrl::discardControl(QWidget* control) {
    if (control == nullptr)
        return;
    control->hide();
    control->disconnect(this);
    control->deleteLater();
}

// The list's own kinds of controls report to the owner through the list.
void CPyxListCtrl::wireControl(QWidget* control) {
    if (control->property(kWiredProperty).toBool())
        return;
    control->setProperty(kWiredProperty, true);
    // Check boxes and radio buttons are abstract buttons too and report here. The edit and combo
    // signals below come from the user's input alone, so texts set by the list don't come back as
    // commands. A label matches none of them and stays silent.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        connect(button, &QAbstractButton::clicked, this, [this, button] { ForwardCommand(button, BN_CLICKED); });
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { ForwardCommand(edit, EN_CHANGE); });
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        connect(combo, &QComboBox::activated, this, [this, combo] { ForwardCommand(combo, CBN_SELCHANGE); });
}

QString CPyxListCtrl::GetControlText(QWidget* control, int, int) { return GetWindowText(control); }

void CPyxListCtrl::SetControlText(QWidget* control, const QString& text, int, int) { SetWindowText(control, text); }

QRect CPyxListCtrl::CellRect(int row, int column) const { return visualRect(m_model->index(row, column)); }

QWidget* CPyxListCtrl::ControlParent() const { return viewport(); }

// Works out where a control goes in its cell. In a cell 100 wide, a control 60 wide starts 2
// pixels in when left-aligned, 20 when centred and 38 when right-aligned. One of 96 or more takes
// the full width, as the 2-pixel margins no longer fit. A control 14 high in a row of 20 starts 3
// pixels down.
QRect CPyxListCtrl::placeRect(const Column& column, const QRect& cell, int width, int height) const {
    if (column.fit)
        return cell;
    QRect rect;
    if (width + 4 < cell.width()) {
        int left = cell.left() + 2;
        if (column.alignment == CPyxListModel::AlignCenter)
            left = cell.left() + (cell.width() - width) / 2;
        else if (column.alignment == CPyxListModel::AlignRight)
            left = cell.left() + cell.width() - 2 - width;
        // setLeft moves only the left edge and so alters the width; the width has to be set after
        // it.
        rect.setLeft(left);
        rect.setWidth(width);
    } else {
        rect.setLeft(cell.left());
        rect.setWidth(cell.width());
    }
    if (height < cell.height()) {
        rect.setTop(cell.top() + (cell.height() - height) / 2);
        rect.setHeight(height);
    } else {
        rect.setTop(cell.top());
        rect.setHeight(cell.height());
    }
    return rect;
}

// The controls live in the viewport, whose top is the bottom of the header:
// a control whose cell starts above it is hidden.
void CPyxListCtrl::RepositionControls() {
    for (int c = 0; c < GetColumnCount(); ++c) {
        const Column& column = m_columns[c];
        if (!column.hasControls)
            continue;
        if (!column.shared) {
            for (int r = 0; r < GetItemCount(); ++r) {
                const Cell& cell = m_rows[r][c];
                if (!cell.control)
                    continue;
                const QRect rect = placeRect(column, CellRect(r, c), cell.width, cell.height);
                cell.control->setGeometry(rect);
                // A row scrolled up by a few pixels has a negative top, and its control is hidden
                // rather than cut off.
                cell.control->setVisible(rect.top() >= 0);
            }
            continue;
        }
        QWidget* control = column.sharedControl;
        if (control == nullptr)
            continue;
        // Both the row and the shown mark are needed: removeRowRecord only resets them, and the
        // control actually disappears here.
        if (column.currentRow < 0 || column.currentRow >= GetItemCount() || !column.sharedShown) {
            control->hide();
        } else {
            const Cell& cell = m_rows[column.currentRow][c];
            const QRect rect = placeRect(column, CellRect(column.currentRow, c), cell.width, cell.height);
            control->setGeometry(rect);
            control->setVisible(rect.top() >= 0);
        }
        control->update();
    }
}

// Moves the shared controls after a click. With one over row 2 of column 1, a click on row 4 of
// that column stores its text in row 2, loads the text of row 4 and moves it there. A click in
// another column, or below the rows (row -1), stores the text and hides the control.
void CPyxListCtrl::OnCellClick(int row, int column) {
    const bool validCell = row >= 0 && row < GetItemCount() && column >= 0 && column < GetColumnCount();
    bool hidAny = false;
    for (int c = 0; c < GetColumnCount(); ++c) {
        Column& record = m_columns[c];
        // The clicked column is left to the second half, unless no row was hit; then its control
        // is closed with the others.
        if (!record.shared || (row >= 0 && c == column))
            continue;
        if (record.sharedShown && record.currentRow >= 0 && record.sharedControl) {
            // The text is stored while currentRow still names the row it belongs to; the reset
            // follows.
            m_model->SetText(record.currentRow, c, GetControlText(record.sharedControl, record.currentRow, c));
            record.sharedControl->hide();
            record.sharedShown = false;
            hidAny = true;
        }
        record.currentRow = -1;
    }
    if (validCell) {
        Column& record = m_columns[column];
        if (record.shared && record.sharedControl) {
            // The row left behind gets its text before currentRow changes and before the control
            // is loaded with the new row's text.
            if (record.sharedShown && record.currentRow >= 0 && record.currentRow != row)
                m_model->SetText(record.currentRow, column,
                                 GetControlText(record.sharedControl, record.currentRow, column));
            record.sharedShown = true;
            record.currentRow = row;
            SetControlText(record.sharedControl, m_model->Text(row, column), row, column);
            RepositionControls();
            return;
        }
    }
    if (hidAny)
        RepositionControls();
}

// Searches for the cell of a control. A shared control that is not shown is still found, but with
// row -1, so callers must expect a valid column without a row.
bool CPyxListCtrl::findCell(const QWidget* control, int* row, int* column) const {
    if (control == nullptr)
        return false;
    for (int c = 0; c < GetColumnCount(); ++c) {
        const Column& record = m_columns[c];
        if (!record.hasControls)
            continue;
        if (record.shared) {
            if (record.sharedControl == control) {
                // The shared control speaks for the row it is shown over.
                *row = record.sharedShown ? record.currentRow : -1;
                *column = c;
                return true;
            }
            continue;
        }
        for (int r = 0; r < GetItemCount(); ++r) {
            if (m_rows[r][c].control == control) {
                *row = r;
                *column = c;
                return true;
            }
        }
    }
    return false;
}

LRESULT CPyxListCtrl::notifyOwner(int row, int column, const void* detail) {
    NMCELLNOTIFY notify;
    notify.hdr.hwndFrom = this;
    notify.hdr.idFrom = hasControlId(this) ? static_cast<UINT>(controlId(this)) : 0;
    notify.hdr.code = NM_CELLNOTIFY;
    notify.nRow = row;
    notify.nCol = column;
    // Row -1 comes only with a shared control, so the kind is then taken from the column.
    notify.nKind = row >= 0 ? m_rows[row][column].kind : m_columns[column].sharedKind;
    // The detail points to data of the caller that lasts only for this call, so a receiver has to
    // read it during the signal and not keep the pointer.
    notify.pDetail = detail;
    LRESULT answer = 0;
    // The receiver answers by writing through the pointer; when nobody does, the answer is 0.
    emit CellNotify(notify, &answer);
    return answer;
}

bool CPyxListCtrl::ForwardCommand(QWidget* control, UINT code) {
    int row = -1, column = -1;
    // A control that is no longer in a cell or column sends nothing on.
    if (!findCell(control, &row, &column))
        return false;
    CELLCOMMAND command;
    command.hwndCtrl = control;
    command.nCtrlID = static_cast<UINT>(controlId(control));
    command.nCode = code;
    notifyOwner(row, column, &command);
    return true;
}

bool CPyxListCtrl::ForwardNotify(QWidget* control, const NMHDR& header, LRESULT* result) {
    int row = -1, column = -1;
    if (!findCell(control, &row, &column))
        return false;
    const LRESULT answer = notifyOwner(row, column, &header);
    // The result is written only when the control was found, and a caller that doesn't need it may
    // pass null.
    if (result != nullptr)
        *result = answer;
    return true;
}

QWidget* CPyxListCtrl::GetSharedControl(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_columns[column].sharedControl.data() : nullptr;
}

int CPyxListCtrl::GetSharedControlRow(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_columns[column].currentRow : -1;
}

bool CPyxListCtrl::IsSharedControlShown(int column) const {
    return column >= 0 && column < GetColumnCount() && m_columns[column].sharedShown;
}

void CPyxListCtrl::DrawSubItem(QPainter* painter, int row, int column, const QRect& cell, UINT state) {
    // The selection colour goes before the focus colour, and both go before the cell's own
    // background.
    COLORREF fill = m_model->BackgroundColor(row, column);
    if (state & ODS_SELECTED)
        fill = kSelectedFill;
    else if (state & ODS_FOCUS)
        fill = kFocusFill;
    const Column& record = m_columns[column];
    // Only a control of the cell's own replaces the drawing. In a shared column the text is drawn
    // in every row, and the control simply lies over one of them.
    const QWidget* control = record.hasControls && !record.shared ? m_rows[row][column].control.data() : nullptr;
    if (control != nullptr) {
        // The control shows itself; only the part of the cell beside it is filled.
        if (control->width() < cell.width())
            painter->fillRect(cell, colorFromColorRef(fill));
        return;
    }
    painter->fillRect(cell, colorFromColorRef(fill));
    DrawCell(painter, row, column, cell);
}

void CPyxListCtrl::DrawCell(QPainter* painter, int row, int column, const QRect& cell) {
    const QString text = m_model->Text(row, column);
    if (text.isEmpty())
        return;
    int flags = Qt::AlignLeft;
    if (m_columns[column].alignment == CPyxListModel::AlignCenter)
        flags = Qt::AlignHCenter;
    else if (m_columns[column].alignment == CPyxListModel::AlignRight)
        flags = Qt::AlignRight;
    painter->setFont(font());
    const int height = painter->fontMetrics().boundingRect(QRect(), Qt::AlignLeft | Qt::TextSingleLine, text).height();
    // 2 px in from the left; a right-aligned text (an amount) also ends
    // 2 px in from the right, clear of the column line.
    const int rightMargin = flags == Qt::AlignRight ? 2 : 0;
    // In a cell from 0 to 100, left-aligned text gets the range 2 to 100 and right-aligned text 2
    // to 98. The measured height puts the line in the middle of the row.
    QRect textRect(cell.left() + 2, cell.top() + (cell.height() - height) / 2, cell.width() - 2 - rightMargin, height);
    painter->setPen(colorFromColorRef(m_model->TextColor(row, column)));
    painter->drawText(textRect, flags | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CPyxListCtrl::scrollContentsBy(int dx, int dy) {
    // The cell rectangles follow the new scroll position only after the base class has scrolled,
    // so the controls are placed afterwards.
    QTableView::scrollContentsBy(dx, dy);
    RepositionControls();
}

void CPyxListCtrl::wheelEvent(QWheelEvent* event) {
    QTableView::wheelEvent(event);
    viewport()->update();
    RepositionControls();
}

// A left click anywhere in the rows area is a cell click: row -1 when it
// hit no row.
void CPyxListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes its selection handling first, so the cell click works on the settled
    // state.
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (index.isValid())
        OnCellClick(index.row(), index.column());
    else
        OnCellClick(-1, columnAt(pos.x()));
}
