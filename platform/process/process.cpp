#include "platform/process/process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
};

// All children started here. Never destroyed: watcher threads may still
// report a child while the program's static objects are torn down.
struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<pid_t, Child> children;
    std::uint64_t nextOrder = 0;

    static Registry& get()
    {
        static auto* registry = new Registry;
        return *registry;
    }
};

QString nameKey(const QString& fileName)
{
    QString name = QFileInfo(fileName).fileName().toLower();
    if (name.endsWith(QStringLiteral(".exe")))
        name.chop(4);
    return name;
}

// Waits for the child to end, marks it ended and only then reaps it, so
// that a pid found "not ended" under the lock is still ours to signal.
void watch(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            break;
    }
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    Child& child = registry.children[pid];
    child.ended = true;
    child.waitStatus = reaped == pid ? status : 0;
    registry.ended.notify_all();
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
    {
        // Registered under the lock, before its watcher can report it.
        std::lock_guard lock(registry.mutex);
        const int rc = searchPath
            ? ::posix_spawnp(&pid, path.constData(), &spawn.actions, &spawn.attr, argv.data(), environ)
            : ::posix_spawn(&pid, path.constData(), &spawn.actions, &spawn.attr, argv.data(), environ);
        if (rc != 0)
            return -1;
        Child& child = registry.children[pid];
        child = Child{};
        child.nameKey = nameKey(program);
        child.order = ++registry.nextOrder;
    }
    try {
        std::thread(watch, pid).detach();
    } catch (const std::system_error&) {
        // Without a watcher the child would become a zombie: end it now.
        ::kill(pid, SIGKILL);
        watch(pid);
        return -1;
    }
    return pid;
}

bool isChildRunning(pid_t pid)
{
    Registry& registry = Registry::get();
    std::lock_guard lock(registry.mutex);
    auto it = registry.children.find(pid);
    return it != registry.children.end() && !it->second.ended;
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
