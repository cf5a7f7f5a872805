/*
 * Runs the page that hands out goods for a member's points and, derived from it, the page that
 * gives goods as presents; a Kind record holds most of what differs. A query fills in the member
 * through OnCardChecked and OnBalanceReceived, while lines gather in m_lines through the commodity
 * entry. OnExchange then checks the right, books at the center and, only after a success there,
 * writes the local records. A zero m_nMemberId means no member is on the page. Booking, local
 * records and top-up all read the member and the lines, so resetPage has to come after them.
 */
#include "goods/member/jxcexchangedlg.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "platform/toolkit/clock.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "goods/goodstexts.h"
#include "goods/member/memberpagelogic.h"
#include "members/cards/cardlistfile.h"
#include "members/current/currentmember.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"
#include "core/util/money.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::MoneyText;
using nomi::goods::page::cashier;

namespace {

// The values are matched to the fields of Kind by position, so a field added there needs its value
// at the same place here and in presentKind. The cancel question is loaded at once, when the page
// is constructed; headings, success and failure texts travel as a number with a default and are
// loaded when they are shown.
CJXCExchangeDlg::Kind exchangeKind()
{
    return {nomi::goods::CommodityOwner::Exchange,
            true,
            nomi::core::kRightRetailPoint,
            0,
            QStringLiteral("兑换(&S)"),
            QStringLiteral("购买数量："),
            LoadTextOr(nomi::goods::texts::kCancelExchange, QStringLiteral("取消本次积分兑换吗？")),
            371,
            QStringLiteral("商品名称|商品编码|所需积分|数量|总积分"),
            1000,
            611,
            612,
            QStringLiteral("积分兑换成功"),
            QStringLiteral("积分兑换失败！原因：%s - %s")};
}

// The false for points is what turns the shared code into the present page: it changes the cells,
// hides the figure due and books 0 points in the local lines.
CJXCExchangeDlg::Kind presentKind()
{
    return {nomi::goods::CommodityOwner::Present,
            false,
            nomi::core::kRightRetailPresent,
            0,
            QStringLiteral("赠送(&S)"),
            QStringLiteral("赠送数量："),
            LoadTextOr(nomi::goods::texts::kCancelPresent, QStringLiteral("取消本次赠送吗？")),
            372,
            QStringLiteral("商品名称|商品编码|单价|数量|总金额"),
            500,
            614,
            615,
            QStringLiteral("赠送成功!"),
            QStringLiteral("赠送失败!原因：%s - %s")};
}

} // namespace

CJXCExchangeDlg::CJXCExchangeDlg(QWidget* parent) : CJXCExchangeDlg(exchangeKind(), IDD, parent) {}

// The pause is taken from the parameter because the base is constructed before m_kind has a value.
// build() reads m_kind and so has to wait for the body.
CJXCExchangeDlg::CJXCExchangeDlg(const Kind& kind, UINT templateId, QWidget* parent)
    : CEntryPage(templateId, parent, kind.pauseMs), m_kind(kind)
{
    build();
}

CJXCExchangeDlg::~CJXCExchangeDlg() = default;

void CJXCExchangeDlg::build()
{
    label(this, IDC_LABEL_ACCOUNT, QStringLiteral("上网账号："), 7, 9, 52);
    edit(this, IDC_NETID, 65, 7, 98);
    button(this, IDC_QUERY, QStringLiteral("查询(&Q)"), 168, 6, 50);
    label(this, IDC_LABEL_NAME, QStringLiteral("用户姓名："), 230, 9, 52);
    m_name = label(this, IDC_NAME, QString(), 285, 9, 100);
    label(this, IDC_LABEL_CLASS, QStringLiteral("用户级别："), 7, 27, 52);
    m_class = label(this, IDC_CLASS, QString(), 65, 27, 100);
    label(this, IDC_LABEL_POINTS, QStringLiteral("积分："), 168, 27, 30);
    m_points = label(this, IDC_MEMBER_POINTS, QString(), 200, 27, 50);
    label(this, IDC_LABEL_TOTAL, QStringLiteral("账户合计："), 270, 27, 52);
    m_total = label(this, IDC_TOTAL, QString(), 325, 27, 80);

    auto* frame = withId(new QGroupBox(this), IDC_FRAME);
    placeControl(frame, 4, 40, 492, 80);
    // Put behind its siblings, so that the frame neither covers the controls inside it nor takes
    // their clicks.
    frame->lower();
    // The unit points (or price of a present) stand where the sale page
    // shows the price; on both pages only goods with points are found by
    // code.
    EntryLayout entry;
    // With these values the entry's rows stand at 52, 70, 86 and 104, inside the frame, which
    // spans 40 to 120; the list starts below it at 126.
    entry.x = 10;
    entry.y = 52;
    entry.rowGap = 18;
    entry.priceLabel = QStringLiteral("所需积分：");
    entry.quantityLabel = m_kind.quantityLabel;
    entry.stockLabelId = IDC_LABEL_STOCK;
    entry.points = true;
    entry.owner = m_kind.owner;
    buildEntry(entry);

    buildList(5, 7, 126, 486, 122);
    buildLineButtons();
    buildDue(IDC_LABEL_PENDING, QStringLiteral("待结算积分："), m_kind.okDefault);
    if (!m_kind.points) {
        // The present page books no points: the pending points are not part
        // of it.
        m_dueLabel->hide();
        // Hidden and not left out, because startEmpty and refreshList still write to it.
        m_due->hide();
    }
}

bool CJXCExchangeDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // The headings are one text split at each bar. Their number has to agree with the five widths,
    // the five columns of buildList and the five cells of cellsOf.
    showColumns(LoadTextOr(UINT(m_kind.headingsText), m_kind.headingsDefault).split(QLatin1Char('|')),
                {250, 140, 90, 70, 70});
    startEmpty();
    m_entry.quantity->setText(QStringLiteral("1"));
    m_entry.add->setEnabled(false);
    // Enter in the account queries the member and Enter in the quantity adds the line. The code
    // edit has no entry here, as PreTranslateMessage handles its Enter itself.
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_QUANTITY, IDC_ADD);
    return true;
}

bool CJXCExchangeDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (isPausedEnter(target, event))
        return true;
    // During the pause all other events leave here, so neither the Esc branch nor the base's
    // translation below is reached until the timer has run.
    if (!m_enterOn)
        return false;
    if (target == m_entry.code && isEnter(event)) {
        // With an empty code OnLookup returns false, and the Enter goes on to the base like any
        // other key.
        if (OnLookup()) {
            // The pause runs from the end of the lookup, the chooser's
            // included.
            m_enterOn = false;
            // The pause begun inside OnLookup may already have run out while a chooser was open,
            // so the flag is set again and the timer restarted for its full interval.
            m_enterTimer.start();
            return true;
        }
    } else if (isEscape(event)) {
        // Esc closes the goods window that holds the page.
        nomi::goods::controls::closeHoldingWindow(this);
    }
    return CNDDialogBase::PreTranslateMessage(target, event);
}

// ---- the member ----------------------------------------------------------------------------------------

void CJXCExchangeDlg::OnBeforeQuery()
{
    // Also serves as the reset of the member for FollowMember and resetPage. It leaves m_strNetId
    // and the account edit alone; a caller that wants those emptied does it itself.
    m_strUserName.clear();
    m_nCurrentPort = 0;
    m_strUserClassName.clear();
    m_strBalance.clear();
    m_nMemberId = 0;
    m_nCardId = 0;
    m_name->clear();
    m_points->clear();
    m_class->clear();
    m_total->clear();
}

void CJXCExchangeDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    // The ids come first, because the balance leads to showMember, which shows nothing while
    // m_nMemberId is 0.
    m_nCardId = cardId;
    m_nMemberId = memberId;
    QueryBalance(memberId, cardId);
    showMember();
    m_entry.code->setFocus();
    // The lines may have been collected before the member was known, and refreshList judges the
    // button only when it redraws the list, so it is judged again here.
    m_ok->setEnabled(!m_lines.empty() && m_nMemberId != 0);
}

void CJXCExchangeDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    m_strUserName = balance.GetText(QStringLiteral("username"));
    showMember();
    // Whether the member is online now: a member who leaves later is seen
    // to go.
    FollowMember();
}

void CJXCExchangeDlg::FollowMember()
{
    // Called before the test for a member, so that m_follow also learns when there is none; the
    // account is then passed as empty, whatever m_strNetId still holds.
    const nomi::goods::MemberNews news =
        m_follow.Look(m_nMemberId, m_nMemberId != 0 ? m_strNetId : QString(), nomi::members::OnlineMemberList(),
                      CCurrentMember::GetInstance()->BalanceMethod());
    // The member's fields and the account go, but the lines stay for the next member; refreshList
    // redraws them and judges the OK button anew.
    if (news.left) {
        OnBeforeQuery();
        m_strNetId.clear();
        if (auto* account = qobject_cast<QLineEdit*>(GetDlgItem(IDC_NETID)))
            account->clear();
        refreshList();
        return;
    }
    if (m_nMemberId == 0)
        return;
    // Total and points come independently of each other; the one that is missing keeps its last
    // value.
    if (news.total)
        m_strBalance = MoneyText(*news.total);
    if (news.points)
        m_nCurrentPort = *news.points;
    showMember();
}

void CJXCExchangeDlg::showMember()
{
    if (m_nMemberId == 0)
        return;
    m_name->setText(m_strUserName);
    m_points->setText(QString::number(m_nCurrentPort));
    m_class->setText(m_strUserClassName);
    m_total->setText(m_strBalance);
}

// ---- the lines ---------------------------------------------------------------------------------------

void CJXCExchangeDlg::AddSellRecord(const CSellRecord& record)
{
    // Replaces the merge of CEntryPage; the flag tells the helper whether the page counts points.
    nomi::goods::MergeByCommodityCode(m_lines, record, m_kind.points);
    refreshList();
}

QStringList CJXCExchangeDlg::cellsOf(const CSellRecord& line) const
{
    QStringList cells{line.commodityName, line.barCode};
    // line.point holds the points of the whole line, so the unit figure is divided out: 3 pieces
    // with 1500 points show 500, 3 and 1500. A quantity of 0 shows 0 instead of dividing by it.
    if (m_kind.points)
        cells << QString::number(line.quantity != 0 ? line.point / line.quantity : 0)
              << QString::number(line.quantity) << QString::number(line.point);
    else
        cells << MoneyText(line.price) << QString::number(line.quantity) << MoneyText(line.amount);
    return cells;
}

QString CJXCExchangeDlg::dueText() const
{
    // A total of 0 is shown as blank, so an empty list leaves no figure behind.
    const qint64 points = nomi::goods::PointTotal(m_lines);
    return points == 0 ? QString() : QString::number(points);
}

void CJXCExchangeDlg::OnCancelExchange()
{
    if (confirmCancel(m_kind.cancelQuestion))
        resetPage();
}

void CJXCExchangeDlg::resetPage()
{
    // The account stays in its edit, so the present page can query the same member again right
    // after this.
    OnBeforeQuery();
    clearLines();
    clearEntry();
}

// ---- booking -------------------------------------------------------------------------------------------

bool CJXCExchangeDlg::book(CRetailMethod& cmd, int payType, bool withCard)
{
    // Checked before the command is filled, so a refused line sends nothing.
    if (refuseOversizedLine())
        return false;
    cmd.SetInt(QStringLiteral("payType"), payType);
    if (withCard)
        cmd.SetCardId(m_nCardId);
    cmd.SetMemberId(m_nMemberId);
    // Both pages send 3 here, and writeLocalRecords puts the same 3 into the local voucher.
    cmd.SetInt(QStringLiteral("retailType"), 3);
    cmd.SetSellRecords(m_lines);
    const bool answered = cashier().Retail(cmd);
    SetTipAnchor(IDOK);
    // Success takes both an answer and status 0. The caller keeps cmd and hands it on to
    // writeLocalRecords.
    if (answered && cmd.GetStatus() == 0)
        return true;
    // The format has to take two texts, the status text and then extInfo. A request without an
    // answer comes through here as well.
    tip(IDOK,
        nomi::util::formatText(LoadFormat(UINT(m_kind.failureText), m_kind.failureDefault), cmd.GetStatusText(),
                               cmd.GetText(QStringLiteral("extInfo"))),
        true);
    return false;
}

void CJXCExchangeDlg::OnExchange()
{
    if (!cashier().Context().Rights().CheckRight(m_kind.right, true))
        return;
    {
        CWaitCursor wait;
        CRetailMethod cmd;
        // Pay type 2 goes with the card id, whereas the present page sends 1 and no card.
        if (book(cmd, 2, true)) {
            // A booking the database did not take and did not keep has been
            // shown as a failure; one that waits says so with the success.
            auto outcome = nomi::center::CPendingRows::Outcome::NotKept;
            // Has to exist before the local write, since its words are taken afterwards and shown
            // in the same balloon as the success.
            nomi::center::CPendingRows::HeldNotices held;
            writeLocalRecords(cmd, &outcome);
            tipBooked(IDOK, LoadTextOr(UINT(m_kind.successText), m_kind.successDefault), outcome, held.TakeWords());
            // Needs m_lines and m_nMemberId, which resetPage empties, so it cannot move below it.
            topUp();
            OnQuery();
            resetPage();
        }
    }
    // Reached after a failed booking too, where the member and the lines are still in place for
    // another try.
    m_entry.code->setFocus();
}

void CJXCExchangeDlg::topUp()
{
    // Zero means that no line calls for a top-up, and the cashier sees no message about cards.
    const qint64 total = nomi::goods::TopUpTotal(m_lines);
    if (total == 0)
        return;
    nomi::goods::TopUpResult result;
    {
        // A path set in m_cardListPath replaces the default card list.
        std::unique_ptr<CCardListFile> cards = m_cardListPath.isEmpty()
                                                   ? std::make_unique<CCardListFile>()
                                                   : std::make_unique<CCardListFile>(m_cardListPath);
        result = nomi::goods::TopUpFromCardList(*cards, m_nMemberId, total,
                                                [](CCardCreditNewMethod& cmd) {
                                                    // A request without an answer becomes -1, so it
                                                    // cannot pass for the success status 0.
                                                    return cashier().CardCreditNew(cmd) ? cmd.GetStatus() : -1;
                                                });
        // The list is written back as it closes, before the message shows.
    }
    // Any result but Done asks the cashier to credit by hand; the exchange is already booked by
    // now and is not taken back.
    if (result == nomi::goods::TopUpResult::Done)
        MsgBox(LoadTextOr(nomi::goods::texts::kCardCredited,
                          QStringLiteral("充值卡已经自动充值到用户的账户！")), MB_OK | MB_ICONINFORMATION);
    else
        MsgBox(LoadTextOr(nomi::goods::texts::kCreditCardByHand,
                          QStringLiteral("请到充值卡充值界面给用户充值！")), MB_OK | MB_ICONERROR);
}

bool CJXCExchangeDlg::writeLocalRecords(const CRetailMethod& cmd, nomi::center::CPendingRows::Outcome* outcome)
{
    CRetailVoucherInfo voucher;
    // The local voucher carries pay type 0 on both pages, unlike the 2 or 1 sent to the center.
    voucher.payType = 0;
    voucher.retailType = 3;
    voucher.memberId = int(m_nMemberId);
    // Goods for points or as a present carry no amount.
    const bool points = m_kind.points;
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                         [points](const CSellRecord& line, CRetailDetailInfo& detail) {
                                             // Runs for the lines of the booking: 3 pieces with
                                             // 1500 points become quantity 3, amount 0 and Point
                                             // 1500, or Point 0 on the present page.
                                             detail.quantity = line.quantity;
                                             detail.amount = 0;
                                             detail.Point = points ? line.point : 0;
                                         },
                                         outcome);
}

// ---- the present page ------------------------------------------------------------------------------------

CJXCPresentDlg::CJXCPresentDlg(QWidget* parent) : CJXCExchangeDlg(presentKind(), IDD, parent) {}

// Follows the same course as the exchange, but without a card id in the request and without a
// top-up.
void CJXCPresentDlg::OnExchange()
{
    if (!cashier().Context().Rights().CheckRight(m_kind.right, true))
        return;
    {
        CWaitCursor wait;
        CRetailMethod cmd;
        if (book(cmd, 1, false)) {
            auto outcome = nomi::center::CPendingRows::Outcome::NotKept;
            nomi::center::CPendingRows::HeldNotices held;
            writeLocalRecords(cmd, &outcome);
            // Only now may the lines go, as writeLocalRecords reads them. The exchange page resets
            // after its query, which empties the member; here the query comes last.
            resetPage();
            // The member stays shown, with the balance after the present.
            OnQuery();
            tipBooked(IDOK, LoadTextOr(UINT(m_kind.successText), m_kind.successDefault), outcome, held.TakeWords());
        }
    }
    m_entry.code->setFocus();
}
