#include "drosk/httppost.h"

#include "drosk/settings.h"
#include "platform/text/codepage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace nomi::drosk {

namespace {

struct Exchange {
    QByteArray body;
    QList<QByteArray> setCookies;
};

size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<Exchange*>(user)->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after an interim one): only its cookies count.
        exchange->setCookies.clear();
    } else if (line.size() > 11 && line.left(11).toLower() == "set-cookie:") {
        exchange->setCookies.append(line.mid(11).trimmed());
    }
    return size * count;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// What one try sends: read on the calling thread (the cookie jar and the
// settings belong to it), sent on any.
struct Outgoing {
    QByteArray url, body, cookieLine;
    HttpPostOptions options;
    std::optional<QByteArray> proxyUser;
    QByteArray proxyPassword;
};

Outgoing outgoing(const QUrl& url, const QByteArray& body, const HttpPostOptions& options)
{
    Outgoing out;
    out.url = url.toEncoded();
    out.body = body;
    out.options = options;
    for (const QNetworkCookie& c : processCookieJar().cookiesForUrl(url)) {
        if (!out.cookieLine.isEmpty())
            out.cookieLine += "; ";
        out.cookieLine += c.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    const AppSettings& settings = appSettings();
    if (settings.ProxyUserId) {
        out.proxyUser = platform::toAnsi(*settings.ProxyUserId);
        out.proxyPassword = platform::toAnsi(settings.ProxyPassword.value_or(QString()));
    }
    return out;
}

int onProgress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return cancel && static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// One try: the status (0 when no answer came) and, with 200, the body.
int postOnce(const Outgoing& out, const std::atomic<bool>* cancel, QByteArray* reply,
             QList<QNetworkCookie>* cookies)
{
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return 0;
    CURL* h = curl.get();
    const QByteArray& url = out.url;
    const QByteArray& body = out.body;
    const HttpPostOptions& options = out.options;
    Exchange exchange;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    const QByteArray& cookieLine = out.cookieLine;
    if (!cookieLine.isEmpty())
        headers = curl_slist_append(headers, QByteArray("Cookie: " + cookieLine).constData());

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Drosk");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    const QByteArray caFile = QFile::encodeName(options.caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // The environment's proxy (libcurl reads http_proxy, https_proxy and
    // no_proxy itself); the configured account authenticates with it.
    if (out.proxyUser) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, out.proxyUser->constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, out.proxyPassword.constData());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    // A cancel from the window ends the exchange at libcurl's next look.
    if (cancel) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }

    const CURLcode result = curl_easy_perform(h);
    curl_slist_free_all(headers);
    long status = 0;
    if (result == CURLE_OK)
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    for (const QByteArray& header : exchange.setCookies)
        cookies->append(QNetworkCookie::parseCookies(header));
    if (result == CURLE_OK && status == 200)
        *reply = exchange.body;
    return static_cast<int>(status);
}

} // namespace

QString EncodeFormValue(const QString& value)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char ch : platform::toAnsi(value)) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out += QLatin1Char(static_cast<char>(c));
        } else if (c == ' ') {
            out += QLatin1Char('+');
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 15]);
        }
    }
    return out;
}

QString FormBody(const FormFields& fields)
{
    QStringList parts;
    for (const auto& [name, value] : fields)
        parts << name + QLatin1Char('=') + EncodeFormValue(value);
    return parts.join(QLatin1Char('&'));
}

CookieJar& processCookieJar()
{
    static CookieJar* jar = new CookieJar;
    return *jar;
}

HttpPostOptions& httpPostOptions()
{
    static HttpPostOptions options;
    return options;
}

void PostWatch::Cancel()
{
    if (m_busy && m_cancel)
        m_cancel->store(true);
}

bool PostWatch::RunInBackground(PostWatch* watch, const std::function<void(const std::atomic<bool>& cancel)>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!watch || !app || QThread::currentThread() != app->thread()) {
        const std::atomic<bool> never{false};
        work(never);
        return true;
    }
    if (watch->m_busy)
        return false; // one request of a window at a time
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    watch->m_cancel = cancel;
    watch->m_cancelled = false;
    watch->m_busy = true;
    emit watch->busyChanged(true);
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&work, cancel] { work(*cancel); }));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    // The window's events run meanwhile (its cancel among them).
    const QPointer<PostWatch> alive(watch);
    if (!worker->isFinished())
        loop.exec();
    // Left early only when the program ends: the request ends with it.
    if (!worker->isFinished())
        cancel->store(true);
    worker->wait();
    const bool cancelled = cancel->load();
    if (alive) {
        watch->m_busy = false;
        watch->m_cancelled = cancelled;
        emit watch->busyChanged(false);
    }
    return !cancelled;
}

QString HttpPost(const QString& protocol, const QString& host, int port, const QString& objectPath,
                 const QString& body, PostWatch* watch)
{
    return HttpPost(protocol, host, port, objectPath, body, watch, httpPostOptions());
}

QString HttpPost(const QString& protocol, const QString& host, int port, const QString& objectPath,
                 const QString& body, PostWatch* watch, const HttpPostOptions& options)
{
    const bool secure = protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString scheme = secure ? QStringLiteral("https") : QStringLiteral("http");
    // A host given as an IPv6 address needs brackets in the address.
    const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString address = scheme + QStringLiteral("://") + hostPart + QLatin1Char(':') + QString::number(port) +
                            objectPath;
    const QUrl url(address);
    if (!url.isValid() || host.isEmpty())
        return {};
    const QByteArray bytes = platform::toAnsi(body);
    QByteArray reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QList<QNetworkCookie> received;
        const Outgoing out = outgoing(url, bytes, options);
        int status = 0;
        QByteArray answer;
        if (!PostWatch::RunInBackground(watch, [&](const std::atomic<bool>& cancel) {
                status = postOnce(out, &cancel, &answer, &received);
            }))
            return {};
        reply = answer;
        if (!received.isEmpty()) {
            processCookieJar().setCookiesFromUrl(received, url);
            emit processCookieJar().cookiesReceived(received, url);
        }
        if (status != 407)
            break;
    }
    return platform::fromAnsi(reply);
}

} // namespace nomi::drosk
