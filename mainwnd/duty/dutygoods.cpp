// The duty dialog: the goods of the cash register's store in the grouped
// grid, and the stock-taking window it opens.

#include "mainwnd/duty/dlgnomiduty.h"

#include "core/db/goodsrecords.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "mainwnd/duty/dutycommon.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/queryviews/columnfit.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"
#include "ui/dialogs/balloontip.h"

#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <numeric>

using namespace nomi::ui;
using namespace nomi::mainwnd::duty;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

constexpr int kTextGoodsUnread = 9722;   // "商品统计无法显示：%s"
constexpr int kTextShiftSalesUnknown = 9723; // "本班的上班时间不明，本班售出的商品无法统计。"

// Keeps the balloon of the goods at the grid while the window is placed on
// the screen: the grid is filled while the window is being built, before
// it shows and takes its place, and the balloon is a window of its own. It
// follows the window's showing and moves as long as it shows the text it
// was made for (one follower per window).
class GoodsTipFollower : public QObject {
public:
    GoodsTipFollower(CDlgNomiDuty* dialog, QString shown, std::function<void()> place)
        : QObject(dialog), m_dialog(dialog), m_shown(std::move(shown)), m_place(std::move(place))
    {
        setObjectName(QStringLiteral("goodsTipFollower"));
        for (QObject* other : dialog->findChildren<QObject*>(objectName(), Qt::FindDirectChildrenOnly)) {
            if (other != this)
                other->deleteLater();
        }
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && (event->type() == QEvent::Show || event->type() == QEvent::Move)) {
            const CPPToolTip* tip = m_dialog->GetToolTip();
            if (tip != nullptr && tip->IsVisible() && tip->Text() == m_shown)
                QTimer::singleShot(0, this, m_place);
        }
        return false;
    }

private:
    CDlgNomiDuty* m_dialog;
    QString m_shown;
    std::function<void()> m_place;
};

} // namespace

void CDlgNomiDuty::OnStore()
{
    nomi::mainwnd::goodsWindows()->RunStoreDlg(this);
}

void CDlgNomiDuty::CreateGoodsGrid()
{
    QWidget* place = GetDlgItem(IDC_GRID_PLACE);
    m_grid = new CGroupedGridCtrl(this);
    m_grid->setGeometry(place->geometry());
    nomi::ui::withId(m_grid->header(), IDC_GRID_HEADER);
    const QStringList parts = LoadTextOr(253, QStringLiteral("商品类别|商品名称|商品编码|价格|库存|现金购物|金额|账户购物|"
                                                             "赠送|兑换积分|入库数量|入库金额"))
                                  .split(QLatin1Char('|'));
    if (cashier().IsOnDuty()) {
        const int count = std::max(0, int(parts.size()) - 2);
        m_grid->SetHeadings(parts.mid(0, count));
        m_goodsWidths = QList<int>{60, 180, 90, 40, 40, 60, 40, 60, 40, 60}.mid(0, count);
    } else {
        // The grid keeps the dialog's font on duty or not: going on duty
        // changes its columns, never the size of its text.
        m_grid->SetHeadings(parts.mid(0, 5));
        m_goodsWidths = QList<int>{70, 250, 140, 90, 90}.mid(0, std::min<int>(5, int(parts.size())));
    }
    FitGoodsColumns();
    m_grid->show();
}

void CDlgNomiDuty::FitGoodsColumns()
{
    const int columns = m_grid->columnCount();
    const QFontMetrics headerMetrics = m_grid->header()->fontMetrics();
    const QFontMetrics cellMetrics = m_grid->fontMetrics();
    QList<int> content;
    for (int c = 0; c < columns; ++c)
        content << headerMetrics.horizontalAdvance(m_grid->headerItem()->text(c)) + 16;
    // The first column's cells stand right of the branch sign.
    auto measure = [&](const QTreeWidgetItem* item, int indent) {
        for (int c = 0; c < columns; ++c) {
            const QString text = item->text(c);
            if (!text.isEmpty())
                content[c] = std::max(content[c], cellMetrics.horizontalAdvance(text) + 12 + (c == 0 ? indent : 0));
        }
    };
    for (int g = 0; g < m_grid->topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = m_grid->topLevelItem(g);
        measure(group, m_grid->indentation());
        for (int i = 0; i < group->childCount(); ++i)
            measure(group->child(i), 2 * m_grid->indentation());
    }
    // The grid's inside less a vertical scroll bar (the goods may need one
    // once their groups are opened); read from the grid itself, as the
    // viewport has no size before the dialog is shown.
    int available = m_grid->width() - 2 * m_grid->frameWidth() -
                    m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    // Contents wider than the grid (long names and codes, the English
    // headers): the grid and the window grow to the right for them, within
    // the screen.
    const int needed = std::accumulate(content.begin(), content.end(), 0);
    int grow = needed - available;
    if (const QScreen* screen = this->screen(); screen && grow > 0)
        grow = std::min(grow, screen->availableGeometry().width() - width());
    if (grow > 0) {
        m_grid->resize(m_grid->width() + grow, m_grid->height());
        setFixedSize(width() + grow, height());
        available += grow;
    }
    const QList<int> widths = nomi::mainwnd::ColumnFitter::Share(content, m_goodsWidths, available);
    for (int c = 0; c < columns; ++c)
        m_grid->setColumnWidth(c, widths.value(c));
    layoutSideBlock();
}

void CDlgNomiDuty::FillGoodsGrid()
{
    // Why the grid stays empty, in a balloon in the grid under its header
    // (over none of the figures above it).
    const auto sayAtGoods = [this](const QString& text) {
        showTip(IDC_GRID_HEADER, text, true);
        const auto place = [this, text] { showTip(IDC_GRID_HEADER, text, true); };
        new GoodsTipFollower(this, GetToolTip() != nullptr ? GetToolTip()->Text() : QString(), place);
    };
    m_grid->RemoveAll();
    CNomiDAL& dal = cashier().Context().Dal();
    QList<CCommodityInfo> goods;
    const bool onDuty = cashier().IsOnDuty();
    QList<CCommoditySoldInfo> sold;
    // A read that failed leaves the grid empty and says so: never a store
    // without goods, nor goods that sold nothing in this shift.
    nomi::core::ReadFailure failure =
        nomi::core::CheckedRead(dal, [&] { return dal.GetStoreCommodity(goods, CCommodityFilter{}); });
    if (!failure.Failed() && goods.isEmpty())
        return;
    // Without the duty's start the shift's sales cannot be told from the
    // cashier's earlier ones: they are said to be unknown, never summed over
    // everything the cashier ever sold.
    if (!failure.Failed() && onDuty && cashier().GetOnDutyTimeText().trimmed().isEmpty()) {
        dutyLog(QStringLiteral("CDlgNomiDuty: the duty has no start time; the goods sold in it are not read"));
        sayAtGoods(LoadTextOr(kTextShiftSalesUnknown, QStringLiteral("本班的上班时间不明，本班售出的商品无法统计。")));
        return;
    }
    if (!failure.Failed() && onDuty)
        failure = nomi::core::CheckedRead(dal, [&] { return dal.GetCommoditySoldInfo(sold); });
    if (failure.Failed()) {
        dutyLog(QStringLiteral("CDlgNomiDuty: the goods of the store could not be read"));
        sayAtGoods(nomi::util::formatText(LoadFormat(kTextGoodsUnread, QStringLiteral("商品统计无法显示：%s")),
                                          nomi::core::ReadFailureText(failure)));
        return;
    }

    int group = -1;
    QString groupId;
    qint64 stock = 0;
    auto closeGroup = [&] {
        if (group >= 0 && stock > 0)
            m_grid->SetGroupCell(group, 4, QString::number(stock));
    };
    for (const CCommodityInfo& item : goods) {
        if (group < 0 || item.groupId != groupId) {
            closeGroup();
            group = m_grid->AddGroupRow({item.groupName});
            groupId = item.groupId;
            stock = 0;
        }
        QStringList cells{QString(), item.commodityName, item.barCode, nomi::core::MoneyText(item.price),
                          QString::number(item.remainQuantity)};
        if (onDuty) {
            while (cells.size() < 10)
                cells << QString();
            const SoldFigures net = SumSoldFigures(sold, item);
            if (net.ShowsCash()) {
                cells[5] = QString::number(net.cashQuantity);
                cells[6] = nomi::core::MoneyText(net.cashAmount);
            }
            if (net.ShowsAccount())
                cells[7] = QString::number(net.accountQuantity);
            if (net.ShowsPresents())
                cells[8] = QString::number(net.presentQuantity);
            if (net.ShowsPoints())
                cells[9] = QString::number(net.presentPoints);
        }
        m_grid->AddItemRow(group, cells);
        stock += item.remainQuantity;
    }
    if (group >= 0) {
        closeGroup();
        enableControl(IDC_PRINT_GOODS, true);
    }
    FitGoodsColumns();
}
