/*
 * Shows the offers of one member class and hands the picked one back through the public members.
 * The rows are built once, while the dialog initializes, from a copy of the loader's list, so
 * class, filter, source and clock have to be set before that. Every cell carries its offer's index
 * in the copy; the OK command and a double click both reach OnOK, which uses that index to find
 * the offer, fills the out members and ends the dialog.
 */
#include "members/bundletime/dlgbundletimelist.h"

#include "core/text/stringcontainer.h"
#include "members/bundletime/netbarbundletime.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"
#include "core/util/money.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;

namespace {

// One width per column. The array's length also sets the column count, so it must match the titles
// and the values built in fillRows.
constexpr int kColumnWidths[] = {40, 70, 70, 40, 45, 70, 200};

QString offerColumns()
{
    return LoadTextOr(57345, QStringLiteral("编号|开始时间|结束时间|时长|金额|包时类型|其他信息"));
}

} // namespace

CDlgBundleTimeList::CDlgBundleTimeList(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 选择包时"));
    m_list = nomi::members::PlaceChoiceList(this, IDC_LIST);
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this] { OnOK(); });
}

CDlgBundleTimeList::~CDlgBundleTimeList() = default;

QString CDlgBundleTimeList::GetPriceText() const
{
    return nomi::members::MoneyText(m_nPrice);
}

bool CDlgBundleTimeList::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    const QStringList titles = offerColumns().split(QLatin1Char('|'));
    m_list->setColumnCount(int(std::size(kColumnWidths)));
    for (int i = 0; i < m_list->columnCount(); ++i) {
        // value(i) gives an empty title when the loaded text has fewer parts than there are
        // columns, where operator[] would run past the end.
        auto* header = new QTableWidgetItem(titles.value(i));
        header->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_list->setHorizontalHeaderItem(i, header);
    }
    fillRows();
    nomi::members::FitColumnsToList(m_list, kColumnWidths);
    m_list->setFocus();
    return true;
}

void CDlgBundleTimeList::fillRows()
{
    const CNetbarBundleTime* source = m_source ? m_source : CNetbarBundleTime::GetInstance();
    m_offers = source->GetOffers();
    m_list->setRowCount(0);
    bool added = false;
    for (int i = 0; i < m_offers.size(); ++i) {
        const CBundleTimeItem& item = m_offers[i];
        // With classes 1, 1, 2, 2, 3 and class 2 wanted, two offers are skipped, two listed, and
        // the loop stops at class 3. Only an inserted row sets the flag.
        if (item.classId != m_nClassId) {
            // The offers of one class lie together.
            if (added)
                break;
            continue;
        }
        if (m_bOnlyAvailableNow && !item.IsAvailableNow(*m_clock))
            continue;
        const QStringList columns = {QString::number(item.bundleId),
                                     item.startTime,
                                     item.endTime,
                                     QString::number(item.timePass),
                                     nomi::members::MoneyText(item.price),
                                     item.GetBundleTypeText(),
                                     item.description};
        const int row = m_list->rowCount();
        m_list->insertRow(row);
        for (int c = 0; c < columns.size(); ++c) {
            auto* cell = new QTableWidgetItem(columns[c]);
            // The index into m_offers, not the row: after filtering, row 0 may hold offer 2.
            cell->setData(Qt::UserRole, i);
            m_list->setItem(row, c, cell);
        }
        added = true;
    }
}

bool CDlgBundleTimeList::OnCommand(int id)
{
    if (id == IDOK) {
        OnOK();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CDlgBundleTimeList::OnOK()
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int index = selected.first()->data(Qt::UserRole).toInt();
    if (index < 0 || index >= m_offers.size())
        return;
    const CBundleTimeItem& item = m_offers[index];
    m_nBundleId = item.bundleId;
    m_nBundleType = item.bundleType;
    m_nPrice = item.price;
    m_bNotAvailableNow = !item.IsAvailableNow(*m_clock);
    // Five characters keep hours and minutes: 08:30:00 becomes 08:30.
    m_strStart = item.GetStartTimeText(true, *m_clock).left(5);
    m_strEnd = item.GetEndTimeText(true, *m_clock).left(5);
    m_strDuration = nomi::members::TimeLeftText(nomi::members::BundleTimeLeftMs(item, *m_clock));
    EndDialog(IDOK);
}
