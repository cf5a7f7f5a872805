// The form POST against the simulated portal: statuses, the 407 retry,
// long replies, the form encoding, HTTPS and the shared cookie jar.

#include "portal_fixture.h"

#include "platform/text/codepage.h"

using namespace nomi::drosk;
using nomi::sim::PortalServer;

namespace {

// Posts forms to a simulated portal and checks both ends: the text HttpPost returns and the
// requests the portal recorded. A test first sets how the portal answers, then posts, then
// compares. A failed call is expected to give an empty string, whatever the cause: status,
// certificate, refusal or timeout. The client options and the cookie jar are reached through free
// functions, outside the portal object, so a changed option acts on the posts that follow it.
QString S(const char* text) { return QString::fromUtf8(text); }

using HttpPostTest = PortalTest;

TEST(FormEncoding, BytesOfTheCodePage)
{
    EXPECT_EQ(EncodeFormValue(S("aZ09*-._")), S("aZ09*-._"));
    // A space becomes "+", so a real plus has to go out as %2B or the two could not be told apart.
    // Hex digits are upper case, and "~" is escaped too.
    EXPECT_EQ(EncodeFormValue(S("a b&c=d+e%f/~")), S("a+b%26c%3Dd%2Be%25f%2F%7E"));
    // One character gives two bytes here, as in GBK; UTF-8 would give three.
    EXPECT_EQ(EncodeFormValue(S("中")), S("%D6%D0"));
    // An empty value keeps its name and "=", and the pairs stay in the order given.
    EXPECT_EQ(FormBody({{S("a"), S("1")}, {S("b"), S("")}, {S("c"), S("x y")}}), S("a=1&b=&c=x+y"));
    EXPECT_EQ(FormBody({}), QString());
}

TEST_F(HttpPostTest, PlainLoginRequestArrivesAsSent)
{
    // The password holds the characters that have a meaning in a form body; unescaped, its "&"
    // would split it into two fields.
    const QString password = S("p&=+% 1");
    const QString reply = HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogin.jsp"),
                                   FormBody({{S("userid"), S("boss")}, {S("password"), password},
                                             {S("version"), S("1.0.91")}, {S("mac"), S("001122334455")}}));
    EXPECT_EQ(reply, S("TRUE"));
    const auto requests = portal.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& r = requests.first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.path, QByteArray("/opc/clogin.jsp"));
    // The portal's decoded field is compared with the raw password, which checks the escaping as a
    // full round trip.
    EXPECT_EQ(r.field(S("password")), password);
    EXPECT_EQ(r.fields.size(), 4);
    EXPECT_EQ(r.userAgent, QByteArray("Drosk"));
    EXPECT_EQ(r.contentType, QByteArray("application/x-www-form-urlencoded"));
}

TEST_F(HttpPostTest, FailedStatusesGiveNothing)
{
    for (const int status : {404, 500}) {
        portal.setStatus(status);
        // QString treats null and empty as equal, so this accepts either.
        EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogin.jsp"), S("a=1")), QString())
            << status;
    }
    portal.setStatus(0);
    // A page that is not there.
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/other/clogin.jsp"), S("a=1")), QString());
}

TEST_F(HttpPostTest, ProxyAuthenticationIsRetriedOnce)
{
    // One 407 and then the normal answer: the refused request and its retry make two.
    portal.setProxyAuthRequired(1);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogin.jsp"),
                       FormBody({{S("userid"), S("boss")}, {S("password"), S("p&=+% 1")}})),
              S("TRUE"));
    EXPECT_EQ(portal.requests().size(), 2);

    portal.clearRequests();
    // Now the retry meets a 407 as well. The count stays at two, which shows that no third attempt
    // follows.
    portal.setProxyAuthRequired(2);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogin.jsp"),
                       FormBody({{S("userid"), S("boss")}, {S("password"), S("p&=+% 1")}})),
              QString());
    EXPECT_EQ(portal.requests().size(), 2);
}

TEST_F(HttpPostTest, LongChineseReplyComesWhole)
{
    const QString text = PortalServer::longChineseReply();
    // Makes sure the text is long enough to matter. The size is taken in code page bytes, as
    // Chinese characters take more than one byte each.
    ASSERT_GT(nomi::platform::toAnsi(text).size(), 4096);
    portal.setReplyText(text);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogin.jsp"), S("a=1")), text);
}

TEST_F(HttpPostTest, EmptyBodyIsSentWithLengthZero)
{
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/clogout.jsp"), QString()), S("TRUE"));
    ASSERT_EQ(portal.requests().size(), 1);
    // The header must be there with the value 0; a missing header would fail this too.
    EXPECT_EQ(portal.requests().first().contentLength, QByteArray("0"));
    EXPECT_TRUE(portal.requests().first().body.isEmpty());
}

TEST_F(HttpPostTest, HttpsIsVerifiedForTheServersName)
{
    // The protocol name is matched without regard to case.
    for (const char* protocol : {"https", "HTTPS", "Https"}) {
        portal.clearRequests();
        EXPECT_EQ(HttpPost(S(protocol), S("127.0.0.1"), portal.httpsPort(), S("/opc/clogout.jsp"), QString()),
                  S("TRUE"))
            << protocol;
        ASSERT_EQ(portal.requests().size(), 1);
        EXPECT_TRUE(portal.requests().first().secure);
    }
    // Without the test authority the certificate is not trusted.
    httpPostOptions().caFile = nomi::sim::PortalServer::testCertificate(S("wrongname"));
    EXPECT_EQ(HttpPost(S("https"), S("127.0.0.1"), portal.httpsPort(), S("/opc/clogout.jsp"), QString()), QString());
}

TEST_F(HttpPostTest, CertificateForAnotherNameIsRefused)
{
    nomi::sim::PortalServer other;
    nomi::sim::PortalOptions options;
    options.certificateFile = PortalServer::testCertificate(S("wrongname"));
    QString error;
    ASSERT_TRUE(other.start(options, &error)) << error.toStdString();
    EXPECT_EQ(HttpPost(S("https"), S("127.0.0.1"), other.httpsPort(), S("/opc/clogout.jsp"), QString()), QString());
    // The handshake fails before the form goes out, so the other server records nothing.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(HttpPostTest, RefusedAndSlowServersGiveNothing)
{
    const int port = portal.httpPort();
    portal.setRefused(true);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogout.jsp"), QString()), QString());
    portal.setRefused(false);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogout.jsp"), QString()), S("TRUE"));

    // The portal holds its answer for 60 seconds, so only this 200 ms limit ends the call early.
    httpPostOptions().totalTimeoutMs = 200;
    portal.setDelayMs(60000);
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogout.jsp"), QString()), QString());
}

TEST_F(HttpPostTest, CookiesTravelInTheProcessJar)
{
    const int port = portal.httpPort();
    // The path covers /opc/clogout.jsp, so the cookie must go along with the second request.
    portal.setSetCookie(QByteArray("extra=1; Path=/opc"));
    HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogin.jsp"),
             FormBody({{S("userid"), S("boss")}, {S("password"), S("p&=+% 1")}}));
    portal.setSetCookie(std::nullopt);
    const auto cookies = processCookieJar().cookies();
    // The session cookie and "extra"; the exact count needs a jar that held nothing before.
    ASSERT_EQ(cookies.size(), 2);
    // The next request carries the session, which is logged in.
    HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogout.jsp"), QString());
    const QByteArray sent = portal.requests().last().cookie;
    EXPECT_TRUE(sent.contains("JSESSIONID=")) << sent.constData();
    EXPECT_TRUE(sent.contains("extra=1")) << sent.constData();
}

} // namespace
