#include "drosk/browser.h"

#include "drosk/httppost.h"
#include "drosk/settings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace nomi::drosk {

namespace {

QUrl cookieOrigin(const QNetworkCookie& cookie, const QUrl& fallback)
{
    if (cookie.domain().isEmpty())
        return fallback;
    QUrl origin;
    origin.setScheme(cookie.isSecure() ? QStringLiteral("https") : QStringLiteral("http"));
    QString host = cookie.domain();
    if (host.startsWith(QLatin1Char('.')))
        host.remove(0, 1);
    origin.setHost(host);
    return origin;
}

} // namespace

QWebEngineProfile* PrepareBrowserZone()
{
    static QPointer<QWebEngineProfile> profile;
    if (profile)
        return profile;
    // An off-the-record profile: cookies and cache live in memory only.
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpUserAgent(profile->httpUserAgent());
    QWebEngineCookieStore* store = profile->cookieStore();
    CookieJar& jar = processCookieJar();
    QObject::connect(store, &QWebEngineCookieStore::cookieAdded, &jar,
                     [&jar](const QNetworkCookie& cookie) { jar.storeCookie(cookie); });
    QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, &jar,
                     [&jar](const QNetworkCookie& cookie) { jar.forgetCookie(cookie); });
    QObject::connect(&jar, &CookieJar::cookiesReceived, store,
                     [store](const QList<QNetworkCookie>& cookies, const QUrl& url) {
                         for (const QNetworkCookie& c : cookies) {
                             QNetworkCookie normal = c;
                             normal.normalize(url);
                             store->setCookie(normal, cookieOrigin(normal, url));
                         }
                     });
    return profile;
}

PlainBrowserWindow::PlainBrowserWindow(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1024, 700);
    m_view = new QWebEngineView(PrepareBrowserZone(), this);
    setCentralWidget(m_view);
    connect(m_view, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? appSettings().Title : appSettings().Title + QStringLiteral(" - ") + title);
    });
    setWindowTitle(appSettings().Title);
}

void PlainBrowserWindow::GoHome()
{
    const QUrl home(currentConnection().HomeUrl);
    QWebEngineCookieStore* store = PrepareBrowserZone()->cookieStore();
    for (const QNetworkCookie& c : processCookieJar().cookies())
        store->setCookie(c, cookieOrigin(c, home));
    m_view->load(home);
}

void DroskShell::LoginSucceeded()
{
    if (!m_main)
        m_main = new PlainBrowserWindow;
    m_main->show();
    m_main->raise();
    m_main->GoHome();
}

void DroskShell::OpenUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

} // namespace nomi::drosk
