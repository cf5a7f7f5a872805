/*
 * Fills a list with member accounts and turns the chosen row into the dialog's public members. A
 * center search runs to its end inside OnInitDialog, which then calls endSearch itself; a local
 * search returns at once, and the function its background read delivers calls endSearch when the
 * rows are there. endSearch decides by the number of rows whether the dialog closes or waits for a
 * choice. The search inputs double as results: takeSelectedRow overwrites them, so they must be
 * set again before another run.
 */
#include "members/lookup/dlgmemberinfo.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

using namespace nomi::ui;

namespace {

QString sexText(int sex)
{
    return sex == 0 ? LoadTextOr(136, QStringLiteral("男")) : LoadTextOr(137, QStringLiteral("女"));
}

// One width for each column, in the order of the titles and of the cells takeSelectedRow reads.
// The array's size sets the column count; the widths add up to 540 pixels.
constexpr int kColumnWidths[] = {120, 65, 35, 70, 70, 120, 60};

// The most lines the status takes for a reason (the server's words).
constexpr int kMostStatusLines = 4;

// Shows the text on as many of the label's lines as it needs, up to
// kMostStatusLines: the label grows down for the lines past its own and the
// dialog under it by as much, so the list and the buttons keep their places;
// past those lines the text is cut with "…" (the whole text in the tip).
void setFittedText(QLabel* label, const QString& text)
{
    const QFontMetrics metrics = label->fontMetrics();
    const QRect room = label->contentsRect();
    // Measures the height of a text wrapped to the label's present width; 100000 is merely a
    // height no message reaches.
    const auto needed = [&](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, t).height();
    };
    // The limit is never below the label's own height. With a line spacing of 16 and a room of 32,
    // four lines give max(32, 64) = 64.
    const int most = std::max(room.height(), kMostStatusLines * metrics.lineSpacing());
    QString shown = text;
    if (needed(shown) > most) {
        // The "…" is measured along with the text, so adding it afterwards cannot break the limit.
        // At least one character is kept, which ends the loop even in a very narrow label.
        while (shown.size() > 1 && needed(shown + QChar(0x2026)) > most)
            shown.chop(1);
        shown += QChar(0x2026);
    }
    const int grow = needed(shown) - room.height();
    if (grow > 0) {
        QWidget* dialog = label->window();
        // The gap under the label is taken before the label grows. Example: a dialog 300 high with
        // the label ending at 280 has a gap of 20; if the label grows by 32 it ends at 312, and
        // the dialog becomes max(300, 332) = 332 high.
        const int below = dialog != label ? std::max(0, dialog->height() - (label->geometry().bottom() + 1)) : 0;
        label->resize(label->width(), label->height() + grow);
        if (dialog != label) {
            const int height = std::max(dialog->height(), label->geometry().bottom() + 1 + below);
            // The choice list's dialog has a fixed size: its height grows.
            if (dialog->minimumHeight() == dialog->maximumHeight())
                dialog->setFixedHeight(height);
            dialog->resize(dialog->width(), height);
        }
    }
    label->setText(shown);
    label->setToolTip(text);
}

} // namespace

CDlgMemberInfo::CDlgMemberInfo(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 请选择用户"));
    m_list = nomi::members::PlaceChoiceList(this, IDC_LIST);
    // The search's state, on the buttons' row.
    m_status = new QLabel(this);
    // setFittedText measures with word wrap, so the label must wrap as well for the heights to
    // agree.
    m_status->setWordWrap(true);
    placeControl(m_status, 7, 160, 260, 20);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { OnOK(); });
}

bool CDlgMemberInfo::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    initColumns();
    m_list->setRowCount(0);
    // A dialog object may be run again, so the failure mark and the status text of an earlier run
    // are dropped before the search.
    m_readFailed = false;
    m_status->clear();
    // For a center search the rows are in the list when this returns. For a local search the read
    // may still be running, and its rows arrive later.
    search();
    fitColumns();
    // The local search ends the dialog once its rows are there.
    if (!m_read.IsRunning())
        endSearch();
    return false;
}

void CDlgMemberInfo::endSearch()
{
    // The columns are fitted again because the local rows were not there when OnInitDialog fitted
    // them.
    fitColumns();
    const int rows = m_list->rowCount();
    if (rows == 0) {
        // endSearch can run inside OnInitDialog, while the dialog is still opening, so the end is
        // put off instead of calling EndDialog here.
        EndDialogLater(IDCANCEL);
        return;
    }
    // takeSelectedRow reads the selection, so the row must be selected before it is called. With
    // several rows this also gives OK a row to take.
    m_list->selectRow(0);
    m_list->setCurrentCell(0, 0);
    if (rows == 1) {
        // The only member found is the answer.
        takeSelectedRow();
        EndDialogLater(IDOK);
        return;
    }
    m_list->setFocus();
}

void CDlgMemberInfo::initColumns()
{
    const QStringList titles = LoadTextOr(183, QStringLiteral("上网账号|姓名|性别|用户级别|证件类型|证件号码|用户号"))
                                   .split(QLatin1Char('|'));
    m_list->setColumnCount(int(std::size(kColumnWidths)));
    for (int i = 0; i < m_list->columnCount(); ++i) {
        // value(i) gives an empty text where the loaded titles have fewer than seven parts, so a
        // short text leaves headers blank and does not read past the list.
        m_list->setHorizontalHeaderItem(i, new QTableWidgetItem(titles.value(i)));
        m_list->setColumnWidth(i, kColumnWidths[i]);
    }
}

// The columns take the widths their titles and values need in the language
// shown, and their usual widths where all of those fit the list.
void CDlgMemberInfo::fitColumns()
{
    nomi::members::FitColumnsToList(m_list, kColumnWidths);
}

// NoSearch and unknown modes add no row, and OnInitDialog's endSearch then cancels the dialog.
void CDlgMemberInfo::search()
{
    switch (m_nSearchMode) {
    case CenterAll:
    case CenterAvailable:
        searchCenter();
        break;
    case LocalAvailable:
    case LocalAll:
        searchLocal();
        break;
    default:
        break;
    }
}

void CDlgMemberInfo::searchCenter()
{
    // Without a name or an ID number the center is not asked; the list stays empty.
    if (m_strName.isEmpty() && m_strPersonalId.isEmpty())
        return;
    CMemberInfoNewMethod info;
    info.SetText(QStringLiteral("PersonalId"), m_strPersonalId);
    info.SetText(QStringLiteral("username"), m_strName);
    info.SetInt(QStringLiteral("Available"), m_nSearchMode == CenterAll ? 3 : 1);
    nomi::center::currentCashier()->MemberInfoNew(info);
    if (info.GetStatus() != 0)
        return;

    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();
    // The smallest of three limits: the count the answer states, the records it holds and the
    // dialog's maximum. A stated 35 with 30 records lists 20; a stated 5 with 3 records lists 3,
    // so no record past the end is read.
    const int count = qMin(qMin(info.GetInt(QStringLiteral("memberCount")), info.GetRecordCount()), int(kMaxCenterRows));
    for (int i = 0; i < count; ++i) {
        auto text = [&](const char* name) { return info.RecordText(i, QLatin1String(name)); };
        auto number = [&](const char* name) { return info.RecordInt(i, QLatin1String(name)); };
        addRow({text("serailNum"), text("username"), sexText(number("sex")),
                netBar.GetUserClassName(number("userClass")), netBar.GetIdTypeName(number("idType")),
                text("personalId"), QString::number(number("memberId"))});
    }
}

void CDlgMemberInfo::searchLocal()
{
    if (m_strSerialNum.isEmpty())
        return;
    // What the read needs is copied here on the GUI thread and captured by value. The worker uses
    // no member of the dialog; this is merely passed on to the delivered function.
    const QString connection = nomi::center::currentCashier()->Context().Dal().GetConnectionString();
    const QString tail = m_strSerialNum;
    const bool availableOnly = m_nSearchMode == LocalAvailable;
    const bool started = m_read.Start([connection, tail, availableOnly, this](const std::atomic<bool>&) {
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(connection);
        QList<CMemberSearchRow> rows;
        // Clears what an earlier call left behind, so that ReadFailureOf reports this read's
        // error.
        CNomiDAL::ClearLastError();
        nomi::core::ReadFailure failure;
        // A false result with no recorded error is given the kind Unreachable; without it the
        // delivered function would take the empty rows for a search that found nothing.
        if (!dal->FindInfoFromLocal(tail, availableOnly, rows)) {
            failure = nomi::core::ReadFailureOf(*dal);
            if (!failure.Failed())
                failure.kind = CNomiDAL::Unreachable;
        }
        // The returned function changes widgets and members, so that work belongs on the GUI
        // thread and stays out of the read itself.
        return nomi::core::BackgroundRead::Deliver([this, rows, failure] {
            if (failure.Failed()) {
                // Not "no such account": the dialog stays with the reason.
                m_readFailed = true;
                setFittedText(m_status, nomi::core::ReadFailureText(failure));
                QPalette palette = m_status->palette();
                palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
                m_status->setPalette(palette);
                return;
            }
            m_status->clear();
            showLocalRows(rows);
            endSearch();
        });
    });
    if (!started) {
        m_readFailed = true;
        m_status->setText(nomi::core::ReadFailureText({CNomiDAL::Unreachable, QString()}));
        return;
    }
    m_status->setText(LoadTextOr(9830, QStringLiteral("查询中…")));
}

void CDlgMemberInfo::showLocalRows(const QList<CMemberSearchRow>& rows)
{
    const CNetBarConfig& netBar = nomi::center::currentCashier()->Context().NetBar();
    for (const CMemberSearchRow& row : rows) {
        addRow({row.serialNum, row.name, sexText(row.sex), netBar.GetUserClassName(row.classId),
                netBar.GetIdTypeName(row.idType), row.idNumber, QString::number(row.memberId)});
    }
}

void CDlgMemberInfo::addRow(const QStringList& columns)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    // Values beyond the column count are dropped, and missing ones leave cells without an item,
    // which takeSelectedRow reads as empty text.
    for (int i = 0; i < columns.size() && i < m_list->columnCount(); ++i)
        m_list->setItem(row, i, new QTableWidgetItem(columns[i]));
}

bool CDlgMemberInfo::takeSelectedRow()
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return false;
    const int row = selected.first()->row();
    auto cell = [&](int column) {
        const QTableWidgetItem* item = m_list->item(row, column);
        return item ? item->text() : QString();
    };
    // The indexes repeat the column order used by addRow's callers; a new or moved column has to
    // be changed in the titles, the widths, both searches and here. The member number goes through
    // text, and toInt() gives 0 for text that is no number.
    m_strSerialNum = cell(0);
    m_strName = cell(1);
    m_strSex = cell(2);
    m_strClassText = cell(3);
    m_strIdType = cell(4);
    m_strPersonalId = cell(5);
    m_nMemberId = cell(6).toInt();
    return true;
}

bool CDlgMemberInfo::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CDlgMemberInfo::OnCancel()
{
    // A search under way is given up with the dialog.
    m_read.Stop();
    CCashierDialog::OnCancel();
}

void CDlgMemberInfo::OnOK()
{
    // With no selection, as while a search still runs, OK does nothing and the dialog stays open.
    if (!takeSelectedRow())
        return;
    EndDialog(IDOK);
}
