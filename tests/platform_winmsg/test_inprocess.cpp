// Window messages between threads of one process.

#include "platform/winmsg/winmsg.h"
#include "tests/platform_winmsg/testhelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace nomi::platform;

namespace {

// Runs the event loop of the calling thread until `done` holds.
template <typename Pred>
bool pumpUntil(Pred done, int limitMs = 10000)
{
    // The condition is tested before any event runs, so one that already holds returns true
    // without touching the queue. Otherwise each round handles pending events for up to 5 ms and
    // tests again. The call does not sleep on an empty queue, which matters because a worker that
    // merely sets a flag sends no event to wake this thread.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class WinMsgInProcess : public ::testing::Test {
protected:
    // Queued messages and pumpUntil need an application object, so it must exist before a test
    // body registers a window.
    void SetUp() override { testApp(); }
};

} // namespace

TEST_F(WinMsgInProcess, SendOnOwningThreadCallsHandlerDirectly)
{
    // Nothing pumps events in this test. The messages can only be in seen, and in this order, if
    // SendMessage ran the handler inside the call.
    QObject owner;
    std::vector<UINT> seen;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        seen.push_back(msg);
        return LRESULT(w) + l;
    });
    ASSERT_NE(hwnd, 0u);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(WindowFromObject(&owner), hwnd);
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 5, 40, 2), 42);
    LRESULT r = 0;
    // The timed form also calls directly on the owning thread and hands the answer over through r:
    // 1 + -3 = -2.
    EXPECT_TRUE(SendMessageTimeout(hwnd, WM_APP + 6, 1, -3, 100, &r));
    EXPECT_EQ(r, -2);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_APP + 5, WM_APP + 6}));

    EXPECT_EQ(SendMessage(0, WM_APP, 0, 0), 0);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, WM_APP, 0, 0));
}

TEST_F(WinMsgInProcess, HandleIsGoneWithItsObject)
{
    HWND hwnd = 0;
    {
        QObject owner;
        // The answer 7 is deliberately not 0, so the 0 expected after the block can only come from
        // the missing window.
        hwnd = RegisterWindow(&owner, [](UINT, WPARAM, LPARAM) -> LRESULT { return 7; });
        EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 7);
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
    EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, 10));
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));

    // A second window gets a new handle, not the one just freed.
    QObject other;
    const HWND next = RegisterWindow(&other, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Code that kept the old handle must not reach an unrelated window through it, so a freed
    // value may not come back at once.
    EXPECT_NE(next, hwnd);
}

// Registers itself as a window in its constructor, when both bases are already built, and receives
// messages through the virtual windowProc. WM_TIMER returns its wParam and other messages return
// -1, so the test can tell that the message number arrived too.
struct Target : QObject, MessageTarget {
    Target() { attachWindow(this); }
    LRESULT windowProc(UINT msg, WPARAM w, LPARAM) override { return msg == WM_TIMER ? LRESULT(w) : -1; }
};

TEST_F(WinMsgInProcess, MessageTargetReceivesInVirtualAndUnregistersOnDestruction)
{
    HWND hwnd = 0;
    {
        Target target;
        hwnd = target.windowHandle();
        EXPECT_EQ(SendMessage(hwnd, WM_TIMER, 1000, 0), 1000);
        EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), -1);
    }
    // Target has no clean-up code of its own, so the handle has to be withdrawn by the destruction
    // of its bases.
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WinMsgInProcess, SendFromWorkerRunsOnOwningThreadAndReturnsResult)
{
    QObject owner;
    QThread* handlerThread = nullptr;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT, WPARAM w, LPARAM) -> LRESULT {
        handlerThread = QThread::currentThread();
        return LRESULT(w) * 2;
    });

    std::atomic<bool> done{false};
    LRESULT fromWorker = 0;
    std::thread worker([&] {
        fromWorker = SendMessage(hwnd, WM_APP + 7, 21, 0);
        // Set after the result is stored, so the pump ends only when the send has fully returned.
        done = true;
    });
    // Pumping has to come before the join. The handler runs on this thread, and a join at this
    // point would wait for a worker that is itself waiting for the handler.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(fromWorker, 42);
    EXPECT_EQ(handlerThread, QThread::currentThread());
}

TEST_F(WinMsgInProcess, SendFromWorkerWaitsForTheHandler)
{
    QObject owner;
    std::atomic<int> stage{0};
    const HWND hwnd = RegisterWindow(&owner, [&](UINT, WPARAM, LPARAM) -> LRESULT {
        stage = 1;
        return 5;
    });
    std::promise<LRESULT> result;
    auto future = result.get_future();
    std::thread worker([&] { result.set_value(SendMessage(hwnd, WM_APP, 0, 0)); });
    // Nothing pumps the owner's events yet: the worker must still be waiting.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The handler has not started either, so the worker is held up by the missing pump and not by
    // a slow handler.
    EXPECT_EQ(stage.load(), 0);
    ASSERT_TRUE(pumpUntil([&] {
        // A wait of zero only asks whether the result is there. Blocking on the future would stop
        // the pump that the worker depends on.
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(future.get(), 5);
    worker.join();
}

TEST_F(WinMsgInProcess, TimeoutGivesUpWhileOwnerWaitsForWorkerAndDropsTheMessage)
{
    QObject owner;
    std::atomic<int> calls{0};
    const HWND hwnd = RegisterWindow(&owner, [&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        return 1;
    });
    bool delivered = true;
    // The owning thread joins the worker without pumping: a plain send would
    // hang both, the timed one lets the worker end.
    std::thread worker([&] {
        LRESULT r = 0;
        // The owner sits in join for the whole 30 ms, so the message cannot start and the call
        // must return false.
        delivered = SendMessageTimeout(hwnd, WM_APP + 5, 0, 0, 30, &r);
    });
    worker.join();
    EXPECT_FALSE(delivered);
    // A message that timed out before it started never runs later.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(WinMsgInProcess, SendsBetweenTwoThreadsThatSendToEachOtherDoNotDeadlock)
{
    QObject mainOwner;
    const HWND mainWnd = RegisterWindow(&mainOwner, [](UINT, WPARAM w, LPARAM) -> LRESULT {
        return LRESULT(w) + 1;
    });

    QThread workerThread;
    auto* workerOwner = new QObject;
    // The worker's window answers by sending to the main window, which is
    // itself blocked in a send to the worker.
    const HWND workerWnd = RegisterWindow(workerOwner, [mainWnd](UINT, WPARAM w, LPARAM) -> LRESULT {
        // For 4 the main window receives 40 and answers 41, which makes 4100. For 2 it is 20, 21
        // and 2100. Each thread contributes a step, so a skipped handler would show in the number.
        return SendMessage(mainWnd, WM_APP, w * 10, 0) * 100;
    });
    // The window was registered on the main thread, but its messages must follow the object to the
    // thread it lives in now. An object can only be moved when it has no parent, which is why it
    // is created without one.
    workerOwner->moveToThread(&workerThread);
    // QThread still carries out deferred deletions after its event loop has ended, so the object
    // is destroyed on its own thread before wait() returns.
    QObject::connect(&workerThread, &QThread::finished, workerOwner, &QObject::deleteLater);
    workerThread.start();

    EXPECT_EQ(SendMessage(workerWnd, WM_APP, 4, 0), 4100);
    LRESULT r = 0;
    EXPECT_TRUE(SendMessageTimeout(workerWnd, WM_APP, 2, 0, 5000, &r));
    EXPECT_EQ(r, 2100);

    workerThread.quit();
    workerThread.wait();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WinMsgInProcess, PostQueuesInOrderAndReturnsAtOnce)
{
    QObject owner;
    std::vector<WPARAM> seen;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
        if (msg == WM_APP + 1)
            seen.push_back(w);
        return 0;
    });
    std::thread worker([&] {
        for (WPARAM i = 1; i <= 3; ++i)
            EXPECT_TRUE(PostMessage(hwnd, WM_APP + 1, i, 0));
    });
    // The worker can be joined without pumping because a post does not wait for the owner. The
    // join also settles the order: 1 to 3 are queued before the main thread adds 4.
    worker.join();
    EXPECT_TRUE(PostMessage(hwnd, WM_APP + 1, 4, 0));
    // Even the post made by the owning thread itself is only queued; no handler runs until the
    // pump below.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2, 3, 4}));

    // The data of WM_COPYDATA would not outlive a posted message.
    COPYDATASTRUCT cds;
    EXPECT_FALSE(PostMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
}

TEST_F(WinMsgInProcess, PostedMessageToDestroyedWindowIsDropped)
{
    int calls = 0;
    auto* owner = new QObject;
    const HWND hwnd = RegisterWindow(owner, [&](UINT, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        return 0;
    });
    EXPECT_TRUE(PostMessage(hwnd, WM_APP, 0, 0));
    // The message is already in the queue when its window is destroyed. The handler refers to
    // locals of this test, so a late call would be more than a wrong count.
    delete owner;
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(WinMsgInProcess, CopyDataReachesHandlerOnOwningThread)
{
    QObject owner;
    QByteArray received;
    quintptr tag = 0;
    WPARAM from = 0;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
        if (msg != WM_COPYDATA)
            return 0;
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
        tag = cds->dwData;
        from = w;
        // Copies the bytes, because the block belongs to the sender and may be gone as soon as the
        // send returns. The size must come from cbData, since the data holds a zero byte.
        received = QByteArray(static_cast<const char*>(cds->lpData), qsizetype(cds->cbData));
        return 1;
    });
    std::atomic<bool> done{false};
    LRESULT r = 0;
    std::thread worker([&] {
        const QByteArray block("\x00\x01zx\xFF", 5);
        COPYDATASTRUCT cds;
        cds.dwData = 0xABCD;
        cds.cbData = quint32(block.size());
        cds.lpData = block.constData();
        r = SendMessage(hwnd, WM_COPYDATA, 77, reinterpret_cast<LPARAM>(&cds));
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(tag, quintptr(0xABCD));
    EXPECT_EQ(from, WPARAM(77));
    EXPECT_EQ(received, QByteArray("\x00\x01zx\xFF", 5));
}

TEST_F(WinMsgInProcess, SenderIsReleasedWhenTheWindowIsDestroyedBeforeHandlingIt)
{
    auto* owner = new QObject;
    const HWND hwnd = RegisterWindow(owner, [](UINT, WPARAM, LPARAM) -> LRESULT { return 9; });
    std::promise<LRESULT> result;
    auto future = result.get_future();
    std::thread worker([&] { result.set_value(SendMessage(hwnd, WM_APP, 0, 0)); });
    // The worker is blocked in the send; then the window goes away.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The worker's message is still waiting and nobody pumps after this line, so the deletion
    // itself has to release the sender. The result 0 instead of 9 shows that the handler was never
    // run.
    delete owner;
    EXPECT_EQ(future.get(), 0);
    worker.join();
}

TEST_F(WinMsgInProcess, ClassesAreFoundWithoutRegardToCaseAndForeground)
{
    QObject owner;
    int activations = 0;
    UINT lastMessage = 0;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        lastMessage = msg;
        return 0;
    });
    // An empty class name and the handle 0 are both refused.
    EXPECT_FALSE(RegisterWindowClass(hwnd, QString()));
    EXPECT_FALSE(RegisterWindowClass(0, QStringLiteral("X")));
    EXPECT_EQ(FindWindow(QStringLiteral("NOMI_TEST_INPROC_CLASS")), 0u);
    EXPECT_TRUE(RegisterWindowClass(hwnd, QStringLiteral("Nomi_Test_InProc_Class")));
    EXPECT_EQ(FindWindow(QStringLiteral("NOMI_TEST_INPROC_CLASS")), hwnd);

    // Without an activate callback the request reaches the handler.
    EXPECT_TRUE(SetForegroundWindow(hwnd));
    ASSERT_TRUE(pumpUntil([&] { return lastMessage == WM_ACTIVATE_REQUEST; }));
    // From here on the callback takes the activation request in place of the message handler.
    SetActivateHandler(hwnd, [&] { ++activations; });
    std::thread worker([&] { EXPECT_TRUE(SetForegroundWindow(hwnd)); });
    // Joining without a pump shows that SetForegroundWindow only files the request. If it waited
    // for the owner, this would hang.
    worker.join();
    ASSERT_TRUE(pumpUntil([&] { return activations == 1; }));
}

TEST_F(WinMsgInProcess, ShortLivedSendingThreadsLeaveNothingBehind)
{
    QObject owner;
    const HWND hwnd = RegisterWindow(&owner, [](UINT, WPARAM w, LPARAM) -> LRESULT { return LRESULT(w); });
    auto openDescriptors = [] {
        // Linux lists one entry for each open descriptor of the process here. Reading the folder
        // opens a descriptor as well, but that happens in both counts and cancels out.
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    };
    auto sendFromThreads = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::atomic<bool> done{false};
            std::thread worker([&] {
                SendMessage(hwnd, WM_APP, WPARAM(i), 0);
                done = true;
            });
            ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
            worker.join();
        }
    };
    // A few sends come first, so descriptors that are opened once and kept are already part of the
    // count taken next.
    sendFromThreads(3);
    const auto before = openDescriptors();
    sendFromThreads(50);
    // A margin of 2 allows for unrelated descriptors, while a single one left by each of the 50
    // threads would exceed it by far.
    EXPECT_LE(openDescriptors(), before + 2);
}

TEST_F(WinMsgInProcess, ReplyMessageReleasesTheSenderBeforeTheHandlerEnds)
{
    QObject owner;
    std::promise<LRESULT> senderGot;
    auto got = senderGot.get_future();
    // Each flag starts with the opposite of what is expected at the end, so a handler that never
    // ran cannot pass the checks.
    bool replied = false, secondReply = true, repliedSeen = false;
    quint32 sender = 0;
    LRESULT seenByHandler = 0;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT, WPARAM w, LPARAM) -> LRESULT {
        sender = MessageSenderProcess();
        replied = ReplyMessage(LRESULT(w) + 1);
        // The sender has been answered already, so this must return false and 99 must not reach
        // it; the worker still gets 41 + 1 = 42.
        secondReply = ReplyMessage(99);
        repliedSeen = IsMessageReplied();
        // The sender has its answer while this handler still runs.
        if (got.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            seenByHandler = got.get();
        return -5; // dropped
    });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        senderGot.set_value(SendMessage(hwnd, WM_APP + 1, 41, 0));
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(replied);
    EXPECT_FALSE(secondReply);
    EXPECT_TRUE(repliedSeen);
    EXPECT_EQ(seenByHandler, 42);
    EXPECT_EQ(sender, quint32(::getpid()));
}

TEST_F(WinMsgInProcess, ReplyMessageOutsideASentMessageDoesNothing)
{
    EXPECT_FALSE(ReplyMessage(1));
    EXPECT_FALSE(IsMessageReplied());
    EXPECT_EQ(MessageSenderProcess(), 0u);
    QObject owner;
    bool direct = true, posted = true;
    quint32 postedSender = 0;
    const HWND hwnd = RegisterWindow(&owner, [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_APP + 1) {
            // On the owning thread no sender is waiting to be released, so the reply is refused
            // and the 4 returned below is the answer.
            direct = ReplyMessage(3);
            return 4;
        }
        posted = ReplyMessage(3);
        // Written after posted, so the pump that waits for this value ends with both set. A posted
        // message has nobody to answer, yet it still knows the process it came from.
        postedSender = MessageSenderProcess();
        return 0;
    });
    // Same thread: a plain call, its own result counts.
    EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 0, 0), 4);
    EXPECT_FALSE(direct);
    ASSERT_TRUE(PostMessage(hwnd, WM_APP + 2, 0, 0));
    ASSERT_TRUE(pumpUntil([&] { return postedSender != 0; }));
    EXPECT_FALSE(posted);
    EXPECT_EQ(postedSender, quint32(::getpid()));
    // The sender is known only while its message is being handled; afterwards the value is 0
    // again.
    EXPECT_EQ(MessageSenderProcess(), 0u);
}

TEST_F(WinMsgInProcess, FindByClassAndTitleAndShowRequest)
{
    QObject a, b;
    const HWND first = RegisterWindow(&a, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    int shownAs = 0;
    UINT unhandled = 0;
    const HWND second = RegisterWindow(&b, [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        unhandled = msg;
        return 0;
    });
    const QString title = QStringLiteral("预开户列表 %1").arg(::getpid());
    ASSERT_TRUE(SetWindowTitle(first, title));
    // Both windows carry the title, and the first one wins a lookup by title alone. Only the class
    // given to the second can single it out, which is what the combined search below relies on.
    ASSERT_TRUE(SetWindowTitle(second, title));
    ASSERT_TRUE(RegisterWindowClass(second, QStringLiteral("TFrmPrepareOpenUser_%1").arg(::getpid())));
    EXPECT_EQ(FindWindowByTitle(title), first);
    EXPECT_EQ(FindWindow(QStringLiteral("tfrmprepareopenuser_%1").arg(::getpid()), title), second);
    EXPECT_EQ(FindWindow(QStringLiteral("Other_%1").arg(::getpid()), title), 0u);
    EXPECT_EQ(FindWindow(QStringLiteral("TFrmPrepareOpenUser_%1").arg(::getpid()), title + u'x'), 0u);

    // Without a show callback the request reaches the handler.
    ASSERT_TRUE(ShowWindow(second, SW_SHOWMAXIMIZED));
    ASSERT_TRUE(pumpUntil([&] { return unhandled != 0; }));
    EXPECT_EQ(unhandled, WM_SHOW_REQUEST);
    // With a callback set, the show command arrives there as a plain number and no longer as
    // WM_SHOW_REQUEST in the handler.
    SetShowHandler(second, [&](int command) { shownAs = command; });
    ASSERT_TRUE(ShowWindow(second, SW_SHOWMAXIMIZED));
    ASSERT_TRUE(pumpUntil([&] { return shownAs != 0; }));
    EXPECT_EQ(shownAs, SW_SHOWMAXIMIZED);
    EXPECT_FALSE(ShowWindow(0, SW_SHOWMAXIMIZED));
}
