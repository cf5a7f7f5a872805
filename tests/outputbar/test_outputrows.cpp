// The output bar's rows and list files without a window: every operation
// kind as a table against golden GBK lines of what the cashier reads
// (operation and check-out rows), kept through a list file and back, the
// password kept out, rows written in one language read in the other,
// cells with '|', line breaks and backslashes through a list file and
// back, old files, and the cashier names that cannot name a file.

#include "center/commands/commands.h"
#include "core/text/stringcontainer.h"
#include "core/util/centertime.h"
#include "mainwnd/outputbar/outputlistfile.h"
#include "mainwnd/outputbar/outputrows.h"
#include "platform/text/codepage.h"

#include <QFile>

#include <memory>

#include <gtest/gtest.h>

using namespace nomi::mainwnd;

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(8, 9, 10));

QList<QByteArray> goldenLines(const char* name)
{
    QFile file(QStringLiteral(NOMI_TEST_SOURCE_DIR "/golden/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeLast(); // after the final '\n'
    for (QByteArray& l : lines)
        l += '\n';
    return lines;
}

QString className(int id)
{
    return id == 1 ? QStringLiteral("会员") : QStringLiteral("临时卡");
}

struct Case {
    int kind;
    const char* netId;
    int amount, present, deposit, refundTotal;
    const char* remark;
};

// One record per kind 0..17; every record carries the check-out fields and
// a password, so each layout shows it picks only its own.
const Case kCases[] = {
    {0, "42", 100, 0, 0, 0, ""},
    {1, "123456789", 5000, 500, 0, 0, ""},          // 9 characters: padded
    {2, "1234567890", 1200, 0, 2000, 3200, "退卡"}, // 10: as it is; deposit
    {3, "12345678901", 10000, 1000, 2000, 0, "新会员"}, // 11
    {4, "A1", 0, 0, 0, 0, ""},
    {5, "42", 300, 0, 0, 300, ""},
    {6, "42", 0, 0, 0, 0, "正常结账"},
    {7, "42", 800, 0, 0, 0, "早间包"},
    {8, "42", 150, 0, 0, 150, ""},
    {9, "42", 500, 0, 0, 0, ""},
    {10, "42", 700, 0, 0, 0, "改"},
    {11, "42", 1000, 0, 0, 0, "ignored"}, // shown as text 336
    {12, "42", 250, 0, 0, 250, "本地用户"},
    {13, "42", 1000, 0, 0, 0, "本地用户充值A-01"},
    {14, "42", 990, 0, 500, 1490, "网络连接中断时"},
    {15, "42", 0, 0, 0, 0, "网络连接中断时"},
    {16, "42", 0, 0, 0, 0, "包间一: 上机人数:2"},
    {17, "42", 100, 0, 0, 0, "x"}, // no such kind: the time only
};

COperationRecord recordOf(const Case& c)
{
    COperationRecord r;
    r.operationType = c.kind;
    r.userName = QStringLiteral("王小明");
    r.netId = QString::fromUtf8(c.netId);
    r.amount = c.amount;
    r.present = c.present;
    r.deposit = c.deposit;
    r.refundTotal = c.refundTotal;
    r.remark = QString::fromUtf8(c.remark);
    r.password = QStringLiteral("SECRETPW");
    r.userClassId = 1;
    r.termId = QStringLiteral("A-01");
    r.checkinTime = QDateTime(QDate(2024, 3, 5), QTime(7, 0));
    r.idNumber = QStringLiteral("110101199001011234");
    r.checkOutAmount = 450;
    return r;
}

} // namespace

TEST(OutputRows, EveryKindGivesItsGoldenLines)
{
    const QList<QByteArray> operation = goldenLines("operation.dat");
    const QList<QByteArray> checkout = goldenLines("checkout.dat");
    ASSERT_EQ(operation.size(), int(std::size(kCases)));
    int checkoutLine = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.kind);
        const COperationRecord r = recordOf(c);
        const QStringList cells = OperationRowCells(r, kNow);
        const QByteArray line = ListFileLine(RenderCells(cells), 6);
        EXPECT_EQ(nomi::platform::fromAnsi(line), nomi::platform::fromAnsi(operation[c.kind]));
        EXPECT_EQ(line, operation[c.kind]);
        // What the file keeps comes back as the same row.
        const QByteArray stored = ListFileLine(cells, 6);
        EXPECT_EQ(ListFileLine(RenderCells(ParseListFile(stored, 6).value(0)), 6), line);
        EXPECT_FALSE(stored.contains("SECRETPW"));
        EXPECT_FALSE(DescribeRecord(r).contains(QStringLiteral("SECRETPW")));
        if (!HasCheckoutRow(c.kind))
            continue;
        ASSERT_LT(checkoutLine, checkout.size());
        const QStringList checkoutCells = CheckoutRowCells(r, kNow, className);
        const QByteArray row = ListFileLine(RenderCells(checkoutCells), 9);
        EXPECT_EQ(nomi::platform::fromAnsi(row), nomi::platform::fromAnsi(checkout[checkoutLine]));
        EXPECT_EQ(row, checkout[checkoutLine]);
        const QByteArray storedRow = ListFileLine(checkoutCells, 9);
        EXPECT_EQ(ListFileLine(RenderCells(ParseListFile(storedRow, 9).value(0)), 9), row);
        EXPECT_FALSE(storedRow.contains("SECRETPW"));
        ++checkoutLine;
    }
    EXPECT_EQ(checkoutLine, checkout.size()); // kinds 2, 5, 6 and 16 only
}

TEST(OutputRows, EmptyRemarkAndDepositFreeRefundsAndUnsetCheckinTime)
{
    COperationRecord r;
    r.operationType = 2;
    r.netId = QStringLiteral("7");
    r.amount = 100;
    r.refundTotal = 100;
    const QStringList cells = RenderCells(OperationRowCells(r, kNow));
    EXPECT_EQ(cells.value(4), QStringLiteral("1.00"));
    EXPECT_EQ(cells.value(5), QStringLiteral("余额:1.00")); // no deposit, no ","
    r.operationType = 16;
    const QStringList checkout = RenderCells(CheckoutRowCells(r, kNow, className));
    EXPECT_EQ(checkout.value(3), QStringLiteral("包房开通时间：")); // no opening time to show
}

TEST(OutputRows, ConsumeTypeNamesAndTimes)
{
    EXPECT_EQ(ConsumeTypeName(1), QStringLiteral("上网"));
    EXPECT_EQ(ConsumeTypeName(6), QStringLiteral("退款"));
    EXPECT_EQ(ConsumeTypeName(8), QStringLiteral("Zantle充值"));
    EXPECT_EQ(ConsumeTypeName(0), QStringLiteral("0"));
    EXPECT_EQ(ConsumeTypeName(12), QStringLiteral("12"));
    EXPECT_EQ(nomi::core::CenterShortTimeText(QStringLiteral("0101100000"), false), QStringLiteral("01-01 10:00"));
    EXPECT_EQ(nomi::core::CenterShortTimeText(QStringLiteral("0101"), false), QStringLiteral("0101"));
    EXPECT_EQ(OperationKindName(16), QStringLiteral("包房结账"));
    EXPECT_EQ(OperationKindName(17), QString());
    EXPECT_EQ(OperationKindName(-1), QString());
}

// Rows kept while one language was loaded read in the language loaded when
// they are shown: the program's words follow it, the record's data stays.
TEST(OutputRows, RowsWrittenInOneLanguageReadInTheOther)
{
    auto load = [](int language) {
        CStringContainer::GetInstance().Unload();
        return CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language));
    };
    COperationRecord credit = recordOf(kCases[1]);
    credit.deposit = 2000;
    credit.remark = QStringLiteral("赠送活动");
    COperationRecord refund = recordOf(kCases[2]);
    // An opening that took a deposit and a card fee besides the credit.
    COperationRecord opening = recordOf(kCases[3]);
    opening.amount = 7000;
    opening.present = 0;
    opening.deposit = 2000;
    opening.cardFee = 1000;
    opening.remark.clear();
    COperationRecord local = recordOf(kCases[11]);
    COperationRecord room = recordOf(kCases[16]);
    // A local user's check-out: the class of local users is the program's word.
    COperationRecord localCheckout = recordOf(kCases[6]);
    localCheckout.userClassId = 9999;
    // A card swipe of a man and of a woman: the sex is kept as what it is.
    auto swipe = [](int sex, const char* account) {
        auto balance = std::make_unique<CBalanceNewMethod>();
        balance->Fields().SetValue(QStringLiteral("username"), QStringLiteral("张伟"));
        balance->Fields().SetValue(QStringLiteral("sex"), QString::number(sex));
        balance->Fields().SetValue(QStringLiteral("serailNum"), QString::fromLatin1(account));
        balance->Fields().SetValue(QStringLiteral("userClass"), QStringLiteral("1"));
        balance->Fields().SetValue(QStringLiteral("cashBalance"), QStringLiteral("1250"));
        return CardRowCells(*balance, kNow, className);
    };
    struct Row {
        QStringList cells;
        int columns;
        QString chinese, english;
    };
    ASSERT_TRUE(load(1)); // written in English
    const Row rows[] = {
        {OperationRowCells(credit, kNow), 6, QStringLiteral("08:09:10|充值|王小明|0123456789|50.00|赠送:5.00,押金:20.00,赠送活动|"),
         QStringLiteral("08:09:10|Credit|王小明|0123456789|50.00|Bonus: 5.00, Deposit: 20.00, 赠送活动|")},
        {OperationRowCells(refund, kNow), 6, QStringLiteral("08:09:10|退款|王小明|1234567890|32.00|余额:12.00 + 押金:20.00,退卡|"),
         QStringLiteral("08:09:10|Refund|王小明|1234567890|32.00|Balance: 12.00 + Deposit: 20.00, 退卡|")},
        {OperationRowCells(opening, kNow), 6,
         QStringLiteral("08:09:10|开户|王小明|12345678901|70.00|押金:20.00,工本费:10.00|"),
         QStringLiteral("08:09:10|Open account|王小明|12345678901|70.00|Deposit: 20.00, Card fee: 10.00|")},
        {OperationRowCells(local, kNow), 6, QStringLiteral("08:09:10|本地开户|王小明|0000000042|10.00|本地用户|"),
         QStringLiteral("08:09:10|Local account|王小明|0000000042|10.00|Local user|")},
        {CheckoutRowCells(room, kNow, className), 9,
         QStringLiteral("08:09:10|会员|A-01|包房开通时间：07:00:00|42|王小明|110101199001011234||包间一: 上机人数:2|"),
         QStringLiteral("08:09:10|会员|A-01|Room opened: 07:00:00|42|王小明|110101199001011234||包间一: 上机人数:2|")},
        {CheckoutRowCells(localCheckout, kNow, className), 9,
         QStringLiteral("08:09:10|本地用户|A-01|07:00:00|42|王小明|110101199001011234||正常结账|"),
         QStringLiteral("08:09:10|Local user|A-01|07:00:00|42|王小明|110101199001011234||正常结账|")},
        {swipe(0, "A1000001"), 7, QStringLiteral("08:09:10|张伟(男)|A1000001|会员|12.50|0||"),
         QStringLiteral("08:09:10|张伟(Male)|A1000001|会员|12.50|0||")},
        {swipe(1, "A1000002"), 7, QStringLiteral("08:09:10|张伟(女)|A1000002|会员|12.50|0||"),
         QStringLiteral("08:09:10|张伟(Female)|A1000002|会员|12.50|0||")},
    };
    QList<QByteArray> lines;
    for (const Row& r : rows)
        lines << ListFileLine(r.cells, r.columns);
    for (int language : {0, 1}) {
        ASSERT_TRUE(load(language));
        for (int i = 0; i < int(std::size(rows)); ++i) {
            SCOPED_TRACE(i);
            const QStringList read = ParseListFile(lines[i], rows[i].columns).value(0);
            EXPECT_EQ(RenderCells(read).join(u'|') + u'|', language == 0 ? rows[i].chinese : rows[i].english);
        }
    }
    CStringContainer::GetInstance().Unload();
}

// A remark the program gives in its own words (a local user's refund says
// "本地用户", its upload after an outage "断网恢复后补传消费信息给中心") reads
// in the language shown, whichever language it was written in.
TEST(OutputRows, ProgramRemarksReadInTheLanguageShown)
{
    auto load = [](int language) {
        CStringContainer::GetInstance().Unload();
        return CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language));
    };
    for (const int id : {336, 631}) {
        SCOPED_TRACE(id);
        QByteArray written[2];
        for (int language : {0, 1}) {
            ASSERT_TRUE(load(language));
            COperationRecord refund = recordOf(kCases[12]);
            refund.amount = 3800;
            refund.deposit = 1000;
            refund.remark = LoadTextOr(nomi::platform::UINT(id), QString());
            ASSERT_FALSE(refund.remark.isEmpty());
            written[language] = ListFileLine(OperationRowCells(refund, kNow), 6);
        }
        for (int language : {0, 1}) {
            ASSERT_TRUE(load(language));
            const QString shown = RenderCells(ParseListFile(written[language], 6).value(0)).join(u'|');
            EXPECT_TRUE(shown.contains(LoadTextOr(nomi::platform::UINT(id), QString()))) << shown.toStdString();
            EXPECT_EQ(RenderCells(ParseListFile(written[1 - language], 6).value(0)).join(u'|'), shown);
        }
    }
    CStringContainer::GetInstance().Unload();
}

// The senders give a member's name with the sex in the loaded language's word
// ("张伟(Male)"): every row that shows the name keeps that word as a reference
// and reads in the other language; a row stored before reads as it stood, and
// brackets that hold no sex word are the name's own.
TEST(OutputRows, NamesWithTheirSexReadInTheLanguageShown)
{
    auto load = [](int language) {
        CStringContainer::GetInstance().Unload();
        return CStringContainer::GetInstance().Load(
            QStringLiteral(NOMI_TEXTBANK_LIBRARY),
            QStringLiteral(NOMI_SOURCE_DIR "/data/NomiConfig/Nomi%1.grc").arg(language));
    };
    struct Row {
        QString name;   // the cell that shows the name
        QStringList cells;
        int columns;
        int nameColumn;
    };
    const auto operationRows = [](const QString& userName) {
        QList<Row> rows;
        for (const Case& c : kCases) {
            COperationRecord r = recordOf(c);
            r.userName = userName;
            const QStringList cells = OperationRowCells(r, kNow);
            if (cells.size() > 2)
                rows.append({QStringLiteral("operation %1").arg(c.kind), cells, 6, 2});
            if (HasCheckoutRow(c.kind))
                rows.append({QStringLiteral("check-out %1").arg(c.kind), CheckoutRowCells(r, kNow, className), 9, 5});
        }
        COperationRecord refund = recordOf(kCases[2]);
        refund.userName = userName;
        rows.append({QStringLiteral("refund on the consumption list"), RefundConsumeRow(refund, kNow, QStringLiteral("收银员")), 6, 5});
        return rows;
    };
    ASSERT_TRUE(load(1));
    const QList<Row> male = operationRows(QStringLiteral("张伟(Male)"));
    const QList<Row> female = operationRows(QStringLiteral("李娜(Female)"));
    const QList<Row> ownBrackets = operationRows(QStringLiteral("Ann(VIP)"));
    ASSERT_EQ(male.size(), 21); // the sixteen kinds with a layout, four check-outs and the refund
    ASSERT_TRUE(load(0));
    const QList<Row> chinese = operationRows(QStringLiteral("王芳(女)"));
    const struct {
        const QList<Row>& rows;
        QString chinese, english;
    } cases[] = {
        {male, QStringLiteral("张伟(男)"), QStringLiteral("张伟(Male)")},
        {female, QStringLiteral("李娜(女)"), QStringLiteral("李娜(Female)")},
        {ownBrackets, QStringLiteral("Ann(VIP)"), QStringLiteral("Ann(VIP)")},
        {chinese, QStringLiteral("王芳(女)"), QStringLiteral("王芳(Female)")},
    };
    for (int language : {0, 1}) {
        ASSERT_TRUE(load(language));
        for (const auto& c : cases)
            for (const Row& r : c.rows) {
                SCOPED_TRACE(r.name.toStdString() + " " + std::to_string(language));
                const QStringList read = ParseListFile(ListFileLine(r.cells, r.columns), r.columns).value(0);
                EXPECT_EQ(RenderCells(read).value(r.nameColumn), language == 0 ? c.chinese : c.english);
            }
    }
    // A row stored with the word as text keeps it.
    const QStringList stored{QStringLiteral("08:09:10"), QStringLiteral("充值"), QStringLiteral("张伟(Male)"),
                             QStringLiteral("0000000042"), QStringLiteral("10.00"), QString()};
    const QStringList old = ParseListFile(ListFileLine(stored, 6), 6).value(0);
    EXPECT_EQ(RenderCells(old).value(2), QStringLiteral("张伟(Male)"));
    CStringContainer::GetInstance().Unload();
}

// A record's data never turns into the program's words: marker characters
// in it go, and a file's "\{...}" that is not a reference of ours (or
// written by a cashier, hence escaped) stays text.
TEST(OutputRows, DataThatLooksLikeAReferenceStaysData)
{
    COperationRecord r = recordOf(kCases[6]);
    r.remark = QStringLiteral("\\{529.1} ") + QChar(kReferenceOpen) + QStringLiteral("529.2") + QChar(kReferenceClose);
    const QStringList cells = OperationRowCells(r, kNow);
    EXPECT_EQ(RenderCell(cells.value(5)), QStringLiteral("\\{529.1} 529.2"));
    EXPECT_EQ(RenderCells(ParseListFile(ListFileLine(cells, 6), 6).value(0)).value(5), QStringLiteral("\\{529.1} 529.2"));
    // Not ours: an escaped backslash, an unknown text, a malformed body,
    // amounts the text does not take, no end.
    const std::pair<const char*, const char*> notOurs[] = {
        {"\\\\{529.1}|", "\\{529.1}"},   {"\\{99999.1}|", "\\{99999.1}"}, {"\\{529.x}|", "\\{529.x}"},
        {"\\{565:1,2}|", "\\{565:1,2}"}, {"\\{529.1|", "\\{529.1"},
    };
    for (const auto& [line, shown] : notOurs)
        EXPECT_EQ(RenderCells(ParseListFile(QByteArray(line), 1).value(0)).value(0), QString::fromLatin1(shown)) << line;
}

TEST(OutputListFile, CellsWithBarsLineBreaksAndBackslashesRoundTrip)
{
    const QStringList cells{QStringLiteral("2024-03-05 08:09:10"), QStringLiteral("A-01"),
                            QStringLiteral("a|b\r\nc\\d \\n 余额|")};
    const QByteArray line = ListFileLine(cells, 3);
    EXPECT_EQ(line.count('\n'), 1);
    const QList<QStringList> rows = ParseListFile(line + ListFileLine({QStringLiteral("x")}, 3), 3);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], cells);
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("x"), QString(), QString()}));
}

TEST(OutputListFile, OldFilesReadAsBeforeAndExtraCellsAreIgnored)
{
    const QByteArray old = nomi::platform::toAnsi(QStringLiteral("10:00:00|A-01|你好|\n"
                                                                 "11:00:00|B-02|x|extra|more|\n"
                                                                 "12:00:00|C-03|C:\\temp|\n\n"));
    const QList<QStringList> rows = ParseListFile(old, 3);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("10:00:00"), QStringLiteral("A-01"), QStringLiteral("你好")}));
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("11:00:00"), QStringLiteral("B-02"), QStringLiteral("x")}));
    // A backslash that is not one of ours stays as it is.
    EXPECT_EQ(rows[2].value(2), QStringLiteral("C:\\temp"));
    EXPECT_TRUE(ParseListFile(QByteArray(" \n\n "), 3).isEmpty());
}

TEST(OutputListFile, CashierNamesThatCannotNameAFile)
{
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../alice"),
                               QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a\nb"),
                               QStringLiteral("a\x01")}) {
        EXPECT_FALSE(IsUsableCashierName(bad)) << bad.toStdString();
        EXPECT_TRUE(ListFilePath(bad, OutputList::Operation).isEmpty());
    }
    for (const QString& good : {QStringLiteral("alice"), QStringLiteral("张三"), QStringLiteral("a.b")})
        EXPECT_TRUE(IsUsableCashierName(good)) << good.toStdString();
}
