/*
 * Lists the shifts' hand-over cash as the center answers it and prints a sheet for each ticked
 * shift. A query fills m_records, sorts them and joins in the local cash from the desk's database
 * before it adds a row. From then on the rows refer to m_records by index, so the two are cleared
 * and filled together. Printing reads the ticks and these indexes back and passes the records to
 * m_print. Shifts whose local cash could not be read are listed but not printed, and m_localUnread
 * keeps the message that says why. The query does its reads in the click handler itself, not
 * through StartRead.
 */
#include "mainwnd/queryviews/shiftcashview.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "mainwnd/duty/shiftnames.h"
#include "mainwnd/shiftprintnotice.h"
#include "members/receipts/receiptprinter.h"
#include "ui/base/controlid.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>

using namespace nomi::ui;
namespace query = nomi::mainwnd::query;

namespace {

// Copies one record of the answer by field name. Texts are trimmed because they are matched
// exactly later: the times are parsed and compared with the desk's rows, and the operator name is
// the key of the local read. The local cash keeps its defaults until AddLocalCash.
query::ShiftListRecord recordOf(const CShiftListMethod& list, int i)
{
    auto text = [&](const char* name) { return list.RecordText(i, QLatin1String(name)).trimmed(); };
    auto number = [&](const char* name) { return qint64(list.RecordInt(i, QLatin1String(name))); };
    query::ShiftListRecord r;
    r.onDutyTime = text("onDutyTime");
    r.offDutyTime = text("offDutyTime");
    r.shiftType = int(number("shiftType"));
    r.operatorName = text("operator");
    r.reserveAmount = number("reserveAmount");
    r.deposit = number("deposit");
    r.costExpense = number("costExpense");
    r.creditAmount = number("creditAmount");
    r.returnAmount = number("returnAmount");
    r.cashPay = number("cashPay");
    r.storeInAmount = number("storeInAmount");
    r.payout = number("payout");
    r.remainAmount = number("remainAmount");
    r.fetchAmount = number("fetchAmount");
    r.netBarPay = number("netBarPay");
    r.cardCredit = number("cardCredit");
    r.thirdPartCash = number("thirdPartCash");
    r.description = text("description");
    return r;
}

} // namespace

CShiftCashView::CShiftCashView(QWidget* parent) : CQueryFormView(IDD, parent)
{
    // The query box holds its rows below its title: the buttons with the
    // note (two lines) between them, the totals line, then "全选".
    placeControl(withId(new QGroupBox(QStringLiteral("查询条件"), this), 1486), 5, 3, 560, 62);
    m_btnQuery = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    m_btnQuery->setDefault(true);
    placeControl(m_btnQuery, 12, 16, 55, 15);
    auto* note = withId(
        new QLabel(QStringLiteral("这里只能查询最近三天的交款记录，如需更多详细交款信息，请登录Pellu管家查询！"), this),
        IDC_NOTE);
    note->setWordWrap(true);
    placeControl(note, 75, 15, 300, 20);
    placeControl(m_result, 12, 38, 545, 11);
    m_btnPrint = withId(new QPushButton(QStringLiteral("打印交班表(&P)"), this), IDC_PRINT);
    placeControl(m_btnPrint, 382, 16, 86, 15);
    m_chkAll = withId(new QCheckBox(QStringLiteral("全选"), this), IDC_SELECTALL);
    placeControl(m_chkAll, 12, 50, 80, 10);
    // The dates of the other views have no place here.
    m_dtStart->hide();
    // The base class has created both controls, so they are hidden and not left out.
    m_dtEnd->hide();
    setControlId(m_list, IDC_LIST);
    // Printing goes through a callable member, so OnPrintShiftReport needs to know nothing of
    // printers. The settings and the café's name are read anew for each sheet, so a changed
    // setting counts from the next one. Without a current cashier the name is empty.
    m_print = [this](const query::ShiftListRecord& r) {
        const auto cashier = nomi::center::currentCashier();
        const QString name = cashier ? cashier->Context().NetBar().GetNetBarName() : QString();
        const nomi::center::ShiftPrintSettings settings = nomi::center::ShiftPrintSettings::FromConfig();
        nomi::mainwnd::TellShiftPrintOutcome(
            this,
            nomi::center::PrintShift(settings,
                                     query::PastShiftTicket(r, CCashierConfig::GetInstance()->GetCashRegisterID()),
                                     query::PastShiftReport(r, name), nomi::members::PrintShiftCashReceipt),
            settings.languageType);
    };
    connect(m_btnQuery, &QPushButton::clicked, this, &CShiftCashView::OnQuery);
    connect(m_btnPrint, &QPushButton::clicked, this, &CShiftCashView::OnPrintShiftReport);
    // Qt sends clicked for a click of the user but not for setChecked, so a change of the box by
    // code would leave the rows' ticks alone.
    connect(m_chkAll, &QCheckBox::clicked, this, &CShiftCashView::OnSelectAll);
}

void CShiftCashView::OnInitialUpdate()
{
    const QStringList names = LoadTextOr(228, QStringLiteral("班次开始时间|班次结束时间|班别|收银员|上交金额|留给下一班|"
                                                             "充值金额|退款金额|充值卡|现金商品销售|账户商品销售|"
                                                             "商品进货支出|其他支出|备注|押金|点卡销售"))
                                  .split(u'|');
    // Point-card sales come after account sales.
    const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 11, 12, 13, 14};
    // Text 228 has the point-card sales as its last piece, index 15, while ShiftCashCells returns
    // them as column 11, so the headings are put in the cells' order. A piece that a loaded text
    // lacks gives an empty heading, and the columns after it keep their places.
    QStringList headings;
    for (int index : order)
        headings << names.value(index);
    // The card fees after the deposits: with them the columns add up to
    // what was handed in.
    headings << LoadTextOr(9751, QStringLiteral("工本费"));
    // The cash of the shift's local registrations, which the center never
    // learned but the hand-over counted into what was handed in.
    headings << LoadTextOr(9758, QStringLiteral("本地现金"));
    // One width for each of the 18 cells of ShiftCashCells: the 16 of text 228 and the two added
    // above.
    SetColumns(headings, {135, 115, 50, 70, 70, 70, 70, 70, 60, 85, 85, 85, 90, 100, 100, 50, 50, 70});
    CQueryFormView::OnInitialUpdate();
}

// Leaves 5 pixels free at the right and the bottom: a view of 800 by 600 gives a list of 785 by
// 483 at (10, 112). In a view smaller than the margins the size stops at 0 instead of going
// negative.
QRect CShiftCashView::ListRect(int cx, int cy) const
{
    // Below the query box.
    return QRect(10, 112, std::max(0, cx - 15), std::max(0, cy - 117));
}

void CShiftCashView::OnQuery()
{
    SetTipAnchor(IDC_QUERY);
    SetResult(QString());
    ClearList();
    // The records go together with the rows that index them, and before anything can fail: a query
    // that ends early leaves neither old rows nor old records to print.
    m_records.clear();
    auto cashier = Cashier();
    if (!cashier)
        return;
    CShiftListMethod list;
    list.SetOperator(QString());
    cashier->ShiftList(list);
    // A status other than 0 means that the center gave no usable answer: its text is shown and the
    // list stays empty.
    if (list.GetStatus() != 0) {
        ShowBalloonTip(list.GetStatusText(), true);
        return;
    }
    const CCashierConfig& settings = cashier->Context().Settings();
    const QStringList shiftNames{nomi::mainwnd::ShiftName(settings, 1), nomi::mainwnd::ShiftName(settings, 2),
                                 nomi::mainwnd::ShiftName(settings, 3)};
    for (int i = 0; i < list.GetRecordCount(); ++i)
        m_records << recordOf(list, i);
    // The shifts in the order they were worked, whatever order the center
    // answers in (a time of the center's compact form compares as the
    // shown one).
    const auto shownTime = [](const QString& time) { return query::ShiftTimeText(time); };
    // Sorting has to come before AddRow, as a row keeps the index of its record. Shifts with the
    // same start are ordered by their end, and shifts equal in both keep the center's order.
    std::stable_sort(m_records.begin(), m_records.end(),
                     [&](const query::ShiftListRecord& a, const query::ShiftListRecord& b) {
                         const QString aStart = shownTime(a.onDutyTime), bStart = shownTime(b.onDutyTime);
                         return aStart != bStart ? aStart < bStart : shownTime(a.offDutyTime) < shownTime(b.offDutyTime);
                     });
    // The local registrations' cash of each shift, from the desk's own
    // shift rows: a shift's sheet adds up to what was handed in with it.
    // Rows that cannot be read leave it unknown: said, and those shifts are
    // not printed short of it.
    QList<CShiftLocalCashRow> localRows;
    bool localRead = true;
    if (!m_records.isEmpty()) {
        QStringList operators;
        for (const query::ShiftListRecord& record : std::as_const(m_records)) {
            // The local rows are read by operator name, so each name is taken once; a repeated one
            // would read the same rows again.
            if (!operators.contains(record.operatorName))
                operators << record.operatorName;
        }
        // The earliest start of all the shifts serves every operator, so one read for each name
        // reaches back far enough.
        const QString since = query::EarliestShiftStart(m_records);
        for (const QString& name : std::as_const(operators)) {
            QList<CShiftLocalCashRow> rows;
            // Cleared before each read, so that the error text shown below comes from the read
            // that failed. The loop stops at that read, before another call could clear the text.
            CNomiDAL::ClearLastError();
            if (!cashier->Context().Dal().GetShiftLocalCash(name, since, rows)) {
                localRead = false;
                break;
            }
            localRows << rows;
        }
    }
    // One failed read marks all the records as unknown, even those of operators whose rows were
    // read before it.
    query::AddLocalCash(m_records, localRows, localRead);
    if (!localRead) {
        // Kept in a member because OnPrintShiftReport shows the same message again when it skips a
        // ticked shift.
        m_localUnread = nomi::util::formatText(
            LoadFormat(9759, QStringLiteral("无法读取各班本地用户的押金和工本费：%s\r\n这些班次的交班表暂不能打印"
                                            "（打印出来会少算本地现金），请稍后再查询。")),
            CNomiDAL::LastError());
        ShowBalloonTip(m_localUnread, true);
    }
    query::ShiftCashTotals totals;
    for (const query::ShiftListRecord& record : std::as_const(m_records)) {
        const int row = AddRow(query::ShiftCashCells(record, shiftNames, totals));
        m_list->item(row, 0)->setFlags(m_list->item(row, 0)->flags() | Qt::ItemIsUserCheckable);
        // New rows take over the state of the "全选" box, so a box ticked before the query also
        // holds for its rows.
        m_list->item(row, 0)->setCheckState(m_chkAll->isChecked() ? Qt::Checked : Qt::Unchecked);
    }
    SetResult(query::ShiftCashResultText(totals));
}

void CShiftCashView::OnSelectAll()
{
    const Qt::CheckState state = m_chkAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    for (int row = 0; row < m_list->rowCount(); ++row) {
        // QTableWidget returns null for a cell that has no item.
        if (QTableWidgetItem* item = m_list->item(row, 0))
            item->setCheckState(state);
    }
}

void CShiftCashView::OnPrintShiftReport()
{
    SetTipAnchor(IDC_PRINT);
    bool leftOut = false;
    for (int row = 0; row < m_list->rowCount() && row < m_records.size(); ++row) {
        QTableWidgetItem* item = m_list->item(row, 0);
        if (!item || item->checkState() != Qt::Checked)
            continue;
        // The record is found through the index stored in the item, not through the row's
        // position.
        const query::ShiftListRecord& record = m_records.at(item->data(Qt::UserRole).toInt());
        // A sheet without the shift's local cash would not add up.
        if (!record.localCashKnown) {
            // Only noted here, so that the reason appears once after the loop however many shifts
            // are skipped. As AddLocalCash sets the same flag on all records, either every ticked
            // shift is passed to m_print or none is.
            leftOut = true;
            continue;
        }
        m_print(record);
    }
    if (leftOut)
        ShowBalloonTip(m_localUnread, true);
}
