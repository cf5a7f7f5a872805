/*
 * Two dialogs that let the cashier pick goods from a grid grouped by category. The first hands
 * each pick with its quantity to its owner as a sale record and can stay open for more; the second
 * copies one pick into its own fields and closes. In both, an item row carries its index in
 * m_commodities, so the list and the grid have to change together, or a row would point at the
 * wrong goods. The first shows whatever a caller's query left in the list and reads for itself
 * only when it is empty. The second reads when it opens and synchronizes with the center if there
 * is nothing to show.
 */
#include "goods/jxccommoditydlg.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/log/applog.h"
#include "core/text/stringcontainer.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/groupedgrid.h"
#include "core/util/money.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using nomi::goods::CommodityOwner;

namespace {

CNomiDAL& dal()
{
    // Fetched through the current cashier at each use, so the dialogs keep no database pointer,
    // but a cashier must be current whenever they read.
    return nomi::center::currentCashier()->Context().Dal();
}

void goodsLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// The grid in the place of its frame.
CGroupedGridCtrl* gridOver(QWidget* frame, QWidget* parent)
{
    auto* grid = new CGroupedGridCtrl(parent);
    // Copies the frame's geometry, so the frame has to be placed before this is called. It is
    // hidden rather than deleted: its id still serves as the anchor of the read failure balloons.
    grid->setGeometry(frame->geometry());
    grid->setFocusPolicy(Qt::StrongFocus);
    frame->hide();
    return grid;
}

// The widths stay within the grid with a vertical scroll bar's room, so that
// no column stands behind a horizontal one.
void setHeadings(CGroupedGridCtrl* grid, const QString& text, std::initializer_list<int> widths)
{
    // The bar character separates the columns, so a replacement text must have as many parts as
    // there are widths.
    grid->SetHeadings(text.split(QLatin1Char('|')));
    int column = 0;
    for (int width : widths)
        grid->SetColumnWidth(column++, width);
}

} // namespace

// ---- the chooser ----------------------------------------------------------------------------------------

CJXCCommodityDlg::CJXCCommodityDlg(nomi::goods::ISellRecordSink* owner, CommodityOwner kind, QWidget* parent)
    : CCashierDialog(IDD, parent), m_owner(owner), m_kind(kind)
{
    setWindowTitle(QStringLiteral("选择商品"));
    auto* frame = withId(new QGroupBox(this), IDC_GRID_FRAME);
    placeControl(frame, 7, 7, 386, 196);
    placeControl(withId(new QLabel(QStringLiteral("商品名称："), this), IDC_NAME_LABEL), 7, 212, 50, 12);
    m_name = withId(new QLabel(this), IDC_NAME);
    placeControl(m_name, 60, 212, 200, 12);
    placeControl(withId(new QLabel(QStringLiteral("数目："), this), IDC_QUANTITY_LABEL), 7, 232, 50, 12);
    m_quantity = nomi::goods::controls::quantityEdit(this, IDC_QUANTITY);
    placeControl(m_quantity, 60, 230, 40, 14);
    m_add = withId(new QPushButton(QStringLiteral("增加(&A)"), this), IDC_ADD);
    placeControl(m_add, 226, 229, 80, 16);
    m_addAndClose = withId(new QPushButton(QStringLiteral("增加并关闭(&D)"), this), IDOK);
    placeControl(m_addAndClose, 312, 229, 81, 16);
    m_addAndClose->setDefault(true);
    // Keeps Enter on the button that adds and closes: an auto-default button would take over as
    // the default once it has the focus.
    m_add->setAutoDefault(false);
    setFixedSize(dialogUnitsToPixels(0, 0, 400, 252).size());

    m_grid = gridOver(frame, this);
    // Queued, so the handlers run from the event loop after the grid has finished with the mouse
    // event. That matters most for the double click, which may end the dialog.
    connect(m_grid, &CGroupedGridCtrl::leftButtonUp, this, [this] { OnRowClick(); }, Qt::QueuedConnection);
    connect(m_grid, &CGroupedGridCtrl::doubleClicked, this, [this] { OnAddAndClose(); }, Qt::QueuedConnection);
}

CJXCCommodityDlg::~CJXCCommodityDlg() = default;

nomi::core::ReadFailure CJXCCommodityDlg::QueryStoreCommodity(const CCommodityFilter& filter)
{
    // Emptied before the read so that goods of an earlier filter do not remain. The grid is not
    // touched: its rows match the list again only after fill().
    m_commodities.clear();
    return nomi::core::CheckedRead(dal(), [&] { return dal().GetStoreCommodity(m_commodities, filter); });
}

bool CJXCCommodityDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    // Picks the heading for points or for price, and must agree with the value fill() puts in that
    // column.
    const bool points = m_kind == CommodityOwner::Exchange;
    setHeadings(m_grid, LoadTextOr(points ? 368 : 369,
                                   points ? QStringLiteral("商品类别|商品名称|商品编码|所需积分|库存数量")
                                          : QStringLiteral("商品类别|商品名称|商品编码|价格|库存数量")),
                {80, 210, 120, 70, 80});
    m_grid->setFont(font());
    SetEditFont();
    return true;
}

void CJXCCommodityDlg::showEvent(QShowEvent* event)
{
    CCashierDialog::showEvent(event);
    // Every showing starts over: quantity 1, nothing chosen, the kept goods
    // or a fresh query.
    fill();
    m_quantity->setText(QStringLiteral("1"));
    // Has to follow fill(): an index chosen in an earlier showing may mean other goods in the new
    // list. Both add buttons stay disabled until a row is clicked.
    setChosen(kNone, QString());
    m_grid->setFocus();
}

void CJXCCommodityDlg::fill()
{
    m_grid->RemoveAll();
    // A caller that wants its own matches shown runs QueryStoreCommodity first. Goods read here
    // stay in the list for later showings until it is cleared or queried again.
    if (m_commodities.isEmpty()) {
        CCommodityFilter filter;
        filter.pointsOnly = m_kind == CommodityOwner::Exchange ? 1 : 0;
        // A read that failed is said over the empty grid, not shown as a
        // store without goods.
        if (const nomi::core::ReadFailure failure = QueryStoreCommodity(filter); failure.Failed()) {
            SetTipAnchor(IDC_GRID_FRAME);
            ShowBalloonTip(nomi::core::ReadFailureText(failure), true);
            return;
        }
    }
    int group = -1;
    for (int i = 0; i < m_commodities.size(); ++i) {
        const CCommodityInfo& c = m_commodities[i];
        // A group row starts whenever the group differs from that of the entry before, so the list
        // must arrive ordered by group: ids 1, 1, 2 give two group rows, but 1, 2, 1 would give
        // three.
        if (i == 0 || c.groupId != m_commodities[i - 1].groupId)
            group = m_grid->AddGroupRow({c.groupName}, CGroupedGridCtrl::kGroupRowData);
        const QString price = m_kind == CommodityOwner::Exchange ? QString::number(c.point)
                                                                  : nomi::goods::MoneyText(c.price);
        // The first cell is blank because the category stands in the group row. The last argument
        // is the list index that OnRowClick reads back.
        m_grid->AddItemRow(group, {QString(), c.commodityName, c.barCode, price, QString::number(c.remainQuantity)},
                           i);
    }
    m_grid->ExpandAll();
}

void CJXCCommodityDlg::setChosen(int index, const QString& name)
{
    m_selected = index;
    m_chosenName = name;
    m_name->setText(name);
    // The buttons follow the name, not the index; kNone with an empty name is how a choice is
    // dropped.
    const bool chosen = !name.isEmpty();
    m_add->setEnabled(chosen);
    m_addAndClose->setEnabled(chosen);
}

void CJXCCommodityDlg::OnRowClick()
{
    const int data = m_grid->SelectedRowData();
    // Group rows and clicks that hit no item drop the choice, so the buttons cannot act on a
    // commodity that is no longer highlighted.
    if (data == CGroupedGridCtrl::kGroupRowData || data < 0 || data >= m_commodities.size())
        setChosen(kNone, QString());
    else
        setChosen(data, m_grid->SelectedRowCell(1));
}

// Returns true only when the pick went through, which is what lets OnAddAndClose keep the dialog
// open after a bad quantity.
bool CJXCCommodityDlg::addSelected()
{
    const int quantity = m_quantity->text().toInt();
    if (quantity <= 0) {
        SetTipAnchor(IDC_QUANTITY);
        ShowBalloonTip(LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
        m_quantity->setFocus();
        return false;
    }
    // The upper bound matters because the list can be cleared or refilled from outside while an
    // index is still remembered.
    if (m_selected == kNone || m_selected >= m_commodities.size())
        return false;
    const CCommodityInfo& c = m_commodities[m_selected];
    CSellRecord line;
    line.quantity = quantity;
    line.commodityCode = c.commodityCode;
    line.price = c.price;
    // The price is widened before it is multiplied, so the clamp sees the true product: 350 times
    // 3 gives 1050, and a product beyond 32 bits stops at the limit.
    line.amount = qint32(std::clamp<qint64>(qint64(c.price) * quantity, INT32_MIN, INT32_MAX));
    line.barCode = c.barCode;
    line.commodityName = c.commodityName;
    // Goods given as a present carry no points, whatever the commodity is worth.
    line.point = m_kind == CommodityOwner::Present ? 0 : c.point * quantity;
    if (m_owner)
        m_owner->AddSellRecord(line);
    // Disables both buttons again, so a second click or Enter does not add the same goods twice;
    // the next line needs a new click on a row.
    setChosen(kNone, QString());
    return true;
}

void CJXCCommodityDlg::OnAdd()
{
    addSelected();
}

void CJXCCommodityDlg::OnAddAndClose()
{
    if (addSelected())
        EndDialog(IDOK);
}

bool CJXCCommodityDlg::OnCommand(int id)
{
    // IDOK is taken here and never reaches the base class, since only a successful add may close
    // the dialog.
    switch (id) {
    case IDC_ADD:
        OnAdd();
        return true;
    case IDOK:
        OnAddAndClose();
        return true;
    default:
        return CCashierDialog::OnCommand(id);
    }
}

// ---- the selection of the stock-in page --------------------------------------------------------------------

CJXCCommoditySelDlg::CJXCCommoditySelDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral("选择商品"));
    auto* hint = withId(new QLabel(QStringLiteral("如果没有找到您要入库的商品信息，请点击“同步商品信息”！"), this), IDC_HINT);
    placeControl(hint, 7, 9, 300, 12);
    m_syncButton = withId(new QPushButton(QStringLiteral("同步商品信息"), this), IDC_SYNC);
    placeControl(m_syncButton, 330, 7, 83, 16);
    m_syncButton->setAutoDefault(false);
    auto* frame = withId(new QGroupBox(this), IDC_GRID_FRAME);
    placeControl(frame, 7, 27, 406, 196);
    auto* ok = withId(new QPushButton(QStringLiteral("确定"), this), IDOK);
    placeControl(ok, 343, 229, 70, 16);
    ok->setDefault(true);
    setFixedSize(dialogUnitsToPixels(0, 0, 420, 252).size());

    m_grid = gridOver(frame, this);
    connect(m_grid, &CGroupedGridCtrl::doubleClicked, this, [this] { onGridDoubleClick(); }, Qt::QueuedConnection);
    // Single shot: the automatic synchronization is tried once per start of the timer.
    m_syncTimer.setSingleShot(true);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { OnSynchronize(); });
    // Held as a function so that it can be replaced; OnSynchronize counts only a result of 1 as
    // success.
    m_synchronize = [] { return nomi::center::SynchronizeCashRegister(); };
}

CJXCCommoditySelDlg::~CJXCCommoditySelDlg() = default;

bool CJXCCommoditySelDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    setHeadings(m_grid, LoadTextOr(370, QStringLiteral("商品类别|商品名称|商品编码|价格|单位|库存数量")),
                {80, 190, 120, 70, 50, 80});
    m_grid->setFont(font());
    const nomi::core::ReadFailure failure = QueryCommodity();
    goodsLog(QStringLiteral("QueryCommodity()..."));
    if (failure.Failed()) {
        // Not an empty goods table: nothing to fetch from the center.
        SetTipAnchor(IDC_GRID_FRAME);
        ShowBalloonTip(nomi::core::ReadFailureText(failure), true);
    } else if (!m_commodities.isEmpty()) {
        fill();
    } else {
        // An empty goods table is fetched from the center without a click.
        m_syncTimer.start(m_syncDelay);
    }
    goodsLog(QStringLiteral("CJXCCommoditySelDlg::OnInitDialog()---End......"));
    return true;
}

nomi::core::ReadFailure CJXCCommoditySelDlg::QueryCommodity()
{
    CCommodityFilter filter;
    // Whatever m_commodityCode holds narrows the list to bar codes ending in it. OnOK also writes
    // that field.
    filter.barCodeSuffix = m_commodityCode;
    nomi::core::ReadFailure failure;
    try {
        failure = nomi::core::CheckedRead(dal(), [&] { return dal().GetCommodity(m_commodities, filter); });
    } catch (...) {
        goodsLog(QStringLiteral("CJXCCommoditySelDlg::QueryCommodity() Error!"));
    }
    return failure;
}

void CJXCCommoditySelDlg::fill()
{
    m_grid->RemoveAll();
    int group = -1;
    for (int i = 0; i < m_commodities.size(); ++i) {
        // Not const, because a unit multiple of 0 is corrected in the list itself before the price
        // is divided by it.
        CCommodityInfo& c = m_commodities[i];
        if (i == 0 || c.groupId != m_commodities[i - 1].groupId)
            group = m_grid->AddGroupRow({c.groupName}, CGroupedGridCtrl::kGroupRowData);
        if (c.unitMultiple == 0) {
            goodsLog(QStringLiteral("商品单位倍数为0,程序自动转换为1"));
            c.unitMultiple = 1;
        }
        // A unit without a name (or whose name could not be read) shows none.
        QString unit;
        if (!dal().GetCommodityUint(c.retailUnit, unit))
            unit.clear();
        m_grid->AddItemRow(group,
                           {QString(), c.commodityName, c.barCode, nomi::goods::MoneyText(c.contractPrice / c.unitMultiple),
                            unit, QString::number(c.remainQuantity)},
                           i);
    }
    m_grid->ExpandAll();
    m_grid->setFocus();
    m_grid->SelectFirstItem();
}

void CJXCCommoditySelDlg::OnSynchronize()
{
    // A click on the button can come before the timer fires; without the stop, a second
    // synchronization would follow the first.
    m_syncTimer.stop();
    CWaitCursor wait;
    m_syncButton->setEnabled(false);
    SetTipAnchor(IDC_SYNC);
    if (m_synchronize && m_synchronize() == 1) {
        ShowBalloonTip(LoadTextOr(600, QStringLiteral("数据同步成功!")), false);
        // List and grid are emptied together, so no old row is left pointing into the new list.
        m_commodities.clear();
        m_grid->RemoveAll();
        const nomi::core::ReadFailure failure = QueryCommodity();
        fill();
        m_grid->setFocus();
        // Told after the success balloon: the synchronization went through, but reading the goods
        // back did not.
        if (failure.Failed())
            ShowBalloonTip(nomi::core::ReadFailureText(failure), true);
    } else {
        ShowBalloonTip(LoadTextOr(601, QStringLiteral("数据同步失败!")), true);
    }
    // Reached after success and failure alike, so the cashier can try again.
    m_syncButton->setEnabled(true);
}

void CJXCCommoditySelDlg::onGridDoubleClick()
{
    const int index = m_grid->SelectedRowData();
    // Needed although OnOK checks the same: there a row without goods cancels the dialog, while a
    // double click on a group row should leave it open.
    if (index == kNone || index < 0 || index >= m_commodities.size())
        return;
    OnOK();
}

void CJXCCommoditySelDlg::OnOK()
{
    const int index = m_grid->SelectedRowData();
    if (index == kNone || index < 0 || index >= m_commodities.size()) {
        // Ending as cancelled leaves the result fields as they were, so a caller should read them
        // only after IDOK.
        EndDialog(IDCANCEL);
        return;
    }
    const CCommodityInfo& c = m_commodities[index];
    m_commodityName = c.commodityName;
    m_groupName = c.groupName;
    m_commodityCode = c.commodityCode;
    // Guards the division below: a multiple of 0 counts as 1, so a price of 2400 stays 2400, while
    // a multiple of 24 makes it 100.
    unitMultiple = c.unitMultiple == 0 ? 1 : c.unitMultiple;
    contractUnitPrice = c.contractPrice / unitMultiple;
    remainQuantity = c.remainQuantity;
    // The unit names are shown only: one without a name (or whose name
    // could not be read) shows none.
    if (!dal().GetCommodityUint(c.retailUnit, m_retailUnitName))
        m_retailUnitName.clear();
    if (!dal().GetCommodityUint(c.storeUnit, m_storeUnitName))
        m_storeUnitName.clear();
    // Comes last, once all the fields the caller reads are filled.
    EndDialog(IDOK);
}

bool CJXCCommoditySelDlg::OnCommand(int id)
{
    if (id == IDC_SYNC) {
        OnSynchronize();
        return true;
    }
    // Every id but the synchronize button's goes to the base class, IDOK included.
    return CCashierDialog::OnCommand(id);
}
