// The browser after a login: the login cookie of HttpPost opens the
// center's home page, and a cookie the page sets travels with later posts.

#include "portal_fixture.h"

#include "drosk/browser.h"
#include "drosk/busyguard.h"
#include "drosk/frmmain.h"
#include "drosk/texts.h"
#include "eventwait.h"
#include "platform/text/codepage.h"
#include "platform/toolkit/websandbox.h"
#include "shots.h"

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <QMouseEvent>

#include <QApplication>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineView>

using namespace nomi::drosk;

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

// The wait that runs each of the web engine's events as it comes.
using testwait::waitFor;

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

struct NoPrompt final : ILoginPrompt {
    QStringList messages;
    void ShowMessage(const QString& text, Icon, const QString&) override { messages.append(text); }
};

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
        EXPECT_TRUE(waitFor([&] { return done; }, 30000));
        return html;
    }
};

// Run as root with the web engine's sandbox on (the decision's facts set in
// its place), Drosk never starts its browser, which would end it: the
// manager is told once, in Drosk's language, and a login opens no page.
TEST(BrowserAsRoot, IsLeftOutAndTheManagerIsTold)
{
    app();
    nomi::platform::SetWebEngineStartFacts(nomi::platform::WebEngineStartFacts{true, false, {}});
    for (const Language language : {Language::Chinese, Language::English}) {
        setTextLanguage(language);
        NoPrompt prompt;
        DroskShell shell(prompt, QString());
        EXPECT_FALSE(shell.StartBrowser());
        ASSERT_EQ(prompt.messages, QStringList{BrowserRefusedText()});
        EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
        const bool chinese = std::any_of(prompt.messages[0].begin(), prompt.messages[0].end(),
                                         [](QChar c) { return c.unicode() >= 0x3400; });
        EXPECT_EQ(chinese, language == Language::Chinese) << prompt.messages[0].toStdString();
        shell.LoginSucceeded();
        EXPECT_EQ(shell.mainWindow(), nullptr);
        EXPECT_EQ(prompt.messages.size(), 1);
    }
    setTextLanguage(Language::Chinese);
    nomi::platform::SetWebEngineStartFacts(std::nullopt);

    NoPrompt prompt;
    DroskShell shell(prompt, QString());
    EXPECT_TRUE(shell.StartBrowser());
    EXPECT_TRUE(prompt.messages.isEmpty());
}

TEST_F(Browser, SharesTheCookieJarBothWays)
{
    const int port = portal.httpPort();
    appSettings().Title = S("Drosk");
    PrepareBrowserZone();
    ASSERT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogin.jsp"),
                       FormBody({{S("userid"), S("经理")}, {S("password"), S("密码123")}})),
              S("TRUE"));
    currentConnection().HomeUrl = S("http://127.0.0.1:%1/opc/index.jsp").arg(port);

    NoPrompt prompt;
    DroskShell shell(prompt, QString());
    shell.LoginSucceeded();
    frmMain* window = shell.mainWindow();
    ASSERT_NE(window, nullptr);
    bool loaded = false;
    bool ok = false;
    QObject::connect(window->web1(), &QWebEngineView::loadFinished, [&](bool result) {
        loaded = true;
        ok = result;
    });
    ASSERT_TRUE(waitFor([&] { return loaded; }, 60000));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(pageHtml(window->web1()).contains(S("经理")));
    const QByteArray sent = portal.requests().last().cookie;
    EXPECT_TRUE(sent.contains("JSESSIONID=")) << sent.constData();

    // The page's own cookie reaches the next post.
    bool set = false;
    window->web1()->page()->runJavaScript(S("document.cookie = 'fromPage=1; path=/'; 1"), [&](const QVariant&) {
        set = true;
    });
    ASSERT_TRUE(waitFor([&] { return set; }, 30000));
    ASSERT_TRUE(waitFor(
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


// The main window on the portal's pages, logged in as the manager.
class MainWindow : public Browser {
protected:
    QTemporaryDir dir;
    NoPrompt prompt;
    std::unique_ptr<frmMain> window;
    QList<int> logins;
    int ended = 0;
    int passwordWindows = 0;
    bool loginOpen = false;

    void SetUp() override
    {
        Browser::SetUp();
        // The profile is there before the login, as in the program, so the
        // login cookie reaches the browser.
        PrepareBrowserZone();
        const int port = portal.httpPort();
        ASSERT_EQ(HttpPost(S("http"), S("127.0.0.1"), port, S("/opc/clogin.jsp"),
                           FormBody({{S("userid"), S("经理")}, {S("password"), S("密码123")}})),
                  S("TRUE"));
        CurrentConnection& c = currentConnection();
        c = {};
        c.Protocol = S("http");
        c.Address = S("127.0.0.1");
        c.Port = port;
        c.Path = S("/opc/");
        c.HomeUrl = S("http://127.0.0.1:%1/opc/index.jsp").arg(port);
        c.ServerText = S("二号中心");
        writeIni(S("[common]\r\nexchangeRate=2\r\nchangeTime=1\r\n"));
        makeWindow();
    }
    void makeWindow()
    {
        MainWindowHooks hooks;
        hooks.login = [this](int n) { logins.append(n); };
        hooks.loginWindowOpen = [this] { return loginOpen; };
        hooks.endProgram = [this] { ++ended; };
        hooks.changePassword = [this] { ++passwordWindows; };
        window = std::make_unique<frmMain>(prompt, QString::fromUtf8(NOMI_DROSK_IMAGE_PARENT), PrepareBrowserZone(), hooks);
        window->resize(1024, 700);
        window->show();
    }
    void TearDown() override { window.reset(); }
    void writeIni(const QString& text)
    {
        const QString file = dir.filePath(S("Drosk.ini"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(nomi::platform::toAnsi(text));
        f.close();
        appSettings().IniFile = file;
        appSettings().Title = S("Drosk");
    }
    // Loads a page of the portal and waits for its META pass and rewriting.
    void open(const QString& page)
    {
        QSignalSpy settled(window.get(), &frmMain::pageSettled);
        if (page.isEmpty())
            window->GoHome();
        else
            window->web1()->load(QUrl(S("http://127.0.0.1:%1/opc/").arg(portal.httpPort()) + page));
        ASSERT_TRUE(waitFor([&] { return settled.count() > 0; }, 60000)) << page.toStdString();
    }
    void complete()
    {
        QSignalSpy settled(window.get(), &frmMain::pageSettled);
        window->PageComplete();
        ASSERT_TRUE(waitFor([&] { return settled.count() > 0; }, 60000));
    }
    QVariant js(const QString& script, QWebEngineView* view = nullptr)
    {
        QVariant result;
        bool done = false;
        (view ? view : window->web1())->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 30000));
        return result;
    }
    // Waits until the page has drawn its document twice: a person types
    // into what the window shows, and keys that reach a document the engine
    // has not drawn yet can be lost.
    bool waitUntilDrawn()
    {
        js(S("window.nomiTestDrawn = false; requestAnimationFrame(function () {"
             " requestAnimationFrame(function () { window.nomiTestDrawn = true; }); }); 1"));
        return waitFor([&] { return js(S("window.nomiTestDrawn === true")).toBool(); }, 30000);
    }
    // The check's options for the window on a page of the portal: the
    // server's name in the caption and the breadcrumbs are the portal's; the
    // shadow strip lies over the page's top edge and the message counter
    // over the messages button's right edge by design.
    shots::Options pageOptions() const
    {
        shots::Options options;
        options.dataTexts = QStringList{S("二号中心"), S("首页"), S("会员"), S("消费")};
        options.skip = {window->findChild<QWidget*>(S("imgShadow")), window->messageLabel()};
        return options;
    }
    QStringList linkTexts() const
    {
        QStringList texts;
        for (const QLabel* l : window->links())
            texts.append(l->text());
        return texts;
    }
    QString cells(const char* frame = nullptr)
    {
        const QString doc = frame ? S("window.frames['%1'].document").arg(S(frame)) : S("document");
        return js(S("Array.from(%1.querySelectorAll('td')).map(function (c) { return c.textContent; }).join('|')")
                      .arg(doc))
            .toString();
    }
};

TEST_F(MainWindow, MetaTagsSteerTheWindow)
{
    EXPECT_EQ(window->web1()->url(), QUrl());
    window->PrintClicked();
    EXPECT_EQ(prompt.messages, QStringList{S("目前没有内容可以打印!")});

    QSignalSpy advert(window.get(), &frmMain::advertSettled);
    open(QString());
    EXPECT_EQ(window->windowTitle(), S("Drosk-二号中心"));
    EXPECT_EQ(linkTexts(), QStringList{S("首页")});
    EXPECT_EQ(window->messageLabel()->text(), S("[3]"));
    EXPECT_TRUE(window->messageLabel()->isVisibleTo(window.get()));
    EXPECT_FALSE(window->messageLabel()->styleSheet().contains(S("black")));
    EXPECT_EQ(window->messageUrl(), S("msg.jsp"));
    const ImageButton* home = window->button(S("home"));
    EXPECT_EQ(window->messageLabel()->geometry().right() + 1, home->x() - 6);
    EXPECT_FALSE(window->useExchangeRate());
    EXPECT_EQ(window->web1()->history()->count(), 1);
    ASSERT_TRUE(waitFor([&] { return advert.count() > 0; }, 60000));
    EXPECT_FALSE(window->advertFailed());
    EXPECT_TRUE(window->web2()->isVisibleTo(window.get()));
    EXPECT_EQ(window->web2()->geometry(), QRect(400, 2, 300, 74));
    EXPECT_EQ(js(S("document.body.style.borderStyle"), window->web2()).toString(), S("none"));
    shots::Check(window.get(), S("drosk"), S("main"), shots::Chinese, pageOptions());

    // Three breadcrumbs (absolute, relative and full addresses), message "blank".
    open(S("list.jsp"));
    EXPECT_EQ(linkTexts(), (QStringList{S("首页"), S(" -> "), S("会员"), S(" -> "), S("消费")}));
    EXPECT_FALSE(window->links()[1]->isEnabled());
    EXPECT_EQ(window->links()[2]->x(), window->links()[1]->x() + window->links()[1]->width());
    EXPECT_FALSE(window->messageLabel()->isVisibleTo(window.get()));

    // A breadcrumb click goes under the server's path.
    QSignalSpy settled(window.get(), &frmMain::pageSettled);
    QTest::mouseClick(window->links()[2], Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return settled.count() > 0; }, 60000));
    EXPECT_EQ(window->web1()->url().path(), S("/opc/list.jsp"));

    // Count 0 turns the counter black, and it stays black at 3.
    open(S("msg.jsp"));
    EXPECT_EQ(window->messageLabel()->text(), S("[0]"));
    EXPECT_TRUE(window->messageLabel()->styleSheet().contains(S("black")));
    open(QString());
    EXPECT_EQ(window->messageLabel()->text(), S("[3]"));
    EXPECT_TRUE(window->messageLabel()->styleSheet().contains(S("black")));

    // A failing advert hides the strip; a page without tags clears the row.
    open(S("badadvert.jsp"));
    EXPECT_TRUE(waitFor([&] { return window->advertFailed(); }, 60000));
    EXPECT_FALSE(window->web2()->isVisibleTo(window.get()));
    EXPECT_EQ(window->web2()->geometry(), QRect(10, 2, window->width(), 74));
    open(S("plain.jsp"));
    EXPECT_TRUE(window->links().isEmpty());

    window->PrintClicked();
    EXPECT_EQ(prompt.messages.size(), 1);
}

// The window with its own texts in English, on the home page.
TEST_F(MainWindow, English)
{
    window.reset();
    setTextLanguage(Language::English);
    makeWindow();
    window->PrintClicked();
    EXPECT_EQ(prompt.messages, QStringList{S("There is nothing to print!")});
    open(QString());
    shots::Check(window.get(), S("drosk"), S("main"), shots::English, pageOptions());
    setTextLanguage(Language::Chinese);
}

TEST_F(MainWindow, RewritesTablesOnceWhileTheRateIsOn)
{
    window->setNow([] { return QDateTime(QDate(2026, 8, 16), QTime(21, 0, 0)); });
    open(S("table.jsp"));
    ASSERT_TRUE(window->useExchangeRate());
    const QString done = S("a01|6.25|2026-08-15 09:30:00|2026-08-15 10:10:00|"
                           "a02|12.5|26-08-15 10:00:00|26-08-15 11:00:00|"
                           "a03|1,250.00|08-15 11:15:00|abc");
    EXPECT_EQ(cells(), done);
    // The table as the manager sees it once its figures are rewritten (the
    // page drawn anew after the rewrite).
    QTest::qWait(300);
    window->grab().save(shots::folder(S("drosk")) + S("/main-table-zh.png"));
    EXPECT_EQ(js(S("document.body.getAttribute('hasCalculated') + document.body.getAttribute('isTimeChanged')")),
              QVariant(S("truetrue")));
    complete(); // a second completion changes nothing
    EXPECT_EQ(cells(), done);

    // The flag stays on for a page without the tag; the frameset's frames
    // are converted.
    open(S("plain.jsp"));
    EXPECT_TRUE(window->useExchangeRate());
    open(S("frames.jsp"));
    EXPECT_EQ(cells("a"), done);
    EXPECT_EQ(cells("b"), done);
    complete();
    EXPECT_EQ(cells("b"), done);

    // A frame that loads another document later, on its own, has it
    // rewritten too; the frame beside it is not converted again.
    js(S("window.frames['b'].location.href = 'frame.jsp?part=c'; 1"));
    ASSERT_TRUE(waitFor(
        [&] {
            return js(S("window.frames['b'].location.search + window.frames['b'].document.body.getAttribute("
                        "'hasCalculated')"))
                       .toString() == S("?part=ctrue");
        },
        60000));
    EXPECT_EQ(cells("b"), done);
    EXPECT_EQ(cells("a"), done);

    // A frame of another origin cannot be reached: it is skipped, and the
    // documents done are still marked.
    open(S("mixed.jsp"));
    EXPECT_EQ(cells("a"), done);
    EXPECT_EQ(js(S("document.body.getAttribute('hasCalculated') + document.body.getAttribute('isTimeChanged') + "
                   "window.frames['a'].document.body.getAttribute('hasCalculated')")),
              QVariant(S("truetruetrue")));
}

TEST_F(MainWindow, TimeShiftNeedsTheRateSwitch)
{
    writeIni(S("[common]\r\nexchangeRate=1\r\nchangeTime=1\r\n"));
    open(S("plain.jsp")); // the rate switch is off: nothing is rewritten
    open(S("frame.jsp"));
    EXPECT_TRUE(cells().contains(S("2026-08-15 02:10:00")));
    // With the switch on, a rate of 1 converts nothing, times still move.
    open(S("table.jsp"));
    EXPECT_TRUE(cells().contains(S("|12.50|")));
    EXPECT_TRUE(cells().contains(S("2026-08-15 10:10:00")));
}

TEST_F(MainWindow, LoginButtonMenuAndClosing)
{
    writeIni(S("[common]\r\n[server1]\r\nServerName=一号中心\r\nServerAddress=127.0.0.1\r\n"
               "[server2]\r\nServerName=二号中心\r\nServerAddress=127.0.0.1\r\nsafeLogin=1\r\nsavePassword=1\r\n"));
    window->BuildServerMenu(false);
    const QList<QAction*> items = window->serverMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), S("一号中心"));
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), S("二号中心(*)"));
    EXPECT_TRUE(items[1]->isChecked());
    items[1]->trigger();
    EXPECT_EQ(logins, QList<int>{2});
    // Choosing an item leaves the marks as they are (the login may be cancelled).
    items[0]->trigger();
    EXPECT_EQ(logins, (QList<int>{2, 1}));
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[1]->isChecked());

    ImageButton* login = window->button(S("login"));
    window->LoginClicked(QPoint(3, 10));
    window->LoginClicked(QPoint(login->width() - 10, 10)); // not yet within the last 10 pixels
    EXPECT_EQ(logins, (QList<int>{2, 1, 0, 0}));
    window->LoginClicked(QPoint(login->width() - 5, 10));
    EXPECT_EQ(logins.size(), 4); // the menu, not the login window
    EXPECT_TRUE(waitFor([&] { return window->serverMenu()->isVisible(); }, 5000));
    window->serverMenu()->hide();

    open(QString());
    portal.clearRequests();
    window->close();
    // The page may still fetch its icon meanwhile: the logout is the last
    // request of the session, not necessarily the last one the portal saw.
    const auto requests = portal.requests();
    const auto isLogout = [](const auto& r) { return r.path == QByteArray("/opc/clogout.jsp"); };
    const auto found = std::find_if(requests.rbegin(), requests.rend(), isLogout);
    ASSERT_NE(found, requests.rend());
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), isLogout), 1);
    const auto logout = *found;
    EXPECT_TRUE(logout.cookie.contains("JSESSIONID=")) << logout.cookie.constData();
    EXPECT_TRUE(window->serverMenu()->actions().isEmpty());
    EXPECT_EQ(ended, 1);
    // The home page is refused after the logout.
    EXPECT_EQ(HttpPost(S("http"), S("127.0.0.1"), portal.httpPort(), S("/opc/index.jsp"), QString()), QString());
}

TEST_F(MainWindow, HoverLookEndsWhenThePointerIsInThePage)
{
    ImageButton* home = window->button(S("home"));
    ImageButton* pwd = window->button(S("pwd"));
    QPoint pointer = window->mapToGlobal(QPoint(5, 5)); // over the title band
    window->setCursorSource([&] { return pointer; });
    EXPECT_EQ(window->hoverTimer()->interval(), 100);
    EXPECT_FALSE(window->hoverTimer()->isActive());

    window->HoverImage(home);
    EXPECT_TRUE(home->hovered());
    EXPECT_TRUE(window->hoverTimer()->isActive());
    window->HoverImage(pwd); // the other button loses its hover look first
    EXPECT_FALSE(home->hovered());
    EXPECT_TRUE(pwd->hovered());

    // Outside the page, and on its very edge, the look stays.
    QSignalSpy ticks(window->hoverTimer(), &QTimer::timeout);
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 1; }, 10000));
    EXPECT_TRUE(pwd->hovered());
    pointer = window->web1()->mapToGlobal(QPoint(0, 20));
    ASSERT_TRUE(waitFor([&] { return ticks.count() >= 3; }, 10000));
    EXPECT_TRUE(pwd->hovered());
    EXPECT_TRUE(window->hoverTimer()->isActive());

    // Strictly inside the page: the normal look, and the timer stops.
    pointer = window->web1()->mapToGlobal(QPoint(20, 20));
    ASSERT_TRUE(waitFor([&] { return !pwd->hovered(); }, 10000));
    EXPECT_FALSE(window->hoverTimer()->isActive());

    // The pointer on the window's own background ends the look at once.
    window->HoverImage(home);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 85), window->mapToGlobal(QPointF(300, 85)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &move);
    EXPECT_FALSE(home->hovered());
}

TEST_F(MainWindow, CtrlNNeverReachesThePage)
{
    open(S("plain.jsp"));
    js(S("window.keysSeen = []; document.addEventListener('keydown', function (e) {"
         " if (e.key !== 'Control') window.keysSeen.push((e.ctrlKey ? 'ctrl+' : '') + e.key.toLowerCase()); }); 1"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->web1()->setFocus();
    ASSERT_TRUE(waitUntilDrawn());
    QWidget* target = window->web1()->focusProxy() ? window->web1()->focusProxy() : window->web1();
    QTest::keyClick(target, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return js(S("window.keysSeen.join(',')")).toString().contains(S("ctrl+b")); },
                                30000));
    EXPECT_EQ(js(S("window.keysSeen.join(',')")).toString(), S("ctrl+b"));
}

TEST_F(MainWindow, WindowsThePageOpensStayLoggedIn)
{
    open(QString());
    QList<QWidget*> before = QApplication::topLevelWidgets();
    js(S("window.open('plain.jsp', '_blank'); 1"));
    QPointer<PlainBrowserWindow> opened;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* plain = qobject_cast<PlainBrowserWindow*>(w); plain && !before.contains(w))
                    opened = plain;
            return !opened.isNull();
        },
        30000));
    EXPECT_TRUE(opened->isVisible());
    // The center answers only a logged-in browser with its page.
    ASSERT_TRUE(waitFor([&] { return opened->view()->title() == S("说明"); }, 60000))
        << opened->view()->title().toStdString();
    EXPECT_EQ(opened->view()->page()->profile(), PrepareBrowserZone());
    opened->close();
    ASSERT_TRUE(waitFor([&] { return opened.isNull(); }, 10000));
}

TEST_F(MainWindow, ClosingWithTheLoginWindowOpenLogsOutOnly)
{
    writeIni(S("[common]\r\n"));
    window->BuildServerMenu(false);
    EXPECT_TRUE(window->serverMenu()->actions().isEmpty());
    // No server: the login button's right edge offers no menu.
    window->LoginClicked(QPoint(window->button(S("login"))->width() - 5, 10));
    EXPECT_FALSE(window->serverMenu()->isVisible());
    EXPECT_TRUE(logins.isEmpty());

    loginOpen = true;
    portal.clearRequests();
    window->close();
    ASSERT_FALSE(portal.requests().isEmpty());
    EXPECT_EQ(portal.requests().last().path, QByteArray("/opc/clogout.jsp"));
    EXPECT_EQ(ended, 0);
}

// Closing while the center holds its answer: the window shows that it is
// busy and takes no input meanwhile (a click on a button starts nothing),
// and the logout is given up after its short time; the program ends then.
TEST_F(MainWindow, ClosingHoldsTheButtonsAndWaitsForTheLogoutBriefly)
{
    portal.setDelayMs(600000);
    // Long enough for two turns of the event loop on a loaded machine (a
    // sanitizer build beside other builds turned it about once a second).
    window->setLogoutTimeout(std::chrono::milliseconds(3000));
    ImageButton* pwd = window->button(S("pwd"));
    CBusyGuard* busy = window->Busy();
    // While the logout waits: the busy bar is drawn into the picture once
    // it shows, and a click on a button afterwards starts nothing.
    struct {
        bool barShown = false;
        bool clicked = false;
    } seen;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!busy->IsBusy())
            return;
        if (!seen.barShown && busy->Bar()->isVisible()) {
            seen.barShown = true;
            window->grab().save(shots::folder(S("drosk")) + S("/main-closing-zh.png"));
        } else if (seen.barShown && !seen.clicked) {
            seen.clicked = true;
            QTest::mouseClick(pwd, Qt::LeftButton, {}, QPoint(5, 5));
        }
    });
    ticker.start(5);
    window->close();
    ticker.stop();
    portal.setDelayMs(0);

    EXPECT_TRUE(seen.clicked);
    EXPECT_TRUE(seen.barShown);
    EXPECT_EQ(passwordWindows, 0);
    EXPECT_FALSE(busy->WasCancelled()); // ended by its time limit
    EXPECT_FALSE(busy->Bar()->isVisible());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(ended, 1);
}

} // namespace
