// The request and answer records: formatting and cutting rules, refusal of
// numbers that do not fit, table faults, secrets in log lines, and what the
// command base makes of bodies that are not answer records.

#include "center/commands/commands.h"
#include "center/link/centerenv.h"
#include "center/link/records.h"
#include "core/log/logmask.h"
#include "golden.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

using namespace nomi::center;

// One call of FormatValue and its result. Rows whose kind does no padding pass -1 as the fill.
struct FormatCase {
    const char* value;
    int fill;
    unsigned width;
    int kind;
    const char* expected;
};

TEST(CenterRecords, FormatsEachKindByItsRule)
{
    const std::string nineChars = "123456789";
    // For a fixed field the width is the length of the result, and 0 leaves the text as it is. For
    // a length-prefixed one it is the number of prefix digits: width 3 gives "003abc", while width
    // 1 can count no further than 9, so twelve letters are cut to nine. An unknown fill (2) does
    // not pad, and an unknown kind (7) gives an empty text. Widths count characters and not bytes:
    // the three-character name gets two spaces in a field of five.
    const FormatCase cases[] = {
        {"123", kFillZero, 5, kParamFixed, "00123"},
        {"123", kFillSpace, 5, kParamFixed, "  123"},
        {"123", 2, 5, kParamFixed, "123"},
        {"1234567", kFillZero, 5, kParamFixed, "12345"},
        {"a long value", kFillZero, 0, kParamFixed, "a long value"},
        {"abc", -1, 3, kParamLengthPrefixed, "003abc"},
        {"", -1, 3, kParamLengthPrefixed, "000"},
        {"abcdefghijkl", -1, 1, kParamLengthPrefixed, "9abcdefghi"},
        {"abc", -1, 0, kParamLengthPrefixed, ""},
        {"", -1, 0, kParamRaw, ""},
        {" raw &", -1, 0, kParamRaw, " raw &"},
        {"abc", kFillZero, 5, 7, ""},
        {"王小明", kFillSpace, 5, kParamFixed, "  王小明"},
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(CInputParamList::FormatValue(QString::fromUtf8(c.value), c.fill, c.width, c.kind).toStdString(),
                  std::string(c.expected))
            << c.value << " width " << c.width << " kind " << c.kind;
    }
}

TEST(CenterRecords, NamesAreMatchedWithoutCase)
{
    CInputParamList list;
    list.AddParam(QStringLiteral("netBarId"), kFillZero, 5, kParamFixed);
    // The stored name keeps its spelling from AddParam, and lookups ignore case. The value is
    // padded to its width, so "7" reads back as "00007".
    list.SetValue(QStringLiteral("NETBARID"), QStringLiteral("7"));
    EXPECT_EQ(list.GetValue(QStringLiteral("netbarid")), QStringLiteral("00007"));
    EXPECT_EQ(list.FindParam(QStringLiteral("NetbarId")), 0);
    EXPECT_EQ(list.FindParam(QStringLiteral("other")), -1);
}

TEST(CenterRecords, NumberThatDoesNotFitIsRefusedNotCut)
{
    CInputParamList list;
    list.AddParam(QStringLiteral("amount"), kFillZero, 6, kParamFixed);
    list.AddParam(QStringLiteral("deposit"), kFillSpace, 6, kParamFixed);
    list.SetValueUInt(QStringLiteral("amount"), 999999);
    // The sign takes a place of its own: -99999 just fills six characters, and -100000 would need
    // seven.
    list.SetValueInt(QStringLiteral("deposit"), -99999);
    EXPECT_FALSE(list.HasError());
    // The fields are joined in the order they were added, with nothing between them, so a wrong
    // width would shift what follows.
    EXPECT_EQ(list.GetAll(), QStringLiteral("999999-99999"));

    list.SetValueUInt(QStringLiteral("amount"), 1000000);
    EXPECT_TRUE(list.HasError());
    EXPECT_EQ(list.GetValue(QStringLiteral("amount")), QStringLiteral("999999")); // unchanged
    // The error stays set until it is cleared, so without this the next check would pass on the
    // old error.
    list.ClearError();
    list.SetValueInt(QStringLiteral("deposit"), -100000);
    EXPECT_TRUE(list.HasError());
    // Text is still cut.
    list.ClearError();
    // Cutting a number would send a different amount, so numbers are refused, while a text set
    // through SetValue keeps its first characters even if it consists of digits.
    list.SetValue(QStringLiteral("amount"), QStringLiteral("1234567"));
    EXPECT_FALSE(list.HasError());
    EXPECT_EQ(list.GetValue(QStringLiteral("amount")), QStringLiteral("123456"));
}

TEST(CenterRecords, CommandWithRefusedNumberSendsNothing)
{
    auto transportCalls = std::make_shared<int>(0);
    // Counts the requests that reach the transport. The counter is shared with the test, so it can
    // be read without going back to the transport object.
    struct CountingTransport : IHttpTransport {
        std::shared_ptr<int> calls;
        HttpResult Get(const QByteArray&, const HttpTimeouts&) override
        {
            ++*calls;
            return {};
        }
    };
    auto transport = std::make_shared<CountingTransport>();
    transport->calls = transportCalls;
    CenterLink::instance().setTransport(transport);
    auto hooks = std::make_shared<RecordingCenterHooks>();
    CenterLink::instance().setHooks(hooks);

    CCreditMethod credit;
    credit.SetAmount(1000000); // 10 000.00 in a six-digit field
    // The refusal comes before any request. It gives status -1 and an error text, but it is no
    // sign of a dead center, so local mode is not entered.
    EXPECT_FALSE(credit.Execute());
    EXPECT_EQ(credit.GetStatus(), -1);
    EXPECT_FALSE(credit.LastError().isEmpty());
    EXPECT_EQ(*transportCalls, 0);
    EXPECT_EQ(hooks->enterLocalModeCalls(), 0);

    CRetailMethod retail;
    CSellRecord line;
    line.commodityCode = QStringLiteral("COLA");
    // The same rule holds inside a list: a seven-digit quantity in one sell record stops the whole
    // command.
    line.quantity = 1234567;
    retail.SetSellRecords({line});
    EXPECT_FALSE(retail.Execute());
    EXPECT_EQ(*transportCalls, 0);
    // Later tests in the same process would otherwise keep using this transport and these hooks.
    CenterLink::instance().setTransport(nullptr);
    CenterLink::instance().setHooks(nullptr);
}

TEST(CenterRecords, CutsFixedPrefixedAndRepeatedFields)
{
    CRespFieldList list;
    // The third argument is the width. A fourth argument of 0, as for "text", makes that width the
    // size of a length prefix. The last argument of 1 on "count" makes its value repeat the field
    // after it, so a count of 3 makes "blocks" 3 x 25 = 75 characters wide.
    list.AddRespField(QStringLiteral("MAC"), 0, 16, 1, 0);
    list.AddRespField(QStringLiteral("serialNo"), 1, 6, 1, 0);
    list.AddRespField(QStringLiteral("Status"), 1, 2, 1, 0);
    list.AddRespField(QStringLiteral("count"), 1, 2, 1, 1);
    list.AddRespField(QStringLiteral("blocks"), 0, 25, 1, 0);
    list.AddRespField(QStringLiteral("text"), 0, 3, 0, 0);
    list.AddRespField(QStringLiteral("tail"), 1, 2, 1, 0);

    // 16 characters of MAC, six of serial and the two-character status " 0", 24 in all.
    const QString header = QStringLiteral("0123456789ABCDEF000042 0");
    const QString three = QString(75, QLatin1Char('x'));
    ASSERT_TRUE(list.DecodeResp(header + QStringLiteral("03") + three + QStringLiteral("005 abc 07")));
    EXPECT_EQ(list.GetValueAsInt(QStringLiteral("Status")), 0);
    EXPECT_EQ(list.GetValueAsString(QStringLiteral("blocks")).size(), 75);
    // The prefix "005" takes the five characters " abc ", and the value is returned without the
    // outer spaces. The consumed length below still counts all five.
    EXPECT_EQ(list.GetValueAsString(QStringLiteral("text")), QStringLiteral("abc"));
    EXPECT_EQ(list.GetValueAsInt(QStringLiteral("tail")), 7);
    EXPECT_EQ(list.ConsumedLength(), 24 + 2 + 75 + 3 + 5 + 2);

    // Count 00: the block is empty and the offset does not move; prefix 000
    // moves only by its own width.
    list.ClearValues();
    // After the header, "0000012" splits into count "00", prefix "000" and tail "12".
    ASSERT_TRUE(list.DecodeResp(header + QStringLiteral("0000012")));
    EXPECT_TRUE(list.GetValueAsString(QStringLiteral("blocks")).isEmpty());
    EXPECT_TRUE(list.GetValueAsString(QStringLiteral("text")).isEmpty());
    EXPECT_EQ(list.GetValueAsInt(QStringLiteral("tail")), 12);

    // A short answer leaves the rest empty; the consumed length is still
    // the sum of the widths.
    CRespFieldList headerOnly;
    headerOnly.AddRespField(QStringLiteral("MAC"), 0, 16, 1, 0);
    headerOnly.AddRespField(QStringLiteral("serialNo"), 1, 6, 1, 0);
    headerOnly.AddRespField(QStringLiteral("Status"), 1, 2, 1, 0);
    // Ten characters do not even fill the MAC, yet decoding reports success. A true result
    // therefore does not mean that the record was complete.
    ASSERT_TRUE(headerOnly.DecodeResp(QStringLiteral("0123456789")));
    EXPECT_TRUE(headerOnly.GetValueAsString(QStringLiteral("Status")).isEmpty());
    EXPECT_EQ(headerOnly.ConsumedLength(), 24);
}

TEST(CenterRecords, ReadsIntegersTheWayTheFieldsCarryThem)
{
    // Leading spaces are skipped, a sign is accepted and reading stops at the first other
    // character, so "12ab" gives 12. Text without leading digits gives 0. The result has 64 bits,
    // so the largest unsigned 32-bit number comes through whole.
    const std::pair<const char*, qint64> cases[] = {
        {"  42", 42}, {"-0500", -500}, {"12ab", 12}, {"", 0}, {"abc", 0}, {"004294967295", 4294967295LL}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(CRespFieldList::ParseInt(QString::fromLatin1(text)), value) << text;
    CRespFieldList list;
    list.AddRespField(QStringLiteral("memberId"), 1, 12, 1, 0);
    list.DecodeResp(QStringLiteral("004294967295"));
    // 4294967295 is 2^32 - 1, whose 32 bits read as a signed int are -1.
    EXPECT_EQ(list.GetValueAsInt(QStringLiteral("MEMBERID")), -1); // a local member's id
}

TEST(CenterRecords, SerialGoesRightAlignedAndWraps)
{
    CenterLink::instance().setConfig(golden::config());
    int next = 999998;
    // The source refers to a local variable, so it has to be removed before this test returns.
    CenterLink::instance().setSerialSource([&] {
        const int value = next;
        // After 999999 comes 1, because seven digits would not fit the six-character field; 0 is
        // not handed out.
        next = next >= 999999 ? 1 : next + 1;
        return value;
    });
    CGetTimeMethod probe;
    // Each BuildParams() draws a new number, so three calls see 999998, 999999 and 1. Building a
    // record just to look at it uses up a serial.
    EXPECT_EQ(probe.BuildParams().mid(16, 6), QStringLiteral("999998"));
    EXPECT_EQ(probe.BuildParams().mid(16, 6), QStringLiteral("999999"));
    const QString record = probe.BuildParams();
    EXPECT_EQ(record.mid(16, 6), QStringLiteral("     1"));
    // This command's record carries sixteen zeros where the MAC goes.
    EXPECT_EQ(record.left(16), QString(16, QLatin1Char('0')));
    CenterLink::instance().setSerialSource({});

    // Checkout2 draws no number.
    CCheckout2Method checkout;
    EXPECT_EQ(checkout.BuildParams().mid(16, 6), QStringLiteral("     0"));
    CenterLink::instance().setConfig(nullptr);
}

TEST(CenterRecordsDeathTest, TableFaultEndsTheProcessWithAFailureCode)
{
    // The threadsafe style starts the test program anew for the child process instead of going on
    // in a plain fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the exit does not end the test run. Both the exit
    // code 3 and the message on standard error have to match.
    EXPECT_EXIT(
        {
            CInputParamList list;
            list.AddParam(QStringLiteral("netBarId"), kFillZero, 5, kParamFixed);
            list.SetValue(QStringLiteral("cardId"), QStringLiteral("1"));
        },
        ::testing::ExitedWithCode(3), "CInputParamList::SetValue Error:cardId not Found!");
    // The two names differ in case alone and still count as a duplicate. The message shows the
    // name as given the second time.
    EXPECT_EXIT(
        {
            CRespFieldList list;
            list.AddRespField(QStringLiteral("Status"), 1, 2, 1, 0);
            list.AddRespField(QStringLiteral("STATUS"), 1, 2, 1, 0);
        },
        ::testing::ExitedWithCode(3), "CRespFieldList::AddRespField Error:STATUS Found!");
    // The same fault is reached through the command's own setter, so a mistyped parameter name
    // ends the program instead of being ignored.
    EXPECT_EXIT(
        {
            CCreditMethod credit;
            credit.SetText(QStringLiteral("noSuchParameter"), QStringLiteral("1"));
        },
        ::testing::ExitedWithCode(3), "not Found");
}

TEST(CenterRecords, SelfCheckReportsAFaultInsteadOfEndingTheProcess)
{
    // A table with one name twice, in different case, is a fault as soon as a command is built
    // from it.
    CenterCommandTable broken{"Broken", {{"memberId", kParamFixed, 12, kFillZero}, {"MEMBERID", kParamFixed, 5, kFillZero}}};
    bool thrown = false;
    // The handler throws, which takes control out of the constructor before the default reaction
    // can end the process.
    setTableFaultHandler([](const QString& message) { throw TableFaultError{message}; });
    try {
        CServletMethod command(broken);
    } catch (const TableFaultError& fault) {
        thrown = fault.message.contains(QLatin1String("MEMBERID"));
    }
    // The empty handler brings back the default, so that later faults in this process end it
    // again, as the death tests expect.
    setTableFaultHandler({});
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(CheckCenterCommandTables().isEmpty());
}

TEST(CenterRecords, LogLinesNeverCarrySecrets)
{
    QStringList lines;
    // The sink writes to a local list, so it has to be taken out before the list goes away.
    setCenterLogSink([&](quint32, const QString& line) { lines << line; });
    CenterLink::instance().setConfig(golden::config());
    CenterLink::instance().setSerialSource([] { return 5; });

    CDeregisterMethod deregister;
    deregister.SetPassword(QStringLiteral("LUMENQUARTZFJORD"));
    const QString record = deregister.BuildParams();
    CCashRegisterLoginMethod login;
    login.SetPassword(QStringLiteral("secret"));
    const QString loginRecord = login.BuildParams();
    CCardCreditNewMethod card;
    card.SetCardPwd(QStringLiteral("87654321"));
    // The parameter is read back as it is stored and without its padding, so the search in the log
    // is for the text that goes into the record, not for the digits typed in.
    const QString cardPwd = card.GetParam(QStringLiteral("cardPwd")).trimmed();
    card.BuildParams();
    // An answer with the member's encrypted key and password.
    CBalanceNewMethod balance;
    for (const golden::Answer& a : golden::answers()) {
        if (a.command == QLatin1String("BalanceNew"))
            balance.DecodeResp(a.record);
    }
    const QString epsk = balance.GetText(QStringLiteral("epsk"));
    // An empty text is contained in every string, so the search for it below would fail for the
    // wrong reason. The length check shows that a real value was read.
    ASSERT_EQ(epsk.size(), 16);

    setCenterLogSink({});
    CenterLink::instance().setSerialSource({});
    CenterLink::instance().setConfig(nullptr);

    const QString all = lines.join(QLatin1Char('\n'));
    // The record itself has to keep the password, since it is what the center receives. Masking
    // applies to the log lines alone.
    EXPECT_TRUE(record.contains(QLatin1String("LUMENQUARTZFJORD")));
    EXPECT_FALSE(all.contains(QLatin1String("LUMENQUARTZFJORD")));
    EXPECT_FALSE(all.contains(QLatin1String("5ebe2294ecd0e0f0")));
    EXPECT_FALSE(all.contains(cardPwd));
    EXPECT_FALSE(all.contains(epsk));
    EXPECT_FALSE(all.contains(QLatin1String("3A7F1C9E5B2D8046")));
    // Finding the masked line proves that the parameter was logged at all. The searches above
    // would also pass on an empty log.
    EXPECT_TRUE(all.contains(QLatin1String("P-password:") + QString::fromUtf16(nomi::core::kSecretMask)));
    EXPECT_TRUE(all.contains(QLatin1String("Params:")));
    Q_UNUSED(loginRecord);
}

// A check's serial is an account or an ID document's number (type 1),
// either of any shape (13 digits, a passport): neither its "P-" line nor
// the packed record keeps it whole, with the program log's guard left
// out, and the packed record keeps its width.
TEST(CenterRecords, ACheckCardSerialOfAnyTypeIsCutByItsField)
{
    QStringList lines;
    setCenterLogSink([&](quint32, const QString& line) { lines << line; }, [](quint32) { return true; });
    CenterLink::instance().setConfig(golden::config());
    CenterLink::instance().setSerialSource([] { return 5; });
    QStringList records;
    const struct {
        const char* serial;
        quint32 type;
    } checks[] = {{"0050000066051", 1}, {"E12345678", 1}, {"0E12345678", 0}};
    for (const auto& c : checks) {
        CCheckCardMethod check;
        check.SetSerialNum(QString::fromLatin1(c.serial));
        check.SetSerialNumType(c.type);
        records << check.BuildParams();
    }
    setCenterLogSink({});
    CenterLink::instance().setSerialSource({});
    CenterLink::instance().setConfig(nullptr);

    const QString all = lines.join(QLatin1Char('\n'));
    for (const char* number : {"0050000066051", "E12345678"})
        EXPECT_FALSE(all.contains(QLatin1String(number))) << qPrintable(all);
    // The parameter's own line shows four stars and the last four characters, whatever the length:
    // "0050000066051" becomes "****6051".
    EXPECT_TRUE(all.contains(QLatin1String("P-serialNum:****6051"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QLatin1String("P-serialNum:****5678"))) << qPrintable(all);
    EXPECT_TRUE(all.contains(QLatin1String("P-serialNumType:0"))) << qPrintable(all);
    const QStringList packed = lines.filter(QStringLiteral("Params:"));
    // One packed line is expected for each of the three checks, in the order they were built, so
    // the indexes below match those in records.
    ASSERT_EQ(packed.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(packed[i].size(), QStringLiteral("Params:").size() + records[i].size()) << qPrintable(packed[i]);
    // Here one star stands for each hidden character, so the ten characters of "0E12345678" become
    // six stars and "5678" behind the field's padding. That keeps the positions in the log line
    // equal to those in the record.
    EXPECT_TRUE(packed[2].contains(QLatin1String("          ******5678"))) << qPrintable(packed[2]);
}

// ---- What the command base makes of bodies that are not records ---------------------

namespace {

// Gives out the scripted results in order and keeps each URL asked for. Once the script is used up
// it returns a default HttpResult.
struct ScriptedTransport : IHttpTransport {
    std::vector<HttpResult> results;
    std::vector<QByteArray> urls;
    HttpResult Get(const QByteArray& url, const HttpTimeouts&) override
    {
        urls.push_back(url);
        // The URL has already been added, so the first call sees size 1 and takes result 0.
        if (urls.size() <= results.size())
            return results[urls.size() - 1];
        return {};
    }
};

HttpResult answered(int status, const QByteArray& body)
{
    HttpResult r;
    // Marks that a reply came back, whatever its HTTP status, which is a different case from a
    // center that cannot be reached.
    r.answered = true;
    r.httpStatus = status;
    r.body = body;
    return r;
}

} // namespace

TEST(CenterRecords, BodiesThatAreNotRecordsReadAsNoAnswer)
{
    // 16 characters of MAC and six of serial, so the two status characters are still to come.
    // Alone it is too short for an answer.
    const QByteArray goodHeader = "0123456789ABCDEF000001";
    // The last row has a well-formed record with status "00", so it shows that an HTTP error
    // outweighs a readable body.
    const std::pair<const char*, HttpResult> cases[] = {
        {"empty body", answered(200, "")},
        {"short body", answered(200, goodHeader)},
        {"status not digits", answered(200, goodHeader + "ok")},
        {"web page", answered(200, "<html>upgrading</html>")},
        {"HTTP error", answered(500, goodHeader + "00")},
    };
    auto hooks = std::make_shared<RecordingCenterHooks>();
    CenterLink::instance().setHooks(hooks);
    CenterLink::instance().setConfig(golden::config());
    for (const auto& [what, result] : cases) {
        SCOPED_TRACE(what);
        auto transport = std::make_shared<ScriptedTransport>();
        transport->results = {result, result, result, result, result};
        CenterLink::instance().setTransport(transport);
        // What the link remembers of the previous case's failures would change which hosts are
        // tried, so each case starts afresh.
        CenterLink::instance().resetState();
        CActivationMethod activation;
        EXPECT_FALSE(activation.Execute());
        EXPECT_EQ(activation.GetStatus(), -1);
        // Two center hosts for the command, two more for the GetTime probe.
        EXPECT_EQ(transport->urls.size(), 4u);
    }
    // Each failed probe entered local mode; an HTTP answer never raises the
    // center-down flag.
    EXPECT_EQ(hooks->enterLocalModeCalls(), 5);
    EXPECT_TRUE(hooks->notifications().empty());
    CenterLink::instance().setTransport(nullptr);
    CenterLink::instance().setHooks(nullptr);
    CenterLink::instance().setConfig(nullptr);
}

TEST(CenterRecords, ASignedStatusIsTheCentersAnswerAndIsNotSentElsewhere)
{
    const QByteArray goodHeader = "0123456789ABCDEF000001";
    // The status field is two characters wide, so a sign or a space takes the place of a digit:
    // "+3" reads as 3 and " 5" as 5.
    const std::pair<const char*, int> statuses[] = {{"-1", -1}, {"-9", -9}, {"+3", 3}, {" 5", 5}, {"12", 12}};
    auto hooks = std::make_shared<RecordingCenterHooks>();
    CenterLink::instance().setHooks(hooks);
    auto config = golden::config();
    // The second command below goes to the query hosts. Two of them are set so that a repeat at
    // the second one would be possible and would be noticed.
    config->queryHost = QStringLiteral("query1");
    config->queryHost2 = QStringLiteral("query2");
    CenterLink::instance().setConfig(config);
    for (const auto& [status, value] : statuses) {
        SCOPED_TRACE(status);
        const HttpResult refusal = answered(200, goodHeader + status);
        // A command of the center hosts and one of the query hosts.
        std::vector<std::unique_ptr<CServletMethod>> commands;
        commands.push_back(std::make_unique<CActivationMethod>());
        commands.push_back(std::make_unique<CConsumeListMethod>());
        for (const auto& command : commands) {
            auto transport = std::make_shared<ScriptedTransport>();
            // The spare results have status 0. If the command were sent again it would pick one
            // up, and both the status and the request count below would be wrong.
            transport->results = {refusal, answered(200, goodHeader + " 0"), answered(200, goodHeader + " 0")};
            CenterLink::instance().setTransport(transport);
            CenterLink::instance().resetState();
            // True means that the center answered, not that it agreed. Status -1 also stands for
            // no answer, so callers need this result to tell the two apart.
            EXPECT_TRUE(command->Execute());
            EXPECT_EQ(command->GetStatus(), value);
            // One request: not repeated at the second host, no GetTime probe.
            EXPECT_EQ(transport->urls.size(), 1u) << command->GetMethodName().toStdString();
        }
    }
    EXPECT_EQ(hooks->enterLocalModeCalls(), 0);
    CenterLink::instance().setTransport(nullptr);
    CenterLink::instance().setHooks(nullptr);
    CenterLink::instance().setConfig(nullptr);
}

TEST(CenterRecords, RecordIsPercentEncodedInTheUrl)
{
    auto transport = std::make_shared<ScriptedTransport>();
    CenterLink::instance().setTransport(transport);
    auto config = golden::config();
    config->mainHost = QStringLiteral("127.0.0.1");
    config->mainPort = 9;
    config->mainPath = QStringLiteral("netbar");
    CenterLink::instance().setConfig(config);
    CenterLink::instance().resetState();
    // The record is built here and again when the command is sent. A constant serial keeps the two
    // equal, which a counting source would not.
    CenterLink::instance().setSerialSource([] { return 43; });

    CCreditMethod credit;
    // The operator mixes a character outside ASCII with signs that have a meaning in a URL: '&'
    // would start a new argument, '#' would end the query and '+' may be read as a space.
    credit.SetOperator(QStringLiteral("张&#+%"));
    const QString record = credit.BuildParams();
    credit.Execute();
    ASSERT_FALSE(transport->urls.empty());
    // Only the first request matters here. The transport has no scripted results, so what
    // Execute() returns is not looked at.
    const QByteArray url = transport->urls.front();
    EXPECT_TRUE(url.startsWith("http://127.0.0.1:9/netbar/servlet/CommonRequest?command=IDCredit&version=2&param="));
    const QByteArray param = url.mid(url.indexOf("param=") + 6);
    EXPECT_FALSE(param.contains('&') || param.contains('#') || param.contains('+'));
    EXPECT_TRUE(param.contains("%D5%C5%26%23%2B%25")); // GBK of 张, then & # + %
    // Decoding has to give the record's bytes in the ANSI code page, not in UTF-8, which would
    // need three bytes for the first character instead of two.
    EXPECT_EQ(QByteArray::fromPercentEncoding(param), nomi::platform::toAnsi(record));

    CenterLink::instance().setSerialSource({});
    CenterLink::instance().setTransport(nullptr);
    CenterLink::instance().setConfig(nullptr);
}
