#pragma once
// CPyxListModel: the texts and colours behind the grid list (CPyxListCtrl).
//
// A table of rows and columns; each cell has a text, a text colour and a
// background colour, each column a heading and an alignment. Views learn
// of changed cells in batches: a write marks its row as changed, and the
// changed rows are announced as one dataChanged per run of consecutive
// rows (covering every column), never one signal per cell. The batch is
// sent when control returns to the event loop, when the outermost
// BeginBatch/EndBatch pair ends, before any row or column is inserted or
// removed, or when Flush is called.

#include "ui/base/wintypes.h"

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class CPyxListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Column alignment: 0 left, 1 centre, 2 right.
    enum Alignment { AlignLeft = 0, AlignCenter = 1, AlignRight = 2 };

    explicit CPyxListModel(QObject* parent = nullptr);
    ~CPyxListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Columns. An index beyond the end appends.
    int InsertColumn(int column, const QString& heading, int alignment);
    bool RemoveColumn(int column);
    int ColumnAlignment(int column) const;
    QString ColumnHeading(int column) const;

    // Rows: a new row has the text in column 0 and empty texts elsewhere.
    // An index beyond the end appends; returns the new row's index.
    int InsertRow(int row, const QString& text);
    // Appends many rows at once (each list gives the texts of its columns).
    void AppendRows(const std::vector<QStringList>& rows);
    bool RemoveRow(int row);
    void RemoveAllRows();

    // Cell writes; false for a cell outside the table.
    bool SetText(int row, int column, const QString& text);
    // The texts of a row from column 0 on (missing ones are left as they are).
    bool SetRowTexts(int row, const QStringList& texts);
    bool SetTextColor(int row, int column, nomi::ui::COLORREF color);
    QString Text(int row, int column) const;
    nomi::ui::COLORREF TextColor(int row, int column) const;
    nomi::ui::COLORREF BackgroundColor(int row, int column) const;

    // Changes inside a batch are announced together when the outermost
    // batch ends.
    void BeginBatch();
    void EndBatch();
    // Announces the changed rows now.
    void Flush();
    bool HasPendingChanges() const { return !m_dirtyRows.empty(); }

private:
    struct Cell {
        QString text;
        nomi::ui::COLORREF textColor = 0;
        nomi::ui::COLORREF background = 0xFFFFFF;
    };
    struct Column {
        QString heading;
        int alignment = AlignLeft;
    };

    bool validCell(int row, int column) const;
    void markDirty(int row);
    void scheduleFlush();

    std::vector<Column> m_columns;
    std::vector<std::vector<Cell>> m_rows;
    std::vector<int> m_dirtyRows; // unsorted, without duplicates (see m_rowDirty)
    std::vector<bool> m_rowDirty;
    int m_batchDepth = 0;
    bool m_flushQueued = false;
};
