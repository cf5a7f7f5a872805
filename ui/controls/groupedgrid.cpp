/*
 * Keeps a two-level tree of group rows and item rows, addressed by position, and turns it into
 * HTML for printing. Rows are GridItem objects, so a sort compares their texts through
 * CompareMoneyText in the tree's sort column. A group index is a position, not an identity:
 * sorting moves the groups, so an index kept from before a sort may name another group. A row's
 * optional integer is stored in column 0, where SelectedRowData reads it back. The mouse and key
 * signals carry no row, so a receiver asks the grid for the selection.
 */
#include "ui/controls/groupedgrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPagedPaintDevice>
#include <QTextDocument>

namespace nomi::ui {

// Orders amounts without converting them to numbers: the longer whole part is the larger amount,
// and equal lengths fall back to text order. So yen 950.00 (3 characters before the point) comes
// before yen 1200.00 (4), where plain text order would put 1200.00 first. What stands before the
// sign is ignored once both texts hold one.
int CompareMoneyText(const QString& first, const QString& second)
{
    static const QChar yen(0xFFE5);
    const int a = first.indexOf(yen);
    const int b = second.indexOf(yen);
    if (a < 0 || b < 0)
        return QString::compare(first, second);
    const QString ra = first.mid(a + 1);
    const QString rb = second.mid(b + 1);
    // A text without a point counts as all whole part, so "1200" and "1200.50" both give 4 and the
    // text comparison decides.
    int da = ra.indexOf(QLatin1Char('.'));
    int db = rb.indexOf(QLatin1Char('.'));
    if (da < 0)
        da = int(ra.size());
    if (db < 0)
        db = int(rb.size());
    if (da != db)
        return da < db ? -1 : 1;
    return QString::compare(ra, rb);
}

} // namespace nomi::ui

namespace {

// Rows sort by the money-aware comparison of their texts in the sort column.
class GridItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // An item outside a tree has no sort column to ask for and compares by column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return nomi::ui::CompareMoneyText(text(column), other.text(column)) < 0;
    }
};

QString cellHtml(const QString& tag, const QString& text, bool bold = false)
{
    // The text is escaped before any tag is put round it, so a "<" or "&" in a cell prints as
    // itself.
    QString inner = text.toHtmlEscaped();
    if (bold)
        inner = QStringLiteral("<b>%1</b>").arg(inner);
    // Both arguments go in with one call: with two chained calls, a "%2" inside the first one's
    // text would be taken for a placeholder.
    return QStringLiteral("<%1 align=\"left\">%2</%1>").arg(tag, inner);
}

} // namespace

CGroupedGridCtrl::CGroupedGridCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The focus frame goes round the whole selected row, never round the
    // empty group cell of an item row alone.
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    header()->setSectionsClickable(true);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header()->setStretchLastSection(false);
    // Rows stay in the order they are added while a caller fills the grid, so the indexes from
    // AddGroupRow hold during the filling.
    setSortingEnabled(false);
    // A heading click sorts by that column; a second click reverses.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const Qt::SortOrder order = (sortColumn() == section && header()->sortIndicatorOrder() == Qt::AscendingOrder
                                     && header()->isSortIndicatorShown())
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        // GridItem compares in the tree's sort column, which follows the header's indicator, so
        // the indicator must stand on the clicked section by the time the items are compared.
        header()->setSortIndicatorShown(true);
        header()->setSortIndicator(section, order);
        sortItems(section, order);
    });
}

void CGroupedGridCtrl::SetHeadings(const QStringList& headings)
{
    setColumnCount(int(headings.size()));
    setHeaderLabels(headings);
}

void CGroupedGridCtrl::SetColumnWidth(int column, int width)
{
    // The heading is measured here, so SetHeadings has to come first. The width given is a
    // minimum: a heading 70 pixels wide makes a request for 60 end up as 86.
    const QString heading = headerItem() ? headerItem()->text(column) : QString();
    const int needed = header()->fontMetrics().horizontalAdvance(heading) + 16;
    setColumnWidth(column, std::max(width, needed));
}

void CGroupedGridCtrl::RemoveAll()
{
    clear();
}

int CGroupedGridCtrl::AddGroupRow(const QStringList& cells)
{
    auto* item = new GridItem(QStringList(cells));
    addTopLevelItem(item);
    return topLevelItemCount() - 1;
}

void CGroupedGridCtrl::AddItemRow(int group, const QStringList& cells)
{
    // An index that names no group gives null and the call does nothing; the row is created only
    // after that check, so none is left without an owner.
    if (QTreeWidgetItem* parent = topLevelItem(group))
        parent->addChild(new GridItem(QStringList(cells)));
}

void CGroupedGridCtrl::SetGroupCell(int group, int column, const QString& text)
{
    if (QTreeWidgetItem* item = topLevelItem(group))
        item->setText(column, text);
}

int CGroupedGridCtrl::GroupCount() const
{
    return topLevelItemCount();
}

int CGroupedGridCtrl::ItemCount(int group) const
{
    const QTreeWidgetItem* item = topLevelItem(group);
    return item ? item->childCount() : 0;
}

QString CGroupedGridCtrl::GroupCell(int group, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(group);
    return item ? item->text(column) : QString();
}

QString CGroupedGridCtrl::ItemCell(int group, int item, int column) const
{
    const QTreeWidgetItem* parent = topLevelItem(group);
    const QTreeWidgetItem* child = parent ? parent->child(item) : nullptr;
    return child ? child->text(column) : QString();
}

void CGroupedGridCtrl::ExpandAll()
{
    expandAll();
}

QString CGroupedGridCtrl::TableHtml() const
{
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>");
    const int columns = columnCount();
    for (int c = 0; c < columns; ++c)
        html += cellHtml(QStringLiteral("th"), headerItem()->text(c));
    // The heading row is the table's head: a printed table repeats it on
    // every page.
    html += QStringLiteral("</tr></thead>");
    // Walks the rows in their present order, closed groups included. A group with two items gives
    // three body rows, the group's own in bold.
    for (int g = 0; g < topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = topLevelItem(g);
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c)
            html += cellHtml(QStringLiteral("td"), group->text(c), true);
        html += QStringLiteral("</tr>");
        for (int i = 0; i < group->childCount(); ++i) {
            html += QStringLiteral("<tr>");
            for (int c = 0; c < columns; ++c)
                html += cellHtml(QStringLiteral("td"), group->child(i)->text(c));
            html += QStringLiteral("</tr>");
        }
    }
    html += QStringLiteral("</table>");
    return html;
}

bool CGroupedGridCtrl::Print(QPagedPaintDevice* device)
{
    if (!device)
        return false;
    // The groups stay open on the screen after printing.
    ExpandAll();
    QTextDocument document;
    document.setDefaultFont(font());
    document.setHtml(TableHtml());
    document.print(device);
    return true;
}

int CGroupedGridCtrl::AddGroupRow(const QStringList& cells, int data)
{
    const int group = AddGroupRow(cells);
    // The data sits in column 0 whichever column is shown or sorted, because SelectedRowData reads
    // that column only.
    topLevelItem(group)->setData(0, Qt::UserRole, data);
    return group;
}

void CGroupedGridCtrl::AddItemRow(int group, const QStringList& cells, int data)
{
    if (QTreeWidgetItem* parent = topLevelItem(group)) {
        auto* item = new GridItem(QStringList(cells));
        item->setData(0, Qt::UserRole, data);
        parent->addChild(item);
    }
}

int CGroupedGridCtrl::SelectedRowData() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return kGroupRowData;
    const QVariant data = selected.first()->data(0, Qt::UserRole);
    // A row whose data is itself 0xFFFF can't be told from a row without data or from no
    // selection, so record indexes have to stay clear of that value.
    return data.isValid() ? data.toInt() : kGroupRowData;
}

QString CGroupedGridCtrl::SelectedRowCell(int column) const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(column);
}

bool CGroupedGridCtrl::SelectFirstItem()
{
    // Only the first group counts: when it is empty the answer is false, even if a later group has
    // items.
    if (topLevelItemCount() == 0 || topLevelItem(0)->childCount() == 0)
        return false;
    SelectItem(0, 0);
    return true;
}

void CGroupedGridCtrl::SelectItem(int group, int item)
{
    QTreeWidgetItem* parent = topLevelItem(group);
    QTreeWidgetItem* child = parent ? parent->child(item) : nullptr;
    if (!child)
        return;
    // The group is opened first, since a row inside a closed group can't be scrolled into view. A
    // wrong index has already returned and leaves the selection as it was.
    parent->setExpanded(true);
    setCurrentItem(child);
    scrollToItem(child);
}

void CGroupedGridCtrl::SelectGroup(int group)
{
    if (QTreeWidgetItem* item = topLevelItem(group))
        setCurrentItem(item);
}

void CGroupedGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // The base class goes first, so a receiver that asks for the selected row sees the state after
    // the grid's own handling.
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit leftButtonUp();
}

void CGroupedGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void CGroupedGridCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the key keeps it from going on to the parent, where Enter could press a
        // dialog's default button.
        event->accept();
        emit doubleClicked();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
