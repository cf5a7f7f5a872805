/*
 * Sends HTTP requests through libcurl and waits for each answer. curlLibrary() resolves the
 * library's functions on first use, and the calls to libcurl go through the table it returns. A
 * Client holds an easy handle for the options and a multi handle with the cached connections;
 * Perform() drives the transfer in a loop while the callbacks record into a Transfer, then sorts
 * its end into an outcome. The handles are used without a lock, so one client serves one call at a
 * time.
 */
#include "platform/http/httpclient.h"

// libcurl is opened when the first client is made, not linked: it brings
// some twenty libraries (TLS, Kerberos, LDAP, SSH, IDN ...) that every start
// of a program would otherwise map and relocate before main, whereas only
// the center link and the uploads use it. Without the library a client
// cannot be made and its requests fail with Outcome::NoLibrary, whose error
// carries the dynamic loader's own reason.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/toolkit/partloader.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <type_traits>

namespace nomi::platform::http {

namespace {

std::string& libraryFile()
{
    static std::string file = "libcurl.so.4";
    return file;
}

// The functions of libcurl this client calls, from the library opened once
// per process (and initialised then); `loaded` false when it is missing,
// and `error` then says why.
struct CurlLibrary {
    bool loaded = false;
    QString error;
    // decltype only takes the signatures from curl.h and evaluates nothing, so naming the
    // functions here leaves the linker no reference to libcurl.
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_reset) easy_reset = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// The static initialiser runs once, and other threads wait for it, so curl_global_init is done
// before a handle is made. A failed load is kept as well: later calls return the same error
// without another try.
const CurlLibrary& curlLibrary()
{
    static const CurlLibrary library = [] {
        CurlLibrary l;
        const QString file = QString::fromStdString(libraryFile());
        static PartLibrary part(QStringLiteral("the HTTP library"), file,
                                {"curl_global_init", "curl_easy_init", "curl_easy_cleanup", "curl_easy_reset",
                                 "curl_easy_setopt", "curl_easy_getinfo", "curl_easy_strerror", "curl_multi_init",
                                 "curl_multi_cleanup", "curl_multi_add_handle", "curl_multi_remove_handle",
                                 "curl_multi_perform", "curl_multi_poll", "curl_multi_info_read",
                                 "curl_slist_append", "curl_slist_free_all"});
        QString reason;
        if (!part.Load(&reason)) {
            // An absent function says the version is too old.
            const QByteArray missing = part.MissingFunction();
            l.error = !missing.isEmpty()
                          ? QStringLiteral("The HTTP library %1 lacks the function %2 (too old a version?)")
                                .arg(file, QString::fromLatin1(missing))
                          : QStringLiteral("The HTTP library %1 could not be loaded: %2").arg(file, reason);
            return l;
        }
        auto bind = [](auto& function, const char* name) {
            function = part.Resolve<std::remove_reference_t<decltype(function)>>(name);
        };
        bind(l.global_init, "curl_global_init");
        bind(l.easy_init, "curl_easy_init");
        bind(l.easy_cleanup, "curl_easy_cleanup");
        bind(l.easy_reset, "curl_easy_reset");
        bind(l.easy_setopt, "curl_easy_setopt");
        bind(l.easy_getinfo, "curl_easy_getinfo");
        bind(l.easy_strerror, "curl_easy_strerror");
        bind(l.multi_init, "curl_multi_init");
        bind(l.multi_cleanup, "curl_multi_cleanup");
        bind(l.multi_add_handle, "curl_multi_add_handle");
        bind(l.multi_remove_handle, "curl_multi_remove_handle");
        bind(l.multi_perform, "curl_multi_perform");
        bind(l.multi_poll, "curl_multi_poll");
        bind(l.multi_info_read, "curl_multi_info_read");
        bind(l.slist_append, "curl_slist_append");
        bind(l.slist_free_all, "curl_slist_free_all");
        l.loaded = true;
        l.global_init(CURL_GLOBAL_DEFAULT);
        return l;
    }();
    return library;
}

std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}

MissingLibraryHandler& missingHandler()
{
    static MissingLibraryHandler handler;
    return handler;
}

std::atomic<bool> g_missingReported{false};

// The library is missing: the handler hears it once per process (the first
// client made while one is installed).
void reportMissing(const QString& error)
{
    if (g_missingReported.load())
        return;
    MissingLibraryHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        // The handler is tested first: while none is installed the flag stays false, and a client
        // made after one is set still reports. exchange lets only one of several threads through.
        if (!missingHandler() || g_missingReported.exchange(true))
            return;
        handler = missingHandler();
    }
    // Called on a copy with the mutex released, so the handler may itself set another handler or
    // make a client without a deadlock.
    handler(error);
}

using Clock = std::chrono::steady_clock;

// What the callbacks record for the loop in Perform(). They run inside multi_perform on the same
// thread, so the fields need no lock.
struct Transfer {
    Response* response = nullptr;
    qint64 maxBody = 0;
    bool tooLarge = false;
    Clock::time_point lastData;
    bool gotData = false;
    // When the connection stood (new or reused from the cache), just
    // before the request went out.
    Clock::time_point connectedAt{};
    HeaderList headers; // of the last answer (a 100 Continue comes first)
};

int onConnected(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->connectedAt == Clock::time_point{})
        t->connectedAt = Clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Checked before the chunk is stored: with 100 allowed and 60 held, a chunk of 50 is refused
    // whole, while one of 40 fits. Returning less than was given ends the transfer with a write
    // error, which tooLarge tells from other failures.
    if (t->response->body.size() + qsizetype(n) > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    t->response->body.append(data, qsizetype(n));
    t->lastData = Clock::now();
    t->gotData = true;
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    // libcurl hands over one header line per call, the status line and the closing blank line
    // included. The blank line has no colon and is skipped. Only the first colon splits, so Date:
    // 10:20 keeps 10:20 as its value.
    if (line.startsWith("HTTP/")) {
        t->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    t->lastData = Clock::now();
    t->gotData = true;
    return n;
}

Response::Outcome outcomeOf(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return Response::Outcome::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return Response::Outcome::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return Response::Outcome::CutShort;
    default:
        return Response::Outcome::Failed;
    }
}

QByteArray percentEncoded(const QByteArray& bytes)
{
    // Unreserved characters stay, a blank becomes '+', the rest %XX.
    QByteArray out = bytes.toPercentEncoding();
    // A plus sign in the input is %2B by now, so each + in the result stands for a blank: a b+c
    // becomes a+b%2Bc.
    out.replace("%20", "+");
    return out;
}

} // namespace

// Gives the first match when a name is repeated; an absent header and one with an empty value both
// give an empty result.
QByteArray Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString LibraryFileName()
{
    return QString::fromStdString(libraryFile());
}

bool IsLibraryLoaded()
{
    return curlLibrary().loaded;
}

QString LibraryError()
{
    return curlLibrary().error;
}

void SetMissingLibraryHandler(MissingLibraryHandler handler)
{
    std::lock_guard lock(handlerMutex());
    missingHandler() = std::move(handler);
}

namespace testing {

// Must come before the first use of curlLibrary(), which reads the name once; later it changes
// only what LibraryFileName() gives.
void SetLibraryFile(const char* file)
{
    libraryFile() = file;
}

} // namespace testing

Client::Client()
{
    const CurlLibrary& lib = curlLibrary();
    if (!lib.loaded) {
        reportMissing(lib.error);
        return;
    }
    m_handle = lib.easy_init();
    m_multi = lib.multi_init();
}

Client::~Client()
{
    const CurlLibrary& lib = curlLibrary();
    if (m_handle)
        lib.easy_cleanup(static_cast<CURL*>(m_handle));
    // Closes the cached connections.
    if (m_multi)
        lib.multi_cleanup(static_cast<CURLM*>(m_multi));
}

Response Perform(const Request& request)
{
    Client client;
    return client.Perform(request);
}

Response Client::Perform(const Request& request)
{
    Response response;
    CURL* curl = static_cast<CURL*>(m_handle);
    CURLM* multi = static_cast<CURLM*>(m_multi);
    const CurlLibrary& lib = curlLibrary();
    if (!lib.loaded) {
        response.outcome = Response::Outcome::NoLibrary;
        response.error = lib.error;
        return response;
    }
    if (!curl || !multi) {
        response.error = QStringLiteral("Create HTTP request failed.");
        return response;
    }
    // Options of the last request go; its open connection stays for reuse.
    lib.easy_reset(curl);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const Timeouts& to = request.timeouts;
    lib.easy_setopt(curl, CURLOPT_URL, request.url.constData());
    // curl_easy_setopt is variadic and converts nothing, so numbers must have the exact type it
    // reads; hence 1L and the casts below.
    lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!request.proxyFromEnvironment)
        lib.easy_setopt(curl, CURLOPT_PROXY, "");
    lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Resolving and connecting share one limit, and the next line bounds the whole: 1000, 2000,
    // 3000 and 4000 ms give 3000 for the connection and 10000 in all.
    lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(to.resolveMs) + long(to.connectMs));
    lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(to.resolveMs) + to.connectMs + to.sendMs + to.receiveMs);
    if (!request.userAgent.isEmpty())
        lib.easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.constData());
    if (request.method == Request::Method::Post) {
        lib.easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and does not copy the body, which stays valid because request
        // outlives this call. The explicit size lets the body contain zero bytes.
        lib.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else {
        lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* headers = nullptr;
    bool expectGiven = false;
    for (const auto& [name, value] : request.headers) {
        expectGiven = expectGiven || name.compare("Expect", Qt::CaseInsensitive) == 0;
        headers = lib.slist_append(headers, (name + ": " + value).constData());
    }
    // A name without a value removes the header: libcurl could otherwise send Expect: 100-continue
    // with larger bodies and wait for the server's consent. A caller's own Expect header is left
    // alone.
    if (!expectGiven)
        headers = lib.slist_append(headers, "Expect:");
    lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    Transfer transfer;
    transfer.response = &response;
    transfer.maxBody = request.maxBodyBytes;
    transfer.lastData = Clock::now();
    lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    lib.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    lib.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    lib.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    lib.easy_setopt(curl, CURLOPT_PREREQFUNCTION, &onConnected);
    lib.easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);

    // Driven step by step so that the receive time-out bounds each wait for
    // the answer once the connection stands: libcurl itself bounds only the
    // connection and the whole transfer. The multi handle lives as long as
    // the client: the connections of a transfer are cached in it.
    lib.multi_add_handle(multi, curl);
    CURLcode rc = CURLE_OK;
    bool receiveTimedOut = false;
    bool cancelled = false;
    Clock::time_point connectedAt{};
    for (int running = 1;;) {
        lib.multi_perform(multi, &running);
        // A finished transfer leaves before the cancel flag is read, so an answer already complete
        // is kept.
        if (!running)
            break;
        if (request.cancel && request.cancel->load()) {
            cancelled = true;
            break;
        }
        // A reused connection has no connect time of its own: the moment
        // the request went out on it counts.
        curl_off_t connectUs = 0;
        lib.easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectUs);
        const auto now = Clock::now();
        // Set once and then kept. When libcurl reports the connect time before onConnected() has
        // run, as during a TLS handshake, the clock starts there, and the handshake counts towards
        // the receive time-out.
        if (connectedAt == Clock::time_point{}) {
            if (transfer.connectedAt != Clock::time_point{})
                connectedAt = transfer.connectedAt;
            else if (connectUs > 0)
                connectedAt = now;
        }
        if (connectedAt != Clock::time_point{}) {
            // Each header line or piece of body restarts the wait: with 5000 ms, data at second 12
            // allows silence until second 17, unless the limit on the whole transfer ends it
            // earlier.
            const auto since = transfer.gotData ? transfer.lastData : connectedAt;
            if (now - since > std::chrono::milliseconds(to.receiveMs)) {
                receiveTimedOut = true;
                break;
            }
        }
        // Wakes on socket activity or after 20 ms, so the cancel flag and the time-out are looked
        // at even when nothing arrives.
        lib.multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    int pending = 0;
    // Must be read before the handle is removed, which discards its message. After a cancel or a
    // receive time-out there is none, and rc stays CURLE_OK; that is why those two are tested
    // before rc below.
    while (CURLMsg* message = lib.multi_info_read(multi, &pending)) {
        if (message->msg == CURLMSG_DONE)
            rc = message->data.result;
    }
    long code = 0;
    lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // Detaching ends a transfer still under way and lets the next Perform() add the handle again.
    // The header list is freed after it, since libcurl uses it without a copy.
    lib.multi_remove_handle(multi, curl);
    lib.slist_free_all(headers);

    if (cancelled) {
        response.outcome = Response::Outcome::Failed;
        response.error = QStringLiteral("Cancelled");
    } else if (receiveTimedOut) {
        response.outcome = Response::Outcome::TimedOut;
        response.error = QStringLiteral("No answer within %1 ms").arg(to.receiveMs);
    } else if (transfer.tooLarge) {
        response.outcome = Response::Outcome::TooLarge;
        response.error = QStringLiteral("The answer is larger than %1 bytes").arg(request.maxBodyBytes);
    } else if (rc != CURLE_OK) {
        response.outcome = outcomeOf(rc);
        response.error = QString::fromLatin1(errorBuffer[0] ? errorBuffer : lib.easy_strerror(rc));
    } else {
        // An HTTP error status counts as answered too, 404 or 500 for example; a redirect is
        // returned, not followed.
        response.outcome = Response::Outcome::Answered;
        response.status = int(code);
        response.headers = transfer.headers;
        return response;
    }
    response.body.clear();
    return response;
}

QByteArray FormBody(const QList<QPair<QByteArray, QByteArray>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // Even an empty name and value leave an = behind, so only the first field goes without &.
        // (a, 1 2) and (b, x&y) give a=1+2&b=x%26y.
        if (!body.isEmpty())
            body += '&';
        body += percentEncoded(name) + '=' + percentEncoded(value);
    }
    return body;
}

QByteArray MultipartFilePart(const QByteArray& boundary, const QByteArray& fieldName, const QByteArray& fileName,
                             const QByteArray& contentType, const QByteArray& bytes)
{
    // The part ends with the file's bytes; the line break and the closing boundary after them are
    // left to the caller.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: " + contentType + "\r\n\r\n" + bytes;
}

QByteArray MultipartContentType(const QByteArray& boundary)
{
    // Takes the same boundary as MultipartFilePart(), without the two dashes that the part puts
    // before it.
    return "multipart/form-data; boundary=" + boundary;
}

} // namespace nomi::platform::http
