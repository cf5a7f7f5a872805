/*
 * Turns the controls into a filter, has a worker read the matching vouchers, and shows them as
 * group rows with a summary line. OnQuery starts the read and showRows receives its result,
 * whether rows or a failure; a second press while the read runs stops it instead. The summary
 * label carries progress, totals and errors alike, and setSummary fits each to the space. Labels,
 * headings and fonts must be set before sizeColumns measures them. A minute timer keeps the end of
 * the period just ahead of the clock.
 */
#include "goods/jxcquerydlg.h"

#include "goods/goodscontrols.h"
#include "goods/goodspage.h"

#include "center/cashier/currentcashier.h"
#include "core/config/cashierconfig.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/text/stringcontainer.h"
#include "platform/toolkit/clock.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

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

// The text on the lines of the width: when it is wider, it goes on a new line
// after the last comma that still fits, so that no figure stands apart from
// its caption.
QString brokenAfterClause(const QString& text, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    qsizetype cut = -1;
    // Looks for the last full-width or ASCII comma whose prefix still fits, and stops at the first
    // that does not, since later prefixes are longer. With glyphs 10 wide and a width of 90,
    // "aaa,bbb,ccc" measures 110 and its comma prefixes 40 and 80, so the cut falls on the second
    // comma and "ccc" goes below.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QChar(0xFF0C) && text[i] != QLatin1Char(','))
            continue;
        if (metrics.horizontalAdvance(text.left(i + 1)) > width)
            break;
        cut = i;
    }
    // No comma fits, so the text stays whole and the label's own word wrap breaks it.
    if (cut < 0)
        return text;
    // Only one break is put in; a remainder that is still too wide is left to the label's word
    // wrap. Trimming drops the space that follows an ASCII comma.
    return text.left(cut + 1) + QLatin1Char('\n') + text.mid(cut + 1).trimmed();
}

// The text, wrapped at words, within the rectangle: cut with "…" at its end
// when it needs more lines than the rectangle holds.
QString fittedToLines(const QString& text, const QFontMetrics& metrics, const QRect& room)
{
    // The measuring rectangle is practically bottomless, so the height found is what the wrapped
    // text really needs, to be compared with the room.
    const auto fits = [&](const QString& t) {
        return metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, t).height() <= room.height();
    };
    if (fits(text))
        return text;
    QString cut = text;
    // The ellipsis is measured together with the text, as it can itself push a word onto another
    // line. Stopping at one character ends the loop even when the room holds no line at all.
    while (cut.size() > 1 && !fits(cut + QChar(0x2026)))
        cut.chop(1);
    return cut + QChar(0x2026);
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

    // The group box only marks the grid's place in dialog units: the grid takes over its pixel
    // geometry and the box is hidden.
    auto* frame = withId(new QGroupBox(this), IDC_GRID_FRAME);
    placeControl(frame, 7, 47, 486, 200);
    m_summary = withId(new QLabel(this), IDC_SUMMARY);
    m_summary->setWordWrap(true);
    placeControl(m_summary, 7, 252, 396, 22);
    QPalette blue = m_summary->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    m_summary->setPalette(blue);
    m_query = withId(new QPushButton(QStringLiteral("查询(&Q)"), this), IDOK);
    placeControl(m_query, 413, 254, 80, 20);
    m_query->setDefault(true);
    setFixedSize(dialogUnitsToPixels(0, 0, 500, 280).size());

    m_grid = new CGroupedGridCtrl(this);
    m_grid->setGeometry(frame->geometry());
    frame->hide();
    // The interval is set here, but ticking starts in OnInitDialog, once the period has its first
    // values.
    m_endTimer.setInterval(60000);
    connect(&m_endTimer, &QTimer::timeout, this, [this] { OnEndTimer(); });
}

CJXCQueryDlg::~CJXCQueryDlg() = default;

QDateTime CJXCQueryDlg::now() const
{
    // A clock set from outside is only borrowed and must outlive its use by the page.
    return (m_clock ? *m_clock : cashier().Context().Clock()).now();
}

bool CJXCQueryDlg::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    SetEditFont();
    initPeriod();

    const QStringList headings =
        LoadTextOr(258, QStringLiteral("销售单号|商品名称|商品编码|数量|价格|总金额|购买方式|兑换积分")).split(QLatin1Char('|'));
    m_grid->SetHeadings(headings);
    // sizeColumns measures with the grid's font, so the font has to be set before it runs.
    m_grid->setFont(font());

    // Both label lists and m_headings are filled before sizeColumns, which takes its column widths
    // from them.
    m_payTypes = nomi::goods::SplitLabels(LoadTextOr(527, QString()), 3, QStringLiteral("全部|现金购物|账户购物"));
    m_retailTypes = nomi::goods::SplitLabels(LoadTextOr(528, QString()), 4, QStringLiteral("全部|销售|退货|赠送"));
    m_headings = headings;
    sizeColumns();
    m_payType->addItems(m_payTypes);
    m_payType->setCurrentIndex(0);
    m_retailType->addItems(m_retailTypes);
    m_retailType->setCurrentIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{m_payType, m_retailType, m_cashier, m_summary})
        w->setFont(GetFont(1));
    // Comes after the fonts are set: a failed read writes to the summary, and that text is cut by
    // the label's current font metrics.
    fillCashierList();
    nomi::goods::controls::keepCaptionsClear(this);
    m_endTimer.start();
    return true;
}

void CJXCQueryDlg::sizeColumns()
{
    // The columns share the grid's width, a vertical scroll bar's room kept:
    // the way of paying takes its longest name and the points their heading,
    // the vouchers the widest shown, the goods' names what the others leave.
    const QFontMetrics metrics(m_grid->font());
    // The widest of the texts in pixels, plus 12 pixels of padding.
    const auto fit = [&](const QStringList& texts) {
        int widest = 0;
        for (const QString& text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(text));
        return widest + 12;
    };
    const QStringList& headings = m_headings;
    // The first pay type is the filter's "all" and no way of paying, so it is left out. Point
    // exchange is not among the filter's choices but can appear in a row, so it is added.
    QStringList payments = m_payTypes.mid(1);
    payments << LoadTextOr(271, QStringLiteral("积分兑换")) << headings.value(6);
    // The larger of a sample voucher number with its type and the width the grid wants for its
    // present rows, so this column depends on the content. The cast reaches the base class's
    // public sizeHintForColumn; the call is still dispatched to the grid.
    const int vouchers = std::max(fit({headings.value(0), QStringLiteral("V0000000(") + m_retailTypes.value(1) + QLatin1Char(')')}),
                                  static_cast<const QAbstractItemView*>(m_grid)->sizeHintForColumn(0));
    // The name column stands at 0 here so that the sum below counts only the other columns.
    int widths[] = {vouchers,
                    0,
                    fit({headings.value(2), QStringLiteral("6900000000000")}),
                    fit({headings.value(3), QStringLiteral("999")}),
                    fit({headings.value(4), QStringLiteral("999.99")}),
                    fit({headings.value(5), QStringLiteral("-999.99")}),
                    fit(payments),
                    fit({headings.value(7), QStringLiteral("99999")})};
    const int room = m_grid->width() - 2 * m_grid->frameWidth() -
                     m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    int others = 0;
    for (int width : widths)
        others += width;
    // With room for 900 pixels and 640 taken by the others, names get 260. With 800 taken, the 100
    // left may be less than a full date and time needs; the column then keeps that minimum and the
    // columns together exceed the room.
    widths[1] = std::max(fit({QStringLiteral("2000-01-01 00:00:00")}), room - others);
    int column = 0;
    for (int width : widths)
        m_grid->SetColumnWidth(column++, width);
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
    // Two minutes ahead with a tick each minute keeps the end between one and two minutes past the
    // clock, so a voucher booked a moment ago still falls within the period.
    m_end->setDateTime(current.addSecs(120));
}

void CJXCQueryDlg::OnEndTimer()
{
    // Replaces whatever the end field holds, including an end typed by hand.
    m_end->setDateTime(now().addSecs(120));
}

void CJXCQueryDlg::fillCashierList()
{
    QStringList ids;
    CNomiDAL& dal = cashier().Context().Dal();
    const nomi::core::ReadFailure failure = nomi::core::CheckedRead(dal, [&] { return dal.GetOperatorRecord(ids); });
    m_cashier->clear();
    m_cashier->addItems(ids);
    // Filling an empty combo box selects its first entry, so the name of the cashier on duty is
    // put in after the list.
    m_cashier->setEditText(cashier().GetName());
    // The cashier can still type one; the list is not "no cashiers".
    if (failure.Failed())
        setSummary(nomi::core::ReadFailureText(failure), true);
}

CRetailQueryFilter CJXCQueryDlg::Filter() const
{
    const QString format = QString::fromLatin1(nomi::goods::kGoodsTimeFormat);
    CRetailQueryFilter filter;
    filter.startTime = m_start->dateTime().toString(format);
    filter.endTime = m_end->dateTime().toString(format);
    filter.userId = m_cashier->currentText().trimmed();
    filter.commodityCode = m_code->text();
    // A combo box without entries has index -1; the floor of 0 turns that into "all". The same
    // holds for the pay type.
    filter.retailType = std::max(0, m_retailType->currentIndex());
    filter.payType = std::max(0, m_payType->currentIndex());
    filter.storeId = cashier().Context().Settings().GetStoreID();
    return filter;
}

// The full text, not the label's, which may be broken or cut to fit.
QString CJXCQueryDlg::Summary() const
{
    return m_summaryText;
}

void CJXCQueryDlg::OnQuery()
{
    if (m_read.IsRunning()) {
        StopQuery();
        return;
    }
    // The old rows go before the read starts, so they never stand beside a new filter while it
    // runs, or after it is stopped.
    m_grid->RemoveAll();
    m_rows.clear();
    // A period's vouchers may take longer than the desk waits on its pool:
    // a worker reads them on a connection of its own while the desk goes on.
    const CRetailQueryFilter filter = Filter();
    // The filter and connection string are taken here on the GUI thread and copied into the
    // worker, which must not touch the controls.
    const QString connection = cashier().Context().Dal().GetConnectionString();
    // Kept before the button turns into Stop, so that onFinished can put the same caption back.
    m_queryText = m_query->text();
    m_read.onFinished = [this] {
        m_query->setText(m_queryText);
        unsetCursor();
    };
    const bool started = m_read.Start([filter, connection, this](const std::atomic<bool>&) {
        const std::shared_ptr<CNomiDAL> dal = nomi::core::NewReadDal(connection);
        QList<CRetailInfo> rows;
        // GetRetailInfo also returns false when it simply finds nothing. An error left from an
        // earlier read would then be taken for this one's and turn an empty result into a failure.
        CNomiDAL::ClearLastError();
        // No rows: the read found none or did not run; its failure tells.
        const nomi::core::ReadFailure failure =
            dal->GetRetailInfo(rows, filter) ? nomi::core::ReadFailure() : nomi::core::ReadFailureOf(*dal);
        return nomi::core::BackgroundRead::Deliver([this, rows, failure] { showRows(rows, failure); });
    });
    // A read that cannot start is reported like a passing database failure. The button and cursor
    // have not been changed yet, so nothing needs restoring.
    if (!started) {
        showRows({}, nomi::core::ReadFailure{CNomiDAL::TransientFailure, QString()});
        return;
    }
    m_query->setText(LoadTextOr(9831, QStringLiteral("停止(&S)")));
    setSummary(LoadTextOr(9830, QStringLiteral("查询中…")), false);
    setCursor(Qt::BusyCursor);
}

void CJXCQueryDlg::StopQuery()
{
    if (!m_read.IsRunning())
        return;
    // The grid was emptied when the read began, so it stays empty under the "stopped" text.
    m_read.Stop();
    setSummary(LoadTextOr(9836, QStringLiteral("查询已停止。")), false);
}

void CJXCQueryDlg::showRows(const QList<CRetailInfo>& rows, const nomi::core::ReadFailure& failure)
{
    m_grid->RemoveAll();
    m_rows = rows;
    // Measured with the grid empty, so the voucher column falls back to its sample width. This
    // also covers the failure path, which returns before the second measuring.
    sizeColumns();
    if (failure.Failed()) {
        setSummary(nomi::core::ReadFailureText(failure), true);
        return;
    }
    const nomi::goods::RetailQueryView view = nomi::goods::BuildRetailQueryView(
        m_rows, m_payTypes, m_retailTypes, LoadTextOr(271, QStringLiteral("积分兑换")));
    // Each group row's index ties its item rows to it, so the group has to be added first.
    for (const nomi::goods::RetailQueryGroup& group : view.groups) {
        const int g = m_grid->AddGroupRow(group.cells);
        for (const QStringList& item : group.items)
            m_grid->AddItemRow(g, item);
    }
    m_grid->ExpandAll();
    // Measured again now that the rows are there and expanded, since the voucher column follows
    // its content.
    sizeColumns();
    // One record has a text of its own: "1 record found" in English.
    setSummary(nomi::goods::RetailQuerySummary(
                   view, LoadFormat(view.rows == 1 ? 9805 : 229,
                                    QStringLiteral("共查询到%d条记录，销售总额：%.2f，退货总额：%.2f，净销售额：%.2f，兑换积分：%d"))),
               false);
    // The next code typed or scanned replaces the old one without deleting it first.
    m_code->selectAll();
}

void CJXCQueryDlg::setSummary(const QString& text, bool failed)
{
    m_summaryText = text;
    QPalette palette = m_summary->palette();
    palette.setColor(QPalette::WindowText, failed ? QColor(192, 0, 0) : QColor(0, 0, 255));
    m_summary->setPalette(palette);
    // The figures stay with their captions; a failure's words wrap freely,
    // cut at the end where the server's words are longer than the lines
    // (the whole text in the tip).
    m_summary->setText(failed ? fittedToLines(m_summaryText, m_summary->fontMetrics(), m_summary->contentsRect())
                              : brokenAfterClause(m_summaryText, m_summary->fontMetrics(),
                                                  m_summary->contentsRect().width()));
    // Cleared on success, otherwise an earlier failure would remain in the tip.
    m_summary->setToolTip(failed ? m_summaryText : QString());
}

bool CJXCQueryDlg::PreTranslateMessage(QObject* target, QEvent* event)
{
    // OnCancel does nothing on this page, so Esc is caught here and closes the window that holds
    // it.
    if (nomi::goods::controls::isEscape(event))
        nomi::goods::controls::closeHoldingWindow(this);
    return CCashierDialog::PreTranslateMessage(target, event);
}
