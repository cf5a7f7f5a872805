// The simulated center's announcement page, as the task pane asks for it:
// the café's page, and "not found" for another café.

#include "mainwnd/taskpane/taskpanetext.h"
#include "platform/http/httpclient.h"
#include "sim/center/simcenter.h"

#include <QJsonObject>

#include <gtest/gtest.h>

TEST(AnnouncementPage, ServedForTheCafeOnly)
{
    nomi::sim::SimCenter center(QJsonObject{{QStringLiteral("netBarId"), 12345}});
    ASSERT_TRUE(center.start());
    const auto get = [&](int netBarId) {
        nomi::platform::http::Request request;
        request.url = nomi::mainwnd::AnnouncementUrl(QStringLiteral("127.0.0.1"), center.port(),
                                                     QStringLiteral("netbar"), netBarId)
                          .toLatin1();
        return nomi::platform::http::Perform(request);
    };
    const auto page = get(12345);
    ASSERT_TRUE(page.answered()) << page.error.toStdString();
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(QString::fromUtf8(page.body).contains(QStringLiteral("系统公告")));
    const auto other = get(99);
    ASSERT_TRUE(other.answered());
    EXPECT_EQ(other.status, 404);
    center.stop();
}
