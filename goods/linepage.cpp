/*
 * Holds the template bodies for the goods pages that gather lines, in two layers, where CEntryPage
 * adds the commodity entry to the list, buttons and figure of CLinePage. A command goes from
 * CEntryPage::OnCommand to CLinePage::OnCommand and then to the dialog base. A line found by code
 * arrives through AddSellRecord, is merged into m_lines, and refreshList redraws rows, figure and
 * buttons from there, so m_lines is the truth and the table only its picture. The build functions
 * create the controls that the other methods use without a null check, so a page has to call them
 * first.
 */
#include "goods/linepage.h"

#include "core/text/stringcontainer.h"
#include "goods/goodscontrols.h"
#include "goods/goodslogic.h"
#include "members/dialogs/nddialogbase.h"
#include "ui/base/controlid.h"
#include "ui/dialogs/cashierdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace nomi::ui;
using namespace nomi::goods::controls;

// ---- the line list ----------------------------------------------------------------------------------------

template <class Base>
CLinePage<Base>::CLinePage(UINT templateId, QWidget* parent) : CGoodsPage<Base>(templateId, parent)
{
}

template <class Base>
bool CLinePage<Base>::OnCommand(int id)
{
    switch (id) {
    case IDOK: confirmLines(); return true;
    case IDC_DELETE: OnDelete(); return true;
    case IDC_CANCEL: cancelLines(); return true;
    default: return Base::OnCommand(id);
    }
}

template <class Base>
void CLinePage<Base>::buildList(int columns, int x, int y, int width, int height)
{
    m_list = lineList(this, IDC_LIST, columns, x, y, width, height);
}

template <class Base>
void CLinePage<Base>::buildLineButtons()
{
    m_delete = button(this, IDC_DELETE, QStringLiteral("删除(&D)"), 7, 256, 60);
    m_cancel = button(this, IDC_CANCEL, QStringLiteral("取消(&C)"), 72, 256, 60);
}

template <class Base>
void CLinePage<Base>::buildDue(int labelId, const QString& labelText, const QString& okText)
{
    m_dueLabel = label(this, labelId, labelText, 238, 258, 62);
    m_due = withId(new QLabel(this), IDC_DUE);
    placeControl(m_due, 302, 253, 100, 20);
    m_ok = withId(new QPushButton(okText, this), IDOK);
    placeControl(m_ok, 413, 254, 80, 20);
    // As the default button it answers Enter in the dialog, which is why an Enter during the pause
    // after a lookup has to be swallowed before it gets here.
    m_ok->setDefault(true);

    QPalette blue = m_due->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_due->setPalette(blue);

    this->setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());
}

template <class Base>
void CLinePage<Base>::startEmpty()
{
    this->SetEditFont();
    m_due->setFont(amountFont(this->font()));
    for (QPushButton* b : {m_ok, m_cancel, m_delete})
        b->setEnabled(false);
    keepCaptionsClear(this);
}

template <class Base>
void CLinePage<Base>::showColumns(const QStringList& headings, std::initializer_list<int> widths)
{
    setColumns(m_list, headings, widths);
    m_list->setFont(this->GetFont(1));
}

template <class Base>
QString CLinePage<Base>::dueText() const
{
    return nomi::goods::AmountDueText(m_lines);
}

template <class Base>
void CLinePage<Base>::refreshList()
{
    // Going through zero rows makes the table delete its old items, so no cell of a longer or
    // older list survives.
    m_list->setRowCount(0);
    m_list->setRowCount(int(m_lines.size()));
    for (int row = 0; row < int(m_lines.size()); ++row) {
        const QStringList cells = cellsOf(m_lines[size_t(row)]);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The index is good only until m_lines changes; whoever changes the lines has to call
            // refreshList before a row is used again.
            item->setData(Qt::UserRole, row);
            // The table takes ownership of the item.
            m_list->setItem(row, c, item);
        }
    }
    m_due->setText(dueText());
    const bool any = !m_lines.empty();
    // OK needs lines and the page's own consent through canConfirm, while cancel and delete need
    // lines only.
    m_ok->setEnabled(any && canConfirm());
    m_cancel->setEnabled(any);
    m_delete->setEnabled(any);
}

template <class Base>
void CLinePage<Base>::OnDelete()
{
    if (nomi::goods::page::DeleteSelectedLine(m_list, m_lines))
        refreshList();
}

template <class Base>
void CLinePage<Base>::clearLines()
{
    // Done by hand instead of through refreshList, so the figure is blank whatever dueText would
    // give for no lines, and no page's override of refreshList runs.
    m_list->setRowCount(0);
    m_lines.clear();
    m_due->clear();
    for (QPushButton* b : {m_ok, m_cancel, m_delete})
        b->setEnabled(false);
}

template <class Base>
bool CLinePage<Base>::refuseOversizedLine()
{
    const int oversized = nomi::goods::FirstOversizedLine(m_lines);
    if (oversized < 0)
        return false;
    // The line's index serves as the row number because refreshList draws one row a line in the
    // order of m_lines.
    m_list->selectRow(oversized);
    this->tip(IDC_LIST, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false);
    return true;
}

template <class Base>
bool CLinePage<Base>::confirmCancel(const QString& question)
{
    return this->MsgBox(question, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

// ---- the commodity entry ------------------------------------------------------------------------------------

template <class Base>
CEntryPage<Base>::CEntryPage(UINT templateId, QWidget* parent, int pauseMs) : CLinePage<Base>(templateId, parent)
{
    // Each start gives one pause; starting the timer while it runs begins the full interval again.
    m_enterTimer.setSingleShot(true);
    m_enterTimer.setInterval(pauseMs);
    QObject::connect(&m_enterTimer, &QTimer::timeout, this, [this] { OnEnterTimer(); });
}

template <class Base>
CEntryPage<Base>::~CEntryPage() = default;

template <class Base>
bool CEntryPage<Base>::OnCommand(int id)
{
    switch (id) {
    case IDC_ADD: OnAdd(); return true;
    case IDC_CHOOSE: OnChoose(); return true;
    default: return CLinePage<Base>::OnCommand(id);
    }
}

template <class Base>
void CEntryPage<Base>::buildEntry(const EntryLayout& at)
{
    // With the default layout (x 7, y 31, gap 20) the right column starts at 200, and the name,
    // price and quantity rows stand at 51, 67 and 87 dialog units.
    const int x = at.x;
    const int right = at.x + 193;
    const int nameRow = at.y + at.rowGap;
    const int priceRow = nameRow + 16;
    const int quantityRow = priceRow + at.rowGap;
    // Kept for OnLookup, which runs long after the layout is gone.
    m_pointsEntry = at.points;

    label(this, IDC_LABEL_CODE, QStringLiteral("商品编码："), x, at.y, 52);
    m_entry.code = edit(this, IDC_CODE, x + 55, at.y - 2, 130);
    button(this, IDC_CHOOSE, QStringLiteral("选择商品(&O)..."), right, at.y - 3, 80);

    label(this, IDC_LABEL_COMMODITY, QStringLiteral("商品名称："), x, nameRow, 52);
    m_entry.name = label(this, IDC_COMMODITY, QString(), x + 55, nameRow, 130);
    label(this, IDC_LABEL_GROUP, QStringLiteral("商品类别："), right, nameRow, 52);
    m_entry.group = label(this, IDC_GROUP, QString(), right + 55, nameRow, 100);
    label(this, IDC_LABEL_PRICE, at.priceLabel, x, priceRow, 52);
    m_entry.price = label(this, IDC_PRICE, QString(), x + 55, priceRow, 130);
    label(this, at.stockLabelId, QStringLiteral("库存数量："), right, priceRow, 52);
    m_entry.stock = label(this, IDC_STOCK, QString(), right + 55, priceRow, 100);

    label(this, IDC_LABEL_QUANTITY, at.quantityLabel, x, quantityRow, 52);
    m_entry.quantity = quantityEdit(this, IDC_QUANTITY);
    placeControl(m_entry.quantity, x + 55, quantityRow - 2, 40, 14);
    m_entry.add = button(this, IDC_ADD, QStringLiteral("增加(&A)"), x + 103, quantityRow - 3, 60);
    m_entry.quantity->setText(QStringLiteral("1"));

    // OnLookup, OnAdd and OnChoose dereference the chooser, so none of them may run before
    // buildEntry.
    m_chooser = std::make_unique<CJXCCommodityDlg>(this, at.owner, this);
}

template <class Base>
bool CEntryPage<Base>::isPausedEnter(const QObject* target, const QEvent* event) const
{
    return !m_enterOn && isEnter(event) && (target == m_entry.code || target == m_entry.quantity);
}

template <class Base>
void CEntryPage<Base>::clearEntry()
{
    m_entry.code->clear();
    nomi::goods::page::ClearCommodityFields(m_entry);
    m_entry.quantity->setText(QStringLiteral("1"));
    m_entry.add->setEnabled(false);
}

template <class Base>
bool CEntryPage<Base>::OnLookup()
{
    // False tells the caller that the Enter was not used, so it can go on to the normal key
    // handling.
    if (m_entry.code->text().isEmpty())
        return false;
    // The helper reports back through three callbacks: one starts the pause, one shows that
    // nothing was found, and one shows the text of a failure.
    nomi::goods::page::LookupByBarCode(
        *m_chooser, m_entry, m_pointsEntry,
        [this] {
            m_enterOn = false;
            m_enterTimer.start();
        },
        [this] { this->tip(IDC_CODE, LoadTextOr(255, QStringLiteral("对不起，找不到任何商品！")), false); },
        [this](const QString& failure) { this->tip(IDC_CODE, failure, true); });
    // True means the code was tried, also when nothing was found or the lookup failed.
    return true;
}

template <class Base>
void CEntryPage<Base>::OnAdd()
{
    // The new line goes through the virtual AddSellRecord, so a page that merges in its own way
    // gets it too.
    nomi::goods::page::AddChosenCommodity(
        *m_chooser, m_entry, [this](const CSellRecord& line) { AddSellRecord(line); },
        [this] { this->tip(IDC_QUANTITY, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), false); });
}

template <class Base>
void CEntryPage<Base>::AddSellRecord(const CSellRecord& record)
{
    // Names from the base need this-> here, since the base depends on the template parameter and
    // is not searched otherwise.
    nomi::goods::MergeSellRecord(this->m_lines, record);
    this->refreshList();
}

template <class Base>
void CEntryPage<Base>::OnChoose()
{
    m_chooser->ClearCommodities();
    m_chooser->DoModal();
    this->m_list->setFocus();
}

template <class Base>
QStringList CEntryPage<Base>::cellsOf(const CSellRecord& line) const
{
    // The order has to match the headings the page gives to showColumns; a page with other columns
    // overrides this.
    return {line.commodityName, line.barCode, nomi::goods::MoneyText(line.price), QString::number(line.quantity),
            nomi::goods::MoneyText(line.amount)};
}

// The bodies are visible in this source only, so a page on another dialog base needs its own line
// here or it will not link.
template class CLinePage<CCashierDialog>;
template class CLinePage<CNDDialogBase>;
template class CEntryPage<CCashierDialog>;
template class CEntryPage<CNDDialogBase>;
