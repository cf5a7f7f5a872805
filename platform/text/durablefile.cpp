/*
 * Writes, appends, removes and moves files, using fsync on the data and on the folder that holds
 * the name. The folder step matters because fsync on a file does not by itself put its directory
 * entry on the disk. Saving is the base for the others' harder case: a move that cannot use a hard
 * link reads the source, saves it under the new name and then removes the old one.
 */
#include "platform/text/durablefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nomi::platform {

namespace {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

bool syncFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool saveFileDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        setError(error, QStringLiteral("cannot make the folder %1").arg(folder));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Not committed, the new file is removed and the old one left as it was.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    // The data must reach the disk before commit() renames it into place; otherwise a power cut
    // could leave the new name on a file whose contents were never written.
    if (::fsync(file.handle()) != 0) {
        setError(error, QStringLiteral("cannot sync %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    if (!syncFolder(folder)) {
        setError(error, QStringLiteral("cannot sync the folder %1").arg(folder));
        return false;
    }
    return true;
}

bool appendFileDurably(const QString& path, const QByteArray& bytes)
{
    // Asked before open(), which creates a missing file. Only a new name needs the folder synced;
    // appending to an old file leaves its directory entry alone.
    const bool isNew = !QFile::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return false;
    file.close();
    return !isNew || syncFolder(QFileInfo(path).absolutePath());
}

bool removeFileDurably(const QString& path)
{
    if (!QFile::exists(path))
        return true;
    if (!QFile::remove(path))
        return false;
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool moveFileDurably(const QString& from, const QString& to)
{
    const QString toFolder = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(toFolder) || QFile::exists(to))
        return false;
    // rename(2) replaces silently; link-then-unlink never does.
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::link(source.constData(), target.constData()) != 0) {
        // The target can appear between the exists() check and link(). It is then kept, and the
        // copying path below is not tried, because that would replace it.
        if (errno == EEXIST)
            return false;
        // Another file system, or one without hard links (EPERM, ENOTSUP
        // and the like): a durable copy, then the old one goes.
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        // A read error can leave readAll() with only part of the file, so the error is checked
        // before the copy is saved and the source removed.
        if (in.error() != QFileDevice::NoError || !saveFileDurably(to, bytes))
            return false;
        return removeFileDurably(from);
    }
    // The new name is synced before the old one is unlinked, so a crash between the two steps
    // leaves both names rather than neither.
    syncFolder(toFolder);
    if (::unlink(source.constData()) != 0)
        return false;
    syncFolder(QFileInfo(from).absolutePath());
    return true;
}

} // namespace nomi::platform
