/*
 * Lists the accounts of the temporary user classes that were opened in the chosen period and never
 * used. OnQuery gathers the period, the class ids and the connection string on the GUI thread and
 * hands StartRead a piece of work that sees only these copies. The work returns a closure that
 * either fills the list or shows the failure, so the widgets are left alone while the database is
 * read.
 */
#include "mainwnd/queryviews/cardopenconsumeview.h"

#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/queryviews/queryrules.h"
#include "ui/base/controlid.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using namespace nomi::ui;
namespace query = nomi::mainwnd::query;

CCardopenConsumeView::CCardopenConsumeView(QWidget* parent) : CQueryFormView(IDD, parent)
{
    placeControl(withId(new QGroupBox(QStringLiteral("查询条件"), this), 1506), 5, 3, 560, 55);
    placeControl(withId(new QLabel(QStringLiteral("开始时间："), this), 1486), 12, 18, 48, 10);
    placeControl(m_dtStart, 62, 16, 100, 13);
    placeControl(withId(new QLabel(QStringLiteral("结束时间："), this), 1487), 172, 18, 48, 10);
    placeControl(m_dtEnd, 222, 16, 100, 13);
    m_btnQuery = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    placeControl(m_btnQuery, 335, 16, 55, 15);
    placeControl(m_result, 12, 38, 540, 12);
    m_result->setText(QStringLiteral("结果显示"));
    setControlId(m_list, IDC_LIST);
    // The choice is made at the click: while a read is under way the button gives it up, otherwise
    // it starts one.
    connect(m_btnQuery, &QPushButton::clicked, this, [this] {
        if (IsReading())
            StopRead();
        else
            OnQuery();
    });
    // OnQuery copies this function when a read starts, so a reader set later through SetReader
    // takes effect with the next query.
    m_reader = &CCardopenConsumeView::ReadNeverUsed;
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnListDblClick(); });
    // Enter in either date control or on the button runs the query (the
    // form has no default button).
    for (QWidget* w : std::initializer_list<QWidget*>{m_dtStart, m_dtEnd, m_btnQuery})
        w->installEventFilter(this);
}

bool CCardopenConsumeView::ReadNeverUsed(const QString& connectionString, const QDateTime& start, const QDateTime& end,
                                         const QList<int>& temporaryClasses, QList<CCardOpenInfo>& rows,
                                         const std::atomic<bool>&, nomi::core::ReadFailure& failure)
{
    const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(connectionString);
    // Cleared first so that a failure taken after a false return belongs to this query and not to
    // an earlier one.
    CNomiDAL::ClearLastError();
    if (dal->QueryNeverUsedAccounts(start, end, temporaryClasses, rows))
        return true;
    failure = nomi::core::ReadFailureOf(*dal);
    return false;
}

void CCardopenConsumeView::OnInitialUpdate()
{
    CQueryFormView::OnInitialUpdate();
    m_result->clear();
    // Sets the default period in the date controls; despite its name it moves no control.
    OnSized();
    SetColumns(LoadTextOr(284, QStringLiteral("上网账号|姓名|消费状态|证件号码|用户号|开户时间")).split(u'|'),
               {120, 80, 70, 160, 70, 180});
    m_btnQuery->setFocus();
}

QRect CCardopenConsumeView::ListRect(int cx, int cy) const
{
    // A client area of 800 by 600 gives a list of 780 by 495 below the form. The lower bound of
    // zero keeps a very small window from giving a negative size.
    return QRect(10, 100, std::max(0, cx - 20), std::max(0, cy - 105));
}

void CCardopenConsumeView::OnSized()
{
    const QDateTime now = Now();
    // On duty the period begins a day back, otherwise at the earliest date the rules allow. The
    // end lies a day ahead, so that accounts opened just now fall inside. Each call replaces the
    // dates in the controls.
    m_dtStart->setDateTime(IsOnDuty() ? now.addDays(-1) : query::PeriodMinimum());
    m_dtEnd->setDateTime(now.addDays(1));
}

bool CCardopenConsumeView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Runs from the event loop, once the key event has been dealt with, and is dropped if
            // the view is gone by then. It goes straight to OnQuery, without the click's choice
            // between starting and stopping.
            QTimer::singleShot(0, this, &CCardopenConsumeView::OnQuery);
            return true;
        }
    }
    return CQueryFormView::eventFilter(watched, event);
}

void CCardopenConsumeView::OnQuery()
{
    // The old rows go before the cashier is looked up, so a query that cannot run leaves no rows
    // of an earlier period behind.
    ClearList();
    SetResult(QString());
    auto cashier = Cashier();
    if (!cashier)
        return;
    QList<int> temporary;
    // With classes 1 (isMember 1), 2 (isMember 0) and 3 (isMember 0) the query gets 2 and 3.
    for (const CMemberClassInfo& c : cashier->Context().NetBar().GetUserClasses()) {
        if (c.isMember == 0)
            temporary << c.classId;
    }
    // The read may take long over a long period: it runs on a worker with a
    // connection of its own while the desk goes on.
    const Reader reader = m_reader;
    const QString connection = ConnectionString();
    const QDateTime start = m_dtStart->dateTime();
    const QDateTime end = m_dtEnd->dateTime();
    StartRead(m_btnQuery, [=, this](const std::atomic<bool>& stopped) -> nomi::core::BackgroundRead::Deliver {
        QList<CCardOpenInfo> rows;
        nomi::core::ReadFailure failure;
        if (!reader(connection, start, end, temporary, rows, stopped, failure)) {
            // A reader may return false without naming a kind of failure; ShowFailure must still
            // get one that counts as failed.
            if (!failure.Failed())
                failure.kind = CNomiDAL::Unreachable;
            return [this, failure] { ShowFailure(failure); };
        }
        return [this, rows] { ShowRows(rows); };
    });
}

void CCardopenConsumeView::ShowRows(const QList<CCardOpenInfo>& rows)
{
    // The text holds the two states in a fixed order, and by the nature of the query only the
    // first applies. The six cells below follow the column order of OnInitialUpdate; the account
    // must stay in cell 0, where OnListDblClick reads it.
    const QString notUsed = LoadTextOr(277, QStringLiteral("未消费|已消费")).split(u'|').value(0);
    for (const CCardOpenInfo& r : rows)
        AddRow({r.serialNum, r.name, notUsed, r.idNumber, QString::number(r.memberId), r.operationDateTime});
    SetResult(query::NeverUsedResultText(int(rows.size())));
    update();
}

void CCardopenConsumeView::ShowFailure(const nomi::core::ReadFailure& failure)
{
    ClearList();
    SetReadFailure(failure);
    update();
}

void CCardopenConsumeView::OnListDblClick()
{
    const int row = MarkedRow();
    if (row < 0 || !m_list->item(row, 0))
        return;
    OpenCreditChecked(m_list->item(row, 0)->text());
}
