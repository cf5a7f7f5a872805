#include "terminals/views/moneysortgrid.h"

#include "ui/controls/groupedgrid.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

namespace {

QColor toColor(nomi::ui::COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The columns whose text differs between two versions of a row (a bit per
// column, the last bit for the columns from 63 on); column 0 also when the
// icon beside its text came or went.
quint64 changedColumns(const CGridRow& before, const CGridRow& after)
{
    quint64 columns = 0;
    const qsizetype common = std::min(before.cells.size(), after.cells.size());
    const qsizetype count = std::max(before.cells.size(), after.cells.size());
    const QString* a = before.cells.constData();
    const QString* b = after.cells.constData();
    for (qsizetype c = 0; c < common; ++c) {
        if (a[c] != b[c])
            columns |= quint64(1) << std::min<qsizetype>(c, 63);
    }
    // A cell that only one version has changed when it holds a text.
    for (qsizetype c = common; c < count; ++c) {
        const QString& text = c < before.cells.size() ? a[c] : b[c];
        if (!text.isEmpty())
            columns |= quint64(1) << std::min<qsizetype>(c, 63);
    }
    if ((before.icon >= 0) != (after.icon >= 0))
        columns |= 1;
    return columns;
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
    // covers them all, with the columns each row changed.
    std::vector<quint64> columns(m_rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        CGridRow& kept = m_rows[size_t(places[i])];
        columns[size_t(places[i])] = changedColumns(kept, rows[i]);
        kept = std::move(rows[i]);
    }
    // Columns written earlier and not yet announced stay to be announced.
    for (const Dirty& d : m_dirty) {
        if (d.row >= 0 && size_t(d.row) < columns.size())
            columns[size_t(d.row)] |= d.columns;
    }
    m_dirty.clear();
    m_dirty.reserve(m_rows.size());
    for (int i = 0; i + 1 < int(m_rows.size()); ++i)
        m_dirty.push_back({i, columns[size_t(i)]});
    m_allUnsorted = true;
    m_unsorted.clear();
    markDirty(int(m_rows.size()) - 1, columns.back());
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

void CGridModel::SetRow(int row, CGridRow&& values)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    CGridRow& r = m_rows[size_t(row)];
    if (r.data != values.data) {
        m_byData.remove(r.data);
        m_byData.insert(values.data, row);
    }
    const quint64 columns = changedColumns(r, values);
    r = std::move(values);
    noteUnsorted(row);
    markDirty(row, columns);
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
    markDirty(row, columnBit(column));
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
    if (m_dirty.empty())
        return;
    // Taken over first: a receiver of the announcement may change rows again.
    // The list keeps its room from one announcement to the next (a pass of
    // a large café's reports marks thousands of rows).
    std::vector<Dirty> dirty;
    dirty.swap(m_dirty);
    m_dirty.swap(m_spareDirty);
    m_dirty.clear();
    std::sort(dirty.begin(), dirty.end(), [](const Dirty& a, const Dirty& b) { return a.row < b.row; });
    // One entry per row, with the columns of all its changes.
    size_t kept = 0;
    for (size_t k = 1; k < dirty.size(); ++k) {
        if (dirty[k].row == dirty[kept].row)
            dirty[kept].columns |= dirty[k].columns;
        else
            dirty[++kept] = dirty[k];
    }
    dirty.resize(kept + 1);
    const std::vector<Dirty>* outer = m_announcing;
    m_announcing = &dirty;
    const int lastColumn = std::max(0, int(m_headings.size()) - 1);
    size_t i = 0;
    while (i < dirty.size()) {
        size_t j = i;
        while (j + 1 < dirty.size() && dirty[j + 1].row == dirty[j].row + 1)
            ++j;
        if (dirty[j].row < int(m_rows.size()))
            emit dataChanged(index(dirty[i].row, 0), index(std::min(dirty[j].row, int(m_rows.size()) - 1), lastColumn));
        i = j + 1;
    }
    m_announcing = outer;
    dirty.clear();
    if (dirty.capacity() > m_spareDirty.capacity())
        m_spareDirty.swap(dirty);
}

quint64 CGridModel::ChangedColumns(int row) const
{
    if (m_announcing == nullptr)
        return kAllColumns;
    const auto it = std::lower_bound(m_announcing->begin(), m_announcing->end(), row,
                                     [](const Dirty& d, int r) { return d.row < r; });
    return it != m_announcing->end() && it->row == row ? it->columns : kAllColumns;
}

void CGridModel::markDirty(int row, quint64 columns)
{
    m_dirty.push_back({row, columns});
    // One announcement posted at a time: a change made after an early
    // Flush (AdjustLayout after each status report) finds it still waiting
    // in the event queue, and posts nothing more.
    if (!m_flushQueued) {
        m_flushQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_flushQueued = false;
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

// ---- cells ----

namespace {

// Texts the style lays out on more than one line.
bool severalLines(const QString& text)
{
    for (QChar c : text) {
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Kept texts per column before that column's store starts afresh.
constexpr int kKeptTextsPerColumn = 4096;

// Draws a cell of a CGridModel as the view's style draws an item (panel,
// icon, a single line of text elided at the right) with the row read
// straight from the model, the row's text colour on a palette made once per
// colour, and the laid-out text of each cell kept (per column and width) so
// that a repaint of unchanged texts shapes nothing. A selected or focused
// cell, and a text of several lines, go the style's own way.
class CGridItemDelegate : public QStyledItemDelegate {
public:
    CGridItemDelegate(const CGridModel* model, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const QPalette& textPalette(const QPalette& base, nomi::ui::COLORREF color) const;
    const QStaticText& laidOut(int column, const QString& text, const QFont& font, int width) const;
    // The row's icon as an icon of the style option (null for none).
    const QIcon* icon(const QModelIndex& index, int number, QSize* size) const;

    const CGridModel* m_model;
    struct ColumnTexts {
        int width = -1;
        QHash<QString, QStaticText> texts;
    };
    mutable QFont m_font;
    mutable std::vector<ColumnTexts> m_texts;
    mutable qint64 m_paletteKey = 0;
    mutable QHash<nomi::ui::COLORREF, QPalette> m_palettes;
    struct Icon {
        qint64 pixmapKey = 0;
        QIcon icon;
        QSize size;
    };
    mutable QHash<int, Icon> m_icons;
};

} // namespace

CGridItemDelegate::CGridItemDelegate(const CGridModel* model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

const QPalette& CGridItemDelegate::textPalette(const QPalette& base, nomi::ui::COLORREF color) const
{
    if (base.cacheKey() != m_paletteKey) {
        m_palettes.clear();
        m_paletteKey = base.cacheKey();
    }
    auto it = m_palettes.find(color);
    if (it == m_palettes.end()) {
        QPalette p = base;
        p.setBrush(QPalette::Text, toColor(color));
        it = m_palettes.insert(color, p);
    }
    return *it;
}

const QStaticText& CGridItemDelegate::laidOut(int column, const QString& text, const QFont& font, int width) const
{
    if (!(font == m_font) || font.resolveMask() != m_font.resolveMask()) {
        m_font = font;
        m_texts.clear();
    }
    if (size_t(column) >= m_texts.size())
        m_texts.resize(size_t(column) + 1);
    ColumnTexts& kept = m_texts[size_t(column)];
    if (kept.width != width || kept.texts.size() >= kKeptTextsPerColumn) {
        kept.width = width;
        kept.texts.clear();
    }
    auto it = kept.texts.find(text);
    if (it == kept.texts.end()) {
        QStaticText laid(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        it = kept.texts.insert(text, laid);
    }
    return *it;
}

const QIcon* CGridItemDelegate::icon(const QModelIndex& index, int number, QSize* size) const
{
    const QVariant value = m_model->data(index, Qt::DecorationRole);
    if (value.typeId() != QMetaType::QPixmap)
        return nullptr;
    const QPixmap pixmap = value.value<QPixmap>();
    Icon& kept = m_icons[number];
    if (kept.pixmapKey != pixmap.cacheKey() || kept.icon.isNull()) {
        kept.pixmapKey = pixmap.cacheKey();
        kept.icon = QIcon(pixmap);
        kept.size = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
    }
    *size = kept.size;
    return &kept.icon;
}

void CGridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A selected or focused cell, and text that is not one line elided at the
    // right, go the style's own way: the style sizes the selection and the
    // focus frame by the text.
    if (!index.isValid() || index.model() != m_model || index.row() >= m_model->Count()
        || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) || option.textElideMode != Qt::ElideRight
        || (option.displayAlignment & Qt::AlignHorizontal_Mask) != Qt::AlignLeft
        || option.direction == Qt::RightToLeft) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const CGridRow& row = m_model->Row(index.row());
    const QString text = index.column() < row.cells.size() ? row.cells[index.column()] : QString();
    if (severalLines(text)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // What initStyleOption takes from the model, taken from the row; the
    // style draws the item without its text.
    QStyleOptionViewItem opt = option;
    opt.index = index;
    opt.palette = textPalette(option.palette, row.color);
    opt.backgroundBrush = QBrush();
    if (index.column() == 0 && row.icon >= 0) {
        QSize size;
        if (const QIcon* rowIcon = icon(index, row.icon, &size)) {
            opt.features |= QStyleOptionViewItem::HasDecoration;
            opt.icon = *rowIcon;
            opt.decorationSize = size;
        }
    }
    opt.features |= QStyleOptionViewItem::HasDisplay;
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;

    // The text where the style puts it: from the left of its text rectangle
    // (after the icon) to the cell's right, less the focus frame's margin on
    // each side; one line of the font's height centred in the cell.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const int left = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).left() + margin;
    const int width = opt.rect.right() + 1 - margin - left;
    if (width <= 0)
        return;
    const int height = QFontMetrics(opt.font).height();
    const int top = (opt.displayAlignment & Qt::AlignTop)      ? opt.rect.top()
                    : (opt.displayAlignment & Qt::AlignBottom) ? opt.rect.bottom() + 1 - height
                                                               : opt.rect.top() + (opt.rect.height() - height) / 2;
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QStaticText& laid = laidOut(index.column(), text, opt.font, width);
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    painter->drawStaticText(QPoint(left, top), laid);
    painter->restore();
}

// ---- grid ----

CMoneySortGridCtrl::CMoneySortGridCtrl(QWidget* parent) : QTableView(parent), m_model(new CGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new CGridItemDelegate(m_model, this));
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
    // A cell's text in the language shown (a class or ID type name) may be
    // longer than its column: the column widens to show it whole. A change
    // of rows (a status report: amounts and times) looks only at the texts
    // it wrote anew, so that a column the cashier narrowed stays so until
    // one of its texts changes.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { widenColumnsFor(from.row(), to.row(), true); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { widenColumnsFor(first, last, false); });
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { widenColumnsFor(0, m_model->Count() - 1, false); });
    // A column shown again (from the column menu) missed the texts written
    // while it was hidden.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int, int oldSize, int newSize) {
        if (oldSize == 0 && newSize > 0)
            widenColumnsFor(0, m_model->Count() - 1, false);
    });
}

int CMoneySortGridCtrl::neededWidth(int column, const QString& text)
{
    // The room a cell keeps beside its text.
    constexpr int kCellMargins = 12;
    if (size_t(column) >= m_textWidths.size())
        m_textWidths.resize(size_t(column) + 1);
    QHash<QString, int>& measured = m_textWidths[size_t(column)];
    const auto it = measured.constFind(text);
    if (it != measured.constEnd())
        return *it;
    // A column's store starts afresh when it has grown large (amounts that
    // keep changing); it keeps at least two texts per row, so that a large
    // café's columns of names and numbers, each text once per row, are not
    // measured again at every change.
    if (measured.size() >= std::max(kKeptTextsPerColumn, 2 * m_model->Count()))
        measured.clear();
    // Texts that differ only in their digits (amounts, times, addresses)
    // are measured once: each digit is taken as the font's widest, so that
    // the width found is never short of the text's own.
    const QFontMetrics metrics(font());
    if (m_widestDigit.isNull()) {
        int widest = -1;
        for (char16_t d = u'0'; d <= u'9'; ++d) {
            const int w = metrics.horizontalAdvance(QChar(d));
            if (w > widest) {
                widest = w;
                m_widestDigit = QChar(d);
            }
        }
    }
    QString shape = text;
    for (QChar& c : shape) {
        if (c >= u'0' && c <= u'9')
            c = m_widestDigit;
    }
    auto known = m_shapeWidths.constFind(shape);
    if (known == m_shapeWidths.constEnd()) {
        if (m_shapeWidths.size() >= kKeptTextsPerColumn)
            m_shapeWidths.clear();
        int needed = 0;
        if (shape.contains(QLatin1Char('\n'))) {
            for (const QString& line : shape.split(QLatin1Char('\n')))
                needed = std::max(needed, metrics.horizontalAdvance(line));
        } else {
            needed = metrics.horizontalAdvance(shape);
        }
        known = m_shapeWidths.insert(shape, needed + kCellMargins);
    }
    measured.insert(text, *known);
    return *known;
}

void CMoneySortGridCtrl::widenColumnsFor(int first, int last, bool changedOnly)
{
    // The room a cell keeps beside the row's icon.
    constexpr int kIconRoom = 16 + 8;
    QHeaderView* header = horizontalHeader();
    last = std::min(last, m_model->Count() - 1);
    for (int row = std::max(first, 0); row <= last; ++row) {
        const quint64 changed = changedOnly ? m_model->ChangedColumns(row) : CGridModel::kAllColumns;
        if (changed == 0)
            continue;
        const CGridRow& r = m_model->Row(row);
        const int columns = std::min(int(r.cells.size()), header->count());
        for (int column = 0; column < columns; ++column) {
            if (!(changed & (quint64(1) << std::min(column, 63))))
                continue;
            const QString& text = r.cells[column];
            if (text.isEmpty() || header->isSectionHidden(column))
                continue;
            const int needed = neededWidth(column, text) + (column == 0 && r.icon >= 0 ? kIconRoom : 0);
            if (needed > header->sectionSize(column))
                header->resizeSection(column, needed);
        }
    }
}

void CMoneySortGridCtrl::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    // Another font: every text measured again, and the columns widened to
    // them.
    if (event->type() == QEvent::FontChange) {
        m_textWidths.clear();
        m_shapeWidths.clear();
        m_widestDigit = QChar();
        widenColumnsFor(0, m_model->Count() - 1, false);
    }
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

void CMoneySortGridCtrl::PostPending()
{
    m_pending = true;
    if (m_pendingPosted)
        return;
    m_pendingPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_pendingPosted = false;
        Flush();
    });
}

void CMoneySortGridCtrl::Flush()
{
    if (!m_pending)
        return;
    m_pending = false;
    ApplyPending();
    emit pendingApplied();
}

int CMoneySortGridCtrl::CurrentRow() const
{
    const_cast<CMoneySortGridCtrl*>(this)->Flush();
    const QModelIndex i = currentIndex();
    if (!i.isValid() || !selectionModel()->isRowSelected(i.row(), {}))
        return -1;
    return i.row();
}

QList<int> CMoneySortGridCtrl::SelectedRows() const
{
    const_cast<CMoneySortGridCtrl*>(this)->Flush();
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
