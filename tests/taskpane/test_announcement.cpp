// The simulated center's pages for the desk's web panes: the announcement
// page as the task pane asks for it (the café's page with the fixture's
// notices, "not found" for another café) and the portal page (the café's
// cashier with the MD5 of the password; refused otherwise).

#include "core/crypto/crypto.h"
#include "mainwnd/taskpane/taskpanetext.h"
#include "platform/http/httpclient.h"
#include "sim/center/simcenter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

nomi::platform::http::Response get(const QString& url)
{
    nomi::platform::http::Request request;
    request.url = url.toLatin1();
    return nomi::platform::http::Perform(request);
}

} // namespace

TEST(AnnouncementPage, ServedForTheCafeOnly)
{
    nomi::sim::SimCenter center(QJsonObject{{QStringLiteral("netBarId"), 12345}});
    ASSERT_TRUE(center.start());
    const auto page = get(nomi::mainwnd::AnnouncementUrl(QStringLiteral("127.0.0.1"), center.port(),
                                                         QStringLiteral("netbar"), 12345));
    ASSERT_TRUE(page.answered()) << page.error.toStdString();
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(QString::fromUtf8(page.body).contains(QStringLiteral("系统公告")));
    const auto other = get(nomi::mainwnd::AnnouncementUrl(QStringLiteral("127.0.0.1"), center.port(),
                                                          QStringLiteral("netbar"), 99));
    ASSERT_TRUE(other.answered());
    EXPECT_EQ(other.status, 404);
    center.stop();
}

TEST(AnnouncementPage, ShowsTheFixturesNoticesEscaped)
{
    nomi::sim::SimCenter center(QJsonObject{
        {QStringLiteral("netBarId"), 12345},
        {QStringLiteral("notices"),
         QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("停电通知")},
                                {QStringLiteral("text"), QStringLiteral("周五 <22:00> 检修")}}}}});
    ASSERT_TRUE(center.start());
    const auto page = get(nomi::mainwnd::AnnouncementUrl(QStringLiteral("127.0.0.1"), center.port(),
                                                         QStringLiteral("netbar"), 12345));
    ASSERT_EQ(page.status, 200);
    const QString body = QString::fromUtf8(page.body);
    EXPECT_TRUE(body.contains(QStringLiteral("停电通知")));
    EXPECT_TRUE(body.contains(QStringLiteral("周五 &lt;22:00&gt; 检修")));
    EXPECT_FALSE(body.contains(QStringLiteral("会员日"))); // not the built-in ones
    center.stop();
}

TEST(PortalPage, ServedToTheCafesCashierOnly)
{
    nomi::sim::SimCenter center(QJsonObject{
        {QStringLiteral("netBarId"), 12345},
        {QStringLiteral("cashiers"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("demo")},
                                                            {QStringLiteral("password"), QStringLiteral("demo123")}}}},
        {QStringLiteral("portal"), QJsonObject{{QStringLiteral("heading"), QStringLiteral("星河网咖")}}}});
    ASSERT_TRUE(center.start());
    const QString md5 = nomi::core::MD5Hex(QStringLiteral("demo123")).toLower();
    const auto portal = [&](int netBarId, const QString& user, const QString& password, const QString& flag) {
        return get(QStringLiteral("http://127.0.0.1:%1/netbar/common/thirdpartquessel.jsp?netBarId=%2&userId=%3"
                                  "&password=%4&linkPage=landing&flag=%5")
                       .arg(center.port())
                       .arg(netBarId)
                       .arg(user, password, flag));
    };
    const struct {
        const char* what;
        int netBarId;
        QString user, password, flag;
        int status;
    } cases[] = {
        {"the cashier, MD5", 12345, QStringLiteral("demo"), md5, QStringLiteral("vantoro"), 200},
        {"the cashier, clear", 12345, QStringLiteral("demo"), QStringLiteral("demo123"), QStringLiteral("vantoro"), 200},
        {"wrong password", 12345, QStringLiteral("demo"), QStringLiteral("x"), QStringLiteral("vantoro"), 403},
        {"unknown cashier", 12345, QStringLiteral("eve"), md5, QStringLiteral("vantoro"), 403},
        {"without the flag", 12345, QStringLiteral("demo"), md5, QString(), 403},
        {"another café", 99, QStringLiteral("demo"), md5, QStringLiteral("vantoro"), 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto page = portal(c.netBarId, c.user, c.password, c.flag);
        ASSERT_TRUE(page.answered()) << page.error.toStdString();
        EXPECT_EQ(page.status, c.status);
        if (c.status == 200) {
            const QString body = QString::fromUtf8(page.body);
            EXPECT_TRUE(body.contains(QStringLiteral("<title>Zantle</title>")));
            EXPECT_TRUE(body.contains(QStringLiteral("星河网咖")));
            EXPECT_TRUE(body.contains(QStringLiteral("demo")));
        }
    }
    center.stop();
}
