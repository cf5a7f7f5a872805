/*
 * Asks the center for the billed uses of one terminal in a period, then lists them with the member
 * of each use and the total spent. A query has two stages: OnQuery fetches the records itself and
 * copies them, then hands the member lookup in the local database to a background read, whose
 * result function fills the table and the result line. OnSized supplies the default period and the
 * terminal choices, and QueryTerminal lets other code start a query for a given terminal.
 */
#include "mainwnd/queryviews/termconsumeview.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "mainwnd/queryviews/queryrules.h"
#include "ui/base/controlid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;
namespace query = nomi::mainwnd::query;

CNDTermConsumeView::CNDTermConsumeView(QWidget* parent, TerminalSource terminals)
    : CQueryFormView(IDD, parent), m_terminals(std::move(terminals))
{
    placeControl(withId(new QGroupBox(QStringLiteral("查询条件"), this), 1486), 5, 3, 560, 55);
    placeControl(withId(new QLabel(QStringLiteral("终端编号："), this), 1487), 12, 18, 48, 10);
    m_cbTerminal = withId(new QComboBox(this), IDC_TERMINAL);
    m_cbTerminal->setEditable(true);
    m_cbTerminal->setInsertPolicy(QComboBox::InsertAlphabetically);
    placeControl(m_cbTerminal, 62, 16, 80, 120);
    placeControl(withId(new QLabel(QStringLiteral("开始时间："), this), 1506), 155, 18, 48, 10);
    placeControl(m_dtStart, 205, 16, 100, 13);
    placeControl(withId(new QLabel(QStringLiteral("结束时间："), this), 1507), 312, 18, 48, 10);
    placeControl(m_dtEnd, 362, 16, 100, 13);
    // The query button on the result's row: the first row is full with the
    // terminal and the two dates on a small screen.
    m_btnQuery = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    placeControl(m_btnQuery, 402, 35, 60, 15);
    m_btnQuery->setDefault(true);
    placeControl(m_result, 12, 38, 540, 12);
    setControlId(m_list, IDC_LIST);
    // One button serves both ways: a click during a running read stops it, otherwise it starts a
    // query.
    connect(m_btnQuery, &QPushButton::clicked, this, [this] {
        if (IsReading())
            StopRead();
        else
            OnQuery();
    });
    connect(m_cbTerminal->lineEdit(), &QLineEdit::returnPressed, this, &CNDTermConsumeView::OnQuery);
}

void CNDTermConsumeView::OnInitialUpdate()
{
    CQueryFormView::OnInitialUpdate();
    // The seven titles and widths follow the order of the cells that OnQuery passes to AddRow, so
    // a change to one needs the same change in the others.
    SetColumns(LoadTextOr(227, QStringLiteral("上网账号|姓名|证件号码|开始时间|结束时间|消费金额|用户号")).split(u'|'),
               {150, 80, 150, 130, 130, 70, 80});
}

QRect CNDTermConsumeView::ListRect(int cx, int cy) const
{
    // Leaves 10 pixels at each side and 5 below the list; the clamp keeps a very small window from
    // giving a negative size.
    return QRect(10, 100, std::max(0, cx - 20), std::max(0, cy - 105));
}

void CNDTermConsumeView::OnSized()
{
    // The dates and the terminals are set once: while the box is empty.
    if (m_cbTerminal->count() > 0)
        return;
    const QDateTime now = Now();
    const QDateTime onDuty = OnDutyTime();
    // On duty the period starts with the shift; off duty, or without a valid shift start, it
    // starts one day before now.
    m_dtStart->setDateTime(IsOnDuty() && onDuty.isValid() ? onDuty : now.addDays(-1));
    // The end lies ahead of now: opened at 10:00 on the 5th, the period runs to 10:01 on the 6th,
    // so uses billed in the meantime still fall inside it.
    m_dtEnd->setDateTime(now.addDays(1).addSecs(60));
    if (m_terminals) {
        // Adding the first item to an empty combo box selects it and overwrites the edit text, so
        // what was typed is kept here and put back after the loop.
        const QString typed = m_cbTerminal->currentText();
        for (const QString& id : m_terminals())
            m_cbTerminal->addItem(id);
        m_cbTerminal->setEditText(typed);
    }
}

void CNDTermConsumeView::QueryTerminal(const QString& termId)
{
    // The view is set up first, so that the text and the query's rows go into a finished view.
    InitialUpdate();
    m_cbTerminal->setEditText(termId);
    OnQuery();
}

void CNDTermConsumeView::OnQuery()
{
    auto cashier = Cashier();
    if (!cashier)
        return;
    const QString termId = m_cbTerminal->currentText().trimmed();
    // Blanks alone count as no terminal. The list is not cleared yet, so the rows of the last
    // query stay.
    if (termId.isEmpty()) {
        SetTipAnchor(IDC_TERMINAL);
        ShowBalloonTipById(166, false);
        return;
    }
    // The same object carries the request fields out and brings the status and the records back.
    CTermConsumeMethod uses;
    uses.SetText(QStringLiteral("termed"), termId);
    uses.SetText(QStringLiteral("beginTime"), query::PeriodStart(m_dtStart->dateTime()));
    uses.SetText(QStringLiteral("endTime"), query::PeriodStart(m_dtEnd->dateTime()));
    cashier->TermConsume(uses);
    // Cleared before the status is checked, so a failed query does not leave the rows of an
    // earlier one on screen.
    ClearList();
    if (uses.GetStatus() != 0) {
        SetTipAnchor(IDC_QUERY);
        ShowBalloonTip(uses.GetStatusText(), true);
        return;
    }
    // A copy of one record, with the amount in cents, so that the later stage does not depend on
    // the command object.
    struct Use {
        int memberId = 0;
        int amount = 0;
        QString begin, end;
    };
    QList<Use> found;
    QList<int> ids;
    for (int i = 0; i < uses.GetRecordCount(); ++i) {
        Use use;
        use.memberId = uses.RecordInt(i, QStringLiteral("memberId"));
        use.amount = uses.RecordInt(i, QStringLiteral("amount"));
        use.begin = nomi::core::CenterShortTimeText(uses.RecordText(i, QStringLiteral("beginTime")).trimmed(), true);
        use.end = nomi::core::CenterShortTimeText(uses.RecordText(i, QStringLiteral("endTime")).trimmed(), true);
        found << use;
        // Each member is looked up once: uses by members 7, 7 and 9 give the ids 7 and 9.
        if (!ids.contains(use.memberId))
            ids << use.memberId;
    }
    const int recordCount = uses.GetInt(QStringLiteral("recordCount"));
    // The members' names and ID numbers come from the local database: a
    // worker reads them while the desk goes on.
    const IdentityReader reader = m_readIdentities;
    const QString connection = ConnectionString();
    // Everything is captured by value because OnQuery may have returned before these functions
    // run. The outer one works on copies and the stop flag; the table is touched only in the
    // function it returns.
    StartRead(m_btnQuery, [=, this](const std::atomic<bool>& stopped) -> nomi::core::BackgroundRead::Deliver {
        nomi::core::ReadFailure failure;
        const QHash<int, query::MemberIdentity> identities = reader(connection, ids, stopped, failure);
        return [=, this] {
            ClearList();
            // Wider than the single amounts, so that a long list of int values cannot overflow the
            // sum.
            qint64 total = 0;
            for (const Use& use : found) {
                // A member who was not found gives a default identity; the use still gets its row
                // and counts in the total.
                const query::MemberIdentity who = identities.value(use.memberId);
                AddRow({who.account, who.name, who.idNumber, use.begin, use.end, query::CentsText(use.amount),
                        QString::number(use.memberId)});
                total += use.amount;
            }
            SetResultAfterRead(query::TermConsumeResultText(recordCount, total), failure);
        };
    });
}
