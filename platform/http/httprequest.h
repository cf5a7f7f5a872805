#pragma once
// CHttpRequest: one synchronous HTTP GET with bounded time-outs, on the
// program's HTTP client (platform/http/httpclient.h).
// It keeps the state of the request object the center link was designed
// against: 0 not created, 1 created or sending, 4 sent and answered.
//
// The URL is given as text and turned into bytes with the URL code page
// (SetOption(2, 936): GBK, the only code page offered). Callers that put
// outside data into a URL percent-encode it first; this class sends the
// bytes as they are.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

namespace nomi::platform::http {
class Client;
}

class CHttpRequest {
public:
    enum State { NotCreated = 0, Created = 1, Answered = 4 };
    static constexpr int kOptionUrlCodePage = 2;
    // Option 6 (follow redirects): this request never follows one, so only
    // 0 is accepted; a 3xx answer comes back as it is.
    static constexpr int kOptionEnableRedirects = 6;

    explicit CHttpRequest(bool create = false);
    ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    bool Create();
    // Resolve, connect, send and receive time-outs in milliseconds. libcurl
    // bounds name resolution and connection together, so those two are
    // added; the whole transfer is bounded by the sum of all four.
    void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
    // Option 2 (URL code page): only 936 is supported; option 6 (redirects):
    // only 0; false otherwise.
    bool SetOption(int index, int value);
    void Open(const QString& url);
    void OpenBytes(const QByteArray& url);
    // Sends the GET (the body of a GET is ignored). Afterwards the state is
    // 4 when an HTTP answer came back, else 1 and ErrorText says why.
    void Send(const QByteArray& body = {});
    // A flag another thread sets to end a Send early (null: none).
    void SetCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    int State() const { return state_; }
    int StatusCode() const { return statusCode_; }
    const QByteArray& ResponseBody() const { return body_; }
    // The answer read as GBK text.
    QString GetResponseText() const;
    // The first answer header of that name (case-insensitive) as Latin-1
    // text; empty when there is none.
    QString GetResponseHeader(const QString& name) const;
    QString ErrorText() const { return error_; }

private:
    int state_ = NotCreated;
    std::unique_ptr<nomi::platform::http::Client> client_; // kept for its connection
    QByteArray url_;
    int resolveMs_ = 5000, connectMs_ = 5000, sendMs_ = 10000, receiveMs_ = 20000;
    int statusCode_ = 0;
    QByteArray body_;
    QList<QPair<QByteArray, QByteArray>> headers_;
    QString error_;
    const std::atomic<bool>* cancel_ = nullptr;
};
