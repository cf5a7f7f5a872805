/*
 * Ties the web engine's cookies to the process's cookie jar and runs the windows that show the
 * center's pages. PrepareBrowserZone makes the shared profile and connects jar and cookie store in
 * both directions; CopyCookiesToBrowser adds what the jar already holds. DroskShell finds out at
 * construction whether the engine may run, and both StartBrowser and LoginSucceeded go by that
 * result. After a login it makes or reuses the main window, which reaches the login window, the
 * password dialog and printing through hooks into the shell.
 */
#include "drosk/browser.h"

#include "drosk/frmmain.h"
#include "drosk/frmpwd.h"
#include "drosk/httppost.h"
#include "drosk/settings.h"
#include "drosk/texts.h"
#include "platform/toolkit/websandbox.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

namespace nomi::drosk {

namespace {

QUrl cookieOrigin(const QNetworkCookie& cookie, const QUrl& fallback)
{
    // A cookie without a domain belongs to the host that set it, so the caller's URL has to serve
    // as its origin.
    if (cookie.domain().isEmpty())
        return fallback;
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    QString host = cookie.domain();
    // The leading dot marks a cookie for subdomains as well and is no part of a host name:
    // ".center.example" gives the host "center.example".
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    origin.setHost(host);
    return origin;
}

} // namespace

QWebEngineProfile* PrepareBrowserZone()
{
    // The application object owns the profile. The QPointer turns null when the profile is
    // destroyed, so no stale pointer is returned.
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // An off-the-record profile: cookies and cache live in memory only.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    // Every page comes fresh from the center.
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setHttpUserAgent(profile->httpUserAgent());
    QWebEngineCookieStore* store = profile->cookieStore();
    CookieJar& jar = processCookieJar();
    // The receiver is given as context object in each of these connections, so Qt drops the
    // connection when the jar or the store is destroyed.
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &jar,
                     [&jar](const QNetworkCookie& cookie) { jar.storeCookie(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &jar,
                     [&jar](const QNetworkCookie& cookie) { jar.forgetCookie(cookie); });
    QObject::connect(&jar, &CookieJar::cookiesReceived, store,
                     [store](const QList<QNetworkCookie>& cookies, const QUrl& url) {
                         for (const QNetworkCookie& c : cookies) {
                             QNetworkCookie normal = c;
                             // Fills in a missing domain and path from the URL the cookie came
                             // from; the list is const, hence the copy.
                             normal.normalize(url);
                             store->setCookie(normal, cookieOrigin(normal, url));
                         }
                     });
    return profile;
}

PlainBrowserWindow::PlainBrowserWindow(QWidget* parent) : QMainWindow(parent)
{
    // The window deletes itself when closed, so it must be created with new, and a pointer kept to
    // it goes stale.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 700);
    m_view = new QWebEngineView(PrepareBrowserZone(), this);
    setCentralWidget(m_view);
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? appSettings().Title : appSettings().Title + QStringLiteral(" - ") + title);
    });
    setWindowTitle(appSettings().Title);
}

void CopyCookiesToBrowser(const QUrl& url)
{
    QWebEngineCookieStore* store = PrepareBrowserZone()->cookieStore();
    // The profile's connection passes on only cookies received after the profile was made; this
    // loop brings in the ones the jar held before.
    for (const QNetworkCookie& c : processCookieJar().cookies())
        store->setCookie(c, cookieOrigin(c, url));
}

void PlainBrowserWindow::GoHome()
{
    const QUrl home(currentConnection().HomeUrl);
    // Copying has to come before the load, or the first request could go out without the login
    // cookie.
    CopyCookiesToBrowser(home);
    m_view->load(home);
}

QString BrowserRefusedText()
{
    return say(QStringLiteral("Drosk 以 root 身份运行，而网页组件的沙箱没有关闭，无法显示中心的网页。\n"
                              "请以普通用户身份运行 Drosk，\n"
                              "或设置环境变量 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。"),
               QStringLiteral("Drosk runs as root with the web engine's sandbox on,\n"
                              "so the center's pages cannot be shown.\n"
                              "Please run Drosk as a normal user,\n"
                              "or restart it with QTWEBENGINE_DISABLE_SANDBOX=1 set."));
}

DroskShell::DroskShell(ILoginPrompt& prompt, const QString& programFolder)
    : m_prompt(prompt), m_folder(programFolder), m_browserRefusal(nomi::platform::WebEngineRefusal())
{
}

bool DroskShell::StartBrowser()
{
    // An empty refusal text means that the engine may start. Otherwise the profile is not made
    // here, as that would already bring up the engine.
    if (m_browserRefusal.isEmpty()) {
        PrepareBrowserZone();
        return true;
    }
    std::fprintf(stderr, "Drosk: the browser is left out: %s\n", qUtf8Printable(m_browserRefusal));
    std::fflush(stderr);
    m_prompt.ShowMessage(BrowserRefusedText(), ILoginPrompt::Icon::Error, appSettings().Title);
    return false;
}

DroskShell::~DroskShell()
{
    // The QPointer is null when the window is already gone, and deleting null does nothing.
    delete m_main.data();
}

frmMain* DroskShell::mainWindow() const
{
    return m_main;
}

void DroskShell::LoginSucceeded()
{
    if (!m_browserRefusal.isEmpty()) {
        std::fprintf(stderr, "Drosk: logged in, but no page is shown: the browser is left out\n");
        std::fflush(stderr);
        return;
    }
    // A later login reuses the window; a new one is made only when none exists or the old one was
    // destroyed.
    if (!m_main) {
        MainWindowHooks hooks;
        // The hooks capture the shell itself, which works because its destructor deletes the main
        // window. They read m_login and m_main when called, so a login window set later is found
        // and m_main is already assigned.
        hooks.login = [this](int n) {
            if (m_login)
                m_login->Login(n);
        };
        hooks.loginWindowOpen = [this] { return m_login && m_login->isVisible(); };
        hooks.openUrl = [this](const QUrl& url) { OpenUrl(url); };
        hooks.changePassword = [this] {
            frmPwd pwd(m_prompt, m_folder, m_main);
            pwd.exec();
        };
        hooks.printPreview = [this](QWebEngineView* view) {
            QPrinter printer;
            QPrintPreviewDialog preview(&printer, m_main);
            // Printing a web page is asynchronous, but the preview needs the pages drawn before
            // this handler returns. The local event loop waits for printFinished, which is
            // connected before print starts so that the signal cannot be missed.
            QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, view, [view](QPrinter* target) {
                QEventLoop wait;
                QObject::connect(view, &QWebEngineView::printFinished, &wait, &QEventLoop::quit);
                view->print(target);
                wait.exec();
            });
            preview.exec();
        };
        hooks.endProgram = [] { QCoreApplication::quit(); };
        m_main = new frmMain(m_prompt, m_folder, PrepareBrowserZone(), hooks);
    }
    m_main->BuildServerMenu(false);
    m_main->showMaximized();
    m_main->raise();
    m_main->GoHome();
}

void DroskShell::OpenUrl(const QUrl& url)
{
    // This goes to the desktop's default browser, outside the profile above, so the center's login
    // cookie does not go along.
    QDesktopServices::openUrl(url);
}

} // namespace nomi::drosk
