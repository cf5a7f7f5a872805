#include "terminals/views/moneysortgrid.h"

#include "ui/controls/groupedgrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

namespace {

QColor toColor(nomi::ui::COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

// ---- model ----

int CGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const CGridRow& r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
    case Qt::ForegroundRole:
        return toColor(r.color);
    case Qt::DecorationRole:
        if (index.column() == 0 && r.icon >= 0 && size_t(r.icon) < m_icons.size())
            return m_icons[size_t(r.icon)];
        return {};
    default:
        return {};
    }
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headings.size())
        return m_headings[section];
    return {};
}

void CGridModel::SetHeadings(const QStringList& headings)
{
    beginResetModel();
    m_headings = headings;
    endResetModel();
}

int CGridModel::AddRow(const CGridRow& row)
{
    Flush();
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(row);
    m_byData.insert(row.data, at);
    noteUnsorted(at);
    endInsertRows();
    return at;
}

void CGridModel::AppendRows(std::vector<CGridRow> rows)
{
    if (rows.empty())
        return;
    Flush();
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at + int(rows.size()) - 1);
    for (CGridRow& r : rows) {
        m_byData.insert(r.data, int(m_rows.size()));
        noteUnsorted(int(m_rows.size()));
        m_rows.push_back(std::move(r));
    }
    endInsertRows();
}

void CGridModel::ReplaceRows(std::vector<CGridRow> rows)
{
    bool same = rows.size() == m_rows.size() && !rows.empty();
    std::vector<int> places;
    if (same) {
        places.reserve(rows.size());
        std::vector<bool> taken(m_rows.size(), false);
        for (const CGridRow& r : rows) {
            const auto it = m_byData.constFind(r.data);
            if (it == m_byData.constEnd() || taken[size_t(*it)]) {
                same = false;
                break;
            }
            taken[size_t(*it)] = true;
            places.push_back(*it);
        }
    }
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        m_dirty.clear();
        m_unsorted.clear();
        m_allUnsorted = true;
        rebuildIndex();
        endResetModel();
        return;
    }
    // In place: every row keeps its position and its data; one announcement
    // covers them all.
    for (size_t i = 0; i < rows.size(); ++i)
        m_rows[size_t(places[i])] = std::move(rows[i]);
    m_dirty.clear();
    m_dirty.reserve(m_rows.size());
    for (int i = 0; i + 1 < int(m_rows.size()); ++i)
        m_dirty.push_back(i);
    m_allUnsorted = true;
    m_unsorted.clear();
    markDirty(int(m_rows.size()) - 1);
}

void CGridModel::noteUnsorted(int row)
{
    if (m_allUnsorted)
        return;
    // More changed rows than rows: the next sort checks them all.
    if (m_unsorted.size() >= m_rows.size()) {
        m_unsorted.clear();
        m_allUnsorted = true;
        return;
    }
    m_unsorted.push_back(row);
}

void CGridModel::InvalidateOrder()
{
    m_allUnsorted = true;
}

void CGridModel::SetRow(int row, const CGridRow& values)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    CGridRow& r = m_rows[size_t(row)];
    if (r.data != values.data) {
        m_byData.remove(r.data);
        m_byData.insert(values.data, row);
    }
    r = values;
    noteUnsorted(row);
    markDirty(row);
}

void CGridModel::SetCell(int row, int column, const QString& text)
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0)
        return;
    CGridRow& r = m_rows[size_t(row)];
    while (r.cells.size() <= column)
        r.cells.append(QString());
    if (r.cells[column] == text)
        return;
    r.cells[column] = text;
    noteUnsorted(row);
    markDirty(row);
}

bool CGridModel::RemoveRow(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return false;
    Flush();
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    // The rows after it move up by one; the ones now meeting at the gap are
    // compared at the next sort.
    for (int& u : m_unsorted) {
        if (u > row)
            --u;
    }
    if (row < int(m_rows.size()))
        noteUnsorted(row);
    endRemoveRows();
    rebuildIndex();
    return true;
}

void CGridModel::RemoveAll()
{
    beginResetModel();
    m_rows.clear();
    m_byData.clear();
    m_dirty.clear();
    m_unsorted.clear();
    m_allUnsorted = true;
    endResetModel();
}

bool CGridModel::inOrder(const std::function<bool(const CGridRow&, const CGridRow&)>& less) const
{
    const int count = int(m_rows.size());
    // A stable sort moves nothing when no row is less than the one before.
    const auto pairInOrder = [&](int i) { return !less(m_rows[size_t(i) + 1], m_rows[size_t(i)]); };
    if (m_allUnsorted) {
        for (int i = 0; i + 1 < count; ++i) {
            if (!pairInOrder(i))
                return false;
        }
        return true;
    }
    for (int row : m_unsorted) {
        if (row < 0 || row >= count)
            continue;
        if (row > 0 && !pairInOrder(row - 1))
            return false;
        if (row + 1 < count && !pairInOrder(row))
            return false;
    }
    return true;
}

void CGridModel::SortRows(const std::function<bool(const CGridRow&, const CGridRow&)>& less)
{
    const bool ordered = inOrder(less);
    m_unsorted.clear();
    m_allUnsorted = false;
    if (ordered)
        return;
    Flush();
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<int> oldData;
    oldData.reserve(size_t(before.size()));
    for (const QModelIndex& i : before)
        oldData.push_back(m_rows[size_t(i.row())].data);
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    rebuildIndex();
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after << index(m_byData.value(oldData[size_t(k)]), before[k].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void CGridModel::Flush()
{
    m_flushQueued = false;
    if (m_dirty.empty())
        return;
    std::sort(m_dirty.begin(), m_dirty.end());
    m_dirty.erase(std::unique(m_dirty.begin(), m_dirty.end()), m_dirty.end());
    const int lastColumn = std::max(0, int(m_headings.size()) - 1);
    size_t i = 0;
    while (i < m_dirty.size()) {
        size_t j = i;
        while (j + 1 < m_dirty.size() && m_dirty[j + 1] == m_dirty[j] + 1)
            ++j;
        if (m_dirty[j] < int(m_rows.size()))
            emit dataChanged(index(m_dirty[i], 0), index(std::min(m_dirty[j], int(m_rows.size()) - 1), lastColumn));
        i = j + 1;
    }
    m_dirty.clear();
}

void CGridModel::markDirty(int row)
{
    m_dirty.push_back(row);
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, [this] {
            if (m_flushQueued)
                Flush();
        });
    }
}

void CGridModel::rebuildIndex()
{
    m_byData.clear();
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_byData.insert(m_rows[i].data, int(i));
}

// ---- grid ----

CMoneySortGridCtrl::CMoneySortGridCtrl(QWidget* parent) : QTableView(parent), m_model(new CGridModel(this))
{
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    horizontalHeader()->setVisible(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(20);
    setAlternatingRowColors(true);
    QPalette p = palette();
    p.setColor(QPalette::AlternateBase, QColor(238, 246, 255));
    setPalette(p);
    setWordWrap(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CMoneySortGridCtrl::onHeaderClicked);
}

int CMoneySortGridCtrl::CompareMoneyText(const QString& first, const QString& second)
{
    return nomi::ui::CompareMoneyText(first, second);
}

int CMoneySortGridCtrl::CompareItems(const QString& first, const QString& second) const
{
    return CompareMoneyText(first, second);
}

int CMoneySortGridCtrl::CompareRows(const CGridRow& a, const CGridRow& b, int column, int s) const
{
    if (s == 0)
        return 0;
    const QString ta = column < a.cells.size() ? a.cells[column] : QString();
    const QString tb = column < b.cells.size() ? b.cells[column] : QString();
    return s * CompareItems(ta, tb);
}

void CMoneySortGridCtrl::SetColumnWidth(int column, int width, const QString& sample)
{
    QHeaderView* header = horizontalHeader();
    const QString heading = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    // The header draws its text with the sort arrow and a margin on each
    // side; a cell, with a margin on each side.
    const int headingWidth = header->fontMetrics().horizontalAdvance(heading) + 24;
    const int sampleWidth = sample.isEmpty() ? 0 : fontMetrics().horizontalAdvance(sample) + 12;
    header->resizeSection(column, std::max({width, headingWidth, sampleWidth}));
}

void CMoneySortGridCtrl::SetSortColumn(int column, int state)
{
    m_sortColumn = column;
    m_sortState = state;
    m_model->InvalidateOrder();
    horizontalHeader()->setSortIndicatorShown(state != 0);
    if (state != 0)
        horizontalHeader()->setSortIndicator(column, state > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    AdjustLayout();
}

void CMoneySortGridCtrl::AdjustLayout()
{
    if (m_sortColumn >= 0 && m_sortState != 0 && m_model->Count() > 1) {
        const int column = m_sortColumn;
        const int s = m_sortState;
        m_model->SortRows([this, column, s](const CGridRow& a, const CGridRow& b) {
            return CompareRows(a, b, column, s) < 0;
        });
    }
    m_model->Flush();
}

int CMoneySortGridCtrl::CurrentRow() const
{
    const QModelIndex i = currentIndex();
    if (!i.isValid() || !selectionModel()->isRowSelected(i.row(), {}))
        return -1;
    return i.row();
}

QList<int> CMoneySortGridCtrl::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CMoneySortGridCtrl::SetCurrentRow(int row)
{
    if (row < 0 || row >= m_model->Count())
        return;
    const QModelIndex i = m_model->index(row, 0);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int CMoneySortGridCtrl::GetRowData(int row) const
{
    return (row >= 0 && row < m_model->Count()) ? m_model->Row(row).data : -1;
}

void CMoneySortGridCtrl::onHeaderClicked(int section)
{
    const int state = (section == m_sortColumn && m_sortState == 1) ? -1 : 1;
    SetSortColumn(section, state);
}

void CMoneySortGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit leftButtonUp();
}

void CMoneySortGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void CMoneySortGridCtrl::keyPressEvent(QKeyEvent* event)
{
    QTableView::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        OnEnterKey();
}

void CMoneySortGridCtrl::OnEnterKey()
{
    emit doubleClicked();
}
