/*
 * Keeps the column widths of a table view in step with its contents and its size. Model signals
 * and the view's resize and show events lead to schedule(), which folds a burst of them into one
 * Fit. Fit measures the columns with ContentWidths, divides the room with Share and writes the
 * result to the header. Share works on plain numbers and touches no widget, so its arithmetic can
 * be followed on its own.
 */
#include "mainwnd/queryviews/columnfit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace nomi::mainwnd {

ColumnFitter::ColumnFitter(QTableView* view, QList<int> templateWidths)
    : QObject(view), m_view(view), m_templateWidths(std::move(templateWidths))
{
    // The viewport is watched too, because it can change size while the view does not, as when a
    // scroll bar comes or goes.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);
    // The sections must keep the sizes that Fit gives them: a stretched last section would take a
    // width of its own.
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_view->horizontalHeader()->setStretchLastSection(false);
    watchModel();
    schedule();
}

void ColumnFitter::SetTemplateWidths(QList<int> widths)
{
    m_templateWidths = std::move(widths);
    schedule();
}

void ColumnFitter::watchModel()
{
    QAbstractItemModel* model = m_view->model();
    // Fit calls this each time; leaving here for the same model keeps the connections from piling
    // up.
    if (model == m_watchedModel)
        return;
    if (m_watchedModel != nullptr)
        disconnect(m_watchedModel, nullptr, this, nullptr);
    m_watchedModel = model;
    if (model == nullptr)
        return;
    // Forgetting a destroyed model keeps the disconnect above off a dangling pointer, and a new
    // model at the same address is not taken for the old one.
    connect(model, &QObject::destroyed, this, [this] { m_watchedModel = nullptr; });
    const auto refit = [this] { schedule(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, refit);
    connect(model, &QAbstractItemModel::rowsRemoved, this, refit);
    connect(model, &QAbstractItemModel::columnsInserted, this, refit);
    connect(model, &QAbstractItemModel::columnsRemoved, this, refit);
    connect(model, &QAbstractItemModel::modelReset, this, refit);
    connect(model, &QAbstractItemModel::layoutChanged, this, refit);
    connect(model, &QAbstractItemModel::dataChanged, this, refit);
    connect(model, &QAbstractItemModel::headerDataChanged, this, refit);
}

void ColumnFitter::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Ten rows inserted one by one set the flag once and cause one Fit. The flag is looked at
    // again because a direct Fit in between has cleared it, and then this call has nothing left to
    // do.
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            Fit();
    });
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == m_view || watched == m_view->viewport()))
        schedule();
    else if (event->type() == QEvent::Show && watched == m_view)
        schedule();
    return QObject::eventFilter(watched, event);
}

QList<int> ColumnFitter::ContentWidths(const QTableView* view)
{
    QList<int> widths;
    const QAbstractItemModel* model = view->model();
    // An empty list, for no model or no columns, tells Fit to leave the header alone.
    if (model == nullptr)
        return widths;
    const QHeaderView* header = view->horizontalHeader();
    QStyle* style = view->style();
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Room around a cell's text: with a focus margin of 2 this is 2 * (2 + 1) + 4 = 10 pixels.
    const int cellMargin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;
    const int checkWidth = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + cellMargin;
    // The limit bounds the cost of a refit on a long list; a wider text in a later row does not
    // count.
    const int rows = std::min(model->rowCount(), kMeasuredRows);
    for (int column = 0; column < model->columnCount(); ++column) {
        int width = 0;
        if (!header->isHidden()) {
            const QString title = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            width = header->fontMetrics().horizontalAdvance(title) + 2 * headerMargin + 4;
            // The setting belongs to the whole header, so each column gets room for the mark and
            // the widths stay the same when another column is sorted.
            if (header->isSortIndicatorShown())
                width += style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        }
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data(Qt::DisplayRole).toString();
            QFont font = view->font();
            // A cell with a font of its own, such as a bold one, is measured in that font, or its
            // text could be cut.
            if (const QVariant f = index.data(Qt::FontRole); f.isValid())
                font = f.value<QFont>();
            int cell = text.isEmpty() ? 0 : QFontMetrics(font).horizontalAdvance(text) + cellMargin;
            if (index.data(Qt::CheckStateRole).isValid())
                cell += checkWidth;
            if (!index.data(Qt::DecorationRole).isNull())
                cell += view->iconSize().isValid() ? view->iconSize().width() + 4 : 20;
            width = std::max(width, cell);
        }
        widths << width + 1; // the grid line
    }
    return widths;
}

QList<int> ColumnFitter::Share(const QList<int>& content, const QList<int>& templateWidths, int available)
{
    QList<int> widths;
    // A column without a template width gets 0 from value(), so its content alone decides.
    for (int i = 0; i < content.size(); ++i)
        widths << std::max(content.at(i), templateWidths.value(i));
    const int wanted = std::accumulate(widths.begin(), widths.end(), 0);
    if (widths.isEmpty() || wanted == available)
        return widths;
    if (wanted < available) {
        // Room left: every column takes a share in proportion to its width.
        const int extra = available - wanted;
        int given = 0;
        for (int i = 0; i < widths.size(); ++i) {
            // Widths 100 and 50 in a room of 200 leave 50 to give: the shares are 33 and 16, and
            // the last column also takes the remaining 1, which makes 133 and 67. The 64-bit
            // product cannot overflow, and columns that are all 0 wide share evenly.
            const int share = wanted > 0 ? int(qint64(extra) * widths.at(i) / wanted) : extra / int(widths.size());
            widths[i] += share;
            given += share;
        }
        widths.last() += extra - given;
        return widths;
    }
    const int needed = std::accumulate(content.begin(), content.end(), 0);
    if (needed >= available)
        return content; // the list scrolls; no cell is cut
    // The template surplus gives back what the list lacks, in proportion.
    const int surplus = wanted - needed;
    // Here the contents fit but the template widths do not, so the cut is smaller than the
    // surplus. Contents 60 and 40 with templates 100 and 80 in a room of 149: the surplus is 80,
    // the cut 31, and each column gives 15.
    const int cut = wanted - available;
    int taken = 0;
    for (int i = 0; i < widths.size(); ++i) {
        const int own = widths.at(i) - content.at(i);
        const int take = surplus > 0 ? int(qint64(cut) * own / surplus) : 0;
        widths[i] -= take;
        taken += take;
    }
    // Rounding: the rest from the columns that still have surplus.
    for (int i = int(widths.size()) - 1; i >= 0 && taken < cut; --i) {
        // In that example 1 pixel is still missing and the last column gives it, ending at 85 and
        // 64. The bound by the column's own surplus keeps it from going below its content.
        const int take = std::min(cut - taken, widths.at(i) - content.at(i));
        widths[i] -= take;
        taken += take;
    }
    return widths;
}

void ColumnFitter::Fit()
{
    // Cleared before the work, so that a change caused by the resizing below can schedule another
    // pass.
    m_scheduled = false;
    watchModel();
    const QList<int> content = ContentWidths(m_view);
    if (content.isEmpty())
        return;
    // The width the columns share: the list's inside, less the vertical
    // scroll bar when the rows need it (it may not be shown yet).
    int available = m_view->maximumViewportSize().width();
    // The rows' total height decides, not whether the bar is visible: 40 rows of 24 pixels make
    // 960, too much for an inside height of 600.
    if (m_view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
        (m_view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
         m_view->verticalHeader()->length() > m_view->maximumViewportSize().height()))
        available -= m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view->verticalScrollBar());
    const QList<int> widths = Share(content, m_templateWidths, available);
    QHeaderView* header = m_view->horizontalHeader();
    // Sections that already fit are left alone, so a refit without changes sets off no further
    // resizing and the passes come to rest.
    for (int i = 0; i < widths.size(); ++i)
        if (header->sectionSize(i) != widths.at(i))
            header->resizeSection(i, widths.at(i));
}

} // namespace nomi::mainwnd
