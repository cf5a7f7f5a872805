// The shift's figures at the hand-over: the ShiftInfo text (exact, and
// parsable whatever the remark holds), typed amounts, the ticket printed
// to PDF and read back, and the report component chosen by language.

#include "center/duty/drawer.h"
#include "center/duty/shiftchoice.h"
#include "center/duty/shiftreport.h"
#include "core/util/helpers.h"

#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"
#include "platform/automation/componentregistry.h"
#include "platform/registry/keystore.h"
#include "platform/text/codepage.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace nomi::center;
using nomi::platform::KeyStore;
using nomi::platform::automation::ComponentRegistry;

namespace {

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// Does nothing when an application object already exists, since Qt allows just one per process.
// The object is created with new and kept until the process ends, so all tests of the fixture
// share it.
void EnsureGuiApp()
{
    if (!QCoreApplication::instance()) {
        // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
        // must outlive this function; as plain locals they would dangle after the return.
        static int argc = 1;
        static char name[] = "test_duty_shiftreport";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
}

// One temporary folder for the whole process, created at the first call and removed at exit.
// Because tests share it, what one test writes is still there for the next unless SetUp() clears
// it.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Reads the whole current log file anew on each call, and gives an empty string when it can't be
// opened. The log grows across tests, so callers count a line before and after the step and
// compare the difference.
QString logText()
{
    QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Amounts are in cents, and no two of them are equal, so a figure that lands in the wrong
// attribute or field makes a comparison fail.
ShiftTotals sampleTotals()
{
    ShiftTotals t;
    t.reserveAmount = 10000;
    t.deposit = 2000;
    t.costExpense = 300;
    t.creditAmount = 50000;
    t.returnedAmount = 1234;
    t.cashPay = 4500;
    t.creditCard = 700;
    t.netBarPay = 800;
    t.storeInAmount = 600;
    t.thirdPartPay = 900;
    t.vekBalance = 1100;
    t.thirdPartCash = 1200;
    return t;
}

// Shift income = 50000 - 1234 + 4500 + 2000 - 600 + 300 + 1200 = 56166.
ShiftEntries sampleEntries(const QString& remark)
{
    // The entries balance with sampleTotals(): 56166 - 166 paid out = 56000, + 10000 reserve =
    // 66000, - 5000 left for the next shift = 61000 handed in. Changing one amount means
    // recalculating handIn and the totals in kFigures.
    return {/*payout*/ 166, /*nextRemain*/ 5000, /*handIn*/ 61000, remark};
}

ShiftContext sampleContext()
{
    ShiftContext c;
    c.netBarName = QStringLiteral("星光网吧");
    c.cashierName = QStringLiteral("alice");
    c.shiftName = QStringLiteral("早班");
    c.onDutyTime = QStringLiteral("2024-06-01 08:00:00");
    c.offDutyTime = QStringLiteral("2024-06-01 16:00:00");
    c.cashRegisterId = 3;
    return c;
}

// The middle part of the expected text, compared character by character, so the order of
// attributes and the single spaces count, including the one at the end. PayCard is thirdPartCash
// (1200), CardSold is netBarPay (800) and Quessel is thirdPartPay (900); vekBalance (1100) does
// not appear here.
const QString kFigures = QStringLiteral(
    "OnDutyTime=\"2024-06-01 08:00:00\" OffDutyTime=\"2024-06-01 16:00:00\" CreditMoney=\"50000\" "
    "ReturnMoney=\"1234\" CashSold=\"4500\" PayCard=\"1200\" StoreIn=\"600\" Payout=\"166\" UseDeposit=\"1\" "
    "Deposit=\"2000\" CostExpense=\"300\" ShiftIn=\"56000\" LastRemain=\"10000\" AllCash=\"66000\" NextRemain=\"5000\" "
    "FetchMoney=\"61000\" CreditCard=\"700\" CardSold=\"800\" Quessel=\"900\" ");

} // namespace

TEST(ShiftInfoText, IsExactAndParsesBackWhateverTheRemarkHolds)
{
    // The remark is checked in two forms: the escaped text in the raw string, and the value an XML
    // parser gives back. They differ when markup is escaped, while dropped characters are missing
    // from both.
    struct Case {
        const char* name;
        QString remark;
        QString written; // the Description attribute as written
        QString readBack;
    };
    // Line breaks and tabs have to be written as character references, because an XML parser turns
    // the literal characters in an attribute value into spaces. U+0001, U+FFFE and a lone
    // surrogate are not allowed in XML at all, so they vanish, while the valid surrogate pair of
    // U+1F600 must survive.
    const Case cases[] = {
        {"plain", QStringLiteral("交班正常"), QStringLiteral("交班正常"), QStringLiteral("交班正常")},
        {"markup and line break", QStringLiteral("a\"<&>'b\r\nc\td"),
         QStringLiteral("a&quot;&lt;&amp;&gt;&apos;b&#13;&#10;c&#9;d"), QStringLiteral("a\"<&>'b\r\nc\td")},
        {"forbidden characters dropped", QStringLiteral("x") + QChar(0x01) + QChar(0xFFFE) + QChar(0xD800) +
                                             QStringLiteral("y\U0001F600"),
         QStringLiteral("xy\U0001F600"), QStringLiteral("xy\U0001F600")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString xml = ShiftInfoXml(RunningShiftReport(sampleTotals(), {}, sampleEntries(c.remark), sampleContext()));
        EXPECT_EQ(xml, QStringLiteral("<ShiftInfo NetbarName=\"星光网吧\" Cashier=\"alice\" ") + kFigures +
                           QStringLiteral("Description=\"") + c.written + QStringLiteral("\" />"));
        QDomDocument doc;
        // The explicit bool() works whether setContent returns a plain bool or a result object
        // that converts only explicitly, which depends on the Qt version.
        ASSERT_TRUE(bool(doc.setContent(xml)));
        const QDomElement shift = doc.documentElement();
        EXPECT_EQ(shift.tagName(), QStringLiteral("ShiftInfo"));
        EXPECT_EQ(shift.attribute(QStringLiteral("Description")), c.readBack);
        EXPECT_EQ(shift.attribute(QStringLiteral("ReturnMoney")), QStringLiteral("1234"));
    }
    // The other texts are escaped the same way.
    ShiftContext context = sampleContext();
    context.netBarName = QStringLiteral("A&B <网吧>");
    const QString xml = ShiftInfoXml(RunningShiftReport(sampleTotals(), {}, sampleEntries({}), context));
    QDomDocument doc;
    ASSERT_TRUE(bool(doc.setContent(xml)));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("NetbarName")), context.netBarName);
}

// Adds up the printed attributes again, as a reader of the report would, instead of trusting fixed
// totals. A figure that enters the sum without having its own row, or is counted twice, breaks the
// equality.
TEST(ShiftInfoText, EveryPrintedTotalIsTheSumOfThePrintedRows)
{
    struct Case {
        const char* name;
        int deposit, costExpense;
        bool depositShown;
        nomi::center::ShiftLocalCash local;
    };
    // Each figure in its own attribute: the deposits in Deposit, the card
    // fees in CostExpense, the local registrations' cash in LocalDeposit and
    // LocalCostExpense (only where there is any).
    const Case cases[] = {
        {"deposits and card fees", 2000, 300, true, {}},
        {"a deposit only", 500, 0, true, {}},
        {"card fees only", 0, 300, false, {}},
        {"neither", 0, 0, false, {}},
        {"a deposit paid back", -500, 0, true, {}},
        {"local registrations' cash", 2000, 300, true, {1500, 200}},
        {"a local card fee only", 0, 0, false, {0, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShiftTotals t = sampleTotals();
        t.deposit = c.deposit;
        t.costExpense = c.costExpense;
        t.creditAmount = 1000; // a shift that ends below zero
        t.returnedAmount = 15000;
        ShiftEntries e = sampleEntries(QString());
        // The hand-in is derived from each case so that the last equation can hold. In the first
        // case the income is 1000 - 15000 + 4500 + 2000 - 600 + 300 + 1200 = -6600, so handIn =
        // -6600 + 10000 - 166 - 5000 = -1766.
        e.handIn = int(DeskShiftIncome(t, c.local) + t.reserveAmount - e.payout - e.nextRemain);
        QDomDocument doc;
        ASSERT_TRUE(bool(doc.setContent(ShiftInfoXml(RunningShiftReport(t, c.local, e, sampleContext())))));
        const QDomElement x = doc.documentElement();
        // A missing attribute reads as an empty string and so as 0. That lets the LocalDeposit and
        // LocalCostExpense comparisons run in cases without local cash too; whether the attribute
        // is there is checked separately with hasAttribute.
        const auto n = [&](const char* name) { return x.attribute(QLatin1String(name)).toLongLong(); };
        // The flag follows whether the deposit is non-zero, not whether it is positive: -500 sets
        // it as well, otherwise the sum below would leave out the money paid back.
        EXPECT_EQ(n("UseDeposit") != 0, c.depositShown);
        EXPECT_EQ(n("Deposit"), c.deposit);
        EXPECT_EQ(n("CostExpense"), c.costExpense);
        EXPECT_EQ(x.hasAttribute(QStringLiteral("LocalDeposit")), !c.local.IsEmpty());
        EXPECT_EQ(n("LocalDeposit"), c.local.deposits);
        EXPECT_EQ(n("LocalCostExpense"), c.local.cardFees);
        const qint64 rows = n("CreditMoney") - n("ReturnMoney") + n("CashSold") + n("PayCard") - n("StoreIn") -
                            n("Payout") + n("CostExpense") + (n("UseDeposit") != 0 ? n("Deposit") : 0) +
                            n("LocalDeposit") + n("LocalCostExpense");
        EXPECT_EQ(rows, n("ShiftIn"));
        // Guards the setup: with these amounts each case ends below zero, even the one with 1700
        // of local cash (-6766 + 1700 = -5066), so the equations are tested with negative totals.
        EXPECT_LT(n("ShiftIn"), 0);
        EXPECT_EQ(n("ShiftIn") + n("LastRemain"), n("AllCash"));
        EXPECT_EQ(n("AllCash") - n("NextRemain"), n("FetchMoney"));
    }
}

TEST(ShiftAmount, ParsesExactlyAndRoundsHalfAwayFromZero)
{
    // An empty cents means the text is refused, which is different from a valid zero such as
    // "0.0".
    struct Case {
        const char* text;
        std::optional<int> cents;
    };
    // Several values go wrong in binary floating point: 0.29 * 100 comes out just under 29, and
    // 1.005 is stored slightly below its decimal value, so it would round to 100 instead of 101.
    // 21474836.47 is the largest int in cents, and one cent more is refused rather than wrapped.
    // Spaces are accepted around the number but not inside it.
    const Case cases[] = {
        {"0.29", 29},      {"1.005", 101},      {"1.0049", 100},    {"-1.005", -101}, {"0.0", 0},
        {" 12 ", 1200},    {"12.", 1200},       {".5", 50},         {"+3.10", 310},   {"21474836.47", 2147483647},
        {"21474836.48", std::nullopt},          {"", std::nullopt}, {"abc", std::nullopt},
        {"1.2.3", std::nullopt},                {"1e3", std::nullopt}, {"-", std::nullopt}, {".", std::nullopt},
        {"1 000", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nomi::core::ParseRoundedMoneyText(QString::fromUtf8(c.text)), c.cents);
    }
}

// Both functions fill a CShiftCashInfo from the same input, but the same field can mean different
// things. remainAmount is 5000 in the row and 10000 on the ticket; totalAmount is 61000 handed in
// against 66000 in the drawer. Code that takes one for the other would show wrong money without
// any type error.
TEST(ShiftRecord, HandOverRowAndTicketTakeTheirOwnFigures)
{
    const CShiftCashInfo row = HandOverShiftRow(sampleTotals(), {}, sampleEntries(QStringLiteral("r")), sampleContext());
    EXPECT_EQ(row.shiftName, QStringLiteral("早班"));
    EXPECT_EQ(row.remainAmount, 5000); // the next remain
    EXPECT_EQ(row.totalAmount, 61000); // the hand-in amount
    EXPECT_EQ(row.returnAmount, 1234);
    // The row leaves netCash at 0, while the ticket below carries the income after the payout,
    // 56166 - 166 = 56000.
    EXPECT_EQ(row.netCash, 0);

    const CShiftCashInfo ticket =
        RunningShiftTicket(sampleTotals(), {}, sampleEntries(QStringLiteral("r")), sampleContext());
    EXPECT_EQ(ticket.shiftName, QString());
    EXPECT_EQ(ticket.remainAmount, 10000); // the reserve the shift started with
    EXPECT_EQ(ticket.nextRemain, 5000);
    EXPECT_EQ(ticket.fetchMoney, 61000);
    EXPECT_EQ(ticket.totalAmount, 66000);
    EXPECT_EQ(ticket.netCash, 56000);
    EXPECT_EQ(ticket.platformPay, 900);
    EXPECT_EQ(ticket.platformBalance, 1100);
    EXPECT_EQ(ticket.pointCardSales, 1200);
    EXPECT_EQ(ticket.accountPay, 800);
    EXPECT_EQ(ticket.storeIn, 600);
    EXPECT_EQ(ticket.cashRegisterId, 3);
}

namespace {

// Answers with constants, the clock included, so that the ticket does not depend on the settings
// or time of the machine running the test.
class FakeReceiptEnvironment : public nomi::members::ReceiptEnvironment {
public:
    QString NetBarName() const override { return QStringLiteral("星光网吧"); }
    QString OperatorName() const override { return QStringLiteral("alice"); }
    int GlwPassword() const override { return 1; }
    int LanguageType() const override { return 0; }
    int PrintFontSize() const override { return 9; }
    QDateTime Now() const override { return QDateTime(QDate(2024, 6, 1), QTime(16, 0)); }
};

// Each test gets its own component registrations but shares the work folder. SetUp() points
// process-wide settings at that folder: the work folder, two environment variables and the receipt
// environment. Tests of this fixture therefore can't run in parallel inside one process.
class ShiftPrinting : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        ASSERT_TRUE(workDir().isValid() && keys_.isValid());
        nomi::core::setWorkFolder(workDir().path());
        ASSERT_TRUE(QDir().mkpath(nomi::members::GetPrintTemplateFolder()));
        // The ticket test expects exactly one PDF, so files of earlier tests have to go.
        // removeRecursively also succeeds when the folder does not exist yet, which is the case on
        // the first run.
        ASSERT_TRUE(QDir(pdfDir()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(pdfDir()));
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(pdfDir()));
        qputenv("DUTY_REPORT_LOG", QFile::encodeName(reportLog()));
        // A log left by an earlier test would be counted as calls of this one.
        QFile::remove(reportLog());
        nomi::members::setReceiptEnvironment(std::make_shared<FakeReceiptEnvironment>());
    }
    // GoogleTest runs this even after a failed assertion in SetUp(), so the variables and the
    // environment are reset in that case too. The work folder setting is left as it is.
    void TearDown() override
    {
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        qunsetenv("DUTY_REPORT_LOG");
        nomi::members::setReceiptEnvironment(nullptr);
    }

    static QString pdfDir() { return workDir().filePath(QStringLiteral("Receipts")); }
    static QString reportLog() { return workDir().filePath(QStringLiteral("reports.jsonl")); }

    // Builds a new registry over the same key folder at each call. What registerRecorders() writes
    // through one object must therefore be found through another, so registration is tested as
    // stored data and not as memory of one object.
    ComponentRegistry registry() const { return ComponentRegistry(KeyStore(keys_.path())); }
    // Registers one recording library under both program ids, with a different class name for
    // each, so a recorded call tells which id was used. The fatal assertion needs a void function
    // and leaves only this helper, not the calling test.
    void registerRecorders() const
    {
        for (const auto& [progId, className] : {std::pair{"VekReport.Unity", "Zh"}, std::pair{"VekReportEn.Unity", "En"}}) {
            QString error;
            ASSERT_TRUE(registry().registerClass(
                {QString::fromLatin1(progId), QStringLiteral(DUTY_RECORDING_REPORT), QString::fromLatin1(className)},
                &error))
                << error.toStdString();
        }
    }
    // Reads one JSON object per line. The empty piece after the final line break is skipped, and a
    // missing file gives an empty list, which is how "no component was called" looks.
    static QList<QJsonObject> recordedCalls()
    {
        QList<QJsonObject> calls;
        QFile file(reportLog());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    calls.append(QJsonDocument::fromJson(line).object());
            }
        }
        return calls;
    }

    // GoogleTest creates a new fixture object for each test, so this folder starts empty every
    // time. AMissingComponentOnlyWritesTheLogLine relies on that: registrations of another test
    // must not be found there.
    QTemporaryDir keys_;
};

} // namespace

TEST_F(ShiftPrinting, TicketGoesToThePrinterWithTheRefundAsPaidOut)
{
    // The file name is appended without a separator, so the folder text has to end with one.
    QFile tmpl(nomi::members::GetPrintTemplateFolder() + QStringLiteral("ShiftCash0.txt"));
    ASSERT_TRUE(tmpl.open(QIODevice::WriteOnly | QIODevice::Truncate));
    tmpl.write(nomi::platform::toAnsi(QStringLiteral(
        "Refund [return]\r\nAll [allcash] Next [nextremain]\r\nPlatform [vekpay] [vekbalance]\r\nNote [description]")));
    tmpl.close();
    // Needed although no report is expected: without registered recorders, the empty call list
    // checked below would prove nothing about which way was taken.
    registerRecorders();

    const ShiftPrintOutcome outcome =
        PrintRunningShift({/*shiftReportType*/ 1, 0}, sampleTotals(), {}, sampleEntries(QStringLiteral("ok")),
                          sampleContext(), nomi::members::PrintShiftCashReceipt, registry());
    EXPECT_EQ(outcome, ShiftPrintOutcome::TicketPrinted);
    EXPECT_TRUE(recordedCalls().isEmpty());

    const QStringList pdfs = QDir(pdfDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    // Fatal, because first() below must not be called on an empty list.
    ASSERT_EQ(pdfs.size(), 1);
    QProcess pdftotext;
    // -layout keeps words of one printed line together, which the searches for "All 660.00 Next
    // 50.00" need, and "-" sends the text to standard output. The program must be installed: if it
    // can't be started, waitForFinished returns false and the test stops here.
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QDir(pdfDir()).filePath(pdfs.first()), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(-1));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    // The refund with the sign of the screen and the A4 report.
    EXPECT_TRUE(text.contains(QStringLiteral("Refund 12.34"))) << text.toStdString();
    // Checked separately because 1234 cents must appear as 12.34 without a minus anywhere in the
    // text, not just after the word Refund.
    EXPECT_FALSE(text.contains(QStringLiteral("-12.34"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("All 660.00 Next 50.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Platform 9.00 11.00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Note ok"))) << text.toStdString();
}

TEST_F(ShiftPrinting, ReportGoesToTheComponentOfTheLanguage)
{
    registerRecorders();
    struct Case {
        int languageType;
        const char* className;
    };
    // Language 0 selects the "Zh" class; 1 and 2 both select "En".
    for (const Case& c : {Case{0, "Zh"}, Case{1, "En"}, Case{2, "En"}}) {
        SCOPED_TRACE(c.languageType);
        // Each pass expects exactly one recorded call, so the line of the previous pass has to be
        // removed first.
        QFile::remove(reportLog());
        int ticketCalls = 0;
        // The callback would report success if it were called, so ticketCalls is what shows that
        // the report way never touches the ticket printer.
        const ShiftPrintOutcome outcome = PrintRunningShift(
            {0, c.languageType}, sampleTotals(), {}, sampleEntries(QStringLiteral("<&")), sampleContext(),
            [&ticketCalls](const CShiftCashInfo&) { return ++ticketCalls > 0; }, registry());
        EXPECT_EQ(outcome, ShiftPrintOutcome::ReportShown);
        EXPECT_EQ(ticketCalls, 0);
        const QList<QJsonObject> calls = recordedCalls();
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].value(QStringLiteral("class")).toString(), QLatin1String(c.className));
        EXPECT_EQ(calls[0].value(QStringLiteral("kind")).toInt(), 1);
        // The remark "<&" shows that the component receives the escaped XML unchanged, neither raw
        // nor escaped a second time.
        EXPECT_EQ(calls[0].value(QStringLiteral("text")).toString(),
                  ShiftInfoXml(RunningShiftReport(sampleTotals(), {}, sampleEntries(QStringLiteral("<&")),
                                                  sampleContext())));
    }
}

TEST_F(ShiftPrinting, AMissingComponentOnlyWritesTheLogLine)
{
    const QString line = QStringLiteral("Can't create NomiShiftReport!");
    const qsizetype before = logText().count(line);
    // registerRecorders() is not called, so the key folder is empty and the component can't be
    // created. The ticket printer is passed empty, since report type 0 must not use it.
    const ShiftPrintOutcome outcome =
        PrintRunningShift({0, 1}, sampleTotals(), {}, sampleEntries({}), sampleContext(), {}, registry());
    EXPECT_EQ(outcome, ShiftPrintOutcome::ReportFailed);
    EXPECT_EQ(logText().count(line) - before, 1);
    EXPECT_TRUE(recordedCalls().isEmpty());
}

// ---- the shift the clock is in ----------------------------------------------------------------

TEST(ShiftChoice, TheClockPicksTheShift)
{
    // Only the first two shifts have a text. Shift 3 has none and is the answer when neither of
    // the others matches.
    struct Case {
        int count;
        const char* shift1;
        const char* shift2;
        int hour;
        int expected;
    };
    // A shift includes its first hour and excludes its last: at 8, "0-8" no longer matches and
    // "8-16" does. When the start is later than the end the range wraps, so "22-6" holds 23 and 5
    // but not 6. A malformed text is passed over and the next shift is tried, as with "8-25" at 9,
    // which gives 2.
    const Case cases[] = {
        {1, "abc", "", 3, 1},          // one shift: always the first
        {2, "8-16", "16-24", 9, 1},
        {2, "8-16", "16-24", 17, 3},   // two shifts: the second is shift 3
        {3, "0-8", "8-16", 8, 2},      // "to" is not in the shift
        {3, "0-8", "8-16", 16, 3},
        {3, "22-6", "6-14", 23, 1},    // over midnight
        {3, "22-6", "6-14", 5, 1},
        {3, "22-6", "6-14", 6, 2},
        {3, "22-6", "6-14", 14, 3},
        {3, "8-25", "8-16", 9, 2},     // malformed: never matches
        {3, " 8-16", "x", 9, 3},
        {3, "8-16", "16-24", 23, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " " + c.shift1 + " " + c.shift2 + " at " + std::to_string(c.hour));
        EXPECT_EQ(CurrentShiftByClock(c.count, QString::fromUtf8(c.shift1), QString::fromUtf8(c.shift2), c.hour),
                  c.expected);
    }
}

TEST(ShiftChoice, AMalformedShiftIsLogged)
{
    const QString line = QStringLiteral("Shift text is not hour-hour: 8:00-16:00");
    const qsizetype before = logText().count(line);
    // Hour 9 would lie inside 8 to 16, so the refusal comes from the form of the text and not from
    // the hour.
    EXPECT_FALSE(HourInShift(QStringLiteral("8:00-16:00"), 9));
    EXPECT_EQ(logText().count(line) - before, 1);
    // 24 is accepted as an hour on either side and a leading zero is allowed, while the list below
    // refuses 25. That list also holds digits of other scripts, U+0668 and U+FF18, which a general
    // Unicode digit test would let through.
    EXPECT_EQ(ParseShiftHours(QStringLiteral("24-0")), std::make_pair(24, 0));
    EXPECT_EQ(ParseShiftHours(QStringLiteral("08-16")), std::make_pair(8, 16));
    // Only "from-to" of whole hours, nothing before or after it.
    for (const QString& text : {QStringLiteral("8-"), QStringLiteral("8-16\n"), QStringLiteral("\n8-16"),
                                QStringLiteral("8-16\r\n"), QStringLiteral(" 8-16"), QStringLiteral("8-16 "),
                                QStringLiteral("25-1"), QStringLiteral("8-160"), QStringLiteral("+8-16"),
                                QStringLiteral("\u0668-16"), QStringLiteral("\uFF18-16"), QString()})
        EXPECT_FALSE(ParseShiftHours(text)) << text.toStdString();
    EXPECT_FALSE(HourInShift(QStringLiteral("8-16\n"), 9));
}

// The drawer's edges: what the desk proposes to leave for the next shift,
// and what the cashier is asked to confirm (cents).
TEST(Drawer, TheReserveStaysInTheDrawerAndTheEdgesAreNamed)
{
    using nomi::core::Money;
    const auto m = [](std::int64_t cents) { return Money::FromCents(cents); };
    // The expected proposal is the smaller of prepayments and drawer, and never below zero: 1800
    // against 1200 gives 1200, and 1800 against -11425 gives 0.
    const struct {
        std::int64_t prepayments, drawer, reserve;
    } reserves[] = {
        {1800, 66166, 1800}, // the prepayments while the drawer holds them
        {1800, 1800, 1800},
        {1800, 1200, 1200},  // no more than the drawer holds
        {1800, 0, 0},
        {1800, -11425, 0},   // nothing from a negative drawer
        {0, 5000, 0},
    };
    for (const auto& c : reserves)
        EXPECT_EQ(ProposedReserve(m(c.prepayments), m(c.drawer)).Cents(), c.reserve)
            << c.prepayments << " from " << c.drawer;

    // negativeCash repeats the drawer's amount when it is below zero. putIn is what is missing for
    // the next shift's money, nextRemain - drawer: 66167 - 66166 = 1, and 1800 + 11425 = 13225.
    // With nothing to be left, putIn stays empty even for a negative drawer. An empty value means
    // there is nothing to confirm, so it must not be replaced by 0.
    const struct {
        std::int64_t drawer, nextRemain;
        std::optional<std::int64_t> negativeCash, putIn;
    } edges[] = {
        {66166, 10050, {}, {}},
        {66166, 66166, {}, {}},           // the whole drawer left: nothing handed in, nothing put in
        {66166, 66167, {}, 1},            // one cent more than the drawer holds
        {0, 0, {}, {}},
        {0, 2000, {}, 2000},
        {-11425, 0, -11425, {}},          // a negative drawer, nothing left
        {-11425, 1800, -11425, 13225},    // both: the put-in covers the shortfall too
        {-1, 0, -1, {}},
    };
    for (const auto& c : edges) {
        SCOPED_TRACE(std::to_string(c.drawer) + " / " + std::to_string(c.nextRemain));
        const DrawerEdges e = DrawerEdgesOf(m(c.drawer), m(c.nextRemain));
        // Unwraps Money to plain cents while keeping "no value" apart from an amount of zero, so
        // the result can be compared with the table directly.
        EXPECT_EQ(e.negativeCash ? std::optional(e.negativeCash->Cents()) : std::nullopt, c.negativeCash);
        EXPECT_EQ(e.putIn ? std::optional(e.putIn->Cents()) : std::nullopt, c.putIn);
        EXPECT_EQ(e.Any(), c.negativeCash.has_value() || c.putIn.has_value());
    }
}
