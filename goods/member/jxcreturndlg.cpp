/*
 * Takes back goods from a recent sale. The chooser reads a day's sales and the returns made on
 * them, works out how much of each line is left and offers that much. The chosen voucher and lines
 * pass through TakeVoucher to the return page, and OnReturn sends them as a Retail request of
 * retailType 2. On success the page writes negated local rows that name the old voucher; the
 * chooser subtracts such rows the next time it is filled. When a return is refused, the same reads
 * and sums are used to tell the cashier which goods exceed what is left.
 */
#include "goods/member/jxcreturndlg.h"

#include "core/db/backgroundread.h"

#include "center/cashier/currentcashier.h"
#include "center/link/centerenv.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/rights/operatorrights.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "goods/goodstexts.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/dialogs/balloontip.h"
#include "core/util/money.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <climits>

using namespace nomi::ui;
using namespace nomi::goods::controls;
using nomi::goods::MoneyText;
using nomi::goods::page::cashier;

namespace {

// The row's index in the chooser's rows; -1 on a group row.
constexpr int kRowIndexRole = Qt::UserRole;

// The product is formed in 64 bits and then held to the 32-bit range of an amount: 3,000,000 times
// 1,000 gives 2,147,483,647 instead of wrapping round.
qint32 lineAmount(qint64 price, qint64 quantity)
{
    return qint32(std::clamp<qint64>(price * quantity, INT32_MIN, INT32_MAX));
}

} // namespace

namespace nomi::goods {

// Text that is not a whole number gives no value, while a number out of range is pulled to the
// nearest end. With 3 sold, "2" gives 2, "5" gives 3, "0" gives 1 and an empty cell gives nothing.
std::optional<int> ReturnQuantity(const QString& cell, int sold)
{
    // With nothing sold there is no range, and std::clamp must not be called with an upper bound
    // below the lower one.
    if (sold < 1)
        return std::nullopt;
    bool number = false;
    const qlonglong value = cell.trimmed().toLongLong(&number);
    if (!number)
        return std::nullopt;
    return int(std::clamp<qlonglong>(value, 1, sold));
}

// The window is the 24 hours up to now, and retailType 1 leaves the returns out.
CRetailQueryFilter RecentSalesFilter(const QDateTime& now)
{
    const QString format = QString::fromLatin1(kGoodsTimeFormat);
    CRetailQueryFilter filter;
    filter.startTime = now.addDays(-1).toString(format);
    filter.endTime = now.toString(format);
    filter.retailType = 1;
    return filter;
}

// The window starts where that of the sales does, which is enough because a return comes after its
// sale. It ends a day ahead, so returns stamped later than this desk's clock still count: at noon
// it runs from noon yesterday to noon tomorrow.
CRetailQueryFilter RecentReturnsFilter(const QDateTime& now)
{
    const QString format = QString::fromLatin1(kGoodsTimeFormat);
    CRetailQueryFilter filter;
    filter.startTime = now.addDays(-1).toString(format);
    filter.endTime = now.addDays(1).toString(format);
    filter.retailType = 2;
    return filter;
}

namespace {

// A sale's commodity: what its returns took back, to be shared out among
// its lines.
QString saleLineKey(const QString& voucherNo, const QString& code)
{
    // The line break keeps the two parts apart, so voucher 12 with code 3 and voucher 1 with code
    // 23 get different keys. Both parts are trimmed so that padding does not stop a return from
    // matching its sale.
    return voucherNo.trimmed() + QLatin1Char('\n') + code.trimmed();
}

// Adds up the returned pieces for each voucher and commodity, over as many returns as there were.
QHash<QString, qint64> returnedBySaleLine(const QList<CRetailInfo>& returns)
{
    QHash<QString, qint64> returned;
    for (const CRetailInfo& r : returns) {
        // A return that names no old voucher cannot be tied to a sale and is passed over. The
        // absolute value is taken because writeLocalRecords stores returns as negative quantities:
        // rows of -2 and -1 make 3 pieces back.
        if (r.voucher.retailType == 2 && !r.voucher.oldVoucherNo.trimmed().isEmpty())
            returned[saleLineKey(r.voucher.oldVoucherNo, r.detail.commodityCode)] += qAbs(qint64(r.detail.quantity));
    }
    return returned;
}

} // namespace

// The result has one entry for each row of sales, in the same order. Returns are known by
// commodity and not by line, so they are used up from the first matching line on: lines of 3 and 2
// pieces with 4 returned leave 0 and 1.
QList<int> ReturnableQuantities(const QList<CRetailInfo>& sales, const QList<CRetailInfo>& returns)
{
    QHash<QString, qint64> returned = returnedBySaleLine(returns);
    QList<int> left;
    left.reserve(sales.size());
    for (const CRetailInfo& r : sales) {
        const int sold = std::max(0, r.detail.quantity);
        // This must stay a reference: the subtraction below lowers the shared remainder, and the
        // next line of the same commodity sees what is still to be shared out. A commodity without
        // returns starts at 0.
        qint64& back = returned[saleLineKey(r.voucher.voucherNo, r.detail.commodityCode)];
        const qint64 fromThisLine = std::min<qint64>(back, sold);
        back -= fromThisLine;
        left << int(sold - fromThisLine);
    }
    return left;
}

// Compares per commodity, not per line, since a voucher may list the same code more than once.
// With 5 sold and 3 returned, lines asking for 2 and 1 make 3 against 2 left, which gives one text
// naming 3 back and 2 left.
QStringList OverReturnedLines(const QString& voucherNo, const std::vector<CSellRecord>& lines,
                              const QList<CRetailInfo>& sales, const QList<CRetailInfo>& returns)
{
    QHash<QString, qint64> sold;
    QHash<QString, QString> names;
    for (const CRetailInfo& r : sales) {
        if (r.voucher.voucherNo.trimmed() != voucherNo.trimmed())
            continue;
        sold[r.detail.commodityCode.trimmed()] += std::max(0, r.detail.quantity);
        names[r.detail.commodityCode.trimmed()] = r.commodity.commodityName;
    }
    // The voucher is not among the sales read, for example because it has grown older than the
    // window. Nothing can be said about it then, and the empty list lets the caller fall back on
    // the center's reason.
    if (sold.isEmpty())
        return {};
    const QHash<QString, qint64> returned = returnedBySaleLine(returns);
    QHash<QString, qint64> asked;
    for (const CSellRecord& line : lines)
        asked[line.commodityCode.trimmed()] += line.quantity;
    QStringList texts;
    for (const CSellRecord& line : lines) {
        const QString code = line.commodityCode.trimmed();
        if (!asked.contains(code))
            continue; // told with its first line
        const qint64 back = returned.value(saleLineKey(voucherNo, code));
        // Held at 0, so that returns beyond the quantity found in the sales do not show as a
        // negative remainder.
        const qint64 left = std::max<qint64>(0, sold.value(code) - back);
        // take() removes the code as it reads the sum, so later lines of that commodity are
        // skipped by the test above.
        if (asked.take(code) <= left)
            continue;
        // The name comes from the sale, then from the line, and a blank name gives way to the
        // code.
        const QString name = names.value(code, line.commodityName).trimmed();
        texts << nomi::util::formatText(
            LoadFormat(texts::kOverReturned, QStringLiteral("退货失败：%s 已退货 %d 件，最多还能退 %d 件。")),
            name.isEmpty() ? code : name, int(back), int(left));
    }
    return texts;
}

} // namespace nomi::goods

// ---- the sale-voucher chooser -----------------------------------------------------------------------------

CJXCVoucherNoDlg::CJXCVoucherNoDlg(QWidget* parent, const nomi::platform::Clock* clock)
    : CCashierDialog(IDD, parent), m_clock(clock)
{
    setWindowTitle(QStringLiteral(" 选择销售单"));
    m_grid = withId(new QTreeWidget(this), IDC_GRID);
    placeControl(m_grid, 7, 7, 436, 180);
    m_grid->setRootIsDecorated(true);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->header()->setStretchLastSection(false);
    m_chosenCaption = label(this, IDC_LABEL_CHOSEN, QStringLiteral("当前选择的销售单："), 7, 196, 80);
    m_chosen = withId(new QLabel(this), IDC_CHOSEN);
    placeControl(m_chosen, 90, 196, 120, 12);
    // In their place when the sales could not be read.
    m_failure = new QLabel(this);
    m_failure->setWordWrap(true);
    QPalette red = m_failure->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    m_failure->setPalette(red);
    placeControl(m_failure, 7, 189, 320, 24);
    m_failure->hide();
    m_ok = button(this, IDOK, QStringLiteral("确定"), 333, 192, 50, 16);
    m_ok->setDefault(true);
    button(this, IDCANCEL, QStringLiteral("取消"), 393, 192, 50, 16);
    setFixedSize(dialogUnitsToPixels(0, 0, 450, 216).size());

    connect(m_grid, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnSelect(item); });
}

CJXCVoucherNoDlg::~CJXCVoucherNoDlg() = default;

bool CJXCVoucherNoDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    const QStringList headings = nomi::goods::SplitLabels(
        LoadTextOr(377, QString()), ColumnCount, QStringLiteral("销售单号|商品名称|商品编码|价格|数量|实收金额"));
    m_grid->setColumnCount(ColumnCount);
    m_grid->setHeaderLabels(headings);
    // The voucher column is wider than the rest need: its number sits
    // behind the tree's indentation. The quantity column holds a spin box
    // with its arrows; together they stay within the grid, a vertical
    // scroll bar's room kept.
    const int widths[ColumnCount] = {150, 172, 104, 60, 70, 76};
    for (int c = 0; c < ColumnCount; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    // The font is set before fill(), which takes row heights from spin boxes that get the grid's
    // font once they are placed in it.
    m_grid->setFont(GetFont(1));
    fill();
    // OnSelect enables the button once a voucher has been chosen.
    m_ok->setEnabled(false);
    m_grid->setFocus();
    return true;
}

void CJXCVoucherNoDlg::fill()
{
    m_grid->clear();
    m_rows.clear();
    // clear() has deleted the tree items, so the pointer to the chosen row must be dropped with
    // them.
    m_chosenRow = nullptr;
    m_chosenNo.clear();
    m_chosen->clear();
    // One moment serves both reads, so their windows start at the same time. A clock handed to the
    // constructor takes the place of the cashier's own.
    const QDateTime now = (m_clock ? *m_clock : cashier().Context().Clock()).now();
    CNomiDAL& dal = cashier().Context().Dal();
    // A day's sales and returns: a short read on the desk's own pool. No
    // rows is either none or a read that did not run: its failure tells,
    // and a sale whose returns are unknown is not offered.
    nomi::core::ReadFailure failure =
        nomi::core::CheckedRead(dal, [&] { return dal.GetRetailInfo(m_rows, nomi::goods::RecentSalesFilter(now)); });
    QList<CRetailInfo> returns;
    if (!failure.Failed())
        failure = nomi::core::CheckedRead(
            dal, [&] { return dal.GetRetailInfo(returns, nomi::goods::RecentReturnsFilter(now)); });
    m_failure->setText(nomi::core::ReadFailureText(failure));
    m_failure->setVisible(failure.Failed());
    m_chosenCaption->setVisible(!failure.Failed());
    m_chosen->setVisible(!failure.Failed());
    // The sales may have been read when the returns were not; without this, goods already taken
    // back would be offered in full.
    if (failure.Failed())
        m_rows.clear();
    // Runs parallel to m_rows. The tree lines store their index into both lists, so neither may be
    // reordered or shortened while the tree stands.
    m_returnable = nomi::goods::ReturnableQuantities(m_rows, returns);

    QTreeWidgetItem* voucherRow = nullptr;
    QString previous;
    for (int i = 0; i < m_rows.size(); ++i) {
        const CRetailInfo& r = m_rows[i];
        // Only what can still come back is offered.
        const int left = m_returnable.value(i);
        // The test comes before the voucher row is made, so a sale that has come back completely
        // leaves no empty group behind.
        if (left < 1)
            continue;
        // A group starts where the number differs from the last one offered, so the rows of one
        // voucher have to follow each other in m_rows.
        if (voucherRow == nullptr || r.voucher.voucherNo != previous) {
            voucherRow = new QTreeWidgetItem(m_grid, QStringList{r.voucher.voucherNo, r.voucher.voucherTime});
            voucherRow->setData(0, kRowIndexRole, -1);
            voucherRow->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            previous = r.voucher.voucherNo;
        }
        // Part of the line back already: the rest, at the line's price.
        const int sold = left;
        // A line with nothing returned shows the amount booked with the sale. Otherwise the amount
        // is worked out: 3 sold at 300 cents with 1 returned leaves 2 and shows 600.
        const qint64 amount = left == r.detail.quantity ? r.detail.amount : lineAmount(r.detail.price, left);
        // The quantity cell stays empty where a spin box will cover it. For a single piece it
        // holds the text "1", which quantityOf reads later.
        auto* line = new QTreeWidgetItem(voucherRow, QStringList{QString(), r.commodity.commodityName,
                                                                 r.detail.commodityCode, MoneyText(r.detail.price),
                                                                 sold > 1 ? QString() : QString::number(sold),
                                                                 MoneyText(amount)});
        line->setData(0, kRowIndexRole, i);
        // Only the check box can be changed in the row itself.
        line->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Lines start checked, so choosing a voucher and confirming takes back all that is left of
        // it.
        line->setCheckState(ColCheck, Qt::Checked);
        if (sold > 1) {
            // The cashier may take back part of the line: 1 .. the quantity sold.
            auto* spin = new QSpinBox();
            spin->setRange(1, sold);
            spin->setValue(sold);
            // The amount shown is that of the quantity to take back.
            const qint64 price = r.detail.price;
            // The figures are captured by value because the loop's variables are gone when the
            // signal arrives. Going back to the full quantity restores the first amount shown, not
            // a product.
            connect(spin, &QSpinBox::valueChanged, this, [line, price, sold, amount](int quantity) {
                line->setText(ColAmount, MoneyText(quantity == sold ? amount : lineAmount(price, quantity)));
            });
            m_grid->setItemWidget(line, ColQuantity, spin);
            // The row is as tall as the spin box wants, in the grid's font,
            // so that neither its figure nor its arrows are crushed.
            line->setSizeHint(ColQuantity, QSize(0, spin->sizeHint().height()));
        }
    }
    m_grid->expandAll();
}

// isVisibleTo asks whether the label would show with the dialog, so the text is found even while
// the dialog itself is not on the screen.
QString CJXCVoucherNoDlg::ReadFailureText() const
{
    return m_failure->isVisibleTo(this) ? m_failure->text() : QString();
}

// Gives null for a voucher that was not offered, including one with nothing left to return.
QTreeWidgetItem* CJXCVoucherNoDlg::VoucherRow(const QString& voucherNo) const
{
    for (int g = 0; g < m_grid->topLevelItemCount(); ++g) {
        if (m_grid->topLevelItem(g)->text(0) == voucherNo)
            return m_grid->topLevelItem(g);
    }
    return nullptr;
}

// Gives null for a missing line and for one without a spin box, which is the case when a single
// piece is left.
QWidget* CJXCVoucherNoDlg::QuantityEditor(QTreeWidgetItem* line) const
{
    return line ? m_grid->itemWidget(line, ColQuantity) : nullptr;
}

// A click on a line chooses its whole voucher, just as a click on the voucher row does; the check
// boxes decide which lines go along.
void CJXCVoucherNoDlg::OnSelect(QTreeWidgetItem* row)
{
    if (row == nullptr) {
        m_chosenNo.clear();
        m_chosenRow = nullptr;
    } else if (row->parent() == nullptr) {
        m_chosenRow = row;
        m_chosenNo = row->text(0);
    } else {
        const int index = row->data(0, kRowIndexRole).toInt();
        const QString voucherNo = m_rows.value(index).voucher.voucherNo;
        // Another line of the voucher already chosen changes nothing.
        if (voucherNo.compare(m_chosenNo, Qt::CaseInsensitive) != 0) {
            m_chosenNo = voucherNo;
            m_chosenRow = row->parent();
        }
    }
    m_chosen->setText(m_chosenNo);
    m_ok->setEnabled(!m_chosenNo.isEmpty());
}

std::optional<int> CJXCVoucherNoDlg::quantityOf(QTreeWidgetItem* line, int sold) const
{
    // The text the cashier left in the cell, not the spin box's last good
    // value: an emptied cell is not a quantity.
    if (auto* spin = qobject_cast<QSpinBox*>(QuantityEditor(line)))
        return nomi::goods::ReturnQuantity(spin->cleanText(), sold);
    // Reached for lines without a spin box, whose cell holds the quantity as text.
    return nomi::goods::ReturnQuantity(line->text(ColQuantity), sold);
}

// Results are gathered in local variables and stored when all checked lines have passed, so a
// wrong quantity leaves the dialog open and an earlier result untouched.
void CJXCVoucherNoDlg::OnOK()
{
    if (m_chosenRow == nullptr)
        return;
    std::vector<CSellRecord> lines;
    CRetailVoucherInfo voucher = m_voucher;
    // Just the chosen voucher's lines are read. Lines of other vouchers are checked from the start
    // as well and must not slip into this return.
    for (int i = 0; i < m_chosenRow->childCount(); ++i) {
        QTreeWidgetItem* row = m_chosenRow->child(i);
        if (row->checkState(ColCheck) != Qt::Checked)
            continue;
        const int index = row->data(0, kRowIndexRole).toInt();
        if (index < 0 || index >= m_rows.size())
            continue;
        const CRetailInfo& r = m_rows[index];
        // The limit is what was left of the line when the tree was filled, not the quantity first
        // sold.
        const std::optional<int> quantity = quantityOf(row, m_returnable.value(index));
        if (!quantity) {
            // The row at fault is made current, so the cashier sees which one the message means.
            m_grid->setCurrentItem(row);
            MsgBox(LoadTextOr(166, QStringLiteral("输入错误，请检查！")), MB_ICONINFORMATION);
            return;
        }
        voucher = r.voucher;
        CSellRecord line;
        line.price = r.detail.price;
        line.quantity = *quantity;
        line.amount = lineAmount(r.detail.price, *quantity);
        line.commodityName = r.commodity.commodityName;
        line.commodityCode = r.detail.commodityCode;
        lines.push_back(line);
    }
    if (lines.empty()) {
        MsgBox(LoadTextOr(nomi::goods::texts::kNoGoodsChosen, QStringLiteral("对不起！您没有选择商品！")), MB_ICONINFORMATION);
        return;
    }
    // Both are stored before done() ends the dialog, because OnChooseVoucher fetches them as soon
    // as DoModal returns.
    m_voucher = voucher;
    m_lines = std::move(lines);
    done(IDOK);
}

// ---- the return page --------------------------------------------------------------------------------------------

CJXCReturnDlg::CJXCReturnDlg(QWidget* parent) : CLinePage(IDD, parent)
{
    label(this, IDC_LABEL_VOUCHER, QStringLiteral("销售单号："), 7, 9, 52);
    m_voucherNo = edit(this, IDC_VOUCHER, 62, 7, 130);
    // The number comes from the chooser together with its lines; typing another here would part
    // the field from the voucher that is sent.
    m_voucherNo->setReadOnly(true);
    button(this, IDC_CHOOSE_VOUCHER, QStringLiteral("选择销售单号(&V)..."), 200, 6, 90);

    buildList(6, 7, 28, 486, 218);
    buildLineButtons();
    buildDue(IDC_LABEL_AMOUNT, QStringLiteral("待退货金额："), QStringLiteral("退货(&S)"));
}

CJXCReturnDlg::~CJXCReturnDlg() = default;

bool CJXCReturnDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    const QStringList headings = nomi::goods::SplitLabels(
        LoadTextOr(374, QString()), 6, QStringLiteral("商品名称|商品编码|价格|数量|金额|时间"));
    // The list keeps the dialog's font.
    setColumns(m_list, headings, {230, 120, 60, 60, 70, 170});
    startEmpty();
    return true;
}

bool CJXCReturnDlg::OnCommand(int id)
{
    if (id == IDC_CHOOSE_VOUCHER) {
        OnChooseVoucher();
        return true;
    }
    return CLinePage::OnCommand(id);
}

bool CJXCReturnDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // Esc closes the goods window that holds the page.
    if (isEscape(event)) {
        // The key is not consumed and still reaches the dialog base below.
        closeHoldingWindow(this);
    }
    return CCashierDialog::PreTranslateMessage(target, event);
}

void CJXCReturnDlg::OnChooseVoucher()
{
    // The chooser gets the page's own clock, so that its reads and those in refusal() go by the
    // same time source. Leaving it without OK keeps the voucher and lines already on the page.
    CJXCVoucherNoDlg chooser(this, m_clock);
    if (chooser.DoModal() != IDOK)
        return;
    std::vector<CSellRecord> lines;
    chooser.GetSelectedLines(lines);
    TakeVoucher(chooser.GetSelectedVoucher(), lines);
}

// The lines replace those on the page instead of joining them, since a request names one sale
// voucher. m_voucher is set before refreshList, because cellsOf takes the time column from it.
void CJXCReturnDlg::TakeVoucher(const CRetailVoucherInfo& voucher, const std::vector<CSellRecord>& lines)
{
    m_voucher = voucher;
    m_voucherNo->setText(voucher.voucherNo);
    m_lines = lines;
    refreshList();
}

// The last cell is the time of the sale, taken from the voucher and so the same on each line.
QStringList CJXCReturnDlg::cellsOf(const CSellRecord& line) const
{
    return {line.commodityName, line.commodityCode, MoneyText(line.price), QString::number(line.quantity),
            MoneyText(line.amount), m_voucher.voucherTime};
}

void CJXCReturnDlg::refreshList()
{
    CLinePage::refreshList();
    // Without lines no return is pending, so the number goes too. m_voucher keeps its value, which
    // does no harm because OnReturn stops at an empty list.
    if (m_lines.empty())
        m_voucherNo->clear();
}

void CJXCReturnDlg::OnCancelReturn()
{
    if (confirmCancel(LoadTextOr(nomi::goods::texts::kCancelReturn, QStringLiteral("取消本次退货？"))))
        reset();
}

// m_voucher is not emptied here; the next TakeVoucher overwrites it.
void CJXCReturnDlg::reset()
{
    clearLines();
    m_voucherNo->clear();
}

// Nothing is sent until there are lines, none is oversized and the operator holds the right to
// take goods back.
void CJXCReturnDlg::OnReturn()
{
    if (m_lines.empty()) {
        tip(IDOK, LoadTextOr(nomi::goods::texts::kChooseVoucherFirst, QStringLiteral("请先选择销售订单！")), false);
        return;
    }
    if (refuseOversizedLine())
        return;
    if (!cashier().Context().Rights().CheckRight(nomi::core::kRightRetailReturn, true))
        return;

    CWaitCursor wait;
    CRetailMethod cmd;
    // Pay type and member are those of the sale, not choices made on this page, so the return is
    // booked against the same account and way of paying.
    cmd.SetInt(QStringLiteral("payType"), m_voucher.payType);
    cmd.SetMemberId(quint32(m_voucher.memberId));
    cmd.SetPassword(QString());
    cmd.SetInt(QStringLiteral("retailType"), 2);
    // The quantities go out as positive numbers, with retailType 2 marking the return; they are
    // negated just for the local rows.
    cmd.SetSellRecords(m_lines);
    // Tells the center which sale the goods belong to.
    cmd.SetText(QStringLiteral("voucherNo"), m_voucher.voucherNo);
    SetTipAnchor(IDOK);
    const bool answered = cashier().Retail(cmd);
    if (answered && cmd.GetStatus() == 0) {
        // A booking the database did not take and did not keep has been
        // shown as a failure; one that waits says so with the success.
        auto outcome = nomi::center::CPendingRows::Outcome::NotKept;
        nomi::center::CPendingRows::HeldNotices held;
        // Must run before reset(), which clears the lines the rows are made from.
        writeLocalRecords(cmd, &outcome);
        tipBooked(IDOK, LoadTextOr(633, QStringLiteral("退货成功！")), outcome, held.TakeWords());
        CBalanceNewMethod balance;
        balance.SetMemberId(quint32(m_voucher.memberId));
        // The balance is asked for afresh after the return. The result is not looked at, because
        // the return stands whether or not an answer comes.
        cashier().BalanceNew(balance);
        reset();
    } else {
        // Voucher and lines stay on the page, so the cashier can remove a line or try again.
        tip(IDOK, refusal(cmd), true);
    }
}

// Prefers what the desk can work out itself over the center's words. The chooser has already
// limited the quantities, so an excess turns up here when, for instance, more returns were booked
// after it was filled.
QString CJXCReturnDlg::refusal(CRetailMethod& cmd) const
{
    // What the desk knows of the sale: what came back already, what is left.
    const QDateTime now = (m_clock ? *m_clock : cashier().Context().Clock()).now();
    CNomiDAL& dal = cashier().Context().Dal();
    QList<CRetailInfo> sales;
    QList<CRetailInfo> returns;
    // Sales or returns that could not be read tell nothing of the lines:
    // then the center's reason stands alone.
    nomi::core::ReadFailure failure =
        nomi::core::CheckedRead(dal, [&] { return dal.GetRetailInfo(sales, nomi::goods::RecentSalesFilter(now)); });
    if (!failure.Failed())
        failure = nomi::core::CheckedRead(
            dal, [&] { return dal.GetRetailInfo(returns, nomi::goods::RecentReturnsFilter(now)); });
    // The list is empty both when a read failed and when no excess was found, and both cases lead
    // on to the center's reason.
    const QStringList over = failure.Failed()
                                 ? QStringList()
                                 : nomi::goods::OverReturnedLines(m_voucher.voucherNo, m_lines, sales, returns);
    if (!over.isEmpty())
        return over.join(u'\n');
    // The center's reason, and its further word where it gave one.
    const QString more = cmd.GetText(QStringLiteral("extInfo")).trimmed();
    // Without a further word the shorter format is used, so the message does not end in a loose
    // dash.
    if (more.isEmpty())
        return nomi::util::formatText(LoadFormat(nomi::goods::texts::kReturnFailed, QStringLiteral("退货失败！原因：%s")),
                                      cmd.GetStatusText());
    return nomi::util::formatText(LoadFormat(634, QStringLiteral("退货失败！原因：%s - %s")), cmd.GetStatusText(),
                                  more);
}

bool CJXCReturnDlg::writeLocalRecords(const CRetailMethod& cmd, nomi::center::CPendingRows::Outcome* outcome)
{
    // The return's rows are the sale's, negated: the stock rises again.
    CRetailVoucherInfo voucher;
    // This link is what returnedBySaleLine matches on; a return row without it would not lower the
    // quantity still offered.
    voucher.oldVoucherNo = m_voucher.voucherNo;
    voucher.payType = m_voucher.payType;
    voucher.retailType = 2;
    voucher.memberId = m_voucher.memberId;
    return nomi::goods::page::WriteLocalBooking(cashier().Context(), cashier().GetName(), cmd, voucher, m_lines,
                                         [](const CSellRecord& line, CRetailDetailInfo& detail) {
                                             // Two pieces at 300 cents become -2 pieces and -600
                                             // cents. returnedBySaleLine takes the absolute value
                                             // of the quantity when it counts them.
                                             detail.quantity = -line.quantity;
                                             detail.returnQuantity = -line.quantity;
                                             detail.amount = -line.amount;
                                             detail.Point = line.point;
                                         },
                                         outcome);
}
