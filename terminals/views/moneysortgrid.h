#pragma once
// CMoneySortGridCtrl: the read-only whole-row grid of the terminal and
// online-member views. Rows carry an integer (the terminal index or the
// member id) by which they are found, a text colour for the whole row and
// an optional icon in the first column. Money texts that hold the
// full-width yen sign sort by their amount.
//
// The rows live in a CGridModel that announces changed rows as one
// dataChanged per run of consecutive rows, sent when control returns to the
// event loop (or at AdjustLayout), so a thousand updates cost one repaint.
//
// A grid that follows a list (the terminals, the online members) takes the
// list's changes once per pass of the event loop: a change of the list asks
// for it (PostPending) and the grid takes every change made during that pass
// at its end (ApplyPending), sorts once and announces the changed rows.
// Flush takes them at once. CurrentRow and SelectedRows flush first (the
// selection follows its rows through a sort); code that finds a row number
// in Model() (and then passes it to GetRowData or SetCurrentRow) flushes
// before it looks, so that the number still means that row.
//
// A left-button release, a double click and the Enter key are passed on as
// the signals leftButtonUp and doubleClicked; the parent view connects them
// queued, as the grid posts those messages to its parent.

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <vector>

#include "ui/base/wintypes.h"

struct CGridRow {
    int data = 0;
    QStringList cells;
    nomi::ui::COLORREF color = 0;
    int icon = -1;
};

class CGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetHeadings(const QStringList& headings);
    const QStringList& Headings() const { return m_headings; }
    void SetIcons(const std::vector<QPixmap>& icons) { m_icons = icons; }

    int AddRow(const CGridRow& row);
    void AppendRows(std::vector<CGridRow> rows);
    // A full reload. When the rows carry the data of the rows shown (the
    // same terminals or members), each takes the place of its old row and
    // the change is announced as changed rows: the view keeps its
    // selection and lays out nothing. Otherwise the model is reset once.
    void ReplaceRows(std::vector<CGridRow> rows);
    void SetRow(int row, const CGridRow& values) { SetRow(row, CGridRow(values)); }
    void SetRow(int row, CGridRow&& values);
    void SetCell(int row, int column, const QString& text);
    bool RemoveRow(int row);
    void RemoveAll();

    int FindRowByData(int data) const { return m_byData.value(data, -1); }
    const CGridRow& Row(int row) const { return m_rows[size_t(row)]; }
    int Count() const { return int(m_rows.size()); }

    // Orders the rows by `less` (stable). Nothing moves, and the view is
    // told nothing, when the rows are in order already: only the rows
    // changed since the last call can be out of place, so only their
    // neighbours are compared.
    void SortRows(const std::function<bool(const CGridRow&, const CGridRow&)>& less);

    // Announces the changed rows now.
    void Flush();
    // While a change of rows is announced: a bit per column whose text (or,
    // for column 0, the row's icon) was written with a new value since the
    // last announcement, bit 63 standing for column 63 and above. Every bit
    // for a row not being announced.
    quint64 ChangedColumns(int row) const;
    static constexpr quint64 kAllColumns = ~quint64(0);
    // The next sort compares every row (a new sort order).
    void InvalidateOrder();

private:
    struct Dirty {
        int row;
        quint64 columns;
    };
    static quint64 columnBit(int column) { return quint64(1) << std::min(column, 63); }
    void markDirty(int row, quint64 columns = kAllColumns);
    void noteUnsorted(int row);
    void rebuildIndex();
    bool inOrder(const std::function<bool(const CGridRow&, const CGridRow&)>& less) const;

    QStringList m_headings;
    std::vector<CGridRow> m_rows;
    QHash<int, int> m_byData;
    std::vector<QPixmap> m_icons;
    std::vector<Dirty> m_dirty;
    std::vector<Dirty> m_spareDirty;
    // The rows of the announcement under way (sorted by row), null between.
    const std::vector<Dirty>* m_announcing = nullptr;
    // An announcement is posted to the event loop (it may find nothing left).
    bool m_flushQueued = false;
    // Rows written since the last sort (all of them after a reset).
    std::vector<int> m_unsorted;
    bool m_allUnsorted = true;
};

class CMoneySortGridCtrl : public QTableView {
    Q_OBJECT
public:
    explicit CMoneySortGridCtrl(QWidget* parent = nullptr);

    CGridModel* Model() const { return m_model; }

    // Negative, 0 or positive: money texts (after "￥") by the number of
    // digits before the point, then as text; others as plain text.
    static int CompareMoneyText(const QString& first, const QString& second);
    virtual int CompareItems(const QString& first, const QString& second) const;
    // Order of two rows for a sort of `column` in state s (1 ascending,
    // -1 descending): negative puts a first.
    virtual int CompareRows(const CGridRow& a, const CGridRow& b, int column, int s) const;

    // Sorts by the column (state 1, -1, or 0 for none); kept by AdjustLayout.
    void SetSortColumn(int column, int state);
    int SortColumn() const { return m_sortColumn; }
    int SortState() const { return m_sortState; }

    // Gives each column its width, widened where its heading (in the
    // language shown) or `sample` (the longest value the column must show
    // whole, empty for none) would not fit.
    void SetColumnWidth(int column, int width, const QString& sample = QString());

    // Sends the pending row changes and re-sorts when sorted.
    void AdjustLayout();

    // Takes the list's changes asked for during this pass of the event loop
    // now (nothing when none are waiting).
    void Flush();
    bool HasPending() const { return m_pending; }

    // The current row (-1 none) and the selected rows in row order, after a
    // Flush.
    int CurrentRow() const;
    QList<int> SelectedRows() const;
    void SetCurrentRow(int row);
    int GetRowData(int row) const;

signals:
    void leftButtonUp();
    void doubleClicked();
    // The changes waiting for the end of the pass were taken.
    void pendingApplied();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The Enter key, after the grid's own handling.
    virtual void OnEnterKey();

    // Asks for ApplyPending at the end of this pass of the event loop (one
    // posted call however many changes ask).
    void PostPending();
    // Takes the changes of the list the grid follows.
    virtual void ApplyPending() {}

    void changeEvent(QEvent* event) override;

private:
    void onHeaderClicked(int section);
    // Widens each column that cuts a text of the rows first..last: every
    // text, or only those written anew since the last announcement.
    void widenColumnsFor(int first, int last, bool changedOnly);
    // The width a cell needs for `text` (its widest line and the margins),
    // measured once per text and column.
    int neededWidth(int column, const QString& text);

    CGridModel* m_model;
    // Per column: the texts measured, with the width each needs.
    std::vector<QHash<QString, int>> m_textWidths;
    // The widths of texts with their digits made the font's widest digit
    // (m_widestDigit, null until measured), for every column.
    QHash<QString, int> m_shapeWidths;
    QChar m_widestDigit;
    int m_sortColumn = -1;
    int m_sortState = 0;
    bool m_pending = false;
    bool m_pendingPosted = false;
};
