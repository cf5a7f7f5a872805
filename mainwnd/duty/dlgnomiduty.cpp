// The duty dialog: the window, its controls and their places; the check of
// the remark's characters, which names the remark by its caption.

#include "mainwnd/duty/dlgnomiduty.h"

#include "center/duty/shiftchoice.h"
#include "core/db/nomidal.h"
#include "core/db/readcheck.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/gbkfit.h"
#include "core/text/stringcontainer.h"
#include "core/util/money.h"
#include "mainwnd/duty/dutycommon.h"
#include "mainwnd/duty/shiftnames.h"
#include "members/dialogs/dialogfields.h"
#include "ui/base/controlid.h"
#include "ui/controls/groupedgrid.h"
#include "ui/controls/textlimit.h"
#include "ui/dialogs/balloontip.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <span>

using namespace nomi::ui;
using namespace nomi::mainwnd::duty;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

constexpr int kAmountLength = 7;

constexpr int kTextReserveUnchecked = 9724; // "备用金无法核查，请稍后再试。"
constexpr int kTextLocalDeposits = 9744;    // "本地押金："
constexpr int kTextLocalCardFees = 9745;    // "本地工本费："
constexpr int kTextLocalTerms = 9746;       // " + 本地押金 + 本地工本费" (the formula's first line)

// The first of the rows under the other payout (dialog units), and their
// pitch: the card fees, the deposits, the local deposits and card fees.
constexpr int kIncomeRowsTop = 144;
constexpr int kRowPitch = 14;
// The bottom of the box of the figures as the template has it, and the room
// a row keeps above it (dialog units).
constexpr int kFiguresBoxBottom = 178;
constexpr int kRowHeight = 12;
constexpr int kBoxBottomMargin = 4;

// The rows of the buttons beside the figures (dialog units).
constexpr int kButtonsTop = 92;
constexpr int kButtonPitch = 20;

// Labels without a control of the template's own.
enum {
    IDC_LABEL_SHIFT = 2001,
    IDC_LABEL_STANDBY,
    IDC_LABEL_CREDIT,
    IDC_LABEL_RETURNED,
    IDC_LABEL_CASHPAY,
    IDC_LABEL_PAYCARD,
    IDC_LABEL_STOREIN,
    IDC_LABEL_PAYOUT,
    IDC_LABEL_CREDITCARD,
    IDC_LABEL_ACCOUNTPAY,
    IDC_LABEL_THIRDPART,
    IDC_LABEL_VEKBALANCE,
    IDC_LABEL_INCOME,
    IDC_LABEL_RESERVE,
    IDC_LABEL_REMARK,
};

const QColor kFigureBlue(0, 0, 255);
const QColor kFormulaGrey(120, 120, 120);
const QColor kWarningRed(220, 0, 0);
const QColor kEditRed(255, 0, 0);

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

CDlgNomiDuty::CDlgNomiDuty(QWidget* parent) : CCashierDialog(IDD, parent)
{
    setWindowTitle(QStringLiteral(" 上下班"));

    m_shiftInfo = withId(new QGroupBox(QStringLiteral("本班信息"), this), IDC_SHIFTINFO);
    placeControl(m_shiftInfo, 7, 4, 310, 174);

    // Left column: the shift, the standby cash and the money in and out.
    addLabel(IDC_LABEL_SHIFT, QStringLiteral("班别："), 14, 18, 66);
    m_shift = withId(new QComboBox(this), IDC_SHIFT);
    placeControl(m_shift, 82, 16, 70, 80);
    addLabel(IDC_LABEL_STANDBY, QStringLiteral("本班备用金："), 14, 36, 66);
    m_standby = withId(new QLineEdit(this), IDC_STANDBY);
    placeControl(m_standby, 82, 34, 70, 14);
    addLabel(IDC_LABEL_CREDIT, QStringLiteral("充值金额："), 14, 54, 66);
    addFigure(IDC_CREDIT, 82, 54, 70);
    addLabel(IDC_LABEL_RETURNED, QStringLiteral("退款金额："), 14, 68, 66);
    addFigure(IDC_RETURNED, 82, 68, 70);
    addLabel(IDC_LABEL_CASHPAY, QStringLiteral("现金购物："), 14, 82, 66);
    addFigure(IDC_CASHPAY, 82, 82, 70);
    addLabel(IDC_LABEL_PAYCARD, QStringLiteral("点卡销售："), 14, 96, 66);
    addFigure(IDC_PAYCARD, 82, 96, 70);
    addLabel(IDC_LABEL_STOREIN, QStringLiteral("商品采购支出："), 14, 110, 66);
    addFigure(IDC_STOREIN, 82, 110, 70);
    addLabel(IDC_LABEL_PAYOUT, QStringLiteral("其他支出："), 14, 126, 66);
    m_payout = withId(new QLineEdit(this), IDC_PAYOUT);
    placeControl(m_payout, 82, 124, 70, 14);
    // Placed by placeIncomeRows.
    addLabel(IDC_COSTEXPENSE_LABEL, QStringLiteral("工本费："), 14, kIncomeRowsTop, 66);
    addFigure(IDC_COSTEXPENSE, 82, kIncomeRowsTop, 70);
    addLabel(IDC_DEPOSIT_LABEL, QStringLiteral("押金："), 14, kIncomeRowsTop + kRowPitch, 66);
    addFigure(IDC_DEPOSIT, 82, kIncomeRowsTop + kRowPitch, 70);
    addLabel(IDC_LOCALDEPOSIT_LABEL, QStringLiteral("本地押金："), 14, kIncomeRowsTop + 2 * kRowPitch, 66)->hide();
    addFigure(IDC_LOCALDEPOSIT, 82, kIncomeRowsTop + 2 * kRowPitch, 70)->hide();
    addLabel(IDC_LOCALFEES_LABEL, QStringLiteral("本地工本费："), 14, kIncomeRowsTop + 3 * kRowPitch, 66)->hide();
    addFigure(IDC_LOCALFEES, 82, kIncomeRowsTop + 3 * kRowPitch, 70)->hide();

    // Right column: the other figures and the sums.
    addLabel(IDC_LABEL_CREDITCARD, QStringLiteral("充值卡金额："), 162, 18, 70);
    addFigure(IDC_CREDITCARD, 234, 18, 76);
    addLabel(IDC_LABEL_ACCOUNTPAY, QStringLiteral("账户购物："), 162, 32, 70);
    addFigure(IDC_ACCOUNTPAY, 234, 32, 76);
    addLabel(IDC_LABEL_THIRDPART, QStringLiteral("Zantle消费："), 162, 46, 70);
    addFigure(IDC_THIRDPART, 234, 46, 76);
    // The prepaid balance is kept out of sight, as the template has it.
    addLabel(IDC_LABEL_VEKBALANCE, QStringLiteral("预存款余额："), 162, 60, 70)->hide();
    addFigure(IDC_VEKBALANCE, 234, 60, 76)->hide();
    addLabel(IDC_LABEL_INCOME, QStringLiteral("班次收入："), 162, 74, 70);
    addFigure(IDC_INCOME, 234, 74, 76);
    addLabel(IDC_LABEL_RESERVE, QStringLiteral("上一班预留："), 162, 88, 70);
    addFigure(IDC_RESERVE, 234, 88, 76);
    addLabel(IDC_CASHTOTAL_LABEL, QStringLiteral("现金总额："), 162, 104, 70);
    addFigure(IDC_CASHTOTAL, 234, 102, 76, 16);
    addLabel(IDC_NEXTREMAIN_LABEL, QStringLiteral("留给下一班："), 162, 124, 70);
    m_nextRemain = withId(new QLineEdit(this), IDC_NEXTREMAIN);
    placeControl(m_nextRemain, 234, 122, 76, 14);
    addLabel(IDC_HANDIN_LABEL, QStringLiteral("上缴金额："), 162, 144, 70);
    addFigure(IDC_HANDIN, 234, 142, 76, 16);

    // The tax pair stays empty and hidden.
    addLabel(IDC_TAX_LABEL, QStringLiteral("税额"), 14, 144, 30)->hide();
    addFigure(IDC_TAX, 82, 144, 30)->hide();

    // Beside the figures: the warning, the remark and the buttons.
    m_warning = withId(new QLabel(this), IDC_WARNING);
    m_warning->setWordWrap(true);
    placeControl(m_warning, 324, 6, 146, 22);
    m_warning->hide();
    addLabel(IDC_LABEL_REMARK, QStringLiteral("备注："), 324, 32, 60);
    m_remark = withId(new QLineEdit(this), IDC_REMARK);
    placeControl(m_remark, 324, 44, 146, 14);
    // The remark is stored in shiftcash.Description, varchar(250).
    nomi::ui::limitText(m_remark, 250);
    m_ok = withId(new QPushButton(QStringLiteral("我要下班(&F)"), this), IDOK);
    placeControl(m_ok, 324, 66, 146, 20);
    auto* printShift = withId(new QPushButton(QStringLiteral("打印交班表(&P)"), this), IDC_PRINT_SHIFT);
    placeControl(printShift, 324, 92, 70, 16);
    auto* store = withId(new QPushButton(QStringLiteral("盘点库存(&T)"), this), IDC_STORE);
    placeControl(store, 400, 92, 70, 16);
    auto* printGoods = withId(new QPushButton(QStringLiteral("打印商品(&R)"), this), IDC_PRINT_GOODS);
    placeControl(printGoods, 324, 112, 70, 16);
    auto* statistics = withId(new QPushButton(QStringLiteral("统计数据(&S)"), this), IDC_STATISTICS);
    placeControl(statistics, 400, 112, 70, 16);
    statistics->hide();

    // The formula under the figures, the goods below it.
    m_formula = withId(new QLabel(this), IDC_FORMULA);
    m_formula->setWordWrap(true);
    m_formula->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeControl(m_formula, 7, 182, 463, 30);
    auto* gridPlace = withId(new QLabel(this), IDC_GRID_PLACE);
    placeControl(gridPlace, 7, 216, 463, 126);
    gridPlace->hide();

    for (int id : {IDC_CREDIT, IDC_RETURNED, IDC_CASHPAY, IDC_PAYCARD, IDC_STOREIN, IDC_DEPOSIT, IDC_COSTEXPENSE,
                   IDC_LOCALDEPOSIT, IDC_LOCALFEES, IDC_INCOME, IDC_RESERVE, IDC_CASHTOTAL, IDC_HANDIN, IDC_TAX,
                   IDC_HANDIN_LABEL, IDC_CASHTOTAL_LABEL})
        setTextColor(GetDlgItem(id), kFigureBlue);
    setTextColor(m_formula, kFormulaGrey);
    setTextColor(m_warning, kWarningRed);
    setTextColor(m_payout, kEditRed);
    setTextColor(m_nextRemain, kEditRed);

    connect(m_payout, &QLineEdit::textChanged, this, [this] { OnEntryChange(IDC_PAYOUT); });
    connect(m_nextRemain, &QLineEdit::textChanged, this, [this] { OnEntryChange(IDC_NEXTREMAIN); });

    setFixedSize(dialogUnitsToPixels(0, 0, 477, 348).size());
}

CDlgNomiDuty::~CDlgNomiDuty() = default;

void CDlgNomiDuty::SetComponentRegistry(const nomi::platform::automation::ComponentRegistry& registry)
{
    m_registry = registry;
}

QLabel* CDlgNomiDuty::addLabel(int id, const QString& text, int x, int y, int width)
{
    auto* label = withId(new QLabel(text, this), id);
    placeControl(label, x, y, width, 12);
    return label;
}

QLabel* CDlgNomiDuty::addFigure(int id, int x, int y, int width, int height)
{
    auto* figure = withId(new QLabel(this), id);
    figure->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    placeControl(figure, x, y, width, height);
    return figure;
}

void CDlgNomiDuty::setFigure(int id, qint64 cents)
{
    if (QWidget* control = GetDlgItem(id))
        SetWindowText(control, nomi::core::MoneyText(cents));
}

void CDlgNomiDuty::showDepositRow(bool show)
{
    m_showDeposit = show;
    showFormula();
    placeIncomeRows();
}

void CDlgNomiDuty::showFormula()
{
    // Both formulas name the card fees, a term of the shift income wherever
    // a class costs something to open.
    QString formula =
        m_showDeposit
            ? LoadTextOr(330, QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + 工本费 + 押金\n"
                                             "现金总额 = 班次收入 + 上一班预留   \n"
                                             "上缴金额 = 现金总额 - 留给下一班"))
            : LoadTextOr(329, QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + 工本费\n"
                                             "现金总额 = 班次收入 + 上一班预留   \n"
                                             "上缴金额 = 现金总额 - 留给下一班"));
    // The local registrations' cash ends the shift income's line.
    if (m_showLocal) {
        const qsizetype end = formula.indexOf(u'\n');
        formula.insert(end < 0 ? formula.size() : end, LoadTextOr(kTextLocalTerms, QStringLiteral(" + 本地押金 + 本地工本费")));
    }
    m_formula->setText(formula);
}

void CDlgNomiDuty::placeIncomeRows()
{
    const struct {
        int label;
        int figure;
        bool shown;
    } rows[] = {{IDC_COSTEXPENSE_LABEL, IDC_COSTEXPENSE, m_showFees},
                {IDC_DEPOSIT_LABEL, IDC_DEPOSIT, m_showDeposit},
                {IDC_LOCALDEPOSIT_LABEL, IDC_LOCALDEPOSIT, m_showLocal},
                {IDC_LOCALFEES_LABEL, IDC_LOCALFEES, m_showLocal}};
    int y = kIncomeRowsTop;
    for (const auto& row : rows) {
        showControl(row.label, row.shown);
        showControl(row.figure, row.shown && shiftFiguresShown());
        if (!row.shown)
            continue;
        QWidget* label = GetDlgItem(row.label);
        QWidget* figure = GetDlgItem(row.figure);
        // The label keeps the width it may have been given for its text.
        const QRect place = dialogUnitsToPixels(14, y, 66, kRowHeight);
        label->move(label->x(), place.y());
        figure->move(figure->x(), place.y());
        y += kRowPitch;
    }
    // Rows beyond the box make it taller, and the formula (a line more for
    // the local terms) and the goods move down with it.
    const int rowsExtra = std::max(0, y - kRowPitch + kRowHeight + kBoxBottomMargin - kFiguresBoxBottom);
    const int rowsPixels = dialogUnitsToPixels(0, 0, 0, rowsExtra).height();
    const int formulaPixels = m_showLocal ? dialogUnitsToPixels(0, 0, 0, kRowHeight).height() : 0;
    const int rowsDelta = rowsPixels - m_rowsGrownBy;
    const int formulaDelta = formulaPixels - m_formulaGrownBy;
    if (rowsDelta == 0 && formulaDelta == 0)
        return;
    m_rowsGrownBy = rowsPixels;
    m_formulaGrownBy = formulaPixels;
    m_shiftInfo->resize(m_shiftInfo->width(), m_shiftInfo->height() + rowsDelta);
    m_formula->setGeometry(m_formula->x(), m_formula->y() + rowsDelta, m_formula->width(),
                           m_formula->height() + formulaDelta);
    const int delta = rowsDelta + formulaDelta;
    for (QWidget* below : {GetDlgItem(IDC_GRID_PLACE), static_cast<QWidget*>(m_grid)}) {
        if (below != nullptr)
            below->move(below->x(), below->y() + delta);
    }
    setFixedSize(width(), height() + delta);
}

void CDlgNomiDuty::layoutSideBlock()
{
    const int left = m_remark->x();
    const int right = m_grid != nullptr ? m_grid->geometry().right() : m_remark->geometry().right();
    const int width = right - left + 1;
    for (QWidget* control : {static_cast<QWidget*>(m_warning), GetDlgItem(IDC_LABEL_REMARK),
                             static_cast<QWidget*>(m_remark), static_cast<QWidget*>(m_ok)})
        control->setGeometry(left, control->y(), width, control->height());
    // Room for a button's text beyond what it needs, so that it does not
    // touch the frame.
    constexpr int kButtonPadding = 10;
    const int gap = dialogUnitsToPixels(0, 0, 6, 0).width();
    const std::pair<QWidget*, QWidget*> columns[] = {{GetDlgItem(IDC_PRINT_SHIFT), GetDlgItem(IDC_PRINT_GOODS)},
                                                      {GetDlgItem(IDC_STORE), GetDlgItem(IDC_STATISTICS)}};
    // A hidden button (the shift report's on the going-on-duty form) takes
    // no room.
    const auto neededBy = [](const QWidget* button) { return button->isHidden() ? 0 : textWidthNeeded(button); };
    // Where the two columns do not both fit the block with the full room
    // (long English texts beside a narrow goods list), the room beyond the
    // texts gives way first, so that every button ends inside the block.
    const int bare = std::max(neededBy(columns[0].first), neededBy(columns[0].second))
                     + std::max(neededBy(columns[1].first), neededBy(columns[1].second)) + gap;
    const int padding = std::clamp((width - bare) / 2, 0, kButtonPadding);
    const auto needed = [&](const std::pair<QWidget*, QWidget*>& column) {
        return std::max(neededBy(column.first), neededBy(column.second)) + padding;
    };
    int first = std::max((width - gap) / 2, needed(columns[0]));
    int second = width - gap - first;
    if (second < needed(columns[1])) {
        second = needed(columns[1]);
        first = std::max(needed(columns[0]), width - gap - second);
    }
    // The buttons' rows (dialog units 92 and 112).
    const int top = dialogUnitsToPixels(0, kButtonsTop, 0, 0).y();
    const int pitch = dialogUnitsToPixels(0, 0, 0, kButtonPitch).height();
    if (first + gap + second > width) {
        // Not even the texts fit side by side: one column, a button a row,
        // each as wide as the block.
        int y = top;
        for (QWidget* button : {columns[0].first, columns[1].first, columns[0].second, columns[1].second}) {
            button->setGeometry(left, y, width, button->height());
            if (!button->isHidden())
                y += pitch;
        }
    } else {
        int x = left;
        for (int c = 0; c < 2; ++c) {
            const int w = c == 0 ? first : second;
            columns[c].first->setGeometry(x, top, w, columns[c].first->height());
            columns[c].second->setGeometry(x, top + pitch, w, columns[c].second->height());
            x += w + gap;
        }
    }
    m_formula->setGeometry(m_formula->x(), m_formula->y(), right - m_formula->x() + 1, m_formula->height());
}

void CDlgNomiDuty::spaceCaptions()
{
    static constexpr nomi::members::CaptionAndField kPairs[] = {
        {IDC_LABEL_SHIFT, IDC_SHIFT},
        {IDC_LABEL_STANDBY, IDC_STANDBY},
        {IDC_LABEL_CREDIT, IDC_CREDIT},
        {IDC_LABEL_RETURNED, IDC_RETURNED},
        {IDC_LABEL_CASHPAY, IDC_CASHPAY},
        {IDC_LABEL_PAYCARD, IDC_PAYCARD},
        {IDC_LABEL_STOREIN, IDC_STOREIN},
        {IDC_LABEL_PAYOUT, IDC_PAYOUT},
        {IDC_COSTEXPENSE_LABEL, IDC_COSTEXPENSE},
        {IDC_DEPOSIT_LABEL, IDC_DEPOSIT},
        {IDC_LOCALDEPOSIT_LABEL, IDC_LOCALDEPOSIT},
        {IDC_LOCALFEES_LABEL, IDC_LOCALFEES},
        {IDC_LABEL_CREDITCARD, IDC_CREDITCARD},
        {IDC_LABEL_ACCOUNTPAY, IDC_ACCOUNTPAY},
        {IDC_LABEL_THIRDPART, IDC_THIRDPART},
        {IDC_LABEL_VEKBALANCE, IDC_VEKBALANCE},
        {IDC_LABEL_INCOME, IDC_INCOME},
        {IDC_LABEL_RESERVE, IDC_RESERVE},
        {IDC_CASHTOTAL_LABEL, IDC_CASHTOTAL},
        {IDC_NEXTREMAIN_LABEL, IDC_NEXTREMAIN},
        {IDC_HANDIN_LABEL, IDC_HANDIN},
    };
    // Every income row takes part, shown or not, so that a row shown later
    // (the local registrations' cash read at the hand-over) stands in its
    // column; placeIncomeRows hides again what has nothing to hold.
    for (int id : {IDC_COSTEXPENSE_LABEL, IDC_COSTEXPENSE, IDC_DEPOSIT_LABEL, IDC_DEPOSIT, IDC_LOCALDEPOSIT_LABEL,
                   IDC_LOCALDEPOSIT, IDC_LOCALFEES_LABEL, IDC_LOCALFEES})
        showControl(id, true);
    nomi::members::SpaceCaptions(this, std::span<const nomi::members::CaptionAndField>(kPairs));
    placeIncomeRows();
}

void CDlgNomiDuty::placeWarning()
{
    // The warning takes the height of its lines (two in English); the
    // remark's label and edit move down to stay clear of it, as far as the
    // room above the button allows.
    const int height = std::max(m_warning->height(), m_warning->heightForWidth(m_warning->width()));
    m_warning->resize(m_warning->width(), height);
    QWidget* label = GetDlgItem(IDC_LABEL_REMARK);
    const int wanted = m_warning->geometry().bottom() + 7 - label->y();
    const int room = m_ok->y() - 5 - m_remark->geometry().bottom();
    const int down = std::clamp(wanted, 0, std::max(0, room));
    label->move(label->x(), label->y() + down);
    m_remark->move(m_remark->x(), m_remark->y() + down);
}

bool CDlgNomiDuty::remarkFitsGbk()
{
    // A character outside GBK would reach the center and the shift's row as
    // "?": refused before the hand-over is asked.
    const QString outside = nomi::core::CharactersOutsideGbk(m_remark->text());
    if (outside.isEmpty())
        return true;
    showTip(IDC_REMARK, nomi::core::OutsideGbkWords(GetWindowText(GetDlgItem(IDC_LABEL_REMARK)), outside), true);
    m_remark->setFocus();
    return false;
}

void CDlgNomiDuty::showTip(int id, const QString& text, bool error)
{
    // The balloon places itself: beside its control where that covers none
    // of the window's captions, figures, fields and buttons, else outside the
    // window with its control framed. Under a field it would cover the
    // figures and the formula below it.
    SetTipAnchor(nomi::ui::UINT(id));
    ShowBalloonTip(text, error);
}

void CDlgNomiDuty::showControl(int id, bool show)
{
    if (QWidget* control = GetDlgItem(id))
        control->setVisible(show);
}

void CDlgNomiDuty::enableControl(int id, bool enable)
{
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enable);
}

QString CDlgNomiDuty::shiftNameOf(int shift) const
{
    return nomi::mainwnd::ShiftName(settings(), shift);
}

QString CDlgNomiDuty::storedShiftNameOf(int shift) const
{
    return nomi::mainwnd::ConfiguredShiftName(settings(), shift);
}

bool CDlgNomiDuty::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    CCashierConfig& config = settings();
    const bool onDuty = cashier().IsOnDuty();

    // 1. Fonts; the deposit and the tax emptied.
    SetEditFont();
    for (int id : {IDC_CREDITCARD, IDC_ACCOUNTPAY, IDC_STOREIN, IDC_THIRDPART, IDC_VEKBALANCE, IDC_RESERVE,
                   IDC_DEPOSIT, IDC_COSTEXPENSE, IDC_LOCALDEPOSIT, IDC_LOCALFEES, IDC_CREDIT, IDC_RETURNED, IDC_CASHPAY,
                   IDC_TAX, IDC_INCOME, IDC_CASHTOTAL_LABEL, IDC_PAYCARD})
        GetDlgItem(id)->setFont(GetFont(1));
    SetWindowText(GetDlgItem(IDC_COSTEXPENSE_LABEL), LoadTextOr(9750, QStringLiteral("工本费：")));
    SetWindowText(GetDlgItem(IDC_LOCALDEPOSIT_LABEL), LoadTextOr(kTextLocalDeposits, QStringLiteral("本地押金：")));
    SetWindowText(GetDlgItem(IDC_LOCALFEES_LABEL), LoadTextOr(kTextLocalCardFees, QStringLiteral("本地工本费：")));
    m_shift->setFont(GetFont(1));
    GetDlgItem(IDC_CASHTOTAL)->setFont(GetFont(7));
    GetDlgItem(IDC_HANDIN)->setFont(GetFont(7));
    GetDlgItem(IDC_HANDIN_LABEL)->setFont(GetFont(5));
    GetDlgItem(IDC_CASHTOTAL_LABEL)->setFont(GetFont(5));
    m_formula->setFont(GetFont(3));
    SetWindowText(GetDlgItem(IDC_DEPOSIT), QString());
    SetWindowText(GetDlgItem(IDC_TAX), QString());
    showControl(IDC_TAX_LABEL, false);
    showControl(IDC_TAX, false);

    // 2. The shift the clock is in; on duty, the shift the cashier went on
    // duty in (the one the group box names).
    m_shift->clear();
    m_shift->addItems({shiftNameOf(1), shiftNameOf(2), shiftNameOf(3)});
    const int hour = cashier().Context().Clock().now().time().hour();
    int shift = nomi::center::CurrentShiftByClock(config.GetShiftCount(), config.GetShift1(), config.GetShift2(), hour);
    if (onDuty && cashier().GetShiftType() >= 1 && cashier().GetShiftType() <= 3)
        shift = cashier().GetShiftType();
    m_shift->setCurrentIndex(shift - 1);

    // 3. Amount edits.
    m_standby->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), m_standby));
    for (QLineEdit* edit : {m_standby, m_nextRemain, m_payout})
        edit->setMaxLength(kAmountLength);

    // 4. Buttons and the amount for the next shift.
    enableControl(IDC_PRINT_GOODS, false);
    m_ok->setEnabled(false);
    m_nextRemain->setEnabled(config.GetAllowNextDutyMoney() != 0);
    for (int id : {IDC_HANDIN, IDC_HANDIN_LABEL, IDC_NEXTREMAIN, IDC_NEXTREMAIN_LABEL})
        showControl(id, false);

    // 5. The formula; the deposit only where a user class takes one. Before
    // going on duty the window shows no figures: the card fees' row stands
    // as the formula names it (on duty it shows where there are fees).
    m_showFees = !onDuty;
    showDepositRow(cashier().Context().NetBar().HasDepositClass());

    const bool dynamicReserve = config.GetDynamicReserve() != 0;
    if (onDuty) {
        // 6. The hand-over form.
        if (dynamicReserve) {
            for (int id : {IDC_HANDIN, IDC_HANDIN_LABEL, IDC_NEXTREMAIN, IDC_NEXTREMAIN_LABEL})
                showControl(id, true);
        }
        m_shift->setEnabled(false);
        m_standby->setEnabled(false);
        m_payout->setEnabled(config.GetEditPayOut() != 0);
        enableControl(IDC_PRINT_SHIFT, false);
        m_remark->setText(takeKeptRemark()); // kept from a refused hand-over
    } else {
        // 7. The going-on-duty form.
        m_payout->setEnabled(false);
        m_nextRemain->setEnabled(false);
        m_remark->setEnabled(false);
        showControl(IDC_PRINT_SHIFT, false);
        if (dynamicReserve) {
            m_nNextRemain = config.GetDynamicReserveMoney();
            int lastRemain = 0;
            CNomiDAL& dal = cashier().Context().Dal();
            bool found = false;
            const nomi::core::ReadFailure failure =
                nomi::core::CheckedRead(dal, [&] { return found = dal.GetLastRemainAmount(lastRemain); });
            QString warning;
            if (failure.Failed()) {
                // The check could not be made: said (why, in the log), never
                // passed as a reserve that matches.
                dutyLog(QStringLiteral("CDlgNomiDuty: the last reserve of the cash register could not be read: %1")
                            .arg(nomi::core::ReadFailureText(failure)));
                warning = LoadTextOr(kTextReserveUnchecked, QStringLiteral("备用金无法核查，请稍后再试。"));
            } else if (found && lastRemain != m_nNextRemain) {
                // A program text of its own, not one a café may edit.
                warning = config.GetLanguageType() != 0
                              ? QStringLiteral("The standby cash may be wrong. Please check it.")
                              : QStringLiteral("备用金可能异常，请核查。");
            }
            if (!warning.isEmpty()) {
                m_warning->setText(warning);
                m_warning->setFont(GetFont(1));
                m_warning->show();
                placeWarning();
            }
            m_standby->setText(nomi::core::MoneyText(m_nNextRemain));
            m_standby->setEnabled(false);
            for (int id : {IDC_HANDIN, IDC_HANDIN_LABEL, IDC_NEXTREMAIN, IDC_NEXTREMAIN_LABEL})
                showControl(id, true);
        } else {
            m_standby->setText(nomi::core::MoneyText(0));
            m_standby->setEnabled(true);
            m_standby->setFocus();
        }
        m_ok->setText(LoadTextOr(252, QStringLiteral("我要上班(&O)")));
    }

    // 8. Without the shift's information the cashier sees none of its
    // amounts (the payout and the amount left for the next shift are not
    // entered either) and prints no shift report.
    if (!shiftFiguresShown()) {
        for (int id : {IDC_HANDIN, IDC_HANDIN_LABEL, IDC_NEXTREMAIN, IDC_NEXTREMAIN_LABEL, IDC_RESERVE, IDC_CREDIT,
                       IDC_RETURNED, IDC_DEPOSIT, IDC_INCOME, IDC_CASHPAY, IDC_PAYOUT, IDC_CASHTOTAL, IDC_CREDITCARD,
                       IDC_ACCOUNTPAY, IDC_STOREIN, IDC_THIRDPART, IDC_VEKBALANCE, IDC_PAYCARD, IDC_COSTEXPENSE,
                       IDC_LOCALDEPOSIT, IDC_LOCALFEES})
            showControl(id, false);
        enableControl(IDC_PRINT_SHIFT, false);
    }

    CreateGoodsGrid();
    OnStatistics();
    spaceCaptions();
    return true;
}

bool CDlgNomiDuty::OnCommand(int id)
{
    switch (id) {
    case IDC_STATISTICS: OnStatistics(); return true;
    case IDC_PRINT_SHIFT: OnPrintShiftReport(); return true;
    case IDC_PRINT_GOODS: OnPrintGoods(); return true;
    case IDC_STORE: OnStore(); return true;
    default: return CCashierDialog::OnCommand(id);
    }
}
