/*
 * Collects stock-in lines for goods and books them at the center in one request. A commodity comes
 * in through a typed code (OnFind) or the selection dialog (OnChoose); both fill the fields and
 * set m_multiple and m_stockValue, from which OnAdd makes a row of m_rows. The table is redrawn
 * from m_rows after every change, and OnBook builds the request from m_rows, not from the table.
 * Once the center accepts, the list is emptied and the matching store rows go to CPendingRows;
 * after a refusal the list stays for another try.
 */
#include "goods/store/jxcstoredlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/dialogs/dlgbosspwd.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/textformat.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "goods/jxccommoditydlg.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"
#include "core/util/money.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::StoreInRow;
using nomi::goods::MoneyText;
using nomi::goods::page::cashier;

namespace {

// The page's own texts: the conversion label before a commodity is picked,
// the price's unit ("元/瓶") and an amount with the currency ("12.00元").
constexpr int kTextConversion = 9250;
constexpr int kTextPricePerUnit = 9251;
constexpr int kTextAmountInCurrency = 9252;

} // namespace

// Builds the controls at fixed dialog-unit positions and wires them; a commodity's data comes
// later, from OnFind or fillFromSelection. The signals are connected here, before OnInitDialog
// writes the first texts, so those texts already run updateValue.
CJXCStoreDlg::CJXCStoreDlg(QWidget* parent) : CGoodsPage(IDD, parent)
{
    label(this, IDC_LABEL_CODE, QStringLiteral("商品编码："), 7, 9, 52);
    m_code = edit(this, IDC_CODE, 62, 7, 130);
    button(this, IDC_CHOOSE, QStringLiteral("选择商品(&O)..."), 200, 6, 80);
    m_sync = button(this, IDC_SYNC, QStringLiteral("同步商品信息"), 288, 6, 70);
    label(this, IDC_HINT_SYNC, QStringLiteral("如果中心添加新商品，请入库前同步商品信息！"), 288, 24, 205);

    label(this, IDC_LABEL_NAME, QStringLiteral("商品名称："), 7, 29, 52);
    m_name = label(this, IDC_NAME, QString(), 62, 29, 130);
    label(this, IDC_LABEL_GROUP, QStringLiteral("商品类别："), 7, 45, 52);
    m_group = label(this, IDC_GROUP, QString(), 62, 45, 130);
    label(this, IDC_LABEL_STOCK, QStringLiteral("库存数量："), 200, 45, 52);
    m_stock = label(this, IDC_STOCK, QString(), 255, 45, 60);
    m_conversion = label(this, IDC_CONVERSION, LoadTextOr(kTextConversion, QStringLiteral("换算率：")), 320, 45, 120);

    label(this, IDC_LABEL_PRICE, QStringLiteral("采购单价："), 7, 63, 52);
    m_price = edit(this, IDC_PRICE, 62, 61, 70);
    // The price's unit shows once a commodity is picked.
    m_priceUnit = label(this, IDC_PRICE_UNIT, QString(), 136, 63, 50);
    label(this, IDC_HINT_PRICE, QStringLiteral("采购单价不能高于默认价格！"), 200, 63, 150);

    label(this, IDC_LABEL_QUANTITY, QStringLiteral("入库数量："), 7, 83, 52);
    m_quantity = edit(this, IDC_QUANTITY, 62, 81, 50);
    m_unit = label(this, IDC_UNIT, QString(), 115, 83, 25);
    m_retailQuantity = edit(this, IDC_RETAIL_QUANTITY, 142, 81, 50);
    m_retailUnit = label(this, IDC_RETAIL_UNIT, QString(), 200, 83, 23);
    label(this, IDC_LABEL_VALUE, QStringLiteral("商品总价："), 225, 83, 52);
    m_value = label(this, IDC_VALUE, QString(), 280, 83, 80);
    button(this, IDC_ADD, QStringLiteral("加入列表(&A)"), 413, 80, 80);

    m_list = lineList(this, IDC_LIST, 7, 7, 102, 486, 140);

    button(this, IDC_DELETE, QStringLiteral("删除列表(&D)"), 7, 250, 70);
    m_rightHint = label(this, IDC_HINT_RIGHT, QStringLiteral("您没有权限，入库时需要输入管理密码！"), 85, 254, 180);
    m_rightHint->hide();
    // The total is written after the texts were fitted: a long one takes
    // the label's second line, the label reaching from the list to the
    // window's bottom margin.
    m_status = label(this, IDC_STATUS, QString(), 270, 244, 140);
    placeControl(m_status, 270, 244, 140, 30);
    m_status->setWordWrap(true);
    m_book = withId(new QPushButton(QStringLiteral("入库(&S)"), this), IDOK);
    placeControl(m_book, 413, 250, 80, 20);
    m_book->setDefault(true);

    for (QLineEdit* e : {m_price, m_quantity, m_retailQuantity}) {
        QPalette blue = e->palette();
        blue.setColor(QPalette::Text, QColor(0, 0, 255));
        e->setPalette(blue);
    }
    m_price->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}(\\.[0-9]*)?")),
                                                          m_price));
    // Six digits keep toLongLong far from overflow, and a field left empty reads as 0.
    for (QLineEdit* e : {m_quantity, m_retailQuantity})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), e));

    setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());

    m_enterTimer.setInterval(kEnterPause);
    connect(&m_enterTimer, &QTimer::timeout, this, [this] { OnEnterTimer(); });
    connect(m_price, &QLineEdit::textChanged, this, [this] { updateValue(); });
    connect(m_quantity, &QLineEdit::textChanged, this, [this] { updateValue(); });
    connect(m_retailQuantity, &QLineEdit::textChanged, this, [this] { updateValue(); });

    // The password box, the selection and the synchronization are reached through these three
    // members, not called directly by the handlers. The first two must return true only for OK,
    // the third 1 for success.
    m_askBoss = [this] {
        CDlgBossPwd dlg(this);
        return dlg.DoModal() == IDOK;
    };
    m_runSelection = [](CJXCCommoditySelDlg& dlg) { return dlg.DoModal() == IDOK; };
    m_synchronize = [] { return nomi::center::SynchronizeCashRegister(); };
}

CJXCStoreDlg::~CJXCStoreDlg() = default;

bool CJXCStoreDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    QFont big = font();
    big.setPixelSize(20);
    big.setWeight(QFont::DemiBold);
    for (QWidget* w : std::initializer_list<QWidget*>{m_price, m_quantity, m_retailQuantity, m_status})
        w->setFont(big);
    m_price->setText(QStringLiteral("0.00"));
    m_quantity->setText(QStringLiteral("1"));
    m_retailQuantity->setText(QStringLiteral("1"));
    m_retailQuantity->hide();
    // Decides only about the hint. The right is checked again by authorised() at each booking, so
    // a cashier who changes after the page opened is judged by the rights of that moment.
    const bool allowed = cashier().IsOnDuty() && cashier().HasRight(QString::fromUtf16(nomi::core::kRightStoreIn));
    m_rightHint->setVisible(!allowed);

    // The seven headings and widths follow the order of the cells that refreshList writes; a
    // column moved in one place must move in the other too.
    const QStringList headings = nomi::goods::SplitLabels(
        LoadTextOr(376, QString()), 7, QStringLiteral("商品名称|商品编码|单价|单位|入库数量|合计总额|库存量"));
    // Within the list's width: no column behind a scroll bar.
    setColumns(m_list, headings, {210, 130, 50, 50, 80, 90, 80});
    keepCaptionsClear(this);
    m_code->setFocus();
    return true;
}

// The ids listed here end with true and do not reach the base class; IDOK in particular means
// booking on this page, not closing it.
bool CJXCStoreDlg::OnCommand(int id)
{
    switch (id) {
    case IDOK: OnBook(); return true;
    case IDC_CHOOSE: OnChoose(); return true;
    case IDC_SYNC: OnSynchronize(); return true;
    case IDC_ADD: OnAdd(); return true;
    case IDC_DELETE: OnDelete(); return true;
    default: return CCashierDialog::OnCommand(id);
    }
}

// Makes Enter walk through the entry: in the code field it finds the goods, in the quantity it
// goes on to the retail quantity if that is shown, and from the last quantity field it adds the
// line. Enter in an empty code field or in the price is left to the base class.
bool CJXCStoreDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // While Enter pauses after a find, the scanner's trailing Enter is
    // dropped: it must neither find again nor press the book button.
    if (!m_enterOn)
        return isEnter(event);
    if (isEnter(event)) {
        if (target == m_code && !m_code->text().isEmpty()) {
            OnFind();
            return true;
        }
        if (target == m_quantity) {
            // The field shows only for a multiple above 1 (see setUnits), so goods with a single
            // unit are added straight from the quantity.
            if (m_retailQuantity->isVisible()) {
                m_retailQuantity->setFocus();
                m_retailQuantity->selectAll();
            } else {
                // Queued, so that OnAdd clears the fields and moves the focus only after this key
                // event has been dealt with.
                QMetaObject::invokeMethod(this, [this] { OnAdd(); }, Qt::QueuedConnection);
            }
            return true;
        }
        if (target == m_retailQuantity) {
            QMetaObject::invokeMethod(this, [this] { OnAdd(); }, Qt::QueuedConnection);
            return true;
        }
    } else if (isEscape(event)) {
        // Esc closes the goods window that holds the page.
        closeHoldingWindow(this);
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

// Forgets the commodity but keeps the code field and the listed rows; a caller that wants the code
// gone clears it itself. The status label is emptied too, so a total must be written after this
// call.
void CJXCStoreDlg::resetFields()
{
    for (QLabel* l : {m_status, m_name, m_group, m_stock, m_unit, m_retailUnit, m_conversion, m_priceUnit, m_value})
        l->clear();
    for (QLineEdit* e : {m_quantity, m_retailQuantity, m_price}) {
        // Without the blocker each clear would run updateValue, which would write an amount back
        // into the value label emptied just above.
        const QSignalBlocker block(e);
        e->clear();
    }
    // Back to 1, so that totalQuantity ignores the retail field, which is hidden here as well.
    m_multiple = 1;
    m_stockValue = 0;
    m_retailQuantity->hide();
}

// Reads m_multiple, so callers set that first. With 24, 箱 and 瓶 the label says "(1箱 = 24瓶)" and
// both quantity fields show; with 1 the main quantity counts retail units and the second field is
// hidden. The price is per retail unit in both cases.
void CJXCStoreDlg::setUnits(const QString& storeUnit, const QString& retailUnit)
{
    if (m_multiple > 1) {
        m_unit->setText(storeUnit);
        m_retailUnit->setText(retailUnit);
        m_conversion->setText(QStringLiteral("(1%1 = %2%3)").arg(storeUnit).arg(m_multiple).arg(retailUnit));
        m_retailQuantity->show();
    } else {
        m_unit->setText(retailUnit);
        m_retailUnit->clear();
        m_conversion->clear();
        m_retailQuantity->hide();
    }
    m_priceUnit->setText(nomi::util::formatText(LoadFormat(kTextPricePerUnit, QStringLiteral("元/%s")), retailUnit));
}

// Searches by the end of the bar code, so a few typed digits can match several goods. One match
// fills the fields, none is reported, and several open the selection with the typed text.
void CJXCStoreDlg::OnFind()
{
    const QString typed = m_code->text();
    if (typed.isEmpty())
        return;
    // Cleared before the read, so that a failed or empty search cannot leave the previous
    // commodity's name and price beside the new code.
    resetFields();
    CNomiDAL& dal = cashier().Context().Dal();
    QList<CCommodityInfo> found;
    CCommodityFilter filter;
    filter.barCodeSuffix = typed;
    // A read that failed is said, never "no such goods".
    const nomi::core::ReadFailure failure =
        nomi::core::CheckedRead(dal, [&] { return dal.GetCommodity(found, filter); });
    // Returns before the pause starts, so Enter can repeat a failed search at once.
    if (failure.Failed()) {
        tip(IDC_CODE, nomi::core::ReadFailureText(failure), true);
        return;
    }
    // Enter pauses before the selection may show, so that the Enter that
    // closes it is not taken for a second find.
    m_enterOn = false;
    m_enterTimer.start();
    if (found.size() == 1) {
        const CCommodityInfo& c = found.first();
        // The typed ending is replaced by the full commodity code, because OnAdd takes the row's
        // code from this field.
        m_code->setText(c.commodityCode);
        m_name->setText(c.commodityName);
        m_group->setText(c.groupName);
        m_stockValue = c.remainQuantity;
        m_stock->setText(QString::number(c.remainQuantity));
        // A multiple below 1 in the data counts as 1, as in the selection.
        m_multiple = nomi::goods::UnitMultipleOrOne(c.unitMultiple);
        QString storeUnit;
        QString retailUnit;
        // A unit without a name shows none; a unit that could not be read
        // is said.
        nomi::core::ReadFailure unitFailure =
            nomi::core::CheckedRead(dal, [&] { return dal.GetCommodityUint(c.storeUnit, storeUnit); });
        // The second name is read only if the first read worked, so the failure shown is the first
        // one. The fields are filled either way; just the missing unit name stays blank.
        if (!unitFailure.Failed())
            unitFailure = nomi::core::CheckedRead(dal, [&] { return dal.GetCommodityUint(c.retailUnit, retailUnit); });
        setUnits(storeUnit, retailUnit);
        if (unitFailure.Failed())
            tip(IDC_CODE, nomi::core::ReadFailureText(unitFailure), true);
        m_price->setText(MoneyText(nomi::goods::PurchasePriceCents(c.contractPrice, c.unitMultiple)));
        updateValue();
        m_quantity->setFocus();
    } else if (found.isEmpty()) {
        tip(IDC_CODE, LoadTextOr(255, QStringLiteral("对不起，找不到任何商品！")), false);
    } else {
        CJXCCommoditySelDlg sel(this);
        sel.SetCommodityCode(typed);
        if (m_runSelection(sel))
            fillFromSelection(sel);
    }
}

// Unlike OnFind, this clears nothing beforehand: a cancelled selection leaves the fields as they
// were.
void CJXCStoreDlg::OnChoose()
{
    CJXCCommoditySelDlg sel(this);
    if (m_runSelection(sel))
        fillFromSelection(sel);
}

// Fills the same fields as a single match in OnFind. The difference is the price: the selection
// already holds a unit price in cents, while OnFind has to derive it from the contract price and
// the multiple.
void CJXCStoreDlg::fillFromSelection(const CJXCCommoditySelDlg& sel)
{
    resetFields();
    m_code->setText(sel.GetCommodityCode());
    m_name->setText(sel.GetCommodityName());
    m_group->setText(sel.GetGroupName());
    m_stockValue = sel.remainQuantity;
    m_stock->setText(QString::number(sel.remainQuantity));
    m_multiple = nomi::goods::UnitMultipleOrOne(sel.unitMultiple);
    setUnits(sel.GetStoreUnitName(), sel.GetRetailUnitName());
    m_price->setText(MoneyText(sel.contractUnitPrice));
    updateValue();
    m_quantity->setFocus();
}

// The retail field counts only above a multiple of 1. It can hold text while hidden, such as the
// "1" from OnInitDialog, and that must not enter the sum.
qint64 CJXCStoreDlg::totalQuantity() const
{
    return nomi::goods::StoreInTotalQuantity(m_multiple, m_quantity->text().toLongLong(),
                                             m_multiple > 1 ? m_retailQuantity->text().toLongLong() : 0);
}

// Shows the same product that OnAdd stores as the row's amount, so a change to one calculation
// belongs in the other as well.
void CJXCStoreDlg::updateValue()
{
    const qint64 price = nomi::goods::ParsePriceCents(m_price->text());
    m_value->setText(nomi::util::formatText(LoadFormat(kTextAmountInCurrency, QStringLiteral("%s元")),
                                            MoneyText(totalQuantity() * price)));
}

// Turns the fields into a row. Nothing is changed until all checks have passed, so after a refusal
// the cashier can correct the entry and try again.
void CJXCStoreDlg::OnAdd()
{
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        tip(IDC_CODE, LoadTextOr(602, QStringLiteral("商品编号不能为空 !")), false);
        return;
    }
    const qint64 price = nomi::goods::ParsePriceCents(m_price->text());
    if (price <= 0) {
        tip(IDC_PRICE, LoadTextOr(603, QStringLiteral("商品单价不能为0 !")), false);
        return;
    }
    const qint64 quantity = m_quantity->text().toLongLong();
    const qint64 retail = m_multiple > 1 ? m_retailQuantity->text().toLongLong() : 0;
    // With a multiple of 24, 0 in the first field and 5 in the second is a valid entry of loose
    // pieces; with a multiple of 1 the first field alone must be at least 1.
    if ((m_multiple == 1 && quantity < 1) || (m_multiple > 1 && quantity < 1 && retail < 1)) {
        tip(IDC_QUANTITY, LoadTextOr(604, QStringLiteral("商品数量不能为0 !")), false);
        return;
    }
    StoreInRow row;
    row.name = m_name->text();
    row.code = code;
    row.price = price;
    // setUnits writes the retail unit's name into m_unit when the multiple is 1 and into
    // m_retailUnit otherwise, so the row carries the retail unit either way.
    row.unitName = m_multiple > 1 ? m_retailUnit->text() : m_unit->text();
    row.quantity = totalQuantity();
    // In cents: 30 pieces at 250 give 7500, shown as 75.00.
    row.amount = row.quantity * price;
    row.stock = m_stockValue;
    // A line past the request's fixed fields would shift every field after
    // it: refused here, never sent.
    if (!nomi::goods::StoreInRowFits(row)) {
        tip(IDC_QUANTITY, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        return;
    }
    // Rows of one code make one line of the request, priced once: a second
    // price for a listed code is refused, so that what is booked is what the
    // list shows.
    const int listed = nomi::goods::StoreInRowWithOtherPrice(m_rows, code, price);
    // Index 0 is a match as well, hence the test for 0 and above. A listed code at the same price
    // passes and gets a row of its own.
    if (listed >= 0) {
        tip(IDC_PRICE,
            nomi::util::formatText(LoadFormat(9581, QStringLiteral("列表中已有该商品，单价 %s 元。同一商品只能按一个单价入库，"
                                                                    "请使用相同单价，或先删除列表中的该商品。")),
                                   MoneyText(m_rows[listed].price)),
            false);
        return;
    }
    // The newest row goes on top. resetFields may run only after the row has been built, since it
    // clears the labels and the stock value the row is made from.
    m_rows.prepend(row);
    refreshList();
    resetFields();
    m_code->clear();
    m_code->setFocus();
}

// Rebuilds the whole table, so that table row r shows m_rows[r]; OnDelete relies on this. Dropping
// the rows first deletes the old items, and the table owns the new ones.
void CJXCStoreDlg::refreshList()
{
    m_list->setRowCount(0);
    m_list->setRowCount(int(m_rows.size()));
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const StoreInRow& row = m_rows[r];
        const QStringList cells{row.name, row.code, MoneyText(row.price), row.unitName, QString::number(row.quantity),
                                MoneyText(row.amount), QString::number(row.stock)};
        for (int c = 0; c < cells.size(); ++c)
            m_list->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// Removes one row, that of the first selected item, even if the selection spans more. The bounds
// check guards m_rows should table and list ever differ in length.
void CJXCStoreDlg::OnDelete()
{
    const QList<QTableWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int r = selected.first()->row();
    if (r < 0 || r >= int(m_rows.size()))
        return;
    m_rows.removeAt(r);
    refreshList();
    m_code->setFocus();
}

void CJXCStoreDlg::OnSynchronize()
{
    CWaitCursor wait;
    m_sync->setEnabled(false);
    // Only an answer of exactly 1 is success; any other value, or no function set, shows the
    // failure text. The button is enabled again after both.
    const bool done = m_synchronize && m_synchronize() == 1;
    if (done)
        tip(IDC_SYNC, LoadTextOr(600, QStringLiteral("数据同步成功!")), false);
    else
        tip(IDC_SYNC, LoadTextOr(601, QStringLiteral("数据同步失败!")), true);
    m_sync->setEnabled(true);
}

// Passes a cashier on duty who holds the stock-in right; otherwise the password box decides. The
// consent is not remembered, so each booking without the right asks again.
bool CJXCStoreDlg::authorised()
{
    if (cashier().IsOnDuty() && cashier().HasRight(QString::fromUtf16(nomi::core::kRightStoreIn)))
        return true;
    return m_askBoss && m_askBoss();
}

void CJXCStoreDlg::OnBook()
{
    if (!authorised())
        return;
    const std::vector<CStoreInRecord> lines = nomi::goods::BuildStoreInLines(m_rows);
    if (lines.empty())
        return;
    // Checked again although OnAdd tested each row: rows of one code are summed into one line, and
    // two rows that fit singly can be too large together.
    const int oversized = nomi::goods::FirstOversizedStoreInLine(lines);
    if (oversized >= 0) {
        tip(IDC_LIST, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        return;
    }
    CWaitCursor wait;
    const auto& context = cashier().Context();
    const int storeId = context.Settings().GetStoreID();
    CStoreInMethod cmd;
    cmd.SetInt(QStringLiteral("storeId"), storeId);
    cmd.SetStoreInRecords(lines);
    cmd.SetInt(QStringLiteral("payType"), context.Settings().GetJXCPayCash());
    SetTipAnchor(IDOK);
    const bool answered = cashier().StoreIn(cmd);
    // No answer and a status other than 0 both take the failure branch, which leaves m_rows alone
    // so that the booking can be repeated.
    if (answered && cmd.GetStatus() == 0) {
        // Emptied as soon as the center has accepted, so pressing the button again finds no lines
        // and cannot book them twice. The total and the store rows below are taken from lines,
        // which is unaffected.
        m_rows.clear();
        refreshList();
        qint64 total = 0;
        for (const CStoreInRecord& line : lines)
            total += line.amount;
        const QDate today = context.Clock().now().date();
        // The center has booked the stock-in: its store rows land together,
        // now or from the pending rows later (the cashier is shown a
        // refusal, with the center's word, in one box).
        nomi::center::CPendingRows::HeldNotices held;
        // An invalid clock date gives -1 for both year and month, and the rows are still stored.
        nomi::center::CPendingRows::StoreStockIn(
            nomi::goods::StockInRows(lines, storeId, context.NetBar().GetNetBarId(),
                                     today.isValid() ? today.year() : -1, today.isValid() ? today.month() : -1));
        const auto fault = held.TakeWords();
        // Must come before the total is written, as it clears the status label.
        resetFields();
        m_status->setText(nomi::util::formatText(LoadFormat(608, QStringLiteral("入库金额统计:%.2f 元")),
                                                 nomi::core::Money::FromCents(total)));
        // Wrapped with no unit alone on the second line.
        nomi::ui::breakBeforeLoneCharacter(m_status);
        // Over the list, which is empty now: at the button the balloon would
        // cover the total just written beside it.
        if (fault.isEmpty())
            tip(IDC_LIST, cmd.GetStatusText(), false);
        else
            nomi::goods::page::BoxAfterBooking(cmd.GetStatusText(), fault);
    } else {
        const QString text = nomi::util::formatText(LoadFormat(610, QStringLiteral("入库失败！原因：%s - %s")),
                                                    cmd.GetStatusText(), cmd.GetText(QStringLiteral("extInfo")));
        tip(IDOK, text, true);
    }
    // Reached after success and failure alike; the early returns above leave the focus where it
    // was.
    m_code->setFocus();
}
