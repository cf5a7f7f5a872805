#include "goods/store/storedlg.h"

#include "center/cashier/currentcashier.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/text/stringcontainer.h"
#include "goods/goodspage.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/groupedgrid.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

using namespace nomi::ui;
using nomi::goods::StoreView;
using nomi::goods::page::cashier;

namespace {

// Pixels a header and a cell keep beside their text (the sort mark's room
// and the grid lines).
constexpr int kHeaderRoom = 16;
constexpr int kCellRoom = 2;

} // namespace

CStoreDlg::CStoreDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 盘点库存"));
    auto* label = withId(new QLabel(QStringLiteral("商品分类选择："), this), IDC_LABEL_VIEW);
    placeControl(label, 7, 9, 60, 12);
    m_view = withId(new QComboBox(this), IDC_VIEW);
    placeControl(m_view, 70, 7, 120, 80);
    auto* print = withId(new QPushButton(QStringLiteral("打印商品(&P)"), this), IDC_PRINT);
    placeControl(print, 300, 6, 70, 16);
    print->setAutoDefault(false);
    m_close = withId(new QPushButton(QStringLiteral("关闭"), this), IDOK);
    placeControl(m_close, 380, 6, 60, 16);
    m_close->setDefault(true);
    auto* frame = withId(new QWidget(this), IDC_GRID_FRAME);
    placeControl(frame, 7, 28, 433, 240);
    frame->hide();
    setFixedSize(dialogUnitsToPixels(0, 0, 447, 275).size());
    connect(m_view, &QComboBox::currentIndexChanged, this, [this](int index) { OnViewChanged(index); });
}

CStoreDlg::~CStoreDlg() = default;

bool CStoreDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    {
        const QSignalBlocker block(m_view);
        m_view->clear();
        m_view->addItems(nomi::goods::StoreViewNames(
            LoadTextOr(586, QStringLiteral("商品种类分类;商品价格分类;商品种类和价格分类;"))));
    }
    LoadStoreQuantities();

    m_grid = new CGroupedGridCtrl(this);
    placeControl(m_grid, 7, 28, 433, 240);
    m_grid->setFrameShape(QFrame::StyledPanel);
    m_grid->setFocusPolicy(Qt::TabFocus);
    m_grid->show();
    if (m_view->count() > 0) {
        const QSignalBlocker block(m_view);
        m_view->setCurrentIndex(0);
    }
    OnViewChanged(0);
    return true;
}

bool CStoreDlg::OnCommand(int id)
{
    if (id == IDC_PRINT) {
        OnPrint();
        return true;
    }
    return CCashierDialog::OnCommand(id);
}

void CStoreDlg::OnOK()
{
    EndDialog(IDOK);
}

void CStoreDlg::LoadStoreQuantities()
{
    CWaitCursor wait;
    CStoreQuantityMethod cmd;
    cashier().StoreQuantity(cmd);
    if (cmd.GetStatus() != 0) {
        ShowBalloonTip(cmd.GetStatusText(), true);
        return;
    }
    CNomiDAL& dal = cashier().Context().Dal();
    for (int i = 0; i < cmd.GetRecordCount(); ++i)
        dal.UpdateStoreQuantity(cmd.GetCommodityCode(i).trimmed(), cmd.GetQuantity(i));
}

void CStoreDlg::OnViewChanged(int index)
{
    if (index < 0 || index > 2 || !m_grid)
        return;
    // An empty view list shows nothing.
    if (m_view->count() == 0) {
        m_grid->RemoveAll();
        return;
    }
    const auto view = StoreView(index);
    const bool onDuty = cashier().IsOnDuty();
    const nomi::goods::StoreViewColumns columns =
        nomi::goods::StoreViewColumnsFor(view, onDuty, LoadTextOr(366, QString()), LoadTextOr(367, QString()));
    m_grid->RemoveAll();
    m_grid->SetHeadings(columns.headers);
    if (!onDuty)
        m_grid->setFont(font());

    CNomiDAL& dal = cashier().Context().Dal();
    QList<CCommodityInfo> goods;
    const CCommodityFilter filter;
    // A read that failed is said, never shown as a store without goods.
    nomi::core::ReadFailure failure = nomi::core::CheckedRead(dal, [&] {
        switch (view) {
        case StoreView::ByGroup: return dal.GetStoreCommodity(goods, filter);
        case StoreView::ByPrice: return dal.GetPriceCommodity(goods, filter);
        case StoreView::ByGroupAndPrice: return dal.GetSortPriceCommodity(goods, filter);
        }
        return false;
    });
    QList<CCommoditySoldInfo> sold;
    if (!failure.Failed() && !goods.isEmpty())
        failure = nomi::core::CheckedRead(dal, [&] { return dal.GetCommoditySoldInfo(sold); });
    if (failure.Failed()) {
        SetTipAnchor(IDC_VIEW);
        ShowBalloonTip(nomi::core::ReadFailureText(failure), true);
    } else if (!goods.isEmpty()) {
        for (const nomi::goods::StoreViewGroup& group : nomi::goods::BuildStoreView(view, goods, sold, onDuty)) {
            const int row = m_grid->AddGroupRow(group.cells);
            for (const QStringList& item : group.items)
                m_grid->AddItemRow(row, item);
        }
    }
    FitColumns(columns.widths);
}

void CStoreDlg::FitColumns(const QList<int>& templateWidths)
{
    QHeaderView* header = m_grid->header();
    QAbstractItemDelegate* delegate = m_grid->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(m_grid);
    option.font = m_grid->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = m_grid;
    const int columns = m_grid->columnCount();
    QList<int> content(columns, 0);
    for (int c = 0; c < columns; ++c) {
        const QString heading = m_grid->headerItem() ? m_grid->headerItem()->text(c) : QString();
        content[c] = std::max(header->sectionSizeHint(c),
                              header->fontMetrics().horizontalAdvance(heading) + kHeaderRoom);
    }
    // The first column's cells stand after the tree's indentation: one step
    // for a group row's branch sign, two for the items under it.
    const int step = m_grid->indentation();
    const int rootStep = m_grid->rootIsDecorated() ? step : 0;
    const QAbstractItemModel* model = m_grid->model();
    const auto measure = [&](const QModelIndex& row, int depth) {
        for (int c = 0; c < columns; ++c) {
            int width = delegate->sizeHint(option, row.siblingAtColumn(c)).width();
            if (c == 0)
                width += rootStep + depth * step;
            content[c] = std::max(content[c], width + kCellRoom);
        }
    };
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        measure(group, 0);
        for (int i = 0; i < model->rowCount(group); ++i)
            measure(model->index(i, 0, group), 1);
    }
    // Room is kept for the vertical scroll bar, which comes as soon as the
    // open groups fill the list.
    const int available = m_grid->contentsRect().width() -
                          m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    const QList<int> widths = nomi::goods::FitStoreColumns(content, templateWidths, available);
    for (int c = 0; c < widths.size(); ++c)
        header->resizeSection(c, widths.at(c));
}

bool CStoreDlg::OnPrint()
{
    if (!m_grid)
        return false;
    m_grid->ExpandAll();
    QString pdf = m_pdfPath;
    if (pdf.isEmpty()) {
        const QString folder = qEnvironmentVariable("NOMI_RECEIPT_PDF_DIR");
        if (!folder.isEmpty())
            pdf = QDir(folder).filePath(QStringLiteral("store-%1.pdf")
                                            .arg(QDateTime::currentDateTime().toString(
                                                QStringLiteral("yyyyMMdd-HHmmsszzz"))));
    }
    if (!pdf.isEmpty()) {
        QPdfWriter writer(pdf);
        writer.setTitle(QStringLiteral("Nomi"));
        return m_grid->Print(&writer);
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Nomi"));
    return m_grid->Print(&printer);
}
