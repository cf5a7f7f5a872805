#include "platform/http/httprequest.h"

#include "platform/text/codepage.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

namespace {

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

struct Transfer {
    QByteArray* body;
    Clock::time_point lastData;
    bool gotData = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // An answer record is a few kilobytes; refuse a runaway body.
    if (transfer->body->size() + qsizetype(n) > 16 * 1024 * 1024)
        return 0;
    transfer->body->append(data, qsizetype(n));
    transfer->lastData = Clock::now();
    transfer->gotData = true;
    return n;
}

size_t onHeader(char*, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastData = Clock::now();
    transfer->gotData = true;
    return size * count;
}

} // namespace

CHttpRequest::CHttpRequest(bool create)
{
    if (create)
        Create();
}

CHttpRequest::~CHttpRequest()
{
    if (curl_)
        curl_easy_cleanup(static_cast<CURL*>(curl_));
}

bool CHttpRequest::Create()
{
    if (state_ != NotCreated)
        return true;
    globalInit();
    curl_ = curl_easy_init();
    if (!curl_) {
        error_ = QStringLiteral("Create HTTP request failed.");
        return false;
    }
    state_ = Created;
    return true;
}

void CHttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs)
{
    resolveMs_ = resolveMs;
    connectMs_ = connectMs;
    sendMs_ = sendMs;
    receiveMs_ = receiveMs;
}

bool CHttpRequest::SetOption(int index, int value)
{
    return index == kOptionUrlCodePage && value == 936;
}

void CHttpRequest::Open(const QString& url)
{
    url_ = nomi::platform::toAnsi(url);
}

void CHttpRequest::OpenBytes(const QByteArray& url)
{
    url_ = url;
}

void CHttpRequest::Send(const QByteArray&)
{
    if (state_ == NotCreated)
        return;
    state_ = Created;
    body_.clear();
    statusCode_ = 0;
    error_.clear();
    auto* curl = static_cast<CURL*>(curl_);
    curl_easy_reset(curl);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url_.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The center is reached directly, never through a proxy of the
    // environment.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(resolveMs_) + long(connectMs_));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(resolveMs_) + connectMs_ + sendMs_ + receiveMs_);
    Transfer transfer{&body_, Clock::now()};
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    // Driven step by step so that the receive time-out bounds the wait for
    // the answer once the connection stands, as the request object did:
    // libcurl itself only bounds the connection and the whole transfer.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, curl);
    CURLcode rc = CURLE_OK;
    bool receiveTimedOut = false;
    Clock::time_point connectedAt{};
    for (int running = 1;;) {
        curl_multi_perform(multi, &running);
        if (!running)
            break;
        curl_off_t connectUs = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectUs);
        const auto now = Clock::now();
        if (connectUs > 0 && connectedAt == Clock::time_point{})
            connectedAt = now;
        if (connectedAt != Clock::time_point{}) {
            const auto since = transfer.gotData ? transfer.lastData : connectedAt;
            if (now - since > std::chrono::milliseconds(receiveMs_)) {
                receiveTimedOut = true;
                break;
            }
        }
        curl_multi_poll(multi, nullptr, 0, 20, nullptr);
    }
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
        if (message->msg == CURLMSG_DONE)
            rc = message->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    if (receiveTimedOut) {
        error_ = QStringLiteral("No answer within %1 ms").arg(receiveMs_);
        body_.clear();
        return;
    }
    if (rc != CURLE_OK) {
        error_ = QString::fromLatin1(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
        body_.clear();
        return;
    }
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    statusCode_ = int(code);
    state_ = Answered;
}

QString CHttpRequest::GetResponseText() const
{
    return nomi::platform::fromAnsi(body_);
}
