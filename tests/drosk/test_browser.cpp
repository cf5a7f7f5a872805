// The browser after a login: the login cookie of HttpPost opens the
// center's home page, and a cookie the page sets travels with later posts.

#include "portal_fixture.h"

#include "drosk/browser.h"

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

QApplication& app()
{
    static int argc = 1;
    static char name[] = "drosk_browser";
    static char* argv[] = {name, nullptr};
    // Never destroyed: WebEngine does not survive its application being
    // torn down at exit.
    static QApplication* application = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto* created = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return created;
    }();
    return *application;
}

class Browser : public PortalTest {
protected:
    void SetUp() override
    {
        app();
        PortalTest::SetUp();
    }

    QString pageHtml(QWebEngineView* view)
    {
        QString html;
        bool done = false;
        view->page()->toHtml([&](const QString& text) {
            html = text;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return html;
    }
};

TEST_F(Browser, SharesTheCookieJarBothWays)
{
    const int port = portal.httpPort();
    appSettings().Title = S("Drosk");
    PrepareBrowserZone();
    ASSERT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogin.jsp"),
                       FormBody({{S("userid"), S("经理")}, {S("password"), S("密码123")}})),
              S("TRUE"));
    currentConnection().HomeUrl = S("http://127.0.0.1:%1/opc/index.jsp").arg(port);

    DroskShell shell;
    shell.LoginSucceeded();
    PlainBrowserWindow* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    bool loaded = false;
    bool ok = false;
    QObject::connect(window->view(), &QWebEngineView::loadFinished, [&](bool result) {
        loaded = true;
        ok = result;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 60000));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(pageHtml(window->view()).contains(S("经理")));
    const QByteArray sent = portal.requests().last().cookie;
    EXPECT_TRUE(sent.contains("JSESSIONID=")) << sent.constData();

    // The page's own cookie reaches the next post.
    bool set = false;
    window->view()->page()->runJavaScript(S("document.cookie = 'fromPage=1; path=/'; 1"), [&](const QVariant&) {
        set = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return set; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            for (const QNetworkCookie& c : processCookieJar().cookies())
                if (c.name() == "fromPage")
                    return true;
            return false;
        },
        30000));
    HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogout.jsp"), QString());
    EXPECT_TRUE(portal.requests().last().cookie.contains("fromPage=1")) << portal.requests().last().cookie.constData();
    // The page goes before its profile.
    delete window;
}

} // namespace
