#include "goods/jxcquerydlg.h"

#include "goods/goodscontrols.h"
#include "goods/goodspage.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/text/stringcontainer.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/groupedgrid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace nomi::ui;
using nomi::goods::controls::label;
using nomi::goods::page::cashier;

namespace {

QDateTimeEdit* timeEdit(QWidget* parent, int id)
{
    auto* edit = withId(new QDateTimeEdit(parent), id);
    // Always the stored form of voucherTime, whatever the locale: the two
    // texts are compared with it.
    edit->setDisplayFormat(QString::fromLatin1(nomi::goods::kGoodsTimeFormat));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

CJXCQueryDlg::CJXCQueryDlg(QWidget* parent) : CCashierDialog(IDD, parent)
{
    label(this, IDC_LABEL_START, QStringLiteral("开始时间："), 7, 9, 52);
    m_start = timeEdit(this, IDC_START);
    placeControl(m_start, 62, 7, 110, 14);
    label(this, IDC_LABEL_END, QStringLiteral("结束时间："), 182, 9, 52);
    m_end = timeEdit(this, IDC_END);
    placeControl(m_end, 237, 7, 110, 14);
    label(this, IDC_LABEL_CASHIER, QStringLiteral("收银员："), 357, 9, 52);
    m_cashier = withId(new QComboBox(this), IDC_CASHIER);
    m_cashier->setEditable(true);
    placeControl(m_cashier, 412, 7, 81, 80);

    label(this, IDC_LABEL_RETAILTYPE, QStringLiteral("销售类别："), 7, 29, 52);
    m_retailType = withId(new QComboBox(this), IDC_RETAILTYPE);
    placeControl(m_retailType, 62, 27, 110, 80);
    label(this, IDC_LABEL_PAYTYPE, QStringLiteral("购买方式："), 182, 29, 52);
    m_payType = withId(new QComboBox(this), IDC_PAYTYPE);
    placeControl(m_payType, 237, 27, 110, 80);
    label(this, IDC_LABEL_CODE, QStringLiteral("商品编码："), 357, 29, 52);
    m_code = withId(new QLineEdit(this), IDC_CODE);
    placeControl(m_code, 412, 27, 81, 14);

    auto* frame = withId(new QGroupBox(this), IDC_GRID_FRAME);
    placeControl(frame, 7, 47, 486, 200);
    m_summary = withId(new QLabel(this), IDC_SUMMARY);
    m_summary->setWordWrap(true);
    placeControl(m_summary, 7, 252, 396, 22);
    QPalette blue = m_summary->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_summary->setPalette(blue);
    auto* query = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDOK);
    placeControl(query, 413, 254, 80, 20);
    query->setDefault(true);
    setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());

    m_grid = new CGroupedGridCtrl(this);
    m_grid->setGeometry(frame->geometry());
    frame->hide();
    m_endTimer.setInterval(60000);
    connect(&m_endTimer, &QTimer::timeout, this, [this] { OnEndTimer(); });
}

CJXCQueryDlg::~CJXCQueryDlg() = default;

QDateTime CJXCQueryDlg::now() const
{
    return (m_clock ? *m_clock : cashier().Context().Clock()).now();
}

bool CJXCQueryDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    initPeriod();

    m_grid->SetHeadings(
        LoadTextOr(258, QStringLiteral("销售单号|商品名称|商品编码|数量|价格|总金额|购买方式|兑换积分")).split(QLatin1Char('|')));
    int column = 0;
    for (int width : {150, 205, 120, 45, 55, 60, 70, 70})
        m_grid->SetColumnWidth(column++, width);
    m_grid->setFont(font());

    m_payTypes = nomi::goods::SplitLabels(LoadTextOr(527, QString()), 3, QStringLiteral("全部|现金购物|账户购物"));
    m_retailTypes = nomi::goods::SplitLabels(LoadTextOr(528, QString()), 4, QStringLiteral("全部|销售|退货|赠送"));
    m_payType->addItems(m_payTypes);
    m_payType->setCurrentIndex(0);
    m_retailType->addItems(m_retailTypes);
    m_retailType->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_payType, m_retailType, m_cashier, m_summary})
        w->setFont(GetFont(1));
    fillCashierList();
    m_endTimer.start();
    return true;
}

void CJXCQueryDlg::initPeriod()
{
    // The duty's start; without one (or one that does not read) today 00:00.
    const QDateTime current = now();
    QDateTime start = QDateTime::fromString(cashier().GetOnDutyTimeText(),
                                            QString::fromLatin1(nomi::goods::kGoodsTimeFormat));
    if (!start.isValid())
        start = QDateTime(current.date(), QTime(0, 0));
    m_start->setDateTime(start);
    m_end->setDateTime(current.addSecs(120));
}

void CJXCQueryDlg::OnEndTimer()
{
    m_end->setDateTime(now().addSecs(120));
}

void CJXCQueryDlg::fillCashierList()
{
    QStringList ids;
    cashier().Context().Dal().GetOperatorRecord(ids);
    m_cashier->clear();
    m_cashier->addItems(ids);
    m_cashier->setEditText(cashier().GetName());
}

CRetailQueryFilter CJXCQueryDlg::Filter() const
{
    const QString format = QString::fromLatin1(nomi::goods::kGoodsTimeFormat);
    CRetailQueryFilter filter;
    filter.startTime = m_start->dateTime().toString(format);
    filter.endTime = m_end->dateTime().toString(format);
    filter.userId = m_cashier->currentText().trimmed();
    filter.commodityCode = m_code->text();
    filter.retailType = std::max(0, m_retailType->currentIndex());
    filter.payType = std::max(0, m_payType->currentIndex());
    filter.storeId = cashier().Context().Settings().GetStoreID();
    return filter;
}

QString CJXCQueryDlg::Summary() const
{
    return m_summary->text();
}

void CJXCQueryDlg::OnQuery()
{
    CWaitCursor wait;
    m_grid->RemoveAll();
    m_rows.clear();
    const bool read = cashier().Context().Dal().GetRetailInfo(m_rows, Filter());
    nomi::goods::RetailQueryView view;
    if (read) {
        view = nomi::goods::BuildRetailQueryView(m_rows, m_payTypes, m_retailTypes,
                                                 LoadTextOr(271, QStringLiteral("积分兑换")));
        for (const nomi::goods::RetailQueryGroup& group : view.groups) {
            const int g = m_grid->AddGroupRow(group.cells);
            for (const QStringList& item : group.items)
                m_grid->AddItemRow(g, item);
        }
        m_grid->ExpandAll();
    }
    m_summary->setText(nomi::goods::RetailQuerySummary(
        view, LoadFormat(229, QStringLiteral("共查询到%d条记录，销售总额：%.2f，退货总额：%.2f，净销售额：%.2f，兑换积分：%d"))));
    m_code->selectAll();
}

bool CJXCQueryDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    if (nomi::goods::controls::isEscape(event))
        nomi::goods::controls::closeHoldingWindow(this);
    return CCashierDialog::PreTranslateMessage(target, event);
}
