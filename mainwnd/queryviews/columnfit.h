#pragma once
// Column widths of the program's lists (the query views and the output
// bar): every column is at least as wide as its header and its cells, and
// never narrower than its template width while the list has room for it.
// Width left over is shared among the columns; when the contents need more
// than the list has, the template surplus goes first, then the list
// scrolls sideways rather than cutting a cell.
//
// The fitter follows the list: rows added or removed, a new model, new
// headers and a resize refit it on the next pass of the event loop.

#include <QList>
#include <QObject>

class QTableView;

namespace nomi::mainwnd {

class ColumnFitter : public QObject {
    Q_OBJECT
public:
    // Owned by the view.
    explicit ColumnFitter(QTableView* view, QList<int> templateWidths = {});

    // The template widths of the columns (missing ones: none).
    void SetTemplateWidths(QList<int> widths);
    // Fits now (otherwise it happens on the next pass of the event loop).
    void Fit();

    // The widths that fit the contents (header and at most the first
    // kMeasuredRows rows) of each column of the view.
    static QList<int> ContentWidths(const QTableView* view);
    // The widths for a list of that width: wanted = max(template, content);
    // surplus shared when room is left, template surplus given back first
    // when it is not, never less than the content.
    static QList<int> Share(const QList<int>& content, const QList<int>& templateWidths, int available);

    static constexpr int kMeasuredRows = 500;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();
    void watchModel();

    QTableView* m_view;
    QList<int> m_templateWidths;
    QObject* m_watchedModel = nullptr;
    bool m_scheduled = false;
};

} // namespace nomi::mainwnd
