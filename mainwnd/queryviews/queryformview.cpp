#include "mainwnd/queryviews/queryformview.h"

#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "mainwnd/queryviews/columnfit.h"
#include "mainwnd/queryviews/queryrules.h"
#include "members/credit/ndcreditdlg.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/linebreaks.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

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
    m_readIdentities = [](const QString& connectionString, const QList<int>& memberIds,
                          const std::atomic<bool>& stopped, nomi::core::ReadFailure& failure) {
        QHash<int, nomi::mainwnd::query::MemberIdentity> found;
        if (memberIds.isEmpty())
            return found;
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(connectionString);
        for (int id : memberIds) {
            if (stopped)
                break;
            CIdentityInfo identity;
            CNomiDAL::ClearLastError();
            if (dal->GetMemberIdentity(id, identity)) {
                found.insert(id, {identity.GetSerialNum(), identity.GetName(), identity.GetIdNumber()});
                continue;
            }
            // A member missing locally is no failure; a read that did not
            // run is, and the others would fail the same way.
            failure = nomi::core::ReadFailureOf(*dal);
            if (failure.Failed())
                break;
        }
        return found;
    };
    SetupDateControl(m_dtStart);
    SetupDateControl(m_dtEnd);
    // The form template's font, 9 points, for every control of the view:
    // labels, pickers, lists and the result line alike.
    QFont font = this->font();
    font.setPointSize(9);
    setFont(font);
}

// A read still under way delivers nothing to a view that is going: its
// BackgroundRead stops waiting as the view goes.
CQueryFormView::~CQueryFormView() = default;

QString CQueryFormView::ResultText() const
{
    return nomi::ui::GetWindowText(m_result);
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
    FitConditionBox();
    m_list->setGeometry(ListRect(width(), height()));
    // A wrapped failure takes the lines its new width needs.
    fitResultHeight();
    OnSized();
}

void CQueryFormView::showEvent(QShowEvent* event)
{
    CCashierFormView::showEvent(event);
    // The views make their condition boxes after the date controls and the
    // result line that lie in them: a box stays under what it frames, or it
    // would take the clicks and keys meant for them.
    for (QGroupBox* box : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        box->lower();
}

bool CQueryFormView::StartRead(QPushButton* queryButton, nomi::core::BackgroundRead::Work work)
{
    if (m_readButton == nullptr) {
        m_readButton = queryButton;
        m_readButtonText = queryButton->text();
    }
    m_read.onFinished = [this] {
        if (m_readButton != nullptr)
            m_readButton->setText(m_readButtonText);
        m_readButton = nullptr;
        unsetCursor();
    };
    if (!m_read.Start(std::move(work))) {
        m_read.onFinished();
        return false;
    }
    queryButton->setText(LoadTextOr(9831, QStringLiteral("停止(&S)")));
    SetResult(LoadTextOr(9830, QStringLiteral("查询中…")));
    setCursor(Qt::BusyCursor);
    return true;
}

void CQueryFormView::StopRead()
{
    if (!m_read.IsRunning())
        return;
    m_read.Stop();
    // The line says so: an empty line would look like a query that found
    // nothing.
    SetResult(LoadTextOr(9836, QStringLiteral("查询已停止。")));
}

QString CQueryFormView::ConnectionString() const
{
    auto cashier = Cashier();
    return cashier ? cashier->Context().Dal().GetConnectionString() : QStringLiteral("DSN=NETBAR;");
}

void CQueryFormView::FitConditionBox()
{
    auto* box = findChild<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (box == nullptr)
        return;
    if (m_boxTemplateWidth == 0)
        m_boxTemplateWidth = box->width();
    // The box keeps the margin it has on the left on its right too.
    const int room = width() - 2 * box->x();
    box->resize(std::clamp(room, 0, m_boxTemplateWidth), box->height());
    // The result line up to the next control on its row, else to the box's
    // inner edge.
    constexpr int kGap = 6;
    int right = box->geometry().right() - kGap;
    // The result line's own row (a failure may wrap below it).
    QRect line = m_result->geometry();
    if (m_resultLineHeight > 0)
        line.setHeight(m_resultLineHeight);
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w == m_result || w == box || w->isWindow() || w->isHidden())
            continue;
        const QRect r = w->geometry();
        if (r.left() > line.left() && r.top() <= line.bottom() && r.bottom() >= line.top())
            right = std::min(right, r.left() - kGap);
    }
    m_result->resize(std::max(0, right - line.left() + 1), m_result->height());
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
    setResultColor(QColor(0, 0, 255));
    m_result->setWordWrap(false);
    m_result->setText(text);
    fitResultHeight();
    // The whole line also where a small screen cuts it.
    m_result->setToolTip(text);
}

void CQueryFormView::SetReadFailure(const nomi::core::ReadFailure& failure)
{
    setFailureResult(nomi::core::ReadFailureText(failure));
}

void CQueryFormView::setFailureResult(const QString& text)
{
    SetResult(text);
    setResultColor(QColor(192, 0, 0));
    // The server's words are often longer than the line: they wrap onto
    // the lines below it, down to the list, so that they are read whole.
    nomi::ui::SetWrappedText(m_result, text);
    fitResultHeight();
}

void CQueryFormView::fitResultHeight()
{
    if (m_resultLineHeight == 0)
        m_resultLineHeight = m_result->height();
    // A failure wraps onto as many lines as its words need (a few at most);
    // every other result is one line.
    constexpr int kMostLines = 4;
    int lines = m_resultLineHeight;
    if (m_result->wordWrap() && !m_result->text().isEmpty())
        lines = std::clamp(m_result->heightForWidth(m_result->width()), m_resultLineHeight,
                           std::max(m_resultLineHeight, kMostLines * m_result->fontMetrics().lineSpacing()));
    const int extra = lines - m_resultLineHeight;
    auto* box = findChild<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (extra > 0 && !m_underResultKept) {
        // What stands under the result line, as the view placed it: it moves
        // down by the lines the result takes beyond its own, and so do the
        // conditions box's bottom edge and the list.
        m_underResultKept = true;
        if (box != nullptr)
            m_boxHeight = box->height();
        const int lineBottom = m_result->geometry().bottom();
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w != nullptr && w != m_result && w != m_list && w != box && !w->isWindow() && w->y() > lineBottom)
                m_underResult.append({w, w->y()});
        }
    }
    m_result->resize(m_result->width(), lines);
    if (!m_underResultKept)
        return;
    for (const auto& [control, y] : m_underResult)
        if (control != nullptr)
            control->move(control->x(), y + extra);
    if (box != nullptr && m_boxHeight > 0)
        box->resize(box->width(), m_boxHeight + extra);
    QRect list = ListRect(width(), height());
    list.setTop(std::min(list.top() + extra, list.bottom()));
    m_list->setGeometry(list);
}

void CQueryFormView::SetResultAfterRead(const QString& result, const nomi::core::ReadFailure& failure)
{
    if (!failure.Failed()) {
        SetResult(result);
        return;
    }
    // The rows' account, name and ID number columns stay blank.
    setFailureResult(nomi::util::formatText(LoadFormat(9760, QStringLiteral("%s  上网账号、姓名和证件号码未能读出：%s")),
                                            result, nomi::core::ReadFailureText(failure)));
}

void CQueryFormView::setResultColor(const QColor& color)
{
    QPalette palette = m_result->palette();
    palette.setColor(QPalette::WindowText, color);
    m_result->setPalette(palette);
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
