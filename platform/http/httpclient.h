#pragma once
// The program's one HTTP client, on libcurl: a synchronous GET or POST with
// bounded time-outs, the answer's status, headers and body.
//
// Time-outs follow the request object the center link was designed
// against: resolve, connect, send and receive, in milliseconds. libcurl
// bounds name resolution and connection together, so those two are added;
// the receive time-out bounds each wait for more of the answer once the
// connection stands; the whole exchange is bounded by the sum of all four.
//
// No proxy is taken from the environment unless the request asks for it:
// the café's servers are reached directly.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

namespace nomi::platform::http {

struct Timeouts {
    int resolveMs = 5000;
    int connectMs = 5000;
    int sendMs = 10000;
    int receiveMs = 20000;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Request {
    enum class Method { Get, Post };
    Method method = Method::Get;
    QByteArray url;            // bytes as sent (callers encode outside data first)
    HeaderList headers;        // sent as given; "Expect" is never sent unless given
    QByteArray body;           // the POST body
    QByteArray userAgent;      // none when empty
    Timeouts timeouts;
    qint64 maxBodyBytes = 16 * 1024 * 1024; // a larger answer is refused, not cut
    bool proxyFromEnvironment = false;
    // Set from another thread, it ends the exchange within a few
    // milliseconds as Failed (a worker's owner that goes stops it so).
    const std::atomic<bool>* cancel = nullptr;
};

struct Response {
    // What became of the exchange. Only Answered carries a status and a
    // complete body; every other outcome leaves them empty.
    enum class Outcome {
        Answered,         // a complete HTTP answer (any status)
        CannotConnect,    // name not resolved, refused or no connection in time
        TimedOut,         // no (more) answer within the time-outs
        CutShort,         // the connection ended before the answer was complete
        TooLarge,         // the body passed maxBodyBytes
        NoLibrary,        // the HTTP library (libcurl) could not be loaded: nothing
                          // was sent, and no server is to blame; error says why
        Failed            // anything else; error says what
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    HeaderList headers;        // names as sent by the server
    QByteArray body;
    QString error;             // empty when answered

    bool answered() const { return outcome == Outcome::Answered; }
    bool ok() const { return answered() && status == 200; }
    // The first header of that name (case-insensitive), empty when none.
    QByteArray header(const QByteArray& name) const;
};

// ---- The HTTP library ----
// The file of libcurl as the dynamic loader looks for it ("libcurl.so.4").
QString LibraryFileName();
// Whether the library is loaded; the first call loads it.
bool IsLibraryLoaded();
// Why the library could not be loaded (the dynamic loader's own text);
// empty when it is loaded.
QString LibraryError();
// Told once per process, on the thread that made the client, when a client
// is made and the library is missing (the first such client while a
// handler is installed), with LibraryError().
using MissingLibraryHandler = std::function<void(const QString& error)>;
void SetMissingLibraryHandler(MissingLibraryHandler handler);

namespace testing {
// Before the first client of the process: the library file to open in
// place of libcurl's (a name that does not exist plays a machine without
// the library).
void SetLibraryFile(const char* file);
} // namespace testing

// A client that keeps its connections open between requests to the same
// server (an exchange of many requests then costs one connection; a
// connection the server closed meanwhile is replaced by a new one). Used by
// one thread at a time.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Response Perform(const Request& request);

private:
    void* m_handle = nullptr; // the libcurl easy handle
    void* m_multi = nullptr;  // the libcurl multi handle that drives it; holds the connection cache
};

// One request on a client of its own.
Response Perform(const Request& request);

// application/x-www-form-urlencoded body of the fields, each name and value
// given as the bytes to encode (the caller picks the code page).
QByteArray FormBody(const QList<QPair<QByteArray, QByteArray>>& fields);

// One multipart/form-data file part with its closing boundary line omitted
// (some servers expect exactly that), and the Content-Type header value
// that goes with it.
QByteArray MultipartFilePart(const QByteArray& boundary, const QByteArray& fieldName, const QByteArray& fileName,
                             const QByteArray& contentType, const QByteArray& bytes);
QByteArray MultipartContentType(const QByteArray& boundary);

} // namespace nomi::platform::http
