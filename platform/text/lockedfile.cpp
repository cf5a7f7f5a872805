/*
 * Replaces a small file under an exclusive lock: it opens and locks the file, checks that the name
 * still refers to the locked inode, reads through the locked descriptor, hands the bytes to the
 * callback and saves the result while the lock is still held. The descriptor lives in a guard
 * scoped to one attempt, so each way out of an attempt, return or retry, drops the lock. Plain
 * reading is a separate function that takes no lock.
 */
#include "platform/text/lockedfile.h"

#include "platform/text/durablefile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nomi::platform {
namespace {

void setError(QString* error, const QString& message) {
    if (error)
        *error = message;
}

QString errnoText(const QString& what, const QString& path, int err) {
    return QStringLiteral("%1 %2: %3").arg(what, path, qt_error_string(err));
}

// Owns one descriptor and closes it at the end of the scope; the negative value of a failed open
// is accepted and left alone. Copying is deleted because two owners would close the same number
// twice, the second time possibly hitting a descriptor another thread has just opened.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0)
            ::close(fd_);  // also releases the flock
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads with pread at a running offset, so the descriptor's own position is neither used nor
// moved. A short read is appended and the loop goes on; only 0 means the end. A file of 20000
// bytes typically arrives as 16384, then 3616, then 0. On failure `out` may hold part of the
// content and errno tells the cause.
bool readAllFromFd(int fd, QByteArray& out) {
    out.clear();
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        out.append(buffer, static_cast<qsizetype>(n));
        offset += n;
    }
}

} // namespace

bool updateLockedFile(const QString& path,
                      const std::function<std::optional<QByteArray>(const QByteArray&)>& update,
                      const LockedUpdateOptions& options, QString* error) {
    const QByteArray nativePath = QFile::encodeName(path);
    // O_RDWR although this descriptor is only read: a file we may not write is refused here,
    // before `update` runs. O_CLOEXEC keeps a program started meanwhile from inheriting the
    // descriptor and, with it, the lock.
    const int flags = O_RDWR | O_CLOEXEC | (options.createIfMissing ? O_CREAT : 0);
    // A writer that replaced the file while we waited leaves us holding the
    // lock of a stale inode: retry on the new one. Bounded only as a guard.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        FdGuard fd(::open(nativePath.constData(), flags, static_cast<mode_t>(options.createMode)));
        if (fd.get() < 0) {
            setError(error, errnoText(QStringLiteral("cannot open"), path, errno));
            return false;
        }
        int rc;
        // A signal can interrupt the blocking flock, which then fails with EINTR; only that error
        // is tried again.
        do {
            rc = ::flock(fd.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            setError(error, errnoText(QStringLiteral("cannot lock"), path, errno));
            return false;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd.get(), &locked) != 0)
            continue;
        if (::stat(nativePath.constData(), &named) != 0) {
            if (errno == ENOENT && options.createIfMissing)
                continue;  // removed while we waited: create it again
            setError(error, errnoText(QStringLiteral("cannot open"), path, errno));
            return false;
        }
        // Inode numbers are unique only within one file system, so device and inode are compared
        // together.
        if (locked.st_dev != named.st_dev || locked.st_ino != named.st_ino)
            continue;

        QByteArray current;
        if (!readAllFromFd(fd.get(), current)) {
            setError(error, errnoText(QStringLiteral("cannot read"), path, errno));
            return false;
        }
        // Each path from here on returns, so `update` runs at most once per call, however many
        // attempts the lock took. Unchanged bytes count as success without a save, just like
        // nullopt.
        const std::optional<QByteArray> next = update(current);
        if (!next || *next == current)
            return true;

        // Saved durably: the card list and the settings it serves hold
        // money and members, and must survive a power cut once written.
        QString saveError;
        if (!saveFileDurably(path, *next, &saveError)) {
            setError(error, saveError);
            return false;
        }
        return true;
    }
    setError(error, QStringLiteral("cannot lock %1: the file keeps being replaced").arg(path));
    return false;
}

std::optional<QByteArray> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace nomi::platform
