/*
 * Shows a report one page at a time. The viewer holds the report pointer, page index and zoom;
 * paging and zooming go through setters that clamp the value and end in refresh(), which brings
 * the label, tools, zoom box and page size into line. PageView keeps no copy of that state but
 * reads it back from the viewer when it sizes itself or paints. The tool bar and the page view
 * must both exist before the first refresh().
 */
#include "reports/viewer/reportviewer.h"

#include "reports/viewer/report.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace nomi::reports {

// One page, painted white on the viewer's grey at the viewer's zoom.
class PageView : public QWidget {
public:
    explicit PageView(ReportViewer* viewer) : QWidget(nullptr), viewer_(viewer) { setObjectName(QStringLiteral("pageView")); }

    // Pixels per twip: at 96 dpi and zoom 1.5, 1.5 * 96 / 1440 gives 0.1. Sizing and painting
    // share it, so the page fits the widget measured for it.
    qreal unitsPerTwip() const { return viewer_->zoom() * logicalDpiX() / kTwipsPerInch; }
    void updateSize()
    {
        const qreal u = unitsPerTwip();
        // The cast drops the fraction; the extra pixel keeps the page's right and bottom edges
        // inside.
        setFixedSize(int(kA4WidthTwips * u) + 1, int(kA4HeightTwips * u) + 1);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (Report* r = viewer_->report())
            r->paintPage(painter, viewer_->currentPage(), unitsPerTwip());
    }

private:
    ReportViewer* viewer_;
};

ReportViewer::ReportViewer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ARViewer1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    // tool() and refresh() address tools_ by position, so the order of the add() calls fixes the
    // indexes; separators, the label and the zoom box take none.
    const auto add = [this](const QString& name, const QString& text, auto slot) {
        QAction* a = toolBar_->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        tools_ << a;
        return a;
    };
    add(QStringLiteral("copyTool"), tr("Copy"), [this] { copyPage(); });
    add(QStringLiteral("findTool"), tr("Find"), [this] { findText(); });
    toolBar_->addSeparator();
    add(QStringLiteral("printTool"), tr("Print"), [this] { printPages(); });
    toolBar_->addSeparator();
    add(QStringLiteral("firstPageTool"), QStringLiteral("|<"), [this] { setCurrentPage(0); });
    add(QStringLiteral("previousPageTool"), QStringLiteral("<"), [this] { setCurrentPage(page_ - 1); });
    add(QStringLiteral("nextPageTool"), QStringLiteral(">"), [this] { setCurrentPage(page_ + 1); });
    add(QStringLiteral("lastPageTool"), QStringLiteral(">|"), [this] { setCurrentPage(pageCount() - 1); });
    pageLabel_ = new QLabel(toolBar_);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    // Room between the page number and the separators on either side.
    pageLabel_->setContentsMargins(4, 0, 4, 0);
    toolBar_->addWidget(pageLabel_);
    toolBar_->addSeparator();
    add(QStringLiteral("zoomOutTool"), QStringLiteral("-"), [this] { setZoom(zoom_ / 1.25); });
    add(QStringLiteral("zoomInTool"), QStringLiteral("+"), [this] { setZoom(zoom_ * 1.25); });
    zoomBox_ = new QComboBox(toolBar_);
    zoomBox_->setObjectName(QStringLiteral("zoomBox"));
    for (int percent : {50, 75, 100, 125, 150, 200})
        zoomBox_->addItem(QStringLiteral("%1%").arg(percent), percent / 100.0);
    zoomBox_->setCurrentIndex(2);
    // activated fires for the user's choice only, so the setCurrentIndex() in refresh() does not
    // come back into setZoom().
    connect(zoomBox_, &QComboBox::activated, this, [this](int i) { setZoom(zoomBox_->itemData(i).toReal()); });
    toolBar_->addWidget(zoomBox_);
    layout->addWidget(toolBar_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pageArea"));
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    view_ = new PageView(this);
    // The scroll area takes ownership of the view, which was made without a parent.
    scroll_->setWidget(view_);
    layout->addWidget(scroll_, 1);
    refresh();
}

void ReportViewer::setReport(Report* report)
{
    report_ = report;
    if (report_ && !report_->hasRun())
        report_->run();
    // The old index may lie beyond the new report's last page.
    page_ = 0;
    refresh();
}

int ReportViewer::pageCount() const
{
    return report_ ? report_->pageCount() : 0;
}

void ReportViewer::setCurrentPage(int index)
{
    // Stepping back from the first page asks for -1 and stays on 0. Without pages the inner qMax()
    // keeps the upper bound at 0 instead of -1.
    page_ = qBound(0, index, qMax(0, pageCount() - 1));
    refresh();
}

void ReportViewer::setZoom(qreal zoom)
{
    zoom_ = qBound(0.25, zoom, 4.0);
    refresh();
}

QAction* ReportViewer::tool(int index) const
{
    return index >= 0 && index < tools_.size() ? tools_[index] : nullptr;
}

void ReportViewer::copyPage()
{
    if (report_)
        QApplication::clipboard()->setText(report_->pageTexts(page_).join(u'\n'));
}

void ReportViewer::findText()
{
    if (!report_)
        return;
    bool ok = false;
    const QString what = QInputDialog::getText(this, tr("Find"), tr("Find what:"), QLineEdit::Normal, {}, &ok);
    if (!ok || what.isEmpty())
        return;
    for (int i = 0; i < pageCount(); ++i) {
        // The search begins on the current page and wraps: from index 3 of 5 it visits 3, 4, 0, 1,
        // 2. Without a match the page stays.
        const int p = (page_ + i) % pageCount();
        if (report_->pageTexts(p).join(u'\n').contains(what, Qt::CaseInsensitive)) {
            setCurrentPage(p);
            return;
        }
    }
}

void ReportViewer::printPages()
{
    if (!report_ || pageCount() == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("printDialog"));
    if (dialog.exec() == QDialog::Accepted)
        printReport(*report_, printer);
}

void ReportViewer::refresh()
{
    const int count = pageCount();
    pageLabel_->setText(count ? QStringLiteral(" %1/%2 ").arg(page_ + 1).arg(count) : QStringLiteral(" 0/0 "));
    for (int i = 3; i <= 6; ++i)
        tools_[i]->setEnabled(count > 1);
    tools_[2]->setEnabled(count > 0);
    // Rounding to a whole percent lets a zoom reached by repeated 1.25 steps equal the box's data
    // exactly, as both sides divide the same integer by 100.0.
    const int percent = int(zoom_ * 100 + 0.5);
    const int at = zoomBox_->findData(percent / 100.0);
    if (at >= 0)
        zoomBox_->setCurrentIndex(at);
    view_->updateSize();
}

} // namespace nomi::reports
