// The pay-card dialog's parameters and addresses without a page view: the
// element, the signed home page and its fall-back, the open keys, the verify
// request of a "vek" link, the settings file, the local address, the text
// split, the print of a page's text (to PDF) and the notice to the cashier
// program over DataX.

// Tables of plain ASCII texts read best as literals.
#undef QT_NO_CAST_FROM_ASCII
#include "vekpcp/paycard.h"
#include "vekpcp/paycarddlg.h"

#include "platform/datax/datax.h"
#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace nomi::vekpcp;

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so these are static. The
// object is made on the first call, shared by later callers and not deleted, because a process may
// hold just one.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "vekpcp_paycard";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Gives lower-case hex; the LTCode checks turn it to upper case themselves.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// One row of the parse table; main, backup and cashId are compared when result is Ok and left
// empty otherwise.
struct XmlCase {
    const char* name;
    QString xml;
    XmlResult result;
    QString main, backup, cashId;
};

TEST(PayCardXml, ReadsTheElementAsTheCenterLinkWritesIt)
{
    const QString attrs = QStringLiteral("Version=\"1\" CashId=\"3\" DomainId=\"7\" NetbarId=\"1001\" "
                                         "Cashier=\"demo\" DutyId=\"55\" CasherPwd=\"abc\" VekServer=\"v.example:81\"");
    const std::vector<XmlCase> cases = {
        {"two addresses, the first with a query",
         "<VekPayCard " + attrs + ">http://a/p.jsp?x=1|y|http://b/p.jsp</VekPayCard>", XmlResult::Ok,
         "http://a/p.jsp?x=1|y", "http://b/p.jsp", "3"},
        {"type= kept with one character, further keys cut",
         "<VekPayCard " + attrs + ">http://a/p.jsp?type=2&amp;k=9</VekPayCard>", XmlResult::Ok, "http://a/p.jsp?type=2",
         "", "3"},
        {"userId taken whole", "<VekPayCard " + attrs + ">http://a/p.jsp?userId=x&amp;k=9</VekPayCard>", XmlResult::Ok,
         "http://a/p.jsp?userId=x&k=9", "", "3"},
        {"no page named: taken whole", "<VekPayCard " + attrs + ">http://a/index</VekPayCard>", XmlResult::Ok,
         "http://a/index", "", "3"},
        {"empty CashId", "<VekPayCard CashId=\"\">http://a/p.jsp|http://b/p.jsp</VekPayCard>", XmlResult::Ok,
         "http://a/p.jsp", "http://b/p.jsp", "1"},
        {"no CashId", "<r><VekPayCard>http://a/p.jsp|</VekPayCard></r>", XmlResult::Ok, "http://a/p.jsp", "", "1"},
        {"bad XML", "<VekPayCard CashId=\"1\">http://a/p.jsp", XmlResult::BadXml, "", "", ""},
        {"no node", "<Other>http://a/p.jsp</Other>", XmlResult::NoNode, "", "", ""},
    };
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each row, so no value of an earlier parse can satisfy a later one.
        PayCardParams p;
        ASSERT_EQ(ParsePayCardXml(c.xml, &p), c.result);
        if (c.result != XmlResult::Ok)
            continue;
        EXPECT_EQ(p.mainUrl, c.main);
        EXPECT_EQ(p.backupUrl, c.backup);
        EXPECT_EQ(p.cashId, c.cashId);
    }
    // The table compares the addresses and CashId; this parse covers the other attributes, each
    // under its own field.
    PayCardParams p;
    ASSERT_EQ(ParsePayCardXml("<VekPayCard " + attrs + ">http://a/p.jsp|http://b/p.jsp</VekPayCard>", &p),
              XmlResult::Ok);
    EXPECT_EQ(p.domainId, "7");
    EXPECT_EQ(p.netbarId, "1001");
    EXPECT_EQ(p.cashier, "demo");
    EXPECT_EQ(p.dutyId, "55");
    EXPECT_EQ(p.casherPwd, "abc");
    EXPECT_EQ(p.vekServer, "v.example:81");
}

TEST(PayCardXml, EscapedValuesReadBackExactly)
{
    PayCardParams p;
    ASSERT_EQ(ParsePayCardXml(QStringLiteral("<VekPayCard Cashier=\"a&amp;b&lt;c&quot;d 张\">"
                                             "http://a/p.jsp?x=1&amp;y=2|http://b/p.jsp</VekPayCard>"),
                              &p),
              XmlResult::Ok);
    EXPECT_EQ(p.cashier, QStringLiteral("a&b<c\"d 张"));
    EXPECT_EQ(p.mainUrl, "http://a/p.jsp?x=1&y=2");
}

// casherPwd already holds the MD5 hex of the password, as the element carries it, so the signature
// hashes it a second time. The two centers differ only in port, which the origin test relies on.
PayCardParams demoParams()
{
    PayCardParams p;
    p.domainId = "7";
    p.cashId = "2";
    p.casherPwd = md5("secret");
    p.netbarId = "1001";
    p.cashier = QStringLiteral("收银");
    p.dutyId = "55";
    p.vekServer = "127.0.0.1:9";
    p.mainUrl = "http://127.0.0.1:1/netbar/common/pointcard.jsp";
    p.backupUrl = "http://127.0.0.1:2/netbar/common/pointcard.jsp";
    return p;
}

TEST(PayCardHome, SignsTheMainAddressWithCheck)
{
    PayCardParams p = demoParams();
    const qint64 serial = 5000000000LL; // beyond 32 bits
    // The signed bytes run together without separators: the cashier's name in the ANSI code page,
    // "1001552" (netbar 1001, duty 55, register 2), the serial and the MD5 of the stored password
    // hash. A serial cut to 32 bits would appear as 705032704 here.
    const QString check =
        md5(nomi::platform::toAnsi(p.cashier) + "1001552" + "5000000000" + md5(p.casherPwd.toLatin1()).toLatin1());
    EXPECT_EQ(SignHomePage(p, serial), p.mainUrl + "?userId=" + p.cashier +
                                           "&netBarId=1001&dutyId=55&cashRegisterId=2&serial=5000000000&check=" +
                                           check);
    // An address that already has a query is continued with "&" instead of "?". One that already
    // names userId comes back unchanged, without a serial or check.
    p.mainUrl += "?type=1";
    EXPECT_TRUE(SignHomePage(p, serial).startsWith(p.mainUrl + "&userId="));
    p.mainUrl = "http://a/p.jsp?userId=x";
    EXPECT_EQ(SignHomePage(p, serial), p.mainUrl);
    // The open keys come after either.
    const QString opened = AppendOpenKeys(p.mainUrl, 1, 0, "10.0.0.5", 1700000000, "abcdefghijklmnopq");
    EXPECT_EQ(opened, p.mainUrl + "&CashWay=1&IsOpen=0&LocalIp=10.0.0.5&lt=1700000000&LTCode=" +
                          md5("10.0.0.51700000000abcdefghijklmnopq").toUpper());
    // A cash way of 0 leaves the CashWay key out altogether, rather than sending "CashWay=0".
    EXPECT_FALSE(AppendOpenKeys("x", 0, 1, "1", 2, "s").contains("CashWay"));
}

TEST(PayCardHome, FallsBackToTheBackupOnlyWhenTheMainIsUnreachable)
{
    const QString signedMain = "http://m/p.jsp?userId=u&serial=9&check=c";
    // backupAsked is the address the backup probe must receive; empty means the backup must not be
    // probed.
    struct Case {
        const char* name;
        ProbeAnswer main, backup;
        QString expected;
        QString backupAsked;
    };
    // Any answer from the main center settles the matter, even a 200 or a 302 without Location,
    // and then the signed main address stands. In the 200 row the backup would offer a redirect,
    // so a needless probe would show. When the main is down, its query from "?" on is moved to the
    // backup address.
    const std::vector<Case> cases = {
        {"302", {true, 302, "http://m/land?q=1"}, {}, "http://m/land?q=1", ""},
        {"200: signed main, no backup", {true, 200, ""}, {true, 302, "http://b/x"}, signedMain, ""},
        {"302 without Location", {true, 302, ""}, {}, signedMain, ""},
        {"main down", {false, 0, ""}, {true, 302, "http://b/land"}, "http://b/land",
         "http://b/p.jsp?userId=u&serial=9&check=c"},
        {"both down", {false, 0, ""}, {false, 0, ""}, signedMain, "http://b/p.jsp?userId=u&serial=9&check=c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString asked;
        const QString result = ResolveHomePage(signedMain, "http://b/p.jsp", [&](const QString& address) {
            if (address.startsWith("http://m/"))
                return c.main;
            asked = address;
            return c.backup;
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(asked, c.backupAsked);
    }
}

TEST(PayCardLocalIp, PicksThePrivatePrefixElseTheFirst)
{
    EXPECT_EQ(PickLocalIp({"169.254.1.2", "10.0.0.5"}), "10.0.0.5");
    EXPECT_EQ(PickLocalIp({"8.8.4.4"}), "8.8.4.4");
    EXPECT_EQ(PickLocalIp({"8.8.4.4", "172.16.0.9", "192.168.1.3"}), "172.16.0.9");
    EXPECT_EQ(PickLocalIp({}), "");
    // The provider is shared by the whole process, so it is taken out again below before the test
    // ends.
    SetAddressProvider([] { return QStringList{"169.254.1.2", "10.0.0.5"}; });
    EXPECT_EQ(GetLocalIp(), "10.0.0.5");
    SetAddressProvider(nullptr);
    EXPECT_FALSE(SystemAddresses().contains("127.0.0.1"));
}

TEST(PayCardVerify, UrlEncodeKeepsTheWholeLink)
{
    // Stricter than usual percent-encoding: "-", "_", "." and "~" are escaped too, and a tab
    // becomes "+" like a space. Input is ANSI bytes, so one Chinese character gives two escapes,
    // not the three of UTF-8. The encoded text is part of what the verify request signs, so a
    // different choice changes the hash.
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {"a b", "a+b"},
        {"http://h/p", "http%3A%2F%2Fh%2Fp"},
        {nomi::platform::toAnsi(QStringLiteral("张")), "%D5%C5"},
        {"x-_.~\t", "x%2D%5F%2E%7E+"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(UrlEncode(text), encoded) << text.constData();
    // Guards against a fixed-size buffer cutting the link: the 1500 letters must come through in
    // full after the escaped prefix.
    const QByteArray longLink = "http://h/" + QByteArray(1500, 'a');
    EXPECT_EQ(UrlEncode(longLink), "http%3A%2F%2Fh%2F" + QByteArray(1500, 'a'));
}

TEST(PayCardVerify, BodyIsSignedWithThePayKey)
{
    const PayCardParams p = demoParams();
    const QString link = "vek://127.0.0.1/buy?card=30&member=1001";
    const QByteArray body = BuildVerifyBody(p, link, 1700000000, "0123456789ABCDEF");
    // The link's "vek" scheme is replaced by "http" before encoding. The cashier's name goes in as
    // raw ANSI bytes, not percent-encoded.
    const QByteArray head = "domainId=7&netBarId=1001&cashier=" + nomi::platform::toAnsi(p.cashier) +
                            "&dutyId=55&vek=" + UrlEncode("http://127.0.0.1/buy?card=30&member=1001") +
                            "&version=51&myruvo=0&t=1700000000";
    // The pay key is appended only to the hashed text; the body sent ends with the hash, and the
    // next check makes sure the key is not in it.
    EXPECT_EQ(body, head + "&Hash=" + md5(head + "&payKey=0123456789ABCDEF").toLatin1());
    EXPECT_FALSE(body.contains("0123456789ABCDEF"));
    // One second: the same request.
    SetPcpClock([] { return qint64(1700000000); });
    EXPECT_EQ(BuildVerifyBody(p, link, PcpNow(), "0123456789ABCDEF"), body);
    // The clock is process-wide too; a fixed time left in place would reach later tests.
    SetPcpClock(nullptr);
    EXPECT_EQ(VerifyPageAddress(p), "http://127.0.0.1:9/quessel/front/index.jsp");
}

// The scheme alone decides, so "vEk:x" counts without slashes. "ve" and the empty text are shorter
// than the scheme and must simply give false.
TEST(PayCardVerify, VekLinksInAnyLetterCase)
{
    for (const char* link : {"vek://h/x", "VEK://h/x", "Vek://h/x", "vEk:x"})
        EXPECT_TRUE(IsVerifyLink(link)) << link;
    for (const char* link : {"http://h/x", "ve", "", "about:blank"})
        EXPECT_FALSE(IsVerifyLink(link)) << link;
}

TEST(PayCardText, SplitText)
{
    // Empty pieces at the start and in the middle are kept, but a separator at the end adds none:
    // "a||b|" gives "a", "" and "b". Empty text gives an empty list, not a list with one empty
    // piece.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"", {}},
        {"one", {"one"}},
        {"a||b|", {"a", "", "b"}},
        {"|a", {"", "a"}},
        {"a\nb", {"a", "b"}},
    };
    for (const auto& [text, pieces] : cases) {
        // The separator is taken from the row's own text: a line feed if it has one, else a bar.
        const QChar sep = text.contains('\n') ? QChar('\n') : QChar('|');
        EXPECT_EQ(SplitText(text, sep), pieces) << text.toStdString();
    }
}

TEST(PayCardText, PrintsTheLinesOnOnePage)
{
    // Drawing text needs Qt's fonts, which need an application object.
    app();
    QTemporaryDir dir;
    const QString pdf = dir.filePath("r.pdf");
    {
        // The writer lives in a block of its own so that the PDF is finished and closed before
        // pdftotext reads it.
        QPdfWriter writer(pdf);
        // Empty text is refused and must leave the writer usable: the next call prints through the
        // same one, and the page count below still has to be one.
        EXPECT_FALSE(PrintPageText(12, QString(), &writer));
        EXPECT_TRUE(PrintPageText(12, "Point card 30\nSerial ABC123", &writer));
    }
    // Needs the pdftotext program on the path; without it the wait fails and the test stops there.
    // "-" sends the text to standard output.
    QProcess text;
    text.start("pdftotext", {pdf, "-"});
    ASSERT_TRUE(text.waitForFinished());
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(out.contains("Point card 30")) << out.toStdString();
    EXPECT_TRUE(out.contains("Serial ABC123"));
    // pdftotext ends each page with a form feed, so their count is the number of pages.
    EXPECT_EQ(out.count('\f'), 1); // one page
}

TEST(PayCardSettings, ReadsAndRefusesTheSigningValues)
{
    QTemporaryDir dir;
    // bad is the name of the refused key, not its value, and stays empty when the settings are
    // accepted.
    struct Case {
        const char* name;
        QByteArray ini;
        bool ok;
        QString bad;
    };
    // The accepted salt has 17 lower-case letters and digits, the accepted key 16 upper-case hex
    // digits. With no file both values are missing, and the salt is the one reported, so it is
    // checked first.
    const std::vector<Case> cases = {
        {"good", "[Install]\nLTCodeSalt=abcdefghij0123456\nPayKey=0123456789ABCDEF\n", true, ""},
        {"missing file", "", false, "LTCodeSalt"},
        {"salt upper case", "[Install]\nLTCodeSalt=ABCDEFGHIJ0123456\nPayKey=0123456789ABCDEF\n", false,
         "LTCodeSalt"},
        {"salt short", "[Install]\nLTCodeSalt=abc\nPayKey=0123456789ABCDEF\n", false, "LTCodeSalt"},
        {"key lower case", "[Install]\nLTCodeSalt=abcdefghij0123456\nPayKey=0123456789abcdef\n", false, "PayKey"},
        {"key missing", "[Install]\nLTCodeSalt=abcdefghij0123456\n", false, "PayKey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".ini");
        // An empty ini stands for a file that is never created.
        if (!c.ini.isEmpty()) {
            // Leaving this block closes the file, which writes out its buffer before the settings
            // are read.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ini);
        }
        PcpSettings s;
        QString bad;
        EXPECT_EQ(ReadPcpSettings(path, &s, &bad), c.ok);
        EXPECT_EQ(bad, c.bad);
        if (c.ok)
            EXPECT_EQ(s.payKey, "0123456789ABCDEF");
    }
}

TEST(PayCardOrigins, OnlyTheCentersAndTheVerifyHost)
{
    PayCardParams p = demoParams();
    // Without a port the verify host means port 80, so "V.EXAMPLE:80" below matches it, whatever
    // the letter case.
    p.vekServer = "v.example";
    const QStringList origins = TrustedOrigins(p);
    // Scheme, host and port must all match: port 3 or https on a center's host is refused. An
    // address with a user name and password is refused even where those three do match.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"http://127.0.0.1:1/land.jsp?x", true},     {"http://127.0.0.1:2/x", true},
        {"http://v.example/quessel/front/index.jsp", true}, {"http://V.EXAMPLE:80/x", true},
        {"http://127.0.0.1:3/x", false},             {"https://127.0.0.1:1/x", false},
        {"http://evil.example/x", false},            {"file:///etc/passwd", false},
        {"http://u:p@127.0.0.1:1/x", false},         {"about:blank", false},
    };
    for (const auto& [address, trusted] : cases)
        EXPECT_EQ(IsTrustedAddress(origins, QUrl(address)), trusted) << address;
}

// The cashier program's end of the notice channel, in this process.
struct NoticeReceiver {
    // p1 carries the member number and data the ANSI text of the notice.
    struct Notice {
        int msg, p1, p2;
        QByteArray data;
    };
    QList<Notice> notices;
    // The callback holds this object's address, so the struct must stay where it was built.
    // notices is declared first, so it exists before the receiver and outlives it. The bytes are
    // copied by length, so they stay valid after the callback returns.
    CDataXCallbackReceiver receiver{[this](int, int msg, int p1, int p2, const char* data, quint32 length) {
        notices << Notice{msg, p1, p2, QByteArray(data, int(length))};
        return 1;
    }};
};

TEST(PayCardNotice, TypeOneReachesTheCashierProgram)
{
    app();
    // Nobody listening: still true.
    EXPECT_TRUE(SendPcpNotice(1, "1001|lost"));
    // The variable shares its name with the namespace; nomi::platform below still resolves, since
    // a name before "::" is looked up only among namespaces and types.
    NoticeReceiver nomi;
    // The sender finds the receiver by this name, so it must match the program's exactly.
    ASSERT_TRUE(nomi.receiver.Create(QStringLiteral("VekPcp-0ED70A77-233A-43c0-9490-962283436DF5"), 4096, 10000));
    // Another type also returns true but is not delivered: were it sent, it would arrive first and
    // upset the count and order below.
    EXPECT_TRUE(SendPcpNotice(2, "1001|ignored"));
    EXPECT_TRUE(SendPcpNotice(1, QStringLiteral("1001|点卡 30 元已售出")));
    EXPECT_TRUE(SendPcpNotice(1, "no bar"));
    EXPECT_TRUE(SendPcpNotice(1, "1002|a|b"));
    (void)QTest::qWaitFor([&] { return nomi.notices.size() >= 3; }, 5000);
    ASSERT_EQ(nomi.notices.size(), 3); // two quick notices both arrive, each once
    EXPECT_EQ(nomi.notices[0].msg, 1);
    EXPECT_EQ(nomi.notices[0].p1, 1001);
    EXPECT_EQ(nomi.notices[0].data, nomi::platform::toAnsi(QStringLiteral("点卡 30 元已售出")));
    // Without a bar the number is 0 and the whole text is the data.
    EXPECT_EQ(nomi.notices[1].p1, 0);
    EXPECT_EQ(nomi.notices[1].data, "no bar");
    // Only the first bar divides: "1002|a|b" gives 1002 and "a|b".
    EXPECT_EQ(nomi.notices[2].p1, 1002);
    EXPECT_EQ(nomi.notices[2].data, "a|b");
}

} // namespace
