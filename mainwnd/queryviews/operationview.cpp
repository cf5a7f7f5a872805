/*
 * Asks the center for one page of cashier operations of a chosen kind, period, cashier and user
 * class, and lists them with totals. Querying and paging both go through RunQuery(), which fetches
 * the page by a direct call and then has a worker look up the members' identities in the local
 * database. ShowRecords() receives both and fills the list, the result line and the paging
 * buttons. The index of the kind picks the columns, the request's tranType and the row format, so
 * a change of kind stops a running read and rebuilds the columns.
 */
#include "mainwnd/queryviews/operationview.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "ui/base/controlid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;
namespace query = nomi::mainwnd::query;

COperationView::COperationView(QWidget* parent) : CQueryFormView(IDD, parent)
{
    placeControl(withId(new QGroupBox(QStringLiteral("查询条件"), this), 1486), 5, 3, 560, 75);
    placeControl(withId(new QLabel(QStringLiteral("操作类型："), this), 1487), 12, 18, 48, 10);
    m_cbOperation = withId(new QComboBox(this), IDC_OPERATION);
    placeControl(m_cbOperation, 62, 16, 85, 120);
    placeControl(withId(new QLabel(QStringLiteral("开始时间："), this), 1506), 160, 18, 48, 10);
    placeControl(m_dtStart, 210, 16, 100, 13);
    placeControl(withId(new QLabel(QStringLiteral("结束时间："), this), 1507), 318, 18, 48, 10);
    placeControl(m_dtEnd, 368, 16, 100, 13);
    placeControl(withId(new QLabel(QStringLiteral("收银员："), this), 1508), 12, 38, 48, 10);
    m_cbCashier = withId(new QComboBox(this), IDC_CASHIER);
    m_cbCashier->setEditable(true);
    m_cbCashier->setInsertPolicy(QComboBox::InsertAlphabetically);
    placeControl(m_cbCashier, 62, 36, 85, 120);
    placeControl(withId(new QLabel(QStringLiteral("用户级别："), this), 1509), 160, 38, 48, 10);
    m_cbUserClass = withId(new QComboBox(this), IDC_USERCLASS);
    placeControl(m_cbUserClass, 210, 36, 85, 120);
    m_btnQuery = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    m_btnQuery->setDefault(true);
    placeControl(m_btnQuery, 308, 35, 50, 15);
    m_btnPrev = withId(new QPushButton(QStringLiteral("<上一页"), this), IDC_PREV);
    placeControl(m_btnPrev, 363, 35, 50, 15);
    m_btnNext = withId(new QPushButton(QStringLiteral("下一页>"), this), IDC_NEXT);
    placeControl(m_btnNext, 418, 35, 50, 15);
    // Paging stays off until ShowRecords() has a page to judge by.
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
    placeControl(m_result, 12, 58, 545, 12);
    setControlId(m_list, IDC_LIST);
    // One button has two jobs: during a read a click stops it, otherwise it starts a query at page
    // 1. StartRead() swaps the caption to match.
    connect(m_btnQuery, &QPushButton::clicked, this, [this] {
        if (IsReading())
            StopRead();
        else
            OnQuery();
    });
    connect(m_btnNext, &QPushButton::clicked, this, &COperationView::OnNextPage);
    connect(m_btnPrev, &QPushButton::clicked, this, &COperationView::OnPrevPage);
    // activated fires on the user's choice, not on setCurrentIndex(), so OnInitialUpdate() has to
    // set the first columns itself.
    connect(m_cbOperation, &QComboBox::activated, this, [this](int) { OnOperationChange(); });
}

void COperationView::OnInitialUpdate()
{
    CQueryFormView::OnInitialUpdate();
    m_cbOperation->clear();
    m_cbOperation->addItems(query::OperationKindNames());
    m_cbOperation->setCurrentIndex(1);
    QStringList cashiers;
    nomi::core::ReadFailure failure;
    if (auto cashier = Cashier()) {
        CNomiDAL& dal = cashier->Context().Dal();
        failure = nomi::core::CheckedRead(dal, [&] { return dal.GetOperatorRecord(cashiers); });
    }
    cashiers.sort();
    m_cbCashier->addItems(cashiers);
    // The cashiers' list could not be read: said in the result line.
    if (failure.Failed())
        SetReadFailure(failure);
    SetColumnsOfKind();
}

QRect COperationView::ListRect(int cx, int cy) const
{
    // Keeps 5 units free at the right and bottom: a view of 800 x 600 gives a list of 785 x 460 at
    // (10, 135), ending at 795 and 595. A view smaller than the margins gives size 0, not a
    // negative one.
    return QRect(10, 135, std::max(0, cx - 15), std::max(0, cy - 140));
}

void COperationView::OnSized()
{
    // Runs on every resize. Until a cashier is on duty each call sets the default period anew;
    // once the classes are loaded it returns here, so a later resize leaves the user's dates and
    // choices alone.
    if (m_bClassListLoaded)
        return;
    const QDateTime now = Now();
    if (IsOnDuty()) {
        const QDateTime onDuty = OnDutyTime();
        if (onDuty.isValid())
            m_dtStart->setDateTime(onDuty);
        m_bClassListLoaded = true;
        auto cashier = Cashier();
        m_classes = cashier->Context().NetBar().GetUserClasses();
        m_cbUserClass->clear();
        // The first entry carries class id 0, which RunQuery() sends as "all classes".
        m_cbUserClass->addItem(LoadTextOr(538, QStringLiteral("全部")), 0);
        for (const CMemberClassInfo& c : m_classes)
            m_cbUserClass->addItem(c.className, c.classId);
        m_cbUserClass->setCurrentIndex(0);
        m_cbCashier->setEditText(cashier->GetName());
    } else {
        m_dtStart->setDateTime(now.addDays(-1));
    }
    m_dtEnd->setDateTime(now.addDays(1));
}

void COperationView::SetColumnsOfKind()
{
    ResetResults();
    const int item = std::max(0, m_cbOperation->currentIndex());
    // The index is held to 0..5, so the table of kinds needs at least six entries; no selection
    // (-1) counts as the first kind.
    const query::OperationKind& kind = query::OperationKinds()[size_t(std::min(item, 5))];
    SetColumns(LoadTextOr(nomi::platform::UINT(kind.headingTextId), kind.headings).split(u'|'), kind.widths);
}

void COperationView::ResetResults()
{
    m_totals = query::OperationTotals();
    // One counter for each entry of m_classes. A newly loaded class list gets its counters at the
    // next reset, which RunQuery() and ShowRecords() both do before counting.
    m_totals.classCounts.assign(size_t(m_classes.size()), 0);
    SetResult(QString());
    ClearList();
}

void COperationView::OnOperationChange()
{
    // Rows of the other kind must not land in the new columns.
    StopRead();
    SetColumnsOfKind();
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
}

void COperationView::OnQuery()
{
    // The anchor is set before RunQuery(), because a refused request shows its balloon tip from
    // there.
    SetTipAnchor(IDC_QUERY);
    m_nPage = 1;
    RunQuery();
}

void COperationView::OnNextPage()
{
    ++m_nPage;
    SetTipAnchor(IDC_NEXT);
    RunQuery();
}

void COperationView::OnPrevPage()
{
    m_nPage = std::max(1, m_nPage - 1);
    SetTipAnchor(IDC_PREV);
    RunQuery();
}

void COperationView::RunQuery()
{
    auto cashier = Cashier();
    if (!cashier)
        return;
    // Old rows and totals go before the request, so a refusal below leaves an empty list and its
    // result text is built from zeroed totals.
    ResetResults();
    const int item = std::clamp(m_cbOperation->currentIndex(), 0, 5);
    CDetailDataMethod detail;
    detail.SetUInt(QStringLiteral("tranType"), quint32(query::OperationKinds()[size_t(item)].tranType));
    detail.SetText(QStringLiteral("beginTime"), query::PeriodStart(m_dtStart->dateTime()));
    detail.SetText(QStringLiteral("endTime"), query::PeriodEndWholeMinute(m_dtEnd->dateTime()));
    // No class list yet (nobody on duty since the view opened): all classes.
    detail.SetUInt(QStringLiteral("classId"),
                   m_cbUserClass->currentIndex() >= 0 ? m_cbUserClass->currentData().toUInt() : 0U);
    detail.SetUInt(QStringLiteral("pageNum"), quint32(m_nPage));
    detail.SetOperator(m_cbCashier->currentText().trimmed());
    cashier->DetailData(detail);
    query::OperationContext context;
    context.classes = m_classes;
    if (detail.GetStatus() != 0) {
        ShowBalloonTip(detail.GetStatusText(), true);
        SetResult(query::OperationResultText(-1, m_totals, context));
        return;
    }
    const int recordCount = detail.GetInt(QStringLiteral("recordCount"));
    // A full page is taken to mean that more follow. With a page size of 20, 20 records turn Next
    // on and 19 leave it off; if the 20 were the last ones, the next page comes back empty.
    const bool more = recordCount == detail.GetInt(QStringLiteral("pageSize"));
    const QList<QStringList> records =
        recordCount > 0 ? query::ParseDetailRecords(detail.GetRecordText()) : QList<QStringList>();
    // The members' names and ID numbers come from the local database: a
    // worker reads them while the desk goes on.
    m_btnPrev->setEnabled(false);
    // Both paging buttons stay off during the read, so the page number can't move under it.
    // ShowRecords() sets them again; after a stopped read they stay off until a new query.
    m_btnNext->setEnabled(false);
    // The reader, connection string and ids are copied here so that the worker uses its own values
    // and not the view's members. Widgets are touched in the closure it returns, which also keeps
    // the kind that was asked for.
    const IdentityReader reader = m_readIdentities;
    const QString connection = ConnectionString();
    const QList<int> ids = query::OperationMemberIds(records);
    StartRead(m_btnQuery, [=, this](const std::atomic<bool>& stopped) -> nomi::core::BackgroundRead::Deliver {
        nomi::core::ReadFailure failure;
        const QHash<int, query::MemberIdentity> identities = reader(connection, ids, stopped, failure);
        return [=, this] { ShowRecords(item, records, recordCount, more, identities, failure); };
    });
}

void COperationView::ShowRecords(int item, const QList<QStringList>& records, int recordCount, bool more,
                                 const QHash<int, query::MemberIdentity>& identities,
                                 const nomi::core::ReadFailure& failure)
{
    // Clears the "querying" text that StartRead() put in the result line and starts the totals
    // from zero.
    ResetResults();
    query::OperationContext context;
    context.classes = m_classes;
    // The lambda refers to the caller's hash, so the context must not outlive this call. An id
    // that wasn't found yields a default identity instead of an error.
    context.identity = [&identities](int memberId) { return identities.value(memberId); };
    m_btnNext->setEnabled(more);
    m_btnPrev->setEnabled(m_nPage > 1);
    for (const QStringList& fields : records)
        AddRow(query::OperationRowCells(item, fields, context, m_totals));
    // The count shown is the center's.
    m_totals.recordCount = recordCount;
    // Comes after the rows, since m_totals is passed through each row's call. If the identity read
    // failed, the rows still stand and the failure is added to the totals' text.
    SetResultAfterRead(query::OperationResultText(item, m_totals, context), failure);
}
