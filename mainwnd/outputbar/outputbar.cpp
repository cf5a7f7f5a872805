/*
 * Receives operation records through a window message, turns them into rows of five tabbed lists
 * and appends new rows to files named after the cashier. A handler inserts a row at the top of an
 * OutputListModel, and saveTopRow then writes that same row, so the insert has to come first. The
 * consumption list differs: it is emptied and filled anew from a center query and is not appended
 * to a file. On start LoadAllLists compares the shift named beside the files with the open one
 * before it fills the lists. The clock, cashier name, shift and double-click actions come through
 * OutputBarServices and are tested before they are called here.
 */
#include "mainwnd/outputbar/outputbar.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "center/localmode/localmode.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/util/helpers.h"
#include "mainwnd/commandids.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "mainwnd/queryviews/columnfit.h"
#include "members/current/currentmember.h"
#include "ui/base/waitcursor.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace nomi::mainwnd {

using nomi::platform::LPARAM;
using nomi::platform::LRESULT;
using nomi::platform::UINT;
using nomi::platform::WPARAM;

namespace {

// Not an owner: the constructor sets it and the destructor clears it, so Instance() gives null
// once the bar is gone.
COutputBar* g_bar = nullptr;
// The flash counter that all lists share.
int g_flashTicks = 0;
constexpr int kFlashTimerMs = 200;


} // namespace

// ---- OutputListModel ----------------------------------------------------------------

OutputListModel::OutputListModel(QStringList headers, QObject* parent)
    : QAbstractTableModel(parent), m_headers(std::move(headers))
{
}

int OutputListModel::rowCount(const QModelIndex& parent) const
{
    // Qt asks for child rows with a valid parent; a table has to answer 0 there, or it would look
    // like a tree.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int OutputListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant OutputListModel::data(const QModelIndex& index, int role) const
{
    // The tool tip repeats the cell's text, so a cell cut off by its column can still be read in
    // full.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    return Cell(index.row(), index.column());
}

QVariant OutputListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return m_headers.value(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void OutputListModel::InsertTop(const QStringList& cells)
{
    // Cells past the header count are dropped; a shorter row stays short, and Cell() gives empty
    // text for what is missing. The row has to change between the begin and end calls, or attached
    // views lose track of their indexes.
    beginInsertRows({}, 0, 0);
    m_rows.prepend(cells.mid(0, m_headers.size()));
    endInsertRows();
}

void OutputListModel::RemoveAt(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void OutputListModel::SetRows(QList<QStringList> rows)
{
    // A model reset also clears the view's current index, so OnDblClick finds no row until one is
    // selected again.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString OutputListModel::Cell(int row, int column) const
{
    // The row is checked because at() requires a valid index, while value() already gives empty
    // text for a column out of range. Rendering happens on each read; the stored cell keeps its
    // references.
    if (row < 0 || row >= m_rows.size())
        return {};
    return RenderCell(m_rows.at(row).value(column));
}

// ---- COutputListCtrl ----------------------------------------------------------------

COutputListCtrl::COutputListCtrl(OutputList kind, COutputBar* bar, QWidget* parent)
    : QTableView(parent), m_kind(kind), m_model(new OutputListModel(ListHeaders(kind), this)),
      m_flashTimer(new QTimer(this))
{
    // Indexed by the list kind, so the entries have to stay in the order of OutputList.
    static const int kListIds[kOutputListCount] = {2, 3, 6, 5, 4};
    setProperty("controlId", kListIds[int(kind)]);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setSortingEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    // The list's widths, widened to the headers and cells.
    new ColumnFitter(this, ListColumnWidths(kind));
    m_flashTimer->setInterval(kFlashTimerMs);
    connect(m_flashTimer, &QTimer::timeout, this, &COutputListCtrl::OnFlashTimer);
    // Only the kind is passed on; OnDblClick takes the row from the view's current index.
    connect(this, &QAbstractItemView::doubleClicked, this, [this, bar] {
        if (bar)
            bar->OnDblClick(m_kind);
    });
}

void COutputListCtrl::Flash()
{
    // Starting a running timer restarts its interval but leaves the tick counter alone. The frame
    // first shows at the next tick, not at once.
    m_flashTimer->start();
}

bool COutputListCtrl::IsFlashing() const
{
    return m_flashTimer->isActive();
}

void COutputListCtrl::OnFlashTimer()
{
    // The frame shows on ticks 1 to 3, is hidden on 4, shows again on 5 to 7 and goes out on 8,
    // where 8 / 4 reaches 2. That last tick stops this list's timer and sets the counter back to
    // 0, so the next flash starts from the beginning.
    ++g_flashTicks;
    m_frameShown = g_flashTicks % 4 != 0;
    if (g_flashTicks / 4 >= 2) {
        m_flashTimer->stop();
        g_flashTicks = 0;
        m_frameShown = false;
    }
    viewport()->update();
}

void COutputListCtrl::paintEvent(QPaintEvent* event)
{
    // The cells are painted first so that the frame lies on top of them.
    QTableView::paintEvent(event);
    if (!m_frameShown)
        return;
    QPainter painter(viewport());
    QPen pen(QColor(255, 0, 0));
    // The pen reaches one pixel to each side of its line, so the rectangle's inset of 3 leaves 2
    // pixels free at the edge.
    pen.setWidth(2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Two pixels wide, inset by two.
    painter.drawRect(QRectF(viewport()->rect()).adjusted(3, 3, -3, -3));
}

// ---- services ------------------------------------------------------------------------

OutputBarServices OutputBarServices::program()
{
    // Each entry asks the program at the time of the call, so a change of cashier, shift or mode
    // is seen without rebuilding the bar. The three double-click actions stay empty here and do
    // nothing until they are set through Services().
    OutputBarServices s;
    s.cashierName = [] { return nomi::center::currentCashier()->GetName(); };
    s.openShift = []() -> std::optional<ListShift> {
        auto cashier = nomi::center::currentCashier();
        if (!cashier->IsOnDuty())
            return std::nullopt;
        // The time is trimmed as in ReadListShift; otherwise stray blanks would make a shift
        // differ from its own saved copy.
        return ListShift{cashier->GetDutyId(), cashier->GetOnDutyTime().trimmed()};
    };
    s.localModeState = [] { return GetLocalModeState(); };
    s.now = [] { return QDateTime::currentDateTime(); };
    s.userClassName = [](int classId) { return CNetBarConfig::GetInstance()->GetUserClassName(classId); };
    s.log = [](const QString& line) { CAppLog::GetInstance()->Write(line); };
    return s;
}

// ---- COutputBar ----------------------------------------------------------------------

COutputBar::COutputBar(QWidget* parent, OutputBarServices services)
    : QDockWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("OutputBar"));
    setProperty("controlId", int(IDD));
    setWindowTitle(QString());
    // No gripper: an empty title bar.
    setTitleBarWidget(new QWidget(this));
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setMinimumSize(150, 120);

    m_tabs = new QTabWidget(this);
    m_tabs->setProperty("controlId", int(IDC_TABS));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setTabsClosable(false);
    m_tabs->setMovable(false);
    m_tabs->setDocumentMode(true);
    for (int i = 0; i < kOutputListCount; ++i)
        m_lists[i] = new COutputListCtrl(OutputList(i), this, m_tabs);
    // activate() uses the enum value as the tab index, so this order has to match the order of
    // OutputList.
    for (OutputList list : {OutputList::Operation, OutputList::Card, OutputList::CheckOut, OutputList::Consume,
                            OutputList::Message})
        m_tabs->addTab(m_lists[int(list)], ListCaption(list));
    setWidget(m_tabs);
    m_tabs->setCurrentIndex(0);

    // Loading comes last because it fills the models of all five lists, which have to exist by
    // then.
    attachWindow(this);
    g_bar = this;
    LoadAllLists();
}

COutputBar::~COutputBar()
{
    // Cleared only when it still names this bar, so that destroying an older bar does not
    // unregister a newer one.
    if (g_bar == this)
        g_bar = nullptr;
    detachWindow();
}

COutputBar* COutputBar::Instance()
{
    return g_bar;
}

QDateTime COutputBar::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

LRESULT COutputBar::windowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_APP_OPERATIONRECORD)
        return OnOperationRecord(wParam, lParam);
    return 0;
}

LRESULT COutputBar::OnOperationRecord(WPARAM wParam, LPARAM lParam)
{
    // The pointer refers to the sender's own record, which AddOperationRow may change. The low
    // word picks the action and the high word holds the filter: 0x00030002 is a consumption
    // request with filter 3. A null record is ignored for codes 0 and 2, and code 1 does not use
    // it.
    auto* record = reinterpret_cast<COperationRecord*>(lParam);
    switch (wParam & 0xFFFF) {
    case 0:
        if (!record)
            return 0;
        // The check-out row has to come first: AddOperationRow may set operationType to 0, and
        // HasCheckoutRow decides by that type.
        AddCheckoutRow(*record);
        AddOperationRow(*record);
        List(OutputList::Operation)->Flash();
        return 0;
    case 1:
        AddCardRow();
        return 0;
    case 2:
        if (!record)
            return 0;
        AddConsumeRow(*record, false, int((wParam >> 16) & 0xFFFF));
        List(OutputList::Consume)->Flash();
        return 0;
    default:
        return 0;
    }
}

void COutputBar::activate(OutputList list)
{
    m_tabs->setCurrentIndex(int(list));
}

void COutputBar::addRow(OutputList list, const QStringList& cells)
{
    List(list)->Model()->InsertTop(cells);
}

void COutputBar::saveTopRow(OutputList list)
{
    const QString name = m_services.cashierName ? m_services.cashierName() : QString();
    const QString path = ListFilePath(name, list);
    if (path.isEmpty()) {
        // Logged once per name; the rows stay on screen without a file.
        if (name != m_refusedName && m_services.log) {
            // Control characters become question marks, so a line break in the name cannot split
            // the log line.
            QString shown = name;
            for (QChar& c : shown)
                if (c.category() == QChar::Other_Control)
                    c = u'?';
            m_services.log(
                QStringLiteral("COutputBar: the cashier name \"%1\" cannot name a list file; the lists are not saved")
                    .arg(shown));
        }
        m_refusedName = name;
        return;
    }
    // The shift is named before the row is written. LoadAllLists deletes list files without a
    // named shift, so a row written first could be lost if the program stopped in between.
    markShift(name);
    // A file that cannot be written is skipped: the row stays on screen.
    const OutputListModel* model = List(list)->Model();
    // Row(0) is the stored form with its references, not the rendered text of Cell().
    AppendListLine(path, ListFileLine(model->Row(0), model->columnCount()));
}

// An existing shift file is left as it stands; replacing the mark of an earlier shift is left to
// LoadAllLists, which deletes it together with the rows. With no shift open nothing is written.
void COutputBar::markShift(const QString& cashierName)
{
    if (!m_services.openShift)
        return;
    const std::optional<ListShift> shift = m_services.openShift();
    const QString path = ShiftFilePath(cashierName);
    if (!shift || path.isEmpty() || QFile::exists(path))
        return;
    if (!WriteListShift(path, *shift) && m_services.log)
        m_services.log(QStringLiteral("COutputBar: %1 could not be written").arg(path));
}

void COutputBar::AddOperationRow(COperationRecord& record)
{
    addRow(OutputList::Operation, OperationRowCells(record, now()));
    saveTopRow(OutputList::Operation);
    const int local = m_services.localModeState ? m_services.localModeState() : 0;
    // The record is changed in place: type 0 and no day limit make AddConsumeRow ask without a
    // begin time. AddConsumeRow brings its own tab to the front, so the operation tab is activated
    // only in the other branch.
    if (record.operationType == 2 && local != 1 && record.noConsumeRefresh == 0) {
        record.operationType = 0;
        record.dayLimit = 0;
        AddConsumeRow(record, true, 0);
    } else {
        activate(OutputList::Operation);
    }
}

void COutputBar::AddCheckoutRow(const COperationRecord& record)
{
    if (!HasCheckoutRow(record.operationType))
        return;
    addRow(OutputList::CheckOut, CheckoutRowCells(record, now(), m_services.userClassName));
    saveTopRow(OutputList::CheckOut);
}

void COutputBar::AddCardRow()
{
    // The message carries no card data: the row is built from the balance held by the current
    // member, which has to be filled before the message arrives.
    const CBalanceNewMethod& balance = CCurrentMember::GetInstance()->BalanceMethod();
    OutputListModel* model = List(OutputList::Card)->Model();
    model->InsertTop(CardRowCells(balance, now(), m_services.userClassName));
    // Index kMaxCardRows is the first row past the limit, since rows count from 0. Only the list
    // on screen is cut here, not the file.
    if (model->rowCount() > kMaxCardRows)
        model->RemoveAt(kMaxCardRows);
    activate(OutputList::Card);
    saveTopRow(OutputList::Card);
}

void COutputBar::AddConsumeRow(COperationRecord& record, bool refundRow, int filter)
{
    CWaitCursor wait;
    // Emptied before any request, so each early return below leaves an empty list and not the rows
    // of another member.
    List(OutputList::Consume)->Model()->SetRows({});
    activate(OutputList::Consume);

    auto cashier = nomi::center::currentCashier();
    if (record.memberId == 0) {
        // The member of the account: card check and balance query.
        CCurrentMember* current = CCurrentMember::GetInstance();
        if (!current->Query(record.netId) || current->GetMemberId() == 0)
            return;
        record.memberId = int(current->GetMemberId());
        record.userName = current->BalanceMethod().GetText(QStringLiteral("username")).trimmed();
    }

    CConsumeListMethod list;
    list.SetUInt(QStringLiteral("consumeType"), quint32(filter));
    list.SetUInt(QStringLiteral("needBusinessName"), 2);
    // The query goes back one day at most. For type 0 a later start time wins: a start three hours
    // ago is used as it is, one three days ago gives way to the time 24 hours back. A limit of 0
    // sends no begin time.
    if (record.dayLimit != 0) {
        QDateTime begin = now().addDays(-1);
        if (record.operationType == 0 && nomi::core::IsDateTimeSet(record.startTime) && record.startTime > begin)
            begin = record.startTime;
        list.SetText(QStringLiteral("beginTime"), begin.toString(QStringLiteral("yyyyMMddHHmmss")));
    }
    list.SetMemberId(quint32(record.memberId));
    // Both the call and the status in the answer have to succeed.
    if (!cashier->ConsumeList(list) || list.GetStatus() != 0)
        return;

    bool sawRefund = false;
    QList<QStringList> rows = ConsumeRows(list, record.netId, record.userName, &sawRefund);
    // The answer may not hold the new refund yet; the row is added by hand only then, so the
    // refund is not listed twice.
    if (refundRow && !sawRefund)
        rows.prepend(RefundConsumeRow(record, now(), cashier->GetName()));
    List(OutputList::Consume)->Model()->SetRows(std::move(rows));
}

void COutputBar::AddClientMessage(const QString& sendTime, const QString& termId, const QString& body)
{
    addRow(OutputList::Message, {sendTime, termId, body});
    activate(OutputList::Message);
    saveTopRow(OutputList::Message);
}

void COutputBar::LoadAllLists()
{
    const QString name = m_services.cashierName ? m_services.cashierName() : QString();
    if (m_services.openShift) {
        // The files hold the rows of the shift they name: the rows of any
        // other (or of none named) are not this shift's, and the lists of
        // a duty end with it.
        const std::optional<ListShift> open = m_services.openShift();
        const std::optional<ListShift> kept = ReadListShift(ShiftFilePath(name));
        if (!open || !kept || !IsSameShift(*open, *kept)) {
            bool any = false;
            // This only decides whether a line is logged. The deletion below runs either way and
            // also removes a shift file that has no lists beside it.
            for (int i = 0; i < kOutputListCount; ++i)
                any = any || QFile::exists(ListFilePath(name, OutputList(i)));
            if (any && m_services.log)
                m_services.log(QStringLiteral("COutputBar: the list files of %1 are not of the shift open now "
                                              "(theirs: %2, open: %3); they are deleted")
                                   .arg(name,
                                        kept ? QStringLiteral("%1 from %2").arg(kept->dutyId).arg(kept->onDutyTime)
                                             : QStringLiteral("none named"),
                                        open ? QStringLiteral("%1 from %2").arg(open->dutyId).arg(open->onDutyTime)
                                             : QStringLiteral("none")));
            DeleteCashierListFiles(name);
        }
    }
    // A missing file or an unusable name gives no rows, so the list is cleared and not left with
    // old ones.
    for (int i = 0; i < kOutputListCount; ++i) {
        OutputListModel* model = m_lists[i]->Model();
        QList<QStringList> rows = ReadListFile(ListFilePath(name, OutputList(i)), model->columnCount());
        // The last line of the file is the newest row: on top.
        std::reverse(rows.begin(), rows.end());
        model->SetRows(std::move(rows));
    }
}

void COutputBar::DeleteListFiles()
{
    DeleteCashierListFiles(m_services.cashierName ? m_services.cashierName() : QString());
}

void COutputBar::OnDblClick(OutputList list)
{
    COutputListCtrl* ctrl = List(list);
    // The current index is invalid while no row is selected, for instance after the rows were
    // replaced.
    const QModelIndex current = ctrl->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    const int local = m_services.localModeState ? m_services.localModeState() : 0;
    switch (list) {
    case OutputList::Operation:
    case OutputList::Card: {
        if (local == 1)
            return;
        // The operation list shows the padded account, the card list the
        // account; neither holds a member id.
        const QString netId = ctrl->Cell(row, list == OutputList::Operation ? 3 : 2);
        // The query also makes this account the current member. A member found opens the credit
        // action; a failed query or member id 0 falls back to the consumption list, with 0 for the
        // unknown id.
        CCurrentMember* member = CCurrentMember::GetInstance();
        if (member->Query(netId) && member->GetMemberId() != 0) {
            if (m_services.openCredit)
                m_services.openCredit(netId);
        } else if (m_services.showConsumeList) {
            m_services.showConsumeList(netId, 0);
        }
        return;
    }
    case OutputList::Message:
        // Column 1 is the terminal id, as AddClientMessage puts it between the time and the text.
        if (m_services.sendMessageTo)
            m_services.sendMessageTo(ctrl->Cell(row, 1));
        return;
    default:
        return;
    }
}

} // namespace nomi::mainwnd
