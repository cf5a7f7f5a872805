#include "mainwnd/queryviews/queryformview.h"

#include "center/cashier/currentcashier.h"
#include "core/rights/operatorrights.h"
#include "mainwnd/queryviews/columnfit.h"
#include "mainwnd/queryviews/queryrules.h"
#include "members/credit/ndcreditdlg.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QTableWidget>
#include <QTimer>

using namespace nomi::ui;

CQueryFormView::CQueryFormView(nomi::ui::UINT templateId, QWidget* parent) : CCashierFormView(templateId, parent)
{
    m_dtStart = withId(new QDateTimeEdit(this), IDC_START);
    m_dtEnd = withId(new QDateTimeEdit(this), IDC_END);
    m_result = withId(new QLabel(this), IDC_RESULT);
    QPalette blue = m_result->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_result->setPalette(blue);
    m_list = new QTableWidget(this);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->setVisible(false);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_columns = new nomi::mainwnd::ColumnFitter(m_list);
    m_timer = new QTimer(this);
    m_timer->setInterval(60000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(TIMER_END); });
    m_openCredit = [](const QString& netId) {
        CNDCreditDlg dialog(nullptr);
        dialog.SetNetId(netId);
        dialog.DoModal();
    };
    SetupDateControl(m_dtStart);
    SetupDateControl(m_dtEnd);
    // The form template's font, 9 points, for every control of the view:
    // labels, pickers, lists and the result line alike.
    QFont font = this->font();
    font.setPointSize(9);
    setFont(font);
}

CQueryFormView::~CQueryFormView() = default;

QString CQueryFormView::ResultText() const
{
    return m_result->text();
}

void CQueryFormView::OnInitialUpdate()
{
    CCashierFormView::OnInitialUpdate();
    if (TimerEnd(Now()).isValid())
        m_timer->start();
}

void CQueryFormView::resizeEvent(QResizeEvent* event)
{
    CCashierFormView::resizeEvent(event);
    m_list->setGeometry(ListRect(width(), height()));
    OnSized();
}

void CQueryFormView::OnTimer(int)
{
    const QDateTime end = TimerEnd(Now());
    if (end.isValid())
        m_dtEnd->setDateTime(end);
}

QDateTime CQueryFormView::Now() const
{
    if (m_clock)
        return m_clock->now();
    if (auto cashier = Cashier())
        return cashier->Context().Clock().now();
    return QDateTime::currentDateTime();
}

std::shared_ptr<CCurrentCashier> CQueryFormView::Cashier() const
{
    return nomi::center::currentCashier();
}

bool CQueryFormView::IsOnDuty() const
{
    auto cashier = Cashier();
    return cashier && cashier->IsOnDuty();
}

QDateTime CQueryFormView::OnDutyTime() const
{
    auto cashier = Cashier();
    if (!cashier)
        return {};
    return QDateTime::fromString(cashier->GetOnDutyTimeText(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void CQueryFormView::SetupDateControl(QDateTimeEdit* control)
{
    control->setDisplayFormat(nomi::mainwnd::query::PeriodControlFormat());
    control->setMinimumDateTime(nomi::mainwnd::query::PeriodMinimum());
    control->setCalendarPopup(true);
    control->setTimeSpec(Qt::LocalTime);
}

void CQueryFormView::SetColumns(const QStringList& headings, const std::vector<int>& widths)
{
    m_list->clear();
    m_list->setRowCount(0);
    m_list->setColumnCount(int(headings.size()));
    m_list->setHorizontalHeaderLabels(headings);
    m_columns->SetTemplateWidths(QList<int>(widths.begin(), widths.end()));
}

int CQueryFormView::AddRow(const QStringList& cells)
{
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    for (int c = 0; c < cells.size() && c < m_list->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(cells.at(c));
        item->setData(Qt::UserRole, row);
        m_list->setItem(row, c, item);
    }
    return row;
}

void CQueryFormView::ClearList()
{
    m_list->setRowCount(0);
}

void CQueryFormView::SetResult(const QString& text)
{
    m_result->setText(text);
    // A long total line (English, many classes) widens rather than being cut.
    const int needed = m_result->sizeHint().width();
    if (needed > m_result->width())
        m_result->resize(needed, m_result->height());
}

int CQueryFormView::MarkedRow() const
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? m_list->currentRow() : selected.first()->row();
}

void CQueryFormView::OpenCreditChecked(const QString& netId)
{
    auto cashier = Cashier();
    if (!cashier || !cashier->Context().Rights().CheckRight(u"NOMIP_CREDIT", true))
        return;
    m_openCredit(netId);
}
