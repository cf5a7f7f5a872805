#include "drosk/httppost.h"

#include "drosk/settings.h"
#include "platform/text/codepage.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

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

// One try: the status (0 when no answer came) and, with 200, the body.
int postOnce(const QByteArray& url, const QByteArray& body, const HttpPostOptions& options, QByteArray* reply,
             QList<QNetworkCookie>* cookies, const QUrl& cookieUrl)
{
    static CurlGlobal global;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        return 0;
    CURL* h = curl.get();
    Exchange exchange;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    const QList<QNetworkCookie> sending = processCookieJar().cookiesForUrl(cookieUrl);
    QByteArray cookieLine;
    for (const QNetworkCookie& c : sending) {
        if (!cookieLine.isEmpty())
            cookieLine += "; ";
        cookieLine += c.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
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
    const AppSettings& settings = appSettings();
    QByteArray proxyUser, proxyPassword;
    if (settings.ProxyUserId) {
        proxyUser = platform::toAnsi(*settings.ProxyUserId);
        proxyPassword = platform::toAnsi(settings.ProxyPassword.value_or(QString()));
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY));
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

QString HttpPost(const QString& protocol, const QString& host, int port, const QString& objectPath,
                 const QString& body)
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
        const int status = postOnce(url.toEncoded(), bytes, httpPostOptions(), &reply, &received, url);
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
