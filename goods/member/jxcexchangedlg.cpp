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
#include "members/dialogs/dialogfields.h"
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

namespace {

CCurrentCashier& cashier()
{
    return *nomi::center::currentCashier();
}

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

CJXCExchangeDlg::CJXCExchangeDlg(const Kind& kind, UINT templateId, QWidget* parent)
    : CGoodsPage(templateId, parent), m_kind(kind)
{
    build();
    m_lookupTimer.setSingleShot(true);
    m_lookupTimer.setInterval(m_kind.pauseMs);
    connect(&m_lookupTimer, &QTimer::timeout, this, [this] { OnLookupTimer(); });
    m_chooser = std::make_unique<CJXCCommodityDlg>(this, m_kind.owner, this);
}

CJXCExchangeDlg::~CJXCExchangeDlg() = default;

void CJXCExchangeDlg::build()
{
    label(this, IDC_LABEL_ACCOUNT, QStringLiteral("上网账号："), 7, 9, 52);
    placeControl(withId(new QLineEdit(this), IDC_NETID), 62, 7, 100, 14);
    button(this, IDC_QUERY, QStringLiteral("查询(&Q)"), 168, 6, 50);
    label(this, IDC_LABEL_NAME, QStringLiteral("用户姓名："), 230, 9, 52);
    m_name = label(this, IDC_NAME, QString(), 285, 9, 100);
    label(this, IDC_LABEL_CLASS, QStringLiteral("用户级别："), 7, 27, 52);
    m_class = label(this, IDC_CLASS, QString(), 62, 27, 100);
    label(this, IDC_LABEL_POINTS, QStringLiteral("积分："), 168, 27, 30);
    m_points = label(this, IDC_MEMBER_POINTS, QString(), 200, 27, 50);
    label(this, IDC_LABEL_TOTAL, QStringLiteral("账户合计："), 270, 27, 52);
    m_total = label(this, IDC_TOTAL, QString(), 325, 27, 80);

    auto* frame = withId(new QGroupBox(this), IDC_FRAME);
    placeControl(frame, 4, 40, 492, 80);
    frame->lower();
    label(this, IDC_LABEL_CODE, QStringLiteral("商品编码："), 10, 52, 52);
    m_code = withId(new QLineEdit(this), IDC_CODE);
    placeControl(m_code, 65, 50, 130, 14);
    button(this, IDC_CHOOSE, QStringLiteral("选择商品(&O)..."), 203, 49, 80);
    label(this, IDC_LABEL_COMMODITY, QStringLiteral("商品名称："), 10, 70, 52);
    m_commodity = label(this, IDC_COMMODITY, QString(), 65, 70, 130);
    label(this, IDC_LABEL_GROUP, QStringLiteral("商品类别："), 203, 70, 52);
    m_group = label(this, IDC_GROUP, QString(), 258, 70, 100);
    label(this, IDC_LABEL_UNIT_POINTS, QStringLiteral("所需积分："), 10, 86, 52);
    m_unitPoints = label(this, IDC_UNIT_POINTS, QString(), 65, 86, 130);
    label(this, IDC_LABEL_STOCK, QStringLiteral("库存数量："), 203, 86, 52);
    m_stock = label(this, IDC_STOCK, QString(), 258, 86, 100);
    label(this, IDC_LABEL_QUANTITY, m_kind.quantityLabel, 10, 104, 52);
    m_quantity = quantityEdit(this, IDC_QUANTITY);
    placeControl(m_quantity, 65, 102, 40, 14);
    m_add = button(this, IDC_ADD, QStringLiteral("增加(&A)"), 113, 101, 60);

    m_list = lineList(this, IDC_LIST, 5, 7, 126, 486, 122);

    m_delete = button(this, IDC_DELETE, QStringLiteral("删除(&D)"), 7, 256, 60);
    m_cancel = button(this, IDC_CANCEL, QStringLiteral("取消(&C)"), 72, 256, 60);
    m_pendingLabel = label(this, IDC_LABEL_PENDING, QStringLiteral("待结算积分："), 238, 258, 62);
    m_pending = label(this, IDC_PENDING, QString(), 302, 253, 100);
    placeControl(m_pending, 302, 253, 100, 20);
    m_ok = withId(new QPushButton(m_kind.okDefault, this), IDOK);
    placeControl(m_ok, 413, 254, 80, 20);
    m_ok->setDefault(true);
    if (m_kind.points) {
        QPalette blue = m_pending->palette();
        blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
        m_pending->setPalette(blue);
    } else {
        // The present page books no points: the pending points are not part
        // of it.
        m_pendingLabel->hide();
        m_pending->hide();
    }
    setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());
    m_quantity->setText(QStringLiteral("1"));
}

bool CJXCExchangeDlg::OnInitDialog()
{
    CNDDialogBase::OnInitDialog();
    const QStringList headings = LoadTextOr(UINT(m_kind.headingsText), m_kind.headingsDefault).split(QLatin1Char('|'));
    setColumns(m_list, headings, {250, 140, 90, 70, 70});
    m_list->setFont(GetFont(1));
    SetEditFont();
    m_pending->setFont(amountFont(font()));
    m_quantity->setText(QStringLiteral("1"));
    for (QPushButton* b : {m_ok, m_cancel, m_delete, m_add})
        b->setEnabled(false);
    AddEnterKeyMap(IDC_NETID, IDC_QUERY);
    AddEnterKeyMap(IDC_QUANTITY, IDC_ADD);
    return true;
}

bool CJXCExchangeDlg::OnCommand(int id)
{
    switch (id) {
    case IDOK: OnExchange(); return true;
    case IDC_ADD: OnAdd(); return true;
    case IDC_DELETE: OnDeleteLine(); return true;
    case IDC_CANCEL: OnCancelExchange(); return true;
    case IDC_CHOOSE: OnChooseCommodity(); return true;
    default: return CNDDialogBase::OnCommand(id);
    }
}

bool CJXCExchangeDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (!m_lookupAllowed)
        return false;
    if (target == m_code && isEnter(event)) {
        if (OnLookup()) {
            m_lookupAllowed = false;
            m_lookupTimer.start();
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
    m_nCardId = cardId;
    m_nMemberId = memberId;
    QueryBalance(memberId, cardId);
    showMember();
    m_code->setFocus();
    m_ok->setEnabled(!m_lines.empty() && m_nMemberId != 0);
}

void CJXCExchangeDlg::OnBalanceReceived(CBalanceNewMethod& balance)
{
    CNDDialogBase::OnBalanceReceived(balance);
    m_strUserName = balance.GetText(QStringLiteral("username"));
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

// The unit points (or price of a present) stand where the sale page shows
// the price.
nomi::goods::page::CommodityEntry CJXCExchangeDlg::entry() const
{
    return {m_code, m_commodity, m_unitPoints, m_group, m_stock, m_quantity, m_add};
}

bool CJXCExchangeDlg::OnLookup()
{
    const QString code = m_code->text();
    if (code.isEmpty())
        return false;
    nomi::goods::page::ClearCommodityFields(entry());
    m_chooser->ClearCommodities();
    CCommodityFilter filter;
    filter.barCodeSuffix = code;
    filter.pointsOnly = 1;
    m_chooser->QueryStoreCommodity(filter);
    const QList<CCommodityInfo>& found = m_chooser->Commodities();
    if (found.size() > 1) {
        m_chooser->DoModal();
    } else if (found.size() == 1) {
        const CCommodityInfo& c = found.first();
        m_code->setText(c.barCode);
        m_commodity->setText(c.commodityName);
        m_unitPoints->setText(QString::number(c.point));
        m_group->setText(c.groupName);
        m_stock->setText(QString::number(c.remainQuantity));
        m_add->setEnabled(true);
    } else {
        tip(IDC_CODE, LoadTextOr(255, QStringLiteral("对不起，找不到任何商品！")), false);
    }
    m_quantity->setFocus();
    m_code->selectAll();
    return true;
}

void CJXCExchangeDlg::OnAdd()
{
    nomi::goods::page::AddChosenCommodity(
        *m_chooser, entry(),
        [this](CSellRecord line) {
            // Presents carry no points.
            if (!m_kind.points)
                line.point = 0;
            AddSellRecord(line);
        },
        [this] { tip(IDC_QUANTITY, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false); });
}

void CJXCExchangeDlg::AddSellRecord(const CSellRecord& record)
{
    nomi::goods::MergeByCommodityCode(m_lines, record, m_kind.points);
    refreshList();
}

void CJXCExchangeDlg::refreshList()
{
    m_list->setRowCount(0);
    m_list->setRowCount(int(m_lines.size()));
    for (int row = 0; row < int(m_lines.size()); ++row) {
        const CSellRecord& line = m_lines[size_t(row)];
        QStringList cells{line.commodityName, line.barCode};
        if (m_kind.points)
            cells << QString::number(line.quantity != 0 ? line.point / line.quantity : 0)
                  << QString::number(line.quantity) << QString::number(line.point);
        else
            cells << MoneyText(line.price) << QString::number(line.quantity) << MoneyText(line.amount);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(Qt::UserRole, row);
            m_list->setItem(row, c, item);
        }
    }
    const qint64 points = nomi::goods::PointTotal(m_lines);
    m_pending->setText(points == 0 ? QString() : QString::number(points));
    const bool any = !m_lines.empty();
    m_ok->setEnabled(any && m_nMemberId != 0);
    m_cancel->setEnabled(any);
    m_delete->setEnabled(any);
}

void CJXCExchangeDlg::OnDeleteLine()
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = selected.first()->row();
    if (row < 0 || row >= int(m_lines.size()))
        return;
    m_lines.erase(m_lines.begin() + row);
    refreshList();
}

void CJXCExchangeDlg::OnChooseCommodity()
{
    m_chooser->ClearCommodities();
    m_chooser->DoModal();
    m_list->setFocus();
}

void CJXCExchangeDlg::OnCancelExchange()
{
    if (MsgBox(m_kind.cancelQuestion, MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
        resetPage();
}

void CJXCExchangeDlg::resetPage()
{
    OnBeforeQuery();
    m_list->setRowCount(0);
    m_lines.clear();
    m_pending->clear();
    m_code->clear();
    nomi::goods::page::ClearCommodityFields(entry());
    m_quantity->setText(QStringLiteral("1"));
    for (QPushButton* b : {m_ok, m_cancel, m_delete, m_add})
        b->setEnabled(false);
}

// ---- booking -------------------------------------------------------------------------------------------

bool CJXCExchangeDlg::book(CRetailMethod& cmd, int payType, bool withCard)
{
    // A line that does not fit the request's fixed fields would shift every
    // field after it: refused here, with the line shown.
    const int oversized = nomi::goods::FirstOversizedLine(m_lines);
    if (oversized >= 0) {
        m_list->selectRow(oversized);
        tip(IDC_LIST, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        return false;
    }
    cmd.SetInt(QStringLiteral("payType"), payType);
    if (withCard)
        cmd.SetCardId(m_nCardId);
    cmd.SetMemberId(m_nMemberId);
    cmd.SetInt(QStringLiteral("retailType"), 3);
    cmd.SetSellRecords(m_lines);
    const bool answered = cashier().Retail(cmd);
    SetTipAnchor(IDOK);
    if (answered && cmd.GetStatus() == 0)
        return true;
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
        if (book(cmd, 2, true)) {
            // A booking the database did not take has been shown as a failure.
            const bool stored = writeLocalRecords(cmd);
            if (stored)
                tip(IDOK, LoadTextOr(UINT(m_kind.successText), m_kind.successDefault), false);
            topUp();
            OnQuery();
            resetPage();
        }
    }
    m_code->setFocus();
}

void CJXCExchangeDlg::topUp()
{
    const qint64 total = nomi::goods::TopUpTotal(m_lines);
    if (total == 0)
        return;
    nomi::goods::TopUpResult result;
    {
        std::unique_ptr<CCardListFile> cards = m_cardListPath.isEmpty()
                                                   ? std::make_unique<CCardListFile>()
                                                   : std::make_unique<CCardListFile>(m_cardListPath);
        result = nomi::goods::TopUpFromCardList(*cards, m_nMemberId, total,
                                                [](CCardCreditNewMethod& cmd) {
                                                    return cashier().CardCreditNew(cmd) ? cmd.GetStatus() : -1;
                                                });
        // The list is written back as it closes, before the message shows.
    }
    if (result == nomi::goods::TopUpResult::Done)
        MsgBox(LoadTextOr(nomi::goods::texts::kCardCredited,
                          QStringLiteral("充值卡已经自动充值到用户的账户！")), MB_OK | MB_ICONINFORMATION);
    else
        MsgBox(LoadTextOr(nomi::goods::texts::kCreditCardByHand,
                          QStringLiteral("请到充值卡充值界面给用户充值！")), MB_OK | MB_ICONERROR);
}

bool CJXCExchangeDlg::writeLocalRecords(const CRetailMethod& cmd)
{
    CRetailVoucherInfo voucher;
    voucher.payType = 0;
    voucher.retailType = 3;
    voucher.memberId = int(m_nMemberId);
    // Goods for points or as a present carry no amount.
    const bool points = m_kind.points;
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                         [points](const CSellRecord& line, CRetailDetailInfo& detail) {
                                             detail.quantity = line.quantity;
                                             detail.amount = 0;
                                             detail.Point = points ? line.point : 0;
                                         });
}

// ---- the present page ------------------------------------------------------------------------------------

CJXCPresentDlg::CJXCPresentDlg(QWidget* parent) : CJXCExchangeDlg(presentKind(), IDD, parent) {}

void CJXCPresentDlg::OnExchange()
{
    if (!cashier().Context().Rights().CheckRight(m_kind.right, true))
        return;
    {
        CWaitCursor wait;
        CRetailMethod cmd;
        if (book(cmd, 1, false)) {
            const bool stored = writeLocalRecords(cmd);
            resetPage();
            // The member stays shown, with the balance after the present.
            OnQuery();
            if (stored)
                tip(IDOK, LoadTextOr(UINT(m_kind.successText), m_kind.successDefault), false);
        }
    }
    m_code->setFocus();
}
