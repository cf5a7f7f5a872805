#include "platform/http/httprequest.h"

#include "platform/http/httpclient.h"
#include "platform/text/codepage.h"

CHttpRequest::CHttpRequest(bool create)
{
    if (create)
        Create();
}

CHttpRequest::~CHttpRequest() = default;

bool CHttpRequest::Create()
{
    if (state_ == NotCreated) {
        client_ = std::make_unique<nomi::platform::http::Client>();
        state_ = Created;
    }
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
    return (index == kOptionUrlCodePage && value == 936) || (index == kOptionEnableRedirects && value == 0);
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
    headers_.clear();
    statusCode_ = 0;
    error_.clear();
    nomi::platform::http::Request request;
    request.url = url_;
    request.timeouts = {resolveMs_, connectMs_, sendMs_, receiveMs_};
    request.cancel = cancel_;
    // An answer record is a few kilobytes; a runaway body is refused.
    request.maxBodyBytes = 16 * 1024 * 1024;
    nomi::platform::http::Response response = client_->Perform(request);
    if (!response.answered()) {
        error_ = response.error;
        return;
    }
    statusCode_ = response.status;
    body_ = std::move(response.body);
    headers_ = std::move(response.headers);
    state_ = Answered;
}

QString CHttpRequest::GetResponseText() const
{
    return nomi::platform::fromAnsi(body_);
}

QString CHttpRequest::GetResponseHeader(const QString& name) const
{
    const QByteArray key = name.toLatin1();
    for (const auto& [headerName, value] : headers_) {
        if (headerName.compare(key, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    }
    return {};
}
