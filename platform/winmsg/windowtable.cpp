// The process-wide table of windows and the delivery of messages to the
// thread that owns each window.
//
// One file on purpose: the table, the per-thread inboxes and the handler
// scope are private to it (an anonymous namespace), and every public call
// below takes the table's lock around them; spreading them over files
// would make that state visible to the rest of the library.

#include "platform/winmsg/messagecore.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace nomi::platform {

namespace winmsg_detail {
namespace {

struct Window {
    HWND hwnd = 0;
    QObject* owner = nullptr;
    MessageHandler handler;
    std::function<void()> activate;
    std::function<void(int)> show;
    std::vector<QString> classes;  // folded class names, in registration order
    QString title;                 // empty when the window has none
    QMetaObject::Connection destroyedConnection;
};

struct Inbox;

// One message sent to a window on another thread, shared between the sender
// (or the completion callback) and the owning thread.
struct SentMessage {
    enum class State { Pending, Running, Done, Dropped };

    HWND hwnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::optional<CopyBlock> copy;
    quint32 senderPid = 0;

    std::mutex mutex;
    State state = State::Pending;
    bool handled = false;
    LRESULT result = 0;
    std::shared_ptr<Inbox> waiter;                 // woken when done
    std::function<void(bool, LRESULT)> onDone;     // or called when done
};

// Messages sent to the windows of one thread and not handled yet.
struct Inbox {
    std::mutex mutex;
    std::deque<std::shared_ptr<SentMessage>> queue;
    int wakeFd = -1;

    Inbox() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~Inbox()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    void wake() { signalWake(wakeFd); }
    std::shared_ptr<SentMessage> take()
    {
        std::lock_guard lock(mutex);
        if (queue.empty())
            return nullptr;
        auto item = std::move(queue.front());
        queue.pop_front();
        return item;
    }
};

struct Table {
    std::mutex mutex;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::map<QString, std::vector<HWND>> classes;  // folded name -> windows, oldest first
    std::map<QString, std::vector<HWND>> titles;   // exact title -> windows, oldest first
    HWND nextSlot = 1;
    std::map<const QThread*, std::shared_ptr<Inbox>> inboxes;
};

Table& table()
{
    // Never destroyed: windows may unregister during static destruction.
    static Table* t = new Table;
    return *t;
}

// Held while a class or title changes hands, from the table through to its
// socket, so that a withdrawal and a publication of the same name cannot
// overtake each other.
std::mutex& publishingMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

HWND processBase()
{
    return HWND(::getpid()) << kSlotBits;
}

QString foldClass(const QString& name)
{
    return name.toCaseFolded();
}

std::shared_ptr<Inbox> inboxOfLocked(Table& t, const QThread* thread)
{
    auto& slot = t.inboxes[thread];
    if (!slot)
        slot = std::make_shared<Inbox>();
    return slot;
}

// The calling thread's inbox; it leaves the table when the thread ends, so
// short-lived threads do not pile up queues (and their wake-up descriptors).
std::shared_ptr<Inbox> currentInbox()
{
    struct Holder {
        std::shared_ptr<Inbox> inbox;
        const QThread* key = nullptr;
        ~Holder()
        {
            if (!key)
                return;
            Table& t = table();
            std::lock_guard lock(t.mutex);
            const auto it = t.inboxes.find(key);
            if (it != t.inboxes.end() && it->second == inbox)
                t.inboxes.erase(it);
        }
    };
    thread_local Holder mine;
    if (!mine.inbox) {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        mine.key = QThread::currentThread();
        mine.inbox = inboxOfLocked(t, mine.key);
    }
    return mine.inbox;
}

std::shared_ptr<Window> lookup(HWND hwnd)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.windows.find(hwnd);
    return it == t.windows.end() ? nullptr : it->second;
}

// What the handler running on this thread was given: the message sent from
// another thread or process (null for a direct call or a posted message) and
// the process that sent it. Handlers nest when one sends and waits.
struct HandlerContext {
    std::shared_ptr<SentMessage> item;
    quint32 senderPid = 0;
    HandlerContext* outer = nullptr;
};
thread_local HandlerContext* t_handler = nullptr;

class HandlerScope {
public:
    HandlerScope(std::shared_ptr<SentMessage> item, quint32 senderPid)
    {
        m_context.item = std::move(item);
        m_context.senderPid = senderPid ? senderPid : quint32(::getpid());
        m_context.outer = t_handler;
        t_handler = &m_context;
    }
    ~HandlerScope() { t_handler = m_context.outer; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    HandlerContext m_context;
};

LRESULT invokeHandler(const Window& w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SHOW_REQUEST) {
        std::function<void(int)> show;
        {
            Table& t = table();
            std::lock_guard lock(t.mutex);
            show = w.show;
        }
        if (show) {
            show(int(wParam));
            return 1;
        }
    }
    if (msg == WM_ACTIVATE_REQUEST) {
        std::function<void()> activate;
        {
            Table& t = table();
            std::lock_guard lock(t.mutex);
            activate = w.activate;
        }
        if (activate) {
            activate();
            return 1;
        }
    }
    return w.handler ? w.handler(msg, wParam, lParam) : 0;
}

void finish(const std::shared_ptr<SentMessage>& item, bool handled, LRESULT result)
{
    std::function<void(bool, LRESULT)> onDone;
    std::shared_ptr<Inbox> waiter;
    {
        std::lock_guard lock(item->mutex);
        item->handled = handled;
        item->result = result;
        item->state = SentMessage::State::Done;
        onDone = std::move(item->onDone);
        waiter = item->waiter;
    }
    if (onDone)
        onDone(handled, result);
    if (waiter)
        waiter->wake();
}

bool dispatch(const std::shared_ptr<SentMessage>& item);

// Runs one queued message on the current thread, or passes it on when its
// window now lives on another thread.
void run(const std::shared_ptr<SentMessage>& item)
{
    {
        std::lock_guard lock(item->mutex);
        if (item->state != SentMessage::State::Pending)
            return;
    }
    const auto window = lookup(item->hwnd);
    if (!window) {
        finish(item, false, 0);
        return;
    }
    if (window->owner->thread() != QThread::currentThread()) {
        if (!dispatch(item))
            finish(item, false, 0);
        return;
    }
    {
        std::lock_guard lock(item->mutex);
        if (item->state != SentMessage::State::Pending)
            return;
        item->state = SentMessage::State::Running;
    }
    COPYDATASTRUCT cds;
    LPARAM lParam = item->lParam;
    if (item->copy) {
        cds.dwData = item->copy->dwData;
        cds.cbData = quint32(item->copy->bytes.size());
        cds.lpData = item->copy->bytes.isEmpty() ? nullptr : item->copy->bytes.constData();
        lParam = reinterpret_cast<LPARAM>(&cds);
    }
    LRESULT result = 0;
    {
        HandlerScope scope(item, item->senderPid);
        result = invokeHandler(*window, item->msg, item->wParam, lParam);
    }
    {
        // Answered early by ReplyMessage: this result is dropped.
        std::lock_guard lock(item->mutex);
        if (item->state == SentMessage::State::Done)
            return;
    }
    finish(item, true, result);
}

void drain(const std::shared_ptr<Inbox>& inbox)
{
    while (auto item = inbox->take())
        run(item);
}

// Queues the message to the thread of its window and wakes that thread.
bool dispatch(const std::shared_ptr<SentMessage>& item)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.windows.find(item->hwnd);
    if (it == t.windows.end())
        return false;
    QObject* owner = it->second->owner;
    QThread* thread = owner->thread();
    if (!thread || thread->isFinished())
        return false;
    auto inbox = inboxOfLocked(t, thread);
    {
        std::lock_guard queueLock(inbox->mutex);
        inbox->queue.push_back(item);
    }
    inbox->wake();
    // The owner is alive while it is in the table (it leaves the table on
    // destruction, under this lock); its destructor drops the queued call.
    QMetaObject::invokeMethod(
        owner,
        [inbox] {
            currentInbox();  // ties the queue's lifetime to this thread
            drain(inbox);
        },
        Qt::QueuedConnection);
    return true;
}

// Waits for a message sent to another thread, handling the messages sent to
// this thread meanwhile. timeoutMs < 0 waits without limit.
bool waitFor(const std::shared_ptr<SentMessage>& item, int timeoutMs, LRESULT* result)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool limited = timeoutMs >= 0;
    const auto mine = item->waiter;
    for (;;) {
        clearWake(mine->wakeFd);
        {
            std::lock_guard lock(item->mutex);
            if (item->state == SentMessage::State::Done) {
                if (result)
                    *result = item->result;
                return item->handled;
            }
        }
        drain(mine);
        {
            std::lock_guard lock(item->mutex);
            if (item->state == SentMessage::State::Done)
                continue;  // picked up at the top of the loop
        }
        int waitMs = -1;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                std::lock_guard lock(item->mutex);
                if (item->state == SentMessage::State::Pending) {
                    item->state = SentMessage::State::Dropped;
                    return false;
                }
                if (item->state == SentMessage::State::Running) {
                    // The handler may use what the caller passed by address:
                    // wait for it to end.
                    limited = false;
                }
                continue;
            }
            waitMs = int(left);
        }
        pollfd pfd{mine->wakeFd, POLLIN, 0};
        ::poll(&pfd, 1, waitMs);
    }
}

bool sendLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result)
{
    const auto window = lookup(hwnd);
    if (!window)
        return false;
    if (window->owner->thread() == QThread::currentThread()) {
        HandlerScope scope(nullptr, 0);
        const LRESULT r = invokeHandler(*window, msg, wParam, lParam);
        if (result)
            *result = r;
        return true;
    }
    auto item = std::make_shared<SentMessage>();
    item->hwnd = hwnd;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    if (msg == WM_COPYDATA && lParam != 0) {
        // Hand the handler a copy, so that nothing it reads belongs to a
        // caller that may have given up waiting.
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        CopyBlock copy;
        copy.dwData = cds->dwData;
        if (cds->lpData && cds->cbData)
            copy.bytes = QByteArray(static_cast<const char*>(cds->lpData), qsizetype(cds->cbData));
        item->copy = std::move(copy);
    }
    item->waiter = currentInbox();
    item->senderPid = quint32(::getpid());
    if (!dispatch(item))
        return false;
    return waitFor(item, timeoutMs, result);
}

void unregisterLocked(Table& t, HWND hwnd, std::vector<QString>& withdrawn, QString& withdrawnTitle,
                      std::vector<std::shared_ptr<SentMessage>>& orphans)
{
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return;
    // Messages still queued for this window fail now rather than leave their
    // senders waiting for a thread that has no reason to wake.
    for (auto& [thread, inbox] : t.inboxes) {
        std::lock_guard queueLock(inbox->mutex);
        for (auto q = inbox->queue.begin(); q != inbox->queue.end();) {
            if ((*q)->hwnd == hwnd) {
                orphans.push_back(*q);
                q = inbox->queue.erase(q);
            } else {
                ++q;
            }
        }
    }
    const auto window = it->second;
    t.windows.erase(it);
    QObject::disconnect(window->destroyedConnection);
    for (const QString& cls : window->classes) {
        auto& list = t.classes[cls];
        std::erase(list, hwnd);
        if (list.empty()) {
            t.classes.erase(cls);
            withdrawn.push_back(cls);
        }
    }
    if (!window->title.isEmpty()) {
        auto& list = t.titles[window->title];
        std::erase(list, hwnd);
        if (list.empty()) {
            t.titles.erase(window->title);
            withdrawnTitle = window->title;
        }
    }
}

} // namespace

bool isOwnProcess(HWND hwnd)
{
    return hwnd != 0 && processOf(hwnd) == quint32(::getpid());
}

bool isLocalWindow(HWND hwnd)
{
    return lookup(hwnd) != nullptr;
}

HWND findLocalWindow(const QString& className)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.classes.find(foldClass(className));
    return it == t.classes.end() || it->second.empty() ? 0 : it->second.front();
}

HWND findLocalWindowByTitle(const QString& title)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.titles.find(title);
    return it == t.titles.end() || it->second.empty() ? 0 : it->second.front();
}

HWND findLocalWindowByClassAndTitle(const QString& foldedClass, const QString& title)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.titles.find(title);
    if (it == t.titles.end())
        return 0;
    for (const HWND hwnd : it->second) {
        const auto w = t.windows.find(hwnd);
        if (w != t.windows.end()
            && std::find(w->second->classes.begin(), w->second->classes.end(), foldedClass)
                   != w->second->classes.end())
            return hwnd;
    }
    return 0;
}

void sendAsync(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::optional<CopyBlock> copy,
               quint32 senderPid, std::function<void(bool, LRESULT)> onDone)
{
    auto item = std::make_shared<SentMessage>();
    item->senderPid = senderPid;
    item->hwnd = hwnd;
    item->msg = msg;
    item->wParam = wParam;
    item->lParam = lParam;
    item->copy = std::move(copy);
    item->onDone = std::move(onDone);
    if (!dispatch(item))
        finish(item, false, 0);
}

bool postLocal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, quint32 senderPid)
{
    if (msg == WM_COPYDATA)
        return false;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.windows.find(hwnd);
    if (it == t.windows.end())
        return false;
    QObject* owner = it->second->owner;
    QMetaObject::invokeMethod(
        owner,
        [hwnd, owner, msg, wParam, lParam, senderPid] {
            const auto window = lookup(hwnd);
            if (window && window->owner == owner) {
                HandlerScope scope(nullptr, senderPid);
                invokeHandler(*window, msg, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
    return true;
}

void signalWake(int eventFd)
{
    const quint64 one = 1;
    while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clearWake(int eventFd)
{
    quint64 value = 0;
    while (::read(eventFd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

int currentThreadWakeFd()
{
    return currentInbox()->wakeFd;
}

void handleSentMessagesOfCurrentThread()
{
    drain(currentInbox());
}

} // namespace winmsg_detail

using namespace winmsg_detail;

namespace {

HWND addWindow(QObject* owner, MessageHandler handler)
{
    if (!owner)
        return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    HWND slot = 0;
    for (HWND tries = 1; tries < kSlotCount; ++tries) {
        // Slots are handed out round the ring, so a stale handle names a new
        // window only after a thousand others came and went.
        const HWND candidate = t.nextSlot;
        t.nextSlot = t.nextSlot + 1 < kSlotCount ? t.nextSlot + 1 : 1;
        if (!t.windows.contains(processBase() | candidate)) {
            slot = candidate;
            break;
        }
    }
    if (slot == 0)
        return 0;
    auto window = std::make_shared<Window>();
    window->hwnd = processBase() | slot;
    window->owner = owner;
    window->handler = std::move(handler);
    const HWND hwnd = window->hwnd;
    window->destroyedConnection =
        QObject::connect(owner, &QObject::destroyed, [hwnd] { UnregisterWindow(hwnd); });
    t.windows.emplace(hwnd, std::move(window));
    return hwnd;
}

} // namespace

HWND RegisterWindow(QObject* owner, MessageHandler handler)
{
    const HWND hwnd = addWindow(owner, std::move(handler));
    // Other processes reach this window by its handle from now on.
    if (hwnd)
        startEndpoint();
    return hwnd;
}

void UnregisterWindow(HWND hwnd)
{
    std::lock_guard publishing(publishingMutex());
    std::vector<QString> withdrawn;
    QString withdrawnTitle;
    std::vector<std::shared_ptr<SentMessage>> orphans;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        unregisterLocked(t, hwnd, withdrawn, withdrawnTitle, orphans);
    }
    for (const auto& item : orphans) {
        bool pending = false;
        {
            std::lock_guard lock(item->mutex);
            pending = item->state == SentMessage::State::Pending;
        }
        if (pending)
            finish(item, false, 0);
    }
    for (const QString& cls : withdrawn)
        withdrawClass(cls);
    if (!withdrawnTitle.isEmpty())
        withdrawTitle(withdrawnTitle);
}

HWND WindowFromObject(const QObject* object)
{
    if (!object)
        return 0;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const auto& [hwnd, window] : t.windows) {
        if (window->owner == object)
            return hwnd;
    }
    return 0;
}

MessageTarget::~MessageTarget()
{
    detachWindow();
}

HWND MessageTarget::attachWindow(QObject* owner)
{
    detachWindow();
    m_hwnd = RegisterWindow(owner, [this](UINT msg, WPARAM wParam, LPARAM lParam) {
        return windowProc(msg, wParam, lParam);
    });
    return m_hwnd;
}

void MessageTarget::detachWindow()
{
    if (m_hwnd) {
        UnregisterWindow(m_hwnd);
        m_hwnd = 0;
    }
}

bool IsWindow(HWND hwnd)
{
    if (hwnd == 0)
        return false;
    if (isOwnProcess(hwnd))
        return isLocalWindow(hwnd);
    return remoteIsWindow(hwnd);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (hwnd == 0)
        return 0;
    const bool ok = isOwnProcess(hwnd) ? sendLocal(hwnd, msg, wParam, lParam, -1, &result)
                                       : remoteSend(hwnd, msg, wParam, lParam, -1, &result);
    return ok ? result : 0;
}

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, unsigned timeoutMs,
                        LRESULT* result)
{
    if (hwnd == 0)
        return false;
    const int limit = timeoutMs > unsigned(INT_MAX) ? INT_MAX : int(timeoutMs);
    return isOwnProcess(hwnd) ? sendLocal(hwnd, msg, wParam, lParam, limit, result)
                              : remoteSend(hwnd, msg, wParam, lParam, limit, result);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == 0 || msg == WM_COPYDATA)
        return false;
    return isOwnProcess(hwnd) ? postLocal(hwnd, msg, wParam, lParam)
                              : remotePost(hwnd, msg, wParam, lParam);
}

bool RegisterWindowClass(HWND hwnd, const QString& className)
{
    if (className.isEmpty())
        return false;
    const QString folded = foldClass(className);
    std::lock_guard publishing(publishingMutex());
    bool first = false;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        const auto it = t.windows.find(hwnd);
        if (it == t.windows.end())
            return false;
        auto& classes = it->second->classes;
        if (std::find(classes.begin(), classes.end(), folded) != classes.end())
            return true;
        classes.push_back(folded);
        auto& list = t.classes[folded];
        first = list.empty();
        list.push_back(hwnd);
    }
    // The class socket stays as long as one window of the class lives here.
    return first ? publishClass(folded) : true;
}

HWND FindWindow(const QString& className)
{
    if (className.isEmpty())
        return 0;
    if (const HWND local = findLocalWindow(className))
        return local;
    return remoteFindWindow(foldClass(className));
}

bool SetWindowTitle(HWND hwnd, const QString& title)
{
    std::lock_guard publishing(publishingMutex());
    QString withdrawn;
    bool publisher = false;
    {
        Table& t = table();
        std::lock_guard lock(t.mutex);
        const auto it = t.windows.find(hwnd);
        if (it == t.windows.end())
            return false;
        Window& window = *it->second;
        if (window.title != title) {
            if (!window.title.isEmpty()) {
                auto& list = t.titles[window.title];
                std::erase(list, hwnd);
                if (list.empty()) {
                    t.titles.erase(window.title);
                    withdrawn = window.title;
                }
            }
            window.title = title;
            if (!title.isEmpty())
                t.titles[title].push_back(hwnd);
        }
        // The oldest window of a title speaks for it; setting the same title
        // again tries once more to publish it.
        publisher = !title.isEmpty() && t.titles[title].front() == hwnd;
    }
    if (!withdrawn.isEmpty())
        withdrawTitle(withdrawn);
    return publisher ? publishTitle(title) : true;
}

HWND FindWindowByTitle(const QString& title)
{
    if (title.isEmpty())
        return 0;
    if (const HWND local = findLocalWindowByTitle(title))
        return local;
    return remoteFindWindowByTitle(title);
}

void SetActivateHandler(HWND hwnd, std::function<void()> activate)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.windows.find(hwnd);
    if (it != t.windows.end())
        it->second->activate = std::move(activate);
}

bool SetForegroundWindow(HWND hwnd)
{
    return PostMessage(hwnd, WM_ACTIVATE_REQUEST, 0, 0);
}

HWND FindWindow(const QString& className, const QString& title)
{
    if (className.isEmpty() || title.isEmpty())
        return 0;
    const QString folded = foldClass(className);
    if (const HWND local = findLocalWindowByClassAndTitle(folded, title))
        return local;
    return remoteFindWindowByClassAndTitle(folded, title);
}

void SetShowHandler(HWND hwnd, std::function<void(int)> show)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    const auto it = t.windows.find(hwnd);
    if (it != t.windows.end())
        it->second->show = std::move(show);
}

bool ShowWindow(HWND hwnd, int command)
{
    return PostMessage(hwnd, WM_SHOW_REQUEST, WPARAM(command), 0);
}

bool ReplyMessage(LRESULT result)
{
    if (!t_handler || !t_handler->item)
        return false;
    const auto& item = t_handler->item;
    {
        std::lock_guard lock(item->mutex);
        if (item->state != SentMessage::State::Running)
            return false;
    }
    finish(item, true, result);
    return true;
}

bool IsMessageReplied()
{
    if (!t_handler || !t_handler->item)
        return false;
    std::lock_guard lock(t_handler->item->mutex);
    return t_handler->item->state == SentMessage::State::Done;
}

quint32 MessageSenderProcess()
{
    return t_handler ? t_handler->senderPid : 0;
}

QString DescribeProcess(quint32 pid)
{
    QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    program.remove(QStringLiteral(" (deleted)"));
    if (program.isEmpty()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            program = QString::fromUtf8(comm.readAll()).trimmed();
    }
    return QStringLiteral("pid %1 (%2)").arg(pid).arg(program.isEmpty() ? QStringLiteral("?") : program);
}

} // namespace nomi::platform
