// The web view on Qt WebEngine: a page served on 127.0.0.1 by the test is
// loaded and reported complete, and a right click opens the browser's menu
// only while the context menu is allowed. Runs under Xvfb (or offscreen);
// as root WebEngine's sandbox has to be off.

#include "uitest.h"

#include "ui/web/engine/webbrowser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

#include <memory>

namespace {

// Before the application object exists.
const bool kPrepared = [] {
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

const QByteArray kPage = QByteArrayLiteral(
    "<html><head><title>Nomi ad</title></head>"
    "<body style='margin:0'><div style='width:100%;height:300px;background:#8cf'>Ad</div>"
    "<script>var n = 0; document.addEventListener('contextmenu', function () {"
    " document.title = 'menu ' + (++n); });</script></body></html>");

// Serves the page for every GET and remembers the paths asked for.
class PageServer : public QTcpServer {
public:
    PageServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_buffer[socket] += socket->readAll();
                    const QByteArray& request = m_buffer[socket];
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
                    paths.append(QString::fromLatin1(words.value(1)));
                    const bool found = words.value(1) == "/ad.html";
                    const QByteArray body = found ? kPage : QByteArrayLiteral("missing");
                    socket->write((found ? QByteArrayLiteral("HTTP/1.1 200 OK\r\n")
                                         : QByteArrayLiteral("HTTP/1.1 404 Not Found\r\n")) +
                                  "Content-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + body);
                    socket->disconnectFromHost();
                    m_buffer.remove(socket);
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QStringList paths;

private:
    QHash<QTcpSocket*, QByteArray> m_buffer;
};

class WebBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(kPrepared);
        uitest::ensureApp();
    }

    void SetUp() override {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        browser.resize(400, 300);
        browser.show();
        connect();
    }

    void connect() {
        QObject::connect(&browser, &nomi::ui::WebView::DocumentComplete, [this](const QString&, bool ok) {
            ++completed;
            lastOk = ok;
        });
    }

    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/ad.html").arg(server.serverPort()); }

    bool loadPage() {
        const int before = completed;
        browser.Navigate(pageUrl());
        return waitLong([&] { return completed > before; }) && lastOk;
    }

    // WebEngine starts its own processes: allow it more than the usual wait.
    static bool waitLong(const std::function<bool()>& predicate) {
        for (int i = 0; i < 10; ++i)
            if (uitest::waitFor(predicate))
                return true;
        return false;
    }

    // How many right clicks the page has seen (from its title).
    int clicksSeen() const {
        const QString title = browser.GetLocationName();
        return title.startsWith(QStringLiteral("menu ")) ? title.mid(5).toInt() : 0;
    }

    // Right-clicks into the page until the page has seen one more click: the
    // first clicks after loading may come before the page takes input.
    bool rightClickInPage() {
        QWidget* target = browser.EngineView()->focusProxy();
        if (target == nullptr)
            return false;
        const int before = clicksSeen();
        for (int attempt = 0; attempt < 10; ++attempt) {
            QTest::mouseClick(target, Qt::RightButton, {}, QPoint(60, 60));
            if (uitest::waitFor([&] { return clicksSeen() > before; }))
                return true;
        }
        return false;
    }

    // Runs a script in the page and waits for its answer.
    bool pageRoundTrip() {
        auto answered = std::make_shared<bool>(false);
        browser.EngineView()->page()->runJavaScript(QStringLiteral("document.title"),
                                                    [answered](const QVariant&) { *answered = true; });
        return waitLong([answered] { return *answered; });
    }

    PageServer server;
    CWebBrowser browser;
    int completed = 0;
    bool lastOk = false;
};

TEST_F(WebBrowserTest, LoadsAPageFromALocalServer) {
    ASSERT_TRUE(loadPage());
    EXPECT_EQ(browser.GetLocationName(), QStringLiteral("Nomi ad"));
    EXPECT_EQ(browser.GetLocationURL(), pageUrl());
    EXPECT_TRUE(server.paths.contains(QStringLiteral("/ad.html")));
    EXPECT_TRUE(browser.IsContextMenuAllowed());
}

TEST_F(WebBrowserTest, ARightClickOpensNoMenuWhenTheMenuIsNotAllowed) {
    ASSERT_TRUE(loadPage());
    ASSERT_TRUE(waitLong([&] { return browser.EngineView()->focusProxy() != nullptr; }));

    // Allowed: the page sees the right click and the browser's menu opens.
    ASSERT_TRUE(rightClickInPage());
    ASSERT_TRUE(waitLong([] { return QApplication::activePopupWidget() != nullptr; }));
    QApplication::activePopupWidget()->close();
    ASSERT_TRUE(waitLong([] { return QApplication::activePopupWidget() == nullptr; }));

    // Not allowed: the page still sees it, but no menu opens.
    browser.SetContextMenuAllowed(false);
    ASSERT_TRUE(rightClickInPage());
    // The page asks for its menu while it handles the click, before it
    // answers a script run after it: once that answer is in and the events
    // it brought are handled, a menu would be open.
    ASSERT_TRUE(pageRoundTrip());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
