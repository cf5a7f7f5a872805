#pragma once
// CWinHttpRequest: the platform's probe of the billing center, a thin client
// over the program's HTTP request (platform/http). State 4 before creation
// and after a send that was answered, 1 once created or after a failed
// send, 0 when the request object could not be made. Every call other than
// Create and Send on a request that was not created counts as failed.

#include <QString>

#include <atomic>
#include <memory>

class CHttpRequest;

namespace nomi::vekpcp {

class CWinHttpRequest {
public:
    static constexpr int kOptionUrlCodePage = 2;
    static constexpr int kOptionEnableRedirects = 6;

    CWinHttpRequest();
    ~CWinHttpRequest();
    CWinHttpRequest(const CWinHttpRequest&) = delete;
    CWinHttpRequest& operator=(const CWinHttpRequest&) = delete;

    bool Create();
    // Only GET is sent; false for another method or without the object.
    bool Open(const QString& method, const QString& address);
    void Send();
    // The HTTP status; 0 without an answer.
    int Status() const;
    // Empty when the answer has no such header (or there is no answer).
    QString GetResponseHeader(const QString& name) const;
    // Option 2 (URL code page) with 936 and option 6 (redirects) with 0.
    bool SetOption(int option, int value);
    // Resolve, connect, send and receive time-outs in milliseconds.
    void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
    // A flag another thread sets to end a Send early (a failed send).
    void SetCancelFlag(const std::atomic<bool>* flag);

    int GetState() const { return m_state; }

private:
    std::unique_ptr<CHttpRequest> m_request;
    int m_state = 4;
};

} // namespace nomi::vekpcp
