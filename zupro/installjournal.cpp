#include "zupro/installjournal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nomi::zupro {

namespace {

const QByteArray kFirstLine("NOMI-UPDATE-JOURNAL 1");

bool SyncDescriptorOf(const QByteArray& path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QByteArray EncodeJournal(const InstallJournal& journal)
{
    QByteArray text = kFirstLine + '\n';
    text += journal.renaming ? "state renaming\n" : "state staging\n";
    for (const JournalFile& f : journal.files) {
        text += "file\t" + QByteArray(f.hadOld ? "1" : "0") + '\t' + QByteArray::number(f.action) + '\t' +
                QByteArray::number(f.level) + '\t' + f.sha256 + '\t' + QByteArray::number(f.size) + '\t' +
                QFile::encodeName(f.path).toHex() + '\t' + QFile::encodeName(f.staged).toHex() + '\t' +
                f.remotePath.toHex() + '\t' + f.target.toHex() + '\n';
    }
    text += "manifest " + journal.manifest.toBase64() + '\n';
    return text;
}

std::optional<InstallJournal> DecodeJournal(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 4 || lines[0] != kFirstLine || !text.endsWith('\n'))
        return std::nullopt;
    InstallJournal journal;
    if (lines[1] == "state renaming")
        journal.renaming = true;
    else if (lines[1] != "state staging")
        return std::nullopt;
    bool manifestSeen = false;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        if (manifestSeen)
            return std::nullopt;
        if (line.startsWith("manifest ")) {
            journal.manifest = QByteArray::fromBase64(line.mid(9));
            manifestSeen = true;
            continue;
        }
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 10 || fields[0] != "file")
            return std::nullopt;
        JournalFile f;
        bool actionOk = false, levelOk = false, sizeOk = false;
        f.hadOld = fields[1] == "1";
        f.action = fields[2].toInt(&actionOk);
        f.level = fields[3].toInt(&levelOk);
        f.sha256 = fields[4];
        f.size = fields[5].toLongLong(&sizeOk);
        f.path = QFile::decodeName(QByteArray::fromHex(fields[6]));
        f.staged = QFile::decodeName(QByteArray::fromHex(fields[7]));
        f.remotePath = QByteArray::fromHex(fields[8]);
        f.target = QByteArray::fromHex(fields[9]);
        if (!actionOk || !levelOk || !sizeOk || f.path.isEmpty() || f.staged.isEmpty())
            return std::nullopt;
        journal.files.append(f);
    }
    if (!manifestSeen)
        return std::nullopt;
    return journal;
}

QString StagedPathFor(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".zupro-new");
}

bool SyncFolder(const QString& folder)
{
    return SyncDescriptorOf(QFile::encodeName(folder), O_RDONLY | O_DIRECTORY);
}

bool SyncFile(const QString& path)
{
    return SyncDescriptorOf(QFile::encodeName(path), O_RDONLY | O_NOFOLLOW);
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool WriteDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".zupro-new";
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    if (!ok || std::rename(temp.constData(), target.constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(ok ? errno : saved));
        ::unlink(temp.constData());
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool RemoveDurably(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace nomi::zupro
