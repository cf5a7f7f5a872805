#include "platform/process/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace nomi::platform {
namespace {

struct Child {
    QString nameKey;
    std::uint64_t order = 0;
    bool ended = false;
    int waitStatus = -1;
    int pidFd = -1; // readable once the child has ended; -1 when not available
};

// How often the watcher looks at children it has no pidfd for.
constexpr int kPollWithoutPidFdMs = 100;

// All children started here, and the one watcher thread that reaps them.
// Never destroyed: the exit handler that stops the watcher runs after the
// static objects constructed later are gone.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<pid_t, Child> children;
    std::uint64_t nextOrder = 0;

    std::thread watcher;
    bool watching = false;  // the watcher runs (and has not been asked to stop)
    bool stopping = false;
    bool exitHandler = false;
    int wakeFd = -1;

    static Registry& get()
    {
        static auto* registry = new Registry;
        return *registry;
    }
};

int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

QString nameKey(const QString& fileName)
{
    QString name = QFileInfo(fileName).fileName().toLower();
    if (name.endsWith(QStringLiteral(".exe")))
        name.chop(4);
    return name;
}

// With the lock held: a child that has ended is marked ended and only then
// reaped, so that a pid found "not ended" under the lock is still ours to
// signal.
void reapIfEnded(Registry& registry, pid_t pid, Child& child)
{
    siginfo_t info{};
    info.si_pid = 0;
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
        if (errno == EINTR)
            return;
        // Not our child any more (reaped elsewhere): nothing to wait for.
    } else if (info.si_pid != pid) {
        return; // still running
    }
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    child.ended = true;
    child.waitStatus = reaped == pid ? status : 0;
    if (child.pidFd >= 0) {
        ::close(child.pidFd);
        child.pidFd = -1;
    }
    registry.ended.notify_all();
}

// The watcher: sleeps until a child ends (its pidfd), a child is added or a
// stop is asked for (the wake descriptor), and reaps what has ended.
void watchChildren()
{
    Registry& registry = Registry::get();
    std::vector<pollfd> fds;
    for (;;) {
        bool blind = false;
        {
            std::lock_guard lock(registry.mutex);
            if (registry.stopping)
                return;
            fds.clear();
            fds.push_back({registry.wakeFd, POLLIN, 0});
            for (auto& [pid, child] : registry.children) {
                if (child.ended)
                    continue;
                reapIfEnded(registry, pid, child);
                if (child.ended)
                    continue;
                if (child.pidFd >= 0)
                    fds.push_back({child.pidFd, POLLIN, 0});
                else
                    blind = true;
            }
        }
        const int n = ::poll(fds.data(), fds.size(), blind ? kPollWithoutPidFdMs : -1);
        if (n > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t value;
            while (::read(registry.wakeFd, &value, sizeof value) > 0) {
            }
        }
    }
}

void wakeWatcher(Registry& registry)
{
    if (registry.wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(registry.wakeFd, &one, sizeof one);
    }
}

void stopWatcher()
{
    Registry& registry = Registry::get();
    std::thread watcher;
    {
        std::lock_guard lock(registry.mutex);
        if (!registry.watching)
            return;
        registry.stopping = true;
        registry.watching = false;
        wakeWatcher(registry);
        watcher = std::move(registry.watcher);
    }
    if (watcher.joinable()) {
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();
        else
            watcher.join();
    }
    std::lock_guard lock(registry.mutex);
    registry.stopping = false;
}

// With the lock held: starts the watcher when it does not run. False when
// no thread can be made.
bool ensureWatcher(Registry& registry)
{
    if (registry.watching)
        return true;
    if (registry.stopping)
        return false; // being stopped right now (the exit)
    if (registry.wakeFd < 0) {
        registry.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (registry.wakeFd < 0)
            return false;
    }
    try {
        registry.watcher = std::thread(watchChildren);
    } catch (const std::system_error&) {
        return false;
    }
    registry.watching = true;
    if (!registry.exitHandler) {
        registry.exitHandler = true;
        std::atexit(stopWatcher);
    }
    return true;
}

class SpawnAttributes {
public:
    SpawnAttributes()
    {
        ::posix_spawnattr_init(&attr);
        ::posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
};

// True once the child has ended; waits up to `timeout` with the lock held.
bool waitEnded(std::unique_lock<std::mutex>& lock, Registry& registry, pid_t pid,
               std::chrono::milliseconds timeout)
{
    // A watcher stopped earlier (stopChildWatcher) watches again.
    ensureWatcher(registry);
    return registry.ended.wait_for(lock, timeout, [&] { return registry.children[pid].ended; });
}

} // namespace

pid_t startHiddenProgram(const QString& program, const QStringList& arguments,
                         const QString& workingDirectory)
{
    if (program.isEmpty())
        return -1;
    const bool searchPath = !program.contains(QLatin1Char('/'));
    const QByteArray path =
        QFile::encodeName(searchPath ? program : QFileInfo(program).absoluteFilePath());

    std::vector<QByteArray> argBytes;
    argBytes.push_back(QFile::encodeName(program));
    for (const QString& arg : arguments)
        argBytes.push_back(arg.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& arg : argBytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    SpawnAttributes spawn;
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    ::posix_spawnattr_setflags(&spawn.attr, flags);
    ::posix_spawnattr_setpgroup(&spawn.attr, 0);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&spawn.attr, &none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigdefault(&spawn.attr, &all);

    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::posix_spawn_file_actions_addopen(&spawn.actions, fd, "/dev/null",
                                           fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    QByteArray dir;
    if (!workingDirectory.isEmpty()) {
        dir = QFile::encodeName(QDir(workingDirectory).absolutePath());
        ::posix_spawn_file_actions_addchdir_np(&spawn.actions, dir.constData());
    }

    Registry& registry = Registry::get();
    pid_t pid = -1;
    // Registered under the lock, before the watcher can report it.
    std::lock_guard lock(registry.mutex);
    if (!ensureWatcher(registry))
        return -1; // without a watcher the child would become a zombie
    const int rc = searchPath
        ? ::posix_spawnp(&pid, path.constData(), &spawn.actions, &spawn.attr, argv.data(), environ)
        : ::posix_spawn(&pid, path.constData(), &spawn.actions, &spawn.attr, argv.data(), environ);
    if (rc != 0)
        return -1;
    Child& child = registry.children[pid];
    child = Child{};
    child.nameKey = nameKey(program);
    child.order = ++registry.nextOrder;
    child.pidFd = openPidFd(pid);
    wakeWatcher(registry);
    return pid;
}

bool isChildRunning(pid_t pid)
{
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    auto it = registry.children.find(pid);
    if (it == registry.children.end())
        return false;
    // Looked at now, not only when the watcher last woke.
    if (!it->second.ended)
        reapIfEnded(registry, pid, it->second);
    return !it->second.ended;
}

bool waitForChild(pid_t pid, std::chrono::milliseconds timeout)
{
    Registry& registry = Registry::get();
    std::unique_lock lock(registry.mutex);
    if (!registry.children.count(pid))
        return false;
    return waitEnded(lock, registry, pid, timeout);
}

int childWaitStatus(pid_t pid)
{
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    auto it = registry.children.find(pid);
    return it != registry.children.end() && it->second.ended ? it->second.waitStatus : -1;
}

bool terminateChild(pid_t pid, std::chrono::milliseconds grace)
{
    Registry& registry = Registry::get();
    std::unique_lock lock(registry.mutex);
    auto it = registry.children.find(pid);
    if (it == registry.children.end())
        return false;
    if (it->second.ended)
        return true;
    ::kill(pid, SIGTERM);
    if (waitEnded(lock, registry, pid, grace))
        return true;
    // Still not reaped (the watcher marks it ended first), so still ours.
    ::kill(pid, SIGKILL);
    return waitEnded(lock, registry, pid, std::chrono::seconds(10));
}

void stopChildWatcher()
{
    stopWatcher();
}

pid_t findRunningChild(const QString& fileName)
{
    const QString key = nameKey(fileName);
    if (key.isEmpty())
        return -1;
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    pid_t found = -1;
    std::uint64_t newest = 0;
    for (const auto& [pid, child] : registry.children) {
        if (!child.ended && child.nameKey == key && child.order > newest) {
            found = pid;
            newest = child.order;
        }
    }
    return found;
}

} // namespace nomi::platform

bool CQelProcess::Attach(const QString& fileName)
{
    m_pid = nomi::platform::findRunningChild(fileName);
    return m_pid > 0;
}

bool CQelProcess::Terminate(std::uint32_t graceMilliseconds)
{
    if (m_pid <= 0)
        return false;
    const bool ended =
        nomi::platform::terminateChild(m_pid, std::chrono::milliseconds(graceMilliseconds));
    if (ended)
        m_pid = -1;
    return ended;
}
