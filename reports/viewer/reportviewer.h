#pragma once
// The report viewer control: a tool bar (copy, find, print, paging, zoom)
// over the pages of the report it is given, one page at a time.

#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolBar;

namespace nomi::reports {

class Report;
class PageView;

class ReportViewer : public QWidget {
    Q_OBJECT
public:
    explicit ReportViewer(QWidget* parent = nullptr);

    // The report to show (not owned); it is run when it has not been.
    void setReport(Report* report);
    Report* report() const { return report_; }
    int pageCount() const;
    int currentPage() const { return page_; }
    void setCurrentPage(int index);
    qreal zoom() const { return zoom_; }
    void setZoom(qreal zoom);

    // The tool bar's tools by index: 0 copy, 1 find, 2 print, 3 first page,
    // 4 previous, 5 next, 6 last, 7 zoom out, 8 zoom in.
    QAction* tool(int index) const;
    QToolBar* toolBar() const { return toolBar_; }

private:
    void copyPage();
    void findText();
    void printPages();
    void refresh();

    Report* report_ = nullptr;
    int page_ = 0;
    qreal zoom_ = 1.0;
    QToolBar* toolBar_ = nullptr;
    QList<QAction*> tools_;
    QLabel* pageLabel_ = nullptr;
    QComboBox* zoomBox_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    PageView* view_ = nullptr;
};

} // namespace nomi::reports
