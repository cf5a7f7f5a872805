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
#include <QTableWidget>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::MoneyText;

namespace {

CCurrentCashier& cashier()
{
    return *nomi::center::currentCashier();
}

QLabel* field(QWidget* parent, int id, int x, int y, int width)
{
    auto* l = withId(new QLabel(parent), id);
    placeControl(l, x, y, width, 12);
    return l;
}

} // namespace

CJXCSellDlg::CJXCSellDlg(QWidget* parent) : CGoodsPage(IDD, parent)
{
    label(this, IDC_LABEL_PAYTYPE, QStringLiteral("购买方式："), 7, 9, 52);
    m_payType = withId(new QComboBox(this), IDC_PAYTYPE);
    placeControl(m_payType, 62, 7, 76, 80);
    label(this, IDC_LABEL_ACCOUNT, QStringLiteral("上网账号："), 150, 9, 52);
    m_account = withId(new QLineEdit(this), IDC_ACCOUNT);
    placeControl(m_account, 205, 7, 100, 14);
    label(this, IDC_LABEL_PASSWORD, QStringLiteral("上网密码："), 318, 9, 52);
    m_password = withId(new QLineEdit(this), IDC_PASSWORD);
    m_password->setEchoMode(QLineEdit::Password);
    placeControl(m_password, 373, 7, 80, 14);

    label(this, IDC_LABEL_CODE, QStringLiteral("商品编码："), 7, 31, 52);
    m_code = withId(new QLineEdit(this), IDC_CODE);
    placeControl(m_code, 62, 29, 130, 14);
    button(this, IDC_CHOOSE, QStringLiteral("选择商品(&O)..."), 200, 28, 80);

    label(this, IDC_LABEL_NAME, QStringLiteral("商品名称："), 7, 51, 52);
    m_name = field(this, IDC_NAME, 62, 51, 130);
    label(this, IDC_LABEL_GROUP, QStringLiteral("商品类别："), 200, 51, 52);
    m_group = field(this, IDC_GROUP, 255, 51, 100);
    label(this, IDC_LABEL_PRICE, QStringLiteral("销售单价："), 7, 67, 52);
    m_price = field(this, IDC_PRICE, 62, 67, 130);
    label(this, IDC_LABEL_STOCK, QStringLiteral("库存数量："), 200, 67, 52);
    m_stock = field(this, IDC_STOCK, 255, 67, 100);

    label(this, IDC_LABEL_QUANTITY, QStringLiteral("购买数量："), 7, 87, 52);
    m_quantity = quantityEdit(this, IDC_QUANTITY);
    placeControl(m_quantity, 62, 85, 40, 14);
    m_add = button(this, IDC_ADD, QStringLiteral("增加(&A)"), 110, 84, 60);

    m_list = lineList(this, IDC_LIST, 5, 7, 106, 486, 140);

    m_delete = button(this, IDC_DELETE, QStringLiteral("删除(&D)"), 7, 256, 60);
    m_cancel = button(this, IDC_CANCEL, QStringLiteral("取消(&C)"), 72, 256, 60);
    m_print = withId(new QCheckBox(QStringLiteral("打印"), this), IDC_PRINT);
    placeControl(m_print, 140, 258, 60, 12);
    label(this, IDC_LABEL_DUE, QStringLiteral("待结账金额："), 238, 258, 62);
    m_amountDue = field(this, IDC_AMOUNT_DUE, 302, 253, 100);
    placeControl(m_amountDue, 302, 253, 100, 20);
    m_checkout = withId(new QPushButton(QStringLiteral("结账(&S)"), this), IDOK);
    placeControl(m_checkout, 413, 254, 80, 20);
    m_checkout->setDefault(true);

    QPalette blue = m_amountDue->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_amountDue->setPalette(blue);

    setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());

    // The account of the member looked up last is the one the cashier most
    // likely sells to.
    m_account->setText(CCurrentMember::GetInstance()->GetNetId());
    m_quantity->setText(QStringLiteral("1"));
    m_enterTimer.setInterval(500);
    connect(&m_enterTimer, &QTimer::timeout, this, [this] { OnEnterTimer(); });
    connect(m_payType, &QComboBox::currentIndexChanged, this, [this] { OnPayTypeChanged(); });
    m_chooser = std::make_unique<CJXCCommodityDlg>(this, nomi::goods::CommodityOwner::Sell, this);
}

CJXCSellDlg::~CJXCSellDlg() = default;

bool CJXCSellDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    const QStringList headings = LoadTextOr(375, QStringLiteral("商品名称|商品编码|价格|数量|金额")).split(QLatin1Char('|'));
    setColumns(m_list, headings, {250, 140, 70, 70, 70});
    m_list->setFont(GetFont(1));

    const QStringList ways =
        nomi::goods::SplitLabels(LoadTextOr(526, QString()), 2, QStringLiteral("现金购物|账户购物"));
    {
        const QSignalBlocker block(m_payType);
        m_payType->clear();
        m_payType->addItems(ways);
        m_payType->setCurrentIndex(0);
    }
    m_print->setText(LoadTextOr(644, QStringLiteral("打印")));
    SetEditFont();
    m_payType->setFont(GetFont(1));
    m_amountDue->setFont(amountFont(font()));

    for (QWidget* w : std::initializer_list<QWidget*>{m_checkout, m_cancel, m_delete, m_add, m_account, m_password})
        w->setEnabled(false);
    m_password->setMaxLength(8);
    m_quantity->setText(QStringLiteral("1"));
    m_code->setFocus();
    return true;
}

bool CJXCSellDlg::OnCommand(int id)
{
    switch (id) {
    case IDOK: OnCheckout(); return true;
    case IDC_ADD: OnAdd(); return true;
    case IDC_DELETE: OnDelete(); return true;
    case IDC_CANCEL: OnCancelSale(); return true;
    case IDC_CHOOSE: OnChoose(); return true;
    default: return CCashierDialog::OnCommand(id);
    }
}

bool CJXCSellDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (m_enterOn) {
        if (target == m_code && isEnter(event)) {
            if (!m_code->text().isEmpty()) {
                OnLookup();
                return true;
            }
        } else if (target == m_quantity && isEnter(event)) {
            if (m_add->isEnabled())
                QMetaObject::invokeMethod(this, [this] { OnAdd(); }, Qt::QueuedConnection);
            return true;
        } else if (isEscape(event)) {
            // Esc closes the goods window that holds the page.
            closeHoldingWindow(this);
        }
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

nomi::goods::page::CommodityEntry CJXCSellDlg::entry() const
{
    return {m_code, m_name, m_price, m_group, m_stock, m_quantity, m_add};
}

void CJXCSellDlg::OnLookup()
{
    nomi::goods::page::LookupByBarCode(
        *m_chooser, entry(),
        [this] {
            m_enterOn = false;
            m_enterTimer.start();
        },
        [this] { tip(IDC_CODE, LoadTextOr(255, QStringLiteral("对不起，找不到任何商品！")), false); });
}

void CJXCSellDlg::OnAdd()
{
    nomi::goods::page::AddChosenCommodity(
        *m_chooser, entry(), [this](const CSellRecord& line) { AddSellRecord(line); },
        [this] { tip(IDC_QUANTITY, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false); });
}

void CJXCSellDlg::AddSellRecord(const CSellRecord& record)
{
    nomi::goods::MergeSellRecord(m_lines, record);
    refreshList();
}

void CJXCSellDlg::refreshList()
{
    nomi::goods::page::ShowSaleLines(m_list, m_amountDue, m_lines);
    const bool any = !m_lines.empty();
    m_checkout->setEnabled(any);
    m_cancel->setEnabled(any);
    m_delete->setEnabled(any);
}

void CJXCSellDlg::OnDelete()
{
    if (nomi::goods::page::DeleteSelectedLine(m_list, m_lines))
        refreshList();
}

void CJXCSellDlg::OnCancelSale()
{
    if (MsgBox(LoadTextOr(nomi::goods::texts::kCancelSale,
                          QStringLiteral("取消本次销售吗？")), MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        reset();
}

void CJXCSellDlg::OnChoose()
{
    nomi::goods::page::ChooseCommodities(*m_chooser, m_list);
}

void CJXCSellDlg::OnPayTypeChanged()
{
    const bool account = m_payType->currentIndex() == 1;
    m_account->setEnabled(account);
    m_password->setEnabled(account);
    if (account) {
        m_account->setFocus();
    } else {
        m_account->clear();
        m_password->clear();
    }
}

void CJXCSellDlg::reset()
{
    m_list->setRowCount(0);
    m_lines.clear();
    m_password->clear();
    m_amountDue->clear();
    m_account->clear();
    m_code->clear();
    nomi::goods::page::ClearCommodityFields(entry());
    m_quantity->setText(QStringLiteral("1"));
    for (QPushButton* b : {m_checkout, m_cancel, m_delete, m_add})
        b->setEnabled(false);
}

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
    if (check.GetMemberId() == 0) {
        tip(IDC_ACCOUNT, LoadTextOr(170, QStringLiteral("此账号未注册！")), false);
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
    // A line that does not fit the request's fixed fields would shift every
    // field after it: refused here, with the line shown.
    const int oversized = nomi::goods::FirstOversizedLine(m_lines);
    if (oversized >= 0) {
        m_list->selectRow(oversized);
        tip(IDC_LIST, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        return;
    }
    CWaitCursor wait;
    CRetailMethod cmd;
    const bool account = m_payType->currentIndex() == 1;
    unsigned cardId = 0;
    unsigned memberId = 0;
    if (account) {
        if (!checkAccount(cardId, memberId)) {
            m_code->setFocus();
            return;
        }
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
    if (answered && cmd.GetStatus() == 0) {
        m_lastTaxRate = cmd.GetText(QStringLiteral("totalCosts"));
        nomi::center::CenterLink::instance().hooks()->SaveLastTran(7, cmd.GetInt(QStringLiteral("refNo")),
                                                                    cmd.GetText(QStringLiteral("tranTime")));
        if (account) {
            // The spend is the sum of the lines in cents, never the shown text.
            const qint64 spend = nomi::goods::SaleTotal(m_lines);
            nomi::center::cashierNeighbours().members->UpdateBalance(int(memberId), 0, 0, int(spend));
        }
        // A booking the database did not take has been shown as a failure.
        if (writeLocalRecords(cmd, memberId))
            tip(IDOK, LoadTextOr(607, QStringLiteral("购物成功!")), false);
        if (m_print->isChecked())
            printTicket();
        reset();
    } else {
        m_lastTaxRate.clear();
        const QString text = nomi::util::formatText(
            LoadFormat(609, QStringLiteral("购物失败！原因：%s - %s")), cmd.GetStatusText(),
            cmd.GetText(QStringLiteral("extInfo")));
        tip(IDOK, text, true);
    }
    m_code->setFocus();
}

bool CJXCSellDlg::writeLocalRecords(const CRetailMethod& cmd, unsigned memberId)
{
    CRetailVoucherInfo voucher;
    voucher.payType = m_payType->currentIndex() + 1;
    voucher.retailType = 1;
    voucher.memberId = int(memberId);
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                                [](const CSellRecord& line, CRetailDetailInfo& detail) {
                                                    detail.quantity = line.quantity;
                                                    detail.amount = line.amount;
                                                    detail.Point = line.point;
                                                });
}

void CJXCSellDlg::printTicket()
{
    QString text;
    nomi::members::LoadShoppingTemplate(text);
    text = nomi::goods::BuildShoppingTicket(text, m_lines, m_lastTaxRate,
                                           cashier().Context().NetBar().GetNetBarId());
    nomi::members::PrintReceiptText(text);
}
