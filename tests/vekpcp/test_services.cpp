// The platform's services without a page view: the log (days, masking,
// formatting), MD5 against OpenSSL and the exports' buffer capacity, the
// center probe against a local HTTP server, the input guard with faked
// providers, and the hover button's frames.

#include "vekpcp/hoverbutton.h"
#include "vekpcp/inputguard.h"
#include "vekpcp/pcplog.h"
#include "vekpcp/pcpmd5.h"
#include "vekpcp/vekpcp.h"
#include "vekpcp/winhttprequest.h"

#include "platform/text/codepage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

using namespace nomi::vekpcp;

namespace {

// QApplication keeps a reference to argc and uses argv for as long as it lives, so all three are
// static. The object is made on the first call, shared by every later one and never deleted.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "vekpcp_services";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// A missing file and an empty one both give an empty array, so a test that expects nothing passes
// in either case.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Expected log text goes through the platform's own conversion, so it is compared as bytes in that
// code page and not as the UTF-8 of this source.
QByteArray gbk(const char16_t* text)
{
    return nomi::platform::toAnsi(QString::fromUtf16(text));
}

// ---- log ----

class PcpLogTest : public ::testing::Test {
protected:
    // The clock handed to the log reads `now` at each call, so a test moves time simply by
    // assigning to `now`. The folder is given with its trailing slash.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        log.SetFolder(dir.path() + QLatin1Char('/'));
        log.SetClock([this] { return now; });
    }
    QString file(const char* name) const { return dir.path() + QLatin1Char('/') + QLatin1String(name); }

    // Declared before `log` and therefore destroyed after it: the log is gone before its directory
    // is removed.
    QTemporaryDir dir;
    CPcpLog log;
    QDateTime now{QDate(2026, 12, 14), QTime(23, 59, 59)};
};

TEST_F(PcpLogTest, LinesOnEitherSideOfMidnightGoToTheFilesOfTheirDates)
{
    log.WriteLine(0, "before");
    // Two seconds later the date has changed, so the same log object has to switch files between
    // two lines.
    now = QDateTime(QDate(2026, 12, 15), QTime(0, 0, 1));
    log.WriteLine(2, "after");
    // Closed before it is read back, so the check does not depend on when the lines reach the
    // disk.
    log.CloseFile();
    // The hour is written without a leading zero, minutes and seconds with one: 0:00:01 in the
    // second file.
    EXPECT_EQ(readFile(file("20261214.log")), gbk(u"提示! [ 2026-12-14 23:59:59  ]: before\r\n"));
    EXPECT_EQ(readFile(file("20261215.log")), gbk(u"错误! [ 2026-12-15 0:00:01  ]: after\r\n"));
    // The files are the user's alone.
    EXPECT_EQ(QFileInfo(file("20261214.log")).permissions() & 0x0077, QFileDevice::Permissions());
}

TEST_F(PcpLogTest, NothingForAnUnknownLevelAnEmptyMessageOrWithoutFolder)
{
    // Each of these calls must return without writing. The fixture's clock stands at 14 December,
    // so a line let through would show up in 20261214.log.
    log.WriteLine(4, "level four");
    log.WriteLine(-1, "minus one");
    log.WriteLine(0, "");
    CPcpLog noFolder;
    noFolder.WriteLine(0, "lost");
    log.CloseFile();
    EXPECT_TRUE(readFile(file("20261214.log")).isEmpty());
}

TEST_F(PcpLogTest, SignedValuesAreMaskedTheRestStays)
{
    // Covers a masked value in the middle of the query, which ends at the next &, and one at the
    // end of the line. TermId stands between two masked names and has to survive unchanged.
    log.WriteLine(0, "url=http://c:8080/p.jsp?check=abc123&TermId=A-01&LTCode=99&hash=deadbeef");
    log.CloseFile();
    const QByteArray text = readFile(file("20261214.log"));
    EXPECT_TRUE(text.contains("?check=***&TermId=A-01&LTCode=***&hash=***\r\n")) << text.constData();
    EXPECT_FALSE(text.contains("abc123"));
    EXPECT_FALSE(text.contains("deadbeef"));
}

TEST(PcpLogGlobal, FormattedOnceAPerCentSignInAnArgumentStays)
{
    QTemporaryDir dir;
    // The log is one object for the whole process, so its folder is remembered here and put back
    // at the end, and the clock is set to the real time again.
    CPcpLog& log = CPcpLog::GetInstance();
    const QString before = log.GetFolder();
    log.SetFolder(dir.path() + QLatin1Char('/'));
    log.SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)); });
    // The argument itself holds %d. A second formatting pass would take it for a conversion and
    // read an argument that was never passed.
    PcpLog("%s", "rate 50%d off");
    // "7-" takes 2 of the 1023 bytes kept, which leaves room for 1021 of the 2000 x's.
    PcpLog("%d-%s", 7, std::string(2000, 'x').c_str());
    log.CloseFile();
    // Splitting at \n leaves the \r at the end of each line, hence the \r in the expected endings.
    const QList<QByteArray> lines = readFile(dir.path() + QStringLiteral("/20260102.log")).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("]: rate 50%d off\r"));
    // Cut to 1023 bytes of message.
    EXPECT_TRUE(lines[1].endsWith("]: 7-" + QByteArray(1021, 'x') + "\r"));
    log.SetClock([] { return QDateTime::currentDateTime(); });
    log.SetFolder(before);
}

// Reads the folder of the shared log, so it holds only while the tests that redirect that log put
// the old folder back.
TEST(PcpLogGlobal, TheLibraryMakesAPrivateCardLogFolderBesideItself)
{
    const QFileInfo folder(QStringLiteral(NOMI_TEST_BINARY_DIR "/CardLog"));
    ASSERT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(CPcpLog::GetInstance().GetFolder(), folder.absoluteFilePath() + QLatin1Char('/'));
}

// ---- MD5 ----

QByteArray opensslMd5(const QByteArray& bytes)
{
    // The buffer fits the longest digest OpenSSL has. For MD5 `n` comes back as 16, which toHex
    // turns into 32 lower-case digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &n, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(n)).toHex();
}

// The bytes differ from run to run, so the digests are compared with OpenSSL's at run time and not
// with stored values.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

TEST(PcpMd5, DigestsAgreeWithOpenSsl)
{
    EXPECT_EQ(GetMD5Hex("", 0), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    QTemporaryDir dir;
    // The sizes sit around the edges of the work: 55 bytes is the longest message whose padding
    // still fits one 64-byte block (55 + 1 + 8), 64 fills a block and pushes the padding into
    // another, and 65535 to 65537 straddle 64 KiB.
    for (const int size : {0, 1, 55, 64, 65535, 65536, 65537, 200000}) {
        const QByteArray bytes = randomBytes(size);
        const QString path = dir.path() + QStringLiteral("/f%1").arg(size);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed first, so that everything written is in the file when GetFileMD5Hex opens it by
        // path.
        f.close();
        EXPECT_EQ(GetMD5Hex(bytes.constData(), size_t(bytes.size())), opensslMd5(bytes)) << size;
        EXPECT_EQ(GetFileMD5Hex(path), opensslMd5(bytes)) << size;
    }
    // A file that cannot be read gives no digest at all, which keeps it apart from an existing
    // file of length 0, the first size above.
    EXPECT_TRUE(GetFileMD5Hex(dir.path() + QStringLiteral("/missing")).isEmpty());
}

TEST(PcpMd5, ExportsFillTheBufferUpToItsCapacity)
{
    const QByteArray digest = opensslMd5("abc");
    struct Case {
        int size;
        QByteArray expected; // the text written; null: nothing written
    };
    // A digest is 32 digits plus a terminator, so 33 is the smallest capacity that holds all of
    // it. At 32 one digit is lost, at 8 seven remain, at 1 only the terminator fits, and at 0 or
    // below the buffer must not be touched.
    const Case cases[] = {
        {100, digest}, {33, digest}, {32, digest.left(31)}, {8, digest.left(7)}, {1, ""}, {0, {}}, {-5, {}},
    };
    for (const Case& c : cases) {
        char buffer[128];
        // '#' is not a hex digit, so a byte the call left alone can be told from one it wrote.
        std::memset(buffer, '#', sizeof buffer);
        VekMD5String("abc", buffer, c.size);
        // Tests for null and not for empty: a capacity of 1 also expects no digits, but there the
        // terminator must have been written.
        if (c.expected.isNull()) {
            EXPECT_EQ(buffer[0], '#') << c.size;
            continue;
        }
        EXPECT_EQ(QByteArray(buffer), c.expected) << c.size;
        // Nothing beyond the terminator, nothing beyond the capacity.
        EXPECT_EQ(buffer[c.expected.size() + 1], '#') << c.size;
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/data");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("abc");
    f.close();
    char out[40];
    VekMD5File(QFile::encodeName(path).constData(), out, sizeof out);
    EXPECT_EQ(QByteArray(out), digest);
    // Refilled so that the '\0' checked below can only come from the failing call, which leaves an
    // empty string and not the old contents.
    std::memset(out, '#', sizeof out);
    VekMD5File(QFile::encodeName(path + QStringLiteral("x")).constData(), out, sizeof out);
    EXPECT_EQ(out[0], '\0');
}

TEST(PcpExports, TimeIsTheSystemClock)
{
    // Bracketed by two readings, so the test still holds when the second changes between the
    // calls.
    const int before = int(::time(nullptr));
    const int t = VekGetTime();
    EXPECT_GE(t, before);
    EXPECT_LE(t, int(::time(nullptr)));
}

// ---- center probe ----

// Answers /redirect with a 302 and anything else with 200.
class ProbeServer {
public:
    // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
    // getsockname then reads back. The socket listens before the thread starts, so a client may
    // connect as soon as the constructor returns.
    ProbeServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] { serve(); });
    }
    ~ProbeServer()
    {
        // The order matters: the flag stops a loop that is busy with a client, and the shutdown
        // wakes one blocked in accept, which then returns an error. Only after that can join
        // return, and a std::thread destroyed without a join would end the program.
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port = 0;

private:
    // Serves one client at a time on the server's own thread and closes the connection after each
    // answer, as the header announces.
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            QByteArray request;
            char buffer[1024];
            // TCP may deliver the request in pieces, so it is collected up to the blank line that
            // ends the header. A client that hangs up early ends the loop too.
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, int(n));
            }
            // The space after the path makes the match exact: /redirected would get the 200.
            // MSG_NOSIGNAL below keeps a client that has already gone from raising SIGPIPE in the
            // test process.
            const QByteArray answer = request.startsWith("GET /redirect ")
                ? QByteArray("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/backup.jsp\r\n"
                             "Content-Length: 0\r\nConnection: close\r\n\r\n")
                : QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\nok");
            ::send(client, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    int m_fd = -1;
    // Atomic because the destructor sets it on the test's thread while serve() reads it on the
    // server's.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Takes a free port from the kernel and gives it up again without ever listening on it, so a
// connection to it is refused.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(WinHttpRequest, ProbeSeesRedirectsOkAndRefusals)
{
    ProbeServer server;
    struct Case {
        QString url;
        int state;
        int status;
        QString location;
    };
    // The 302 row must report the redirect itself. Had it been followed, the request would have
    // gone on to port 1 and the 302 would not be seen.
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/redirect").arg(server.port), 4, 302,
         QStringLiteral("http://127.0.0.1:1/backup.jsp")},
        {QStringLiteral("http://127.0.0.1:%1/netbar/common/pointcard.jsp").arg(server.port), 4, 200, QString()},
        {QStringLiteral("http://127.0.0.1:%1/refused").arg(closedPort()), 1, 0, QString()},
    };
    for (const Case& c : cases) {
        CWinHttpRequest request;
        // The state is 4 both before Create and after a finished request, so 4 alone does not
        // prove an answer; the status does, being 0 without one.
        EXPECT_EQ(request.GetState(), 4);
        ASSERT_TRUE(request.Create());
        EXPECT_EQ(request.GetState(), 1);
        EXPECT_TRUE(request.SetOption(CWinHttpRequest::kOptionEnableRedirects, 0));
        EXPECT_TRUE(request.SetOption(CWinHttpRequest::kOptionUrlCodePage, 936));
        request.SetTimeouts(2000, 2000, 2000, 2000);
        ASSERT_TRUE(request.Open(QStringLiteral("GET"), c.url));
        request.Send();
        // Checked straight after Send, so Send has to wait for the outcome. A refused connection
        // leaves the state at 1, where Create had put it.
        EXPECT_EQ(request.GetState(), c.state) << c.url.toStdString();
        EXPECT_EQ(request.Status(), c.status) << c.url.toStdString();
        // Asked for in lower case while the server sends "Location": the lookup must ignore case.
        EXPECT_EQ(request.GetResponseHeader(QStringLiteral("location")), c.location) << c.url.toStdString();
    }
}

TEST(WinHttpRequest, WithoutTheObjectEveryCallFails)
{
    CWinHttpRequest request;
    EXPECT_FALSE(request.Open(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:1/")));
    EXPECT_FALSE(request.SetOption(6, 0));
    request.Send();
    EXPECT_EQ(request.GetState(), 4);
    EXPECT_EQ(request.Status(), 0);
    // From here on the object exists, so the two refusals that follow come from the arguments and
    // not from a missing Create.
    ASSERT_TRUE(request.Create());
    EXPECT_FALSE(request.SetOption(6, 1)); // this request never follows redirects
    EXPECT_FALSE(request.Open(QStringLiteral("POST"), QStringLiteral("http://127.0.0.1:1/")));
}

// ---- input guard ----

struct FakeSession : IRemoteSessionProbe {
    bool remote = false;
    bool IsRemoteSession() override { return remote; }
};
// Every answer is a plain field the test can change while the guard holds the probe. Listen()
// counts the attempts and succeeds only when `listensAtRetry` is set or the probe was listening
// already.
struct FakeInjected : IInjectedInputProbe {
    bool injected = false;
    bool listening = true;
    bool listensAtRetry = false;
    int retries = 0;
    bool IsInjected(const QInputEvent&) override { return injected; }
    bool IsListening() const override { return listening; }
    QString WhyNotListening() const override { return listening ? QString() : QStringLiteral("no X server"); }
    bool Listen() override
    {
        ++retries;
        listening = listening || listensAtRetry;
        return listening;
    }
};

// The handlers do not call the base class, which would ignore the event and let it travel on to
// the parent. Each event is thus counted only on the widget it was sent to.
class CountingWidget : public QWidget {
public:
    int keys = 0, clicks = 0, moves = 0;
    QString committed;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void inputMethodEvent(QInputMethodEvent* event) override { committed += event->commitString(); }
};

// sendEvent runs the event filters and the handler before it returns, so counters can be read
// right after the call.
void sendKey(QWidget* to)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(to, &key);
}

void sendClick(QWidget* to)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(to, &press);
}

void sendCommit(QWidget* to, const QString& text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(to, &commit);
}

// Keys, clicks and text an input method commits: typed input passes; remote
// or injected input, or any while the probe cannot listen, is refused in the
// platform's windows only. A commit follows the fate of the key press before
// it: one with no key taken before it is refused.
TEST(InputGuard, SwallowsRemoteOrInjectedInputOnThePlatformsWindowsOnly)
{
    app();
    QTemporaryDir logDir;
    CPcpLog& log = CPcpLog::GetInstance();
    const QString logBefore = log.GetFolder();
    log.SetFolder(logDir.path() + QLatin1Char('/'));
    // The test keeps its own pointers to the fakes, so it can change their answers after the guard
    // has received them.
    auto session = std::make_shared<FakeSession>();
    auto injected = std::make_shared<FakeInjected>();
    CInputGuard& guard = CInputGuard::GetInstance();
    struct Case {
        bool remote, injected, listening, remoteInput, platformWindow, installed;
        bool passes;
    };
    const Case cases[] = {
        {false, false, true, false, true, true, true},   // local, typed
        {false, true, true, false, true, true, false},   // injected
        {true, false, true, false, true, true, false},   // remote session
        {false, false, false, false, true, true, false}, // the probe cannot listen
        {true, true, false, true, true, true, true},     // the page allowed remote input
        {true, true, false, false, false, true, true},   // another window of the program
        {true, true, false, false, true, false, true},   // the platform does not run
    };
    for (const Case& c : cases) {
        // The guard is one object for the process. Reset clears what the last case left behind;
        // the final case, which never calls Install, depends on it.
        guard.Reset();
        guard.SetProbes(session, injected);
        session->remote = c.remote;
        injected->injected = c.injected;
        // Set before Install, because the guard logs a probe that cannot listen when it starts,
        // and those log lines are counted at the end.
        injected->listening = c.listening;
        if (c.installed)
            guard.Install();
        guard.EnableRemoteInput(c.remoteInput);
        EXPECT_EQ(guard.IsRemoteSession(), false); // not read before the first refresh
        EXPECT_EQ(guard.RefreshRemoteSession(), c.remote);
        CountingWidget top;
        // Only the top window is handed to Watch while the events go to its child, so the guard
        // must cover the widgets inside a watched window as well.
        auto* child = new CountingWidget;
        child->setParent(&top);
        if (c.platformWindow)
            CInputGuard::Watch(&top);
        // Text committed before any key: no key was taken for it.
        sendCommit(child, QStringLiteral("中"));
        // Not the same as `passes`: in the first case typed input passes, yet this commit is
        // refused because no key came before it.
        const bool guarded = c.platformWindow && c.installed && !c.remoteInput;
        EXPECT_EQ(child->committed, guarded ? QString() : QStringLiteral("中"));
        sendKey(child);
        sendClick(child);
        sendCommit(child, QStringLiteral("文"));
        const int expected = c.passes ? 1 : 0;
        const auto label = ::testing::Message() << c.remote << c.injected << c.listening << c.remoteInput
                                                << c.platformWindow << c.installed;
        EXPECT_EQ(child->keys, expected) << label;
        EXPECT_EQ(child->clicks, expected) << label;
        // Where the guard does not step in, the first commit arrived too and the text is "中文", so
        // only its end is compared.
        EXPECT_EQ(child->committed.endsWith(QStringLiteral("文")), c.passes) << label;
    }

    // A probe that cannot listen is logged once, tries again at a press
    // (not at a motion) and, once it listens, lets typed input through.
    guard.Reset();
    *injected = FakeInjected();
    // The shared fake was overwritten in place just above, so `retries` counts from 0 again and a
    // retry fails until the test allows it.
    injected->listening = false;
    guard.SetProbes(session, injected);
    session->remote = false;
    guard.Install();
    EXPECT_FALSE(guard.IsListening());
    CountingWidget top;
    CInputGuard::Watch(&top);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The motion is swallowed like other input but must not make the probe try again.
    QApplication::sendEvent(&top, &move);
    EXPECT_EQ(top.moves, 0);
    EXPECT_EQ(injected->retries, 0);
    // This press triggers a retry that fails, so the click is lost as well.
    sendClick(&top);
    EXPECT_EQ(top.clicks, 0);
    EXPECT_EQ(injected->retries, 1);
    injected->listensAtRetry = true;
    // The retry comes before the verdict: the very key that makes the probe listen again is
    // already let through, hence one key and not none.
    sendKey(&top);
    sendClick(&top);
    sendCommit(&top, QStringLiteral("好"));
    EXPECT_EQ(top.keys, 1);
    EXPECT_EQ(top.clicks, 1);
    EXPECT_EQ(top.committed, QStringLiteral("好"));
    EXPECT_TRUE(guard.IsListening());
    guard.Reset();
    log.CloseFile();
    QByteArray text;
    // Here the log runs on the real clock, so the file name depends on the day and all logs in the
    // folder are read.
    for (const QString& name : QDir(logDir.path()).entryList({QStringLiteral("*.log")}))
        text += readFile(logDir.filePath(name));
    // At each start of the guard with a probe that could not listen (three
    // cases and the last start); it listened again once.
    EXPECT_EQ(text.count("cannot tell injected input (no X server); the pay-card windows take no input"), 4);
    EXPECT_EQ(text.count("reads the X server's input again"), 1);
    log.SetFolder(logBefore);
}

// A stream of the X server's raw events played to the probe: what the test
// put in has arrived when the probe reads.
struct PlayedRawInput : IRawInputSource {
    // Read() hands over everything queued here, oldest first, and empties the queue.
    // SetReadyHandler drops its handler, so the probe learns of events only when it reads.
    std::deque<RawInput> arrived;
    QSet<quint16> xtest;
    bool open = false;
    bool Open(QString*) override { return open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    void SetReadyHandler(std::function<void()>) override {}
    bool Read(const std::function<void(const RawInput&)>& take, bool) override
    {
        for (; !arrived.empty(); arrived.pop_front())
            take(arrived.front());
        return true;
    }
    bool IsXTest(quint16 device) override { return xtest.contains(device); }
};

constexpr quint16 kKeyboard = 11; // a keyboard on the desk
constexpr quint16 kRobot = 5;     // the server's XTEST keyboard

// A key press or release of the keycode as Qt hands it over at `time`.
bool injectedKey(XTestInputProbe& probe, bool press, quint32 keycode, quint32 time)
{
    // The keycode travels as Qt's native scan code. The Qt key is unknown on purpose: only
    // keycode, direction and time are left to match the event with a raw one.
    QKeyEvent key(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, keycode, 0, 0);
    key.setTimestamp(time);
    return probe.IsInjected(key);
}

// The raw press and release of a typed key, `time` to `time + 60`.
void typed(PlayedRawInput& raw, quint16 device, quint32 keycode, quint32 time)
{
    raw.arrived.push_back({RawInput::Kind::KeyPress, time, device, keycode});
    raw.arrived.push_back({RawInput::Kind::KeyRelease, time + 60, device, keycode});
}

// A held key repeats without raw events of its own: the repeats of the
// desk's keyboard reach the pay-card window, those of the robot's do not.
TEST(InputGuard, TheRepeatsOfAHeldKeyAreJudgedByTheDeviceThatHoldsIt)
{
    app();
    // The probe takes ownership just below. The bare pointer is kept to feed in events and is
    // valid only as long as the probe lives.
    auto* raw = new PlayedRawInput;
    raw->xtest = {kRobot};
    auto probe = std::make_shared<XTestInputProbe>(std::unique_ptr<IRawInputSource>(raw));
    ASSERT_TRUE(probe->IsListening());
    CInputGuard& guard = CInputGuard::GetInstance();
    guard.Reset();
    guard.SetProbes(std::make_shared<FakeSession>(), probe);
    guard.Install();
    CountingWidget window;
    CInputGuard::Watch(&window);
    const auto press = [&](quint32 keycode, quint32 time, bool repeat) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, keycode, 0, 0, QStringLiteral("5"), repeat);
        key.setTimestamp(time);
        QApplication::sendEvent(&window, &key);
    };
    struct Case {
        quint16 device;
        quint32 keycode;
        quint32 pressed;
        int reached; // the press and its 17 repeats, or none
    };
    // Repeats run from 500 to 980 ms after the press in steps of 30, which makes 17, and with the
    // press itself 18. The robot's key goes through the same sequence and none of it may arrive.
    for (const Case& c : {Case{kKeyboard, 14, 1000, 18}, Case{kRobot, 15, 3000, 0}}) {
        SCOPED_TRACE(c.device);
        window.keys = 0;
        // One raw press stands for all 18 events. The repeats have no raw event to match, so the
        // verdict has to come from the device that still holds the key.
        raw->arrived.push_back({RawInput::Kind::KeyPress, c.pressed, c.device, c.keycode});
        press(c.keycode, c.pressed, false);
        // The server's repeats: a press every 30 ms after a delay of 500.
        for (quint32 at = c.pressed + 500; at < c.pressed + 1000; at += 30)
            press(c.keycode, at, true);
        raw->arrived.push_back({RawInput::Kind::KeyRelease, c.pressed + 1000, c.device, c.keycode});
        // The release is put to the probe directly, as the window counts presses only. It must be
        // judged like the press it belongs to.
        EXPECT_EQ(injectedKey(*probe, false, c.keycode, c.pressed + 1000), c.reached == 0);
        EXPECT_EQ(window.keys, c.reached);
    }
    // Takes the guard out of service again, so that later tests do not run with this probe.
    guard.Reset();
}

// The program was busy for longer than a minute while the cashier typed
// (and a robot pressed a key): the raw events of all of it have arrived
// before the first queued key is judged. Each key is judged against the
// raw events of its own time.
TEST(InputGuard, KeysQueuedWhileTheProgramWasBusyAreJudgedByTheirOwnTime)
{
    app();
    auto* raw = new PlayedRawInput;
    raw->xtest = {kRobot};
    XTestInputProbe probe{std::unique_ptr<IRawInputSource>(raw)};
    // One key is typed and judged on its own first, so the probe has already read events before
    // the long gap.
    typed(*raw, kKeyboard, 10, 100);
    EXPECT_FALSE(injectedKey(probe, true, 10, 100));
    EXPECT_FALSE(injectedKey(probe, false, 10, 160));

    struct Key {
        quint16 device;
        quint32 keycode, time;
    };
    // The times are in milliseconds and span 125 seconds. Keycode 12 comes twice, at 5000 and at
    // 130000, so a keycode alone does not name one press.
    const Key queued[] = {
        {kKeyboard, 12, 5000}, {kKeyboard, 19, 5200}, {kRobot, 13, 6000}, {kKeyboard, 36, 70000}, {kRobot, 14, 95000},
        {kKeyboard, 12, 130000},
    };
    // All twelve raw events are queued before the first verdict, and the first read hands them all
    // over. The probe has to keep the late ones without losing the early ones.
    for (const Key& k : queued)
        typed(*raw, k.device, k.keycode, k.time);
    for (const Key& k : queued) {
        SCOPED_TRACE(k.time);
        EXPECT_EQ(injectedKey(probe, true, k.keycode, k.time), k.device == kRobot);
        EXPECT_EQ(injectedKey(probe, false, k.keycode, k.time + 60), k.device == kRobot);
    }
}

// ---- hover button ----

const QRgb kFrameColours[3] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

// Three frames of 15 by 15 side by side: red from x = 0, green from 15, blue from 30. The colour
// painted therefore tells which frame was used.
QPixmap strip45x15()
{
    QPixmap strip(45, 15);
    QPainter painter(&strip);
    for (int i = 0; i < 3; ++i)
        painter.fillRect(i * 15, 0, 15, 15, QColor(kFrameColours[i]));
    return strip;
}

TEST(HoverButton, PaintsTheFrameOfItsState)
{
    app();
    struct Case {
        int count;
        QSize size;
        int normal, hover, pressed;
    };
    // The width is divided by the count: 45 / 2 gives 22, and the second frame's pixel (1, 1) is
    // then x = 23 of the strip, still green. A count of 7 is treated like 3, as 45 / 7 would give
    // 6 and not 15.
    const Case cases[] = {
        {3, QSize(15, 15), 0, 2, 1},
        {2, QSize(22, 15), 0, 1, 1},
        {1, QSize(45, 15), 0, 0, 0},
        {7, QSize(15, 15), 0, 2, 1},
    };
    for (const Case& c : cases) {
        CHoverButton button;
        // Given a text first, so the check below shows that setting the bitmap removes it.
        button.setText(QStringLiteral("x"));
        ASSERT_EQ(button.SetStateBitmap(strip45x15(), c.count), 1);
        EXPECT_EQ(button.size(), c.size) << c.count;
        EXPECT_TRUE(button.text().isEmpty());
        // grab() renders the button without showing it, and (1, 1) lies inside the frame for every
        // size in the table.
        auto paintedColour = [&] { return button.grab().toImage().pixel(1, 1); };
        EXPECT_EQ(paintedColour(), kFrameColours[c.normal]) << c.count;
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&button, &enter);
        EXPECT_EQ(button.CurrentFrame(), c.hover);
        EXPECT_EQ(paintedColour(), kFrameColours[c.hover]) << c.count;
        // The pointer is still over the button, so pressed has to win over hover: with three
        // frames green is painted and not blue.
        button.setDown(true);
        EXPECT_EQ(paintedColour(), kFrameColours[c.pressed]) << c.count;
        button.setDown(false);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        EXPECT_EQ(button.CurrentFrame(), 0);
    }
    // An id with no bitmap reports 0; one that loads reports 1 and sizes the button to a single
    // frame, as SetStateBitmap does.
    CHoverButton missing;
    EXPECT_EQ(missing.LoadStateBitmap(99999, 3), 0);
    CHoverButton own;
    EXPECT_EQ(own.LoadStateBitmap(14003, 3), 1);
    EXPECT_EQ(own.size(), QSize(15, 15));
}

} // namespace
