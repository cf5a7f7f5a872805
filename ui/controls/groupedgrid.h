#pragma once
// CGroupedGridCtrl: a read-only grid whose rows are groups, each holding
// its item rows (a goods group and its goods). Clicking a heading sorts the
// groups and, inside each group, the items by that column, with the
// money-aware comparison of the program's grids. It prints itself expanded,
// as a table with the headings on top.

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

    void SetHeadings(const QStringList& headings);
    void SetColumnWidth(int column, int width);

    // Removes every row.
    void RemoveAll();
    // A new group row at the end; its index.
    int AddGroupRow(const QStringList& cells);
    // An item row at the end of the group.
    void AddItemRow(int group, const QStringList& cells);
    void SetGroupCell(int group, int column, const QString& text);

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
};
