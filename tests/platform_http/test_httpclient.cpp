// The HTTP client against a scripted server on 127.0.0.1: GET and POST with
// their headers and bodies, answers of any status, and the ways an exchange
// fails (nobody listening, no answer in time, a body cut short, a body too
// large), none of which may hand back a partial body.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/http/httpclient.h"
#include "tests/support/loopbackhttp.h"

namespace http = nomi::platform::http;

namespace {

// Accepts one connection at a time, reads one request and writes the
// scripted answer (then closes, or holds the connection until told to
// stop when `hold` is set).
class ScriptedServer {
public:
    ScriptedServer()
    {
        // The thread starts in the constructor body because serve() uses m_mutex, m_answer and
        // m_hold, which are declared after m_thread and so are not yet constructed while the
        // initialisers run.
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_released.notify_all();
        // serve() returns only when accept() gives a negative descriptor, so the listener must be
        // closed before the join, which would otherwise wait forever.
        m_listener.close();
        m_thread.join();
    }

    // The script stays in force for later requests until it is replaced; a held answer, though,
    // ties up the one serving thread until the server is destroyed.
    void answer(const QByteArray& bytes, bool hold = false)
    {
        std::lock_guard lock(m_mutex);
        m_answer = bytes;
        m_hold = hold;
    }
    // serve() stores the request before it sends the answer, so a test that has received its
    // answer reads the request belonging to it.
    QByteArray lastRequest()
    {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    QByteArray url(const char* path) const { return m_listener.url(path); }

private:
    void serve()
    {
        for (;;) {
            const int fd = m_listener.accept();
            if (fd < 0)
                return;
            QByteArray request;
            char buffer[4096];
            // The head, then as much body as Content-Length says.
            for (;;) {
                const qsizetype headEnd = request.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    qsizetype length = 0;
                    for (const QByteArray& line : request.left(headEnd).split('\n')) {
                        // "content-length:" has 15 characters, so mid(15) starts at the value;
                        // trimmed() takes off the space and the '\r' that splitting at '\n' leaves
                        // behind.
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    // The 4 is the "\r\n\r\n" after the head. With a body of 31 bytes the loop
                    // reads on until headEnd + 35 bytes are there, however recv() cuts them up.
                    if (request.size() >= headEnd + 4 + length)
                        break;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, n);
            }
            QByteArray answer;
            bool hold = false;
            {
                std::lock_guard lock(m_mutex);
                m_request = request;
                answer = m_answer;
                hold = m_hold;
            }
            ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            if (hold) {
                std::unique_lock lock(m_mutex);
                m_released.wait(lock, [this] { return m_stop; });
            }
            ::close(fd);
        }
    }

    nomitest::LoopbackListener m_listener;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stop = false;
    QByteArray m_answer;
    bool m_hold = false;
    QByteArray m_request;
};

http::Request quick(const QByteArray& url)
{
    http::Request r;
    r.url = url;
    r.timeouts = {1000, 1000, 1000, 300};
    return r;
}

TEST(HttpClientTest, GetGivesStatusHeadersAndBodyOfAnyStatus)
{
    ScriptedServer server;
    struct Case {
        int status;
        const char* reason;
    } cases[] = {{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}};
    for (const Case& c : cases) {
        server.answer("HTTP/1.1 " + QByteArray::number(c.status) + ' ' + c.reason +
                      "\r\nContent-Length: 5\r\nX-Kind: scripted\r\nConnection: close\r\n\r\nhello");
        http::Request request = quick(server.url("/page?a=1"));
        request.userAgent = "NomiTest";
        request.headers = {{"Accept-Language", "zh-cn"}};
        const http::Response response = http::Perform(request);
        ASSERT_TRUE(response.answered()) << response.error.toStdString();
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.ok(), c.status == 200);
        EXPECT_EQ(response.body, QByteArray("hello"));
        EXPECT_EQ(response.header("x-kind"), QByteArray("scripted"));
        const QByteArray sent = server.lastRequest();
        EXPECT_TRUE(sent.startsWith("GET /page?a=1 HTTP/1.1\r\n")) << sent.constData();
        EXPECT_TRUE(sent.contains("User-Agent: NomiTest\r\n"));
        EXPECT_TRUE(sent.contains("Accept-Language: zh-cn\r\n"));
    }
}

TEST(HttpClientTest, PostSendsFormAndFileBodiesAsGiven)
{
    ScriptedServer server;
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");

    http::Request form = quick(server.url("/login"));
    form.method = http::Request::Method::Post;
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The bytes \xd6\xd0 are encoded one by one as %D6%D0, with no change of character set; '&'
    // and '=' inside a value are escaped so that they cannot be taken for the form's separators.
    form.body = http::FormBody({{"user", "a b&c"}, {"pwd", "x=y/\xd6\xd0"}});
    EXPECT_EQ(form.body, QByteArray("user=a+b%26c&pwd=x%3Dy%2F%D6%D0"));
    ASSERT_TRUE(http::Perform(form).ok());
    QByteArray sent = server.lastRequest();
    EXPECT_TRUE(sent.startsWith("POST /login HTTP/1.1\r\n"));
    EXPECT_TRUE(sent.endsWith("\r\n\r\nuser=a+b%26c&pwd=x%3Dy%2F%D6%D0"));
    // A client that sends "Expect: 100-continue" may wait for an interim answer before its body,
    // and this server never sends one: it reads the whole body first.
    EXPECT_FALSE(sent.contains("Expect:"));

    http::Request file = quick(server.url("/upload"));
    file.method = http::Request::Method::Post;
    // The explicit 6 is needed because the data starts with a zero byte, where a length taken from
    // the literal would stop at 0. The line break and the dashes resemble multipart framing and
    // must pass unchanged.
    const QByteArray binary("\x00\xff\r\n--", 6);
    file.headers = {{"Content-Type", http::MultipartContentType("BOUNDARY")}};
    file.body = http::MultipartFilePart("BOUNDARY", "upload1", "a.jpg", "image/jpeg", binary);
    ASSERT_TRUE(http::Perform(file).ok());
    sent = server.lastRequest();
    EXPECT_TRUE(sent.contains("Content-Type: multipart/form-data; boundary=BOUNDARY\r\n"));
    EXPECT_TRUE(sent.endsWith("--BOUNDARY\r\nContent-Disposition: form-data; name=\"upload1\"; filename=\"a.jpg\"\r\n"
                              "Content-Type: image/jpeg\r\n\r\n" + binary));
}

TEST(HttpClientTest, FailuresNameTheirKindAndCarryNoBody)
{
    {
        // Nobody listening on the port.
        quint16 freePort = 0;
        {
            ScriptedServer gone;
            freePort = quint16(gone.url("").mid(17).toUShort());
        }
        const http::Response r = http::Perform(quick("http://127.0.0.1:" + QByteArray::number(freePort) + "/"));
        EXPECT_EQ(r.outcome, http::Response::Outcome::CannotConnect);
        EXPECT_FALSE(r.error.isEmpty());
    }
    ScriptedServer server;
    {
        // Connected, but the answer never comes: the receive time-out ends it.
        server.answer(QByteArray(), true);
        const http::Response r = http::Perform(quick(server.url("/slow")));
        EXPECT_EQ(r.outcome, http::Response::Outcome::TimedOut);
    }
}

TEST(HttpClientTest, CutOrOversizedBodiesAreRefused)
{
    {
        ScriptedServer server;
        // 100 bytes are promised and 10 sent before the server closes, so 90 are missing.
        server.answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
        const http::Response r = http::Perform(quick(server.url("/cut")));
        EXPECT_EQ(r.outcome, http::Response::Outcome::CutShort);
        EXPECT_TRUE(r.body.isEmpty());
        // Even the 200 that did arrive is not passed on, so a caller looking only at the status
        // cannot take the cut answer for a good one.
        EXPECT_EQ(r.status, 0);
    }
    {
        ScriptedServer server;
        server.answer("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + QByteArray(64, 'x'));
        http::Request request = quick(server.url("/big"));
        // A limit one byte below the body's 64 refuses it; the same request with a limit of 64
        // passes, so the limit itself is still allowed.
        request.maxBodyBytes = 63;
        const http::Response r = http::Perform(request);
        EXPECT_EQ(r.outcome, http::Response::Outcome::TooLarge);
        EXPECT_TRUE(r.body.isEmpty());
        request.maxBodyBytes = 64;
        EXPECT_TRUE(http::Perform(request).ok());
    }
    {
        // Without a length the body runs until the server closes.
        ScriptedServer server;
        server.answer("HTTP/1.0 200 OK\r\n\r\nuntil close");
        const http::Response r = http::Perform(quick(server.url("/close")));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.body, QByteArray("until close"));
    }
}

TEST(HttpClientTest, ProxyOfTheEnvironmentIsIgnoredUnlessAsked)
{
    ScriptedServer server;
    server.answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ::setenv("http_proxy", "http://127.0.0.1:1", 1);
    ::setenv("no_proxy", "", 1);
    // The variable names a proxy at port 1, where nothing is expected to listen. The first request
    // succeeds because it goes straight to the server; the second, told to use the environment,
    // fails at the proxy.
    http::Request request = quick(server.url("/direct"));
    EXPECT_TRUE(http::Perform(request).ok());
    request.proxyFromEnvironment = true;
    EXPECT_EQ(http::Perform(request).outcome, http::Response::Outcome::CannotConnect);
    ::unsetenv("http_proxy");
    ::unsetenv("no_proxy");
}

// Serves any number of GET requests per connection (HTTP/1.1 keep-alive),
// one connection at a time, and counts the connections. A path containing
// "slow" gets no answer; dropConnection() closes the current connection as
// a server does with an idle one.
class KeepAliveServer {
public:
    KeepAliveServer()
    {
        m_thread = std::thread([this] { serve(); });
    }
    ~KeepAliveServer()
    {
        // The listener goes first so that no further connection is taken, then the current one is
        // ended so that its reading loop returns; only then can the join finish.
        m_listener.close();
        dropConnection();
        m_thread.join();
    }
    QByteArray url(const char* path) const { return m_listener.url(path); }
    int connections() const { return m_connections.load(); }
    // Called from the test's thread, it only shuts the socket down; serve() stays the owner and
    // closes the descriptor itself once its reading loop ends. With no connection open, m_current
    // is -1 and nothing happens.
    void dropConnection()
    {
        std::lock_guard lock(m_mutex);
        if (m_current >= 0)
            ::shutdown(m_current, SHUT_RDWR);
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = m_listener.accept();
            if (fd < 0)
                return;
            ++m_connections;
            {
                std::lock_guard lock(m_mutex);
                m_current = fd;
            }
            nomitest::ForEachRequestHead(fd, [fd](const QByteArray& head) {
                // "GET /bb HTTP/1.1" gives "/bb", sent back as a body of length 3; value(1) yields
                // an empty path when the line has no second word.
                const QByteArray path = head.split(' ').value(1);
                // No answer, but the connection stays open, so the client can only run into its
                // time-out.
                if (path.contains("slow"))
                    return;
                const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(path.size())
                                          + "\r\n\r\n" + path;
                ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            });
            {
                // Cleared before the close: the system may give the same number to another
                // descriptor straight away, and dropConnection() would then shut down the wrong
                // one.
                std::lock_guard lock(m_mutex);
                m_current = -1;
            }
            ::close(fd);
        }
    }

    nomitest::LoopbackListener m_listener;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_current = -1;
    std::atomic<int> m_connections{0};
};

TEST(HttpClientTest, ClientReusesItsConnectionAndKeepsTheTimeOuts)
{
    KeepAliveServer server;
    http::Client client;
    for (const char* path : {"/a", "/bb", "/ccc"}) {
        const http::Response r = client.Perform(quick(server.url(path)));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_EQ(r.body, QByteArray(path));
    }
    EXPECT_EQ(server.connections(), 1);

    // The server closed the idle connection: the next request makes a new one.
    server.dropConnection();
    const http::Response again = client.Perform(quick(server.url("/d")));
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_EQ(again.body, QByteArray("/d"));
    EXPECT_EQ(server.connections(), 2);

    // On a reused connection the receive time-out still ends a wait for an
    // answer that does not come; the client goes on working afterwards.
    const http::Response slow = client.Perform(quick(server.url("/slow")));
    EXPECT_EQ(slow.outcome, http::Response::Outcome::TimedOut);
    EXPECT_TRUE(slow.body.isEmpty());
    // Still 2, so /slow went out over the connection that served /d and the time-out was tested on
    // a reused one.
    EXPECT_EQ(server.connections(), 2);
    const http::Response after = client.Perform(quick(server.url("/e")));
    ASSERT_TRUE(after.ok()) << after.error.toStdString();
    EXPECT_EQ(after.body, QByteArray("/e"));
}

} // namespace
