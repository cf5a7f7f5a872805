#pragma once
// CGroupedGridCtrl: a read-only grid whose rows are groups, each holding
// its item rows (a goods group and its goods). Clicking a heading sorts the
// groups and, inside each group, the items by that column, with the
// money-aware comparison of the program's grids. It prints itself expanded,
// as a table with the headings on top.
//
// Each row may carry an integer (group rows of the goods pickers carry
// kGroupRowData, their item rows the index of their record). A left-button
// release over the grid, a double click and the Enter key are passed on as
// the signals leftButtonUp and doubleClicked, after the grid's own
// handling, as the program's other grids do.

#include <QStringList>
#include <QTreeWidget>

class QPagedPaintDevice;

namespace nomi::ui {

// Negative, 0 or positive: texts that hold the full-width yen sign compare
// by the number of digits before the point, then as text; others as plain
// text. The order of the program's grids.
int CompareMoneyText(const QString& first, const QString& second);

} // namespace nomi::ui

class CGroupedGridCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CGroupedGridCtrl(QWidget* parent = nullptr);

    // The data of a group row of the goods pickers and of "no row".
    static constexpr int kGroupRowData = 0xFFFF;

    void SetHeadings(const QStringList& headings);
    void SetColumnWidth(int column, int width);

    // Removes every row.
    void RemoveAll();
    // A new group row at the end; its index.
    int AddGroupRow(const QStringList& cells);
    // An item row at the end of the group.
    void AddItemRow(int group, const QStringList& cells);
    void SetGroupCell(int group, int column, const QString& text);
    // The same, with the row's data.
    int AddGroupRow(const QStringList& cells, int data);
    void AddItemRow(int group, const QStringList& cells, int data);

    // The data of the selected row; kGroupRowData without one (or for a
    // row that carries none).
    int SelectedRowData() const;
    // The text of the selected row in the column; empty without one.
    QString SelectedRowCell(int column) const;
    // Selects the first item row of the first group and scrolls it into
    // view; false when there is none.
    bool SelectFirstItem();
    // Selects the item row and scrolls it into view.
    void SelectItem(int group, int item);
    // Selects the group row.
    void SelectGroup(int group);

    int GroupCount() const;
    int ItemCount(int group) const;
    QString GroupCell(int group, int column) const;
    QString ItemCell(int group, int item, int column) const;

    // Opens every group.
    void ExpandAll();

    // The grid as an HTML table: the headings, then each group row followed
    // by its item rows (the first column of an item row left empty).
    QString TableHtml() const;
    // Opens every group and prints the table on the device (a printer or a
    // PDF writer). False without a device.
    bool Print(QPagedPaintDevice* device);

signals:
    void leftButtonUp();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
