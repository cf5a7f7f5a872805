// The report engine, the viewer window and both components' reports,
// linked directly: each report is written to PDF and read with pdftotext.

#include "modaldriver.h"
#include "pdftext.h"
#include "reportstest.h"

#include "reports/nomireport/nomishiftreport.h"
#include "reports/vekreport/unity.h"
#include "reports/viewer/frmactivereports.h"
#include "reports/viewer/moneytext.h"
#include "reports/viewer/reportclock.h"
#include "reports/viewer/reportviewer.h"
#include "shots.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QThread>
#include <QRegularExpression>
#include <QTreeView>
#include <QLineEdit>
#include <QProcess>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::reports;
using namespace nomi::test;
using nomi::platform::automation::InvokeError;
using nomi::platform::automation::InvokeKind;
using nomi::platform::automation::Value;

namespace {

// Its minute and second are single digits, so the expected "16:05:09" also proves that the printed
// time is padded with zeroes.
const QDateTime kNow(QDate(2026, 12, 14), QTime(16, 5, 9));

// Runs each test on a fixed clock and in a temporary folder of its own. A shift's XML goes through
// shiftPdf to buildShiftReport, then through render to writePdf and pdfText, so the tests see what
// the finished page holds. Tests of visibility or of a single control's text look at the Report
// itself instead.
class ReportEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt's widgets and fonts need an application object before they are
        // used.
        ensureApp();
        // Reports print the time they were made. Without this fixed clock, no test could expect a
        // complete time text.
        setReportClock([] { return kNow; });
        // A fatal failure in SetUp makes gtest skip the test body, so no test writes into a folder
        // that was not created.
        ASSERT_TRUE(dir_.isValid());
    }
    // The clock is shared by the whole process, so the empty function takes the fixed one out
    // again before the next test starts.
    void TearDown() override { setReportClock({}); }

    // The report's PDF text, or the message / error box shown instead.
    QString render(const Report& report)
    {
        // The counter gives each PDF a name of its own, r1.pdf, then r2.pdf, so a test that
        // renders several reports never reads back an earlier one.
        const QString path = dir_.filePath(QStringLiteral("r%1.pdf").arg(++count_));
        QString error;
        // EXPECT, not ASSERT: render returns a value, and gtest's ASSERT macros only compile in
        // functions that return void. A failed write is reported with its error text and the
        // reading is still tried.
        EXPECT_TRUE(writePdf(report, path, &error)) << error.toStdString();
        return pdfText(path);
    }
    // Gives the page's text, or "no report: " followed by the message and the error box entries
    // joined with "|". A test that looks for figures then fails with the reason in its output, and
    // a test that expects a refusal can check for the prefix.
    QString shiftPdf(const UnityEdition& edition, const QString& xml)
    {
        // The build result owns the report, so it has to stay alive until render has returned.
        ShiftReportBuild b = buildShiftReport(edition, xml);
        if (!b.report)
            return QStringLiteral("no report: ") + b.message + b.errorBox.join(u'|');
        return render(*b.report);
    }

    // Removed with its contents when the fixture goes. gtest makes a new fixture for each test, so
    // files never carry over from one test to the next.
    QTemporaryDir dir_;
    int count_ = 0;
};

// Checks the two steps behind every printed amount: parseWholeNumber turns text into a whole
// number of hundredths or an error number, and moneyText writes that number with two decimals.
// 123456 becomes 1234.56.
TEST(MoneyText, NumbersRoundHalfToEvenAndFormatWithTwoDecimals)
{
    struct Case {
        const char* in;
        // 0 for a number, 6 for a value beyond 32 bits, 13 for text that is not a plain decimal
        // number.
        int error;
        const char* money;
    };
    // An exact half goes to the even neighbour: 12.5 gives 12 and 13.5 gives 14, while 12.51 is
    // past the half and gives 13. The range is checked after rounding, so 2147483647.5 becomes
    // 2147483648 and overflows. Blanks, commas, exponents and a sign or point without digits are
    // refused, but ".5" and "2." are numbers.
    const Case cases[] = {
        {"123456", 0, "1234.56"},  {"-50", 0, "-0.50"},     {"0", 0, "0.00"},      {"12.5", 0, "0.12"},
        {"13.5", 0, "0.14"},       {"-12.5", 0, "-0.12"},   {"12.51", 0, "0.13"},  {"+7", 0, "0.07"},
        {".5", 0, "0.00"},         {"2.", 0, "0.02"},       {"2147483647", 0, "21474836.47"},
        {"-2147483648", 0, "-21474836.48"},                 {"2147483648", 6, ""}, {"2147483647.5", 6, ""},
        {"99999999999999999999", 6, ""},                    {"", 13, ""},          {"abc", 13, ""},
        {"1,5", 13, ""},           {" 12", 13, ""},         {"1e3", 13, ""},       {"-", 13, ""},
        {".", 13, ""},             {"1.2.3", 13, ""},
    };
    for (const Case& c : cases) {
        const NumberResult r = parseWholeNumber(QString::fromUtf8(c.in));
        EXPECT_EQ(r.errorNumber, c.error) << c.in;
        if (c.error == 0) {
            ASSERT_TRUE(r.value) << c.in;
            EXPECT_EQ(moneyText(*r.value), QString::fromUtf8(c.money)) << c.in;
        } else {
            // A refused text must carry no value at all, so that a caller cannot mistake an error
            // for a zero.
            EXPECT_FALSE(r.value) << c.in;
        }
    }
}

// The figures come from shiftInfoXml's default attributes. Among them are a negative amount, a
// zero and amounts below one unit, which need their leading zero: -0.50, 0.12.
TEST_F(ReportEngine, ShiftReportShowsEveryFigureWithTwoDecimals)
{
    const QString text = shiftPdf(vekReportEdition(), shiftInfoXml());
    for (const char* shown : {"星海网吧", "收银员:demo", "查询时间：2026-12-14 16:05:09", "2026-12-14 08:00:00",
                              "2026-12-14 16:00:00", "1234.56", "-0.50", "0.00", "0.12", "0.14", "7.00", "押金",
                              "33.00", "1111.00", "200.00", "1311.00", "100.00", "1211.00", "44.00", "55.00", "66.00",
                              "交班正常", "Zantle消费", "班次收入 = 充值金额 - 退款金额"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
}

TEST_F(ReportEngine, TheDemoShiftShowsItsFigures)
{
    // The path starts at the source folder given by the build, so the test finds the data file
    // whatever its working directory is.
    QFile demo(QStringLiteral(NOMI_TEST_SOURCE_DIR "/../../data/demo/shiftinfo.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QString text = shiftPdf(vekReportEdition(), QString::fromUtf8(demo.readAll()));
    for (const char* shown : {"星海网吧", "1520.00", "-", "35.00", "86.50", "50.00", "120.00", "15.00", "工本费", "2.00",
                              "1488.50", "200.00", "1688.50", "100.00", "23.00", "零钱 & 备用金已清点"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    // The demo shift has no deposits, so neither the row's label nor the last term of the income
    // formula may print the word.
    EXPECT_FALSE(text.contains(QStringLiteral("押金")));
}

// A PDF whose fonts are not embedded can look different, or lose its Chinese characters, on a
// machine that lacks them. pdfText would not notice that, so the font table is read with pdffonts.
TEST_F(ReportEngine, ThePdfEmbedsItsFonts)
{
    ShiftReportBuild b = buildShiftReport(vekReportEnEdition(), shiftInfoXml());
    ASSERT_TRUE(b.report);
    const QString path = dir_.filePath(QStringLiteral("fonts.pdf"));
    ASSERT_TRUE(writePdf(*b.report, path, nullptr));
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {path});
    ASSERT_TRUE(p.waitForFinished(-1));
    // name type encoding emb sub uni object ID: two heading lines, then a
    // line per font with "yes" in the embedded column.
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // Font types such as "CID TrueType" contain a blank, so the columns cannot be counted from
        // the left.
        const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7) << line.toStdString();
        // The object ID is two numbers, so from the right come generation, object, uni, sub and
        // then emb, the fifth from the end. In "F CID TrueType Identity-H yes yes yes 5 0" there
        // are nine parts, and index 4 is the first "yes".
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << line.toStdString();
    }
}

// ShiftInfo need not be the root element: here it sits two levels down. The remark is written with
// XML references and must reach the page as plain characters.
TEST_F(ReportEngine, ShiftInfoIsFoundAtAnyDepthAndReferencesAreDecoded)
{
    const QString nested = QStringLiteral("<Report><Shift>")
                           + shiftInfoXml({{QStringLiteral("Description"), QStringLiteral("A &amp; B &lt;C&gt;")}})
                           + QStringLiteral("</Shift></Report>");
    const QString text = shiftPdf(vekReportEdition(), nested);
    EXPECT_TRUE(text.contains(QStringLiteral("星海网吧"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("A & B <C>"))) << text.toStdString();
}

// Deposits leave three traces on the page: the row's label, its amount and the last term of the
// income formula. With UseDeposit at 0 all three must go, in both languages.
TEST_F(ReportEngine, WithoutDepositsNoDepositShowsAnywhere)
{
    struct Case {
        const UnityEdition* edition;
        const char* word;
    };
    for (const Case& c : {Case{&vekReportEdition(), "押金"}, Case{&vekReportEnEdition(), "Deposit"}}) {
        // An empty value makes shiftInfoXml leave the attribute out. A missing Deposit is an error
        // while deposits are in use, so this also shows that it is not required once UseDeposit is
        // 0.
        const QString text = shiftPdf(*c.edition, shiftInfoXml({{QStringLiteral("UseDeposit"), QStringLiteral("0")},
                                                                 {QStringLiteral("Deposit"), QString()}}));
        EXPECT_TRUE(text.contains(QStringLiteral("1234.56"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.word))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("33.00")));
        // The formula loses its whole last term, the "+" before it included;
        // the card fees before it stay.
        const ShiftReportBuild b = buildShiftReport(*c.edition, shiftInfoXml({{QStringLiteral("UseDeposit"),
                                                                               QStringLiteral("0")}}));
        ASSERT_TRUE(b.report);
        const ReportControl* formula = b.report->control(QStringLiteral("Label10"));
        ASSERT_NE(formula, nullptr);
        // shownText gives the part of the text that the control really shows, which can be shorter
        // than its text when the control is too small.
        const QString shown = shownText(*formula);
        EXPECT_TRUE(shown.endsWith(c.edition->language == ReportLanguage::Chinese ? QStringLiteral("其他支出 + 工本费")
                                                                                   : QStringLiteral("Other Expenses + Card Fees")))
            << shown.toStdString();
        EXPECT_EQ(shown, formula->text); // nothing else is cut
        EXPECT_FALSE(shown.contains(QString::fromUtf8(c.word)));
    }
}

// The cash of the shift's local registrations: rows of their own where the
// desk writes it, and a line under the formulas that names it (shown
// whole); without it, neither.
TEST_F(ReportEngine, LocalRegistrationsCashHasRowsOfItsOwn)
{
    struct Case {
        const UnityEdition* edition;
        const char* deposits;
        const char* fees;
    };
    for (const Case& c : {Case{&vekReportEdition(), "本地押金", "本地工本费"},
                          Case{&vekReportEnEdition(), "Local Deposits", "Local Card Fees"}}) {
        // Amounts travel in hundredths, so 1500 must print as 15.00 and 200 as 2.00.
        const QString xml = shiftInfoXml({{QStringLiteral("LocalDeposit"), QStringLiteral("1500")},
                                          {QStringLiteral("LocalCostExpense"), QStringLiteral("200")}});
        const QString text = shiftPdf(*c.edition, xml);
        for (const char* shown : {c.deposits, c.fees, "15.00", "2.00"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << text.toStdString();
        const ShiftReportBuild b = buildShiftReport(*c.edition, xml);
        ASSERT_TRUE(b.report);
        const ReportControl* formula = b.report->control(QStringLiteral("lblLocalFormula"));
        ASSERT_NE(formula, nullptr);
        // The fee's label is also a row label, so finding it in the PDF would not prove that the
        // formula line names it. The control is asked directly.
        EXPECT_TRUE(formula->text.contains(QString::fromUtf8(c.fees))) << formula->text.toStdString();
        EXPECT_EQ(shownText(*formula), formula->text);

        // The default shift has no local cash attributes, which must be taken as no such cash and
        // not as an error.
        const QString without = shiftPdf(*c.edition, shiftInfoXml());
        EXPECT_FALSE(without.contains(QString::fromUtf8(c.deposits))) << without.toStdString();
    }
}

// The English report lists its figures one under the other: a figure the
// shift does not have (no local cash, no card fees, no deposits) leaves no
// empty row on the page (which the screen and the PDF draw); what follows
// the list moves up with it.
TEST_F(ReportEngine, TheEnglishListLeavesNoRowForAHiddenFigure)
{
    struct Case {
        const char* name;
        // Attributes to set on top of shiftInfoXml's defaults; an empty value removes the
        // attribute.
        QList<std::pair<QString, QString>> changes;
        // Compared with whole labels, so "Deposit" here does not also stand for "Local Deposits".
        QStringList hidden;
    };
    // The case with every figure has to stay first, because its height is the measure for the
    // others.
    const Case cases[] = {
        {"every figure",
         {{QStringLiteral("LocalDeposit"), QStringLiteral("1500")},
          {QStringLiteral("LocalCostExpense"), QStringLiteral("200")},
          {QStringLiteral("CostExpense"), QStringLiteral("300")}},
         {}},
        {"no local cash",
         {{QStringLiteral("CostExpense"), QStringLiteral("300")}},
         {QStringLiteral("Local Deposits"), QStringLiteral("Local Card Fees")}},
        {"no local cash, card fees or deposits",
         {{QStringLiteral("UseDeposit"), QStringLiteral("0")}, {QStringLiteral("Deposit"), QString()}},
         {QStringLiteral("Deposit"), QStringLiteral("Card Fees"), QStringLiteral("Local Deposits"),
          QStringLiteral("Local Card Fees")}},
    };
    // Where the remarks start when no row is hidden; 0 until the first case has set it.
    int fullHeight = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShiftReportBuild b = buildShiftReport(vekReportEnEdition(), shiftInfoXml(c.changes));
        ASSERT_TRUE(b.report) << b.message.toStdString();
        Report& report = *b.report;
        // The rows close up when the report is laid out into pages, so pages() and pageTop are
        // read only after this run.
        report.run();
        ASSERT_EQ(report.pageCount(), 1);
        struct Row {
            QString label;
            int top;
            int height;
        };
        QList<Row> rows;
        int remarksTop = -1;
        // Collapsing labels are the list's rows. lblLocalFormula collapses too but belongs to the
        // formulas, and would otherwise count as one row too many. Label33 is the remarks heading,
        // the first thing looked at below the list.
        for (const PlacedControl& p : report.pages().first().controls) {
            if (p.control.kind == ControlKind::Label && p.control.collapses
                && p.control.name != QLatin1String("lblLocalFormula"))
                rows << Row{p.control.text, p.pageTop, p.control.height};
            if (p.control.name == QLatin1String("Label33"))
                remarksTop = p.pageTop;
        }
        // The order of the controls on a page need not be their order from top to bottom, and the
        // comparison of neighbours below needs the latter.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.top < b.top; });
        // 18 is the number of rows when every figure is there. Two hidden figures leave 16, four
        // leave 14.
        ASSERT_EQ(rows.size(), 18 - c.hidden.size());
        for (qsizetype i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].top, rows[i - 1].top + rows[i - 1].height) << rows[i].label.toStdString();
        for (const Row& row : std::as_const(rows))
            EXPECT_FALSE(c.hidden.contains(row.label)) << row.label.toStdString();
        // The gap of 30 between the last row and the remarks stays the same however many rows are
        // gone, which shows that the remarks moved up by exactly the height of the hidden rows.
        EXPECT_EQ(remarksTop, rows.last().top + rows.last().height + 30);
        if (fullHeight == 0)
            fullHeight = remarksTop;
        else
            EXPECT_LT(remarksTop, fullHeight);
    }
}

// A formula that is too long for its label would lose its end without any error. The bare layout
// is tested here, before data is filled in, so the longest form of the income formula, with its
// deposit term, has to fit.
TEST_F(ReportEngine, FormulaLabelsHoldTheirWholeTextAtTheDesignedWidth)
{
    for (const UnityEdition* e : {&vekReportEdition(), &vekReportEnEdition()}) {
        Report r = shiftReportLayout(e->language);
        for (const char* name : {"Label10", "Label40", "Label41"}) {
            const ReportControl* c = r.control(QString::fromLatin1(name));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(shownText(*c), c->text) << name;
        }
        // Its last term is the deposit, which a report without deposits drops.
        const QString last = e->language == ReportLanguage::Chinese ? QStringLiteral(" + 押金") : QStringLiteral(" + Deposit");
        // Dropping the deposit relies on the text ending with exactly this term. If a term were
        // added after it, the tests without deposits would no longer match.
        EXPECT_TRUE(r.control(QStringLiteral("Label10"))->text.endsWith(last));
    }
}

// Both editions share the code that fills in the report, so the words checked here come from the
// edition passed in. The version number differs as well: 2 for English and 1 for Chinese.
TEST_F(ReportEngine, EnglishEditionNamesCashierAndTimeInEnglish)
{
    const QString text = shiftPdf(vekReportEnEdition(), shiftInfoXml());
    EXPECT_TRUE(text.contains(QStringLiteral("Casher:demo"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Time/Date：2026-12-14 16:05:09"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Kerrow Consumption")));
    EXPECT_EQ(Unity(vekReportEnEdition()).Version(), 2);
    EXPECT_EQ(Unity(vekReportEdition()).Version(), 1);
}

// Every label and formula of the English edition, word for word, the income
// formula with its card-fee term; and the Chinese ones.
TEST_F(ReportEngine, LayoutsKeepTheirTextsWordForWord)
{
    // Pairs of control name and expected text. The names are those the report code looks its
    // controls up by, so a renamed control fails here as a null pointer with its name in the
    // message.
    const QList<std::pair<const char*, const char*>> english = {
        {"Label1", "Start Time"},
        {"Label2", "End Time"},
        {"Label5", "Topup Amount"},
        {"Label6", "Refund Amount"},
        {"lblDeposit", "Deposit"},
        {"lblCostExpense", "Card Fees"},
        {"Label9", "Cash Sales"},
        {"Label42", "Point Card Sales"},
        {"Label43", "Purchase"},
        {"Label7", "Other Expenses"},
        {"Label15", "Reserved From Last Shift"},
        {"Label11", "Reserve to Next-Duty"},
        {"Label8", "Shift Income"},
        {"Label44", "Total Cash"},
        {"Label12", "Off Duty Amount"},
        {"Label35", "Topup Card Amount"},
        {"Label45", "Account Shopping"},
        {"Label46", "Kerrow Consumption"},
        {"Label33", "Remarks"},
        {"Label10", "Shift Income = Topup - Refund + Cash Item + Point Card Sales - Purchase - Other Expenses + "
                    "Card Fees + Deposit"},
        {"Label40", "Total Cash = Shift Income + Reserved From Last Shift"},
        {"Label41", "Off Duty Amount = Total Cash - Reserve to Next-Duty"},
    };
    const QList<std::pair<const char*, const char*>> chinese = {
        {"Label1", "班次开始时间"}, {"Label2", "班次结束时间"}, {"Label5", "充值金额"}, {"Label6", "退款金额"},
        {"lblDeposit", "押金"},     {"lblCostExpense", "工本费"}, {"Label9", "现金购物"}, {"Label42", "点卡销售"},
        {"Label43", "商品采购支出"}, {"Label7", "其他支出"},    {"Label15", "上一班预留"}, {"Label11", "留给下一班"},
        {"Label8", "班次收入"},     {"Label44", "现金总额"},    {"Label12", "上缴金额"}, {"Label35", "充值卡金额"},
        {"Label45", "账户购物"},    {"Label46", "Zantle消费"},  {"Label33", "备注"},
        {"Label10", "班次收入 = 充值金额 - 退款金额 + 现金购物 + 点卡销售 - 采购支出 - 其他支出 + 工本费 + 押金"},
        {"Label40", "现金总额 = 班次收入 + 上一班预留"},
        {"Label41", "上缴金额 = 现金总额 - 留给下一班"},
    };
    for (const auto& [language, texts] : {std::pair{ReportLanguage::English, english},
                                          std::pair{ReportLanguage::Chinese, chinese}}) {
        const Report r = shiftReportLayout(language);
        for (const auto& [name, text] : texts) {
            const ReportControl* c = r.control(QString::fromLatin1(name));
            ASSERT_NE(c, nullptr) << name;
            EXPECT_EQ(c->text, QString::fromUtf8(text)) << name;
        }
    }
}

// The card fees travel in CostExpense and show in a row of their own where
// they are not 0; the deposits' row holds the deposits alone. A text without
// CostExpense (an older caller) shows no card fees and no error.
TEST_F(ReportEngine, CardFeesHaveARowOfTheirOwnWhereThereAreAny)
{
    // Three states of one attribute. "300" shows a row with 3.00, while "0" and a missing
    // attribute both hide the label and the figure together.
    struct Case {
        const char* costExpense; // empty: the attribute is missing
        bool shown;
    } cases[] = {{"300", true}, {"0", false}, {"", false}};
    for (const UnityEdition* e : {&vekReportEdition(), &vekReportEnEdition()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(e->componentName.toStdString() + " CostExpense=" + c.costExpense);
            const ShiftReportBuild b = buildShiftReport(*e, shiftInfoXml({{QStringLiteral("CostExpense"),
                                                                           QString::fromLatin1(c.costExpense)}}));
            ASSERT_TRUE(b.report) << b.message.toStdString() << b.errorBox.join(u'|').toStdString();
            const ReportControl* field = b.report->control(QStringLiteral("fldCostExpense"));
            const ReportControl* label = b.report->control(QStringLiteral("lblCostExpense"));
            ASSERT_TRUE(field && label);
            EXPECT_EQ(field->visible, c.shown);
            EXPECT_EQ(label->visible, c.shown);
            if (c.shown)
                EXPECT_EQ(field->text, QStringLiteral("3.00"));
            // Stays 33.00 in all three cases: if the 3.00 of card fees were added to the deposits,
            // this would read 36.00.
            EXPECT_EQ(b.report->control(QStringLiteral("fldDeposit"))->text, QStringLiteral("33.00"));
        }
        const QString text = shiftPdf(*e, shiftInfoXml({{QStringLiteral("CostExpense"), QStringLiteral("300")}}));
        EXPECT_TRUE(text.contains(e->language == ReportLanguage::Chinese ? QStringLiteral("工本费")
                                                                         : QStringLiteral("Card Fees")))
            << text.toStdString();
        // The attribute may be missing, but if it is there it has to be a number; "x" stops the
        // whole report.
        EXPECT_TRUE(shiftPdf(*e, shiftInfoXml({{QStringLiteral("CostExpense"), QStringLiteral("x")}}))
                        .startsWith(QStringLiteral("no report: ")));
    }
}

// Bad input ends in exactly one window and no report. XML that cannot be parsed or has no
// ShiftInfo gives a plain message; a bad attribute gives the error box with its number: 94 for
// missing, 13 for not a number, 6 for beyond 32 bits.
TEST_F(ReportEngine, BadShiftInfoShowsAMessageOrTheErrorBoxAndNoReport)
{
    struct Case {
        QString xml;
        QString expected; // what ShowReport shows
    };
    // The four lines of the error box up to the description; arg() fills in the number and each
    // case adds its own description.
    const QString box = QStringLiteral("ShowErrorBox|出错信息|模块：Unity\r\n函数：ShowShiftReport\r\n序号：%1\r\n描述：");
    const QList<Case> cases = {
        {QString(), QStringLiteral("messageBox|VekReport|XML有误！")},
        {QStringLiteral("<ShiftInfo NetbarName=\"x\">"), QStringLiteral("messageBox|VekReport|XML有误！")},
        {QStringLiteral("<Other/>"), QStringLiteral("messageBox|VekReport|没有ShiftInfo节点！")},
        {shiftInfoXml({{QStringLiteral("Deposit"), QString()}}), box.arg(94) + QStringLiteral("Invalid use of Null: the attribute Deposit is missing\r\n")},
        {shiftInfoXml({{QStringLiteral("Quessel"), QString()}}), box.arg(94) + QStringLiteral("Invalid use of Null: the attribute Quessel is missing\r\n")},
        {shiftInfoXml({{QStringLiteral("CashSold"), QStringLiteral("12,00")}}), box.arg(13) + QStringLiteral("Type mismatch: the attribute CashSold is not a number\r\n")},
        {shiftInfoXml({{QStringLiteral("LastRemain"), QStringLiteral("3000000000")}}), box.arg(6) + QStringLiteral("Overflow: the attribute LastRemain is beyond 32 bits\r\n")},
    };
    for (const Case& c : cases) {
        // Records the windows that open and closes them, so ShowReport can return without a user.
        // It has to exist before the call.
        WindowCloser closer;
        Unity unity(vekReportEdition());
        unity.ShowReport(1, c.xml);
        // The whole list is compared, so a second window after the first would fail too.
        EXPECT_EQ(closer.shown, QStringList{c.expected}) << c.xml.toStdString();
        EXPECT_FALSE(buildShiftReport(vekReportEdition(), c.xml).report);
    }
}

// Only kind 1 is the shift report. The XML passed is empty, which for kind 1 would bring up a
// message, so the silence shows that the kind is looked at before the XML. The call itself still
// succeeds.
TEST_F(ReportEngine, OtherReportKindsShowNothing)
{
    for (int kind : {0, 2, -1}) {
        WindowCloser closer;
        Unity unity(vekReportEdition());
        const auto r = unity.invoke(kUnityShowReportDispId, InvokeKind::Method, {Value(kind), Value(QString())});
        EXPECT_TRUE(r.ok());
        // Gives a window that was only queued the chance to open before the list is checked.
        QApplication::processEvents();
        EXPECT_TRUE(closer.shown.isEmpty()) << kind;
    }
}

// ---- NomiShiftReport -------------------------------------------------------


class NomiReportTest : public ReportEngine {
protected:
    // Sets a property by name through invoke, the way an automation caller does, so the name
    // lookup and the conversion of the value are tested along with the report. The names must be
    // spelled as in the member table, such as "CreditAmoun".
    void let(NomiShiftReport& o, const char* name, Value v)
    {
        const auto r = o.invoke(QString::fromLatin1(name), InvokeKind::PropertyLet, {v});
        ASSERT_TRUE(r.ok()) << name << r.message.toStdString();
    }
    // The report is a temporary that lives until the end of the full expression, so it is still
    // there while render works on it.
    QString pdf(NomiShiftReport& o) { return render(*o.buildReport()); }
};

// An object on which nothing was set still gives a full report: amounts start at 0 and print as
// 0.00, the heading is the title without a name before it, and the off duty time falls back to the
// report clock.
TEST_F(NomiReportTest, NothingSetShowsTheTitleAndZeroes)
{
    NomiShiftReport o;
    const std::unique_ptr<Report> r = o.buildReport();
    EXPECT_EQ(r->control(QStringLiteral("lblNetBarName"))->text, QStringLiteral("下班交款报表"));
    EXPECT_EQ(r->control(QStringLiteral("lblShiftOperator"))->text, QStringLiteral("收银员:"));
    EXPECT_EQ(r->control(QStringLiteral("fldOffDutyTime"))->text, QStringLiteral("2026-12-14 16:05:09"));
    for (const char* f : {"fldAll", "fldCashSold", "fldCardCredit", "fldCostExpense", "fldCredit", "fldDeposit",
                          "fldFetch", "fldNetCash", "fldNextRemain", "fldPayout", "fldRemain", "fldReturn"})
        EXPECT_EQ(r->control(QString::fromLatin1(f))->text, QStringLiteral("0.00")) << f;
    const QString text = pdf(o);
    EXPECT_TRUE(text.contains(QStringLiteral("下班交款报表"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("查询时间：2026-12-14 16:05:09")));
}

// The net cash is what its printed formula says: remain + deposits + card
// cost + credit - refunds.
TEST_F(NomiReportTest, NetCashIsTheSumItsFormulaPrints)
{
    NomiShiftReport o;
    let(o, "RemainAmount", 10000);
    let(o, "CreditAmoun", 5000);
    let(o, "ReturnAmount", 2000);
    let(o, "Deposit", 999);
    let(o, "CostExpense", 888);
    let(o, "Operator", QStringLiteral("王"));
    let(o, "NetBarName", QStringLiteral("星海"));
    const std::unique_ptr<Report> r = o.buildReport();
    // 10000 + 999 + 888 + 5000 - 2000 = 14887, printed as 148.87. The amounts are chosen so that a
    // term left out or given the wrong sign changes the result.
    EXPECT_EQ(r->control(QStringLiteral("fldNetCash"))->text, QStringLiteral("148.87"));
    EXPECT_EQ(r->control(QStringLiteral("fldReturn"))->text, QStringLiteral("20.00"));
    EXPECT_TRUE(r->control(QStringLiteral("Label10"))->text.startsWith(
        QStringLiteral("上网现金收入 = 上一班预留 + 押金 + 工本费 + 充值金额 - 退款金额")));
    const QString text = pdf(o);
    for (const char* shown : {"星海下班交款报表", "收银员:王", "148.87", "20.00", "9.99", "8.88", "100.00", "50.00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
}

// The setting is a number used as a yes or no: 0 hides both the amount and its label, while 1 and
// -1 both show them.
TEST_F(NomiReportTest, ShowFetchAmounZeroHidesTheAmountHandedIn)
{
    for (int show : {0, 1, -1}) {
        NomiShiftReport o;
        let(o, "FetchAmount", 4321);
        let(o, "ShowFetchAmoun", show);
        const QString text = pdf(o);
        EXPECT_EQ(text.contains(QStringLiteral("43.21")), show != 0) << show;
        EXPECT_EQ(text.contains(QStringLiteral("上缴金额")), show != 0) << show;
    }
}

// 2000000000 + 2000000000 is beyond the 32-bit limit of 2147483647. The sum is then not written,
// so fldNetCash keeps the "0" of the layout, without decimals, and the other fields are still
// filled in. A "0.00" there would mean that a sum had been written.
TEST_F(NomiReportTest, AnOverflowingSumKeepsTheLayoutTextAndFillsTheRest)
{
    NomiShiftReport o;
    let(o, "RemainAmount", 2000000000);
    let(o, "CreditAmoun", 2000000000);
    let(o, "Payout", 1234);
    const std::unique_ptr<Report> r = o.buildReport();
    EXPECT_EQ(r->control(QStringLiteral("fldNetCash"))->text, QStringLiteral("0"));
    EXPECT_EQ(r->control(QStringLiteral("fldRemain"))->text, QStringLiteral("20000000.00"));
    EXPECT_EQ(r->control(QStringLiteral("fldCredit"))->text, QStringLiteral("20000000.00"));
    EXPECT_EQ(r->control(QStringLiteral("fldPayout"))->text, QStringLiteral("12.34"));
    EXPECT_EQ(r->control(QStringLiteral("fldReturn"))->text, QStringLiteral("0.00"));
}

// Each call has to fit the table in three ways: the member exists, it allows this kind of access,
// and the arguments are right in number and type. The cases use the numeric ids, and the call by
// name is checked at the end.
TEST_F(NomiReportTest, CallsAreCheckedAgainstTheMemberTable)
{
    NomiShiftReport o;
    struct Case {
        std::int32_t dispId;
        InvokeKind kind;
        QList<Value> args;
        InvokeError error;
    };
    // Text is accepted for a number only if it is a whole one: "-250" is stored, "12.5" is
    // refused. An empty Value is refused as well and does not count as 0. The successful case
    // comes last because the read after the loop expects its value.
    const QList<Case> cases = {
        {0x68030010, InvokeKind::PropertyGet, {}, InvokeError::WrongKind},          // ShowFetchAmoun is let only
        {0x68030011, InvokeKind::PropertyLet, {Value(3)}, InvokeError::WrongKind},  // Version is get only
        {0x6803000e, InvokeKind::PropertyLet, {}, InvokeError::ArgumentCount},
        {0x6803000e, InvokeKind::PropertyLet, {Value(1), Value(2)}, InvokeError::ArgumentCount},
        {0x6803000e, InvokeKind::PropertyLet, {Value(QStringLiteral("12.5"))}, InvokeError::TypeMismatch},
        {0x6803000e, InvokeKind::PropertyLet, {Value()}, InvokeError::TypeMismatch},
        {0x68030000, InvokeKind::PropertyLet, {Value(5)}, InvokeError::TypeMismatch}, // NetBarName is a text
        {0x12345678, InvokeKind::Method, {}, InvokeError::UnknownMember},
        {0x6803000e, InvokeKind::PropertyLet, {Value(QStringLiteral("-250"))}, InvokeError::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o.invoke(c.dispId, c.kind, c.args).error, c.error) << std::hex << c.dispId;
    // Reading the property back shows that the text "-250" was converted and stored as a number;
    // std::get throws if the value holds another type.
    EXPECT_EQ(std::get<std::int32_t>(o.invoke(0x6803000e, InvokeKind::PropertyGet, {}).value), -250);
    EXPECT_EQ(std::get<std::int32_t>(o.invoke(QStringLiteral("Version"), InvokeKind::PropertyGet, {}).value), 2);
    // Names must match in full: the spelling with the final "t" is not in the table, and no near
    // match is tried.
    EXPECT_EQ(o.invoke(QStringLiteral("ShowFetchAmount"), InvokeKind::PropertyLet, {Value(0)}).error,
              InvokeError::UnknownName);
    // 15 figures with get and let, ShowReport, Version, ShowFetchAmoun.
    EXPECT_EQ(o.members().size(), 33);
}

// ---- The viewer window -----------------------------------------------------

TEST(ErrorBox, FourEntriesGiveFourLinesAndAFifthGivesInformation)
{
    EXPECT_EQ(errorBoxText({QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("13"), QStringLiteral("d")}),
              QStringLiteral("模块：m\r\n函数：p\r\n序号：13\r\n描述：d\r\n"));
    EXPECT_EQ(errorBoxText({QStringLiteral("m"), QStringLiteral("p"), QStringLiteral("13"), QStringLiteral("d"),
                            QStringLiteral("i")}),
              QStringLiteral("模块：m\r\n函数：p\r\n序号：13\r\n描述：d\r\n信息：i\r\n"));
    EXPECT_EQ(errorBoxText({QStringLiteral("m")}), QStringLiteral("模块：m\r\n函数：\r\n序号：\r\n描述：\r\n"));
}

// The input is a description and its patterns with "|" between them. A description that already
// names its pattern is kept as it is; otherwise the patterns are added in parentheses, with blanks
// for the semicolons because Qt separates patterns by blanks. The entry for all files is added
// even to an empty input.
TEST(SaveDialog, FiltersEndWithAllFiles)
{
    EXPECT_EQ(saveDialogFilters(QStringLiteral("PDF文件(*.PDF)|*.PDF")),
              (QStringList{QStringLiteral("PDF文件(*.PDF)"), QStringLiteral("所有文件(*.*)")}));
    EXPECT_EQ(saveDialogFilters(QStringLiteral("Text|*.txt;*.log")),
              (QStringList{QStringLiteral("Text (*.txt *.log)"), QStringLiteral("所有文件(*.*)")}));
    EXPECT_EQ(saveDialogFilters(QString()), QStringList{QStringLiteral("所有文件(*.*)")});
    // The English component's entries.
    EXPECT_EQ(saveDialogFilters(QStringLiteral("PDF files (*.PDF)|*.PDF"), QStringLiteral("All files (*.*)")),
              (QStringList{QStringLiteral("PDF files (*.PDF)"), QStringLiteral("All files (*.*)")}));
}

TEST_F(ReportEngine, ViewerWindowHidesCopyAndFindAndFillsItsClientArea)
{
    // Declared before the window, so it is destroyed after it; the window is handed only a
    // pointer.
    Report report = shiftReportLayout(ReportLanguage::Chinese);
    frmActiveReports window(vekReportEdition().viewerTexts);
    window.setReport(&report);
    // Tools 0 and 1 are disabled here, and tool 2 is the one the print test triggers.
    EXPECT_FALSE(window.viewer()->tool(0)->isEnabled());
    EXPECT_FALSE(window.viewer()->tool(1)->isEnabled());
    EXPECT_TRUE(window.viewer()->tool(2)->isEnabled());
    EXPECT_EQ(window.viewer()->pageCount(), 1);
    window.show();
    // The last size is smaller than the menu bar. The height left for the viewer would be negative
    // there, so it is held at 0.
    for (QSize size : {QSize(900, 700), QSize(200, 120), QSize(1, 1)}) {
        window.resize(size);
        QApplication::processEvents();
        const int top = window.menuBar()->height();
        // Compared with the window's actual size, because a window may end up larger than the size
        // asked for.
        EXPECT_EQ(window.viewer()->geometry(), QRect(0, top, window.width(), qMax(0, window.height() - top)));
    }
    window.close();
}

// The save step's file list in the edition's language: the Type column's
// words (which Qt's Chinese translation lacks) and the dates as digits,
// whatever the machine's locale; every column wide enough for its texts.
TEST_F(ReportEngine, TheSaveDialogListsTheFilesInTheEditionsWordsWithWholeColumns)
{
    // One folder and one empty file are enough to bring up the folder type, the file type and a
    // size.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("shifts")));
    QFile old(dir_.filePath(QStringLiteral("old.PDF")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    struct Case {
        const UnityEdition* edition;
        shots::Language language;
        const char* folder;
        const char* pdf;
        const char* empty;
    };
    for (const Case& c : {Case{&vekReportEdition(), shots::Chinese, "文件夹", "PDF 文件", "0 字节"},
                          Case{&vekReportEnEdition(), shots::English, "Folder", "PDF File", "0 bytes"}}) {
        SCOPED_TRACE(shots::tag(c.language).toStdString());
        shots::useQtLanguage(c.language);
        Report report = shiftReportLayout(c.edition->language);
        report.run();
        frmActiveReports window(c.edition->viewerTexts);
        window.setReport(&report);
        // Keyed by name, so the checks do not depend on how the dialog sorts its list. In each
        // entry index 0 is the size, 1 the type and 2 the date, one less than the column in the
        // view.
        QMap<QString, QStringList> rows; // name -> size, type, date
        QStringList notWhole;
        ModalDriver driver;
        // This step runs while File_PDF_Click is waiting in its modal dialog. It has to close the
        // dialog at the end, or the click would not return.
        driver.then(QStringLiteral("ShowSaveDialog"), [&](QWidget* w) {
            auto* d = static_cast<QFileDialog*>(w);
            d->setDirectory(dir_.path());
            // Only the detail view has the columns for size, type and date.
            d->setViewMode(QFileDialog::Detail);
            auto* list = d->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_TRUE(list);
            QAbstractItemModel* model = list->model();
            // Two rows are expected, the folder and the file made above.
            const auto shown = [&] { return model->rowCount(list->rootIndex()) == 2; };
            // The file system model reads the folder on a thread of its own.
            QElapsedTimer waited;
            waited.start();
            // Events have to be processed while waiting, since the rows arrive through the event
            // loop. The limit of 20 seconds turns a list that never fills into a failed check and
            // not a hang.
            while (!shown() && waited.elapsed() < 20000) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                QThread::msleep(5);
            }
            EXPECT_TRUE(shown()) << model->rowCount(list->rootIndex());
            QApplication::processEvents();
            for (int row = 0; row < model->rowCount(list->rootIndex()); ++row) {
                const auto text = [&](int column) {
                    return model->index(row, column, list->rootIndex()).data().toString();
                };
                rows.insert(text(0), {text(1), text(2), text(3)});
                for (int column = 1; column <= 3; ++column) {
                    // A text must fit with 8 pixels to spare in its column. Texts that do not fit
                    // are collected by their words, so the failure names them.
                    const int room = list->header()->sectionSize(column) - 8;
                    if (list->fontMetrics().horizontalAdvance(text(column)) > room)
                        notWhole << text(column);
                }
            }
            shots::Check(d, QStringLiteral("reports"), QStringLiteral("save-dialog"), c.language);
            // Leaves the dialog without saving, so the folder holds the same two entries when the
            // next language is tried.
            d->reject();
        });
        window.File_PDF_Click();
        ASSERT_TRUE(driver.done());
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows.value(QStringLiteral("shifts")).value(1), QString::fromUtf8(c.folder));
        EXPECT_EQ(rows.value(QStringLiteral("old.PDF")).value(1), QString::fromUtf8(c.pdf));
        EXPECT_EQ(rows.value(QStringLiteral("old.PDF")).value(0), QString::fromUtf8(c.empty));
        // Digits only, as in 2026-12-14 16:05, so a month name or another order of the parts,
        // taken from the machine's locale, does not pass.
        const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
        for (const QStringList& row : rows)
            EXPECT_TRUE(date.match(row.value(2)).hasMatch()) << row.value(2).toStdString();
        EXPECT_EQ(notWhole, QStringList());
    }
    // A later test picks an entry of the print dialog by its English text, so the language is put
    // back.
    shots::useQtLanguage(shots::English);
}

// No report is set on the window, so there are no pages to save. The save dialog still opens and
// takes a name, and only then does the error box with number 5 appear.
TEST_F(ReportEngine, SavingWithoutPagesShowsTheErrorBoxAndWritesNothing)
{
    frmActiveReports window(nomiReportViewerTexts());
    window.setObjectName(QStringLiteral("keepOpen"));
    const QString target = dir_.filePath(QStringLiteral("empty.pdf"));
    ModalDriver driver;
    driver
        .then(QStringLiteral("ShowSaveDialog"),
              [&](QWidget* w) {
                  auto* d = static_cast<QFileDialog*>(w);
                  d->selectFile(target);
                  // QFileDialog::accept is protected, so it is called by name through the
                  // meta-object.
                  QMetaObject::invokeMethod(d, "accept");
              })
        .answer(QStringLiteral("ShowErrorBox"));
    window.File_PDF_Click();
    ASSERT_TRUE(driver.done());
    // Two windows were handled, but only the one closed with answer() is in the list; the save
    // dialog had a step of its own.
    ASSERT_EQ(driver.seen.size(), 1);
    EXPECT_TRUE(driver.seen[0].startsWith(QStringLiteral("出错信息|模块：frmActiveReports\r\n函数：File_PDF_Click\r\n序号：5\r\n")))
        << driver.seen[0].toStdString();
    // The name was chosen and accepted, so a file could have been created. A failed save must not
    // leave an empty one behind.
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ReportEngine, AFileThatCannotBeWrittenShowsTheErrorBoxAndLeavesNoFile)
{
    Report report = shiftReportLayout(ReportLanguage::Chinese);
    report.run();
    // The target's folder is a file, so nothing can be created there.
    QFile blocker(dir_.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = dir_.filePath(QStringLiteral("blocker/out.pdf"));
    QString error;
    EXPECT_FALSE(writePdf(report, target, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(target));
    // The folder still holds only the blocker, so no temporary or half-written file was left
    // beside it either.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocker")});
}

// Tests the way from the viewer's tool to paper without a printer: the pages are printed into a
// PDF file, whose text is then read like that of any other report.
TEST_F(ReportEngine, ThePrintToolPrintsThePagesThroughThePrintDialog)
{
    ShiftReportBuild b = buildShiftReport(vekReportEdition(), shiftInfoXml());
    ASSERT_TRUE(b.report);
    ReportViewer viewer;
    viewer.setReport(b.report.get());
    const QString target = dir_.filePath(QStringLiteral("printed.pdf"));
    ModalDriver driver;
    // Runs while trigger() below is still waiting in the modal dialog. The child names and the
    // entry's text are those of Qt's own print dialog.
    driver.then(QStringLiteral("printDialog"), [&](QWidget* w) {
        // Without a printer the dialog offers printing to a PDF file.
        auto* printers = w->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        printers->setCurrentIndex(printers->findText(QStringLiteral("Print to File (PDF)")));
        w->findChild<QLineEdit*>(QStringLiteral("filename"))->setText(target);
        QMetaObject::invokeMethod(w, "accept");
    });
    viewer.tool(2)->trigger();
    ASSERT_TRUE(driver.done());
    const QString text = pdfText(target);
    EXPECT_TRUE(text.contains(QStringLiteral("1234.56"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("收银员:demo")));
}

// Checks the window itself, where the earlier test checks only the text: what is shown is the
// title followed by the result of errorBoxText.
TEST_F(ReportEngine, TheErrorBoxShowsFourOrFiveLines)
{
    for (const QStringList& entries :
         {QStringList{QStringLiteral("Unity"), QStringLiteral("ShowShiftReport"), QStringLiteral("94"), QStringLiteral("d")},
          QStringList{QStringLiteral("Unity"), QStringLiteral("ShowShiftReport"), QStringLiteral("94"), QStringLiteral("d"),
                      QStringLiteral("more")}}) {
        ModalDriver driver;
        driver.answer(QStringLiteral("ShowErrorBox"));
        ShowErrorBox(entries);
        ASSERT_TRUE(driver.done());
        EXPECT_EQ(driver.seen, QStringList{QStringLiteral("出错信息|") + errorBoxText(entries)});
        // Each entry ends in a line break of its own, so four entries give four breaks and five
        // give five.
        EXPECT_EQ(driver.seen[0].count(QStringLiteral("\r\n")), entries.size());
    }
}

} // namespace
