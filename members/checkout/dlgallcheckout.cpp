/*
 * Lists the stored check-outs, runs the whole-house check-out, pays temporary and local users back
 * row by row and prints the table. m_Rows holds the data; the visible m_List and the hidden m_Grid
 * show the same rows in the same order, and m_listRows leads from a shown row back to its index in
 * m_Rows. Until a run has been started, RefreshList fills m_Rows from the database; afterwards
 * m_bDone makes it draw what RunAllCheckOut left there. InitColumns has to come first, since it
 * creates m_Grid, which the later steps use unchecked. A refund click arrives through the list's
 * CellNotify, is settled in the database and only then changes the row on screen.
 */
#include "members/checkout/dlgallcheckout.h"

#include "center/cashier/cashierops.h"
#include "center/cashier/cashiertexts.h"
#include "center/cashier/pendingrows.h"
#include "core/log/applog.h"
#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "members/checkout/returndlg.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/pyxlistctrl.h"
#include "ui/controls/pyxlistmodel.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>

using namespace nomi::ui;
using nomi::members::CAllCheckOutRow;

namespace {

// Pixel widths in column order: account, name, class, computer, amount, refund state, button. Both
// tables take them, and widenForNote may then enlarge the name column.
constexpr int kWidths[CDlgAllCheckOut::kColumnCount] = {125, 80, 90, 70, 90, 100, 80};

// Asked anew at each call, so no pointer to the data layer is kept here; a current cashier has to
// be set before the dialog is used.
CNomiDAL& dal()
{
    return nomi::center::currentCashier()->Context().Dal();
}

} // namespace

// Creates and places the fixed controls only. The columns and m_Grid follow in OnInitDialog, so
// nothing here may touch m_Grid.
CDlgAllCheckOut::CDlgAllCheckOut(QWidget* parent)
    : CCashierDialog(IDD, parent), m_terminals(nomi::members::AllCheckOutTerminals::Program())
{
    setWindowTitle(QStringLiteral(" 全场结账"));
    auto* note = withId(new QLabel(QStringLiteral("断电或者断网后应急全场结账：会员用户结账，临时用户退款。"), this),
                        IDC_NOTE);
    auto* report = withId(
        new QLabel(QStringLiteral("正常情况下，严禁操作！该操作会导致全场锁屏，停止计费！！！"), this), IDC_REPORT);
    report->setWordWrap(true);
    m_Failure = withId(new QLabel(this), IDC_FAILURE);
    m_Failure->setWordWrap(true);
    m_Failure->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_Failure->hide();
    auto* group = withId(new QGroupBox(this), IDC_GROUP);
    auto* laneLabel = withId(new QLabel(QStringLiteral("便捷通道："), this), IDC_FASTLANE_LABEL);
    laneLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_FastLane = withId(new QLineEdit(this), IDC_FASTLANE);
    auto* search = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_SEARCH);
    auto* ok = withId(new QPushButton(QStringLiteral("全场停止计费"), this), IDOK);
    auto* print = withId(new QPushButton(QStringLiteral("打印(&P)"), this), IDC_PRINT);
    // Never seen: it only reserves the rectangle that InitColumns gives to m_Grid.
    auto* gridPlace = withId(new QLabel(this), IDC_GRID_PLACE);
    m_List = withId(new CPyxListCtrl(this), IDC_LIST);
    ok->setDefault(true);
    // Stays off until a run has counted at least one temporary or local user.
    print->setEnabled(false);
    search->setAutoDefault(false);
    print->setAutoDefault(false);

    placeControl(note, 8, 6, 424, 10);
    placeControl(report, 8, 18, 424, 20);
    // The failure line starts with no height at the group's own top edge (y 40). setFailureLine
    // gives it room by pushing everything from the group downwards.
    placeControl(m_Failure, 8, 40, 424, 0);
    placeControl(group, 4, 40, 432, 26);
    placeControl(laneLabel, 8, 49, 44, 12);
    placeControl(m_FastLane, 54, 47, 110, 14);
    placeControl(search, 170, 47, 50, 14);
    placeControl(ok, 270, 47, 80, 14);
    placeControl(print, 356, 47, 74, 14);
    placeControl(gridPlace, 4, 72, 432, 180);
    placeControl(m_List, 4, 72, 432, 180);
    gridPlace->hide();
    setFixedSize(dialogUnitsToPixels(0, 0, 440, 258).size());

    connect(m_List, &CPyxListCtrl::CellNotify, this,
            [this](const NMCELLNOTIFY& notify, LRESULT*) { OnListCellCommand(notify); });
}

CDlgAllCheckOut::~CDlgAllCheckOut() = default;

// ---- opening ----------------------------------------------------------------

bool CDlgAllCheckOut::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_FASTLANE_LABEL, IDC_FASTLANE}});
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setShowGrid(true);
    m_List->SetRowHeight(20);
    InitColumns();
    // The fonts are set before widenForNote measures the note, and before a read failure in
    // RefreshList measures its wrapped height; in the other order both would be computed for the
    // wrong font.
    for (int id : {int(IDC_FASTLANE), int(IDC_NOTE), int(IDC_REPORT), int(IDC_FAILURE)})
        if (QWidget* control = GetDlgItem(id))
            control->setFont(GetFont(1));
    if (QWidget* noteLabel = GetDlgItem(IDC_NOTE))
        noteLabel->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    if (QWidget* reportLabel = GetDlgItem(IDC_REPORT))
        reportLabel->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // The columns take their final widths before the rows place their
    // buttons.
    widenForNote();
    RefreshList();
    // Hidden but kept filled: FastLaneSearch looks through its cells and PrintGrid prints them.
    m_Grid->hide();
    return false;
}

// The note above the table stands on one line in its larger font. Where
// the language shown needs more room for it, the window widens and its
// content with it: the group and the table take the whole width, the
// buttons keep their place at the group's right end, and the column of
// the names takes the new room.
void CDlgAllCheckOut::widenForNote()
{
    QWidget* note = GetDlgItem(IDC_NOTE);
    if (note == nullptr)
        return;
    // The missing width in pixels. A note that needs 700 in a label of 650 gives 50: the labels,
    // group, tables, name column and window each grow by 50, while the two right-hand buttons move
    // by 50. A note that fits changes nothing; the window is never narrowed.
    const int extra = textWidthNeeded(note) - note->width();
    if (extra <= 0)
        return;
    for (int id : {int(IDC_NOTE), int(IDC_REPORT), int(IDC_FAILURE), int(IDC_GROUP), int(IDC_GRID_PLACE), int(IDC_LIST)})
        if (QWidget* control = GetDlgItem(id))
            control->resize(control->width() + extra, control->height());
    // m_Grid has no control id, so the loop over ids can't reach it and it is resized by hand.
    m_Grid->resize(m_Grid->width() + extra, m_Grid->height());
    for (int id : {int(IDOK), int(IDC_PRINT)})
        if (QWidget* button = GetDlgItem(id))
            button->move(button->x() + extra, button->y());
    constexpr int kNameColumn = 1;
    m_List->setColumnWidth(kNameColumn, m_List->columnWidth(kNameColumn) + extra);
    m_Grid->setColumnWidth(kNameColumn, m_Grid->columnWidth(kNameColumn) + extra);
    setFixedSize(width() + extra, height());
}

void CDlgAllCheckOut::InitColumns()
{
    // One text carries the six headings, separated by '|'. They are read with value(), so a
    // translation with fewer parts gives empty headings instead of an index out of range. The
    // seventh column, the button's, has no heading.
    const QStringList headings =
        LoadTextOr(589, QStringLiteral("上网账号|姓名|用户级别|电脑名称|可退金额(元)|退款状态")).split(u'|');
    QWidget* place = GetDlgItem(IDC_GRID_PLACE);
    m_Grid = new QTableWidget(0, kColumnCount, this);
    m_Grid->setGeometry(place != nullptr ? place->geometry() : QRect());
    m_Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_Grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_Grid->verticalHeader()->hide();
    QStringList gridHeadings;
    for (int c = 0; c < kColumnCount; ++c) {
        gridHeadings << (c < 6 ? headings.value(c) : QString());
        m_Grid->setColumnWidth(c, kWidths[c]);
    }
    m_Grid->setHorizontalHeaderLabels(gridHeadings);

    for (int c = 0; c < 6; ++c)
        m_List->InsertColumn(c, headings.value(c), LVCFMT_LEFT, kWidths[c]);
    // The button column is inserted by the extended call because it has to be declared as holding
    // controls; AddRow puts the refund buttons into it.
    PYXLISTCOLUMN buttons;
    buttons.nCol = kButtonColumn;
    buttons.nFormat = LVCFMT_LEFT;
    buttons.nWidth = kWidths[kButtonColumn];
    buttons.bHasControls = true;
    m_List->InsertColumnEx(buttons);
}

// ---- the table ----------------------------------------------------------------

QStringList CDlgAllCheckOut::cellTexts(const CAllCheckOutRow& row) const
{
    // Returns the first five cells only; the refund state and the button depend on whether the row
    // is refunded and are added by AddRow.
    const int roundType = nomi::members::CurrentNetBar().GetRoundType();
    if (row.bLocalUser && row.localConsumeInfo) {
        const CLocalConsumeInfo& l = *row.localConsumeInfo;
        // The deposit taken at the registration goes back with the refund:
        // unread, no amount is shown rather than one short of it (the
        // refund itself reads it again and waits for it).
        const std::optional<int> deposit = nomi::center::CCashierOps::LocalUserDeposit(l.MemberId);
        // Amounts are added in cents and rounded once, on the sum: 1250 to return and a deposit of
        // 2000 give 3250, which RefundAmountText then rounds. Rounding each part could show a
        // different total.
        return {l.SerialNum, l.Name, nomi::members::CurrentNetBar().GetUserClassName(l.ClassId), l.TermId,
                deposit ? nomi::members::RefundAmountText(l.ReturnAmount + *deposit, roundType) : QString()};
    }
    const CCheckOutInfo& c = row.checkOutInfo;
    return {c.SerialNum, c.UserName, c.ClassName, c.TerminalId, nomi::members::RefundAmountText(c.BalanceMoney, roundType)};
}

// Rebuilds both tables from m_Rows. Before a run the rows are read from the database first. After
// it they must not be: the read yields CCheckOutInfo records only, so the local users, known just
// by their localConsumeInfo, would vanish from the list.
void CDlgAllCheckOut::RefreshList()
{
    m_Grid->setRowCount(0);
    m_List->DeleteAllItems();
    // Emptied together with both tables, because row r of the list, row r of the grid and
    // m_listRows[r] must describe the same check-out.
    m_listRows.clear();
    if (!m_bDone) {
        m_Rows.clear();
        QList<CCheckOutInfo> records;
        // A table that cannot be read is said, not shown as no check-out
        // waiting for its refund; and the whole-house check-out waits for
        // a database that answers (the window opened again reads anew).
        if (!dal().ReadCheckOutInfo(records)) {
            showReadFailure(nomi::core::FailedRead(dal()));
            if (QWidget* ok = GetDlgItem(IDOK))
                ok->setEnabled(false);
        }
        for (const CCheckOutInfo& record : records) {
            CAllCheckOutRow row;
            row.checkOutInfo = record;
            m_Rows << row;
        }
    }
    // The index into m_Rows is passed on, not the position on screen, since members are skipped.
    // With a member, a temporary user, a member and a local user in m_Rows, m_listRows becomes {1,
    // 3}, and a click on list row 1 refunds m_Rows[3].
    for (int i = 0; i < m_Rows.size(); ++i)
        if (m_Rows[i].IsShown())
            AddRow(i, m_Rows[i]);
    m_List->RepositionControls();
    m_Grid->setFocus();
    if (m_Grid->rowCount() > 0) {
        m_Grid->selectRow(0);
        m_Grid->scrollToTop();
    }
}

void CDlgAllCheckOut::showReadFailure(const nomi::core::ReadFailure& failure)
{
    setFailureLine(nomi::core::ReadFailureText(failure));
}

// Shows or clears the failure text and moves the controls below it by the change in room, not by
// the whole room. With a gap of 3 pixels, a text 30 high takes 33 and shifts by 33; a following
// one 15 high takes 18 and shifts by -15; an empty text then shifts by -18, back to the start.
void CDlgAllCheckOut::setFailureLine(const QString& text)
{
    m_Failure->setText(text);
    // QRect::bottom() is the last row inside the rectangle, hence the 1 added to get the true
    // distance.
    const int gap = m_Failure->y() - (GetDlgItem(IDC_REPORT)->geometry().bottom() + 1);
    const int lineHeight = text.isEmpty() ? 0 : m_Failure->heightForWidth(m_Failure->width());
    m_Failure->resize(m_Failure->width(), lineHeight);
    m_Failure->setVisible(!text.isEmpty());
    const int room = text.isEmpty() ? 0 : lineHeight + gap;
    const int shift = room - m_failureRoom;
    if (shift == 0)
        return;
    // Has to be stored with each move: it is the only record of how far the controls are already
    // pushed down, and a stale value would make them drift with each new message.
    m_failureRoom = room;
    for (int id : {int(IDC_GROUP), int(IDC_FASTLANE_LABEL), int(IDC_FASTLANE), int(IDC_SEARCH), int(IDOK),
                   int(IDC_PRINT), int(IDC_GRID_PLACE), int(IDC_LIST)})
        if (QWidget* control = GetDlgItem(id))
            control->move(control->x(), control->y() + shift);
    m_Grid->move(m_Grid->x(), m_Grid->y() + shift);
    setFixedSize(width(), height() + shift);
    m_List->RepositionControls();
}

// Appends one row to the grid, the list and m_listRows in the same call, which keeps their row
// numbers equal.
void CDlgAllCheckOut::AddRow(int index, const CAllCheckOutRow& row)
{
    const QStringList texts = cellTexts(row);
    const bool refunded = row.IsRefunded();
    const QString refundedText = LoadTextOr(591, QStringLiteral("已退款"));
    const QString refundText = LoadTextOr(590, QStringLiteral("退款"));

    const int gridRow = m_Grid->rowCount();
    m_Grid->insertRow(gridRow);
    for (int c = 0; c < kColumnCount; ++c) {
        // cellTexts ends before the state and button columns, so those start empty; one of the two
        // is then filled, depending on the refund.
        QString text = c < texts.size() ? texts[c] : QString();
        if (c == kStateColumn && refunded)
            text = refundedText;
        if (c == kButtonColumn && !refunded)
            text = refundText;
        auto* item = new QTableWidgetItem(text);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(Qt::UserRole, index);
        m_Grid->setItem(gridRow, c, item);
    }

    const int listRow = m_List->GetItemCount();
    m_List->InsertItem(listRow, texts.value(0));
    for (int c = 1; c < texts.size(); ++c)
        m_List->SetItemText(listRow, c, texts[c]);
    // Either the refunded text or a button, never both: a row already paid offers nothing to
    // click.
    if (refunded)
        m_List->SetItemText(listRow, kStateColumn, refundedText);
    else
        m_List->SetItemText(listRow, kButtonColumn, refundText, CPyxListCtrl::KindButton);
    m_listRows << index;
}

// Changes the cells in place instead of calling RefreshList, which before a run would read the
// database again. Row numbers and m_listRows stay valid.
void CDlgAllCheckOut::markRefunded(int listRow)
{
    m_List->SetItemText(listRow, kStateColumn, LoadTextOr(591, QStringLiteral("已退款")));
    m_List->SetItemText(listRow, kButtonColumn, QString(), CPyxListCtrl::KindNone);
    if (QTableWidgetItem* state = m_Grid->item(listRow, kStateColumn))
        state->setText(LoadTextOr(591, QStringLiteral("已退款")));
    if (QTableWidgetItem* button = m_Grid->item(listRow, kButtonColumn))
        button->setText(QString());
}

// ---- commands ----------------------------------------------------------------

bool CDlgAllCheckOut::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate)
        m_strFastLane = m_FastLane->text().trimmed();
    else
        m_FastLane->setText(m_strFastLane);
    return true;
}

bool CDlgAllCheckOut::OnCommand(int id)
{
    switch (id) {
    // Handled here without passing IDOK on to the base class: the button starts the run and the
    // dialog stays open for the refunds.
    case IDOK:
        OnBnClickedOk();
        return true;
    case IDC_SEARCH:
        FastLaneSearch();
        return true;
    case IDC_PRINT:
        OnBnClickedPrint();
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

bool CDlgAllCheckOut::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter in the fast lane is consumed here, so that it searches and doesn't reach the
        // default button, which starts the whole-house check-out.
        if (enter && m_FastLane->hasFocus()) {
            FastLaneSearch();
            return true;
        }
        // Typing anywhere in the dialog types into the fast lane.
        if (!enter && !m_FastLane->hasFocus() && !key->text().isEmpty() && key->text().at(0).isPrint()
            && key->modifiers() == Qt::NoModifier) {
            // The key was meant for another control, so moving the focus alone would lose the
            // character; it is inserted by hand and the event ends here.
            m_FastLane->setFocus();
            m_FastLane->insert(key->text());
            return true;
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

void CDlgAllCheckOut::OnBnClickedOk()
{
    // MB_DEFBUTTON2 makes Cancel the preselected answer, so a stray Enter does not start the run.
    if (MsgBox(LoadTextOr(587, QStringLiteral("确定要执行全场停止计费吗?")),
               MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDOK)
        return;
    // Whom to settle: a table that cannot be read stops nothing (it is not
    // "nobody online"), and the cashier may try again.
    QList<CActiveMember> online;
    {
        CWaitCursor wait;
        if (!nomi::members::LoadOnlineMembers(dal(), online)) {
            showReadFailure(nomi::core::FailedRead(dal()));
            return;
        }
    }
    setFailureLine(QString());
    // Set only once the online members have been read: a failed read leaves the stored rows on
    // screen and the button usable. From here RefreshList draws m_Rows as it is.
    m_bDone = true;
    // RunAllCheckOut appends to the list, so the stored check-outs shown until now are taken out
    // first; otherwise they would stand among this run's rows. Nothing is removed from the
    // database.
    m_Rows.clear();
    // Nothing in the dialog turns the button on again, so one opening allows one run.
    if (QWidget* ok = GetDlgItem(IDOK))
        ok->setEnabled(false);

    nomi::members::AllCheckOutCounts counts;
    {
        CWaitCursor wait;
        m_OnlineMembers = online;
        // The run handles events between two members, so a request to close can arrive in the
        // middle of it. OnCancel ignores it while this is set, as the run is still working on
        // m_OnlineMembers and m_Rows by reference.
        m_running = true;
        counts = nomi::members::RunAllCheckOut(m_OnlineMembers, m_Rows, m_terminals);
        m_running = false;
    }
    RefreshList();
    SetWindowText(GetDlgItem(IDC_REPORT),
                  nomi::util::formatText(LoadFormat(588, QStringLiteral("全场停止计费，其中成功结账会员用户 %d 位, "
                                                                        "临时用户 %d 位, 本地用户 %d 位!")),
                                         counts.members, counts.temporaryUsers, counts.localUsers));
    // Members are not listed and have no refund here: a run that settled 30 members and nobody
    // else leaves an empty table and printing off.
    if (counts.temporaryUsers > 0 || counts.localUsers > 0)
        if (QWidget* print = GetDlgItem(IDC_PRINT))
            print->setEnabled(true);
}

void CDlgAllCheckOut::OnCancel()
{
    if (m_running)
        return;
    CCashierDialog::OnCancel();
}

void CDlgAllCheckOut::OnListCellCommand(const NMCELLNOTIFY& notify)
{
    // The notification's detail is checked for null before its code is read; only a click in the
    // button column goes on to a refund.
    const auto* command = static_cast<const CELLCOMMAND*>(notify.pDetail);
    if (command == nullptr || command->nCode != BN_CLICKED || notify.nCol != kButtonColumn)
        return;
    const int listRow = notify.nRow;
    if (listRow < 0 || listRow >= m_listRows.size())
        return;
    // The clicked row only: another row of the same account (an earlier
    // check-out of a reused temporary account) is a different refund.
    CAllCheckOutRow& row = m_Rows[m_listRows[listRow]];
    // Guards against paying twice. row refers into m_Rows, so nothing may clear or extend that
    // list before this method returns, not even while the confirmation box is open.
    if (row.IsRefunded())
        return;
    if (row.bLocalUser && row.localConsumeInfo) {
        // Only isLocal is filled in; the details of the stay travel in the localConsumeInfo passed
        // beside it.
        CActiveMemberRecord member;
        member.isLocal = 1;
        // Paid against his rows as they are now: a user another desk or his
        // terminal has checked out and refunded since the run is refused
        // and named (his row shows refunded), one whose money changed is
        // refused; neither is paid from the run's figures.
        CNomiDAL::StayRefusal refusal = CNomiDAL::StayRefusal::None;
        row.bRefunded = nomi::center::CCashierOps::LocalCheckOutLocalUser(
                            member, &*row.localConsumeInfo, nomi::center::CCashierOps::CheckOutBy::Cashier, &refusal)
                        != 0;
        // The call has returned 0 for this refusal, yet the user was settled elsewhere, so the row
        // is closed. After other refusals bRefunded stays false and the button remains for another
        // try.
        if (refusal == CNomiDAL::StayRefusal::CheckedOut)
            row.bRefunded = true;
        if (row.bRefunded)
            markRefunded(listRow);
        // A local user's record is not a CCheckOutInfo, so the marking below does not apply to
        // him.
        return;
    }
    CReturnDlg confirm(nullptr);
    confirm.m_CheckOutInfo = row.checkOutInfo;
    if (confirm.DoModal() != IDOK)
        return;
    // Marked by the table's key under the member's turn, so that no other
    // row of the account changes. The row stays until its refund is marked
    // (the upload keeps a row whose refund is open), and the mark makes its
    // card return due: the upload sends it to the center once.
    int marked = 0;
    // Cleared first because an empty error together with marked == 0 is taken below to mean that
    // the row is gone; an older error left standing would be reported as a database fault instead.
    CNomiDAL::ClearLastError();
    const QString account = row.checkOutInfo.SerialNum;
    // marked tells the outcome: 0 when no row was marked, 1 when this call marked it, 2 when it
    // was marked before.
    const bool ran = dal().MarkCheckOutRefunded(row.checkOutInfo, marked);
    if (!ran && CNomiDAL::LastOutcomeUnknown())
        row.bMarkUnknown = true;
    // Say the first click's answer is lost: ran is false, bMarkUnknown is set and the cashier is
    // told that the refund is not marked. The second click finds 2, which becomes 1 here, and the
    // refund counts as made now. Without the flag it would be announced as paid already.
    if (marked == 2 && row.bMarkUnknown)
        marked = 1; // this desk's own mark, whose answer was lost
    // Leaves returnState and the button as they were, so the cashier can click again.
    if (!ran || marked == 0) {
        const QString reason =
            marked == 0 && CNomiDAL::LastError().isEmpty()
                ? nomi::center::cashierText(nomi::center::kTextRefundRowGone)
                : nomi::center::DatabaseFaultWords(CNomiDAL::LastError(), CNomiDAL::LastFailure());
        CAppLog::GetInstance()->Write(QStringLiteral("All check-out: the refund of %1 at %2 was not marked: %3")
                                          .arg(account, row.checkOutInfo.TerminalId, reason));
        nomi::center::CPendingRows::Tell(
            nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextRefundNotMarked), account, reason));
        return;
    }
    if (marked == 2) {
        // Refunded already (at another desk, or by an earlier click whose
        // answer was lost): nothing is paid again.
        CAppLog::GetInstance()->Write(QStringLiteral("All check-out: %1 at %2 was refunded already")
                                          .arg(account, row.checkOutInfo.TerminalId));
        nomi::center::CPendingRows::Tell(
            nomi::util::formatText(nomi::center::cashierFormat(nomi::center::kTextRefundAlreadyDone), account));
    } else {
        CAppLog::GetInstance()->Write(QStringLiteral("All check-out: the refund of %1 at %2 is marked")
                                          .arg(account, row.checkOutInfo.TerminalId));
        // With the center there, the card return goes up now.
        const auto localMode = nomi::center::cashierNeighbours().localMode;
        // With no local-mode object, or in state 1, no resume is started; the refund mark is
        // already stored by then.
        if (localMode && localMode->GetLocalModeState() != 1) {
            localMode->SetCheckOutPending(1);
            localMode->StartResume(0);
        }
    }
    // Reached for a new mark and for one found already set. The copy in memory has to follow the
    // database, since IsRefunded reads it to turn away a further click.
    row.checkOutInfo.returnState = 1;
    markRefunded(listRow);
}

void CDlgAllCheckOut::FastLaneSearch()
{
    // Takes the typed text into m_strFastLane, trimmed by DoDataExchange, so blanks alone count as
    // empty input.
    UpdateData(true);
    if (m_strFastLane.isEmpty()) {
        SetTipAnchor(IDC_FASTLANE);
        ShowBalloonTip(LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return;
    }
    for (int r = 0; r < m_Grid->rowCount(); ++r) {
        const QTableWidgetItem* item = m_Grid->item(r, 0);
        const QString account = item != nullptr ? item->text() : QString();
        // A typed tail of the account finds it; a longer text never does.
        if (account.size() >= m_strFastLane.size()
            && account.right(m_strFastLane.size()).compare(m_strFastLane, Qt::CaseInsensitive) == 0) {
            // The first match from the top wins: "a123" finds "99A123", case aside. The row number
            // found in the hidden grid is used for the visible list too, which works because
            // AddRow fills both in step.
            m_Grid->setFocus();
            m_Grid->selectRow(r);
            m_Grid->scrollToItem(m_Grid->item(r, 0));
            m_List->selectRow(r);
            m_List->setCurrentIndex(m_List->model()->index(r, 0));
            m_List->scrollTo(m_List->model()->index(r, 0));
            break;
        }
    }
    // Emptied whether or not an account was found, ready for the next one to be typed.
    m_strFastLane.clear();
    UpdateData(false);
}

// ---- printing ----------------------------------------------------------------

void CDlgAllCheckOut::OnBnClickedPrint()
{
    QPrinter printer;
    // A chooser set in m_choosePrinter takes the place of the system's print dialog; if either
    // declines, nothing is printed.
    const bool chosen = m_choosePrinter ? m_choosePrinter(printer) : QPrintDialog(&printer, this).exec() == QDialog::Accepted;
    if (chosen)
        PrintGrid(printer);
}

// Prints the grid's plain texts as an HTML table, so a row still to be refunded shows its button's
// caption in the last column.
void CDlgAllCheckOut::PrintGrid(QPrinter& printer) const
{
    // Names and accounts are data: unescaped, a '<' or '&' in one would be read as markup and
    // spoil the table.
    auto escaped = [](const QString& text) { return text.toHtmlEscaped(); };
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>");
    for (int c = 0; c < kColumnCount; ++c) {
        const QTableWidgetItem* head = m_Grid->horizontalHeaderItem(c);
        html += QStringLiteral("<th>%1</th>").arg(escaped(head != nullptr ? head->text() : QString()));
    }
    html += QStringLiteral("</tr>");
    for (int r = 0; r < m_Grid->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < kColumnCount; ++c) {
            const QTableWidgetItem* item = m_Grid->item(r, c);
            html += QStringLiteral("<td>%1</td>").arg(escaped(item != nullptr ? item->text() : QString()));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument document;
    document.setHtml(html);
    // QTextDocument lays the table out for the printer and breaks it over as many pages as it
    // needs.
    document.print(&printer);
}
