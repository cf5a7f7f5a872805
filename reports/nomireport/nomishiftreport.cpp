/*
 * Holds the figures of one cashier shift and prints them as a one-form report in a modal viewer.
 * Automation callers see the properties listed by members(); call() stores and returns them in
 * values_, keyed by dispatch id. ShowReport has buildReport lay out the form, fill its controls by
 * name from values_ and run it. Set the figures before ShowReport, since a report takes its values
 * when it is built. Apart from net cash, which is summed here, the amounts are printed as the
 * caller supplied them.
 */
#include "reports/nomireport/nomishiftreport.h"

#include "reports/viewer/layoutbuilder.h"
#include "reports/viewer/moneytext.h"
#include "reports/viewer/reportclock.h"

#include <QApplication>

#include <limits>

namespace nomi::reports {

using namespace platform::automation;

namespace {

// These ids are also the keys of values_, so a figure is stored, read back and printed under the
// same number.
enum Member : std::int32_t {
    kNetBarName = 0x68030000,
    kNextRemain = 0x68030001,
    kFetchAmount = 0x68030002,
    kOperator = 0x68030003,
    kCashSoldAmount = 0x68030004,
    kRemainAmount = 0x68030005,
    kDescription = 0x68030006,
    kReturnAmount = 0x68030007,
    kCostExpense = 0x68030008,
    kCardCreditAmount = 0x68030009,
    kDeposit = 0x6803000a,
    kTotalAmount = 0x6803000b,
    kCreditAmoun = 0x6803000c,
    kOnDutyTim = 0x6803000d,
    kPayout = 0x6803000e,
    kShowFetchAmoun = 0x68030010,
    kVersion = 0x68030011,
};

// One row yields the starting value in the constructor and both the let and the get entry in
// members(). The name is the text published to callers, so its spelling is part of the interface.
struct Property {
    const char* name;
    std::int32_t dispId;
    ValueType type;
};

// The fifteen figures, in slot order.
const Property kProperties[] = {
    {"Payout", kPayout, ValueType::Int32},
    {"OnDutyTim", kOnDutyTim, ValueType::Text},
    {"CreditAmoun", kCreditAmoun, ValueType::Int32},
    {"TotalAmount", kTotalAmount, ValueType::Int32},
    {"Deposit", kDeposit, ValueType::Int32},
    {"CardCreditAmount", kCardCreditAmount, ValueType::Int32},
    {"CostExpense", kCostExpense, ValueType::Int32},
    {"ReturnAmount", kReturnAmount, ValueType::Int32},
    {"Description", kDescription, ValueType::Text},
    {"RemainAmount", kRemainAmount, ValueType::Int32},
    {"CashSoldAmount", kCashSoldAmount, ValueType::Int32},
    {"Operator", kOperator, ValueType::Text},
    {"FetchAmount", kFetchAmount, ValueType::Int32},
    {"NextRemain", kNextRemain, ValueType::Int32},
    {"NetBarName", kNetBarName, ValueType::Text},
};

ReportFont chineseFont(qreal points, bool bold = false)
{
    ReportFont f;
    f.families = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                  QStringLiteral("Droid Sans Fallback")};
    f.pointSize = points;
    f.bold = bold;
    return f;
}

} // namespace

// The texts are matched by position: title, file menu, save as PDF, exit, print, confirm.
ViewerTexts nomiReportViewerTexts()
{
    return {QStringLiteral("Mirrowen收银台报表中心"), QStringLiteral("文件(&F)"), QStringLiteral("另存为PDF(&S)"),
            QStringLiteral("退出(&X)"), QStringLiteral("打印"), QStringLiteral("确定")};
}

// Control names given here are the link to buildReport, which finds each control by the same
// string; rename them in both places. Header labels start empty and the fields start as "0", which
// stays visible wherever buildReport sets nothing.
Report nomiShiftReportLayout()
{
    const ReportFont text = chineseFont(9);
    ReportSection header{QStringLiteral("PageHeader"), 1150, {}};
    header.controls << makeControl(ControlKind::Label, QStringLiteral("lblNetBarName"), 0, 0, 10630, 600, {},
                                   chineseFont(16, true), Qt::AlignHCenter | Qt::AlignVCenter)
                    << makeControl(ControlKind::Label, QStringLiteral("lblShiftOperator"), 0, 720, 5000, 330, {}, text)
                    << makeControl(ControlKind::Label, QStringLiteral("lblTime"), 5300, 720, 5330, 330, {}, text,
                                   Qt::AlignRight | Qt::AlignVCenter);

    struct Cell {
        const char* label;
        const char* text;
        const char* field;
    };
    // A null label marks a slot without controls; the loop below skips it.
    const Cell none{nullptr, nullptr, nullptr};
    const Cell rows[5][3] = {
        {{"Label1", "班次开始时间", "fldOnDutyTime"}, none, {"Label2", "班次结束时间", "fldOffDutyTime"}},
        {{"Label15", "上一班预留", "fldRemain"}, {"Label3", "押金", "fldDeposit"}, {"Label7", "其他支出", "fldPayout"}},
        {{"Label4", "工本费", "fldCostExpense"}, {"Label5", "充值金额", "fldCredit"}, {"Label8", "本班现金总额", "fldAll"}},
        {{"Label6", "退款金额", "fldReturn"}, {"Label39", "上网现金收入", "fldNetCash"},
         {"Label11", "留给下一班", "fldNextRemain"}},
        {{"Label9", "现金购物", "fldCashSold"}, {"Label35", "充值卡金额", "fldCardCredit"}, {"Label12", "上缴金额", "fldFetch"}},
    };
    ReportSection body{QStringLiteral("GroupHeader1"), 0, {}};
    constexpr int frameWidth = 10630;
    // Three columns make 10629, one unit short of the frame width of 10630.
    constexpr int column = 3543;
    constexpr int rowHeight = 450;
    int y = 0;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) {
            const Cell& cell = rows[r][c];
            if (!cell.label)
                continue;
            const int x = c * column;
            // The start time has an empty slot to its right and runs across it: 2 * 3543 - 1500 =
            // 5586 wide. Every other field gets 3543 - 1500 - 60 = 1983, which ends 60 short of
            // the next column.
            const int fieldWidth = (r == 0 && c == 0) ? 2 * column - 1500 : column - 1500 - 60;
            body.controls << makeControl(ControlKind::Label, QString::fromLatin1(cell.label), x + 80, y, 1340,
                                         rowHeight, QString::fromUtf8(cell.text), text)
                          << makeControl(ControlKind::Field, QString::fromLatin1(cell.field), x + 1500, y, fieldWidth,
                                         rowHeight, QStringLiteral("0"), text);
        }
        // Row 0 gets no rule above it, as the frame's top edge is there, and no first column rule,
        // which would cut through the wide start time field.
        if (r > 0)
            body.controls << makeRule(QStringLiteral("LineRow%1").arg(r), 0, y, frameWidth, 0)
                          << makeRule(QStringLiteral("LineColumn%1a").arg(r), column, y, 0, rowHeight);
        body.controls << makeRule(QStringLiteral("LineColumn%1b").arg(r), 2 * column, y, 0, rowHeight);
        y += rowHeight;
    }
    // y is now 5 * 450 = 2250, the bottom of the last row; the loop drew only the rules above rows
    // 1 to 4.
    body.controls << makeRule(QStringLiteral("LineRow5"), 0, y, frameWidth, 0);
    y += 60;
    const ReportFont formula = chineseFont(10.5);
    body.controls << makeControl(ControlKind::Label, QStringLiteral("Label10"), 80, y, frameWidth - 160, 380,
                                 QStringLiteral("上网现金收入 = 上一班预留 + 押金 + 工本费 + 充值金额 - 退款金额"), formula);
    y += 420;
    body.controls << makeControl(ControlKind::Label, QStringLiteral("Label38"), 80, y, 5200, 380,
                                 QStringLiteral("本班现金总额 = 上网现金收入 + 现金购物 - 其它支出"), formula)
                  << makeControl(ControlKind::Label, QStringLiteral("Label16"), 5400, y, 5150, 380,
                                 QStringLiteral("上缴金额 = 本班现金总额 - 留给下一班 "), formula);
    y += 440;
    // The frame's height is known only now (2250 + 60 + 420 + 440 = 3170), yet it is put at the
    // front of the list, ahead of the cells it surrounds.
    body.controls.prepend(makeControl(ControlKind::Frame, QStringLiteral("Shape1"), 0, 0, frameWidth, y, {}, text));
    y += 150;
    // The caption stands on the first line of the remark beside it.
    body.controls << makeControl(ControlKind::Label, QStringLiteral("Label33"), 80, y, 1340, 360,
                                 QStringLiteral("备注"), text, Qt::AlignLeft | Qt::AlignTop);
    ReportControl description = makeControl(ControlKind::Field, QStringLiteral("fldDescription"), 1500, y,
                                            frameWidth - 1500, 900, QStringLiteral("0"), text,
                                            Qt::AlignLeft | Qt::AlignTop);
    description.multiLine = true;
    body.controls << description;
    // The remark starts at 3170 + 150 = 3320 and is 900 high, so a body of 4320 leaves 100 below
    // it.
    body.height = y + 1000;
    return Report(QStringLiteral("ShiftReport"), bandedSections(header, body));
}

NomiShiftReport::NomiShiftReport()
{
    // Each figure starts with a value of its declared type. buildReport reads amounts with
    // std::get, which throws on a value of another type, so a figure the caller never sets must
    // still hold an integer.
    for (const Property& p : kProperties)
        values_[p.dispId] = p.type == ValueType::Int32 ? Value(std::int32_t(0)) : Value(QString());
    // Not in kProperties, so it needs its own default; 1 keeps the handed-in amount visible.
    values_[kShowFetchAmoun] = std::int32_t(1);
}

QList<MemberInfo> NomiShiftReport::members() const
{
    QList<MemberInfo> table;
    for (const Property& p : kProperties) {
        const QString name = QString::fromLatin1(p.name);
        table << MemberInfo{name, p.dispId, InvokeKind::PropertyLet, {p.type}, ValueType::Empty}
              << MemberInfo{name, p.dispId, InvokeKind::PropertyGet, {}, p.type};
    }
    // These three stand outside the table because they lack the let and get pair: ShowReport is a
    // method, Version can only be read and ShowFetchAmoun only written.
    table << MemberInfo{QStringLiteral("ShowReport"), kNomiShowReportDispId, InvokeKind::Method, {}, ValueType::Empty}
          << MemberInfo{QStringLiteral("Version"), kVersion, InvokeKind::PropertyGet, {}, ValueType::Int32}
          << MemberInfo{QStringLiteral("ShowFetchAmoun"), kShowFetchAmoun, InvokeKind::PropertyLet,
                        {ValueType::Int32}, ValueType::Empty};
    return table;
}

InvokeResult NomiShiftReport::call(const MemberInfo& member, const QList<Value>& arguments)
{
    switch (member.kind) {
    case InvokeKind::PropertyLet:
        // Stores the argument unchecked and unconverted, so it must arrive in the type members()
        // declares for this id.
        values_[member.dispId] = arguments[0];
        return {};
    case InvokeKind::PropertyGet:
        if (member.dispId == kVersion)
            return {InvokeError::None, {}, std::int32_t(QString::fromLatin1(kNomiReportFileVersion).section(u'.', 3, 3).toInt())};
        return {InvokeError::None, {}, values_.value(member.dispId)};
    case InvokeKind::Method:
        // No id check is needed, as members() declares a single method.
        ShowReport();
        return {};
    }
    return {};
}

std::unique_ptr<Report> NomiShiftReport::buildReport() const
{
    auto report = std::make_unique<Report>(nomiShiftReportLayout());
    const auto number = [this](std::int32_t id) { return std::get<std::int32_t>(values_.value(id)); };
    const auto text = [this](std::int32_t id) { return valueToText(values_.value(id)); };
    // Taken once, so the query time in the header and the end of the shift print the same moment.
    const QString now = generalDateTime(reportNow());
    report->setText(QStringLiteral("lblNetBarName"), text(kNetBarName) + QStringLiteral("下班交款报表"));
    report->setText(QStringLiteral("lblShiftOperator"), QStringLiteral("收银员:") + text(kOperator));
    report->setText(QStringLiteral("lblTime"), QStringLiteral("查询时间：") + now);
    const auto money = [&](const char* control, std::int32_t id) {
        report->setText(QString::fromLatin1(control), moneyText(number(id)));
    };
    money("fldAll", kTotalAmount);
    money("fldCashSold", kCashSoldAmount);
    money("fldCardCredit", kCardCreditAmount);
    money("fldCostExpense", kCostExpense);
    money("fldCredit", kCreditAmoun);
    money("fldDeposit", kDeposit);
    report->setText(QStringLiteral("fldDescription"), text(kDescription));
    money("fldFetch", kFetchAmount);
    // The figure its formula under the rows prints: remain + deposits +
    // card cost + credit - refunds, summed in 32 bits; an overflow of any
    // step leaves the field as the layout has it.
    {
        // Summing in 64 bits lets each partial sum be compared with the 32-bit range without
        // overflowing itself. With remain 500, deposit 200, card cost 10, credit 1000 and refund
        // 50 the result is 1660. With remain 2000000000 and deposit 200000000 the second step
        // passes 2147483647, and fits stays false even if a refund brings the total back into
        // range.
        qint64 netCash = 0;
        bool fits = true;
        for (const auto& [id, sign] : {std::pair{kRemainAmount, 1}, std::pair{kDeposit, 1}, std::pair{kCostExpense, 1},
                                       std::pair{kCreditAmoun, 1}, std::pair{kReturnAmount, -1}}) {
            netCash += sign * qint64(number(id));
            fits = fits && netCash >= std::numeric_limits<std::int32_t>::min() &&
                   netCash <= std::numeric_limits<std::int32_t>::max();
        }
        if (fits)
            report->setText(QStringLiteral("fldNetCash"), moneyText(std::int32_t(netCash)));
    }
    money("fldNextRemain", kNextRemain);
    report->setText(QStringLiteral("fldOnDutyTime"), text(kOnDutyTim));
    report->setText(QStringLiteral("fldOffDutyTime"), now);
    money("fldPayout", kPayout);
    money("fldRemain", kRemainAmount);
    // The refund as the amount paid out, the sign every shift paper gives
    // it; the formula above subtracts it.
    money("fldReturn", kReturnAmount);
    // Hides the handed-in amount, its caption and the formula line explaining it together; any
    // value other than 0 shows them.
    if (number(kShowFetchAmoun) == 0)
        for (const char* hidden : {"Label12", "Label16", "fldFetch"})
            report->setVisible(QString::fromLatin1(hidden), false);
    // Comes last, once all texts and visibility are set.
    report->run();
    return report;
}

void NomiShiftReport::ShowReport()
{
    std::unique_ptr<Report> report = buildReport();
    // Declared after the report, so the window is destroyed first and its raw pointer to the
    // report stays valid for as long as it exists.
    frmActiveReports window(nomiReportViewerTexts(), QApplication::activeWindow());
    window.setReport(report.get());
    window.showModal();
}

} // namespace nomi::reports
