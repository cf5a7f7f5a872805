/*
 * Shows the consumption records of one account over a period, as the center returns them, with
 * their totals. OnQuery first settles which member is meant, from the account typed in, from a
 * name or id number, from an id handed over by QueryAccount or from a choice dialog.
 * QueryConsumeList then asks the center for that member's records and adds the rows. The
 * handed-over id waits in m_nPresetMemberId, which is set back to 0 when the center has answered
 * the list query, whether with records or with an error.
 */
#include "mainwnd/queryviews/comsumelistview.h"

#include "center/cashier/currentcashier.h"
#include "center/commands/commands.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "mainwnd/queryviews/queryrules.h"
#include "members/lookup/dlgmemberinfo.h"
#include "ui/base/controlid.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;
namespace query = nomi::mainwnd::query;

namespace {

// The wait cursor while a query runs.
struct WaitCursor {
    // Override cursors stack up in Qt, so each one set must be restored once; the destructor does
    // that on each of OnQuery's many ways out.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

CComsumeListView::CComsumeListView(QWidget* parent) : CQueryFormView(IDD, parent)
{
    placeControl(withId(new QGroupBox(QStringLiteral("查询条件"), this), 1487), 5, 3, 560, 78);
    placeControl(withId(new QLabel(QStringLiteral("上网账号："), this), 1486), 12, 18, 48, 10);
    m_edNetId = withId(new QLineEdit(this), IDC_NETID);
    placeControl(m_edNetId, 62, 16, 95, 13);
    placeControl(withId(new QLabel(QStringLiteral("姓名："), this), 1507), 170, 18, 40, 10);
    m_edName = withId(new QLineEdit(this), IDC_NAME);
    placeControl(m_edName, 215, 16, 80, 13);
    placeControl(withId(new QLabel(QStringLiteral("证件号码："), this), 1508), 305, 18, 48, 10);
    m_edIdNumber = withId(new QLineEdit(this), IDC_IDNUMBER);
    placeControl(m_edIdNumber, 355, 16, 113, 13);
    placeControl(withId(new QLabel(QStringLiteral("消费类型："), this), 1506), 12, 39, 48, 10);
    m_cbKind = withId(new QComboBox(this), IDC_KIND);
    placeControl(m_cbKind, 62, 37, 95, 120);
    placeControl(withId(new QLabel(QStringLiteral("开始时间："), this), 1509), 170, 39, 42, 10);
    placeControl(m_dtStart, 215, 37, 100, 13);
    placeControl(withId(new QLabel(QStringLiteral("结束时间："), this), 1510), 320, 39, 45, 10);
    placeControl(m_dtEnd, 368, 37, 100, 13);
    // The query button on the result's row: the rows above are full on a
    // small screen.
    m_btnQuery = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDC_QUERY);
    placeControl(m_btnQuery, 408, 57, 60, 15);
    m_btnQuery->setDefault(true);
    placeControl(m_result, 12, 60, 540, 12);
    setControlId(m_list, IDC_LIST);

    // Asks the cashier to pick a member. The result is the member, nothing when none was picked,
    // or a record with only readFailed set when the dialog could not read its list.
    m_chooseMember = [](int kind, const QString& name, const QString& idNumber,
                        const QString& netId) -> std::optional<ChosenMember> {
        CDlgMemberInfo dialog(nullptr);
        dialog.m_nSearchMode = kind;
        dialog.m_strName = name;
        dialog.m_strPersonalId = idNumber;
        dialog.m_strSerialNum = netId;
        // A failed read is told apart from a dismissed dialog, so that OnQuery does not call an
        // account unregistered just because the lookup broke down.
        if (dialog.DoModal() != 1)
            return dialog.ReadFailed() ? std::optional(ChosenMember{{}, {}, 0, true}) : std::nullopt;
        return ChosenMember{dialog.GetSerialNum(), dialog.GetName(), dialog.GetMemberId()};
    };
    connect(m_btnQuery, &QPushButton::clicked, this, &CComsumeListView::OnQuery);
    for (QLineEdit* edit : {m_edNetId, m_edName, m_edIdNumber})
        connect(edit, &QLineEdit::returnPressed, this, &CComsumeListView::OnQuery);
    connect(m_list, &QTableWidget::cellClicked, this, [this](int, int) { OnListClick(); });
    connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OnListDblClick(); });
}

void CComsumeListView::OnInitialUpdate()
{
    CQueryFormView::OnInitialUpdate();
    SetColumns(LoadTextOr(225, QStringLiteral("上网账号|消费地点|消费类型|时间|充值|消费|退款|相关信息|备注")).split(u'|'),
               {150, 100, 90, 260, 70, 70, 70, 100, 100});
    // Emptied first, so that a second call does not list the kinds twice.
    m_cbKind->clear();
    // QueryConsumeList turns the index of the chosen item into the consume type, so the order of
    // these texts carries meaning and must match query::ConsumeTypeForItem.
    m_cbKind->addItems(LoadTextOr(540, QStringLiteral("全部|上网|充值|充值卡|退款|Mirrowen消费|Mirrowen充值")).split(u'|'));
    m_cbKind->setCurrentIndex(0);
    m_edNetId->setFocus();
    m_nPresetMemberId = 0;
}

QRect CComsumeListView::ListRect(int cx, int cy) const
{
    // A client area of 800 by 600 gives a list of 785 by 450 that starts below the form at 145.
    return QRect(10, 145, std::max(0, cx - 15), std::max(0, cy - 150));
}

void CComsumeListView::OnSized()
{
    const QDateTime now = Now();
    const QDateTime onDuty = OnDutyTime();
    // On duty the period starts with the shift, provided its time is known, otherwise a day back.
    // The end is the coming midnight: at 15:30 on the 4th, off duty, the period runs from 15:30 on
    // the 3rd to 0:00 on the 5th.
    m_dtStart->setDateTime(IsOnDuty() && onDuty.isValid() ? onDuty : now.addDays(-1));
    m_dtEnd->setDateTime(QDateTime(now.date().addDays(1), QTime(0, 0)));
}

void CComsumeListView::QueryAccount(const QString& netId, int memberId)
{
    // Must come before the two values are set, because OnInitialUpdate resets the preset id.
    InitialUpdate();
    m_edNetId->setText(netId);
    m_nPresetMemberId = memberId;
    OnQuery();
}

void CComsumeListView::OnQuery()
{
    WaitCursor wait;
    auto cashier = Cashier();
    if (!cashier)
        return;
    const QString netId = m_edNetId->text().trimmed();
    const QString name = m_edName->text().trimmed();
    const QString idNumber = m_edIdNumber->text().trimmed();
    // Without an account the search goes by name and id number. The texts are trimmed, so blanks
    // alone count as empty, and with all three empty there is nothing to ask the center for.
    if (netId.isEmpty()) {
        if (name.isEmpty() && idNumber.isEmpty()) {
            SetTipAnchor(IDC_QUERY);
            ShowBalloonTipById(224, false);
            m_nPresetMemberId = 0;
            return;
        }
        CMemberInfoNewMethod info;
        info.SetText(QStringLiteral("username"), name);
        info.SetText(QStringLiteral("PersonalId"), idNumber);
        info.SetUInt(QStringLiteral("Available"), 1);
        cashier->MemberInfoNew(info);
        if (info.GetStatus() != 0) {
            SetTipAnchor(IDC_QUERY);
            ShowBalloonTip(info.GetStatusText(), true);
            m_nPresetMemberId = 0;
            return;
        }
        // Cleared only once the center has answered, so a refused search keeps the rows on screen,
        // while one without a match leaves the list empty.
        ClearList();
        const int count = info.GetInt(QStringLiteral("memberCount"));
        // The count is a field of the answer, apart from the records it carries, so record 0 is
        // read only when it is there.
        if (count == 1 && info.GetRecordCount() > 0) {
            m_edNetId->setText(info.RecordText(0, QStringLiteral("SerailNum")).trimmed());
            m_edName->setText(info.RecordText(0, QStringLiteral("Username")).trimmed());
            QueryConsumeList(info.RecordInt(0, QStringLiteral("memberId")), m_edNetId->text());
        } else if (count >= 2) {
            // Several members match, and only the cashier can tell which one is meant. If the
            // dialog is dismissed, the list stays empty.
            if (const auto chosen = m_chooseMember(CDlgMemberInfo::CenterAvailable, name, idNumber, QString())) {
                m_edNetId->setText(chosen->netId);
                m_edName->setText(chosen->name);
                QueryConsumeList(chosen->memberId, chosen->netId);
            }
        }
        m_nPresetMemberId = 0;
        return;
    }
    CCheckCardMethod check;
    check.SetSerialNum(netId);
    cashier->IDCheckCard(check);
    const int status = check.GetStatus();
    // Status 75 is let through like 0, and the member id then decides how to go on. Any other
    // status ends the query with the center's own text.
    if (status != 0 && status != 75) {
        SetTipAnchor(IDC_NETID);
        ShowBalloonTip(check.GetStatusText(), false);
        m_nPresetMemberId = 0;
        return;
    }
    // An id from the center comes before the preset one, which is used only when the check returns
    // 0.
    if (check.GetMemberId() != 0) {
        ClearList();
        QueryConsumeList(check.GetMemberId(), netId);
        return;
    }
    if (m_nPresetMemberId != 0) {
        ClearList();
        QueryConsumeList(m_nPresetMemberId, netId);
        return;
    }
    // Neither the center nor the caller gave an id, so the dialog searches by the account alone,
    // in its LocalAll mode.
    const auto chosen = m_chooseMember(CDlgMemberInfo::LocalAll, QString(), QString(), netId);
    if (chosen && chosen->readFailed)
        return;
    // A picked member without an account is treated like no pick, and both end in the tip below
    // that the account is not registered.
    if (chosen && !chosen->netId.isEmpty()) {
        ClearList();
        QueryConsumeList(chosen->memberId, chosen->netId);
        return;
    }
    SetTipAnchor(IDC_NETID);
    ShowBalloonTip(netId + LoadTextOr(170, QStringLiteral("此账号未注册！")), false);
    m_edNetId->setFocus();
}

void CComsumeListView::QueryConsumeList(int memberId, const QString& netId)
{
    // The callers have made sure that there is a cashier and have emptied the list; this method
    // only adds rows. When the center reports an error, the list therefore stays empty.
    auto cashier = Cashier();
    CConsumeListMethod list;
    list.SetUInt(QStringLiteral("consumeType"), quint32(query::ConsumeTypeForItem(m_cbKind->currentIndex())));
    list.SetText(QStringLiteral("beginTime"), query::PeriodStart(m_dtStart->dateTime()));
    list.SetText(QStringLiteral("endTime"), query::PeriodStart(m_dtEnd->dateTime()));
    list.SetMemberId(quint32(memberId));
    cashier->ConsumeList(list);
    if (list.GetStatus() != 0) {
        SetTipAnchor(IDC_QUERY);
        ShowBalloonTip(list.GetStatusText(), true);
        m_nPresetMemberId = 0;
        return;
    }
    // ConsumeRowCells gets the totals along with each record and adds to them while it builds the
    // cells, so each record must pass through it exactly once before the result text is made.
    query::ConsumeTotals totals;
    const CNetBarConfig& netBar = cashier->Context().NetBar();
    for (int i = 0; i < list.GetRecordCount(); ++i) {
        query::ConsumeRecord r;
        r.netBarId = list.RecordInt(i, QStringLiteral("netBarId"));
        r.kind = list.RecordInt(i, QStringLiteral("consumeType"));
        r.begin = list.RecordText(i, QStringLiteral("beginTime")).trimmed();
        r.end = list.RecordText(i, QStringLiteral("endTime")).trimmed();
        r.amount = list.RecordInt(i, QStringLiteral("Amount"));
        r.businessName = list.GetBusinessName(i);
        r.description = list.GetDescription(i);
        // The account in the row is the one queried, not a field of the record, and the place is
        // looked up by its id in the net bar's configuration.
        AddRow(query::ConsumeRowCells(r, netId, netBar.GetNetBarNameById(r.netBarId), totals));
    }
    // The number shown is the center's recordCount, while the totals come from the records
    // received.
    SetResult(query::ConsumeResultText(list.GetInt(QStringLiteral("recordCount")), totals));
    m_nPresetMemberId = 0;
}

void CComsumeListView::OnListClick()
{
    const int row = MarkedRow();
    if (row < 0 || !m_list->item(row, 0))
        return;
    // Puts the account of the clicked row back into the query field, ready for the next query.
    m_edNetId->setText(m_list->item(row, 0)->text());
}

void CComsumeListView::OnListDblClick()
{
    // Off duty a double click does nothing at all, since it leads to the credit dialog.
    if (!IsOnDuty())
        return;
    const int row = MarkedRow();
    if (row < 0 || !m_list->item(row, 0))
        return;
    m_edNetId->setText(m_list->item(row, 0)->text());
    // The field is tested after the copy: a row with an empty account fills it with nothing, and
    // no credit check is started.
    if (!m_edNetId->text().isEmpty())
        OpenCreditChecked(m_edNetId->text());
}
