/*
 * Sells goods for cash or from a member's account. Lines gather in m_lines through the entry
 * controls, and OnCheckout checks the account when needed, sends the sale to the center, and on
 * success updates the member's balance, writes the local records, prints if asked and empties the
 * page. That order matters, because the later steps still read the lines and pay type. A refused
 * sale leaves everything in place for another try. The combo box index decides the pay way
 * throughout: 0 is cash, 1 the account.
 */
#include "goods/jxcselldlg.h"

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
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::MoneyText;
using nomi::goods::page::cashier;

CJXCSellDlg::CJXCSellDlg(QWidget* parent) : CEntryPage(IDD, parent, 500)
{
    label(this, IDC_LABEL_PAYTYPE, QStringLiteral("购买方式："), 7, 9, 52);
    m_payType = withId(new QComboBox(this), IDC_PAYTYPE);
    // Wide enough for the longer pay way in its large font ("Member account").
    placeControl(m_payType, 62, 7, 104, 80);
    label(this, IDC_LABEL_ACCOUNT, QStringLiteral("上网账号："), 176, 9, 52);
    m_account = edit(this, IDC_ACCOUNT, 231, 7, 100);
    label(this, IDC_LABEL_PASSWORD, QStringLiteral("上网密码："), 344, 9, 52);
    m_password = withId(new QLineEdit(this), IDC_PASSWORD);
    m_password->setEchoMode(QLineEdit::Password);
    placeControl(m_password, 399, 7, 80, 14);

    // The entry controls come from the base page; the owner kind makes their commodity chooser
    // work for a sale.
    EntryLayout entry;
    entry.stockLabelId = IDC_LABEL_STOCK;
    entry.owner = nomi::goods::CommodityOwner::Sell;
    buildEntry(entry);

    buildList(5, 7, 106, 486, 140);
    buildLineButtons();
    m_print = withId(new QCheckBox(QStringLiteral("打印"), this), IDC_PRINT);
    placeControl(m_print, 140, 258, 60, 12);
    buildDue(IDC_LABEL_DUE, QStringLiteral("待结账金额："), QStringLiteral("结账(&S)"));

    // The account of the member looked up last is the one the cashier most
    // likely sells to.
    m_account->setText(CCurrentMember::GetInstance()->GetNetId());
    connect(m_payType, &QComboBox::currentIndexChanged, this, [this] { OnPayTypeChanged(); });
}

CJXCSellDlg::~CJXCSellDlg() = default;

bool CJXCSellDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    showColumns(LoadTextOr(375, QStringLiteral("商品名称|商品编码|价格|数量|金额")).split(QLatin1Char('|')),
                {250, 140, 70, 70, 70});

    const QStringList ways =
        nomi::goods::SplitLabels(LoadTextOr(526, QString()), 2, QStringLiteral("现金购物|账户购物"));
    {
        // Refilling the combo box would fire OnPayTypeChanged, and index 0 there clears the
        // account that the constructor has just filled in.
        const QSignalBlocker block(m_payType);
        m_payType->clear();
        m_payType->addItems(ways);
        m_payType->setCurrentIndex(0);
    }
    m_print->setText(LoadTextOr(644, QStringLiteral("打印")));
    startEmpty();
    m_payType->setFont(GetFont(1));
    // Cash is preselected, so the account fields start disabled, as OnPayTypeChanged would leave
    // them.
    for (QWidget* w : std::initializer_list<QWidget*>{m_entry.add, m_account, m_password})
        w->setEnabled(false);
    m_password->setMaxLength(8);
    m_entry.quantity->setText(QStringLiteral("1"));
    m_entry.code->setFocus();
    return true;
}

bool CJXCSellDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (isPausedEnter(target, event))
        return true;
    if (m_enterOn) {
        if (target == m_entry.code && isEnter(event)) {
            // A lookup that returns false lets Enter go on to the base class.
            if (OnLookup())
                return true;
        } else if (target == m_entry.quantity && isEnter(event)) {
            // Queued, so the line is added after this key event has been dealt with. Enter is
            // swallowed even when the button is disabled, so it goes no further than the quantity
            // field.
            if (m_entry.add->isEnabled())
                QMetaObject::invokeMethod(this, [this] { OnAdd(); }, Qt::QueuedConnection);
            return true;
        } else if (isEscape(event)) {
            // Esc closes the goods window that holds the page.
            closeHoldingWindow(this);
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

void CJXCSellDlg::OnCancelSale()
{
    if (confirmCancel(LoadTextOr(nomi::goods::texts::kCancelSale, QStringLiteral("取消本次销售吗？"))))
        reset();
}

void CJXCSellDlg::OnPayTypeChanged()
{
    const bool account = m_payType->currentIndex() == 1;
    m_account->setEnabled(account);
    m_password->setEnabled(account);
    if (account) {
        m_account->setFocus();
    } else {
        // A cash sale must not carry an account or password left from an earlier choice.
        m_account->clear();
        m_password->clear();
    }
}

// Called by the goods window's timer. Of the news, only the member's leaving counts here: account
// and password are then cleared together, so the next customer's sale does not start with them.
void CJXCSellDlg::FollowMember()
{
    const nomi::goods::MemberNews news = m_follow.Look(0, m_account->text().trimmed(), nomi::members::OnlineMemberList(),
                                                       CCurrentMember::GetInstance()->BalanceMethod());
    if (news.left) {
        m_account->clear();
        m_password->clear();
    }
}

// The pay way is not touched, so the next sale starts with the one used last.
void CJXCSellDlg::reset()
{
    clearLines();
    m_password->clear();
    m_account->clear();
    clearEntry();
}

// Checks in order of cost: empty fields first, then the center's answer. The two ids are written
// only on success, so after false they keep the caller's values. The password is only tested for
// being present; it goes to the center with the sale itself.
bool CJXCSellDlg::checkAccount(unsigned& cardId, unsigned& memberId)
{
    const QString account = m_account->text();
    if (account.isEmpty()) {
        tip(IDC_ACCOUNT, LoadTextOr(237, QStringLiteral("请先输入上网账号！")), false);
        m_account->setFocus();
        return false;
    }
    if (m_password->text().isEmpty()) {
        tip(IDC_PASSWORD, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        m_password->setFocus();
        return false;
    }
    CCheckCardMethod check;
    check.SetSerialNum(account);
    cashier().IDCheckCard(check);
    if (check.GetStatus() != 0) {
        tip(IDOK, check.GetStatusText(), true);
        return false;
    }
    // The query succeeded but no member belongs to the account, which is told apart from a failed
    // query and shown at the account field.
    if (check.GetMemberId() == 0) {
        tip(IDC_ACCOUNT, account + LoadTextOr(170, QStringLiteral("此账号未注册！")), false);
        return false;
    }
    cardId = unsigned(check.GetCardId());
    memberId = unsigned(check.GetMemberId());
    return true;
}

void CJXCSellDlg::OnCheckout()
{
    if (m_lines.empty()) {
        tip(IDOK, LoadTextOr(nomi::goods::texts::kChooseGoodsFirst, QStringLiteral("请先选择用户要购买的商品！")), false);
        return;
    }
    if (refuseOversizedLine())
        return;
    CWaitCursor wait;
    CRetailMethod cmd;
    const bool account = m_payType->currentIndex() == 1;
    unsigned cardId = 0;
    unsigned memberId = 0;
    // Cash skips the account check and leaves both ids at 0, and that 0 is also the member written
    // to the local voucher.
    if (account) {
        if (!checkAccount(cardId, memberId)) {
            m_entry.code->setFocus();
            return;
        }
        // The center's pay types are the combo box index plus one: 1 for cash, 2 for the account.
        // writeLocalRecords derives the same numbers.
        cmd.SetInt(QStringLiteral("payType"), 2);
        cmd.SetCardId(cardId);
        cmd.SetMemberId(memberId);
        cmd.SetPassword(m_password->text());
    } else {
        cmd.SetInt(QStringLiteral("payType"), 1);
    }
    cmd.SetInt(QStringLiteral("retailType"), 1);
    cmd.SetSellRecords(m_lines);
    SetTipAnchor(IDOK);
    const bool answered = cashier().Retail(cmd);
    // Both are needed: the request must have been answered, and the answer must carry status 0.
    if (answered && cmd.GetStatus() == 0) {
        // Holds the answer's totalCosts text. It is kept in a member because printTicket reads it
        // later, after the command has been used for the local records.
        m_lastTaxRate = cmd.GetText(QStringLiteral("totalCosts"));
        nomi::center::CenterLink::instance().hooks()->SaveLastTran(7, cmd.GetInt(QStringLiteral("refNo")),
                                                                    cmd.GetText(QStringLiteral("tranTime")));
        if (account) {
            // The spend is the sum of the lines in cents, never the shown text.
            const qint64 spend = nomi::goods::SaleTotal(m_lines);
            nomi::center::cashierNeighbours().members->UpdateBalance(int(memberId), 0, 0, int(spend));
        }
        // A booking the database did not take and did not keep has been
        // shown as a failure; one that waits says so with the success.
        auto outcome = nomi::center::CPendingRows::Outcome::NotKept;
        // Stands before the write, because its words are taken after it and go into the same tip
        // as the success.
        nomi::center::CPendingRows::HeldNotices held;
        // The return value is not needed here, since outcome tells in more detail how the booking
        // went.
        writeLocalRecords(cmd, memberId, &outcome);
        tipBooked(IDOK, LoadTextOr(607, QStringLiteral("购物成功!")), outcome, held.TakeWords());
        // The ticket is built from m_lines, so it has to be printed before reset() empties them.
        if (m_print->isChecked())
            printTicket();
        reset();
    } else {
        // Lines, account and password stay as they are, so the cashier can try again; only the
        // figure kept for the ticket is dropped.
        m_lastTaxRate.clear();
        const QString text = nomi::util::formatText(
            LoadFormat(609, QStringLiteral("购物失败！原因：%s - %s")), cmd.GetStatusText(),
            cmd.GetText(QStringLiteral("extInfo")));
        tip(IDOK, text, true);
    }
    // Success or refusal, the next input goes to the code field.
    m_entry.code->setFocus();
}

bool CJXCSellDlg::writeLocalRecords(const CRetailMethod& cmd, unsigned memberId, nomi::center::CPendingRows::Outcome* outcome)
{
    CRetailVoucherInfo voucher;
    // Index 0 becomes 1 and index 1 becomes 2. It is read from the combo box, so the selection
    // must not change between the request and this call.
    voucher.payType = m_payType->currentIndex() + 1;
    voucher.retailType = 1;
    voucher.memberId = int(memberId);
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                                nomi::goods::page::SaleDetail, outcome);
}

void CJXCSellDlg::printTicket()
{
    QString text;
    // The template is loaded into the same string that the filled ticket then replaces.
    nomi::members::LoadShoppingTemplate(text);
    text = nomi::goods::BuildShoppingTicket(text, m_lines, m_lastTaxRate,
                                           cashier().Context().NetBar().GetNetBarId());
    nomi::members::PrintReceiptText(text);
}
