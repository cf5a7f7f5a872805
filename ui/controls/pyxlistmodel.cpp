/*
 * Keeps a table of cell texts and colours in memory and hands it to Qt views, putting off the news
 * of changed cells so that many writes cost few signals. A write compares old and new value, and a
 * real change goes through markDirty, which records the row and, outside a batch, queues one
 * Flush. Flush turns the recorded rows into dataChanged ranges. The record holds plain row
 * indexes, so single-row, bulk and column changes flush it before they shift anything, while
 * clearing all rows drops it. m_rows, m_rowDirty and the column count must stay in step: one flag
 * per row and one cell per column in each row.
 */
#include "ui/controls/pyxlistmodel.h"

#include "ui/base/controlid.h"

#include <QMetaObject>

#include <algorithm>

using nomi::ui::COLORREF;

namespace {
// A column's alignment as the view's cells and header take it.
int qtAlignment(int alignment) {
    switch (alignment) {
    case CPyxListModel::AlignCenter: return int(Qt::AlignHCenter | Qt::AlignVCenter);
    case CPyxListModel::AlignRight: return int(Qt::AlignRight | Qt::AlignVCenter);
    default: return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
}
} // namespace

CPyxListModel::CPyxListModel(QObject* parent) : QAbstractTableModel(parent) {}

CPyxListModel::~CPyxListModel() = default;

int CPyxListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children, hence 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CPyxListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CPyxListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !validCell(index.row(), index.column()))
        return {};
    const Cell& cell = m_rows[index.row()][index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return cell.text;
    case Qt::ForegroundRole:
        return nomi::ui::colorFromColorRef(cell.textColor);
    case Qt::BackgroundRole:
        return nomi::ui::colorFromColorRef(cell.background);
    case Qt::TextAlignmentRole:
        return qtAlignment(m_columns[index.column()].alignment);
    default:
        return {};
    }
}

QVariant CPyxListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and sections out of range get the base class's answer, which for the display
    // role is the section number counted from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[section].heading;
    if (role == Qt::TextAlignmentRole)
        return qtAlignment(m_columns[section].alignment);
    return {};
}

int CPyxListModel::InsertColumn(int column, const QString& heading, int alignment) {
    // Announces pending rows while the table still has its old shape; views must not get
    // dataChanged between the begin and end calls.
    Flush();
    column = std::clamp(column, 0, columnCount());
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(m_columns.begin() + column, Column{heading, alignment});
    // Existing rows get an empty cell at the same position, because validCell checks a column
    // against m_columns only and then indexes the row with it.
    for (auto& row : m_rows)
        row.insert(row.begin() + column, Cell{});
    endInsertColumns();
    return column;
}

bool CPyxListModel::RemoveColumn(int column) {
    if (column < 0 || column >= columnCount())
        return false;
    Flush();
    beginRemoveColumns(QModelIndex(), column, column);
    m_columns.erase(m_columns.begin() + column);
    for (auto& row : m_rows)
        row.erase(row.begin() + column);
    endRemoveColumns();
    return true;
}

int CPyxListModel::ColumnAlignment(int column) const {
    return column >= 0 && column < columnCount() ? m_columns[column].alignment : AlignLeft;
}

QString CPyxListModel::ColumnHeading(int column) const {
    return column >= 0 && column < columnCount() ? m_columns[column].heading : QString();
}

int CPyxListModel::InsertRow(int row, const QString& text) {
    Flush();
    row = std::clamp(row, 0, rowCount());
    beginInsertRows(QModelIndex(), row, row);
    std::vector<Cell> cells(m_columns.size());
    // With no columns the row is still added, but its text is dropped.
    if (!cells.empty())
        cells[0].text = text;
    m_rows.insert(m_rows.begin() + row, std::move(cells));
    m_rowDirty.insert(m_rowDirty.begin() + row, false);
    endInsertRows();
    return row;
}

void CPyxListModel::AppendRows(const std::vector<QStringList>& rows) {
    // An empty list would give a last index below the first, which beginInsertRows does not
    // accept.
    if (rows.empty())
        return;
    Flush();
    const int first = rowCount();
    // The range is inclusive: 3 rows appended to 5 are announced as 5 to 7.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    m_rows.reserve(m_rows.size() + rows.size());
    for (const QStringList& texts : rows) {
        std::vector<Cell> cells(m_columns.size());
        // Stops at the shorter of the two: surplus texts are ignored and cells without a text stay
        // empty.
        for (int c = 0; c < static_cast<int>(cells.size()) && c < texts.size(); ++c)
            cells[c].text = texts[c];
        m_rows.push_back(std::move(cells));
    }
    m_rowDirty.resize(m_rows.size(), false);
    endInsertRows();
}

bool CPyxListModel::RemoveRow(int row) {
    if (row < 0 || row >= rowCount())
        return false;
    Flush();
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    m_rowDirty.erase(m_rowDirty.begin() + row);
    endRemoveRows();
    return true;
}

void CPyxListModel::RemoveAllRows() {
    // No flush here: a reset makes views read everything again, so the pending row marks can
    // simply be dropped.
    beginResetModel();
    m_rows.clear();
    m_rowDirty.clear();
    m_dirtyRows.clear();
    endResetModel();
}

bool CPyxListModel::validCell(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

bool CPyxListModel::SetText(int row, int column, const QString& text) {
    if (!validCell(row, column))
        return false;
    Cell& cell = m_rows[row][column];
    if (cell.text != text) {
        cell.text = text;
        markDirty(row);
    }
    return true;
}

bool CPyxListModel::SetRowTexts(int row, const QStringList& texts) {
    if (row < 0 || row >= rowCount())
        return false;
    auto& cells = m_rows[row];
    bool changed = false;
    for (int c = 0; c < static_cast<int>(cells.size()) && c < texts.size(); ++c) {
        if (cells[c].text != texts[c]) {
            cells[c].text = texts[c];
            changed = true;
        }
    }
    if (changed)
        markDirty(row);
    return true;
}

bool CPyxListModel::SetTextColor(int row, int column, COLORREF color) {
    if (!validCell(row, column))
        return false;
    Cell& cell = m_rows[row][column];
    if (cell.textColor != color) {
        cell.textColor = color;
        markDirty(row);
    }
    return true;
}

QString CPyxListModel::Text(int row, int column) const {
    return validCell(row, column) ? m_rows[row][column].text : QString();
}

COLORREF CPyxListModel::TextColor(int row, int column) const {
    return validCell(row, column) ? m_rows[row][column].textColor : 0;
}

COLORREF CPyxListModel::BackgroundColor(int row, int column) const {
    return validCell(row, column) ? m_rows[row][column].background : 0xFFFFFF;
}

void CPyxListModel::BeginBatch() { ++m_batchDepth; }

void CPyxListModel::EndBatch() {
    // An EndBatch without a matching BeginBatch is ignored, so the depth cannot go below zero.
    if (m_batchDepth > 0 && --m_batchDepth == 0)
        Flush();
}

void CPyxListModel::markDirty(int row) {
    // The flag keeps a row from being listed twice without searching the list; ten writes to one
    // row leave one entry.
    if (!m_rowDirty[row]) {
        m_rowDirty[row] = true;
        m_dirtyRows.push_back(row);
    }
    if (m_batchDepth == 0)
        scheduleFlush();
}

void CPyxListModel::scheduleFlush() {
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    // The model is the context object, so Qt drops the queued call if the model is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_flushQueued = false;
            // If a batch is open by now, the rows wait for its EndBatch. If they were already
            // flushed, Flush finds nothing to do.
            if (m_batchDepth == 0)
                Flush();
        },
        Qt::QueuedConnection);
}

void CPyxListModel::Flush() {
    if (m_dirtyRows.empty())
        return;
    std::vector<int> rows;
    // The list is taken over and its flags cleared before any signal goes out, so a slot that
    // writes to the model marks rows afresh instead of altering the list being walked.
    rows.swap(m_dirtyRows);
    for (int row : rows)
        m_rowDirty[row] = false;
    // Without columns there is no cell index to announce; the marks are already cleared.
    if (m_columns.empty())
        return;
    std::sort(rows.begin(), rows.end());
    const int lastColumn = columnCount() - 1;
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t j = i;
        // Extends the run while the next row follows directly: marked rows 7, 3, 4 sort to 3, 4, 7
        // and give two signals, for 3 to 4 and for 7 alone.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        emit dataChanged(index(rows[i], 0), index(rows[j], lastColumn));
        i = j + 1;
    }
}
