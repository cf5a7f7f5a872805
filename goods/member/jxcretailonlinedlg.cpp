/*
 * Sells goods to a member who is online at a terminal and charges the member's account. A query
 * empties the page, and the card check then asks for the balance, whose answer brings the account
 * total in cents and the online state. Those two values decide whether OnCheckout goes ahead: the
 * state must be 1 and the total must cover the lines. Between query and checkout FollowMember may
 * replace the total or drop the member. The local voucher is written after the request has come
 * back with status 0 and before the page is emptied, because it reads the lines and the member id.
 */
#include "goods/member/jxcretailonlinedlg.h"

#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "goods/goodspage.h"
#include "goods/goodstexts.h"
#include "members/current/currentmember.h"
#include "members/dialogs/memberlookup.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"
#include "core/util/money.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::MoneyText;
using nomi::goods::page::cashier;

CJXCRetailOnlineDlg::CJXCRetailOnlineDlg(QWidget* parent) : CEntryPage(IDD, parent, 1000)
{
    build();
    // The account of the member looked up last is the one most likely
    // shopping.
    m_strNetId = CCurrentMember::GetInstance()->GetNetId();
    // This fills in the account without querying it: the online state is still kNotQueried, so
    // checkout is refused until a query has run.
    m_account->setText(m_strNetId);
}

CJXCRetailOnlineDlg::~CJXCRetailOnlineDlg() = default;

void CJXCRetailOnlineDlg::build()
{
    label(this, IDC_LABEL_TERM, QStringLiteral("电脑名称："), 7, 9, 52);
    m_term = edit(this, IDC_TERM, 62, 7, 90);
    label(this, IDC_LABEL_ACCOUNT, QStringLiteral("上网账号："), 160, 9, 52);
    m_account = edit(this, IDC_NETID, 215, 7, 100);
    button(this, IDC_QUERY, QStringLiteral("查询(&Q)"), 323, 6, 50);
    button(this, IDC_SCAN, QStringLiteral("扫描"), 378, 6, 40)->hide();

    label(this, IDC_LABEL_NAME, QStringLiteral("用户姓名："), 7, 29, 52);
    m_name = label(this, IDC_NAME, QString(), 62, 29, 90);
    label(this, IDC_LABEL_CLASS, QStringLiteral("用户级别："), 160, 29, 52);
    m_class = label(this, IDC_CLASS, QString(), 215, 29, 100);
    label(this, IDC_LABEL_TOTAL, QStringLiteral("账户合计："), 323, 29, 52);
    m_total = label(this, IDC_TOTAL, QString(), 378, 29, 90);

    EntryLayout entry;
    entry.y = 51;
    entry.rowGap = 18;
    entry.stockLabelId = IDC_LABEL_STOCK;
    entry.owner = nomi::goods::CommodityOwner::RetailOnline;
    buildEntry(entry);

    buildList(5, 7, 122, 486, 126);
    buildLineButtons();
    buildDue(IDC_LABEL_DUE, QStringLiteral("待结账金额："), QStringLiteral("结账(&S)"));
}

bool CJXCRetailOnlineDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    // The fallback text splits at the bars into five headings, as many as there are widths.
    showColumns(LoadTextOr(373, QStringLiteral("商品名称|商品编码|价格|数量|金额")).split(QLatin1Char('|')),
                {250, 140, 70, 70, 70});
    startEmpty();
    m_entry.quantity->setText(QStringLiteral("1"));
    m_entry.add->setEnabled(false);
    // Enter in the commodity code field is not mapped here, because PreTranslateMessage handles it
    // through OnLookup.
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_TERM, IDC_QUERY);
    AddEnterKeyMap(IDC_QUANTITY, IDC_ADD);
    m_term->setFocus();
    return true;
}

// The query button is taken here so that it goes through OnQueryMember, which also asks for a
// terminal; other ids go to the base page.
bool CJXCRetailOnlineDlg::OnCommand(int id)
{
    if (id == IDC_QUERY) {
        OnQueryMember();
        return true;
    }
    return CEntryPage::OnCommand(id);
}

// The paused Enter is swallowed before anything else sees it. An Enter in the code field is
// consumed when OnLookup returns true and otherwise travels on to the dialog base. Esc is not
// consumed either: it still reaches the base after the window has been told to close.
bool CJXCRetailOnlineDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (isPausedEnter(target, event))
        return true;
    if (m_enterOn) {
        if (target == m_entry.code && isEnter(event)) {
            if (OnLookup())
                return true;
        } else if (isEscape(event)) {
            // Esc closes the goods window that holds the page.
            closeHoldingWindow(this);
        }
    }
    return CNDDialogBase::PreTranslateMessage(target, event);
}

// ---- the member ---------------------------------------------------------------------------------------

void CJXCRetailOnlineDlg::SetTerminalAndAccount(const QString& termId, const QString& netId)
{
    m_term->setText(termId);
    // The account goes into m_strNetId as well as the field, because showMember writes m_strNetId
    // back into the field during the query and an older account could otherwise replace the new
    // one.
    m_strNetId = netId;
    m_account->setText(netId);
    OnQueryMember();
}

void CJXCRetailOnlineDlg::OnQueryMember()
{
    CWaitCursor wait;
    // Blanks alone count as empty. The refusal comes before OnQuery, so the lines and the member
    // shown so far stay.
    if (m_term->text().trimmed().isEmpty() || m_account->text().trimmed().isEmpty()) {
        tip(IDC_TERM, LoadTextOr(237, QStringLiteral("请先输入上网账号！")), false);
        m_term->setFocus();
        return;
    }
    // The base's query: the lines and the member of before are forgotten
    // (OnBeforeQuery), then the card check and the balance.
    OnQuery();
    showMember();
}

// OnCancelSale and OnCheckout use this too, to empty the page. It leaves the terminal field and
// m_strNetId alone, so the account is shown again unless the caller clears it.
void CJXCRetailOnlineDlg::OnBeforeQuery()
{
    clearLines();
    forgetMember();
    showMember();
}

// Putting the online state back to kNotQueried is what bars checkout, since canConfirm and
// OnCheckout both want 1. The account in m_strNetId is left to the callers.
void CJXCRetailOnlineDlg::forgetMember()
{
    m_strUserName.clear();
    m_strUserClassName.clear();
    m_strBalance.clear();
    m_accountTotal = 0;
    m_nMemberId = 0;
    m_nCardId = 0;
    m_onlineState = kNotQueried;
}

// The ids must be set before QueryBalance, because OnBalanceReceived ends in FollowMember, which
// looks the member up by m_nMemberId. The online state is read right after the call; if no balance
// came, it is still kNotQueried from OnBeforeQuery and the cashier gets the offline tip.
void CJXCRetailOnlineDlg::OnCardChecked(unsigned cardId, unsigned memberId)
{
    m_nCardId = cardId;
    m_nMemberId = memberId;
    QueryBalance(memberId, cardId);
    showMember();
    m_entry.code->setFocus();
    m_ok->setEnabled(!m_lines.empty() && m_nMemberId != 0 && m_onlineState == 1);
    if (m_onlineState != 1) {
        m_term->setFocus();
        tip(IDC_QUERY, LoadTextOr(nomi::goods::texts::kUserOffline, QStringLiteral("用户离线，请上线后再操作！")), false);
    }
}

void CJXCRetailOnlineDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    // Not the base's filling of the member fields: this page shows its own.
    m_strNetId = balance.GetText(QStringLiteral("serailNum"));
    m_strUserName = balance.GetText(QStringLiteral("username"));
    m_nUserClassId = balance.GetInt(QStringLiteral("userClass"));
    m_strUserClassName = nomi::members::CurrentNetBar().GetUserClassName(m_nUserClassId);
    m_accountTotal = balance.TotalBalance().Cents();
    m_strBalance = MoneyText(m_accountTotal);
    m_onlineState = balance.GetInt(QStringLiteral("Online"));
    // Whether the member is online now: a member who leaves later is seen
    // to go.
    FollowMember();
}

// While no member has been queried, the account typed in the field is the one followed.
void CJXCRetailOnlineDlg::FollowMember()
{
    const nomi::goods::MemberNews news =
        m_follow.Look(m_nMemberId, m_nMemberId != 0 ? m_strNetId : m_account->text().trimmed(),
                      nomi::members::OnlineMemberList(), CCurrentMember::GetInstance()->BalanceMethod());
    // m_strNetId is cleared before showMember, which copies it into the account field. The lines
    // stay, but OnCheckout refuses them until another member has been queried.
    if (news.left) {
        forgetMember();
        m_strNetId.clear();
        m_term->clear();
        showMember();
        refreshList();
        return;
    }
    if (m_nMemberId == 0 || !news.total)
        return;
    // This is the figure OnCheckout compares with the lines, so a change learned after the query
    // counts at checkout.
    m_accountTotal = *news.total;
    m_strBalance = MoneyText(m_accountTotal);
    showMember();
}

// The account field is overwritten from m_strNetId, so a caller that wants to keep typed text must
// store it there first, as OnCancelSale does.
void CJXCRetailOnlineDlg::showMember()
{
    m_name->setText(m_strUserName);
    m_class->setText(m_strUserClassName);
    m_total->setText(m_strBalance);
    m_account->setText(m_strNetId);
}

// ---- the lines ------------------------------------------------------------------------------------------

void CJXCRetailOnlineDlg::OnCancelSale()
{
    if (!confirmCancel(LoadTextOr(nomi::goods::texts::kCancelSale, QStringLiteral("取消本次销售吗？"))))
        return;
    // The member is forgotten with the lines; terminal and account stay.
    const QString account = m_account->text();
    // The account was read beforehand because this call rewrites the field from m_strNetId. It
    // also resets the online state, so the member must be queried again before the next checkout.
    OnBeforeQuery();
    m_strNetId = account;
    showMember();
}

// ---- the purchase --------------------------------------------------------------------------------------

void CJXCRetailOnlineDlg::OnCheckout()
{
    // The refusals run from missing lines through the online state and line size to the balance,
    // and nothing is sent until all have passed.
    if (m_lines.empty()) {
        m_entry.code->setFocus();
        tip(IDOK, LoadTextOr(nomi::goods::texts::kChooseGoodsFirst, QStringLiteral("请先选择用户要购买的商品！")), false);
        return;
    }
    if (m_onlineState != 1) {
        m_term->setFocus();
        tip(IDOK, LoadTextOr(nomi::goods::texts::kOfflineCannotShop, QStringLiteral("离线用户不能执行在线购物！")), false);
        return;
    }
    if (refuseOversizedLine())
        return;
    // The balance test on the cents of the answer and of the lines.
    const qint64 due = nomi::goods::SaleTotal(m_lines);
    const int memberId = int(m_nMemberId);
    // A total equal to the amount due is enough: 1500 cents against 1500 leaves 0 and passes,
    // against 1600 it leaves -100 and is refused. The member gets the refusal on the terminal as
    // well.
    if (m_accountTotal - due < 0) {
        m_term->setFocus();
        const QString text = LoadTextOr(306, QStringLiteral("在线购物失败，余额不足！"));
        tip(IDOK, text, false);
        nomi::center::cashierNeighbours().terminals->SendMessageToMember(memberId, text);
        return;
    }
    {
        CWaitCursor wait;
        CRetailOnlineMethod cmd;
        cmd.SetInt(QStringLiteral("payType"), 2);
        cmd.SetMemberId(m_nMemberId);
        cmd.SetInt(QStringLiteral("retailType"), 1);
        cmd.SetSellRecords(m_lines);
        SetTipAnchor(IDOK);
        const bool answered = cashier().RetailOnline(cmd);
        if (answered && cmd.GetStatus() == 0) {
            nomi::center::cashierNeighbours().members->UpdateBalance(memberId, 0, 0, int(due));
            // A booking the database did not take and did not keep has been
            // shown as a failure; one that waits says so with the success.
            auto outcome = nomi::center::CPendingRows::Outcome::NotKept;
            nomi::center::CPendingRows::HeldNotices held;
            // This has to come before OnBeforeQuery below, which clears the lines and the member
            // id the voucher is made from.
            writeLocalRecords(cmd, &outcome);
            tipBooked(IDOK, LoadTextOr(607, QStringLiteral("购物成功!")), outcome, held.TakeWords());
            nomi::center::cashierNeighbours().terminals->SendMessageToMember(
                memberId, nomi::util::formatText(LoadFormat(606, QStringLiteral("在线购物成功, 您本次在线消费金额为 %s 元")),
                                                 MoneyText(due)));
            OnBeforeQuery();
            m_strNetId.clear();
            // The reference number and time come from the answer in cmd, so emptying the page
            // above does not affect them.
            nomi::center::CenterLink::instance().hooks()->SaveLastTran(7, cmd.GetInt(QStringLiteral("refNo")),
                                                                        cmd.GetText(QStringLiteral("tranTime")));
            showMember();
        } else {
            // Lines and member are kept after a failure, so the cashier can try again without
            // entering them anew.
            tip(IDOK,
                nomi::util::formatText(LoadFormat(609, QStringLiteral("购物失败！原因：%s - %s")), cmd.GetStatusText(),
                                       cmd.GetText(QStringLiteral("extInfo"))),
                true);
        }
    }
    m_entry.code->setFocus();
}

bool CJXCRetailOnlineDlg::writeLocalRecords(const CRetailOnlineMethod& cmd, nomi::center::CPendingRows::Outcome* outcome)
{
    CRetailVoucherInfo voucher;
    voucher.payType = 2;
    // payType and retailType repeat what OnCheckout sent and must change together with it.
    // RecentSalesFilter asks for retailType 1, which lets the return page find this sale.
    voucher.retailType = 1;
    voucher.memberId = int(m_nMemberId);
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                                nomi::goods::page::SaleDetail, outcome);
}
