#include "mainwnd/duty/dlgnomiduty.h"

#include "center/cashier/cashierhelpers.h"
#include "center/cashier/cashierneighbours.h"
#include "center/cashier/currentcashier.h"
#include "center/cashier/pendingrows.h"
#include "center/duty/shiftchoice.h"
#include "core/config/cashierconfig.h"
#include "core/db/goodsrecords.h"
#include "core/db/nomidal.h"
#include "core/log/applog.h"
#include "core/netbar/netbarconfig.h"
#include "core/text/stringcontainer.h"
#include "core/util/helpers.h"
#include "core/util/money.h"
#include "core/util/workfolder.h"
#include "mainwnd/duty/goodswindows.h"
#include "mainwnd/duty/shiftnames.h"
#include "mainwnd/duty/shiftrowwait.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "mainwnd/queryviews/columnfit.h"
#include "members/dialogs/dialogfields.h"
#include "members/dialogs/memberlookup.h"
#include "members/receipts/receiptprinter.h"
#include "platform/toolkit/clock.h"
#include "terminals/activememberlist.h"
#include "ui/base/controlid.h"
#include "ui/base/waitcursor.h"
#include "ui/controls/groupedgrid.h"
#include "ui/controls/textlimit.h"
#include "ui/dialogs/balloontip.h"
#include "ui/msgbox/msgboxdlg.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include <algorithm>
#include <numeric>
#include <span>

using namespace nomi::ui;
using nomi::center::ShiftEntries;
using nomi::center::ShiftTotals;

namespace {

constexpr int kAmountLength = 7;

// The hand-over's own texts.
constexpr int kTextRemainOverDrawer = 9752; // "留给下一班的金额不能超过钱箱中的现金 %s 元，请重新输入！"
constexpr int kTextShiftRowWaits = 9753;    // "%s，您已在中心下班。..." (the shift's row waits)
constexpr int kTextShiftRowNotKept = 9754;  // "%s，您已在中心下班。..." (the shift's row was not kept)
// The first of the rows under the other payout (dialog units), and their
// pitch: the card fees, then the deposits.
constexpr int kIncomeRowsTop = 144;
constexpr int kRowPitch = 14;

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


CCurrentCashier& cashier()
{
    return *nomi::center::currentCashier();
}

CCashierConfig& settings()
{
    return cashier().Context().Settings();
}

// Whether the café shows the cashier the shift's figures (the setting to
// show the shift's information): off, every amount stays hidden and no shift
// report is printed.
bool shiftFiguresShown()
{
    return settings().GetShowShiftTotalInfo() != 0;
}

void dutyLog(const QString& text)
{
    CAppLog::GetInstance()->Write(text);
}

// "yyyyMMddHHmmss" as "yyyy-MM-dd HH:mm:ss"; another text as it came.
QString timeText(const QString& compact)
{
    const QString trimmed = compact.trimmed();
    return trimmed.size() == 14 ? nomi::core::CompactTimeToText(trimmed) : trimmed;
}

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
    nomi::ui::limitText(m_remark, 250, nomi::ui::TextMeasure::Characters);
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

    for (int id : {IDC_CREDIT, IDC_RETURNED, IDC_CASHPAY, IDC_PAYCARD, IDC_STOREIN, IDC_DEPOSIT, IDC_COSTEXPENSE, IDC_INCOME,
                   IDC_RESERVE, IDC_CASHTOTAL, IDC_HANDIN, IDC_TAX, IDC_HANDIN_LABEL, IDC_CASHTOTAL_LABEL})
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
    // Both formulas name the card fees, a term of the shift income wherever
    // a class costs something to open.
    if (show) {
        m_formula->setText(LoadTextOr(330, QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + 工本费 + 押金\n"
                                                          "现金总额 = 班次收入 + 上一班预留   \n"
                                                          "上缴金额 = 现金总额 - 留给下一班")));
    } else {
        m_formula->setText(LoadTextOr(329, QStringLiteral("班次收入 = 充值 - 退款 + 点卡销售 + 购物 - 采购支出 - 其他支出 + 工本费\n"
                                                          "现金总额 = 班次收入 + 上一班预留   \n"
                                                          "上缴金额 = 现金总额 - 留给下一班")));
    }
    m_showDeposit = show;
    placeIncomeRows();
}

void CDlgNomiDuty::placeIncomeRows()
{
    const struct {
        int label;
        int figure;
        bool shown;
    } rows[] = {{IDC_COSTEXPENSE_LABEL, IDC_COSTEXPENSE, m_showFees}, {IDC_DEPOSIT_LABEL, IDC_DEPOSIT, m_showDeposit}};
    int y = kIncomeRowsTop;
    for (const auto& row : rows) {
        showControl(row.label, row.shown);
        showControl(row.figure, row.shown && shiftFiguresShown());
        if (!row.shown)
            continue;
        QWidget* label = GetDlgItem(row.label);
        QWidget* figure = GetDlgItem(row.figure);
        // The label keeps the width it may have been given for its text.
        const QRect place = dialogUnitsToPixels(14, y, 66, 12);
        label->move(label->x(), place.y());
        figure->move(figure->x(), place.y());
        y += kRowPitch;
    }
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
    const auto needed = [&](const std::pair<QWidget*, QWidget*>& column) {
        return std::max(neededBy(column.first), neededBy(column.second)) + kButtonPadding;
    };
    int first = std::max((width - gap) / 2, needed(columns[0]));
    int second = width - gap - first;
    if (second < needed(columns[1])) {
        second = needed(columns[1]);
        first = std::max(needed(columns[0]), width - gap - second);
    }
    int x = left;
    for (int c = 0; c < 2; ++c) {
        const int w = c == 0 ? first : second;
        for (QWidget* button : {columns[c].first, columns[c].second})
            button->setGeometry(x, button->y(), w, button->height());
        x += w + gap;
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
    nomi::members::SpaceCaptions(this, std::span<const nomi::members::CaptionAndField>(kPairs));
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

void CDlgNomiDuty::showTip(int id, const QString& text, bool error)
{
    SetTipAnchor(nomi::ui::UINT(id));
    ShowBalloonTip(text, error);
    QWidget* tip = GetToolTip() != nullptr ? GetToolTip()->Window() : nullptr;
    QWidget* control = GetDlgItem(id) != nullptr ? GetDlgItem(id) : GetDlgItem(IDOK);
    if (tip == nullptr || control == nullptr || !isVisible())
        return;
    // The tip is a window of its own: placed in screen coordinates.
    const QRect field(control->mapToGlobal(QPoint(0, 0)), control->size());
    const QRect inside(mapToGlobal(QPoint(0, 0)), size());
    constexpr int kGap = 2;
    QPoint at(field.left(), field.bottom() + 1 + kGap);
    if (at.y() + tip->height() > inside.bottom() + 1)
        at.setY(field.top() - kGap - tip->height());
    at.setX(std::clamp(at.x(), inside.left(), std::max(inside.left(), inside.right() + 1 - tip->width())));
    at.setY(std::clamp(at.y(), inside.top(), std::max(inside.top(), inside.bottom() + 1 - tip->height())));
    tip->move(at);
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

std::optional<int> CDlgNomiDuty::payoutAmount(bool complain)
{
    const QString text = m_payout->text();
    const std::optional<int> cents = nomi::core::ParseMoneyText(text);
    if (!cents && complain)
        showTip(IDC_PAYOUT, nomi::core::moneyTextErrorMessage(text), true);
    return cents;
}

qint64 CDlgNomiDuty::drawerCash()
{
    return m_nCashTotal - payoutAmount(false).value_or(m_nPayout);
}

std::optional<int> CDlgNomiDuty::nextRemainAmount(bool complain)
{
    const QString text = m_nextRemain->text();
    const std::optional<int> cents = nomi::core::ParseMoneyText(text);
    if (!cents) {
        if (complain) {
            // A negative amount is refused in the hand-over's own words.
            const std::optional<int> signedCents = nomi::core::ParseRoundedMoneyText(text);
            if (signedCents && *signedCents < 0)
                showTip(IDC_NEXTREMAIN, LoadTextOr(300, QStringLiteral("对不起，不能输入负数，请重新输入！")), false);
            else
                showTip(IDC_NEXTREMAIN, nomi::core::moneyTextErrorMessage(text), true);
        }
        return cents;
    }
    // The cashier cannot leave more than the drawer holds. An amount the
    // cashier may not change (the reserve the desk worked out) is taken as
    // it is: refusing it would leave no way to hand over.
    const qint64 drawer = drawerCash();
    if (m_totalsReceived && m_nextRemain->isEnabled() && *cents > 0 && *cents > drawer) {
        if (complain)
            showTip(IDC_NEXTREMAIN,
                    nomi::util::formatText(LoadFormat(kTextRemainOverDrawer,
                                                      QStringLiteral("留给下一班的金额不能超过钱箱中的现金 %s 元，请重新输入！")),
                                           nomi::core::MoneyText(std::max<qint64>(0, drawer))),
                    false);
        return std::nullopt;
    }
    return cents;
}

bool CDlgNomiDuty::checkEntries()
{
    return payoutAmount(true) && nextRemainAmount(true);
}

std::optional<int> CDlgNomiDuty::editAmount(int id, bool complain)
{
    const QString text = GetWindowText(GetDlgItem(id));
    const std::optional<int> cents = nomi::core::ParseRoundedMoneyText(text);
    if (!cents) {
        if (complain)
            showTip(id, LoadTextOr(166, QStringLiteral("输入错误，请检查！")), true);
        return cents;
    }
    // A figure with more than two decimals is refused, not rounded without a
    // word (a negative one keeps the caller's own message).
    if (*cents >= 0 && !nomi::core::ParseMoneyText(text)) {
        if (complain)
            showTip(id, nomi::core::moneyTextErrorMessage(text), true);
        return std::nullopt;
    }
    return cents;
}

QString CDlgNomiDuty::shiftNameOf(int shift) const
{
    return nomi::mainwnd::ShiftName(settings(), shift);
}

bool CDlgNomiDuty::OnInitDialog()
{
    CCashierDialog::OnInitDialog();
    CCashierConfig& config = settings();
    const bool onDuty = cashier().IsOnDuty();

    // 1. Fonts; the deposit and the tax emptied.
    SetEditFont();
    for (int id : {IDC_CREDITCARD, IDC_ACCOUNTPAY, IDC_STOREIN, IDC_THIRDPART, IDC_VEKBALANCE, IDC_RESERVE,
                   IDC_DEPOSIT, IDC_COSTEXPENSE, IDC_CREDIT, IDC_RETURNED, IDC_CASHPAY, IDC_TAX, IDC_INCOME,
                   IDC_CASHTOTAL_LABEL, IDC_PAYCARD})
        GetDlgItem(id)->setFont(GetFont(1));
    SetWindowText(GetDlgItem(IDC_COSTEXPENSE_LABEL), LoadTextOr(9750, QStringLiteral("工本费：")));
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

    // 5. The formula; the deposit only where a user class takes one.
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
    } else {
        // 7. The going-on-duty form.
        m_payout->setEnabled(false);
        m_nextRemain->setEnabled(false);
        m_remark->setEnabled(false);
        showControl(IDC_PRINT_SHIFT, false);
        if (dynamicReserve) {
            m_nNextRemain = config.GetDynamicReserveMoney();
            int lastRemain = 0;
            if (cashier().Context().Dal().GetLastRemainAmount(lastRemain) && lastRemain != m_nNextRemain) {
                // A program text of its own, not one a café may edit.
                m_warning->setText(config.GetLanguageType() != 0
                                       ? QStringLiteral("The standby cash may be wrong. Please check it.")
                                       : QStringLiteral("备用金可能异常，请核查。"));
                m_warning->setFont(GetFont(1));
                m_warning->show();
                placeWarning();
            }
            m_standby->setText(nomi::core::MoneyText(m_nNextRemain));
            m_standby->setEnabled(false);
            for (int id : {IDC_HANDIN, IDC_HANDIN_LABEL, IDC_NEXTREMAIN, IDC_NEXTREMAIN_LABEL})
                showControl(id, true);
        } else {
            m_standby->setText(QStringLiteral("0.0"));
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
                       IDC_ACCOUNTPAY, IDC_STOREIN, IDC_THIRDPART, IDC_VEKBALANCE, IDC_PAYCARD, IDC_COSTEXPENSE})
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

void CDlgNomiDuty::OnStatistics()
{
    CWaitCursor wait;
    m_nCashTotal = 0;
    m_nNextRemain = cashier().IsOnDuty() ? 0 : m_nNextRemain;
    if (cashier().IsOnDuty()) {
        m_strOnDutyTime = cashier().GetOnDutyTimeText();
        nomi::center::CLastTranInfo last;
        last.Load();
        m_ShiftTotal.SetUInt(QStringLiteral("LastRefNo"), quint32(last.LastRefNo));
        m_ShiftTotal.SetText(QStringLiteral("lastTranTime"), last.LastTranTime);
        m_ShiftTotal.SetUInt(QStringLiteral("lastTranType"), quint32(last.LastTranType));
        cashier().ShiftTotal(m_ShiftTotal);
        if (m_ShiftTotal.GetStatus() != 0) {
            showTip(IDC_STATISTICS, m_ShiftTotal.GetStatusText(), true);
            return;
        }
        m_totalsReceived = true;
        ShowShiftFigures();
        FillGoodsGrid();
        m_ok->setEnabled(true);
        m_remark->setFocus();
        enableControl(IDC_PRINT_SHIFT, shiftFiguresShown());
        return;
    }

    m_ok->setEnabled(true);
    CStoreQuantityMethod quantities;
    cashier().StoreQuantity(quantities);
    if (quantities.GetStatus() != 0) {
        showTip(IDC_STATISTICS, quantities.GetStatusText(), true);
        return;
    }
    CNomiDAL& dal = cashier().Context().Dal();
    for (int i = 0; i < quantities.GetRecordCount(); ++i)
        dal.UpdateStoreQuantity(quantities.GetCommodityCode(i).trimmed(), quantities.GetQuantity(i));
    FillGoodsGrid();
    m_standby->setFocus();
}

ShiftTotals CDlgNomiDuty::totals() const
{
    auto field = [this](const char* name) { return m_ShiftTotal.GetInt(QLatin1String(name)); };
    ShiftTotals t;
    t.reserveAmount = field("reserveAmount");
    t.deposit = field("deposit");
    t.costExpense = field("costExpense");
    t.creditAmount = field("creditAmount");
    t.returnedAmount = field("returnedAmount");
    t.cashPay = field("cashPay");
    t.creditCard = field("creditCard");
    t.netBarPay = field("netBarPay");
    t.storeInAmount = field("storeInAmount");
    t.thirdPartPay = field("thirdPartPay");
    t.vekBalance = field("vekBalance");
    t.thirdPartCash = field("thirdPartCash");
    return t;
}

void CDlgNomiDuty::ShowShiftFigures()
{
    const ShiftTotals t = totals();
    m_filling = true;
    // The rows of the shift income as the formula under them sums them and
    // the printed shift shows them: the refund and the purchases as the
    // amounts the formula subtracts, the card fees and the deposits each in
    // a row of its own.
    const nomi::center::ShiftIncomeRows rows = nomi::center::IncomeRows(t);
    setFigure(IDC_CREDIT, rows.credit);
    setFigure(IDC_CASHPAY, rows.cashPay);
    setFigure(IDC_RETURNED, rows.refund);
    setFigure(IDC_CREDITCARD, t.creditCard);
    setFigure(IDC_THIRDPART, t.thirdPartPay);
    setFigure(IDC_VEKBALANCE, t.vekBalance);
    setFigure(IDC_PAYCARD, rows.pointCards);
    setFigure(IDC_ACCOUNTPAY, t.netBarPay);
    setFigure(IDC_STOREIN, rows.purchases);
    setFigure(IDC_DEPOSIT, rows.deposit);
    setFigure(IDC_COSTEXPENSE, rows.cardFees);
    setFigure(IDC_RESERVE, t.reserveAmount);
    // The card fees where there are any; the deposits where a class takes
    // one, and wherever the center counts deposits all the same, so that
    // the rows always add up to the shift income.
    m_showFees = rows.cardFees != 0;
    showDepositRow(cashier().Context().NetBar().HasDepositClass() || rows.deposit != 0);
    m_standby->setText(nomi::core::MoneyText(t.reserveAmount));

    m_nShiftIncome = t.ShiftIncome();
    setFigure(IDC_INCOME, m_nShiftIncome);
    m_nCashTotal = m_nShiftIncome + t.reserveAmount;
    setFigure(IDC_CASHTOTAL, m_nCashTotal);

    m_payout->setText(QStringLiteral("0.0"));
    m_nPayout = 0;
    m_nNextRemain = 0;
    if (settings().GetDynamicReserve() != 0)
        m_nNextRemain = nomi::members::OnlineMemberList().GetTempUserDeposit(settings().GetCashRegisterID());
    m_nextRemain->setText(nomi::core::MoneyText(m_nNextRemain));
    m_nHandIn = m_nCashTotal - m_nNextRemain;
    setFigure(IDC_HANDIN, m_nHandIn);
    m_filling = false;

    m_shiftInfo->setTitle(LoadTextOr(478, QStringLiteral("本班信息")) + QStringLiteral("  ")
                          + shiftNameOf(cashier().GetShiftType()) + QStringLiteral(" ") + m_strOnDutyTime);
}

void CDlgNomiDuty::OnEntryChange(int id)
{
    if (m_filling || !m_totalsReceived)
        return;
    // An entry that is not an amount is refused as it is typed, with the
    // reason; an edit emptied to type anew waits for its first figure.
    const QString text = GetWindowText(GetDlgItem(id)).trimmed();
    if (!text.isEmpty() && text != QLatin1String(".") && !nomi::core::ParseMoneyText(text)) {
        showTip(id, nomi::core::moneyTextErrorMessage(text), true);
    } else if (nomi::core::ParseMoneyText(m_nextRemain->text()) && !nextRemainAmount(false)) {
        // The amount for the next shift is more than the drawer holds now
        // (typed so, or the payout grew): refused with the drawer's cash.
        nextRemainAmount(true);
    }
    OnAmountChange();
}

void CDlgNomiDuty::OnAmountChange()
{
    if (m_filling || !m_totalsReceived)
        return;
    // The figures follow the entries as they stand: a figure that depends on
    // an entry which is not an amount (empty, refused) shows nothing rather
    // than an amount nobody entered.
    const std::optional<int> payout = payoutAmount(false);
    const std::optional<int> nextRemain = nextRemainAmount(false);
    if (payout)
        m_nPayout = *payout;
    if (nextRemain)
        m_nNextRemain = *nextRemain;
    const auto show = [this](int id, std::optional<qint64> cents) {
        if (!cents)
            SetWindowText(GetDlgItem(id), QString());
        else
            setFigure(id, *cents);
    };
    show(IDC_INCOME, payout ? std::optional<qint64>(m_nShiftIncome - *payout) : std::nullopt);
    show(IDC_CASHTOTAL, payout ? std::optional<qint64>(m_nCashTotal - *payout) : std::nullopt);
    m_nHandIn = m_nCashTotal - m_nPayout - m_nNextRemain;
    show(IDC_HANDIN, payout && nextRemain ? std::optional<qint64>(m_nHandIn) : std::nullopt);
}

void CDlgNomiDuty::OnOK()
{
    m_ok->setEnabled(false);
    if (cashier().IsOnDuty()) {
        // Entries that cannot be handed over are refused before the question.
        if (!checkEntries()) {
            m_ok->setEnabled(true);
            return;
        }
        const QString name = cashier().GetName();
        if (MsgBoxFormat(MB_OKCANCEL | MB_ICONQUESTION, LoadFormat(314, QStringLiteral("%s，您确定要下班吗？")), name)
            == IDOK) {
            QList<CLocalConsumeInfo> pending;
            cashier().Context().Dal().GetLocalConsume(pending);
            if (!pending.isEmpty()) {
                MsgBox(LoadTextOr(344, QStringLiteral("本地消费信息没有完全上传到中心，不允许下班")),
                       MB_OK | MB_ICONINFORMATION);
                EndDialog(IDCANCEL);
                return;
            }
            GoOffDuty();
        }
    } else {
        GoOnDuty();
    }
    if (isVisible())
        m_ok->setEnabled(true);
}

void CDlgNomiDuty::GoOnDuty()
{
    if (settings().GetDynamicReserve() != 0)
        m_standby->setEnabled(false);
    const std::optional<int> reserve = editAmount(IDC_STANDBY, true);
    if (!reserve)
        return;

    COnDutyMethod duty;
    duty.SetShiftName(quint32(m_shift->currentIndex() + 1));
    duty.SetReserveAmount(quint32(std::max(0, *reserve)));
    cashier().OnDuty(duty);
    const int status = duty.GetStatus();
    if (status == 0) {
        MsgBoxFormat(MB_OK | MB_ICONINFORMATION, LoadFormat(189, QStringLiteral("%s，您已成功上班！谢谢！")),
                     cashier().GetName());
        EndDialog(IDOK);
    } else if (status == 74) {
        showTip(IDOK, LoadTextOr(263, QStringLiteral("班次超时，请到Pellu管家强制下班！")), true);
    } else if (status == 72) {
        QString holder;
        cashier().LoadLastDutyInfo(holder);
        showTip(IDOK, nomi::util::formatText(LoadFormat(280, QStringLiteral("%s 已经在这上班了！")), holder), true);
    } else {
        showTip(IDOK, duty.GetStatusText(), true);
    }
}

nomi::center::ShiftContext CDlgNomiDuty::shiftContext(const QString& offDutyTime) const
{
    nomi::center::ShiftContext context;
    context.netBarName = cashier().Context().NetBar().GetNetBarName();
    context.cashierName = cashier().GetName();
    context.shiftName = shiftNameOf(cashier().GetShiftType());
    context.onDutyTime = m_strOnDutyTime;
    context.offDutyTime = offDutyTime;
    context.cashRegisterId = settings().GetCashRegisterID();
    return context;
}

void CDlgNomiDuty::GoOffDuty()
{
    if (!checkEntries())
        return;
    m_nPayout = *payoutAmount(false);
    m_nNextRemain = *nextRemainAmount(false);
    m_nHandIn = m_nCashTotal - m_nPayout - m_nNextRemain;
    const QString remark = m_remark->text();
    const ShiftTotals t = totals();

    COffDutyMethod offDuty;
    offDuty.SetInt(QStringLiteral("deposit"), t.deposit);
    offDuty.SetInt(QStringLiteral("costExpense"), t.costExpense);
    offDuty.SetInt(QStringLiteral("creditAmount"), t.creditAmount);
    offDuty.SetInt(QStringLiteral("creditCard"), t.creditCard);
    offDuty.SetInt(QStringLiteral("cashPay"), t.cashPay);
    offDuty.SetInt(QStringLiteral("recordCount"), m_ShiftTotal.GetInt(QStringLiteral("recordCount")));
    offDuty.SetText(QStringLiteral("classInfoRecords"), m_ShiftTotal.GetText(QStringLiteral("CardInfoRecords")));
    offDuty.SetInt(QStringLiteral("returnedAmount"), t.returnedAmount);
    offDuty.SetText(QStringLiteral("description"), remark);
    offDuty.SetInt(QStringLiteral("netBarPay"), t.netBarPay);
    offDuty.SetInt(QStringLiteral("storeInAmount"), t.storeInAmount);
    offDuty.SetInt(QStringLiteral("payout"), m_nPayout);
    offDuty.SetInt(QStringLiteral("remainAmount"), m_nNextRemain);
    offDuty.SetInt(QStringLiteral("fetchAmount"), int(m_nHandIn));

    // What the row needs of the cashier, read before the duty ends.
    ShiftEntries entries{m_nPayout, m_nNextRemain, int(m_nHandIn), remark};
    nomi::center::ShiftContext context = shiftContext(QString());
    const QString cashierName = cashier().GetName();

    cashier().OffDuty(offDuty);
    if (offDuty.GetStatus() != 0) {
        showTip(IDOK, offDuty.GetStatusText(), true);
        return;
    }

    context.offDutyTime = timeText(offDuty.GetText(QStringLiteral("offDutyTime")));
    const CShiftCashInfo row = nomi::center::HandOverShiftRow(t, entries, context);
    // The center has ended the duty: a row the database refuses now waits
    // in the pending rows. The cashier is always told how the hand-over
    // ended: a success only for a row that was written; else that the duty
    // is ended and whether the row waits to be written by itself (the
    // pending rows may have told their fault for an earlier row already).
    const bool stored = nomi::center::CPendingRows::StoreShiftCash(row);
    const bool waits = !stored && nomi::mainwnd::ShiftRowWaits(row);
    if (!stored)
        dutyLog(QStringLiteral("CDlgNomiDuty: the shift could not be stored in table shiftcash; %1")
                    .arg(waits ? QStringLiteral("it waits in the pending rows") : QStringLiteral("it is not kept")));
    settings().SetDynamicReserveMoney(m_nNextRemain);
    if (settings().GetPrintShiftReport() != 0 && GetDlgItem(IDC_PRINT_SHIFT)->isEnabled())
        OnPrintShiftReport();
    if (stored) {
        MsgBoxFormat(MB_OK | MB_ICONINFORMATION, LoadFormat(188, QStringLiteral("%s，您已成功下班！谢谢！")),
                     cashierName);
    } else {
        // Its own lines: not run together into one.
        CMsgBoxDlg box(this);
        box.SetText(nomi::util::formatText(
                        waits ? LoadFormat(kTextShiftRowWaits,
                                           QStringLiteral("%s，您已在中心下班。\n"
                                                          "本班的交班记录暂时无法写入网吧数据库，已暂存在本机，\n"
                                                          "数据库恢复后将自动写入，无需再做什么。"))
                              : LoadFormat(kTextShiftRowNotKept,
                                           QStringLiteral("%s，您已在中心下班。\n"
                                                          "但本班的交班记录没有写入网吧数据库，也不会自动补写。\n"
                                                          "请记下本班的各项金额，并通知管理员。")),
                        cashierName),
                    false);
        box.m_nStyle = MB_OK | (waits ? MB_ICONINFORMATION : MB_ICONWARNING);
        box.DoModal();
    }
    deleteOperateInfo(cashierName);
    nomi::center::cashierNeighbours().payCard->Destroy();
    EndDialog(IDOK);
}

void CDlgNomiDuty::deleteOperateInfo(const QString& cashierName)
{
    // The file is named from the cashier: a name that could leave the
    // folder is refused.
    if (!nomi::mainwnd::IsUsableCashierName(cashierName)) {
        dutyLog(QStringLiteral("CDlgNomiDuty: no operation file for the cashier name \"%1\"").arg(cashierName));
        return;
    }
    const QString path = nomi::core::workPath(QStringLiteral("NomiConfig/operateInfo/%1.dat").arg(cashierName));
    if (QFile::exists(path) && !QFile::remove(path))
        dutyLog(QStringLiteral("CDlgNomiDuty: %1 could not be deleted").arg(path));
}

void CDlgNomiDuty::OnPrintShiftReport()
{
    // The entries as they stand now, refused as at the hand-over; the
    // figures follow them, so that the paper shows what the screen does.
    if (m_totalsReceived) {
        if (!checkEntries())
            return;
        OnAmountChange();
    }
    nomi::center::ShiftPrintSettings print;
    print.shiftReportType = settings().GetShiftReportType();
    print.languageType = settings().GetLanguageType();
    const QString now = cashier().Context().Clock().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const ShiftEntries entries{m_nPayout, m_nNextRemain, int(m_nHandIn), m_remark->text()};
    nomi::center::PrintRunningShift(print, totals(), entries, shiftContext(now),
                                    [](const CShiftCashInfo& info) { return nomi::members::PrintShiftCashReceipt(info); },
                                    m_registry);
}

void CDlgNomiDuty::OnStore()
{
    nomi::mainwnd::goodsWindows()->RunStoreDlg(this);
}

void CDlgNomiDuty::CreateGoodsGrid()
{
    QWidget* place = GetDlgItem(IDC_GRID_PLACE);
    m_grid = new CGroupedGridCtrl(this);
    m_grid->setGeometry(place->geometry());
    const QStringList parts = LoadTextOr(253, QStringLiteral("商品类别|商品名称|商品编码|价格|库存|现金购物|金额|账户购物|"
                                                             "赠送|兑换积分|入库数量|入库金额"))
                                  .split(QLatin1Char('|'));
    if (cashier().IsOnDuty()) {
        const int count = std::max(0, int(parts.size()) - 2);
        m_grid->SetHeadings(parts.mid(0, count));
        m_goodsWidths = QList<int>{60, 180, 90, 40, 40, 60, 40, 60, 40, 60}.mid(0, count);
    } else {
        m_grid->setFont(GetFont(1));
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
    m_grid->RemoveAll();
    CNomiDAL& dal = cashier().Context().Dal();
    QList<CCommodityInfo> goods;
    if (!dal.GetStoreCommodity(goods, CCommodityFilter{}))
        return;
    const bool onDuty = cashier().IsOnDuty();
    QList<CCommoditySoldInfo> sold;
    if (onDuty)
        dal.GetCommoditySoldInfo(sold);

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

void CDlgNomiDuty::OnPrintGoods()
{
    // Tests and the demo print to a PDF file in that folder.
    const QString pdfFolder = qEnvironmentVariable("NOMI_RECEIPT_PDF_DIR");
    if (!pdfFolder.isEmpty()) {
        const QString file = QDir(pdfFolder).filePath(
            QStringLiteral("goods-%1.pdf").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmsszzz"))));
        QPdfWriter writer(file);
        writer.setTitle(QStringLiteral("Nomi"));
        m_grid->Print(&writer);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        m_grid->Print(&printer);
}
