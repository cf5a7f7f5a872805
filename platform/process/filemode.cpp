#include "platform/process/filemode.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace nomi::platform {

namespace {

bool fail(QString* error, const QString& path, const char* what)
{
    if (error)
        *error = QStringLiteral("%1: %2: %3").arg(path, QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// fd is an open descriptor of the entry (O_PATH is not enough for fchmod).
bool narrowOpen(int fd, const QString& path, QString* error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(error, path, "stat");
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0)
        return true;
    if (::fchmod(fd, st.st_mode & 0700) != 0)
        return fail(error, path, "chmod");
    return true;
}

bool narrowAt(int parent, const char* name, const QString& path, bool recurse, QString* error)
{
    struct stat st {};
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? true : fail(error, path, "stat");
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return true;  // links, sockets and the like keep what they are
    if (st.st_uid != ::geteuid())
        return true;
    const int fd = ::openat(parent, name, (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC |
                                              O_NONBLOCK);
    if (fd < 0)
        return fail(error, path, "open");
    bool ok = narrowOpen(fd, path, error);
    if (ok && recurse && S_ISDIR(st.st_mode)) {
        const int listFd = ::dup(fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            ok = fail(error, path, "list");
        }
        while (dir && ok) {
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            ok = narrowAt(fd, entry->d_name, path + QLatin1Char('/') + QFile::decodeName(entry->d_name), true, error);
        }
        if (dir)
            ::closedir(dir);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool narrowToOwner(const QString& path, QString* error)
{
    return narrowAt(AT_FDCWD, QFile::encodeName(path).constData(), path, false, error);
}

bool narrowTreeToOwner(const QString& folder, QString* error)
{
    return narrowAt(AT_FDCWD, QFile::encodeName(folder).constData(), folder, true, error);
}

} // namespace nomi::platform
