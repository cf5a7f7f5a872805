// The page rules of the main window: META tags, addresses, the rewriting
// of amounts and times, and the checks of the password services.

#include "drosk/pagerules.h"
#include "drosk/settings.h"

#include <gtest/gtest.h>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The base for relative addresses. Its path begins and ends with a slash, which the expected
// results below depend on.
CurrentConnection server()
{
    CurrentConnection c;
    c.Protocol = S("http");
    c.Address = S("127.0.0.1");
    c.Port = 8080;
    c.Path = S("/opc/");
    return c;
}

} // namespace

TEST(MetaTags, BreadcrumbsMessageRateAndAdvertInDocumentOrder)
{
    // Tag names match in any case. What follows the prefix becomes the breadcrumb's text, so
    // QuimbrelHome gives Home and the bare quimbrel gives an empty text but still counts as a
    // breadcrumb.
    const MetaPass pass = ReadMetaTags({{S("QuimbrelHome"), S("/opc/index.jsp")},
                                        {S("quimbrelList"), S("list.jsp")},
                                        {S("quimbrel"), S("x.jsp")},
                                        {S("Message"), S("msg.jsp;3")},
                                        {S("useExchangeRate"), S("TRUE")},
                                        {S("advertiseurl"), S("http://ads/a.html,300")}});
    ASSERT_EQ(pass.crumbs.size(), 3);
    EXPECT_EQ(pass.crumbs[0].text, S("Home"));
    EXPECT_EQ(pass.crumbs[1].address, S("list.jsp"));
    EXPECT_EQ(pass.crumbs[2].text, S(""));
    ASSERT_TRUE(pass.message);
    EXPECT_EQ(pass.message->url, S("msg.jsp"));
    EXPECT_EQ(pass.message->count, 3);
    EXPECT_FALSE(pass.zeroCount);
    // Three outcomes are possible: true, false, or no value when the page has no such tag.
    // Comparing with an optional keeps "not given" apart from false.
    EXPECT_EQ(pass.useExchangeRate, std::optional<bool>(true));
    ASSERT_TRUE(pass.advert);
    // The content is address, left, width, parted by commas; here the third part is absent.
    EXPECT_EQ(pass.advert->left, 300);
    EXPECT_FALSE(pass.advert->width); // fills to the window's width

    const MetaPass none = ReadMetaTags({{S("keywords"), S("x")}});
    EXPECT_TRUE(none.crumbs.isEmpty());
    EXPECT_FALSE(none.useExchangeRate); // the window keeps its last value
    EXPECT_FALSE(none.message);
}

TEST(MetaTags, MessageAndAdvertEdges)
{
    struct Case {
        const char* content;
        const char* url;
        int count;
        bool blank;
        bool zero;
    };
    // A blank message drops its count, so "blank;7" gives 0 and yet does not set zeroCount. For
    // other pages a count that is absent reads as 0 and does set it. The number is read as far as
    // it goes and rounded, 2.6x to 3, and capped at 32767.
    const Case cases[] = {
        {"blank;7", "blank", 0, true, false}, {"BLANK", "BLANK", 0, true, false},
        {"m.jsp;0", "m.jsp", 0, false, true}, {"m.jsp", "m.jsp", 0, false, true},
        {"m.jsp;2.6x", "m.jsp", 3, false, false}, {"m.jsp;99999", "m.jsp", 32767, false, false},
    };
    for (const Case& c : cases) {
        const MetaPass pass = ReadMetaTags({{S("message"), S(c.content)}});
        // Without a message the lines below would read an empty optional, so the test must stop
        // here.
        ASSERT_TRUE(pass.message) << c.content;
        EXPECT_EQ(pass.message->url, S(c.url)) << c.content;
        EXPECT_EQ(pass.message->count, c.count) << c.content;
        EXPECT_EQ(pass.message->blank(), c.blank) << c.content;
        EXPECT_EQ(pass.zeroCount, c.zero) << c.content;
    }
    // Count 0 and then 5 on one page: the counter stays black.
    EXPECT_TRUE(ReadMetaTags({{S("message"), S("m;0")}, {S("message"), S("m;5")}}).zeroCount);

    EXPECT_FALSE(ReadMetaTags({{S("advertiseurl"), S("")}}).advert);
    // A width of 0 means the same as no width, while the advert itself stays valid.
    const MetaPass zeroWidth = ReadMetaTags({{S("advertiseurl"), S("http://a/,10,0")}});
    ASSERT_TRUE(zeroWidth.advert);
    EXPECT_FALSE(zeroWidth.advert->width);
    const MetaPass sized = ReadMetaTags({{S("advertiseurl"), S("http://a/,10,200")}});
    EXPECT_EQ(sized.advert->width, std::optional<int>(200));
    // A fourth part makes the width void, even though the third part alone would read as 200.
    EXPECT_FALSE(ReadMetaTags({{S("advertiseurl"), S("http://a/,10,200,1")}}).advert->width);
    EXPECT_EQ(ReadMetaTags({{S("advertiseurl"), S("http://a/")}}).advert->left, 0);
}

TEST(PortalAddress, RelativeUnderTheServerAndOnlyWebSchemes)
{
    struct Case {
        const char* address;
        const char* url; // "" = not followed
    };
    // A leading slash does not mean the root of the server: "/opc/list.jsp" is joined to the path
    // /opc/ and gives /opc/opc/list.jsp. Outer spaces are cut. The colon in "?at=12:00" must not
    // be taken for the end of a scheme, or the page would be refused like javascript: and file:.
    const Case cases[] = {
        {"/opc/list.jsp", "http://127.0.0.1:8080/opc/opc/list.jsp"},
        {"list.jsp", "http://127.0.0.1:8080/opc/list.jsp"},
        {"  list.jsp?at=12:00 ", "http://127.0.0.1:8080/opc/list.jsp?at=12:00"},
        {"http://other.example/a.jsp", "http://other.example/a.jsp"},
        {"HTTPS://other.example/a.jsp", "https://other.example/a.jsp"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"ftp://x/y", ""},
        {"   ", ""},
    };
    // An address that is not followed comes back as an empty QUrl, whose text equals the "" in the
    // table.
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePortalAddress(S(c.address), server()).toString(), S(c.url)) << c.address;
}

TEST(Rewriting, ExchangeDivisorAndMoneyCells)
{
    EXPECT_EQ(ExchangeDivisor(S("2")), std::optional<double>(2));
    // The setting is a rate and the result its divisor form: a rate below one is inverted, 1 / 0.5
    // = 2, while 2 stays 2.
    EXPECT_EQ(ExchangeDivisor(S("0.5")), std::optional<double>(2));
    // A rate of one would change nothing and the others are no usable rate, so all of them switch
    // the conversion off by giving no value.
    for (const char* off : {"1", "0", "", "-2", "abc", "1.0"})
        EXPECT_FALSE(ExchangeDivisor(S(off))) << off;

    struct Case {
        const char* cell;
        const char* out; // "" = unchanged
    };
    // Only a plain number with exactly two decimals counts as money: " 12.50 " is trimmed and
    // gives 12.50 / 2 = 6.25. One decimal, no decimals, a thousands comma or a currency sign leave
    // the cell alone, so that counts and other texts in the table are not divided.
    const Case cases[] = {
        {"12.50", "6.25"}, {" 12.50 ", "6.25"}, {"-3.00", "-1.50"}, {"12.5", ""}, {"1250", ""},
        {"abc", ""},       {"1,250.00", ""},    {"¥12.50", ""},     {"$12.50", ""}, {"12.5.0", ""},
        {".50", "0.25"},   {"", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QString> out = ConvertMoneyCell(S(c.cell), 2);
        // An unchanged cell has no value; it is turned into a null QString here, which compares
        // equal to the empty text in the table.
        EXPECT_EQ(out.value_or(QString()), S(c.out)) << c.cell;
    }
}

TEST(Rewriting, TimeShiftOfARow)
{
    // A fixed "now" serves two purposes: it supplies the year for short times and it is the limit
    // that a shifted time may not pass.
    const QDateTime now(QDate(2026, 8, 16), QTime(21, 0, 0));
    struct Case {
        QStringList row;
        QStringList shifted;
    };
    // In the first row 02:10 is the first time before 08:00 and becomes 10:10. From there on 10:00
    // moves as well, to 18:00, though it is not early itself. In the fourth row 20:00 plus 8 hours
    // would be 04:00 on the 17th, after 21:00 on the 16th, so it becomes 12:00. An invalid date
    // neither moves nor starts the shift, and a time without seconds is not taken as a time.
    const Case cases[] = {
        // the first time is kept; from the one before 08:00 on, all move
        {{S("2026-08-15 09:30:00"), S("2026-08-15 02:10:00"), S("x"), S("2026-08-15 10:00:00")},
         {S("2026-08-15 09:30:00"), S("2026-08-15 10:10:00"), S("x"), S("2026-08-15 18:00:00")}},
        // 14 characters: read in the year of "now", written back short
        {{S("08-16 03:15:00")}, {S("08-16 11:15:00")}},
        // 17 characters
        {{S("26-08-15 07:00:00")}, {S("26-08-15 15:00:00")}},
        // +8 h would pass "now": -8 h instead
        {{S("2026-08-16 01:00:00"), S("2026-08-16 20:00:00")},
         {S("2026-08-16 09:00:00"), S("2026-08-16 12:00:00")}},
        // no time before 08:00: nothing moves; bad dates stay
        {{S("2026-08-15 09:30:00"), S("2026-13-40 02:00:00"), S("2026-08-15 12:00")},
         {S("2026-08-15 09:30:00"), S("2026-13-40 02:00:00"), S("2026-08-15 12:00")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShiftRowTimes(c.row, now), c.shifted) << c.row.join(S("|")).toStdString();
}

TEST(PasswordServices, PhoneNumbersAndTheThrottle)
{
    EXPECT_TRUE(ReadsAsPhoneNumber(S("13800138000")));
    // The entries are ten digits, twelve digits, then eleven characters with a letter, a sign or a
    // dot. The last is eleven full-width digits, which a test by Unicode digit class would let
    // through.
    for (const char* bad : {"1380013800", "138001380000", "1380013800a", "+3800138000", "1380013800.", "１３８００１３８０００"})
        EXPECT_FALSE(ReadsAsPhoneNumber(S(bad))) << bad;

    qint64 ms = 1000;
    // The clock is passed in and reads ms by reference, so the test moves time by adding to ms
    // instead of waiting.
    ResetThrottle throttle([&ms] { return ms; });
    // Before anything has been sent there is nothing to wait for.
    EXPECT_TRUE(throttle.mayReset());
    throttle.markSent();
    // The wait runs from markSent at 1000: at 30999 it still holds, and at 31000, exactly 30
    // seconds later, it is over.
    ms += 29999;
    EXPECT_FALSE(throttle.mayReset());
    ms += 1;
    EXPECT_TRUE(throttle.mayReset());
}

TEST(PasswordServices, ChecksInOrderAndReplies)
{
    struct Case {
        const char *user, *old, *n1, *n2, *real, *message;
        bool close;
    };
    // The first row also has two different new passwords, so it shows that the user name is
    // checked first. The new passwords are compared untrimmed, "b" against "b ", but two equal
    // ones of spaces count as empty. An unchanged password is refused, and the window closed, only
    // when no real name is given; with one, the same input passes. An empty message means that the
    // change may go ahead.
    const Case cases[] = {
        {"", "a", "b", "c", "", "请输入用户名称", false},
        {"u", "a", "b", "b ", "", "新密码输入不一致!", false},
        {"u", "a", "  ", "  ", "", "新密码不能为空!", false},
        {"u", "a", "a", "a", "", "新旧密码完全一样，操作被取消!", true},
        {"u", "a", "a", "a", "张三", "", false},
        {"u", "a", "b", "b", "", "", false},
    };
    for (const Case& c : cases) {
        const PasswordCheck check = CheckPasswordChange(S(c.user), S(c.old), S(c.n1), S(c.n2), S(c.real));
        EXPECT_EQ(check.message, S(c.message)) << c.message;
        EXPECT_EQ(check.closeWindow, c.close) << c.message;
    }

    // Case and surrounding white space do not matter in this reply.
    EXPECT_TRUE(ChangeReply(S(" true\r\n")).ok);
    EXPECT_EQ(ChangeReply(S("FALSE")).message, S("密码修改失败!"));
    // The text shown begins after the first six characters, whatever they are.
    EXPECT_EQ(ChangeReply(S("xxxxxx原密码错误")).message, S("原密码错误"));

    EXPECT_TRUE(ResetReply(S("TRUE\r\n")).ok);
    EXPECT_FALSE(ResetReply(S("TRUE")).infoIcon);
    // Here the message is what follows the colon, and a bare FALSE gives an empty one. A reply
    // that is neither TRUE nor FALSE reads as a service that is not supported, an empty reply as a
    // failed connection.
    EXPECT_EQ(ResetReply(S("false:号码未登记")).message, S("号码未登记"));
    EXPECT_EQ(ResetReply(S("FALSE")).message, S(""));
    EXPECT_EQ(ResetReply(S("<html>")).message, S("系统暂不支持此项功能!"));
    EXPECT_EQ(ResetReply(S("")).message, S("网络连接失败!"));
}
