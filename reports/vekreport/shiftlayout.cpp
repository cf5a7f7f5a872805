/*
 * Builds the shift report without its figures: a page header shared by both languages and one body
 * section per language, joined by bandedSections. The Pair constants tie a caption to two control
 * names, and the bodies differ in how they place those pairs. The names are the contract with
 * fillReport in unity.cpp, which later sets texts and visibility by name, so a control renamed
 * here must be renamed there too. Both bodies place controls from the top with a running y and
 * derive the section height from it at the end.
 */
#include "reports/vekreport/shiftlayout.h"

#include "reports/viewer/layoutbuilder.h"

namespace nomi::reports {

namespace {

constexpr qreal kTextPoints = 9;
// Used by chineseBody and by formulaFont, so text measured with formulaFont has the size that is
// laid out.
constexpr qreal kChineseFormulaPoints = 11;
constexpr qreal kEnglishFormulaPoints = 8.5;

// Makes the three labels with empty texts; fillReport supplies the name, the cashier and the time.
// The two lower labels share one line: 0 to 5000 and 5300 to 10635, so the right one ends flush
// with the title. They end at 720 + 330 = 1050, inside the section's 1150.
ReportSection pageHeader(const ReportFont& font)
{
    ReportSection s{QStringLiteral("PageHeader"), 1150, {}};
    s.controls << makeControl(ControlKind::Label, QStringLiteral("lblNetBarName"), 0, 0, 10635, 600, {},
                              withSize(font, 16, true), Qt::AlignHCenter | Qt::AlignVCenter)
               << makeControl(ControlKind::Label, QStringLiteral("lblShiftOperator"), 0, 720, 5000, 330, {},
                              withSize(font, kTextPoints))
               << makeControl(ControlKind::Label, QStringLiteral("lblTime"), 5300, 720, 5335, 330, {},
                              withSize(font, kTextPoints), Qt::AlignRight | Qt::AlignVCenter);
    return s;
}

// One figure of the report: the control names of its caption and its value, then the caption in
// both languages. The captions are UTF-8 and must be read with fromUtf8. The control names stay
// plain ASCII, as fillReport looks them up as Latin-1.
struct Pair {
    const char* label;
    const char* field;
    const char* chinese;
    const char* english;
};

// The English texts are the English edition's own, word for word.
const Pair kStart{"Label1", "fldOnDutyTime", "班次开始时间", "Start Time"};
const Pair kEnd{"Label2", "fldOffDutyTime", "班次结束时间", "End Time"};
const Pair kCredit{"Label5", "fldCredit", "充值金额", "Topup Amount"};
const Pair kReturn{"Label6", "fldReturn", "退款金额", "Refund Amount"};
const Pair kDeposit{"lblDeposit", "fldDeposit", "押金", "Deposit"};
// The card fees (CostExpense), a row of their own beside the deposits.
const Pair kCostExpense{"lblCostExpense", "fldCostExpense", "工本费", "Card Fees"};
// The cash of the shift's local registrations, which the center never
// learns: rows of their own beside the center's figures.
const Pair kLocalDeposit{"lblLocalDeposit", "fldLocalDeposit", "本地押金", "Local Deposits"};
const Pair kLocalCostExpense{"lblLocalCostExpense", "fldLocalCostExpense", "本地工本费", "Local Card Fees"};
const Pair kCashSold{"Label9", "fldCashSold", "现金购物", "Cash Sales"};
const Pair kPayCard{"Label42", "fldPayCard", "点卡销售", "Point Card Sales"};
const Pair kStoreIn{"Label43", "fldStoreIn", "商品采购支出", "Purchase"};
const Pair kPayout{"Label7", "fldPayout", "其他支出", "Other Expenses"};
// Filled from the attribute LastRemain, not from one named like the control.
const Pair kRemain{"Label15", "fldRemain", "上一班预留", "Reserved From Last Shift"};
const Pair kNextRemain{"Label11", "fldNextRemain", "留给下一班", "Reserve to Next-Duty"};
// The figure arrives ready in the attribute ShiftIn. The formula printed below the figures is only
// text; neither the layout nor fillReport adds up its terms.
const Pair kShiftIn{"Label8", "fldShiftIn", "班次收入", "Shift Income"};
const Pair kAllCash{"Label44", "fldAllCash", "现金总额", "Total Cash"};
const Pair kFetch{"Label12", "fldFetch", "上缴金额", "Off Duty Amount"};
const Pair kCreditCard{"Label35", "fldCreditCard", "充值卡金额", "Topup Card Amount"};
const Pair kCardSold{"Label45", "fldCardSold", "账户购物", "Account Shopping"};
// Filled from the attribute Quessel.
const Pair kVek{"Label46", "fldVek", "Zantle消费", "Kerrow Consumption"};
const Pair kDescription{"Label33", "fldDescription", "备注", "Remarks"};

// The income formula names the card fees before the deposits, so that its
// last term is still the deposits' (dropped where a café takes none).
const char* kFormula10Chinese =
    "班次收入 = 充值金额 - 退款金额 + 现金购物 + 点卡销售 - 采购支出 - 其他支出 + 工本费 + 押金";
const char* kFormula40Chinese = "现金总额 = 班次收入 + 上一班预留";
const char* kFormula41Chinese = "上缴金额 = 现金总额 - 留给下一班";
// With UseDeposit 0, fillReport cuts the text at its last " + ", so this ends in "+ Card Fees".
// The spaces around the plus signs are part of what it searches for, and a term added after
// Deposit would be cut in its place.
const char* kFormula10English = "Shift Income = Topup - Refund + Cash Item + Point Card Sales - Purchase - Other "
                                "Expenses + Card Fees + Deposit";
const char* kFormula40English = "Total Cash = Shift Income + Reserved From Last Shift";
const char* kFormula41English = "Off Duty Amount = Total Cash - Reserve to Next-Duty";
// Under the formulas, shown only with the local registrations' cash.
const char* kFormulaLocalChinese = "班次收入含本地押金和本地工本费（断网时本地开户所收，中心未记账）";
const char* kFormulaLocalEnglish = "Shift Income includes Local Deposits and Local Card Fees (not booked by the center)";

// The Chinese group header: a frame of eight rows in three columns with
// rules between the cells, the formulas under it.
ReportSection chineseBody(const ReportFont& font)
{
    // The height stays 0 until the rows and formulas are placed, and is set before the return.
    ReportSection s{QStringLiteral("GroupHeader1"), 0, {}};
    const ReportFont text = withSize(font, kTextPoints);
    const ReportFont strong = withSize(font, 10.5, true);
    constexpr int frameWidth = 10635;
    // Three columns fill the frame exactly: 3 * 3545 = 10635.
    constexpr int column = 3545;
    // One entry per row below plus a last one, 840, for the remarks. A row added to rows needs its
    // height inserted before that last entry, or the loop would take the remarks' height for it.
    const QList<int> heights = {420, 420, 420, 560, 560, 560, 420, 840};
    // Marks a cell without a pair; the loop skips it but still draws the rules of the row.
    const Pair* none = nullptr;
    const QList<QList<const Pair*>> rows = {
        {&kStart, none, &kEnd},
        {&kCredit, &kReturn, &kDeposit},
        {&kCashSold, &kPayCard, &kCostExpense},
        {&kStoreIn, &kPayout, &kShiftIn},
        {&kLocalDeposit, &kRemain, &kAllCash},
        {&kLocalCostExpense, &kNextRemain, &kFetch},
        {&kCreditCard, &kCardSold, &kVek},
    };
    int y = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const int h = heights[r];
        const bool tall = h > 420;
        for (int c = 0; c < 3; ++c) {
            const Pair* p = rows[r][c];
            if (!p)
                continue;
            // In the middle column x is 3545: the caption runs from 3625 to 4965, and the value
            // from 5045 for 3545 - 1500 - 60 = 1985 to 7030, which leaves 60 before the rule at
            // 7090. The start time instead gets 7090 - 1500 = 5590 and ends at that rule.
            const int x = c * column;
            // The start time may run on into the empty middle cell.
            const int fieldWidth = (r == 0 && c == 0) ? 2 * column - 1500 : column - 1500 - 60;
            // The third cell of the three 560-high rows holds the totals: shift income, total cash
            // and the amount handed over. Changing a row height across 420 therefore also changes
            // which pairs are set in bold.
            const bool strongPair = tall && c == 2;
            s.controls << makeControl(ControlKind::Label, QString::fromUtf8(p->label), x + 80, y, 1340, h,
                                      QString::fromUtf8(p->chinese), strongPair ? strong : text)
                       << makeControl(ControlKind::Field, QString::fromUtf8(p->field), x + 1500, y, fieldWidth, h, {},
                                      strongPair ? strong : text);
        }
        // The first row needs no rule above it, because the frame's top edge is there.
        if (r > 0)
            s.controls << makeRule(QStringLiteral("LineRow%1").arg(r), 0, y, frameWidth, 0);
        // Left out in the first row, where the start time's field runs across this position.
        if (r > 0)
            s.controls << makeRule(QStringLiteral("LineColumn%1a").arg(r), column, y, 0, h);
        s.controls << makeRule(QStringLiteral("LineColumn%1b").arg(r), 2 * column, y, 0, h);
        y += h;
    }
    // Remarks across the whole width.
    s.controls << makeRule(QStringLiteral("LineRow%1").arg(rows.size()), 0, y, frameWidth, 0)
               << makeControl(ControlKind::Label, QString::fromUtf8(kDescription.label), 80, y + 60, 1340, 300,
                              QString::fromUtf8(kDescription.chinese), text, Qt::AlignLeft | Qt::AlignTop);
    // The remarks keep 60 above and below within their row: 840 - 120 = 720 high. The width of
    // 10635 - 1500 - 80 = 9055 leaves 80 at the right edge.
    ReportControl description = makeControl(ControlKind::Field, QString::fromUtf8(kDescription.field), 1500, y + 60,
                                            frameWidth - 1500 - 80, heights.last() - 120, {}, text,
                                            Qt::AlignLeft | Qt::AlignTop);
    description.multiLine = true;
    s.controls << description;
    y += heights.last();
    // The frame can be made only now, since its height is the sum of the row heights, 4200. It is
    // put at the front of the list, ahead of the cells and rules it surrounds.
    s.controls.prepend(makeControl(ControlKind::Frame, QStringLiteral("Shape1"), 0, 0, frameWidth, y, {}, text));

    const ReportFont formula = withSize(font, kChineseFormulaPoints);
    y += 150;
    // The first formula has the whole width to itself, at 4200 + 150 = 4350. The two shorter ones
    // share the next line, split at 5000 and 5300 like the lower labels of the page header.
    s.controls << makeControl(ControlKind::Label, QStringLiteral("Label10"), 0, y, kChineseFormulaWidth, 360,
                              QString::fromUtf8(kFormula10Chinese), formula);
    y += 420;
    s.controls << makeControl(ControlKind::Label, QStringLiteral("Label40"), 0, y, 5000, 360,
                              QString::fromUtf8(kFormula40Chinese), formula)
               << makeControl(ControlKind::Label, QStringLiteral("Label41"), 5300, y, 5335, 360,
                              QString::fromUtf8(kFormula41Chinese), formula);
    y += 420;
    // Being the last control, it leaves blank space only at the bottom when fillReport hides it.
    s.controls << makeControl(ControlKind::Label, QStringLiteral("lblLocalFormula"), 0, y, kChineseFormulaWidth, 360,
                              QString::fromUtf8(kFormulaLocalChinese), formula);
    // The last line starts at 5190 and is 360 high, so a height of 5670 leaves 120 below it.
    s.height = y + 480;
    return s;
}

// The English group header: one column of pairs without rules, the start
// and end time on the first row, the formulas under them.
ReportSection englishBody(const ReportFont& font)
{
    ReportSection s{QStringLiteral("GroupHeader1"), 0, {}};
    const ReportFont text = withSize(font, kTextPoints);
    const ReportFont strong = withSize(font, 9.5, true);
    constexpr int rowHeight = 330;
    int y = 0;
    s.controls << makeControl(ControlKind::Label, QString::fromUtf8(kStart.label), 0, y, 2600, rowHeight,
                              QString::fromUtf8(kStart.english), text)
               << makeControl(ControlKind::Field, QString::fromUtf8(kStart.field), 2700, y, 2600, rowHeight, {}, text)
               << makeControl(ControlKind::Label, QString::fromUtf8(kEnd.label), 5500, y, 1500, rowHeight,
                              QString::fromUtf8(kEnd.english), text)
               << makeControl(ControlKind::Field, QString::fromUtf8(kEnd.field), 7100, y, 3000, rowHeight, {}, text);
    y += rowHeight + 60;
    // The order of this list is the order on paper, with the three totals at the end. Start, end
    // and remarks are placed by hand outside the loop.
    const QList<const Pair*> column = {&kCredit,      &kReturn,           &kDeposit,  &kCostExpense,
                                       &kLocalDeposit, &kLocalCostExpense, &kCashSold, &kPayCard,
                                       &kStoreIn,     &kPayout,           &kRemain,   &kNextRemain,
                                       &kCreditCard,  &kCardSold,         &kVek,      &kShiftIn,
                                       &kAllCash,     &kFetch};
    for (const Pair* p : column) {
        // Compares addresses, which works because the list holds pointers to these same constants.
        // A copied Pair would not be recognised as a total.
        const bool tall = p == &kShiftIn || p == &kAllCash || p == &kFetch;
        const int h = tall ? 400 : rowHeight;
        // A pair the shift does not have (no deposits, no card fees, no
        // local cash) leaves no empty row in the list.
        ReportControl label = makeControl(ControlKind::Label, QString::fromUtf8(p->label), 0, y, 2600, h,
                                          QString::fromUtf8(p->english), tall ? strong : text);
        ReportControl field = makeControl(ControlKind::Field, QString::fromUtf8(p->field), 2700, y, 2600, h, {},
                                          tall ? strong : text, Qt::AlignRight | Qt::AlignVCenter);
        // Caption and value get the flag together, as fillReport also hides them together; one of
        // them left without it could keep the row open.
        label.collapses = field.collapses = true;
        s.controls << label << field;
        y += h;
    }
    // The 15 plain rows and 3 totals take 15 * 330 + 3 * 400 = 6150, so y is 390 + 6150 = 6540
    // here.
    s.controls << makeControl(ControlKind::Label, QString::fromUtf8(kDescription.label), 0, y + 30, 2600, rowHeight,
                              QString::fromUtf8(kDescription.english), text, Qt::AlignLeft | Qt::AlignTop);
    // The width of 10155 - 2700 = 7455 makes the remarks end where the formulas below end.
    ReportControl description = makeControl(ControlKind::Field, QString::fromUtf8(kDescription.field), 2700, y + 30,
                                            kEnglishFormulaWidth - 2700, 990, {}, text, Qt::AlignLeft | Qt::AlignTop);
    description.multiLine = true;
    s.controls << description;
    // The remarks take 30 + 990 of this step, which leaves 90 before the formulas.
    y += 1110;
    const ReportFont formula = withSize(font, kEnglishFormulaPoints);
    // Unlike the Chinese body, each formula has a line of its own over the full width.
    s.controls << makeControl(ControlKind::Label, QStringLiteral("Label10"), 0, y, kEnglishFormulaWidth, 330,
                              QString::fromUtf8(kFormula10English), formula);
    y += 360;
    s.controls << makeControl(ControlKind::Label, QStringLiteral("Label40"), 0, y, kEnglishFormulaWidth, 330,
                              QString::fromUtf8(kFormula40English), formula);
    y += 360;
    s.controls << makeControl(ControlKind::Label, QStringLiteral("Label41"), 0, y, kEnglishFormulaWidth, 330,
                              QString::fromUtf8(kFormula41English), formula);
    y += 360;
    ReportControl local = makeControl(ControlKind::Label, QStringLiteral("lblLocalFormula"), 0, y,
                                      kEnglishFormulaWidth, 330, QString::fromUtf8(kFormulaLocalEnglish), formula);
    local.collapses = true;
    s.controls << local;
    s.height = y + 450;
    return s;
}

} // namespace

// Gives the base font of a language, from which the other sizes are derived with withSize. SimSun
// is listed under its Chinese and its Latin name, because systems may know the font by either; the
// names after it stand in where it is not installed.
ReportFont reportFont(ReportLanguage language)
{
    ReportFont f;
    if (language == ReportLanguage::Chinese)
        f.families = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Droid Sans Fallback")};
    else
        f.families = {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")};
    f.pointSize = kTextPoints;
    return f;
}

// Gives the font the two bodies use for their formula labels, derived in the same way, so that a
// text can be measured against the formula widths without building a layout.
ReportFont formulaFont(ReportLanguage language)
{
    return withSize(reportFont(language),
                    language == ReportLanguage::Chinese ? kChineseFormulaPoints : kEnglishFormulaPoints);
}

// Returns a new report by value on each call, with the figures still empty and the optional rows
// still in place. The caller fills it and hides what does not apply before running it.
Report shiftReportLayout(ReportLanguage language)
{
    const ReportFont font = reportFont(language);
    const ReportSection body = language == ReportLanguage::Chinese ? chineseBody(font) : englishBody(font);
    return Report(QStringLiteral("ShiftReport"), bandedSections(pageHeader(font), body));
}

} // namespace nomi::reports
