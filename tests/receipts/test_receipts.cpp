// Receipts: the shipped templates, filling placeholders in one pass, and
// printing, to PDF files read back with pdftotext.

#include "members/receipts/printtemplates.h"
#include "members/receipts/receiptprinter.h"

#include "core/db/accountrecords.h"
#include "core/log/applog.h"
#include "core/util/workfolder.h"
#include "platform/text/codepage.h"

#include "../support/programapplication.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace nomi::members;

namespace {

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) { PrintTo(list.join(u'|'), os); }

void EnsureGuiApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_receipts_print";
        static char* argv[] = {name, nullptr};
        new testsupport::ProgramApplication(argc, argv);
    }
}

// The work folder of the whole test program (the program log lives in it).
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

class FakeEnvironment : public ReceiptEnvironment {
public:
    QString netBarName = QStringLiteral("星光网吧");
    QString operatorName = QStringLiteral("小王");
    int glwPassword = 1;
    int language = 0;
    int fontSize = 9;
    QDateTime now{QDate(2024, 6, 1), QTime(12, 30, 5)};

    QString NetBarName() const override { return netBarName; }
    QString OperatorName() const override { return operatorName; }
    int GlwPassword() const override { return glwPassword; }
    int LanguageType() const override { return language; }
    int PrintFontSize() const override { return fontSize; }
    QDateTime Now() const override { return now; }
};

class ReceiptsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApp();
        ASSERT_TRUE(workDir().isValid());
        nomi::core::setWorkFolder(workDir().path());
        ASSERT_TRUE(QDir().mkpath(GetPrintTemplateFolder()));
        ASSERT_TRUE(QDir(pdfDir()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(pdfDir()));
        qputenv("NOMI_RECEIPT_PDF_DIR", QFile::encodeName(pdfDir()));
        env = std::make_shared<FakeEnvironment>();
        setReceiptEnvironment(env);
    }
    void TearDown() override
    {
        qunsetenv("NOMI_RECEIPT_PDF_DIR");
        setReceiptPrinterLookup({});
        setReceiptEnvironment(nullptr);
        QDir(GetPrintTemplateFolder()).removeRecursively();
    }

    static QString pdfDir() { return workDir().filePath(QStringLiteral("Receipts")); }
    static QStringList pdfs() { return QDir(pdfDir()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); }

    // A template as the café keeps it: GBK (Shopping: UTF-8) with CRLF.
    static void writeTemplate(const QString& name, QString text)
    {
        text.replace(u'\n', QStringLiteral("\r\n"));
        QFile file(GetPrintTemplateFolder() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(name.startsWith(QLatin1String("Shopping")) ? text.toUtf8() : nomi::platform::toAnsi(text));
    }

    static QString logText()
    {
        QFile file(CAppLog::GetInstance()->CurrentLogFilePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Prints the text and reads the one new PDF back (pdftotext -layout).
    static QString printAndRead(const QString& text)
    {
        const QStringList before = pdfs();
        EXPECT_TRUE(PrintReceiptText(text));
        QStringList added = pdfs();
        for (const QString& old : before)
            added.removeAll(old);
        EXPECT_EQ(added.size(), 1);
        if (added.size() != 1)
            return QString();
        QProcess pdftotext;
        pdftotext.start(QStringLiteral("pdftotext"),
                        {QStringLiteral("-layout"), QDir(pdfDir()).filePath(added.first()), QStringLiteral("-")});
        EXPECT_TRUE(pdftotext.waitForFinished(-1));
        EXPECT_EQ(pdftotext.exitCode(), 0) << pdftotext.readAllStandardError().toStdString();
        return QString::fromUtf8(pdftotext.readAllStandardOutput());
    }

    std::shared_ptr<FakeEnvironment> env;
};

TEST_F(ReceiptsTest, FillPlaceholdersFillsEveryPlaceholderOnceInOnePass)
{
    struct Case {
        QString text;
        PrintFields fields;
        QString expected;
    } cases[] = {
        {QStringLiteral("[a] and [a]"), {{QStringLiteral("[a]"), QStringLiteral("x")}}, QStringLiteral("x and x")},
        {QStringLiteral("[a][b]"), {{QStringLiteral("[a]"), QStringLiteral("1")}, {QStringLiteral("[b]"), QStringLiteral("2")}},
         QStringLiteral("12")},
        // A value is never searched again.
        {QStringLiteral("[name]/[password]"),
         {{QStringLiteral("[name]"), QStringLiteral("[password]")}, {QStringLiteral("[password]"), QStringLiteral("pw")}},
         QStringLiteral("[password]/pw")},
        {QStringLiteral("no placeholder"), {{QStringLiteral("[a]"), QStringLiteral("x")}}, QStringLiteral("no placeholder")},
        // Case-sensitive; unknown words and an unclosed bracket stay.
        {QStringLiteral("[A] [other] [a"), {{QStringLiteral("[a]"), QStringLiteral("x")}}, QStringLiteral("[A] [other] [a")},
        {QStringLiteral("[money] [bundletimemoney]"),
         {{QStringLiteral("[money]"), QStringLiteral("1.00")}, {QStringLiteral("[bundletimemoney]"), QStringLiteral("2.00")}},
         QStringLiteral("1.00 2.00")},
        {QStringLiteral("[a]"), {{QStringLiteral("[a]"), QString()}}, QString()},
    };
    for (Case& t : cases) {
        SCOPED_TRACE(t.text.toStdString());
        FillPlaceholders(t.text, t.fields);
        EXPECT_EQ(t.text, t.expected);
    }
    EXPECT_EQ(ReceiptNetId(QStringLiteral("A1234")), QStringLiteral("A1234"));
    EXPECT_EQ(ReceiptNetId(QStringLiteral("123456789012")), QStringLiteral("56789012"));
    EXPECT_EQ(ReceiptMoney(123456), QStringLiteral("1234.56"));
    EXPECT_EQ(ReceiptMoney(5), QStringLiteral("0.05"));
}

// Every shipped template holds the placeholders its printers fill, in its
// encoding with CRLF line ends.
TEST(ShippedTemplates, HoldEveryPlaceholderOfTheirReceipt)
{
    const QStringList common{QStringLiteral("[netbarname]"), QStringLiteral("[operator]"), QStringLiteral("[now]")};
    const QStringList registerFields{QStringLiteral("[name]"), QStringLiteral("[idnumber]"), QStringLiteral("[memberclass]"),
                                     QStringLiteral("[money]"), QStringLiteral("[cardserialnumber]"),
                                     QStringLiteral("[password]"), QStringLiteral("[netid]"), QStringLiteral("[memberid]")};
    const QStringList refundFields{QStringLiteral("[name]"), QStringLiteral("[idnumber]"), QStringLiteral("[memberclass]"),
                                   QStringLiteral("[memberid]"), QStringLiteral("[cardserialnumber]"), QStringLiteral("[netid]"),
                                   QStringLiteral("[return]"), QStringLiteral("[curAmount]"), QStringLiteral("[TaxRate]"),
                                   QStringLiteral("[totalmoney]")};
    const QStringList shiftFields{
        QStringLiteral("[ondutytime]"), QStringLiteral("[offdutytime]"), QStringLiteral("[description]"),
        QStringLiteral("[remain]"),     QStringLiteral("[credit]"),      QStringLiteral("[netcash]"),
        QStringLiteral("[cashpay]"),    QStringLiteral("[payout]"),      QStringLiteral("[allcash]"),
        QStringLiteral("[nextremain]"), QStringLiteral("[fetchmoney]"),  QStringLiteral("[paycard]"),
        QStringLiteral("[storein]"),    QStringLiteral("[accountpay]"),  QStringLiteral("[creditcard]"),
        QStringLiteral("[vekpay]"),     QStringLiteral("[vekbalance]"),  QStringLiteral("[return]"),
        QStringLiteral("[deposit]"),    QStringLiteral("[costexpense]")};
    const QStringList shoppingFields{
        QStringLiteral("[tagBegin]"),   QStringLiteral("[tagEnd]"),     QStringLiteral("[productname]"),
        QStringLiteral("[productencode]"), QStringLiteral("[count]"),   QStringLiteral("[beftaxrateprice]"),
        QStringLiteral("[afttaxrateprice]"), QStringLiteral("[taxrate]"), QStringLiteral("[taxmoney]"),
        QStringLiteral("[productmoney]"), QStringLiteral("[allconsume]"), QStringLiteral("[cardserialnumber]")};

    const QStringList creditFields{QStringLiteral("[name]"),     QStringLiteral("[idnumber]"),
                                   QStringLiteral("[memberclass]"), QStringLiteral("[inmoney]"),
                                   QStringLiteral("[cardserialnumber]"), QStringLiteral("[password]"),
                                   QStringLiteral("[netid]"),    QStringLiteral("[memberid]"),
                                   QStringLiteral("[totalmoney]")};
    const QStringList registerAndBundleFields =
        registerFields + QStringList{QStringLiteral("[starttime]"), QStringLiteral("[endtime]"), QStringLiteral("[pcclass]"),
                                     QStringLiteral("[bundletimemoney]"), QStringLiteral("[taxamount]"),
                                     QStringLiteral("[totalmoney]")};
    const QStringList bundleFields{QStringLiteral("[name]"), QStringLiteral("[idnumber]"), QStringLiteral("[memberclass]"),
                                   QStringLiteral("[cardserialnumber]"), QStringLiteral("[netid]"),
                                   QStringLiteral("[starttime]"), QStringLiteral("[endtime]"), QStringLiteral("[pcclass]"),
                                   QStringLiteral("[money]"), QStringLiteral("[taxamount]"), QStringLiteral("[totalmoney]")};
    const QStringList creditAndBundleFields{
        QStringLiteral("[name]"),        QStringLiteral("[memberclass]"), QStringLiteral("[memberid]"),
        QStringLiteral("[cardserialnumber]"), QStringLiteral("[password]"), QStringLiteral("[inmoney]"),
        QStringLiteral("[bundletimemoney]"), QStringLiteral("[starttime]"), QStringLiteral("[endtime]"),
        QStringLiteral("[pcclass]"),     QStringLiteral("[totalmoney]")};

    const QList<QPair<QString, QStringList>> templates{
        {QStringLiteral("Register.txt"), registerFields},
        {QStringLiteral("Register1.txt"), registerFields},
        {QStringLiteral("Credit.txt"), creditFields},
        {QStringLiteral("Credit1.txt"), creditFields},
        {QStringLiteral("RegisterAndBundleTime.txt"), registerAndBundleFields},
        {QStringLiteral("RegisterAndBundleTime1.txt"), registerAndBundleFields},
        {QStringLiteral("BundleTime.txt"), bundleFields},
        {QStringLiteral("BundleTime1.txt"), bundleFields},
        {QStringLiteral("CreditAndBundleTime.txt"), creditAndBundleFields},
        {QStringLiteral("CreditAndBundleTime1.txt"), creditAndBundleFields},
        {QStringLiteral("Refund0.txt"), refundFields},
        {QStringLiteral("Refund1.txt"), refundFields},
        {QStringLiteral("RefundVIP0.txt"), refundFields},
        {QStringLiteral("RefundVIP1.txt"), refundFields},
        {QStringLiteral("ShiftCash0.txt"), shiftFields},
        {QStringLiteral("ShiftCash1.txt"), shiftFields},
        {QStringLiteral("Shopping0.txt"), shoppingFields},
        {QStringLiteral("Shopping1.txt"), shoppingFields},
    };
    const QDir folder(QStringLiteral(NOMI_TEMPLATE_DIR));
    EXPECT_EQ(folder.entryList(QDir::Files).size(), templates.size());
    for (const auto& [name, fields] : templates) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QString text;
        if (name.startsWith(QLatin1String("Shopping"))) {
            QStringDecoder utf8(QStringDecoder::Utf8);
            text = utf8.decode(bytes);
            EXPECT_FALSE(utf8.hasError());
        } else {
            text = nomi::platform::fromAnsi(bytes);
            EXPECT_EQ(nomi::platform::toAnsi(text), bytes); // GBK both ways
        }
        EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
        // An English receipt prints no Chinese.
        if (name.endsWith(QLatin1String("1.txt"))) {
            EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\\x{0}-\\x{7f}]")))) << text.toStdString();
        }
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        for (const QString& field : common + fields)
            EXPECT_TRUE(text.contains(field)) << field.toStdString();
    }
}

TEST_F(ReceiptsTest, PlaceholderCasesPrinted)
{
    using Load = std::function<void(QString&)>;
    struct Case {
        const char* name;
        QList<QPair<QString, QString>> files;
        std::function<void(FakeEnvironment&)> setUp;
        Load load;
        QStringList expected;
        QStringList absent;
    } cases[] = {
        {"placeholder twice", {{QStringLiteral("Credit.txt"), QStringLiteral("账号 [netid] 再次 [netid]")}}, {},
         [](QString& t) { LoadCreditTemplate(t, {{QStringLiteral("[netid]"), ReceiptNetId(QStringLiteral("AB12345678"))}}); },
         {QStringLiteral("账号 12345678 再次 12345678")}, {QStringLiteral("[netid]"), QStringLiteral("AB")}},
        {"no placeholder", {{QStringLiteral("Register.txt"), QStringLiteral("欢迎光临\n谢谢惠顾")}}, {},
         [](QString& t) { LoadRegisterTemplate(t, {{QStringLiteral("[name]"), QStringLiteral("x")}}); },
         {QStringLiteral("欢迎光临"), QStringLiteral("谢谢惠顾")}, {}},
        {"netid of 5", {{QStringLiteral("Credit.txt"), QStringLiteral("上网账号：[netid]")}}, {},
         [](QString& t) { LoadCreditTemplate(t, {{QStringLiteral("[netid]"), ReceiptNetId(QStringLiteral("A1234"))}}); },
         {QStringLiteral("上网账号：A1234")}, {}},
        {"netid of 12", {{QStringLiteral("BundleTime.txt"), QStringLiteral("上网账号：[netid]")}}, {},
         [](QString& t) {
             LoadBundleTimeTemplate(t, {{QStringLiteral("[netid]"), ReceiptNetId(QStringLiteral("123456789012"))}});
         },
         {QStringLiteral("上网账号：56789012")}, {QStringLiteral("1234")}},
        {"password shown at gintglwpassword 1", {{QStringLiteral("Credit.txt"), QStringLiteral("密码：[password]")}},
         [](FakeEnvironment& e) { e.glwPassword = 1; },
         [](QString& t) { LoadCreditTemplate(t, {{QStringLiteral("[password]"), ReceiptPassword(QStringLiteral("pw123"))}}); },
         {QStringLiteral("密码：pw123")}, {QStringLiteral("*****")}},
        {"password hidden at gintglwpassword 2", {{QStringLiteral("Register.txt"), QStringLiteral("密码：[password]")}},
         [](FakeEnvironment& e) { e.glwPassword = 2; },
         [](QString& t) { LoadRegisterTemplate(t, {{QStringLiteral("[password]"), ReceiptPassword(QStringLiteral("pw123"))}}); },
         {QStringLiteral("密码：*****")}, {QStringLiteral("pw123")}},
        {"temporary user's refund in English",
         {{QStringLiteral("Refund0.txt"), QStringLiteral("退款 [name]")},
          {QStringLiteral("Refund1.txt"), QStringLiteral("REFUND [name]")},
          {QStringLiteral("RefundVIP1.txt"), QStringLiteral("MEMBER [name]")}},
         [](FakeEnvironment& e) { e.language = 1; },
         [](QString& t) { LoadRefundTemplate(t, false, {{QStringLiteral("[name]"), QStringLiteral("Li")}}); },
         {QStringLiteral("REFUND Li")}, {QStringLiteral("退款"), QStringLiteral("MEMBER")}},
        {"credit receipt in English",
         {{QStringLiteral("Credit.txt"), QStringLiteral("充值 [name]")},
          {QStringLiteral("Credit1.txt"), QStringLiteral("CREDIT [name]")}},
         [](FakeEnvironment& e) { e.language = 1; },
         [](QString& t) { LoadCreditTemplate(t, {{QStringLiteral("[name]"), QStringLiteral("Li")}}); },
         {QStringLiteral("CREDIT Li")}, {QStringLiteral("充值")}},
        {"credit receipt in Chinese beside an English one",
         {{QStringLiteral("Credit.txt"), QStringLiteral("充值 [name]")},
          {QStringLiteral("Credit1.txt"), QStringLiteral("CREDIT [name]")}},
         {}, [](QString& t) { LoadCreditTemplate(t, {{QStringLiteral("[name]"), QStringLiteral("李")}}); },
         {QStringLiteral("充值 李")}, {QStringLiteral("CREDIT")}},
        // A café's own template without an English variant still prints.
        {"English without a variant takes the one template",
         {{QStringLiteral("BundleTime.txt"), QStringLiteral("包时 [name]")}},
         [](FakeEnvironment& e) { e.language = 1; },
         [](QString& t) { LoadBundleTimeTemplate(t, {{QStringLiteral("[name]"), QStringLiteral("Li")}}); },
         {QStringLiteral("包时 Li")}, {}},
        {"member's refund in Chinese",
         {{QStringLiteral("Refund0.txt"), QStringLiteral("退款 [name]")},
          {QStringLiteral("RefundVIP0.txt"), QStringLiteral("会员结账 [name]")}},
         {}, [](QString& t) { LoadRefundTemplate(t, true, {{QStringLiteral("[name]"), QStringLiteral("李")}}); },
         {QStringLiteral("会员结账 李")}, {QStringLiteral("退款")}},
        {"values holding placeholder words",
         {{QStringLiteral("Credit.txt"), QStringLiteral("姓名：[name]\n密码：[password]\n网吧：[netbarname]")}},
         [](FakeEnvironment& e) { e.netBarName = QStringLiteral("星光[name]网吧"); },
         [](QString& t) {
             LoadCreditTemplate(t, {{QStringLiteral("[name]"), QStringLiteral("[password]")},
                                    {QStringLiteral("[password]"), QStringLiteral("s3cret")}});
         },
         {QStringLiteral("姓名：[password]"), QStringLiteral("密码：s3cret"), QStringLiteral("网吧：星光[name]网吧")}, {}},
        {"common fields, unknown placeholder stays",
         {{QStringLiteral("ShiftCash0.txt"), QStringLiteral("[netbarname]\n收银员：[operator]\n时间：[now]\n[unknown]")}}, {},
         [](QString& t) { LoadShiftCashTemplate(t); },
         {QStringLiteral("星光网吧"), QStringLiteral("收银员：小王"), QStringLiteral("时间：2024-06-01 12:30:05"),
          QStringLiteral("[unknown]")},
         {}},
        {"shopping template in UTF-8",
         {{QStringLiteral("Shopping0.txt"), QStringLiteral("购物 [netbarname] [operator]")}}, {},
         [](QString& t) { LoadShoppingTemplate(t); }, {QStringLiteral("购物 星光网吧 小王")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(GetPrintTemplateFolder()).removeRecursively();
        QDir().mkpath(GetPrintTemplateFolder());
        for (const auto& [file, text] : c.files)
            writeTemplate(file, text);
        *env = FakeEnvironment();
        if (c.setUp)
            c.setUp(*env);
        QString text = QStringLiteral("left over");
        c.load(text);
        const QString printed = printAndRead(text);
        QStringList lines;
        for (const QString& line : printed.split(u'\n'))
            lines << line.simplified();
        for (const QString& want : c.expected)
            EXPECT_TRUE(lines.contains(want)) << want.toStdString() << " in\n" << printed.toStdString();
        for (const QString& unwanted : c.absent)
            EXPECT_FALSE(printed.contains(unwanted)) << unwanted.toStdString() << " in\n" << printed.toStdString();
    }
}

TEST_F(ReceiptsTest, ShiftCashReceiptShowsTheShiftFigures)
{
    writeTemplate(QStringLiteral("ShiftCash1.txt"),
                  QStringLiteral("On [ondutytime] Off [offdutytime]\nCredit [credit] Refund [return]\n"
                                 "All [allcash] Net [netcash]\nRemark [description]"));
    env->language = 1;
    CShiftCashInfo info;
    info.onDutyTime = QStringLiteral("2024-06-01 08:00:00");
    info.offDutyTime = QStringLiteral("2024-06-01 16:00:00");
    info.creditAmount = 123456;
    info.returnAmount = 2500;
    info.totalAmount = 7;
    info.netCash = 100;
    info.description = QStringLiteral("[credit] ok");
    const QStringList before = pdfs();
    EXPECT_TRUE(PrintShiftCashReceipt(info));
    ASSERT_EQ(pdfs().size(), before.size() + 1);

    QString text;
    LoadShiftCashReceipt(text, info);
    EXPECT_EQ(text, QStringLiteral("On 2024-06-01 08:00:00 Off 2024-06-01 16:00:00\r\nCredit 1234.56 Refund 25.00\r\n"
                                   "All 0.07 Net 1.00\r\nRemark [credit] ok"));
}

TEST_F(ReceiptsTest, EmptyTextAndMissingPrinterPrintNothing)
{
    // A missing template gives an empty text, which prints nothing.
    QString text = QStringLiteral("left over");
    LoadCreditTemplate(text);
    EXPECT_TRUE(text.isEmpty());
    const qsizetype emptyBefore = logText().count(QStringLiteral("The Content to print is empty!"));
    EXPECT_FALSE(PrintReceiptText(text));
    EXPECT_FALSE(PrintReceiptText(QStringLiteral(" \r\n ")));
    EXPECT_EQ(logText().count(QStringLiteral("The Content to print is empty!")) - emptyBefore, 2);
    EXPECT_TRUE(pdfs().isEmpty());

    // Without the PDF folder the printer is looked up: there is none.
    qunsetenv("NOMI_RECEIPT_PDF_DIR");
    int lookups = 0;
    setReceiptPrinterLookup([&] {
        ++lookups;
        return QPrinterInfo();
    });
    const qsizetype noPrinterBefore = logText().count(QStringLiteral("Can not find any printers!"));
    EXPECT_FALSE(PrintReceiptText(QStringLiteral("收据")));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(logText().count(QStringLiteral("Can not find any printers!")) - noPrinterBefore, 1);
    EXPECT_TRUE(pdfs().isEmpty());
}

TEST_F(ReceiptsTest, LongTextGoesOnOverTheFollowingPages)
{
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QStringLiteral("行 line %1").arg(i, 3, 10, QChar(u'0'));
    const QString printed = printAndRead(lines.join(QStringLiteral("\r\n")));

    QStringList numbers;
    const QRegularExpression line(QStringLiteral("line (\\d{3})"));
    for (auto it = line.globalMatch(printed); it.hasNext();)
        numbers << it.next().captured(1);
    QStringList expected;
    for (int i = 1; i <= 300; ++i)
        expected << QStringLiteral("%1").arg(i, 3, 10, QChar(u'0'));
    EXPECT_EQ(numbers, expected);
    EXPECT_GE(printed.count(u'\f'), 2); // more than one page
}

} // namespace
