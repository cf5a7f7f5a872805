// The grid list with cell controls: control ids, placement by the size rule,
// hiding under the header, following a column resize, replacing and deleting
// controls, the shared column's write-back, notifications to the owner,
// owner drawing, and the batched change announcements of the model.

#include "uitest.h"

#include "ui/base/controlid.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/pyxlistmodel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace nomi::ui;

namespace {

// Drives a real, shown list widget and its model through their public calls, then compares the
// child controls, texts, signals and painted pixels with figures worked out by hand. The list
// pairs cells with child widgets, so most tests create a cell's control, change a row, column or
// scroll position, and read the control's geometry or lifetime afterwards. Two things happen late:
// removed controls may wait for a posted deferred delete, and the model holds back its change
// signals. Tests therefore watch removed controls through QPointer, and deliver pending deletes or
// run the event loop before the final checks.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class PyxListTest : public ::testing::Test {
protected:
    // The list is a member of the fixture and a QWidget needs a QApplication first. The suite
    // set-up runs before any fixture object is constructed, so the application exists in time.
    static void SetUpTestSuite() { uitest::ensureApp(); }

    void SetUp() override {
        // The list must be shown because isVisible() on a child control is true only when its
        // ancestors are visible too. The 300 pixel height also decides how many rows fit before
        // scrolling starts.
        list.resize(640, 300);
        list.show();
    }

    // A column with one control per cell.
    int addControlColumn(int column, int format, int width, bool fit, const int* size = nullptr) {
        PYXLISTCOLUMN descriptor;
        descriptor.nCol = column;
        descriptor.strHeading = QStringLiteral("C%1").arg(column);
        descriptor.nFormat = format;
        descriptor.nWidth = width;
        descriptor.bHasControls = true;
        descriptor.bFit = fit;
        // When given, points at two ints, width then height. It is left null by the tests whose
        // controls fill their cells.
        descriptor.pSize = size;
        return list.InsertColumnEx(descriptor);
    }

    // Google Test builds a new fixture for each test, so every test starts with an empty list of
    // its own.
    CPyxListCtrl list;
};

TEST_F(PyxListTest, ControlIdsCountAcrossCellsAndCallers) {
    addControlColumn(0, LVCFMT_LEFT, 80, true);
    // Traces the counter: the button takes 10001, the direct call to NextControlId() uses up
    // 10002, and the edit made afterwards gets 10003. Asking for an id therefore consumes it.
    list.InsertItem(0, QStringLiteral("a"), CPyxListCtrl::KindButton);
    EXPECT_EQ(controlId(list.GetCellControl(0, 0)), 10001);
    EXPECT_EQ(list.NextControlId(), 10002);
    list.InsertItem(1, QStringLiteral("b"), CPyxListCtrl::KindEdit);
    EXPECT_EQ(controlId(list.GetCellControl(1, 0)), 10003);
    EXPECT_EQ(GetWindowText(list.GetCellControl(1, 0)), QStringLiteral("b"));
    // Kinds outside the table make no control.
    list.InsertItem(2, QStringLiteral("c"), 7);
    EXPECT_EQ(list.GetCellControl(2, 0), nullptr);
    // The refused kind used no number: the last control had 10003, so the next id is 10004.
    EXPECT_EQ(list.NextControlId(), 10004);
}

TEST_F(PyxListTest, ControlsThatKeepTheirSizeFollowTheColumnAlignment) {
    list.SetRowHeight(24);
    // The expected figures come from a cell 94 wide and 24 high with a margin of 2 at each side. A
    // control of 45 by 18 has its top at (24 - 18) / 2 = 3. Its left is 24 when centred (49 / 2
    // rounded down), 2 at the left and 94 - 2 - 45 = 47 at the right. Width and height are judged
    // separately, so a control too tall for the row keeps its width and its side margin.
    struct Case {
        int format;
        int width, height;
        int expectLeftOffset, expectWidth; // relative to the cell
        int expectTopOffset, expectHeight;
    } cases[] = {
        {LVCFMT_CENTER, 45, 18, (94 - 45) / 2, 45, 3, 18},
        {LVCFMT_CENTER, 92, 18, 0, 94, 3, 18}, // 92 + 4 does not fit: whole width
        {LVCFMT_LEFT, 45, 18, 2, 45, 3, 18},
        {LVCFMT_RIGHT, 45, 18, 94 - 2 - 45, 45, 3, 18},
        {LVCFMT_LEFT, 45, 30, 2, 45, 0, 24}, // too tall: whole height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " size " << c.width << "x" << c.height);
        CPyxListCtrl local;
        local.resize(400, 200);
        local.SetRowHeight(24);
        // The plain first column moves the tested cell away from the list's left edge, so the
        // offsets are checked against the cell and not against zero.
        local.InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 50);
        PYXLISTCOLUMN descriptor;
        descriptor.nCol = 1;
        descriptor.nFormat = c.format;
        descriptor.nWidth = 94;
        descriptor.bHasControls = true;
        descriptor.bFit = false;
        const int size[2] = {c.width, c.height};
        descriptor.pSize = size;
        local.InsertColumnEx(descriptor);
        local.show();
        local.InsertItem(0, QStringLiteral("row"));
        local.SetItemText(0, 1, QStringLiteral("ok"), CPyxListCtrl::KindButton);
        // Places the controls at once. Without this call the geometry read below could still be
        // that of an earlier layout.
        local.RepositionControls();
        const QRect cell = local.CellRect(0, 1);
        // All offsets in the table assume this width, so a cell of another size stops the test
        // instead of giving misleading differences.
        ASSERT_EQ(cell.width(), 94);
        const QRect placed = local.GetCellControl(0, 1)->geometry();
        EXPECT_EQ(placed, QRect(cell.left() + c.expectLeftOffset, cell.top() + c.expectTopOffset, c.expectWidth,
                                c.expectHeight));
    }
}

TEST_F(PyxListTest, FittingControlsFillTheirCellsAndHideUnderTheHeader) {
    addControlColumn(0, LVCFMT_LEFT, 100, true);
    list.SetRowHeight(20);
    // Sixty rows of 20 pixels make 1200, far more than the 300 pixel list can show, so the scroll
    // bar has room to reach row 10.
    for (int r = 0; r < 60; ++r)
        list.InsertItem(r, QStringLiteral("row %1").arg(r), CPyxListCtrl::KindCheck);
    list.RepositionControls();
    QWidget* first = list.GetCellControl(0, 0);
    EXPECT_EQ(first->geometry(), list.CellRect(0, 0));
    EXPECT_TRUE(first->isVisible());

    // The bar counts rows, not pixels: value 10 puts row 10 at the top and rows 0 to 9 above the
    // visible area. RepositionControls() is not called here, because scrolling by itself has to
    // hide and move the controls.
    list.verticalScrollBar()->setValue(10);
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(list.GetCellControl(9, 0)->isVisible());
    QWidget* top = list.GetCellControl(10, 0);
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->geometry(), list.CellRect(10, 0));
    // The edge case of the hiding rule: a cell starting exactly at 0 keeps its control visible,
    // while row 9 directly above it does not.
    EXPECT_EQ(top->geometry().top(), 0);

    // Scrolling away hides a control but does not destroy it, so the pointer taken before the
    // scroll is still the one shown again.
    list.verticalScrollBar()->setValue(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), list.CellRect(0, 0));
}

TEST_F(PyxListTest, ControlsFollowAColumnResizeShortlyAfterIt) {
    list.InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 80);
    addControlColumn(1, LVCFMT_LEFT, 60, true);
    list.InsertItem(0, QStringLiteral("row"));
    list.SetItemText(0, 1, QStringLiteral("x"), CPyxListCtrl::KindButton);
    list.RepositionControls();
    QWidget* button = list.GetCellControl(0, 1);
    const QRect before = button->geometry();

    // Widening column 0 from 80 to 130 moves column 1 right by 50. The control is moved later from
    // the event loop, which is why its geometry is unchanged on the next line and the test then
    // waits.
    list.horizontalHeader()->resizeSection(0, 130);
    EXPECT_EQ(button->geometry(), before); // not yet
    ASSERT_TRUE(uitest::waitFor([&] { return button->geometry().left() == before.left() + 50; }));
    EXPECT_EQ(button->geometry(), list.CellRect(0, 1));
}

TEST_F(PyxListTest, SettingACellReplacesItsControl) {
    list.InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 80);
    addControlColumn(1, LVCFMT_LEFT, 80, true);
    list.InsertItem(0, QStringLiteral("row"));
    list.SetItemText(0, 1, QStringLiteral("old"), CPyxListCtrl::KindButton);
    // A QPointer turns null when its widget is destroyed, so the old control can be examined after
    // the replacement without a dangling pointer.
    QPointer<QWidget> old = list.GetCellControl(0, 1);
    ASSERT_TRUE(old);

    list.SetItemText(0, 1, QStringLiteral("new"), CPyxListCtrl::KindCombo);
    QWidget* replacement = list.GetCellControl(0, 1);
    EXPECT_NE(replacement, old.data());
    EXPECT_TRUE(qobject_cast<QComboBox*>(replacement));
    EXPECT_EQ(list.GetCellKind(0, 1), CPyxListCtrl::KindCombo);
    EXPECT_EQ(list.GetItemText(0, 1), QStringLiteral("new"));
    // Either immediate or deferred deletion is accepted, but a control still waiting for deletion
    // must be hidden, or it would lie over its replacement.
    EXPECT_TRUE(old.isNull() || old->isHidden());
    flushDeletes();
    EXPECT_TRUE(old.isNull());

    // A supplied control is the list's; giving the same control again keeps it.
    auto* supplied = new QLineEdit;
    // The line edit is created without a parent. Handing it over reparents it to ControlParent()
    // and writes the cell's text into it, even though the kind is KindNone.
    list.SetItemText(0, 1, QStringLiteral("typed"), CPyxListCtrl::KindNone, supplied);
    EXPECT_EQ(list.GetCellControl(0, 1), supplied);
    EXPECT_EQ(supplied->parentWidget(), list.ControlParent());
    EXPECT_EQ(supplied->text(), QStringLiteral("typed"));
    QPointer<QWidget> guard = supplied;
    // Replacing a cell's control deletes the previous one, so the list has to notice that both are
    // the same widget. Otherwise this call would destroy the control it was just given.
    list.SetItemText(0, 1, QStringLiteral("again"), CPyxListCtrl::KindNone, supplied);
    flushDeletes();
    // Stops the test if the widget is gone, since the lines below use the raw pointer.
    ASSERT_TRUE(guard);
    EXPECT_EQ(list.GetCellControl(0, 1), supplied);
    EXPECT_EQ(supplied->text(), QStringLiteral("again"));
}

TEST_F(PyxListTest, DeletingRowsAndColumnsDeletesTheirControls) {
    addControlColumn(0, LVCFMT_LEFT, 80, true);
    addControlColumn(1, LVCFMT_LEFT, 80, true);
    for (int r = 0; r < 3; ++r) {
        list.InsertItem(r, QStringLiteral("r%1").arg(r), CPyxListCtrl::KindButton);
        list.SetItemText(r, 1, QStringLiteral("e%1").arg(r), CPyxListCtrl::KindEdit);
    }
    // The pointers are taken before the deletion because row numbers shift with it: what is row 2
    // now is row 1 afterwards.
    QPointer<QWidget> row1a = list.GetCellControl(1, 0), row1b = list.GetCellControl(1, 1);
    QPointer<QWidget> row2b = list.GetCellControl(2, 1);
    EXPECT_EQ(list.DeleteItem(1), 1);
    flushDeletes();
    EXPECT_TRUE(row1a.isNull());
    EXPECT_TRUE(row1b.isNull());
    EXPECT_EQ(list.GetItemCount(), 2);
    // The rows below move up with their existing widgets. The edit made for row 2 is the same
    // object, now found at row 1, and is not built again.
    EXPECT_EQ(list.GetCellControl(1, 1), row2b.data());
    EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("e2"));

    EXPECT_EQ(list.DeleteColumn(1), 1);
    flushDeletes();
    EXPECT_TRUE(row2b.isNull());
    EXPECT_EQ(list.GetColumnCount(), 1);
    // An index outside the grid throws, whereas an existing cell without a control gives a null
    // pointer.
    EXPECT_THROW(list.GetCellControl(0, 1), std::out_of_range);
    EXPECT_THROW(list.GetCellControl(5, 0), std::out_of_range);
    // Deleting a column that does not exist is answered with 0 and does not throw, unlike the cell
    // lookups above.
    EXPECT_EQ(list.DeleteColumn(4), 0);

    QPointer<QWidget> remaining = list.GetCellControl(0, 0);
    list.DeleteAllItems();
    flushDeletes();
    EXPECT_TRUE(remaining.isNull());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.ListModel()->rowCount(), 0);
}

TEST_F(PyxListTest, RowsLoadedStraightIntoTheModelGetCells) {
    addControlColumn(0, LVCFMT_LEFT, 80, true);
    PYXLISTCOLUMN shared;
    shared.nCol = 1;
    shared.bHasControls = true;
    shared.bShared = true;
    shared.nSharedKind = CPyxListCtrl::KindCombo;
    list.InsertColumnEx(shared);
    list.InsertItem(0, QStringLiteral("first"), CPyxListCtrl::KindButton);
    // The second row brings one text for two columns. The list must still give it a complete set
    // of cells, or the lookup at (2, 1) below would be out of range.
    list.ListModel()->AppendRows({{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b")}});
    ASSERT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(1, 0), QStringLiteral("a"));
    // Rows that come in through the model carry no kind, so their cells have no control of their
    // own even in a control column. In the shared column every row answers with the one shared
    // control.
    EXPECT_EQ(list.GetCellControl(1, 0), nullptr);
    EXPECT_EQ(list.GetCellControl(2, 1), list.GetSharedControl(1));
    list.SetItemText(2, 0, QStringLiteral("b"), CPyxListCtrl::KindEdit);
    QPointer<QWidget> edit = list.GetCellControl(2, 0);
    ASSERT_TRUE(edit);
    list.viewport()->grab(); // paints every row

    // The row is removed behind the list's back. The list has to follow the model's signals to
    // drop its cells and delete the edit made for this row.
    list.ListModel()->RemoveRow(2);
    EXPECT_EQ(list.GetItemCount(), 2);
    flushDeletes();
    EXPECT_TRUE(edit.isNull());
    list.ListModel()->RemoveAllRows();
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(PyxListTest, SharedColumnControlFollowsClicksAndWritesBack) {
    list.InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 100);
    PYXLISTCOLUMN shared;
    shared.nCol = 1;
    shared.strHeading = QStringLiteral("note");
    shared.nWidth = 120;
    shared.bHasControls = true;
    shared.bShared = true;
    shared.nSharedKind = CPyxListCtrl::KindEdit;
    list.InsertColumnEx(shared);
    for (int r = 0; r < 4; ++r) {
        list.InsertItem(r, QStringLiteral("r%1").arg(r));
        list.SetItemText(r, 1, QStringLiteral("n%1").arg(r));
    }
    auto* edit = qobject_cast<QLineEdit*>(list.GetSharedControl(1));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(list.GetCellControl(2, 1), edit);
    // The shared control exists from the start but stays hidden until a click places it over a
    // cell.
    EXPECT_TRUE(edit->isHidden());

    QWidget* viewport = list.viewport();
    // The click goes to the viewport, so the cell rectangle is used in viewport coordinates.
    const auto clickCell = [&](int row, int column) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, list.CellRect(row, column).center());
    };
    clickCell(1, 1);
    EXPECT_TRUE(list.IsSharedControlShown(1));
    EXPECT_EQ(list.GetSharedControlRow(1), 1);
    EXPECT_FALSE(edit->isHidden());
    EXPECT_EQ(edit->geometry(), list.CellRect(1, 1));
    EXPECT_EQ(edit->text(), QStringLiteral("n1"));

    // Moving to another row of the same column writes the old row back.
    edit->setText(QStringLiteral("changed 1"));
    // Order matters inside the list: the text must be stored in row 1 before "n3" is loaded into
    // the same edit, or "changed 1" would be lost.
    clickCell(3, 1);
    EXPECT_EQ(list.GetItemText(1, 1), QStringLiteral("changed 1"));
    EXPECT_EQ(list.GetSharedControlRow(1), 3);
    EXPECT_EQ(edit->text(), QStringLiteral("n3"));

    // A click on another column writes back and hides.
    edit->setText(QStringLiteral("changed 3"));
    clickCell(0, 0);
    EXPECT_EQ(list.GetItemText(3, 1), QStringLiteral("changed 3"));
    EXPECT_FALSE(list.IsSharedControlShown(1));
    EXPECT_EQ(list.GetSharedControlRow(1), -1);
    EXPECT_TRUE(edit->isHidden());

    // A click below the rows (row -1) writes back and hides as well.
    clickCell(2, 1);
    edit->setText(QStringLiteral("changed 2"));
    // Four rows leave the lower part of the viewport empty, so a point 5 pixels above its bottom
    // hits no row.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(10, viewport->height() - 5));
    EXPECT_EQ(list.GetItemText(2, 1), QStringLiteral("changed 2"));
    EXPECT_TRUE(edit->isHidden());

    // Deleting a row above keeps the control over its own row.
    clickCell(3, 1);
    // The control was over row 3, which becomes row 2 once row 0 is gone, so both the remembered
    // row and the geometry have to change.
    list.DeleteItem(0);
    EXPECT_EQ(list.GetSharedControlRow(1), 2);
    EXPECT_EQ(edit->geometry(), list.CellRect(2, 1));
    // This deletes the very row the control stands on. The shared control belongs to the column,
    // so it is hidden and reset to row -1 but not deleted.
    list.DeleteItem(2);
    EXPECT_EQ(list.GetSharedControlRow(1), -1);
    EXPECT_TRUE(edit->isHidden());
}

TEST_F(PyxListTest, CellControlsReportToTheOwnerWithRowColumnKindAndDetail) {
    setControlId(&list, 1234);
    // Seven columns and five rows allow cells such as (3, 6), (1, 2) and (2, 4), where exchanging
    // row and column would be noticed.
    for (int c = 0; c < 7; ++c)
        addControlColumn(c, LVCFMT_LEFT, 70, true);
    for (int r = 0; r < 5; ++r)
        list.InsertItem(r, QStringLiteral("r%1").arg(r));
    list.SetItemText(3, 6, QStringLiteral("go"), CPyxListCtrl::KindButton);
    list.SetItemText(1, 2, QStringLiteral("on"), CPyxListCtrl::KindCheck);
    list.SetItemText(2, 4, QString(), CPyxListCtrl::KindEdit);
    list.RepositionControls();

    // Plain copies of the fields, taken while the signal is being delivered, so the checks do not
    // depend on how long the notification's data lives.
    struct Seen {
        QWidget* from;
        UINT id, code;
        int row, column, kind;
        QWidget* control;
        UINT controlId, notifyCode;
    };
    std::vector<Seen> seen;
    QObject::connect(&list, &CPyxListCtrl::CellNotify, [&](const NMCELLNOTIFY& n, LRESULT*) {
        // What pDetail points at depends on the source: a CELLCOMMAND for a control's command, as
        // here, but an NMHDR for a forwarded notification, as in the next handler.
        const auto* command = static_cast<const CELLCOMMAND*>(n.pDetail);
        seen.push_back({n.hdr.hwndFrom, n.hdr.idFrom, n.hdr.code, n.nRow, n.nCol, n.nKind, command->hwndCtrl,
                        command->nCtrlID, command->nCode});
    });

    auto* button = qobject_cast<QPushButton*>(list.GetCellControl(3, 6));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].from, &list);
    EXPECT_EQ(seen[0].id, 1234u);
    EXPECT_EQ(seen[0].code, CPyxListCtrl::NM_CELLNOTIFY);
    EXPECT_EQ(seen[0].row, 3);
    EXPECT_EQ(seen[0].column, 6);
    EXPECT_EQ(seen[0].kind, CPyxListCtrl::KindButton);
    EXPECT_EQ(seen[0].control, button);
    EXPECT_EQ(seen[0].controlId, static_cast<UINT>(controlId(button)));
    EXPECT_EQ(seen[0].notifyCode, BN_CLICKED);

    QTest::mouseClick(list.GetCellControl(1, 2), Qt::LeftButton);
    QTest::keyClicks(list.GetCellControl(2, 4), QStringLiteral("x"));
    // One click and one typed character add exactly one notification each to the first. The texts
    // set earlier are not counted because the handler was connected after them.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(std::make_tuple(seen[1].row, seen[1].column, seen[1].kind, seen[1].notifyCode),
              std::make_tuple(1, 2, int(CPyxListCtrl::KindCheck), BN_CLICKED));
    EXPECT_EQ(std::make_tuple(seen[2].row, seen[2].column, seen[2].kind, seen[2].notifyCode),
              std::make_tuple(2, 4, int(CPyxListCtrl::KindEdit), EN_CHANGE));

    // A notification of a supplied control carries its header and the owner's answer.
    QObject::disconnect(&list, &CPyxListCtrl::CellNotify, nullptr, nullptr);
    QObject::connect(&list, &CPyxListCtrl::CellNotify, [&](const NMCELLNOTIFY& n, LRESULT* result) {
        const auto* header = static_cast<const NMHDR*>(n.pDetail);
        *result = header->code == 77u && n.nRow == 3 ? 42 : -1;
    });
    NMHDR header;
    header.hwndFrom = button;
    header.code = 77;
    LRESULT answer = 0;
    // The list finds the cell from the control alone. The return value says that a cell was found,
    // while the owner's answer comes back separately through the pointer: code 77 from row 3 gives
    // 42.
    EXPECT_TRUE(list.ForwardNotify(button, header, &answer));
    EXPECT_EQ(answer, 42);
    QLineEdit stranger;
    // A widget that belongs to no cell is refused, so no owner is told of it.
    EXPECT_FALSE(list.ForwardCommand(&stranger, BN_CLICKED));

    // A button may delete its own row from its notification.
    QObject::disconnect(&list, &CPyxListCtrl::CellNotify, nullptr, nullptr);
    // The row, and with it the button, is removed while the button is still inside its own click
    // handling. The list must therefore put off the actual deletion until that has returned.
    QObject::connect(&list, &CPyxListCtrl::CellNotify, [&](const NMCELLNOTIFY& n, LRESULT*) { list.DeleteItem(n.nRow); });
    QPointer<QPushButton> guard = button;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(list.GetItemCount(), 4);
    flushDeletes();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(PyxListTest, OwnerDrawingFillsSelectedFocusedAndPlainRows) {
    list.InsertColumn(0, QStringLiteral("name"), LVCFMT_LEFT, 100);
    list.InsertColumn(1, QStringLiteral("value"), LVCFMT_RIGHT, 100);
    for (int r = 0; r < 4; ++r) {
        list.InsertItem(r, QStringLiteral("row %1").arg(r));
        list.SetItemText(r, 1, QStringLiteral("%1").arg(r * 10));
    }
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red and not blue.
    list.SetCellTextColor(2, 1, 0x0000FF);
    list.selectionModel()->select(list.model()->index(0, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate makes row 1 current without touching the selection, so row 0 stays selected and the
    // two fills can be told apart.
    list.selectionModel()->setCurrentIndex(list.model()->index(1, 0), QItemSelectionModel::NoUpdate);
    list.activateWindow();
    list.setFocus();
    // Activation and focus come from the window system after a delay. A picture taken too early
    // could miss the focused look.
    ASSERT_TRUE(uitest::waitFor([&] { return list.hasFocus(); }));
    QApplication::processEvents();

    const QImage shot = list.viewport()->grab().toImage();
    const auto fillOf = [&](int row) {
        const QRect cell = list.CellRect(row, 0);
        // Sampled near the upper right corner of the cell, away from the left-aligned text, so the
        // pixel shows the fill and not a glyph.
        return shot.pixelColor(cell.right() - 2, cell.top() + 1);
    };
    EXPECT_EQ(fillOf(0), QColor(0x39, 0x80, 0xF4)); // selected
    EXPECT_EQ(fillOf(1), QColor(0xC8, 0xC8, 0xC8)); // focused
    EXPECT_EQ(fillOf(2), QColor(Qt::white));
    EXPECT_EQ(fillOf(3), QColor(Qt::white));
    // The red text of row 2, right-aligned in column 1.
    const QRect cell = list.CellRect(2, 1);
    bool red = false;
    // Searches just the right half of the cell, so red text drawn at the left would not count. The
    // limits on the channels are loose because smoothed glyph edges blend with the background.
    for (int x = cell.left() + cell.width() / 2; x < cell.right() && !red; ++x)
        for (int y = cell.top(); y <= cell.bottom() && !red; ++y) {
            const QColor c = shot.pixelColor(x, y);
            red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    EXPECT_TRUE(red);
}

TEST(PyxListModelTest, ChangesAreAnnouncedOncePerRunOfRows) {
    // This test uses no fixture, so it has to make sure of the application itself before
    // processEvents() is needed.
    uitest::ensureApp();
    CPyxListModel model;
    for (int c = 0; c < 8; ++c)
        model.InsertColumn(c, QStringLiteral("c%1").arg(c), CPyxListModel::AlignLeft);
    std::vector<QStringList> rows(1000);
    for (int r = 0; r < 1000; ++r)
        for (int c = 0; c < 8; ++c)
            rows[r].append(QStringLiteral("%1.%2").arg(r).arg(c));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.AppendRows(rows);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 1000);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Eight cells of one row: one announcement for the row, when the event
    // loop runs.
    for (int c = 0; c < 8; ++c)
        model.SetText(500, c, QStringLiteral("new %1").arg(c));
    // A colour change joins the row's pending text changes and adds no announcement of its own.
    model.SetTextColor(500, 3, 0xFF);
    EXPECT_EQ(changed.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(changed.count(), 1);
    // The announced range runs over the whole row, from column 0 to column 7.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(500, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(500, 7));

    // Rows 7..9 and 20 in a batch: two runs.
    changed.clear();
    model.BeginBatch();
    // The rows are given out of order on purpose. They have to be sorted before neighbours are
    // joined: 9, 20, 7, 8 becomes 7 to 9 and 20.
    for (int r : {9, 20, 7, 8})
        model.SetRowTexts(r, {QStringLiteral("x"), QStringLiteral("y")});
    // Row 8 is already pending, so this further change must not add a third run.
    model.SetText(8, 5, QStringLiteral("z"));
    EXPECT_EQ(changed.count(), 0);
    // Ending the batch sends the announcements at once, without waiting for the event loop.
    model.EndBatch();
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 7);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 9);
    EXPECT_EQ(changed[1][0].toModelIndex().row(), 20);
    EXPECT_EQ(changed[1][1].toModelIndex().row(), 20);

    // An unchanged text announces nothing; a structural change sends what
    // is pending first, under the old row numbers.
    changed.clear();
    model.SetText(100, 0, model.Text(100, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
    model.SetText(100, 0, QStringLiteral("before"));
    // The new top row pushes row 100 down to 101. Sent after the insertion, the pending number 100
    // would point views at the wrong row.
    model.InsertRow(0, QStringLiteral("top"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 100);
    EXPECT_EQ(model.Text(101, 0), QStringLiteral("before"));
    QCoreApplication::processEvents();
    // The delayed announcement scheduled by SetText() finds nothing left to send, so the change is
    // not reported twice.
    EXPECT_EQ(changed.count(), 1);

    // The model now has 1001 rows and columns 0 to 7. A row or column beyond them is refused with
    // false, without an exception.
    EXPECT_FALSE(model.SetText(5000, 0, QStringLiteral("no")));
    EXPECT_FALSE(model.SetText(0, 8, QStringLiteral("no")));
}

} // namespace
