// Window messages between two real processes: this test and the peer program.

#include "platform/winmsg/messagecore.h"
#include "platform/winmsg/messagewire.h"
#include "platform/winmsg/winmsg.h"
#include "platform/sysobj/objectname.h"
#include "tests/platform_winmsg/peerprocess.h"
#include "tests/platform_winmsg/runtimefolder.h"
#include "tests/platform_winmsg/testhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nomi::platform;
using namespace nomi::platform::winmsg_detail;

namespace {

// Exercises window messages between two live processes, and the byte frames that carry them. A
// typical fixture test starts a peer, waits in readyHandle for the handle it prints, and then
// calls the message functions on that handle. The peer's later output lines and its exit code show
// what happened on the far side. The runtime folder has to be set before a peer starts, because
// the child inherits the environment and both sides must meet in the same socket folder. The
// WinMsgWire tests need no peer: they encode and decode frames in memory.
QString uniqueClass(const char* stem)
{
    // The stem keeps the tests of one run apart, and the process id keeps runs apart. With process
    // id 4711, "basic" becomes "NomiTest_basic_4711".
    return QStringLiteral("NomiTest_%1_%2").arg(QLatin1String(stem)).arg(::getpid());
}

// Blocks until the peer has printed its first line, so a non-zero result also means that its
// window is set up and tests may look for it.
HWND readyHandle(PeerProcess& peer)
{
    const std::string line = peer.readLine();
    // rfind with position 0 is a prefix test. Another line, or the empty string that readLine
    // gives after a timeout, becomes 0, which the callers' ASSERT_NE turns into a failed test.
    if (line.rfind("ready ", 0) != 0)
        return 0;
    // "ready " has six characters, so the number starts at index 6. std::stoul throws when no
    // digits follow.
    return HWND(std::stoul(line.substr(6)));
}

class WinMsgCrossProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This comes first so that XDG_RUNTIME_DIR already names the temporary folder when
        // testApp() runs and when a test body starts a peer. Later calls in the same process keep
        // the same folder.
        testRuntimeBase();
        testApp();
    }
};

} // namespace

TEST_F(WinMsgCrossProcess, FindSendPostAndGoneAfterExit)
{
    const QString cls = uniqueClass("basic");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);

    // The peer was given the mixed-case name, so a match in upper case shows that class lookup
    // ignores case across processes too.
    EXPECT_EQ(FindWindow(cls.toUpper()), hwnd);
    EXPECT_EQ(FindWindow(cls + QStringLiteral("_other")), 0u);
    EXPECT_TRUE(IsWindow(hwnd));
    // The answers expected from WM_APP + 1 in these tests all fit twice wParam plus lParam: 20 * 2
    // + 2 = 42 here, and 5 * 2 - 20 = -10 on the next line, which also shows that a negative
    // lParam and a negative result survive the trip.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 20, 2), 42);
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 5, -20), -10);
    LRESULT r = 0;
    // The return value says whether the message was answered and r holds the answer, so a
    // handler's own -1 is not mistaken for a failure.
    EXPECT_TRUE(SendMessageTimeout(hwnd, WM_APP + 7, 0, 0, 5000, &r));
    EXPECT_EQ(r, -1);
    // A handle of a window the peer does not have.
    EXPECT_FALSE(IsWindow(hwnd + 1));
    // SendMessage has no separate failure report: a missing window gives 0, the same as a handler
    // that answers 0. SendMessageTimeout is the call that tells the two apart.
    EXPECT_EQ(SendMessage(hwnd + 1, WM_APP + 1, 1, 1), 0);

    SetForegroundWindow(hwnd);
    EXPECT_EQ(peer.readLine(), "activated");

    EXPECT_TRUE(PostMessage(hwnd, WM_APP + 9, 0, 0));
    // A post does not wait for its handler, so the test has to wait for the exit before it may
    // expect the handle and the class to be gone.
    EXPECT_EQ(peer.waitForExit(), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindow(cls), 0u);
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 1, 1), 0);
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_APP + 1, 1, 1, 100));
    EXPECT_FALSE(PostMessage(hwnd, WM_APP + 1, 0, 0));
}

TEST_F(WinMsgCrossProcess, CopyDataBlockArrivesWhole)
{
    const QString cls = uniqueClass("copy");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);

    // The length is passed explicitly because the block starts with a zero byte, where a plain C
    // string would already end. It counts six leading bytes, the four of " end" and a closing zero
    // byte, 11 in all, which is also the answer expected from the peer.
    const QByteArray block("\x00\x01\xB3\xE4\xD6\xB5 end\x00", 11);
    COPYDATASTRUCT cds;
    cds.dwData = 7;
    cds.cbData = quint32(block.size());
    cds.lpData = block.constData();
    EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 11);
    EXPECT_EQ(peer.readLine(), "copy 7 " + block.toHex().toStdString());

    // An empty block still arrives.
    COPYDATASTRUCT empty;
    empty.dwData = 3;
    EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 0);
    EXPECT_EQ(peer.readLine(), "copy 3");  // lines are trimmed
    // A post returns while the message is still queued, when the sender may already have released
    // the block that lpData points to. It is therefore refused even though the same block could be
    // sent above.
    EXPECT_FALSE(PostMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
}

TEST_F(WinMsgCrossProcess, HandlerOfThePeerMaySendBackWhileWeWait)
{
    // This thread is blocked in SendMessage when the peer sends to myWnd, and the handler of myWnd
    // belongs to this thread. The send can only finish if waiting for an answer also serves
    // incoming messages; otherwise both processes would wait for each other.
    QObject mine;
    const HWND myWnd = RegisterWindow(&mine, [](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        return msg == WM_APP + 3 ? LRESULT(w) * 10 : 0;
    });
    // No class: the peer reaches this window by its handle alone.
    ASSERT_NE(myWnd, 0u);

    const QString cls = uniqueClass("nested");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    // The peer gets myWnd in wParam and 5 in lParam. The handler here makes 5 * 10 = 50 of a
    // WM_APP + 3 message, and the expected 51 is one more than that, so the value must have passed
    // through both processes.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 2, myWnd, 5), 51);
}

// The listening thread is stopped and joined (the exit does this): the
// sockets go, and listening starts again with the next use.
TEST_F(WinMsgCrossProcess, EndpointStopsJoinsAndStartsAgain)
{
    QObject mine;
    const HWND myWnd = RegisterWindow(&mine, [](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        return msg == WM_APP + 3 ? LRESULT(w) * 10 : 0;
    });
    ASSERT_NE(myWnd, 0u);
    const QString myClass = uniqueClass("restart");
    ASSERT_TRUE(RegisterWindowClass(myWnd, myClass));
    const std::string folder = userRuntimeFolder();
    const std::string processSocket = folder + "/p-" + std::to_string(::getpid()) + ".sock";
    // Class names are folded before the key is made, so every spelling of a class leads to the
    // same socket file. The titles further down are used as they are, because their case counts.
    const std::string classSocket = folder + "/c-" + safeFileKey(myClass.toCaseFolded(), 60) + ".sock";
    EXPECT_EQ(modeOf(processSocket), mode_t(0600));
    EXPECT_EQ(modeOf(classSocket), mode_t(0600));

    stopEndpoint();
    // mode_t(-1) is what modeOf is expected to give for a path that does not exist, so both socket
    // files must be gone as soon as stopEndpoint returns.
    EXPECT_EQ(modeOf(processSocket), mode_t(-1));
    EXPECT_EQ(modeOf(classSocket), mode_t(-1));
    stopEndpoint(); // twice is harmless

    startEndpoint();
    EXPECT_EQ(modeOf(processSocket), mode_t(0600));
    // A peer reaches this window by its handle again.
    const QString cls = uniqueClass("restartpeer");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    // The same round trip as in the nested test, 5 to 50 to 51. It proves that the restarted
    // endpoint really accepts messages, which the mere presence of the socket file would not.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 2, myWnd, 5), 51);
}

TEST_F(WinMsgCrossProcess, TimeoutGivesUpOnABusyPeer)
{
    const QString cls = uniqueClass("busy");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_APP + 4, 3000, 0, 50));
    // The limit lies well above the 50 ms timeout, to allow for a slow machine, but below the 3000
    // handed to the peer, so a call that sat out the whole handler would fail. The peer may still
    // be busy at the end of the test; the PeerProcess destructor then kills it.
    EXPECT_LT(timer.elapsed(), 2500);
}

TEST_F(WinMsgCrossProcess, ClassStaysWithLiveOwnerAndStaleSocketIsReplaced)
{
    const QString cls = uniqueClass("stale");
    PeerProcess first({QStringLiteral("window"), cls});
    const HWND firstWnd = readyHandle(first);
    ASSERT_NE(firstWnd, 0u);

    // The first peer is alive and holds the class, so the rival must neither take the name over
    // nor disturb it: it reports the clash, exits with 2, and the lookup still leads to the first
    // window.
    PeerProcess rival({QStringLiteral("window"), cls});
    EXPECT_EQ(rival.readLine(), "class-taken");
    EXPECT_EQ(rival.waitForExit(), 2);
    EXPECT_EQ(FindWindow(cls), firstWnd);

    // Killed: its socket files stay behind but nobody answers there.
    first.killHard();
    EXPECT_EQ(FindWindow(cls), 0u);
    EXPECT_FALSE(IsWindow(firstWnd));

    // The class name is unchanged, so this peer meets the socket file left by the killed one. It
    // must replace that file to become ready, unlike the rival, which met a live owner.
    PeerProcess next({QStringLiteral("window"), cls});
    const HWND nextWnd = readyHandle(next);
    ASSERT_NE(nextWnd, 0u);
    EXPECT_EQ(FindWindow(cls), nextWnd);
    EXPECT_EQ(SendMessage(nextWnd, WM_APP + 1, 1, 1), 3);
}

TEST_F(WinMsgCrossProcess, SocketsAndFolderArePrivate)
{
    const QString cls = uniqueClass("perm");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    const std::string folder = userRuntimeFolder();
    ASSERT_FALSE(folder.empty());
    // The runtime folder is a subfolder of the temporary base. This also confirms that the tests
    // really work inside the base and not in the user's own runtime folder.
    EXPECT_EQ(folder, testRuntimeBase().path().toStdString() + "/nomi");
    // Mode 0700 lets only the owner enter the folder, and 0600 below lets only the owner connect
    // to a socket. Both are checked, so neither may rely on the other.
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(folder + "/p-" + std::to_string(processOf(hwnd)) + ".sock"), mode_t(0600));
    EXPECT_EQ(modeOf(folder + "/c-" + safeFileKey(cls.toCaseFolded(), 60) + ".sock"), mode_t(0600));
}

TEST_F(WinMsgCrossProcess, MalformedRequestsAreRefusedAndThePeerKeepsServing)
{
    const QString cls = uniqueClass("garbage");
    PeerProcess peer({QStringLiteral("window"), cls});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    // processOf gives the process id for a handle, which is enough to name the peer's socket. The
    // test can then write raw bytes to it without going through SendMessage, which would not
    // produce such frames.
    const std::string path = userRuntimeFolder() + "/p-" + std::to_string(processOf(hwnd)) + ".sock";

    WireRequest tooLong;
    tooLong.kind = WireKind::Find;
    // One byte over the limit, so the frame is well formed apart from its length. The title
    // request below is a copy of this one with another kind, which checks that title lookups are
    // limited as well.
    tooLong.payload = QByteArray(int(kMaxClassNameBytes) + 1, 'x');
    WireRequest titleTooLong = tooLong;
    titleTooLong.kind = WireKind::FindTitle;
    WireRequest copyOnPost;
    copyOnPost.kind = WireKind::Post;
    copyOnPost.msg = WM_COPYDATA;
    copyOnPost.hasCopy = true;
    const QByteArray frames[] = {
        QByteArray("GET / HTTP/1.0\r\n\r\n"),
        encodeRequest(tooLong),
        encodeRequest(titleTooLong),
        encodeRequest(copyOnPost),
        encodeRequest(WireRequest{}) + "trailing",
    };
    // Each frame gets a connection of its own, so the answer to one cannot be confused with the
    // answer to another.
    for (const QByteArray& frame : frames) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The structure was zeroed and at most its size less one is copied, so the path always
        // ends with a zero byte.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // MSG_NOSIGNAL turns a connection closed by the peer into an error result. Without it the
        // write would raise SIGPIPE and end the whole test program.
        ASSERT_EQ(::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), frame.size());
        char buffer[64];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ::close(fd);
        WireReply reply;
        // A failed or closed read is passed on as an empty array. A negative length must not reach
        // QByteArray, which would then search the buffer for a terminating zero.
        ASSERT_EQ(decodeReply(QByteArray(buffer, n > 0 ? n : 0), reply), WireDecode::Ok);
        EXPECT_EQ(reply.status, WireStatus::BadRequest);
    }
    // After all the refused frames an ordinary message still gets its answer, 3 * 2 + 0 = 6.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 3, 0), 6);
}

namespace {

// The window another process finds for the title (the peer's "find-title").
HWND foundByPeer(const QString& title)
{
    // While this thread waits for the finder's line it runs no event loop. A lookup that leads
    // back to a window of this process must therefore be answered without the help of the thread
    // that owns the window.
    PeerProcess finder({QStringLiteral("find-title"), title});
    const std::string line = finder.readLine();
    finder.waitForExit();
    // 0 is the finder's own answer for "no such window". HWND(-1) marks missing or unexpected
    // output, so a broken finder cannot pass a check that expects 0.
    return line.rfind("found ", 0) == 0 ? HWND(std::stoul(line.substr(6))) : HWND(-1);
}

} // namespace

// Titles are exact text, kept apart from classes; the oldest window of a
// title is found, here at once and from another process.
TEST_F(WinMsgCrossProcess, TitlesAreExactOldestFirstAndApartFromClasses)
{
    QObject first;
    const HWND a = RegisterWindow(&first, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Held by a pointer so that the test can destroy this window midway and watch its title
    // disappear, while the first window lives on.
    auto secondOwner = std::make_unique<QObject>();
    const HWND b = RegisterWindow(secondOwner.get(), [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const QString title = QStringLiteral("Operations Desk");

    EXPECT_TRUE(SetWindowTitle(a, title));
    EXPECT_EQ(FindWindowByTitle(title), a);
    EXPECT_EQ(FindWindowByTitle(QStringLiteral("operations desk")), 0u);
    EXPECT_EQ(FindWindowByTitle(QStringLiteral("Operations Desk ")), 0u);
    EXPECT_EQ(FindWindow(title), 0u);  // not a class
    EXPECT_EQ(foundByPeer(title), a);

    // The text is now the title of a and the class of b at once. Each lookup must find its own
    // window.
    ASSERT_TRUE(RegisterWindowClass(b, title));
    EXPECT_EQ(FindWindow(title), b);
    EXPECT_EQ(FindWindowByTitle(title), a);
    EXPECT_TRUE(SetWindowTitle(b, title));
    EXPECT_EQ(FindWindowByTitle(title), a);

    // The title moves on: b is the oldest with it now.
    EXPECT_TRUE(SetWindowTitle(a, QStringLiteral("Other")));
    EXPECT_EQ(FindWindowByTitle(title), b);
    EXPECT_EQ(FindWindowByTitle(QStringLiteral("Other")), a);
    EXPECT_EQ(foundByPeer(title), b);
    EXPECT_EQ(foundByPeer(QStringLiteral("Other")), a);

    // Withdrawn by an empty title, and with the window.
    EXPECT_TRUE(SetWindowTitle(a, QString()));
    EXPECT_EQ(FindWindowByTitle(QStringLiteral("Other")), 0u);
    EXPECT_EQ(foundByPeer(QStringLiteral("Other")), 0u);
    secondOwner.reset();
    EXPECT_EQ(FindWindowByTitle(title), 0u);
    EXPECT_EQ(foundByPeer(title), 0u);

    EXPECT_FALSE(SetWindowTitle(0, title));
    EXPECT_FALSE(SetWindowTitle(b, title));  // gone
    // At this point a is alive with its title withdrawn, so an empty search text must not match a
    // window that has no title.
    EXPECT_EQ(FindWindowByTitle(QString()), 0u);

    // Too long to be asked for across processes: found here only.
    const QString huge(1025, QLatin1Char('x'));
    EXPECT_FALSE(SetWindowTitle(a, huge));
    EXPECT_EQ(FindWindowByTitle(huge), a);
}

// Any text is a title: path characters, non-ASCII and long titles each get a
// socket of their own inside the runtime folder.
TEST_F(WinMsgCrossProcess, TitlesOfAnyTextAreFoundInAnotherProcess)
{
    // The check after the loop picks the two long titles by their indexes 4 and 5, so entries must
    // not be put before them. Both start with the same 198 characters, 99 repeats of a pair, and
    // differ only after that.
    const QString titles[] = {
        QStringLiteral("a/../b"),
        QStringLiteral(".."),
        QStringLiteral("\\server\\share *?"),
        QString::fromUtf8("\xe5\x90\x8d\xe7\xa7\xb0 \xe5\xb9\xb3\xe5\x8f\xb0"),
        QString::fromUtf8("\xe5\xb9\xb3\xe5\x8f\xb0").repeated(100),
        QString::fromUtf8("\xe5\xb9\xb3\xe5\x8f\xb0").repeated(99) + QLatin1Char('x'),
    };
    const std::string folder = userRuntimeFolder();
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        PeerProcess peer({QStringLiteral("titled"), title});
        const HWND hwnd = readyHandle(peer);
        ASSERT_NE(hwnd, 0u);
        EXPECT_EQ(FindWindowByTitle(title), hwnd);
        EXPECT_EQ(FindWindow(title), 0u);
        EXPECT_EQ(SendMessage(FindWindowByTitle(title), WM_APP + 1, 4, 1), 9);
        const std::string socket = folder + "/t-" + safeFileKey(title, 60) + ".sock";
        EXPECT_EQ(modeOf(socket), mode_t(0600));

        // Only the title goes: its socket file disappears while the window stays reachable by
        // handle, and it still takes the post that ends the peer.
        EXPECT_EQ(SendMessage(hwnd, WM_APP + 5, 0, 0), 1);  // withdraws its title
        EXPECT_EQ(FindWindowByTitle(title), 0u);
        EXPECT_EQ(modeOf(socket), mode_t(-1));
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_TRUE(PostMessage(hwnd, WM_APP + 9, 0, 0));
        EXPECT_EQ(peer.waitForExit(), 0);
    }
    // The long titles share a head but not their hash.
    EXPECT_NE(safeFileKey(titles[4], 60), safeFileKey(titles[5], 60));
    // Nothing was created outside the folder.
    EXPECT_EQ(modeOf(folder + "/b"), mode_t(-1));
}

// A title published by a live process stays with it; once that process is
// gone, setting the title again publishes it here.
TEST_F(WinMsgCrossProcess, TitleStaysWithLiveOwnerUntilItDies)
{
    // A fixed text is enough here, because the runtime folder is fresh for each test process and
    // the title cannot meet that of another run.
    const QString title = QStringLiteral("Contested title");
    PeerProcess owner({QStringLiteral("titled"), title});
    const HWND ownerWnd = readyHandle(owner);
    ASSERT_NE(ownerWnd, 0u);

    PeerProcess rival({QStringLiteral("titled"), title});
    EXPECT_EQ(rival.readLine(), "title-taken");
    EXPECT_EQ(rival.waitForExit(), 2);

    QObject mine;
    const HWND myWnd = RegisterWindow(&mine, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_NE(myWnd, 0u);
    // False means that the title could not be published for other processes. The window carries it
    // all the same, so the answer to a lookup depends on who asks: this process finds myWnd,
    // others find the owner's window.
    EXPECT_FALSE(SetWindowTitle(myWnd, title));
    EXPECT_EQ(FindWindowByTitle(title), myWnd);  // this process first
    EXPECT_EQ(foundByPeer(title), ownerWnd);

    owner.killHard();
    EXPECT_EQ(foundByPeer(title), 0u);  // its socket stayed, nobody answers
    EXPECT_TRUE(SetWindowTitle(myWnd, title));
    EXPECT_EQ(foundByPeer(title), myWnd);
    EXPECT_TRUE(SetWindowTitle(myWnd, QString()));
    EXPECT_EQ(foundByPeer(title), 0u);
}

// The GLW console's window: found by class and title together, it shows
// itself maximised on request, sees who sent, and releases a sender early.
TEST_F(WinMsgCrossProcess, ClassAndTitleShowRequestSenderAndEarlyReply)
{
    const QString cls = uniqueClass("PrepareOpenUser");
    const QString title = QStringLiteral("预开户列表 %1").arg(::getpid());
    PeerProcess peer({QStringLiteral("classtitled"), cls, title});
    const HWND hwnd = readyHandle(peer);
    ASSERT_NE(hwnd, 0u);
    // Both parts must fit the same window, the class in any case and the title exactly. The next
    // two lines spoil one part at a time, and each must give 0.
    EXPECT_EQ(FindWindow(cls.toUpper(), title), hwnd);
    EXPECT_EQ(FindWindow(cls + u'x', title), 0u);
    EXPECT_EQ(FindWindow(cls, title + u'x'), 0u);

    EXPECT_EQ(SendMessage(hwnd, WM_APP + 11, 0, 0), LRESULT(::getpid()));
    ASSERT_TRUE(ShowWindow(hwnd, SW_SHOWMAXIMIZED));
    // The peer prints the show command it received; 3 is the value of SW_SHOWMAXIMIZED.
    EXPECT_EQ(peer.readLine(), "shown 3");

    // The peer's handler answers and then waits for our line: the answer is
    // here while it still runs.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 10, 5, 0), 15);
    // This line may only be written after the send has returned, and the peer's handler does not
    // end before it arrives. If the answer came only at the end of the handler, both sides would
    // be stuck.
    peer.writeLine("go");
    EXPECT_EQ(peer.readLine(), "handler-end");
    EXPECT_TRUE(PostMessage(hwnd, WM_APP + 9, 0, 0));
    EXPECT_EQ(peer.waitForExit(), 0);
}

TEST(WinMsgWire, RequestsRoundTripAndPartsAreIncomplete)
{
    WireRequest send;
    send.kind = WireKind::Send;
    send.hwnd = 0x12345678;
    send.msg = WM_COPYDATA;
    // All 64 bits set here and a negative lParam below would reveal a field that is cut to 32 bits
    // or loses its sign on the way.
    send.wParam = 0xFFFFFFFFFFFFFFFFull;
    send.lParam = -5;
    send.hasCopy = true;
    send.dwData = 99;
    send.payload = QByteArray("\x00zz", 3);
    const QByteArray frame = encodeRequest(send);
    ASSERT_EQ(frame.size(), kRequestHeaderSize + 3);
    WireRequest back;
    // Each shorter piece of the frame, from nothing up to one byte less than the whole, must count
    // as Incomplete and not as Bad, so that a reader of a stream knows to go on collecting.
    for (qsizetype cut = 0; cut < frame.size(); ++cut)
        EXPECT_EQ(decodeRequest(frame.left(cut), back), WireDecode::Incomplete) << cut;
    ASSERT_EQ(decodeRequest(frame, back), WireDecode::Ok);
    EXPECT_EQ(back.hwnd, send.hwnd);
    EXPECT_EQ(back.msg, send.msg);
    EXPECT_EQ(back.wParam, send.wParam);
    EXPECT_EQ(back.lParam, send.lParam);
    EXPECT_EQ(back.dwData, send.dwData);
    EXPECT_TRUE(back.hasCopy);
    EXPECT_EQ(back.payload, send.payload);

    WireReply reply{WireStatus::NoWindow, -77};
    WireReply replyBack;
    ASSERT_EQ(decodeReply(encodeReply(reply), replyBack), WireDecode::Ok);
    EXPECT_EQ(replyBack.status, WireStatus::NoWindow);
    EXPECT_EQ(replyBack.value, -77);
}

TEST(WinMsgWire, MalformedRequestsAreBad)
{
    WireRequest base;
    base.kind = WireKind::Send;
    base.msg = WM_APP;
    // Overwrites one byte of a freshly encoded frame, so changes do not add up between calls. The
    // encoder is bypassed because its own fields could not express values such as a wrong magic.
    auto withByte = [&](qsizetype offset, char value) {
        QByteArray f = encodeRequest(base);
        f[offset] = value;
        return f;
    };
    WireRequest payloadWithoutCopy = base;
    payloadWithoutCopy.payload = "x";
    WireRequest copyOnOtherMessage = base;
    copyOnOtherMessage.hasCopy = true;
    WireRequest copyDataWithAddress = base;  // an address of the sender's process
    copyDataWithAddress.msg = WM_COPYDATA;
    copyDataWithAddress.lParam = 0x7ffc1000;
    WireRequest postedCopyDataWithAddress = copyDataWithAddress;
    postedCopyDataWithAddress.kind = WireKind::Post;
    WireRequest hugeCopy = base;
    hugeCopy.msg = WM_COPYDATA;
    hugeCopy.hasCopy = true;
    QByteArray huge = encodeRequest(hugeCopy);
    const quint32 tooMany = kMaxCopyDataBytes + 1;
    // Only the length field in the header is raised to one above the limit; no such data follows.
    // The decoder must refuse the announced size at once, where Incomplete would make a reader
    // wait for and store that much.
    std::memcpy(huge.data() + 40, &tooMany, 4);

    const QByteArray bad[] = {
        withByte(0, 'X'),          // magic
        withByte(4, 0),            // kind
        withByte(4, 9),            // kind
        withByte(5, 2),            // unknown flag
        withByte(6, 1),            // reserved bytes
        encodeRequest(payloadWithoutCopy),
        encodeRequest(copyOnOtherMessage),
        encodeRequest(copyDataWithAddress),
        encodeRequest(postedCopyDataWithAddress),
        huge,
    };
    for (const QByteArray& frame : bad) {
        WireRequest out;
        // The frame is printed in hex on a failure, since the loop alone would not tell which
        // entry was accepted.
        EXPECT_EQ(decodeRequest(frame, out), WireDecode::Bad) << frame.toHex().toStdString();
    }
}
