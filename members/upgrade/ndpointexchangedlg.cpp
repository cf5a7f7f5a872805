/*
 * Runs the form on which points are traded for a gift. The entries stay locked until a query has
 * found a member: OnBeforeQuery resets the texts and locks them, OnBalanceReceived stores the
 * account's texts, and OnCardChecked shows them and unlocks the entries. Confirming reads the
 * fields back through DoDataExchange, which records in m_entriesValid whether both counts are
 * usable, and OnExchange then sends one request for the member. A successful exchange runs the
 * query again, so the form goes through the same cycle and shows the account afresh.
 */
#include "members/upgrade/ndpointexchangedlg.h"

#include "center/cashier/currentcashier.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "core/util/textformat.h"
#include "members/credit/controltexts.h"
#include "members/credit/creditsteps.h"
#include "members/dialogs/memberlookup.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"

#include <QGuiApplication>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using nomi::members::AddAccountField;
using nomi::members::AddCaption;

namespace {


// The wire's widths: Quantity 6 digits, point 12 (kept to what an int holds).
constexpr int kMaxQuantity = 999999;
// Nine digits, not twelve: a 32-bit int ends at 2147483647, so ten nines would no longer fit.
constexpr int kMaxPoint = 999999999;

} // namespace

CNDPointExchangeDlg::CNDPointExchangeDlg(QWidget* parent) : CNDDialogBase(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 礼品兑换"));
    nomi::members::AddAccountQueryRow(this, IDC_NETID_CAPTION, IDC_NETID, IDC_QUERY);

    // The left column's captions are wide enough for "ID number:" and a gap
    // before its value; the values keep their right edge.
    AddAccountField(this, IDC_NAME, QStringLiteral("用户姓名："), 10, 34, 48, 96);
    AddAccountField(this, IDC_USERCLASS, QStringLiteral("用户级别："), 158, 34, 54, 56);
    AddAccountField(this, IDC_PERSONALID, QStringLiteral("证件号码："), 10, 48, 48, 96);
    AddAccountField(this, IDC_OPENNETBAR, QStringLiteral("开户网吧："), 158, 48, 54, 56);
    AddAccountField(this, IDC_TOTAL, QStringLiteral("账户合计："), 10, 62, 48, 96);
    QLabel* points = AddAccountField(this, IDC_POINTS, QStringLiteral("当前积分："), 158, 60, 54, 56);
    // The returned label gets its own rectangle. Its right edge, 214 + 56 = 270, is the one the
    // entries and the button below also end at: 56 + 214, 212 + 58 and 220 + 50.
    placeControl(points, 214, 59, 56, 14);
    // The points stand out in blue.
    points->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));

    AddCaption(this, IDC_ARTICLE_CAPTION, QStringLiteral("礼品名称："), 10, 86, 50);
    m_article = withId(new QLineEdit(this), IDC_ARTICLE);
    // The entries stand in the columns of the account field and of the
    // member's values above them.
    placeControl(m_article, 56, 83, 214, 14);
    AddCaption(this, IDC_QUANTITY_CAPTION, QStringLiteral("兑换数量："), 10, 105, 50);
    m_quantity = withId(new QLineEdit(this), IDC_QUANTITY);
    // The validator only limits what can be typed: 0 lies in its range and an empty field counts
    // as unfinished input, so countIn decides what may be sent.
    m_quantity->setValidator(new QIntValidator(0, kMaxQuantity, m_quantity));
    placeControl(m_quantity, 56, 102, 60, 14);
    AddCaption(this, IDC_POINTNEEDED_CAPTION, QStringLiteral("所需积分："), 146, 105, 60);
    m_point = withId(new QLineEdit(this), IDC_POINTNEEDED);
    m_point->setValidator(new QIntValidator(0, kMaxPoint, m_point));
    placeControl(m_point, 212, 102, 58, 14);
    m_exchange = withId(new QPushButton(QStringLiteral("兑换(&S)"), this), IDOK);
    placeControl(m_exchange, 220, 124, 50, 14);
    setFixedSize(dialogUnitsToPixels(0, 0, 280, 146).size());
}

bool CNDPointExchangeDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    nomi::members::SpaceCaptions(this, {{IDC_ARTICLE_CAPTION, IDC_ARTICLE},
                                        {IDC_QUANTITY_CAPTION, IDC_QUANTITY},
                                        {IDC_POINTNEEDED_CAPTION, IDC_POINTNEEDED}});
    SetEditFont();
    GetDlgItem(IDC_POINTS)->setFont(GetFont(7));
    GetDlgItem(IDC_NETID)->setFont(GetFont(7));
    GetDlgItem(IDC_NETID)->setFocus();
    // No member is known yet, and an exchange is sent under m_nMemberId. OnCardChecked unlocks the
    // entries.
    enableEntries(false);
    // Enter in the account field starts the query; in the three entries it confirms the exchange
    // directly instead of moving on to the next field.
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_POINTNEEDED, IDOK);
    AddEnterKeyMap(IDC_QUANTITY, IDOK);
    AddEnterKeyMap(IDC_ARTICLE, IDOK);
    return true;
}

void CNDPointExchangeDlg::enableEntries(bool enable)
{
    // The casts give the braced list one element type; a mix of button and line edit pointers
    // would not compile.
    for (QWidget* w : {static_cast<QWidget*>(m_exchange), static_cast<QWidget*>(m_quantity),
                       static_cast<QWidget*>(m_article), static_cast<QWidget*>(m_point)})
        w->setEnabled(enable);
}

// " 12 " gives 12; an empty field, "0", "1.5" and a number too large for an int give nullopt.
std::optional<int> CNDPointExchangeDlg::countIn(const QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().trimmed().toInt(&ok);
    if (!ok || value < 1)
        return std::nullopt;
    return value;
}

// A bad count does not stop the transfer: it is stored as 0 and m_entriesValid turns false, so a
// caller that saves must look at that flag before using the counts.
bool CNDPointExchangeDlg::DoDataExchange(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_strArticle = m_article->text();
        const std::optional<int> quantity = countIn(m_quantity);
        const std::optional<int> point = countIn(m_point);
        m_nQuantity = quantity.value_or(0);
        m_nPoint = point.value_or(0);
        m_entriesValid = quantity && point;
    } else {
        m_article->setText(m_strArticle);
        m_quantity->setText(QString::number(m_nQuantity));
        m_point->setText(QString::number(m_nPoint));
        nomi::members::SetControlTexts(this, {{IDC_NAME, m_strUserName},
                                              {IDC_USERCLASS, m_strUserClassName},
                                              {IDC_POINTS, m_strPoints},
                                              {IDC_TOTAL, m_strTotal},
                                              {IDC_PERSONALID, m_strPersonalId},
                                              {IDC_OPENNETBAR, m_strOpenNetBarName}});
    }
    return CNDDialogBase::DoDataExchange(saveAndValidate);
}

void CNDPointExchangeDlg::OnBeforeQuery()
{
    m_strUserName.clear();
    m_strUserClassName.clear();
    m_strTotal.clear();
    m_strPoints.clear();
    m_strPersonalId.clear();
    m_strOpenNetBarName.clear();
    m_strArticle.clear();
    m_nQuantity = 1;
    // The quantity starts at a usable 1, but 0 points is below what countIn accepts, so the
    // exchange is refused until a cost has been entered.
    m_nPoint = 0;
    // Nothing can be exchanged for an account the query has not found.
    enableEntries(false);
}

// The balance is queried before UpdateData(false), which copies the member texts into the
// controls; the other way round the form would show the texts OnBeforeQuery had cleared.
void CNDPointExchangeDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    QueryBalance(memberId, cardId);
    UpdateData(false);
    enableEntries(true);
    m_article->setFocus();
}

// Fills members only and touches no control; the texts appear with the UpdateData(false) in
// OnCardChecked.
void CNDPointExchangeDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    const nomi::members::AccountTexts account = nomi::members::AccountTextsOf(balance);
    m_strNetId = balance.GetText(QStringLiteral("serailNum"));
    m_strUserName = account.userName;
    m_strPoints = account.points;
    m_strUserClassName = account.userClassName;
    m_strTotal = account.total;
    m_strPersonalId = account.personalId;
    m_strOpenNetBarName = account.openNetBarName;
}

// The base's OnOK is not called: confirming means an exchange here, not the end of the dialog.
void CNDPointExchangeDlg::OnOK()
{
    OnExchange();
}

void CNDPointExchangeDlg::OnExchange()
{
    CWaitCursor wait;
    // Must come first: it refreshes m_entriesValid, the two counts and the gift name from the
    // fields, and everything below works on those members.
    UpdateData(true);
    if (!m_entriesValid) {
        // The tip goes to the first bad count. With quantity 2 and points 0 it is the points
        // field; with both bad it is the quantity.
        const int at = countIn(m_quantity) ? IDC_POINTNEEDED : IDC_QUANTITY;
        ShowTipAt(at, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        GetDlgItem(at)->setFocus();
        return;
    }

    CUsePointMethod use;
    use.SetMemberId(m_nMemberId);
    // Both counts are at least 1 here, so the casts to unsigned lose nothing. They go out as
    // entered, without multiplying: 2 pieces and 500 points are sent as Quantity 2 and point 500.
    use.SetUInt(QStringLiteral("point"), unsigned(m_nPoint));
    use.SetUInt(QStringLiteral("Quantity"), unsigned(m_nQuantity));
    use.SetText(QStringLiteral("Article"), m_strArticle);
    nomi::center::currentCashier()->UsePoint(use);

    // The request object also carries the answer. Only success queries again, which resets the
    // entries; after a refusal they stay as typed for another try.
    if (use.GetStatus() == 0) {
        // The account again, with the points the center left it.
        OnQuery();
        ShowTipAt(IDOK, LoadTextOr(611, QStringLiteral("积分兑换成功")), false);
    } else {
        ShowTipAt(IDOK,
                  nomi::util::formatText(LoadFormat(613, QStringLiteral("积分兑换失败! 原因: %s")),
                                         use.GetStatusText()),
                  true);
    }
    // Both outcomes end in the points field, even though the repeated query puts the focus on the
    // gift name.
    m_point->setFocus();
}
