#include "platform/sysobj/namedsegment.h"

#include "platform/sysobj/objectname.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::platform {

namespace {

// Holds the per-name open/close lock for one scope.
class NameLock {
public:
    explicit NameLock(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) {
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~NameLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // drops the lock
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

NamedSegment::~NamedSegment()
{
    close();
}

bool NamedSegment::fail(const QString& message)
{
    m_error = message;
    if (m_data)
        ::munmap(m_data, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
    m_data = nullptr;
    m_fd = -1;
    m_size = 0;
    return false;
}

bool NamedSegment::open(const char* kind, const QString& name, std::size_t size, Mode mode,
                        const std::function<bool(void*)>& init)
{
    close();
    m_error.clear();
    const std::string safe = safeObjectName(name);
    if (safe.empty())
        return fail(QStringLiteral("empty object name"));
    std::string folderError;
    const std::string folder = userRuntimeFolder(&folderError);
    if (folder.empty())
        return fail(QString::fromLocal8Bit(folderError.c_str()));
    if (size == 0 && mode == Mode::CreateOrOpen)
        return fail(QStringLiteral("a new segment needs a size"));

    // The segment is a file of the user's runtime folder, which no other
    // account can enter, never a name of the shared /dev/shm that another
    // account could make first. The scope (objectScope) follows "s" after a
    // dot, which no kind contains.
    const std::string scope = objectScope();
    m_shmName = folder + "/s" + (scope.empty() ? std::string() : "." + scope) + "-" + kind + "-" + safe;
    m_lockPath = folder + "/o-" + kind + "-" + safe + ".lock";

    NameLock nameLock(m_lockPath);
    if (!nameLock.held())
        return fail(systemError("lock file"));

    const int flags = O_RDWR | (mode == Mode::CreateOrOpen ? O_CREAT : 0);
    m_fd = ::open(m_shmName.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return fail(errno == ENOENT ? QStringLiteral("no such object") : systemError("open"));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return fail(systemError("fstat"));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("the object belongs to another user"));
    if ((st.st_mode & 077) != 0)
        ::fchmod(m_fd, 0600);

    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody alive uses it: it is new, or left behind by processes that
        // ended. Either way it is made afresh.
        if (mode == Mode::OpenExisting) {
            ::unlink(m_shmName.c_str());
            return fail(QStringLiteral("no such object"));
        }
        if (::ftruncate(m_fd, 0) != 0 || ::ftruncate(m_fd, off_t(size)) != 0)
            return fail(systemError("ftruncate"));
        m_size = size;
        m_data = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (m_data == MAP_FAILED) {
            m_data = nullptr;
            return fail(systemError("mmap"));
        }
        if (init && !init(m_data)) {
            ::unlink(m_shmName.c_str());
            return fail(QStringLiteral("cannot initialise the object"));
        }
        m_existed = false;
        ::flock(m_fd, LOCK_SH);  // still under the name lock: nobody looks meanwhile
        return true;
    }

    while (::flock(m_fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    if (::fstat(m_fd, &st) != 0)
        return fail(systemError("fstat"));
    const auto existing = std::size_t(st.st_size);
    if (existing == 0 || existing < size)
        return fail(QStringLiteral("the existing object is smaller than asked"));
    m_size = size == 0 ? existing : size;
    m_data = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (m_data == MAP_FAILED) {
        m_data = nullptr;
        return fail(systemError("mmap"));
    }
    m_existed = true;
    return true;
}

void NamedSegment::close()
{
    if (m_fd < 0)
        return;
    NameLock nameLock(m_lockPath);
    if (m_data)
        ::munmap(m_data, m_size);
    // Only the last user can make its lock exclusive; it removes the name.
    if (nameLock.held() && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(m_shmName.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_data = nullptr;
    m_size = 0;
    m_existed = false;
}

} // namespace nomi::platform
