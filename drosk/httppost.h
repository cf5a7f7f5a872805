#pragma once
// Form requests to the center's manager pages, on libcurl. Every request of
// the program goes through HttpPost, which shares one cookie jar per
// process with the program's browser: the center's login cookie set on a
// login travels with the pages shown afterwards, and back.

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace nomi::drosk {

using FormFields = QList<QPair<QString, QString>>;

// "name=value" pairs joined by "&"; each value's GBK bytes with letters,
// digits and "*-._" as they are, a space as "+" and every other byte as
// "%XX" (upper-case hex). Names are the program's own ASCII names.
QString EncodeFormValue(const QString& value);
QString FormBody(const FormFields& fields);

// The process's cookie jar, with its whole content open to the browser.
class CookieJar final : public QNetworkCookieJar {
    Q_OBJECT
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookies() const { return allCookies(); }
    // A cookie the browser set or removed (matched by name, domain and path).
    void storeCookie(const QNetworkCookie& cookie) { updateCookie(cookie) || insertCookie(cookie); }
    void forgetCookie(const QNetworkCookie& cookie) { deleteCookie(cookie); }
    void clear() { setAllCookies({}); }

signals:
    // Cookies came in with an answer to HttpPost from `url`.
    void cookiesReceived(const QList<QNetworkCookie>& cookies, const QUrl& url);
};

CookieJar& processCookieJar();

struct HttpPostOptions {
    int connectTimeoutMs = 30000;
    int totalTimeoutMs = 60000;
    // Certificate authorities to trust instead of the system's (tests).
    QString caFile;
};
// The options every HttpPost uses (the program keeps the defaults).
HttpPostOptions& httpPostOptions();

// A window's view of its requests to the center. With a watch, HttpPost and
// RunInBackground do their work on a worker thread while the calling
// (GUI) thread goes on handling events in a local loop: the window keeps
// repainting, shows that it is busy while `busyChanged` says so, and its
// cancel (Cancel) ends the wait at once. The window must not start a
// second request from its own events meanwhile (IsBusy).
class PostWatch final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool IsBusy() const { return m_busy; }
    // Ends the present request: it gives no answer.
    void Cancel();
    // Whether the last request was cancelled.
    bool WasCancelled() const { return m_cancelled; }

    // Runs `work` on a worker thread and waits for it in a local event loop
    // (at once, on this thread, without a watch or an event loop). `cancel`
    // is set when the window cancels; `work` should then end soon. False
    // when cancelled.
    static bool RunInBackground(PostWatch* watch, const std::function<void(const std::atomic<bool>& cancel)>& work);

signals:
    void busyChanged(bool busy);

private:
    bool m_busy = false;
    bool m_cancelled = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

// POSTs `body` (a form body, see FormBody) to protocol://host:port
// objectPath with the agent "Drosk" and returns the answer's body decoded
// from GBK when the status is 200, else an empty text. "https" in any case
// selects TLS with the server's certificate verified for its name; no
// client certificate is offered. A 407 answer is tried once more. The
// environment's proxy settings apply, with the settings' ProxyUserId and
// ProxyPassword as the proxy credentials. With a watch the exchange runs
// in the background (PostWatch); a cancelled one gives an empty text.
QString HttpPost(const QString& protocol, const QString& host, int port, const QString& objectPath,
                 const QString& body, PostWatch* watch = nullptr);
// The same with options of its own instead of httpPostOptions() (a request
// that must end sooner).
QString HttpPost(const QString& protocol, const QString& host, int port, const QString& objectPath,
                 const QString& body, PostWatch* watch, const HttpPostOptions& options);

} // namespace nomi::drosk
